/*
 * Decodes a converted film into a few marks (the start of each bright picture as a flash, each
 * sound onset after a quarter second of quiet as a beep, and the span of each stream), then holds
 * those marks against a recording's truth. ReadFilm reads the marks through DecodeStream, and
 * JudgeFilm pairs them in order with the truth's events, checking their counts, their sync, their
 * places and the film's length. JudgeEngineConversion and JudgeToolConversion each write an output
 * file, by the engine or by an ffmpeg command, and pass it through ReadFilm and JudgeFilm.
 * JudgeMeasuredLength checks the duration the engine reports for a source. Every check adds a
 * Fault, whose kind is a string, to a Verdict.
 */
#include "bench/recording_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "bench/decoded_media.h"
#include "engine/job/job.h"
#include "engine/job/job_setters.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source.h"
#include "engine/source/source_length.h"
#include "engine/source/source_open.h"
#include "engine/transcode/transcode.h"
#include "engine/video_converter_thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kSync = 0.045;         // s: the farthest a flash may be from its beep
constexpr double kPlace = 0.2;          // s: the farthest a flash or beep may be from its place
// Added on both sides of the wanted length, on top of the truth's own length slack.
constexpr double kLengthSlack = 0.2;    // s
// A share of the true length: for a 60 s recording, 1 % allows 0.6 s each way.
constexpr double kMeasureShare = 0.01;  // of the length

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f s", s);
    return text;
}

// Decodes the best stream of type and hands each frame on with its time
// (NAN when its packet had none) and duration (s); false when there is no
// such stream.
template <typename Visit>
bool DecodeStream(const std::string& path, AVMediaType type, Visit visit)
{
    // Filled in by the decoder setup callback and used to turn frame pts and pkt_duration from
    // time-base units into seconds.
    double tb = 0;
    const int frames = DecodeAll(
        path, type,
        [&](const AVFrame* f) {
            visit(f, f->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(f->pts) * tb,
                  static_cast<double>(f->pkt_duration) * tb);
        },
        [&tb](AVCodecContext* dec) {
            tb = av_q2d(dec->pkt_timebase);
            dec->thread_count = 1;
        });
    // A negative frame count from DecodeAll, or a time base that was never set, counts as no
    // stream.
    return frames >= 0 && tb > 0;
}

void AddFault(Verdict* v, const std::string& kind, const std::string& text) { v->faults.push_back({kind, text}); }

// Flashes and beeps whose times are off, told for the first three and counted.
struct Misses {
    int count = 0;
    std::string text;
    void Add(const std::string& what)
    {
        // Only the first three misses are kept as text, joined by "; ". After five misses, Report
        // appends "; 2 more".
        if (++count <= 3) text += (text.empty() ? "" : "; ") + what;
    }
    void Report(Verdict* v, const std::string& kind) const
    {
        if (count) AddFault(v, kind, text + (count > 3 ? "; " + std::to_string(count - 3) + " more" : ""));
    }
};

}  // namespace

bool Verdict::Has(const std::string& kind) const
{
    return std::any_of(faults.begin(), faults.end(), [&](const Fault& f) { return f.kind == kind; });
}

const std::vector<OutputFamily>& OutputFamilies()
{
    // Built once on first use. The FLV and MKV rows set a container, and FLV also sets codecs,
    // over the profile. The others keep the profile's settings.
    static const std::vector<OutputFamily> families = {
        {"MP4", "MPEG-4 Video Format", nullptr, nullptr, nullptr, "mp4",
         "-c:v mpeg4 -s 320x240 -b:v 652k -c:a aac -b:a 128k", false},
        {"AVI", "AVI - Audio-Video Interleaved", nullptr, nullptr, nullptr, "avi",
         "-c:v msmpeg4 -c:a libmp3lame -b:a 128k -ar 44100", false},
        {"VOB", "MPEG-2 Video Format", nullptr, nullptr, nullptr, "vob",
         "-f vob -c:v mpeg2video -r 25 -g 18 -b:v 6000k -c:a mp2 -b:a 192k -ar 44100", false},
        {"FLV", "AVI - Audio-Video Interleaved", "flv", "flv", "mp3", "flv",
         "-c:v flv -c:a libmp3lame -b:a 128k -ar 44100", false},
        {"3GP", "3GPP - 3rd Generation Partnership Project", nullptr, nullptr, nullptr, "3gp",
         "-f 3gp -c:v mpeg4 -s 320x240 -c:a aac -b:a 128k -ar 44100", false},
        {"MKV", "MPEG-4 Video Format", "matroska", nullptr, nullptr, "mkv",
         "-c:v mpeg4 -s 320x240 -b:v 652k -c:a aac -b:a 128k", false},
        {"WMV", "WMV Windows Media Video", nullptr, nullptr, nullptr, "wmv",
         "-f asf -c:v wmv2 -c:a libmp3lame -b:a 128k -ar 44100", false},
        {"MP3", "MP3 - MPEG Layer-3 Audio", nullptr, nullptr, nullptr, "mp3",
         "-vn -c:a libmp3lame -b:a 128k -ar 44100", true},
        {"WAV", "WAV Format", nullptr, nullptr, nullptr, "wav", "-vn -c:a pcm_s16le -ar 44100", true},
    };
    return families;
}

const OutputFamily* FindOutputFamily(const std::string& name)
{
    // Exact, case-sensitive match on the short name. Returns nullptr when no family has that name.
    for (const OutputFamily& f : OutputFamilies())
        if (name == f.name) return &f;
    return nullptr;
}

Film ReadFilm(const std::string& path, bool pictures_by_count)
{
    Film film;
    // These sentinels let the first real time win both min and max. If nothing is timed, end stays
    // below start and film.start and film.end remain 0.
    double start = 1e18, end = -1e18;
    // A picture or block whose packet carried no time (a program stream
    // times only some) follows on the one before; where the reader guesses
    // those times wrong by a picture here and there (program streams), every
    // picture is timed by its count from the first.
    bool bright = false;
    double next = NAN;
    // Brightness is sampled on every other row and column of plane 0. A 320x240 picture gives
    // 19200 samples, and a mean above 128 is bright. A flash is logged only on a dark-to-bright
    // change, so a run of bright pictures counts once.
    film.has_video = DecodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f, double t, double duration) {
        // With pictures_by_count, every picture after the first takes the time that follows on
        // from the one before, and its own decoded time is ignored.
        if (std::isnan(t) || (pictures_by_count && !std::isnan(next))) t = next;
        if (std::isnan(t)) return;
        // 0.04 s, one picture at 25 per second, is the step used when a picture reports no
        // duration.
        next = t + (duration > 0 ? duration : 0.04);
        int64_t sum = 0, n = 0;
        for (int y = 0; y < f->height; y += 2)
            for (int x = 0; x < f->width; x += 2, ++n) sum += f->data[0][y * f->linesize[0] + x];
        // n > 0 keeps a zero-size picture from dividing by zero.
        const bool now = n > 0 && sum / n > 128;
        if (now && !bright) film.flashes.push_back(t);
        bright = now;
        start = std::min(start, t);
        end = std::max(end, t + duration);
    });
    double sound_start = 1e18, sound_end = -1e18;
    // Starting far above any threshold makes the very first loud sample count as a beep onset.
    int64_t quiet = INT64_MAX / 2;
    next = NAN;
    film.has_audio = DecodeStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f, double t, double) {
        if (f->sample_rate <= 0) return;
        if (std::isnan(t)) t = next;
        if (std::isnan(t)) return;
        next = t + static_cast<double>(f->nb_samples) / f->sample_rate;
        for (int i = 0; i < f->nb_samples; ++i) {
            // Only the first channel is tested. Any sample under 0.06 in magnitude counts as
            // quiet.
            if (std::fabs(FirstChannelSample(f, i)) < 0.06) {
                ++quiet;
                continue;
            }
            // A beep starts only after more than a quarter second of quiet, which is 11025 samples
            // at 44100 Hz. quiet carries across frames, so the silence may span several blocks.
            if (quiet > f->sample_rate / 4) film.beeps.push_back(t + static_cast<double>(i) / f->sample_rate);
            quiet = 0;
        }
        sound_start = std::min(sound_start, t);
        sound_end = std::max(sound_end, t + static_cast<double>(f->nb_samples) / f->sample_rate);
    });
    // The sound span is kept apart for sound-only judging and is also folded into the whole film's
    // span.
    if (film.has_audio && sound_end > sound_start) {
        film.sound_start = sound_start;
        film.sound_end = sound_end;
        start = std::min(start, sound_start);
        end = std::max(end, sound_end);
    }
    if (end > start) {
        film.start = start;
        film.end = end;
    }
    return film;
}

Verdict JudgeFilm(const Film& film, const RecordingTruth& truth, bool sound_only)
{
    Verdict v;
    // For sound-only outputs, or truths without flashes, every picture check is skipped.
    const bool want_pictures = !sound_only && truth.Flashes() > 0;
    if (want_pictures && !film.has_video) AddFault(&v, "pictures lost", "the film has no pictures");
    if (!film.has_audio && truth.Beeps() > 0) AddFault(&v, "sound lost", "the film has no sound");
    // Without a needed stream there is nothing to pair, so the verdict stops at the lost-stream
    // fault.
    if (!v.Right()) return v;

    // Each mark of the truth, paired in order with what the film shows.
    const auto counted = [&](const std::vector<double>& found, size_t want, const char* what, const char* lost,
                             const char* extra) {
        // A count mismatch names the fault by direction: 9 flashes against 10 gives "pictures
        // lost" with the text "9 flashes of 10". It returns false, so that those marks are not
        // paired by index.
        if (found.size() == want) return true;
        AddFault(&v, found.size() < want ? lost : extra,
                 std::to_string(found.size()) + " " + what + " of " + std::to_string(want));
        return false;
    };
    const bool flashes_whole =
        !want_pictures || counted(film.flashes, truth.Flashes(), "flashes", "pictures lost", "pictures extra");
    const bool beeps_whole = counted(film.beeps, truth.Beeps(), "beeps", "sound lost", "sound extra");

    // Where the film starts on the truth's timeline: at its first stream's
    // start. A film of sound only may start where the sound does, or keep the
    // recording's time before it as silence: whichever puts its first beep
    // nearer its place.
    double origin = film.start;
    double want_length = truth.length;
    if (sound_only) {
        // This maps the film's sound start onto the truth's. With a truth sound start of 2.0 and a
        // film sound start of 0.0, origin is -2.0, so a film beep at 1.0 lands at 3.0. The wanted
        // length is then the truth's sound span alone.
        origin = film.sound_start - truth.sound_start;
        want_length = truth.sound_end - truth.sound_start;
        const auto first_beep = std::find_if(truth.events.begin(), truth.events.end(), [](const TruthEvent& e) { return e.beep; });
        // Picks whichever origin puts the film's first beep nearer the truth's first beep. With
        // origin at the film's sound start, film time counts from the truth's zero, so the wanted
        // length runs to the truth's sound end.
        if (!film.beeps.empty() && first_beep != truth.events.end() &&
            std::fabs(film.beeps[0] - film.sound_start - first_beep->time) <
                std::fabs(film.beeps[0] - origin - first_beep->time)) {
            origin = film.sound_start;
            want_length = truth.sound_end;
        }
    }
    Misses sync, placed;
    // fi and bi step through the film's flashes and beeps as events use them. event is the 1-based
    // number shown in fault texts.
    size_t fi = 0, bi = 0, event = 0;
    bool every_event_both = true;
    for (const TruthEvent& e : truth.events) {
        ++event;
        every_event_both = every_event_both && e.flash && e.beep;
        const bool flash = want_pictures && e.flash && flashes_whole;
        const bool beep = e.beep && beeps_whole;
        // The zeros are never read, because every use of f or b is guarded by the same flag.
        const double f = flash ? film.flashes[fi] - origin : 0;
        const double b = beep ? film.beeps[bi] - origin : 0;
        if (flash && beep && std::fabs(f - b) > kSync)
            sync.Add("flash " + std::to_string(event) + " at " + Seconds(f) + ", its beep at " + Seconds(b));
        const auto place = [&](const char* what, double at) {
            // The allowed window runs from kPlace before the event's time to kPlace after its time
            // plus slack. For time 10 s and slack 0.5 s, that is 9.8 s to 10.7 s.
            if (at < e.time - kPlace || at > e.time + e.slack + kPlace)
                placed.Add(std::string(what) + " " + std::to_string(event) + " at " + Seconds(at) + ", belongs at " +
                           Seconds(e.time));
        };
        // The beep's place is checked only when there is no flash to check, so each event adds at
        // most one misplacement.
        if (flash) place("flash", f);
        else if (beep) place("beep", b);
        if (want_pictures && e.flash && flashes_whole) ++fi;
        if (e.beep && beeps_whole) ++bi;
    }
    // Counts that differ leave no pairs: each flash is then held against the
    // beep nearest it, where every mark of the truth has both.
    if (want_pictures && (!flashes_whole || !beeps_whole) && every_event_both) {
        for (size_t i = 0; i < film.flashes.size(); ++i) {
            // A far start lets the first beep always win. With no beeps at all, nearest stays here
            // and every flash is reported out of sync.
            double nearest = 1e9;
            for (const double b : film.beeps)
                if (std::fabs(b - film.flashes[i]) < std::fabs(nearest - film.flashes[i])) nearest = b;
            if (std::fabs(nearest - film.flashes[i]) > kSync)
                sync.Add("flash at " + Seconds(film.flashes[i] - origin) + ", the nearest beep at " +
                         Seconds(nearest - origin));
        }
    }
    sync.Report(&v, "sync");
    placed.Report(&v, "misplaced");

    // The measured span matches what want_length covers: the sound span for sound-only outputs,
    // and the whole film otherwise.
    const double length = sound_only ? film.sound_end - film.sound_start : film.end - film.start;
    const double want = want_length;
    // For a wanted 60 s with 1 s of truth slack, anything from 59.8 s to 61.2 s passes.
    if (length < want - kLengthSlack || length > want + truth.length_slack + kLengthSlack)
        AddFault(&v, "length",
                 "the film lasts " + Seconds(length) + ", the recording " + Seconds(want) +
                     (truth.length_slack > 0 ? " to " + Seconds(want + truth.length_slack) : ""));
    return v;
}

namespace {

// MPEG program streams time only some pictures.
bool PicturesByCount(const OutputFamily& family) { return std::string(family.extension) == "vob"; }

std::string OutputPath(const std::string& folder, const OutputFamily& family, const char* who)
{
    return folder + "/" + who + "." + family.extension;
}

}  // namespace

Verdict JudgeEngineConversion(const std::string& source, const RecordingTruth& truth, const OutputFamily& family,
                              const std::string& folder, bool keep)
{
    Verdict v;
    ConvertJob* job = OpenSourceAsJob(nullptr, source.c_str());
    if (!job) {
        AddFault(&v, "failed", "the source does not open");
        return v;
    }
    // The profile goes on first. The family's container and codec overrides then replace its
    // settings, and the output name follows before the job is prepared.
    ApplyProfileToJob(folder.c_str(), FindProfileByName(family.profile), job);
    if (family.format) SetOutputFormat(job, family.format);
    if (family.video_codec) SetVideoCodec(job, family.video_codec);
    if (family.audio_codec) SetAudioCodec(job, family.audio_codec);
    const std::string output = OutputPath(folder, family, "kivo");
    JobCopyText(job->output_filename, output.c_str());
    PrepareJobForRun(job, 0);
    // Cleared so that the check after the run reflects only OpenOutputFile and Transcode.
    job->result_code = 0;
    OpenOutputFile(job);
    if (job->result_code == 0) Transcode(job, nullptr);
    // Runs whether or not Transcode ran.
    RestoreSavedLogCallback();
    CloseOutputFiles(job);
    // Read before DeleteJob, which frees the job.
    const int code = job->result_code;
    if (code != 0) AddFault(&v, "failed", "code " + std::to_string(code) + " \"" + GetRunFailureText(job) + "\"");
    DeleteJob(job);
    // The film is judged only after a clean run. Otherwise the verdict keeps the "failed" fault
    // alone.
    if (code == 0) v = JudgeFilm(ReadFilm(output, PicturesByCount(family)), truth, family.sound_only);
    if (!keep) std::filesystem::remove(output);
    return v;
}

Verdict JudgeToolConversion(const std::string& source, const RecordingTruth& truth, const OutputFamily& family,
                            const std::string& folder)
{
    Verdict v;
    const std::string output = OutputPath(folder, family, "tool");
    // The source and output paths go inside single quotes. -y overwrites an existing output, and
    // any nonzero status from system counts as a failure.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel quiet -y -i '" + source + "' " +
                                family.tool_arguments + " '" + output + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) AddFault(&v, "failed", "the ffmpeg tool fails");
    else v = JudgeFilm(ReadFilm(output, PicturesByCount(family)), truth, family.sound_only);
    // The tool's output is always removed, since there is no keep option here.
    std::filesystem::remove(output);
    return v;
}

double MeasuredLength(const std::string& source, bool sampled, bool* opened)
{
    ConvertJob* job = OpenSourceAsJob(nullptr, source.c_str());
    if (opened) *opened = job != nullptr;
    if (!job) return -1;
    int64_t duration = job->input_files[0]->description.duration;
    if (sampled) {
        const SourceFile* src = job->input_files[0];
        // On the sampled path, a nonpositive result from RestartedSourceLength falls back to the
        // format context's duration.
        const int64_t length = RestartedSourceLength(src->ic, src->fd, 0);
        duration = length > 0 ? length : src->ic->duration;
    }
    DeleteJob(job);
    // The duration is divided by 1e6, so 61500000 becomes 61.5 s. AV_NOPTS_VALUE becomes -1.
    return duration == AV_NOPTS_VALUE ? -1 : static_cast<double>(duration) / 1e6;
}

Verdict JudgeMeasuredLength(const std::string& source, const RecordingTruth& truth, bool sampled)
{
    Verdict v;
    bool opened = false;
    const double measured = MeasuredLength(source, sampled, &opened);
    if (!opened) {
        AddFault(&v, "failed", "the source does not open");
        return v;
    }
    const double low = truth.length * (1 - kMeasureShare);
    // For 60 s with 1 s of slack, the window is 59.4 s to 61.61 s. An unknown length of -1 falls
    // below any positive low, so it is always reported.
    const double high = (truth.length + truth.length_slack) * (1 + kMeasureShare);
    if (measured < low || measured > high)
        AddFault(&v, "measured length",
                 "measured as " + (measured < 0 ? std::string("unknown") : Seconds(measured)) + ", the recording lasts " +
                     Seconds(truth.length));
    return v;
}

std::string VerdictText(const Verdict& verdict)
{
    std::ostringstream os;
    // tellp > 0 puts a newline only between faults. An empty verdict yields an empty string.
    for (const Fault& f : verdict.faults) os << (os.tellp() > 0 ? "\n" : "") << f.kind << ": " << f.text;
    return os.str();
}
