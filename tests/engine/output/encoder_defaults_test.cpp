// A job field still at its untouched default leaves the encoder's own
// default: the same number means something else to libx264 than to the
// library's own encoders (sc_threshold 0 switches scene cuts off, threads 1
// forces one thread), so such defaults are not handed on. A value a setter or
// a page gave is handed on, default or not.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/codec_options.h"
#include "engine/job/job_setters.h"
#include "engine/job/job_snapshot.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace {

class EncoderDefaultsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (job_) DeleteJob(job_);
    }
    // Opens the output of a job for codec and returns the video encoder's
    // settings, not yet opened.
    const OutputStreamSettings* Prepare(AVCodecID codec, void (*adjust)(ConvertJob*) = nullptr)
    {
        job_ = JobFor(MediaPath("mpeg4_aac.mp4"), dir_.File("out.mkv"));
        if (!job_) return nullptr;
        job_->video_codec_id = codec;
        if (adjust) adjust(job_);
        job_->result_code = 0;
        OpenOutputFile(job_);
        if (job_->result_code != 0 || job_->output_file_count < 1) return nullptr;
        const OutputSettings* settings = GetOutputSettings(job_->output_files[0]);
        return settings && !settings->streams.empty() ? &settings->streams[0] : nullptr;
    }
    static std::string Private(const OutputStreamSettings* s, const char* name)
    {
        const AVDictionaryEntry* e = av_dict_get(s->enc_options, name, nullptr, 0);
        return e ? e->value : "";
    }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

TEST_F(EncoderDefaultsTest, JobAtItsDefaultsLeavesLibx264ItsOwn)
{
    const OutputStreamSettings* s = Prepare(AV_CODEC_ID_H264);
    ASSERT_NE(s, nullptr);
    const AVCodecContext* enc = s->enc;
    ASSERT_STREQ(enc->codec->name, "libx264");
    EXPECT_EQ(Private(s, "sc_threshold"), "");  // libx264's -1: its own scene-cut threshold
    EXPECT_EQ(enc->thread_count, 0);             // automatic
    EXPECT_EQ(enc->gop_size, -1);
    EXPECT_EQ(enc->max_b_frames, -1);
    EXPECT_EQ(enc->qmin, -1);
    EXPECT_EQ(enc->qmax, -1);
    EXPECT_EQ(enc->me_range, -1);
    EXPECT_EQ(enc->rc_initial_buffer_occupancy, -1);
    EXPECT_EQ(enc->bit_rate, 200000);  // the job's rate is a setting of its own, not a default to leave
}

TEST_F(EncoderDefaultsTest, ChangedFieldsStillReachTheEncoder)
{
    const OutputStreamSettings* s = Prepare(AV_CODEC_ID_H264, [](ConvertJob* job) {
        job->sc_threshold = 55;
        job->thread_count = 2;
        job->gop_size = 30;
        job->b_frames = 2;
        job->rc_buffer_size = 1000;
        job->strict = -2;
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Private(s, "sc_threshold"), "55");
    EXPECT_EQ(s->enc->thread_count, 2);
    EXPECT_EQ(s->enc->gop_size, 30);
    EXPECT_EQ(s->enc->max_b_frames, 2);
    EXPECT_EQ(s->enc->rc_buffer_size, 1000);
    EXPECT_EQ(s->enc->rc_initial_buffer_occupancy, 750);
    EXPECT_EQ(s->enc->strict_std_compliance, -2);
}

TEST_F(EncoderDefaultsTest, GivenValuesReachTheEncoderEvenAtTheirDefaults)
{
    // A group size of 12 from its setter and a qmax of 31 stored by a page
    // equal the job's defaults, but were given: libx264 gets them.
    const OutputStreamSettings* s = Prepare(AV_CODEC_ID_H264, [](ConvertJob* job) {
        SetGopSize(job, "12");
        job->video_qmax = 31;
        MarkFieldGiven(job, &job->video_qmax);
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->enc->gop_size, 12);
    EXPECT_EQ(s->enc->qmax, 31);
    EXPECT_EQ(s->enc->qmin, -1);  // untouched: libx264's own
}

TEST_F(EncoderDefaultsTest, OptionPairsAreNotUndoneByDefaultFields)
{
    // An option pair of the same meaning as a field at its default stays.
    const OutputStreamSettings* s = Prepare(AV_CODEC_ID_MPEG4, [](ConvertJob* job) {
        ASSERT_EQ(ApplyCodecOption(job, "strict", "-2"), 0);
        ASSERT_EQ(ApplyCodecOption(job, "threads", "3"), 0);
    });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->enc->strict_std_compliance, -2);
    EXPECT_EQ(s->enc->thread_count, 3);
}

TEST_F(EncoderDefaultsTest, LibraryEncodersKeepTheSameSettingsAsBefore)
{
    // For the library's own encoders the job's defaults are their defaults.
    const OutputStreamSettings* s = Prepare(AV_CODEC_ID_MPEG4);
    ASSERT_NE(s, nullptr);
    const AVCodecContext* enc = s->enc;
    EXPECT_EQ(enc->thread_count, 1);
    EXPECT_EQ(enc->gop_size, 12);
    EXPECT_EQ(enc->qmin, 2);
    EXPECT_EQ(enc->qmax, 31);
    EXPECT_EQ(enc->max_b_frames, 0);
    EXPECT_EQ(enc->strict_std_compliance, 0);
    int64_t value = -99;
    ASSERT_GE(av_opt_get_int(enc->priv_data, "sc_threshold", 0, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_GE(av_opt_get_int(enc->priv_data, "mepc", 0, &value), 0);
    EXPECT_EQ(value, 256);
    ASSERT_GE(av_opt_get_int(enc->priv_data, "lmax", 0, &value), 0);
    EXPECT_EQ(value, 31 * 118);
}

// Times (seconds) of the key pictures of the first video stream.
std::vector<double> KeyPictureTimes(const std::string& path)
{
    std::vector<double> times;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return times;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (index >= 0 && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == index && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE)
            times.push_back(static_cast<double>(pkt->pts) * av_q2d(ic->streams[index]->time_base));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return times;
}

TEST(HardCutsTest, H264AtJobDefaultsHasAKeyPictureAtEachCut)
{
    ScratchDir dir;
    const std::string output = dir.File("cuts.mp4");
    ConvertJob* job = JobFor(MediaPath("hard_cuts.mkv"), output);
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_H264;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    DeleteJob(job);

    const std::vector<double> keys = KeyPictureTimes(output);
    for (const double cut : {0.0, 2.0, 4.0}) {
        bool found = false;
        for (const double t : keys) found = found || std::abs(t - cut) < 0.5 / 25;
        EXPECT_TRUE(found) << "no key picture at " << cut << " s";
    }
    // The encoder's settings, as libx264 writes them into the stream.
    std::ifstream in(output, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(bytes.find("scenecut=40"), std::string::npos);
}

// The given group size survives the conversion thread's snapshot and shows in
// the output: a key picture at least every 12 pictures, not every 250.
TEST(GivenGroupSizeTest, ReachesLibx264ThroughTheSnapshot)
{
    if (!avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264";
    ScratchDir dir;
    const std::string output = dir.File("gop.mkv");
    ConvertJob* job = JobFor(MediaPath("mpeg4_aac.mp4"), output);
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_H264;
    SetGopSize(job, "12");
    ConvertJob* snapshot = MakeJobSnapshot(job);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(FieldGiven(snapshot, &snapshot->gop_size));
    EXPECT_FALSE(FieldGiven(snapshot, &snapshot->video_qmax));
    const int result = RunJob(snapshot);
    FreeJobSnapshot(snapshot);
    DeleteJob(job);
    ASSERT_EQ(result, 0) << GetErrorText(result);

    const std::vector<double> keys = KeyPictureTimes(output);
    ASSERT_GE(keys.size(), 4u);  // 50 pictures
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 12 / 25.0 + 0.001) << i;
}

}  // namespace
