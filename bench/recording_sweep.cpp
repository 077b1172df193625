// kivo-recording-sweep: makes joined recordings from seeds (and the named
// shapes users reported), converts each through the engine into every output
// family and judges the outputs by the recordings' truth. Prints each wrong
// conversion with what is wrong, then the fraction right per output family
// and a count of the kinds of fault. A benchmark of correctness, not a test.
//
//   kivo-recording-sweep [--seeds N] [--first S] [--named | --only-named]
//                        [--families MP4,AVI,...] [--jobs J] [--tool] [--sampled] [--quiet]
//     --seeds N      seeds S .. S+N-1 (default 300 from 1)
//     --named        the named shapes as well; --only-named: those alone
//     --families     the output families to convert to (default all:
//                    MP4 AVI VOB FLV 3GP MKV WMV MP3 WAV; "none": the measured
//                    length only)
//     --jobs J       recordings judged at once, each in its own process (default 2)
//     --tool         convert each source the engine gets wrong with the ffmpeg
//                    tool too, and say where the tool is wrong as well
//     --sampled      measure the length by timestamps at byte steps, as a big
//                    file is, however small the recording
//     --quiet        the summary only
//   kivo-recording-sweep --show SEED|NAME [--families ...] [--tool] [--sampled] [--keep]
//                        one recording: its shape (every piece), truth and
//                        every verdict; --keep leaves the source and the
//                        outputs in the folder it names
//   kivo-recording-sweep --write SEED|NAME FILE
//                        writes the recording (FILE.truth: its truth)
//   kivo-recording-sweep --measure FILE [--sampled]
//                        the length the engine measures for any file (a
//                        recording cut short, to find where a measure goes
//                        wrong)
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_usage.h"
#include "bench/joined_recording.h"
#include "bench/recording_judge.h"
#include "engine/source/wmv_input.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Options {
    int seeds = 300;
    int first = 1;
    bool named = false, only_named = false, tool = false, sampled = false, quiet = false, keep = false;
    int jobs = 2;
    std::vector<const OutputFamily*> families;
};

constexpr char kUsage[] =
    "usage: kivo-recording-sweep [--seeds N] [--first S] [--named|--only-named] [--families MP4,AVI,...|none]\n"
    "                            [--jobs J] [--tool] [--sampled] [--quiet]\n"
    "       kivo-recording-sweep --show SEED|NAME [--families ...] [--tool] [--sampled] [--keep]\n"
    "       kivo-recording-sweep --write SEED|NAME FILE\n"
    "       kivo-recording-sweep --measure FILE [--sampled]\n";

int Usage() { return PrintUsage(kUsage, false); }

bool ParseFamilies(const char* text, std::vector<const OutputFamily*>* out)
{
    std::stringstream items(text);
    std::string item;
    out->clear();
    if (std::string(text) == "none") return true;  // the measured length only
    while (std::getline(items, item, ',')) {
        const OutputFamily* f = FindOutputFamily(item);
        if (!f) {
            std::fprintf(stderr, "no output family %s\n", item.c_str());
            return false;
        }
        out->push_back(f);
    }
    return !out->empty();
}

// A seed (digits) or a shape's name.
bool ShapeOf(const std::string& what, RecordingShape* shape)
{
    if (!what.empty() && what.find_first_not_of("0123456789") == std::string::npos) {
        *shape = ShapeFromSeed(std::strtoull(what.c_str(), nullptr, 10));
        return true;
    }
    *shape = NamedShape(what);
    return !shape->name.empty();
}

std::string Extension(const RecordingShape& shape) { return shape.program_stream ? ".vob" : ".ts"; }

// Judges one recording into lines "FAMILY<TAB>KIND<TAB>TEXT" ("ok" for a
// right one; family "length" for the measured length, "tool FAMILY" for the
// ffmpeg tool's verdict on a conversion the engine got wrong).
std::vector<std::string> JudgeRecording(const RecordingShape& shape, const Options& options, const std::string& folder)
{
    std::vector<std::string> lines;
    const std::string source = folder + "/source" + Extension(shape);
    std::vector<std::string> left_out;
    const std::string error = WriteRecording(shape, source, &left_out);
    if (!error.empty()) return {"generator\tfailed\t" + error};
    // The shape names a damage the file does not hold.
    for (const std::string& missed : left_out) lines.push_back("damage\tleft out\t" + missed);
    const RecordingTruth truth = TruthOf(shape);
    const auto add = [&](const std::string& family, const Verdict& v) {
        if (v.Right()) lines.push_back(family + "\tok\t");
        for (const Fault& f : v.faults) lines.push_back(family + "\t" + f.kind + "\t" + f.text);
    };
    add("length", JudgeMeasuredLength(source, truth, options.sampled));
    for (const OutputFamily* family : options.families) {
        const Verdict v = JudgeEngineConversion(source, truth, *family, folder, options.keep);
        add(family->name, v);
        if (!v.Right() && options.tool) add(std::string("tool ") + family->name, JudgeToolConversion(source, truth, *family, folder));
    }
    if (!options.keep) std::filesystem::remove(source);
    return lines;
}

int Show(const std::string& what, const Options& options)
{
    RecordingShape shape;
    if (!ShapeOf(what, &shape)) return Usage();
    std::printf("%s\n", DescribeShape(shape, shape.pieces.size()).c_str());
    const RecordingTruth truth = TruthOf(shape);
    std::printf("truth: %.2f s (+%.2f), %zu flashes, %zu beeps, %d joins\n", truth.length, truth.length_slack,
                truth.Flashes(), truth.Beeps(), truth.joins);
    char pattern[] = "/tmp/kivo-sweep-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    for (const std::string& line : JudgeRecording(shape, options, folder)) std::printf("%s\n", line.c_str());
    if (options.keep) std::printf("kept in %s\n", folder.c_str());
    else std::filesystem::remove_all(folder);
    return 0;
}

int Measure(const std::string& path, const Options& options)
{
    bool opened = false;
    const double length = MeasuredLength(path, options.sampled, &opened);
    if (!opened) {
        std::fprintf(stderr, "%s does not open\n", path.c_str());
        return 1;
    }
    if (length < 0) std::printf("unknown\n");
    else std::printf("%.2f s\n", length);
    return 0;
}

int Write(const std::string& what, const std::string& path)
{
    RecordingShape shape;
    if (!ShapeOf(what, &shape)) return Usage();
    std::vector<std::string> left_out;
    const std::string error = WriteRecording(shape, path, &left_out);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const RecordingTruth truth = TruthOf(shape);
    std::ofstream out(path + ".truth");
    out << DescribeShape(shape) << "\n";
    for (const std::string& missed : left_out) {
        std::fprintf(stderr, "left out: %s\n", missed.c_str());
        out << "left out: " << missed << "\n";
    }
    out << "length " << truth.length << " +" << truth.length_slack << "\n";
    for (const TruthEvent& e : truth.events)
        out << e.time << " +" << e.slack << (e.flash ? " flash" : "") << (e.beep ? " beep" : "") << "\n";
    return 0;
}

struct Tally {
    int right = 0, total = 0, tool_wrong_too = 0, tool_judged = 0;
    std::map<std::string, int> kinds;
};

int Sweep(const Options& options)
{
    std::vector<std::string> cases;
    if (options.named || options.only_named) cases = NamedShapeNames();
    if (!options.only_named)
        for (int s = options.first; s < options.first + options.seeds; ++s) cases.push_back(std::to_string(s));
    char pattern[] = "/tmp/kivo-sweep-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::map<pid_t, size_t> running;
    std::map<std::string, Tally> tallies;
    int done = 0;
    const auto collect = [&](pid_t pid) {
        const size_t i = running[pid];
        running.erase(pid);
        RecordingShape shape;
        ShapeOf(cases[i], &shape);
        std::ifstream in(folder + "/" + std::to_string(i) + ".txt");
        std::string line;
        std::vector<std::string> wrong;
        std::map<std::string, bool> seen;
        while (std::getline(in, line)) {
            std::stringstream fields(line);
            std::string family, kind, text;
            std::getline(fields, family, '\t');
            std::getline(fields, kind, '\t');
            std::getline(fields, text);
            const bool tool = family.rfind("tool ", 0) == 0;
            Tally& t = tallies[tool ? family.substr(5) : family];
            if (tool) {
                if (!seen.count(line)) t.tool_judged += seen.count(family) ? 0 : 1;
                if (kind != "ok" && !seen.count(family)) ++t.tool_wrong_too;
                seen[family] = true;
            } else if (!seen.count(family)) {
                seen[family] = true;
                ++t.total;
                if (kind == "ok") ++t.right;
            }
            if (kind != "ok") {
                if (!tool) ++t.kinds[kind];
                wrong.push_back("  " + family + " " + kind + ": " + text);
            }
        }
        if (seen.empty()) {
            ++tallies["generator"].total;
            wrong.push_back("  the recording was not judged");
        }
        ++done;
        if (!wrong.empty() && !options.quiet) {
            std::printf("%s\n", DescribeShape(shape, shape.pieces.size()).c_str());
            for (const std::string& w : wrong) std::printf("%s\n", w.c_str());
            std::fflush(stdout);
        }
        std::filesystem::remove(folder + "/" + std::to_string(i) + ".txt");
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        while (static_cast<int>(running.size()) >= options.jobs) {
            int status = 0;
            const pid_t pid = wait(&status);
            if (pid > 0 && running.count(pid)) collect(pid);
        }
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            RecordingShape shape;
            ShapeOf(cases[i], &shape);
            const std::string own = folder + "/" + std::to_string(i);
            std::filesystem::create_directories(own);
            std::ofstream out(own + ".txt");
            for (const std::string& line : JudgeRecording(shape, options, own)) out << line << "\n";
            out.close();
            std::filesystem::remove_all(own);
            _exit(0);
        }
        if (pid > 0) running[pid] = i;
    }
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid > 0 && running.count(pid)) collect(pid);
    }
    std::filesystem::remove_all(folder);

    std::printf("\n%d recordings (%s)\n%-8s %9s %8s  %s\n", done, options.only_named ? "named shapes" : "seeds",
                "output", "right", "share", "faults");
    std::vector<std::string> order{"length"};
    for (const OutputFamily* f : options.families) order.push_back(f->name);
    for (const std::string& name : order) {
        const Tally& t = tallies[name];
        std::string kinds;
        for (const auto& [kind, n] : t.kinds) kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(n);
        if (options.tool && t.tool_judged)
            kinds += (kinds.empty() ? "" : "; ") + std::string("the ffmpeg tool wrong too on ") +
                     std::to_string(t.tool_wrong_too) + " of " + std::to_string(t.tool_judged);
        std::printf("%-8s %4d/%-4d %7.1f%%  %s\n", name == "length" ? "measured" : name.c_str(), t.right, t.total,
                    t.total ? 100.0 * t.right / t.total : 0.0, kinds.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterWmvInputFormat();
    std::setlocale(LC_NUMERIC, "C");
    av_log_set_level(AV_LOG_QUIET);
    Options options;
    options.families.clear();
    for (const OutputFamily& f : OutputFamilies()) options.families.push_back(&f);
    std::string show, write_what, write_path, measure;
    if (AsksForHelp(argc, argv)) return PrintUsage(kUsage, true);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--named") options.named = true;
        else if (a == "--only-named") options.only_named = true;
        else if (a == "--tool") options.tool = true;
        else if (a == "--sampled") options.sampled = true;
        else if (a == "--quiet") options.quiet = true;
        else if (a == "--keep") options.keep = true;
        else if (!v) return Usage();
        else if (a == "--seeds") options.seeds = std::atoi(argv[++i]);
        else if (a == "--first") options.first = std::atoi(argv[++i]);
        else if (a == "--jobs") options.jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--families") {
            if (!ParseFamilies(argv[++i], &options.families)) return 2;
        } else if (a == "--show") show = argv[++i];
        else if (a == "--measure") measure = argv[++i];
        else if (a == "--write" && i + 2 < argc) {
            write_what = argv[++i];
            write_path = argv[++i];
        } else return Usage();
    }
    if (!write_what.empty()) return Write(write_what, write_path);
    if (!measure.empty()) return Measure(measure, options);
    if (!show.empty()) return Show(show, options);
    return Sweep(options);
}
