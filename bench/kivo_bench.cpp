// kivo-bench: drives the engine without a window, for benchmarks against the
// ffmpeg tool and for looking at what the engine makes of a file.
//
//   kivo-bench --probe FILE   open FILE as a job and print its properties
//   kivo-bench [--set NAME=TEXT] [--field NAME=VALUE] [--target TEXT]
//              [--option NAME[=VALUE]] ... [--dump]
//                             apply settings to a fresh job, in the order
//                             given, and print its fields with --dump; a
//                             refused setting prints its message and exits 1
#include <clocale>
#include <cstdio>
#include <cstring>

#include "bench/bench_settings.h"
#include "engine/job.h"
#include "engine/source_open.h"
#include "engine/wmv_input.h"

namespace {

class PrintingPresenter : public MessagePresenter {
public:
    void ShowMessage(const char* caption, const char* text) override { std::fprintf(stderr, "%s: %s\n", caption, text); }
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: kivo-bench --probe FILE\n"
                 "       kivo-bench [--set NAME=TEXT] [--field NAME=VALUE] [--target TEXT] [--option NAME[=VALUE]]... "
                 "[--dump]\n");
    return 2;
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
        result = HandleSettingsArgument(job, argc, argv, &i);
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
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2]);
    if (argc >= 2) return Settings(argc, argv);
    return Usage();
}
