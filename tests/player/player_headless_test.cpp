// The player end to end with SDL's dummy drivers: the control interface on
// real sources, the pictures read back from the video surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "player/wait_for.h"

namespace {

using namespace std::chrono_literals;

// One message passed to the player's message handler, with caption and text copied into strings.
struct Report {
    std::string caption;
    std::string text;
};
// Guards g_reports, so the handler and the test can each reach it from their own thread.
std::mutex g_reports_lock;
std::vector<Report> g_reports;

// The first argument is the null context registered in SetUpTestSuite; it goes unused.
void RecordReport(void*, const char* caption, const char* text)
{
    std::lock_guard lock(g_reports_lock);
    g_reports.push_back({caption, text});
}

// Returns a copy taken under the lock, so callers can read it without holding the lock.
std::vector<Report> Reports()
{
    std::lock_guard lock(g_reports_lock);
    return g_reports;
}

struct Rgb {
    int r, g, b;
};
// Pixels are row-major, width per row, with red in bits 16–23, green in 8–15 and blue in 0–7:
// 0xFF0000 reads as {255, 0, 0}.
Rgb PixelAt(const PlayerSurfaceCopy& s, int x, int y)
{
    const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + x];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

// A box of pixels: left, top, right and bottom edges (right and bottom
// exclusive); empty when right <= left.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    // Starts inverted (left = width, right = 0), so the first Add sets all four edges to that
    // pixel and an untouched box stays empty.
    static Box Empty(int width, int height) { return {width, height, 0, 0}; }
    // Add(5, 7) on an empty box gives left 5, top 7, right 6, bottom 8.
    void Add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
};

// The box around the bright pixels (the white mark) of a surface copy.
Box BrightBox(const PlayerSurfaceCopy& s)
{
    // A pixel counts as bright when its red channel exceeds 128.
    Box box = Box::Empty(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (PixelAt(s, x, y).r > 128) box.Add(x, y);
    return box;
}

// The first picture of a file: its size and the box around its bright luma
// samples. False when it cannot be decoded.
bool FirstPictureMark(const std::string& path, int* width, int* height, Box* mark)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
    bool found = false;
    const AVCodec* codec = nullptr;
    // The index stays -1 when stream info cannot be found; otherwise it is the best video stream,
    // and codec is set to its decoder.
    const int index = avformat_find_stream_info(ic, nullptr) >= 0
                          ? av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    // No decoder context is made without a video stream, which skips decoding below.
    AVCodecContext* dec = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (dec && pkt && frame && avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        // Feeds packets until the decoder gives one picture; a decoder that holds back pictures
        // needs several packets before that.
        while (!found && av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
                found = avcodec_receive_frame(dec, frame) == 0;
            // Each packet is unreferenced whether or not it was sent, so the next read starts from
            // an empty packet.
            av_packet_unref(pkt);
        }
    }
    if (found) {
        *width = frame->width;
        *height = frame->height;
        *mark = Box::Empty(frame->width, frame->height);
        // Reads only the first plane, one byte per sample at the plane's own stride, as luma.
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                if (frame->data[0][static_cast<ptrdiff_t>(y) * frame->linesize[0] + x] > 128) mark->Add(x, y);
    }
    // Cleanup runs on every path past the open, including when dec is null.
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return found;
}

// Player setup happens once for the suite. Each test starts with no stored reports and must end
// with the preview closed.
class PlayerHeadless : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A 320×240 surface, the size the later pixel checks (centre 160, 120) assume.
        player_set_window(0, 320, 240);
        ASSERT_EQ(player_init(), 1);
        player_set_message_handler(RecordReport, nullptr);
    }
    void SetUp() override
    {
        std::lock_guard lock(g_reports_lock);
        g_reports.clear();
    }
    void TearDown() override
    {
        player_stop();
        EXPECT_EQ(player_is_open(), 0);
    }
};

TEST_F(PlayerHeadless, WithoutAPreviewEveryOperationDoesNothing)
{
    // With nothing open, every query reads 0 and every control leaves that state unchanged.
    EXPECT_EQ(player_is_open(), 0);
    EXPECT_EQ(player_is_paused(), 0);
    EXPECT_EQ(player_duration_seconds(), 0);
    EXPECT_EQ(player_position_seconds(), 0);
    player_stop();
    player_toggle_pause();
    player_seek_seconds(3);
    player_forward();
    player_backward();
    EXPECT_EQ(player_is_open(), 0);
    EXPECT_EQ(player_is_paused(), 0);
}

TEST_F(PlayerHeadless, PlaysPausesAndDrawsTheSourcesPictures)
{
    ASSERT_NE(player_open(MediaPath("red_tone_40s.mkv").c_str(), 0, 0), nullptr);
    EXPECT_EQ(player_is_open(), 1);
    EXPECT_EQ(player_duration_seconds(), 40);
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 1; }, 5s));

    PlayerStats stats;
    EXPECT_TRUE(WaitFor([&] { return player_get_stats(&stats) && stats.pictures_shown > 10; }, 5s));
    EXPECT_TRUE(stats.has_video);
    EXPECT_TRUE(stats.has_audio);
    // With a video stream, no waveform is shown.
    EXPECT_EQ(stats.show_waveform, 0);

    // 320x240 fills the 320x240 surface; the centre is red.
    PlayerSurfaceCopy surface;
    ASSERT_TRUE(player_copy_surface(&surface));
    ASSERT_EQ(surface.width, 320);
    // The source is 320×240 too, so it fills the surface and its centre sits at (160, 120).
    const Rgb centre = PixelAt(surface, 160, 120);
    EXPECT_GT(centre.r, 200);
    EXPECT_LT(centre.g, 60);
    EXPECT_LT(centre.b, 60);

    player_toggle_pause();
    EXPECT_EQ(player_is_paused(), 1);
    std::this_thread::sleep_for(200ms);
    const int paused_at = player_position_seconds();
    // The comma operator fetches the stats, then reads pictures_shown from them; the call's result
    // is ignored.
    const int64_t shown = (player_get_stats(&stats), stats.pictures_shown);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(player_position_seconds(), paused_at);  // the audio clock stands still
    ASSERT_TRUE(player_get_stats(&stats));
    // At most one more picture may appear after the pause.
    EXPECT_LE(stats.pictures_shown, shown + 1);

    player_toggle_pause();
    EXPECT_EQ(player_is_paused(), 0);
    EXPECT_TRUE(WaitFor([&] { return player_position_seconds() > paused_at; }, 3s));
}

TEST_F(PlayerHeadless, SeeksForwardAndBackWithinTheSource)
{
    ASSERT_NE(player_open(MediaPath("red_tone_40s.mkv").c_str(), 0, 0), nullptr);
    // A non-negative position and a full duration mean the source is ready before seeking.
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 0 && player_duration_seconds() == 40; }, 2s));
    player_seek_seconds(20);
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 20; }, 5s)) << player_position_seconds();
    // The seek landed near 20 s, not far beyond it.
    EXPECT_LT(player_position_seconds(), 24);

    // From about 20 s, the jump back must land between 4 and 10 s.
    player_backward();  // 15 s back
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() < 10; }, 5s)) << player_position_seconds();
    EXPECT_GE(player_position_seconds(), 4);

    player_forward();
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 19; }, 5s)) << player_position_seconds();

    // At or beyond the end nothing happens.
    const int before = player_position_seconds();
    // A seek to the duration itself (40 s), or past it, must not move the position backward.
    player_seek_seconds(40);
    player_seek_seconds(1000);
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(player_position_seconds(), before);
}

TEST_F(PlayerHeadless, AtTheEndTheLastPictureStaysAndThePreviewStaysOpen)
{
    ASSERT_NE(player_open(MediaPath("mpeg4_aac.mp4").c_str(), 0, 0), nullptr);
    EXPECT_EQ(player_duration_seconds(), 2);
    // The end is waited for, not timed: the sound device sets the pace, and
    // a busy machine slows it. Played to the end, no picture comes for a
    // second and a half.
    PlayerStats stats;
    // Starting at -1 makes the first poll count as a change and start the stillness timer.
    int64_t shown = -1;
    auto still_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!player_get_stats(&stats)) return false;
            if (stats.pictures_shown != shown) {
                shown = stats.pictures_shown;
                still_since = std::chrono::steady_clock::now();
            }
            // shown > 0 keeps a preview that has not yet drawn anything from counting as ended.
            return shown > 0 && std::chrono::steady_clock::now() - still_since > 1500ms;
        },
        20s));
    EXPECT_EQ(player_is_open(), 1);
    const int at_end = player_position_seconds();
    // The 2 s source ends at a whole-second position of 1 or 2.
    EXPECT_GE(at_end, 1);
    EXPECT_LE(at_end, 2);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(player_position_seconds(), at_end);  // with sound the position stands still
    PlayerSurfaceCopy surface;
    ASSERT_TRUE(player_copy_surface(&surface));
    const Rgb centre = PixelAt(surface, 160, 120);
    // Channel sum above 60: some picture is still drawn, not a black surface.
    EXPECT_GT(centre.r + centre.g + centre.b, 60);  // a picture, not black
}

TEST_F(PlayerHeadless, AStereoSourceWithoutVideoShowsTwoWaveforms)
{
    ASSERT_NE(player_open(MediaPath("stereo_tone_3s.wav").c_str(), 0, 0), nullptr);
    std::this_thread::sleep_for(700ms);
    PlayerStats stats;
    ASSERT_TRUE(player_get_stats(&stats));
    EXPECT_FALSE(stats.has_video);
    // Without video, the sound is drawn as a waveform, one per channel.
    EXPECT_EQ(stats.show_waveform, 1);
    EXPECT_EQ(stats.audio_channels, 2);

    PlayerSurfaceCopy s;
    ASSERT_TRUE(player_copy_surface(&s));
    // A blue line between the channels, white columns in both halves.
    const Rgb line = PixelAt(s, 10, s.height / 2);
    EXPECT_EQ(line.b, 255);
    EXPECT_EQ(line.r, 0);
    int white_top = 0, white_bottom = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const Rgb p = PixelAt(s, x, y);
            // White pixels are counted separately above and below the middle row.
            if (p.r == 255 && p.g == 255 && p.b == 255) ++(y < s.height / 2 ? white_top : white_bottom);
        }
    EXPECT_GT(white_top, 1000);
    EXPECT_GT(white_bottom, 1000);

    // Paused, the waveform stands still.
    player_toggle_pause();
    std::this_thread::sleep_for(150ms);
    PlayerSurfaceCopy a, b;
    ASSERT_TRUE(player_copy_surface(&a));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(player_copy_surface(&b));
    // Two copies 200 ms apart are pixel-identical.
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(PlayerHeadless, AMonoSourceShowsOneWaveformWithoutALine)
{
    ASSERT_NE(player_open(MediaPath("mono_22050.wav").c_str(), 0, 0), nullptr);
    std::this_thread::sleep_for(400ms);
    PlayerSurfaceCopy s;
    ASSERT_TRUE(player_copy_surface(&s));
    // b·1000 + r equals 255000 only for b 255 and r 0, the pure blue of the divider line, which
    // column 3 must never show.
    for (int y = 0; y < s.height; ++y) EXPECT_NE(PixelAt(s, 3, y).b * 1000 + PixelAt(s, 3, y).r, 255000) << y;
}

TEST_F(PlayerHeadless, ASixChannelSourcePlaysOnTwoChannels)
{
    ASSERT_NE(player_open(MediaPath("surround.ac3").c_str(), 0, 0), nullptr);
    PlayerStats stats;
    // Read straight after opening: the six channels are already reported as two.
    ASSERT_TRUE(player_get_stats(&stats));
    EXPECT_EQ(stats.audio_channels, 2);
    EXPECT_TRUE(stats.has_audio);
    EXPECT_EQ(player_is_open(), 1);
}

TEST_F(PlayerHeadless, ASubtitleOnlySourceIsReportedAndClosesItself)
{
    const std::string path = MediaPath("subtitle_only.mkv");
    ASSERT_NE(player_open(path.c_str(), 0, 0), nullptr);
    EXPECT_TRUE(WaitFor([] { return player_is_open() == 0; }, 3s));
    const std::vector<Report> reports = Reports();
    // Exactly one report, with caption "ERROR" and the path followed by ": could not open codecs".
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].caption, "ERROR");
    EXPECT_EQ(reports[0].text, path + ": could not open codecs\n");
}

TEST_F(PlayerHeadless, AFileThatCannotBeOpenedClosesWithoutAMessage)
{
    // A file that is not media, a missing file and MediaPath(""): each still gets a preview
    // handle, then closes within 3 s.
    const std::string paths[] = {MediaPath("not_media.xyz"), MediaPath("no_such_file.mkv"), MediaPath("")};
    for (const std::string& path : paths) {
        ASSERT_NE(player_open(path.c_str(), 0, 0), nullptr) << path;
        EXPECT_TRUE(WaitFor([] { return player_is_open() == 0; }, 3s)) << path;
    }
    // None of the three raised a message.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PlayerHeadless, AWindowsMediaSamplePlaysThroughTheWmvInput)
{
    ASSERT_NE(player_open(SharedMediaPath(kWmv3Sample).c_str(), 0, 0), nullptr);
    EXPECT_EQ(player_duration_seconds(), 30);
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 1; }, 5s));
    PlayerStats stats;
    EXPECT_TRUE(WaitFor([&] { return player_get_stats(&stats) && stats.pictures_shown > 10; }, 5s));
    EXPECT_TRUE(stats.has_video);
    EXPECT_TRUE(stats.has_audio);
    // Seeking works through the wmv input as well.
    player_seek_seconds(10);
    EXPECT_TRUE(WaitFor([] { return player_position_seconds() >= 10; }, 5s)) << player_position_seconds();
}

TEST_F(PlayerHeadless, OpeningWhileOnePlaysStopsThatOneFirst)
{
    ASSERT_NE(player_open(MediaPath("red_tone_40s.mkv").c_str(), 0, 0), nullptr);
    EXPECT_EQ(player_duration_seconds(), 40);
    // The second open replaces the first, so the reported duration changes from 40 to 10.
    ASSERT_NE(player_open(MediaPath("testsrc_tone_10s.mkv").c_str(), 0, 0), nullptr);
    EXPECT_EQ(player_is_open(), 1);
    EXPECT_EQ(player_duration_seconds(), 10);
}

TEST_F(PlayerHeadless, TheSurfaceFollowsTheHostsSize)
{
    ASSERT_NE(player_open(MediaPath("red_tone_40s.mkv").c_str(), 0, 0), nullptr);
    player_host_resized(200, 300);
    PlayerSurfaceCopy s;
    // 4:3 fitted into 200x300: 200x150 at row 75; outside it stays black.
    EXPECT_TRUE(WaitFor([&] { return player_copy_surface(&s) && s.width == 200 && PixelAt(s, 100, 150).r > 200; }, 5s));
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 300);
    // Row 20 lies above the picture, which starts at row 75.
    const Rgb above = PixelAt(s, 100, 20);
    EXPECT_LT(above.r, 30);
    // Restores the suite's 320×240 surface for later tests.
    player_host_resized(320, 240);
    std::this_thread::sleep_for(100ms);
}

// Phone clips whose display matrix turns them are shown upright: the picture
// takes the turned shape, and the mark in the source's top left corner lands
// where the tool's upright conversion has it.
TEST_F(PlayerHeadless, TurnedClipsAreShownUpright)
{
    for (const char* name : {"rotate_90", "rotate_180", "rotate_270"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        Box mark;
        // The reference file holds the upright conversion; its first picture gives the upright
        // size and the mark's box.
        ASSERT_TRUE(FirstPictureMark(MediaPath(std::string(name) + ".ref.mkv"), &width, &height, &mark));
        // The reference must show a mark at all, or the edge checks below would mean nothing.
        ASSERT_GT(mark.right, mark.left);
        ASSERT_NE(player_open(MediaPath(std::string(name) + ".mp4").c_str(), 0, 0), nullptr);
        // A tall area, so that standing and lying pictures fit it differently.
        // The resize blacks the surface out.
        player_host_resized(200, 300);
        // With square samples, this is the rectangle the upright picture should take inside
        // 200×300.
        const PictureRect r = player_fit_picture(200, 300, width, height, AVRational{1, 1});
        // The ramp brightens over the clip: the corner of the picture away from
        // the mark shows once the picture is drawn where it belongs.
        const int far_x = mark.left == 0 ? r.x + r.w - 3 : r.x + 2;
        const int far_y = mark.top == 0 ? r.y + r.h - 3 : r.y + 2;
        PlayerSurfaceCopy s;
        // Waits for the new 200×300 surface with the far corner lit (red above 10).
        EXPECT_TRUE(WaitFor(
            [&] { return player_copy_surface(&s) && s.width == 200 && s.height == 300 && PixelAt(s, far_x, far_y).r > 10; },
            5s))
            << "picture " << r.w << "x" << r.h << " at " << r.x << "," << r.y << " not drawn";
        ASSERT_EQ(s.width, 200);
        // Nothing is drawn outside the picture's rectangle.
        if (r.x > 2) {
            EXPECT_LT(PixelAt(s, r.x - 2, r.y + r.h / 2).r, 5);
        }
        if (r.y > 2) {
            EXPECT_LT(PixelAt(s, r.x + r.w / 2, r.y - 2).r, 5);
        }
        const Box shown = BrightBox(s);
        // Source-to-screen scale. A scale of 1.5, for example, allows a slack of 1 + 2 = 3 pixels.
        const double scale = static_cast<double>(r.w) / width;
        const int slack = static_cast<int>(scale) + 2;  // the scaler's blur
        // Each mark edge from the reference, scaled and shifted into the rectangle, must match the
        // bright box on screen.
        EXPECT_NEAR(shown.left, r.x + mark.left * scale, slack);
        EXPECT_NEAR(shown.top, r.y + mark.top * scale, slack);
        EXPECT_NEAR(shown.right, r.x + mark.right * scale, slack);
        EXPECT_NEAR(shown.bottom, r.y + mark.bottom * scale, slack);
        // Closes this clip before the next one is opened.
        player_stop();
    }
    player_host_resized(320, 240);
    std::this_thread::sleep_for(100ms);
}

}  // namespace
