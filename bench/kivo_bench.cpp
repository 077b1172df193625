// kivo-bench: drives the engine without a window, for benchmarks against the
// ffmpeg tool and for looking at what the engine makes of a file.
//
//   kivo-bench --probe FILE   open FILE as a job and print its properties
#include <clocale>
#include <cstdio>
#include <cstring>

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
    std::fprintf(stderr, "usage: kivo-bench --probe FILE\n");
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

}  // namespace

int main(int argc, char** argv)
{
    RegisterWmvInputFormat();
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2]);
    return Usage();
}
