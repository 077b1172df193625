/*
 * Builds the status line of a running conversion and the optional per-picture statistics file.
 * ReportProgress throttles itself by a clock that tests can replace, reads the frame count and
 * PSNR from the first picture stream, and takes the output time from the earliest end any stream
 * has muxed. It turns size and time into a bitrate, hands the line to the run's control and stores
 * the whole seconds done. WriteVideoStats appends one line per encoded picture to a file opened by
 * its first call and kept in g_vstats.
 */
#include "engine/transcode/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "engine/source/source.h"
#include "engine/transcode/transcode_internal.h"

extern "C" {
#include <libavutil/time.h>
#include <libavutil/avutil.h>
}

namespace {

// A run reports at most once per 500000 us, so at most twice a second; its first report comes no
// sooner than this after its first call.
constexpr int64_t kReportInterval = 500000;  // us
constexpr size_t kStatusSize = 1024;
// The minimum over the streams starts from this value; if it is still this afterwards, no stream
// has muxed a positive end.
constexpr double kTimeUnknown = 1e10;  // s: no output stream has a time yet

// The clock is read with load and set with store, so a replacement set from another thread is seen
// whole.
std::atomic<ProgressClock> g_clock{nullptr};
FILE* g_vstats = nullptr;  // opened by the first WriteVideoStats, kept open

int64_t Now()
{
    const ProgressClock clock = g_clock.load();
    return clock ? clock() : av_gettime_relative();
}

// Appends to a bounded line; a piece that does not fit is cut.
void Append(char* line, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* line, size_t size, const char* format, ...)
{
    const size_t used = std::strlen(line);
    // A line that is already full takes nothing more; otherwise vsnprintf cuts the piece and still
    // ends the line with a terminator within size.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, size - used, format, args);
    va_end(args);
}

// The seconds of the source done, as its length tells them: the output's
// time, or, for a source whose timestamps restart, the share of its bytes
// read (which reaches its length at its end however its pieces lie).
int SecondsDone(const ConvertJob* job, double time)
{
    // The byte share is used only for a source whose length was measured and whose size is known;
    // otherwise the output time passed in stands.
    const SourceFile* src = job->input_file_count > 0 ? job->input_files[0] : nullptr;
    if (src && src->description.length_measured && src->ic && src->ic->pb) {
        const int64_t size = avio_size(src->ic->pb);
        if (size > 0) {
            const int64_t read = std::clamp<int64_t>(avio_tell(src->ic->pb), 0, size);
            // For example, a 120 s source of 1000000 bytes with 250000 read gives 30 s.
            time = static_cast<double>(src->description.duration) / AV_TIME_BASE * static_cast<double>(read) /
                   static_cast<double>(size);
        }
    }
    // A time beyond int range becomes INT_MAX; fractions are cut off.
    return static_cast<int>(std::min(time, static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

double Psnr(double d)
{
    // Otherwise it returns -10 times log10 of d; for example, d = 0.001 gives 30 dB.
    if (d == 0) return std::numeric_limits<double>::infinity();
    return -10.0 * std::log(d) / std::log(10.0);
}

void SetProgressClock(ProgressClock clock)
{
    g_clock.store(clock);
}

void ReportProgress(TranscodeRun* run, bool final_call)
{
    ConvertJob* job = run->job;
    if (!final_call) {
        // Each run counts from its own first call: the time of an earlier
        // run's last report would let this one report before it wrote anything.
        const int64_t now = Now();
        // The first call only sets the starting time, so a run's first report comes one interval
        // later.
        if (!run->progress_started) {
            run->progress_started = true;
            run->last_report = now;
            return;
        }
        if (now - run->last_report < kReportInterval) return;
        run->last_report = now;
    }

    AVFormatContext* oc = job->output_file_count > 0 ? job->output_files[0] : nullptr;
    // Muxers that rewrite their header seek back at the end: the size then
    // counts, not the position.
    int64_t total_size = oc && oc->pb ? avio_tell(oc->pb) : 0;
    if (final_call && oc && oc->pb) total_size = std::max(total_size, avio_size(oc->pb));
    char line[kStatusSize];
    line[0] = '\0';
    double time = kTimeUnknown;
    bool video_seen = false;
    for (const OutputStream& ost : run->osts) {
        const AVCodecContext* enc = ost.enc;
        // Only the first picture stream shows a frame count and PSNR, but every stream counts
        // toward the time.
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO && !video_seen) {
            video_seen = true;
            Append(line, sizeof(line), "Frame:%5d ", ost.frame_number);
            if (final_call) Append(line, sizeof(line), "L");
            if (enc->flags & AV_CODEC_FLAG_PSNR) {
                Append(line, sizeof(line), "PSNR=");
                double error_sum = 0, scale_sum = 0;
                for (int j = 0; j < 3; ++j) {
                    double error, scale;
                    if (final_call) {
                        error = static_cast<double>(enc->error[j]);
                        // On the last call the encoder's error sums cover every frame, so the
                        // scale is multiplied by the frame count; earlier calls use the last
                        // picture's errors.
                        scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0 * ost.frame_number;
                    } else {
                        error = static_cast<double>(ost.last_error[j]);
                        scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
                    }
                    // U and V count at a quarter of the luma area; at 640x480 that is about 2.0e10
                    // for Y and 5.0e9 for each chroma plane.
                    if (j) scale *= 0.25;
                    error_sum += error;
                    scale_sum += scale;
                    Append(line, sizeof(line), "%c:%2.2f ", "YUV"[j], Psnr(error / scale));
                }
                Append(line, sizeof(line), "*:%2.2f ", Psnr(error_sum / scale_sum));
            }
        }
        const double t = static_cast<double>(ost.mux_end) * av_q2d(ost.stream->time_base);
        // Streams with no positive end are skipped; the slowest stream sets the time.
        if (t > 0 && t < time) time = t;
    }
    // While nothing is written the time is unknown: there is no progress to
    // show yet, and a last line shows none.
    const bool time_known = time < kTimeUnknown;
    if (!time_known && !final_call) return;
    if (!time_known) time = 0;
    // The 0.01 s floor keeps the bitrate finite; for example, 102400 bytes over 2 s gives 409.6
    // kbit/s.
    if (time < 0.01) time = 0.01;
    const double bitrate = static_cast<double>(total_size) * 8 / time / 1000;
    Append(line, sizeof(line), "Size:%8.0fKB Time:%0.1f Bitrate:%6.1fKbits/s", static_cast<double>(total_size) / 1024,
           time, bitrate);

    job->seconds_done = SecondsDone(job, time);
    if (ConversionControl* control = run->control) {
        const size_t size = control->StatusTextSize();
        if (size > 0) std::snprintf(control->StatusText(), size, "%s", line);
        // The line is copied no longer than the control's buffer allows.
        control->SynchronizeShowProgress();
    }

    if (final_call) {
        const double video = static_cast<double>(job->video_size);
        const double audio = static_cast<double>(job->audio_size);
        const double extra = static_cast<double>(job->extra_size);
        const double sum = video + audio + extra;
        std::fprintf(stderr, "\n");
        // The overhead is the share of the written bytes beyond the streams' own payloads; for
        // example, 1100 KB written for 1000 KB of payload shows 10%.
        std::fprintf(stderr, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\n", video / 1024,
                     audio / 1024, extra / 1024, 100.0 * (static_cast<double>(total_size) - sum) / sum);
    }
}

void WriteVideoStats(TranscodeRun* run, int frame_size, OutputStream* ost)
{
    const ConvertJob* job = run->job;
    // The file is named by the local hour, minute and second; if it cannot be opened, this picture
    // is skipped and the next call tries again.
    if (!g_vstats) {
        const time_t today = std::time(nullptr);
        struct tm now {};
        localtime_r(&today, &now);
        char name[40];
        std::snprintf(name, sizeof(name), "vstats_%02d%02d%02d.log", now.tm_hour, now.tm_min, now.tm_sec);
        g_vstats = std::fopen(name, "w");
        if (!g_vstats) return;
    }
    const AVCodecContext* enc = ost->enc;
    if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::fprintf(g_vstats, "frame= %5d q= %2.1f ", ost->frame_number, ost->last_quality / 118.0);
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(g_vstats, "PSNR= %6.2f ",
                     Psnr(static_cast<double>(ost->last_error[0]) /
                          (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
    std::fprintf(g_vstats, "f_size= %6d ", frame_size);
    // The frame's bitrate treats it as lasting one encoder tick; for example, a 10000-byte frame
    // at a 1/25 time base gives 2000 kbit/s.
    double time = static_cast<double>(ost->sync_pts) * av_q2d(enc->time_base);
    if (time < 0.01) time = 0.01;
    const double bitrate = frame_size * 8 / av_q2d(enc->time_base) / 1000;
    const double avg_bitrate = static_cast<double>(job->video_size) * 8 / time / 1000;
    std::fprintf(g_vstats, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(job->video_size) / 1024, time, bitrate, avg_bitrate);
    std::fprintf(g_vstats, "type= %c\n", av_get_picture_type_char(static_cast<AVPictureType>(ost->last_pict_type)));
}
