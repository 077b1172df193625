// Shared by the output set-up and transcoder tests: running a conversion the
// way the conversion thread does, and reading an output back by its decoded
// properties.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/decoded_media.h"
#include "engine/conversion_control.h"
#include "engine/job/job.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source_open.h"
#include "engine/transcode/progress.h"
#include "engine/transcode/transcode.h"
#include "media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// A folder of its own per test, removed at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/kivo-conv-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Records the status lines and stops or pauses on demand.
class TestControl : public ConversionControl {
public:
    int stop_after_polls = -1;  // StopRequested turns true after this many polls
    bool pause = false;
    mutable std::atomic<int> polls{0};
    std::vector<std::string> shown;

    bool StopRequested() const override
    {
        const int n = polls++;
        return stop_after_polls >= 0 && n >= stop_after_polls;
    }
    bool PauseRequested() const override { return pause; }
    char* StatusText() override { return status_; }
    size_t StatusTextSize() const override { return sizeof(status_); }
    void SynchronizeShowProgress() override { shown.emplace_back(status_); }

private:
    char status_[1024] = {};
};

inline ConvertJob* JobFor(const std::string& source, const std::string& output)
{
    ConvertJob* job = OpenSourceAsJob(nullptr, source.c_str());
    if (job) JobCopyText(job->output_filename, output.c_str());
    return job;
}

// A job for source with the named profile applied, as picking it in the
// list does; null when the source does not open or the profile is unknown.
inline ConvertJob* JobWithProfile(const std::string& source, const char* profile_name)
{
    const OutputProfile* profile = FindProfileByName(profile_name);
    ConvertJob* job = profile ? OpenSourceAsJob(nullptr, source.c_str()) : nullptr;
    if (job) ApplyProfileToJob("", profile, job);
    return job;
}

// What the conversion thread does for one job: open the output, transcode,
// put the log back, close the output. Returns the result code.
inline int RunJob(ConvertJob* job, ConversionControl* control = nullptr)
{
    job->result_code = 0;
    job->video_size = job->audio_size = job->extra_size = 0;
    job->frames_dup = job->frames_drop = 0;
    OpenOutputFile(job);
    if (job->result_code == 0) Transcode(job, control);
    RestoreSavedLogCallback();
    CloseOutputFiles(job);
    return job->result_code;
}

// A full disk: converts source into output in a child process whose files
// may grow to 16 KB at most. Returns the run's result code (99: no job, -1:
// the child did not exit normally).
inline int RunJobOnAFullDisk(const std::string& source, const std::string& output)
{
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        ConvertJob* job = JobFor(source, output);
        _exit(job ? RunJob(job) : 99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int EncoderId(const char* name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    return codec ? codec->id : 0;
}

struct StreamInfo {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    int width = 0, height = 0;
    AVRational frame_rate{0, 1};
    int sample_rate = 0, channels = 0;
    int packets = 0;
    double duration = 0;  // seconds: end of the last packet minus start of the first
    bool monotonic_dts = true;
};

struct MediaInfo {
    bool opened = false;
    std::vector<StreamInfo> streams;
    AVDictionary* metadata = nullptr;
    ~MediaInfo() { av_dict_free(&metadata); }
    const StreamInfo* First(AVMediaType type) const
    {
        for (const auto& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
};

// Reads every packet of a file.
inline void ReadMedia(const std::string& path, MediaInfo* info)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        avformat_close_input(&ic);
        return;
    }
    info->opened = true;
    av_dict_copy(&info->metadata, ic->metadata, 0);
    std::vector<int64_t> first(ic->nb_streams, AV_NOPTS_VALUE), end(ic->nb_streams, AV_NOPTS_VALUE),
        last_dts(ic->nb_streams, AV_NOPTS_VALUE);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        StreamInfo s;
        s.type = par->codec_type;
        s.codec = avcodec_get_name(par->codec_id);
        s.width = par->width;
        s.height = par->height;
        s.frame_rate = ic->streams[i]->avg_frame_rate;
        s.sample_rate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        info->streams.push_back(s);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const int i = pkt->stream_index;
        StreamInfo& s = info->streams[static_cast<size_t>(i)];
        s.packets++;
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            if (first[i] == AV_NOPTS_VALUE || ts < first[i]) first[i] = ts;
            if (end[i] == AV_NOPTS_VALUE || ts + pkt->duration > end[i]) end[i] = ts + pkt->duration;
        }
        if (pkt->dts != AV_NOPTS_VALUE) {
            if (last_dts[i] != AV_NOPTS_VALUE && pkt->dts <= last_dts[i]) s.monotonic_dts = false;
            last_dts[i] = pkt->dts;
        }
        av_packet_unref(pkt);
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (first[i] != AV_NOPTS_VALUE)
            info->streams[i].duration = static_cast<double>(end[i] - first[i]) * av_q2d(ic->streams[i]->time_base);
    av_packet_free(&pkt);
    avformat_close_input(&ic);
}

struct ProbedStream {
    std::map<std::string, std::string> fields;  // codec_type and the entries asked for
};
struct Probed {
    std::string format_name;
    std::vector<ProbedStream> streams;  // audio and video only
};

// The container's name and the audio and video streams of a file as the
// ffprobe tool reads them: entries names the stream fields wanted
// ("codec_name,width,start_time,..."), from "key=value|key=value" lines of
// its compact writer.
inline Probed Probe(const std::string& path, const std::string& entries)
{
    Probed probed;
    const std::string command = "ffprobe -v error -show_entries format=format_name:stream=codec_type," + entries +
                                " -of compact=p=0 '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return probed;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::map<std::string, std::string> fields;
        std::stringstream items(std::string(line).substr(0, std::strcspn(line, "\n")));
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
        if (fields.count("format_name")) {
            probed.format_name = fields["format_name"];
        } else if (fields["codec_type"] == "video" || fields["codec_type"] == "audio") {
            probed.streams.push_back({fields});
        }
    }
    pclose(pipe);
    return probed;
}

inline const ProbedStream* OfType(const Probed& probed, const char* type)
{
    for (const ProbedStream& s : probed.streams)
        if (s.fields.at("codec_type") == type) return &s;
    return nullptr;
}

// A test that converts one job of a generated source into its own folder;
// the progress clock is the real one again afterwards.
class JobConversionTest : public ::testing::Test {
protected:
    ConvertJob* Job(const char* source, const char* output)
    {
        job_ = JobFor(MediaPath(source), dir_.File(output));
        return job_;
    }
    void TearDown() override
    {
        DeleteJob(job_);
        SetProgressClock(nullptr);
    }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};
