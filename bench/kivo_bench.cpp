// kivo-bench: drives the engine without a window, for benchmarks against the
// ffmpeg tool and for looking at what the engine makes of a file.
//
//   kivo-bench --probe FILE   open FILE as a job and print its properties
//   kivo-bench [--profile NAME] [--set NAME=TEXT] [--field NAME=VALUE]
//              [--target TEXT] [--option NAME[=VALUE]] ... [--dump]
//                             apply settings to a fresh job, in the order
//                             given, and print its fields with --dump; a
//                             refused setting prints its message and exits 1
//   kivo-bench --convert IN OUT [--profile NAME] [options and settings arguments]
//                             convert IN into OUT headless; prints the result
//                             code and its text, frames, drops, duplicates and
//                             wall time, and exits with the result code
//     --vcodec NAME|copy  --acodec NAME|copy  --format NAME  --size WxH
//     --rate N[/D]  --vb BITS  --ab BITS  --ar HZ  --ac N  --qscale Q
//     --threads N  --pass 1|2  --crop T,B,L,R  --pad T,B,L,R  --vn  --an
//     --duration SECONDS  --vframes N  --stop-after SECONDS
//     --choose-stream N       choose the source's stream N (0-based, as ffprobe
//                             numbers them) as the stream-choice popup does:
//                             once for a picture, once for a sound stream
#include <atomic>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_profile.h"
#include "bench/bench_settings.h"
#include "bench/bench_usage.h"
#include "engine/conversion_control.h"
#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "engine/source/wmv_input.h"
#include "engine/transcode/transcode.h"
#include "engine/video_converter_thread.h"

namespace {

class PrintingPresenter : public MessagePresenter {
public:
    void ShowMessage(const char* caption, const char* text) override { std::fprintf(stderr, "%s: %s\n", caption, text); }
};

constexpr char kUsage[] =
    "usage: kivo-bench --probe FILE\n"
    "       kivo-bench --convert IN OUT [options] [settings arguments]\n"
    "       kivo-bench [--profile NAME] [--set NAME=TEXT] [--field NAME=VALUE] [--target TEXT] [--option NAME[=VALUE]]... "
    "[--dump]\n"
    "       kivo-bench --help\n";

int Usage() { return PrintUsage(kUsage, false); }

class BenchControl : public ConversionControl {
public:
    std::atomic<bool> stop{false};
    bool StopRequested() const override { return stop.load(); }
    bool PauseRequested() const override { return false; }
    char* StatusText() override { return status_; }
    size_t StatusTextSize() const override { return sizeof(status_); }
    void SynchronizeShowProgress() override { std::fprintf(stderr, "%s\r", status_); }

private:
    char status_[1024] = {};
};

// A codec by the name the user gives; "copy" copies the stream.
bool SetCodec(const char* name, int* codec_id, int* copy)
{
    if (std::strcmp(name, "copy") == 0) {
        *copy = 1;
        return true;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name);
        if (!desc) return false;
        *codec_id = desc->id;
        return true;
    }
    *codec_id = codec->id;
    return true;
}

// The popup's entry for stream index: the choice and that stream's picture or
// sound properties.
bool ChooseStream(ConvertJob* job, const char* index)
{
    char* end = nullptr;
    const long n = std::strtol(index, &end, 10);
    return end != index && *end == '\0' && n >= 0 && n <= INT_MAX && ChooseSourceStream(job, static_cast<int>(n));
}

bool ParseBands(const char* text, int* a, int* b, int* c, int* d)
{
    return std::sscanf(text, "%d,%d,%d,%d", a, b, c, d) == 4;
}

int Convert(int argc, char** argv)
{
    if (argc < 4) return Usage();
    PrintingPresenter presenter;
    ConvertJob* job = OpenSourceAsJob(&presenter, argv[2]);
    if (!job) return 1;
    if (!JobCopyText(job->output_filename, argv[3])) {
        DeleteJob(job);
        return 2;
    }
    double stop_after = -1;
    for (int i = 4; i < argc; ++i) {
        // The settings arguments (--profile, --set, --field, --target,
        // --option) first. A profile names its own output; OUT stays the output.
        int next = i;
        int handled = HandleProfileArgument(job, argc, argv, &next);
        if (handled == 0) JobCopyText(job->output_filename, argv[3]);
        if (handled < 0) handled = HandleSettingsArgument(job, argc, argv, &next);
        if (handled == 0) {
            i = next - 1;
            continue;
        }
        if (handled > 0) {
            DeleteJob(job);
            return handled;
        }
        const std::string opt = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (opt == "--vn") {
            job->video_disable = 1;
            continue;
        }
        if (opt == "--an") {
            job->audio_disable = 1;
            continue;
        }
        if (!v) return Usage();
        ++i;
        if (opt == "--vcodec") ok = SetCodec(v, &job->video_codec_id, &job->video_stream_copy);
        else if (opt == "--acodec") ok = SetCodec(v, &job->audio_codec_id, &job->audio_stream_copy);
        else if (opt == "--format") ok = (job->output_format = av_guess_format(v, nullptr, nullptr)) != nullptr;
        else if (opt == "--size") ok = std::sscanf(v, "%dx%d", &job->frame_width, &job->frame_height) == 2;
        else if (opt == "--rate") {
            job->frame_rate_base = 1;
            ok = std::sscanf(v, "%d/%d", &job->frame_rate, &job->frame_rate_base) >= 1;
        } else if (opt == "--vb") job->video_bit_rate = std::atoi(v);
        else if (opt == "--ab") job->audio_bit_rate = std::atoi(v);
        else if (opt == "--ar") job->audio_sample_rate = std::atoi(v);
        else if (opt == "--ac") job->audio_channels = std::atoi(v);
        else if (opt == "--qscale") job->video_qscale = static_cast<float>(std::atof(v));
        else if (opt == "--threads") job->thread_count = std::atoi(v);
        else if (opt == "--pass") job->do_pass = std::atoi(v);
        else if (opt == "--crop") ok = ParseBands(v, &job->crop_top, &job->crop_bottom, &job->crop_left, &job->crop_right);
        else if (opt == "--pad") ok = ParseBands(v, &job->pad_top, &job->pad_bottom, &job->pad_left, &job->pad_right);
        else if (opt == "--duration") job->recording_time = static_cast<int64_t>(std::atof(v) * 1000000);
        else if (opt == "--vframes") job->max_frames[0] = std::atoi(v);
        else if (opt == "--stop-after") stop_after = std::atof(v);
        else if (opt == "--choose-stream") ok = ChooseStream(job, v);
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "bad option %s %s\n", opt.c_str(), v);
            DeleteJob(job);
            return 2;
        }
    }
    // The preparation the conversion thread gives every job: matrices and
    // option pairs reach the option template, the pad colour its Y, U, V.
    // There is no window here to name system colours (negative): black.
    PrepareJobForRun(job, job->pad_color >= 0 ? job->pad_color : 0);

    BenchControl control;
    std::thread stopper;
    if (stop_after >= 0)
        stopper = std::thread([&control, stop_after] {
            std::this_thread::sleep_for(std::chrono::duration<double>(stop_after));
            control.stop = true;
        });
    const auto start = std::chrono::steady_clock::now();
    OpenOutputFile(job);
    if (job->result_code == 0) Transcode(job, &control);
    RestoreSavedLogCallback();
    if (std::getenv("KIVO_BENCH_LOG"))
        for (const std::string& line : CodecLogLines().Snapshot()) std::fprintf(stderr, "log: %s", line.c_str());
    CloseOutputFiles(job);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    control.stop = true;
    if (stopper.joinable()) stopper.join();

    const int code = job->result_code;
    std::printf("result=%d\n", code);
    std::printf("text=%s\n", code ? GetRunFailureText(job).c_str() : "OK");
    std::printf("drops=%d\n", job->frames_drop);
    std::printf("dups=%d\n", job->frames_dup);
    std::printf("seconds=%.3f\n", seconds);
    DeleteJob(job);
    return code;
}

int Probe(const char* filename)
{
    PrintingPresenter presenter;
    ConvertJob* job = OpenSourceAsJob(&presenter, filename);
    if (!job) return 1;
    std::printf("video_stream_choice=%d\n", job->video_stream_choice);
    std::printf("audio_stream_choice=%d\n", job->audio_stream_choice);
    std::printf("frame_width=%d\n", job->frame_width);
    std::printf("frame_height=%d\n", job->frame_height);
    std::printf("frame_rate=%d\n", job->frame_rate);
    std::printf("frame_rate_base=%d\n", job->frame_rate_base);
    std::printf("frame_aspect_ratio=%g\n", static_cast<double>(job->frame_aspect_ratio));
    std::printf("frame_pix_fmt=%d\n", job->frame_pix_fmt);
    std::printf("audio_sample_rate=%d\n", job->audio_sample_rate);
    std::printf("audio_channels=%d\n", job->audio_channels);
    const SourceDescription& d = job->input_files[0]->description;
    std::printf("duration_us=%lld\n", static_cast<long long>(d.duration));
    std::printf("length_measured=%d\n", d.length_measured ? 1 : 0);
    DeleteJob(job);
    return 0;
}

int Settings(int argc, char** argv)
{
    ConvertJob* job = NewJob();
    bool dump = false;
    int result = 0;
    for (int i = 1; i < argc && result == 0;) {
        if (std::strcmp(argv[i], "--dump") == 0) {
            dump = true;
            ++i;
            continue;
        }
        result = HandleProfileArgument(job, argc, argv, &i);
        if (result < 0) result = HandleSettingsArgument(job, argc, argv, &i);
        if (result < 0) {
            DeleteJob(job);
            return Usage();
        }
    }
    if (result == 0 && dump) DumpJobSettings(job);
    DeleteJob(job);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterWmvInputFormat();
    std::setlocale(LC_NUMERIC, "C");
    if (AsksForHelp(argc, argv)) return PrintUsage(kUsage, true);
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--convert") == 0) return Convert(argc, argv);
    if (argc >= 2) return Settings(argc, argv);
    return Usage();
}
