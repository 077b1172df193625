// Codec and container pairs the option lists offer together: a pair the
// container cannot carry so that it reads back is refused before anything is
// written (code 50, the reason naming both); a pair it carries converts into
// a file that reads back to its full length.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "conversion_helpers.h"
#include "engine/output_profiles.h"
#include "engine/output_setup.h"

namespace {

constexpr char kSource[] = "mpeg4_aac.mp4";  // 320x240 at 25/s, AAC 44100 Hz stereo, 2 s
constexpr double kSourceSeconds = 2.0;

int CodecId(const char* name)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name);
    return desc ? desc->id : 0;
}

struct PairCase {
    const char* profile;
    const char* audio;  // codec name; nullptr: the profile's
    const char* video;  // codec name; nullptr: the profile's
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const PairCase& c)
{
    return os << c.profile << " + " << (c.audio ? c.audio : "-") << " / " << (c.video ? c.video : "-");
}

class ContainerCodecPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(ContainerCodecPairTest, RefusedBeforeWritingOrReadsBackWhole)
{
    const PairCase& c = GetParam();
    ScratchDir dir;
    ConvertJob* job = JobWithProfile(MediaPath(kSource), c.profile);
    ASSERT_NE(job, nullptr);
    const OutputProfile* profile = FindProfileByName(c.profile);
    if (c.audio) job->audio_codec_id = CodecId(c.audio);
    if (c.video) job->video_codec_id = CodecId(c.video);
    const std::string output = dir.File(std::string("out.") + profile->extension);
    JobCopyText(job->output_filename, output.c_str());
    const bool video = !job->video_disable;
    const int code = RunJob(job);
    const std::string text = GetRunFailureText(job);
    DeleteJob(job);

    if (c.refused) {
        EXPECT_EQ(code, kResultCodecNotCarried);
        const AVOutputFormat* fmt = av_guess_format(nullptr, output.c_str(), nullptr);
        ASSERT_NE(fmt, nullptr);
        const char* codec = c.audio ? c.audio : c.video;
        EXPECT_NE(text.find(std::string(fmt->name) + " files"), std::string::npos) << text;
        EXPECT_NE(text.find(codec), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nothing written beside the output either";
        return;
    }
    ASSERT_EQ(code, 0) << text;
    int64_t samples = 0;
    int rate = 0;
    DecodeAll(output, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* frame) {
        samples += frame->nb_samples;
        rate = frame->sample_rate;
    });
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(static_cast<double>(samples) / rate, kSourceSeconds, 0.1) << "sound read back";
    if (video) {
        const int pictures = DecodeAll(output, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
        EXPECT_GE(pictures, 48) << "pictures read back";
    }
}

const PairCase kPairCases[] = {
    // Raw stream files hold their own kind of codec only.
    {"MP2 - MPEG Layer-2 Audio", "aac", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", "vorbis", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", "ac3", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", nullptr, nullptr, false},
    {"MP2 - MPEG Layer-2 Audio", "mp3", nullptr, false},  // MPEG audio too
    {"AC3 - Dobly Digital AC-3", "vorbis", nullptr, true},
    {"AC3 - Dobly Digital AC-3", "aac", nullptr, true},
    {"AC3 - Dobly Digital AC-3", "mp2", nullptr, true},
    {"AC3 - Dobly Digital AC-3", nullptr, nullptr, false},
    // RealMedia lists AAC, but its writer's sound reads back without times.
    {"RA - RealAudio", "aac", nullptr, true},
    {"RA - RealAudio", nullptr, nullptr, false},
    {"RealPlay Video Format", nullptr, "rv20", false},
    // Containers with codec tables answer by them.
    {"WAV Format", "pcm_u16le", nullptr, true},
    {"MPEG-4 Video Format", "pcm_s16le", nullptr, true},
    {"3GPP - 3rd Generation Partnership Project", "mp3", nullptr, true},
    {"M4A - MPEG-4 Audio", "mp2", nullptr, false},
    {"M4A - MPEG-4 Audio", "vorbis", nullptr, false},
    {"WMA - Windows Media Audio", "vorbis", nullptr, false},
    {"OGG - Ogg Vorbis Audio", nullptr, nullptr, false},
    // QuickTime writes more than its table lists.
    {"MOV - QuickTime", nullptr, "h263p", false},
    // Program streams: nothing known, as before.
    {"MPEG-2 Video Format", "ac3", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(OfferedPairs, ContainerCodecPairTest, testing::ValuesIn(kPairCases));

TEST(FormatCarriesCodecTest, AnswersByTableByRawRuleOrNotAtAll)
{
    const auto carries = [](const char* format, AVCodecID id) {
        return FormatCarriesCodec(av_guess_format(format, nullptr, nullptr), id);
    };
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_MP2), 1);
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_MP3), 1);
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("ac3", AV_CODEC_ID_AC3), 1);
    EXPECT_EQ(carries("ac3", AV_CODEC_ID_EAC3), 0);
    EXPECT_EQ(carries("h264", AV_CODEC_ID_H264), 1);
    EXPECT_EQ(carries("h264", AV_CODEC_ID_MPEG4), 0);
    EXPECT_EQ(carries("rm", AV_CODEC_ID_AC3), 1);
    EXPECT_EQ(carries("rm", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("avi", AV_CODEC_ID_PCM_U16LE), 0);
    EXPECT_EQ(carries("mov", AV_CODEC_ID_H263P), -1);
    // Program streams and files that test their codecs themselves: unknown.
    EXPECT_EQ(carries("vob", AV_CODEC_ID_AC3), -1);
    EXPECT_EQ(carries("ogg", AV_CODEC_ID_AAC), -1);
    EXPECT_EQ(carries("mp3", AV_CODEC_ID_AAC), -1);
    // Picture sequences (no file of their own) take any picture codec.
    EXPECT_NE(carries("image2", AV_CODEC_ID_PNG), 0);
    EXPECT_EQ(FormatCarriesCodec(nullptr, AV_CODEC_ID_AAC), -1);
}

}  // namespace
