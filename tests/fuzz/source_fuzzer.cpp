// libFuzzer target: the bytes are a source file. It is opened as a job, as a
// dropped file would be, and its first second converted to MPEG-4 video and
// MP2 sound in AVI. A crash or a hang is the fuzzer's to report; a run that
// says it succeeded but wrote nothing aborts here.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source_open.h"
#include "engine/source/wmv_input.h"
#include "engine/transcode/transcode.h"
#include "engine/video_converter_thread.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::string g_dir;

void RemoveScratch()
{
    unlink((g_dir + "/source").c_str());
    unlink((g_dir + "/out.avi").c_str());
    rmdir(g_dir.c_str());
}

int64_t FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_NUMERIC, "C");
    av_log_set_level(AV_LOG_QUIET);
    RegisterWmvInputFormat();
    char pattern[] = "/tmp/kivo-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_dir = pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = g_dir + "/source";
    const std::string output = g_dir + "/out.avi";
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    unlink(output.c_str());

    ConvertJob* job = OpenSourceAsJob(nullptr, source.c_str());
    if (job) {
        JobCopyText(job->output_filename, output.c_str());
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        job->audio_codec_id = AV_CODEC_ID_MP2;
        job->recording_time = 1000000;  // the first second
        // Large pictures only cost time here: scale them down.
        if (static_cast<int64_t>(job->frame_width) * job->frame_height > 640 * 480) {
            job->frame_width = 320;
            job->frame_height = 240;
        }
        PrepareJobForRun(job, 0);
        OpenOutputFile(job);
        if (job->result_code == 0) Transcode(job, nullptr);
        RestoreSavedLogCallback();
        CloseOutputFiles(job);
        const bool success = job->result_code == 0;
        const int64_t written = job->video_size + job->audio_size;
        DeleteJob(job);
        if (success && (written <= 0 || FileSize(output) <= 0)) {
            std::fprintf(stderr, "a conversion reported success but wrote no frame\n");
            std::abort();
        }
    }
    CodecLogLines().Clear();
    unlink(output.c_str());
    unlink(source.c_str());
    return 0;
}
