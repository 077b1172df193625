/*
 * Checks how a source path becomes a conversion job. OpenSourceAsJob opens the file, preselects a
 * video and an audio stream, and copies their size, rate, aspect, pixel format, sample rate,
 * channels and start offset into a ConvertJob. When opening fails, it instead shows one error on
 * the RecordingPresenter and returns null. A parameterized table runs the property checks over
 * generated fixtures. Other tests register, unregister or replace the "wmv" input format to see
 * Windows Media sources reopened through it, drive names that must fail to open, and check how
 * GetStreamCodecName names known and unknown codecs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "media.h"
#include "recording_presenter.h"

namespace {

// One fixture and the job fields expected after opening it; stream choices are 1-based positions
// among all of the file's streams, as the audio_first row shows with video at 2 and audio at 1.
struct ProbeCase {
    const char* file;
    int video_choice;
    int audio_choice;
    int width, height;
    int rate, rate_base;
    float aspect;
    int sample_rate;
    int channels;
};

// Prints only the file name, so gtest labels each parameterized instance and failure message by
// its fixture.
std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.file; }

// Expected job properties after opening each generated fixture.
const ProbeCase kProbeCases[] = {
    {"mpeg4_aac.mp4", 1, 2, 320, 240, 25, 1, 320.0f / 240.0f, 44100, 2},
    // Audio first: choices count among all streams; NTSC rate kept exactly;
    // 16:11 pixels make the display aspect 352*16 / (288*11).
    {"audio_first.mkv", 2, 1, 352, 288, 30000, 1001, 352.0f * 16 / (288.0f * 11), 48000, 1},
    // Audio only: no video choice, the job keeps its 0x0 size and 25/1 rate.
    {"mono_22050.wav", 0, 1, 0, 0, 25, 1, 0.0f, 22050, 1},
    // Cover art is an attached picture, not a video stream of the job.
    {"audio_cover.mp3", 0, 1, 0, 0, 25, 1, 0.0f, 44100, 1},
    // The first video stream has no decoder: the second is preselected.
    {"undecodable_first.avi", 2, 0, 64, 48, 5, 1, 64.0f / 48.0f, 44100, 2},
    // Pictures that begin 12 s in, past the first look: looked for further.
    {"late_pictures_12s.ts", 2, 1, 320, 240, 25, 1, 320.0f / 240.0f, 48000, 1},
};

// Needs no setup of its own: each case opens its own job and deletes it at the end.
class OpenSourceProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OpenSourceProbeTest, PreselectsStreamsAndCopiesProperties)
{
    const ProbeCase& c = GetParam();
    RecordingPresenter presenter;
    // OpenSourceAsJob hands back a job that the test must release with DeleteJob; the presenter
    // records any message box instead of showing it.
    ConvertJob* job = OpenSourceAsJob(&presenter, MediaPath(c.file).c_str());
    ASSERT_NE(job, nullptr);
    // A successful open shows nothing; failures appear as presenter entries, as the failure tests
    // below check.
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(job->input_file_count, 1);
    ASSERT_NE(job->input_files[0], nullptr);
    EXPECT_EQ(job->video_stream_choice, c.video_choice);
    EXPECT_EQ(job->audio_stream_choice, c.audio_choice);
    EXPECT_EQ(job->frame_width, c.width);
    EXPECT_EQ(job->frame_height, c.height);
    EXPECT_EQ(job->frame_rate, c.rate);
    EXPECT_EQ(job->frame_rate_base, c.rate_base);
    // The aspect is a float derived from the size and the pixel shape, so it is compared within
    // 1e-4; for audio_first, 352*16 / (288*11) = 5632 / 3168 ≈ 1.7778.
    EXPECT_NEAR(job->frame_aspect_ratio, c.aspect, 1e-4);
    EXPECT_EQ(job->audio_sample_rate, c.sample_rate);
    EXPECT_EQ(job->audio_channels, c.channels);
    // Without a chosen video stream the pixel format stays -1; every fixture row with video
    // expects YUV420P.
    if (c.video_choice == 0) EXPECT_EQ(job->frame_pix_fmt, -1);
    else EXPECT_EQ(job->frame_pix_fmt, AV_PIX_FMT_YUV420P);
    // The offset cancels the container's start time, so a run begins at zero; a start time of
    // 1400000 µs would expect -1400000, and a container without one (AV_NOPTS_VALUE) expects 0.
    EXPECT_EQ(job->input_ts_offsets[0],
              job->input_files[0]->ic->start_time == AV_NOPTS_VALUE ? 0 : -job->input_files[0]->ic->start_time);
    DeleteJob(job);
}

// Makes one test instance per kProbeCases row.
INSTANTIATE_TEST_SUITE_P(Fixtures, OpenSourceProbeTest, ::testing::ValuesIn(kProbeCases));

// The further look at a stream that starts late leaves the source unread:
// a run reads it from its first packet, and the description shows the size.
TEST(OpenSourceTest, FurtherLookLeavesTheSourceAtItsStart)
{
    // A null presenter is passed because this test only inspects the opened job.
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("late_pictures_12s.ts").c_str());
    ASSERT_NE(job, nullptr);
    SourceFile* src = job->input_files[0];
    // The description keeps the size of stream 1 even though its pictures begin only 12 s into the
    // file.
    ASSERT_EQ(src->description.streams.size(), 2u);
    EXPECT_EQ(src->description.streams[1].width, 320);
    EXPECT_EQ(src->description.streams[1].height, 240);
    // The further look completed stream 1's parameters, so SourceStreamLacks names nothing as
    // missing.
    EXPECT_EQ(SourceStreamLacks(src->ic->streams[1]), "");
    AVPacket* pkt = av_packet_alloc();
    ASSERT_GE(SourceReadPacket(src, pkt), 0);
    // A first packet within the first 4096 bytes shows that the read position was not left 12 s
    // in.
    EXPECT_LE(pkt->pos, 4096);
    av_packet_free(&pkt);
    DeleteJob(job);
}

TEST(OpenSourceTest, WindowsMediaSampleWithoutTheWmvInputFailsToOpen)
{
    // Removes the "wmv" input and does not put it back here, so no input is left that can open the
    // sample; WmvSampleTest registers it again before its own opens.
    SourceUnregisterInputFormat("wmv");
    RecordingPresenter presenter;
    EXPECT_EQ(OpenSourceAsJob(&presenter, SharedMediaPath(kWmv3Sample).c_str()), nullptr);
    // Exactly one message is shown, with the generic open caption and text.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(presenter.shown[0].text, "Failed to open video file!");
}

// A stand-in for the "wmv" input that records how it was opened.
struct FakeWmvState {
    // Set to 1 by FakeReadHeader; that function expects src->priv_data to point at one of these,
    // sized by the format table.
    int opened;
};
// Holds the URL that FakeReadHeader was opened with, so the test can compare it with the path
// given to OpenSourceAsJob.
std::string g_fake_opened_name;
// Header reader of kFakeWmv: records the opened name and adds one raw BGR24 video stream of
// 208x160 at 30 fps, which becomes video choice 1 of the job.
int FakeReadHeader(SourceFile* src)
{
    g_fake_opened_name = src->ic->url;
    static_cast<FakeWmvState*>(src->priv_data)->opened = 1;
    AVStream* st = avformat_new_stream(src->ic, nullptr);
    // Stream creation can fail only for lack of memory, reported as ENOMEM.
    if (!st) return AVERROR(ENOMEM);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    st->codecpar->format = AV_PIX_FMT_BGR24;
    st->codecpar->width = 208;
    st->codecpar->height = 160;
    st->r_frame_rate = AVRational{30, 1};
    // A 1/10000000 time base counts 100-ns ticks, the unit the wmv input's streams use.
    st->time_base = AVRational{1, 10000000};
    return 0;
}
// Reports the end at once; these tests only open the source and never read its packets.
int FakeReadPacket(SourceFile*, AVPacket*) { return AVERROR_EOF; }
int FakeReadClose(SourceFile*) { return 0; }
// Entries follow SourceInputFormat's field order; the name "wmv" is what registration and
// SourceFindInputFormat look it up by.
const SourceInputFormat kFakeWmv = {"wmv", sizeof(FakeWmvState), nullptr, FakeReadHeader, FakeReadPacket,
                                    FakeReadClose, nullptr};

struct WmvCase {
    const char* file;
};
std::ostream& operator<<(std::ostream& os, const WmvCase& c) { return os << c.file; }
// Parameterized over the two shared Windows Media samples.
class WindowsMediaReopenTest : public ::testing::TestWithParam<WmvCase> {};

TEST_P(WindowsMediaReopenTest, SourceIsReopenedThroughTheWmvInput)
{
    // Saves whatever "wmv" input is registered, so it can be put back once the open is done.
    const SourceInputFormat* previous = SourceFindInputFormat("wmv");
    SourceRegisterInputFormat(&kFakeWmv);
    const std::string path = SharedMediaPath(GetParam().file);
    RecordingPresenter presenter;
    ConvertJob* job = OpenSourceAsJob(&presenter, path.c_str());
    // Restores the registration before any ASSERT can return early, so a failing case does not
    // leave kFakeWmv registered for later tests.
    if (previous) SourceRegisterInputFormat(previous);
    else SourceUnregisterInputFormat("wmv");

    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(presenter.shown.empty());
    // own names the input format that opened the source; here it shows the source was reopened
    // through kFakeWmv.
    EXPECT_EQ(job->input_files[0]->own, &kFakeWmv);
    // The wmv input received the very path that was given, unchanged.
    EXPECT_EQ(g_fake_opened_name, path);
    // Stream choice 1 is the single raw stream that FakeReadHeader added, and width and rate come
    // from it.
    EXPECT_EQ(job->video_stream_choice, 1);
    EXPECT_EQ(job->frame_width, 208);
    EXPECT_EQ(job->frame_rate, 30);
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Samples, WindowsMediaReopenTest,
                         ::testing::Values(WmvCase{kWmv3Sample}, WmvCase{kVc1Sample}));

TEST(OpenSourceTest, OtherSourcesAreNotWindowsMedia)
{
    SourceFile* src = nullptr;
    // A null format lets the source layer choose the input; 0 means opened.
    ASSERT_EQ(SourceOpen(&src, MediaPath("mpeg4_aac.mp4").c_str(), nullptr), 0);
    EXPECT_FALSE(HasWindowsMediaVideo(src->ic));
    SourceClose(&src);
    // The VC-1 sample opens here without reopening, and its streams are recognized as Windows
    // Media video.
    ASSERT_EQ(SourceOpen(&src, SharedMediaPath(kVc1Sample).c_str(), nullptr), 0);
    EXPECT_TRUE(HasWindowsMediaVideo(src->ic));
    SourceClose(&src);
    // SourceClose clears the caller's pointer, so a second close finds nothing.
    EXPECT_EQ(src, nullptr);
}

class OpenSourceFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps parallel runs of the suite from sharing a
        // folder.
        dir_ = ::testing::TempDir() + "kivo_open_" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0700);
    }
    // Removes the FIFO first, because rmdir removes only an empty folder.
    void TearDown() override
    {
        ::unlink((dir_ + "/fifo.mp4").c_str());
        ::rmdir(dir_.c_str());
    }
    // Checks the single message that every failed open here shows; the path is streamed into the
    // message so a failure names its input.
    void ExpectOpenFails(const std::string& path)
    {
        RecordingPresenter presenter;
        EXPECT_EQ(OpenSourceAsJob(&presenter, path.c_str()), nullptr) << path;
        ASSERT_EQ(presenter.shown.size(), 1u) << path;
        EXPECT_EQ(presenter.shown[0].caption, "ERROR");
        EXPECT_EQ(presenter.shown[0].text, "Failed to open video file!");
    }
    std::string dir_;
};

TEST_F(OpenSourceFailureTest, UnreadableSourcesGiveTheOpenMessage)
{
    // A file of no known media format.
    ExpectOpenFails(MediaPath("not_media.xyz"));
    ExpectOpenFails(dir_ + "/missing.mp4");
    ExpectOpenFails(dir_);  // a folder
    // A FIFO would block the window forever if it were opened.
    ASSERT_EQ(::mkfifo((dir_ + "/fifo.mp4").c_str(), 0600), 0);
    ExpectOpenFails(dir_ + "/fifo.mp4");
    // Another protocol is never reached through a source name.
    ExpectOpenFails("http://127.0.0.1:1/clip.mp4");
}

// When no stream parameters can be found, the message names the file, followed by the reason and a
// newline, instead of the generic open text.
TEST(OpenSourceTest, SourceWithoutStreamParametersNamesTheFile)
{
    const std::string path = MediaPath("no_parameters.dat");
    RecordingPresenter presenter;
    EXPECT_EQ(OpenSourceAsJob(&presenter, path.c_str()), nullptr);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(presenter.shown[0].text, path + ": could not find codec parameters\n");
}

TEST(OpenSourceTest, NameWithColonIsAPlainFile)
{
    const std::string dir = ::testing::TempDir();
    // The colon makes the name look like protocol:rest; the symlink shows such a name is still
    // opened as a local file.
    const std::string link = dir + "kivo:clip.mp4";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(MediaPath("mpeg4_aac.mp4").c_str(), link.c_str()), 0);
    RecordingPresenter presenter;
    // Opened before the link is removed, so the check does not depend on the link's lifetime.
    ConvertJob* job = OpenSourceAsJob(&presenter, link.c_str());
    ::unlink(link.c_str());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->frame_width, 320);
    DeleteJob(job);
}

// Input to GetStreamCodecName and its expected result: known is the return value, name the text
// written into the buffer.
struct CodecNameCase {
    const char* label;
    AVMediaType type;
    AVCodecID id;
    uint32_t tag;
    bool known;
    const char* name;
};
std::ostream& operator<<(std::ostream& os, const CodecNameCase& c) { return os << c.label; }

const CodecNameCase kCodecNameCases[] = {
    {"decodable video", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, 0, true, "mpeg4"},
    {"mp3 by its codec name", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, 0, true, "mp3"},
    {"layer 2", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2, 0, true, "mp2"},
    {"layer 1", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP1, 0, true, "mp1"},
    {"transport stream", AVMEDIA_TYPE_DATA, AV_CODEC_ID_MPEG2TS, 0, true, "mpeg2ts"},
    {"printable tag", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, MKTAG('A', 'B', 'C', 'D'), false,
     "Unknown Codec(ABCD / 0x44434241"},  // cut to 31 characters
    {"unprintable tag", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, 1, false, "Unknown Codec(0x0001)"},
};

class CodecNameTest : public ::testing::TestWithParam<CodecNameCase> {};

TEST_P(CodecNameTest, NamesTheCodec)
{
    const CodecNameCase& c = GetParam();
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = c.type;
    par->codec_id = c.id;
    par->codec_tag = c.tag;
    // kCodecNameSize bounds the written name; the printable-tag row shows a longer name cut to
    // fit.
    char name[kCodecNameSize];
    // The return value says whether the codec is known, and the buffer is filled in either case.
    EXPECT_EQ(GetStreamCodecName(par, name, sizeof(name)), c.known);
    EXPECT_STREQ(name, c.name);
    avcodec_parameters_free(&par);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodecNameTest, ::testing::ValuesIn(kCodecNameCases));

}  // namespace
