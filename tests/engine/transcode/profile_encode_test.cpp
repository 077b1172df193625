// Every output profile through the real engine: a short generated source is
// converted with each profile's preset and the output is checked with the
// ffprobe tool (container and codecs) and read back packet by packet.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/job/output_profiles.h"
#include "tests/engine/conversion_helpers.h"

namespace {

struct EncodeCase {
    const char* profile;
    const char* format_name;  // as ffprobe names the container it detects
    const char* video;        // nullptr: no video stream
    int width, height;
    const char* audio;
    int sample_rate;
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c)
{
    return os << c.profile;
}

constexpr char kMov[] = "mov,mp4,m4a,3gp,3g2,mj2";

// The source is 320x240 at 25 frames/s with 44100 Hz stereo sound.
const EncodeCase kEncodeCases[] = {
    {"iPod MPEG-4 Movie", kMov, "mpeg4", 320, 240, "aac", 44100},
    {"PSP Video Format", kMov, "mpeg4", 320, 240, "aac", 24000},
    {"MPEG-4 Video Format", kMov, "mpeg4", 320, 240, "aac", 44100},
    {"VideoCD Format", "mpeg", "mpeg1video", 352, 240, "mp2", 44100},
    {"MPEG-1 Video Format", "mpeg", "mpeg1video", 320, 240, "mp2", 44100},
    {"MPEG-2 Video Format", "mpeg", "mpeg2video", 320, 240, "mp2", 44100},
    {"Super VideoCD Format", "mpeg", "mpeg2video", 480, 480, "mp2", 44100},
    {"DVD Video Format", "mpeg", "mpeg2video", 720, 480, "ac3", 48000},
    {"Archos AV500/GMini402", "avi", "mpeg4", 480, 272, "mp3", 44100},
    {"Archos AV700", "avi", "mpeg4", 720, 480, "mp3", 44100},
    {"AVI - Audio-Video Interleaved", "avi", "msmpeg4v3", 320, 240, "mp3", 44100},
    {"Creative Zen Vision", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {"iRiver RMP-100", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {"DivX Movie", "avi", "msmpeg4v3", 320, 240, "mp3", 44100},
    {"WMV Windows Media Video", "asf", "wmv2", 320, 240, "mp3", 44100},
    {"ASF - Advanced Streaming Format", "asf", "msmpeg4v3", 320, 240, "mp3", 44100},
    {"RealPlay Video Format", "rm", "rv10", 320, 240, "ac3", 48000},
    {"3GPP - 3rd Generation Partnership Project", kMov, "mpeg4", 320, 240, "aac", 44100},
    {"3GPP2 - 3rd Generation Partnership Project 2", kMov, "mpeg4", 320, 240, "aac", 44100},
    {"MOV - QuickTime", kMov, "mpeg4", 320, 240, "aac", 44100},
    {"MP3 - MPEG Layer-3 Audio", "mp3", nullptr, 0, 0, "mp3", 44100},
    // An MPEG audio file of layer 2 is read by the same demuxer as layer 3.
    {"MP2 - MPEG Layer-2 Audio", "mp3", nullptr, 0, 0, "mp2", 44100},
    {"M4A - MPEG-4 Audio", kMov, nullptr, 0, 0, "aac", 44100},
    {"WMA - Windows Media Audio", "asf", nullptr, 0, 0, "mp3", 44100},
    {"AC3 - Dobly Digital AC-3", "ac3", nullptr, 0, 0, "ac3", 44100},
    {"OGG - Ogg Vorbis Audio", "ogg", nullptr, 0, 0, "vorbis", 44100},
    {"RA - RealAudio", "rm", nullptr, 0, 0, "ac3", 44100},
    {"WAV Format", "wav", nullptr, 0, 0, "pcm_s16le", 44100},
};

class ProfileEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(ProfileEncodeTest, ConvertsIntoAValidFileOfTheProfile)
{
    const EncodeCase& c = GetParam();
    const OutputProfile* profile = FindProfileByName(c.profile);
    ASSERT_NE(profile, nullptr);
    ScratchDir dir;
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str());
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(dir.Path().c_str(), profile, job);
    const std::string output = job->output_filename;
    EXPECT_EQ(output, dir.File(std::string("mpeg4_aac.") + profile->extension));
    EXPECT_EQ(job->error_flag, 0) << job->error_message;

    const int code = RunJob(job);
    DeleteJob(job);
    ASSERT_EQ(code, 0) << GetErrorText(code);

    const Probed probed = Probe(output, "codec_name,width,height,sample_rate");
    EXPECT_EQ(probed.format_name, c.format_name);
    const ProbedStream* video = OfType(probed, "video");
    if (c.video) {
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->fields.at("codec_name"), c.video);
        EXPECT_EQ(video->fields.at("width"), std::to_string(c.width));
        EXPECT_EQ(video->fields.at("height"), std::to_string(c.height));
    } else {
        EXPECT_EQ(video, nullptr);
    }
    const ProbedStream* audio = OfType(probed, "audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->fields.at("codec_name"), c.audio);
    EXPECT_EQ(audio->fields.at("sample_rate"), std::to_string(c.sample_rate));

    // Read back: every stream has packets in order and covers the source.
    MediaInfo info;
    ReadMedia(output, &info);
    ASSERT_TRUE(info.opened);
    for (const StreamInfo& s : info.streams) {
        if (s.type != AVMEDIA_TYPE_VIDEO && s.type != AVMEDIA_TYPE_AUDIO) continue;
        EXPECT_GT(s.packets, 0) << s.codec;
        EXPECT_TRUE(s.monotonic_dts) << s.codec;
        if (s.duration > 0) {
            EXPECT_NEAR(s.duration, 2.0, 0.35) << s.codec;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, ProfileEncodeTest, testing::ValuesIn(kEncodeCases));

// A file first given an audio profile, then a video one, is converted with
// its pictures, as many as the ffmpeg tool makes of the 2 s source at the
// profile's rate.
TEST(ProfileEncodeTest, AVideoProfileAfterAnAudioProfileGivesThePicturesBack)
{
    struct Case {
        const char* profile;
        double rate;
    };
    for (const Case& c : {Case{"DVD Video Format", 30000.0 / 1001}, Case{"VideoCD Format", 30000.0 / 1001},
                          Case{"iPod MPEG-4 Movie", 25}}) {
        SCOPED_TRACE(c.profile);
        ScratchDir dir;
        ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str());
        ASSERT_NE(job, nullptr);
        ApplyProfileToJob(dir.Path().c_str(), FindProfileByName("MP3 - MPEG Layer-3 Audio"), job);
        ApplyProfileToJob(dir.Path().c_str(), FindProfileByName(c.profile), job);
        const std::string output = job->output_filename;
        const int code = RunJob(job);
        DeleteJob(job);
        ASSERT_EQ(code, 0) << GetErrorText(code);
        const int pictures = DecodeAll(output, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
        EXPECT_NEAR(pictures, 2.0 * c.rate, 0.1 * 2.0 * c.rate);
        MediaInfo info;
        ReadMedia(output, &info);
        ASSERT_NE(info.First(AVMEDIA_TYPE_AUDIO), nullptr);
    }
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// A WAV file under 4 GiB stays plain RIFF whose sizes count the whole file,
// with the room an RF64 header takes (a ds64 chunk of 28 bytes) kept in a
// JUNK chunk, so that one past 4 GiB can become RF64 in place.
TEST(ProfileEncodeTest, ShortWavOutputIsPlainRiffWithRoomForTheRf64Header)
{
    ScratchDir dir;
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str());
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(dir.Path().c_str(), FindProfileByName("WAV Format"), job);
    const std::string output = job->output_filename;
    const int code = RunJob(job);
    DeleteJob(job);
    ASSERT_EQ(code, 0) << GetErrorText(code);

    const std::string wav = Contents(output);
    ASSERT_GE(wav.size(), 12u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    std::map<std::string, uint32_t> chunks;
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t size = Le32(wav, at + 4);
        chunks[wav.substr(at, 4)] = size;
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, wav.size()) << "the chunks end with the file";
    ASSERT_EQ(chunks.count("JUNK"), 1u);
    EXPECT_EQ(chunks["JUNK"], 28u);
    ASSERT_EQ(chunks.count("data"), 1u);
    // 2 s of 44.1 kHz stereo, 16 bits.
    EXPECT_NEAR(chunks["data"] / (44100.0 * 4), 2.0, 0.05);
}

// A source that lies in the output folder with the profile's extension would
// be its own output: the conversion refuses to open it and the source stays.
TEST(ProfileEncodeTest, SourceThatWouldBeItsOwnOutputIsRefusedAndKept)
{
    ScratchDir dir;
    const std::string source = dir.File("clip.mp4");
    std::filesystem::copy_file(MediaPath("mpeg4_aac.mp4"), source);
    const std::string before = Contents(source);

    ConvertJob* job = OpenSourceAsJob(nullptr, source.c_str());
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(dir.Path().c_str(), FindProfileByName("iPod MPEG-4 Movie"), job);
    EXPECT_EQ(std::string(job->output_filename), source);
    EXPECT_EQ(RunJob(job), kResultCannotOpenOutput);
    DeleteJob(job);
    EXPECT_EQ(Contents(source), before);
}

// An output name too long for the job is left empty rather than cut, so the
// conversion reports the empty name instead of writing somewhere else.
TEST(ProfileEncodeTest, OutputNameTooLongForTheJobEndsWithTheEmptyNameCode)
{
    ScratchDir dir;
    const std::string folder = dir.Path() + "/" + std::string(1100 - dir.Path().size(), 'd');
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str());
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(folder.c_str(), FindProfileByName("WAV Format"), job);
    EXPECT_STREQ(job->output_filename, "");
    EXPECT_EQ(RunJob(job), kResultEmptyOutputName);
    DeleteJob(job);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
