// Recordings of pieces joined end to end, each restarting its clock: the
// preview's total is the recording's measured length, its position runs on
// through every join, a seek by the slider or a jump button lands in the
// piece that holds its time, and the pictures keep with their sound across
// the joins, paused there or not. Headless, timed by the player's trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/joined_recording.h"
#include "bench/player_trace.h"
#include "bench/recording_timeline.h"
#include "engine/source/source.h"
#include "media.h"
#include "player/player.h"
#include "player/traced_player_test.h"
#include "player/wait_for.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

using namespace std::chrono_literals;
using Picture = PlayerTraceRecorder::Picture;

// The length the source layer measured when it described the source
// (seconds), as a row of the job list shows it; -1 when it cannot be read.
double DescribedLength(const std::string& path)
{
    SourceFile* src = nullptr;
    if (SourceOpen(&src, path.c_str(), nullptr) < 0) return -1;
    double length = -1;
    if (SourceFindStreamInfo(src) >= 0 && src->description.length_measured)
        length = static_cast<double>(src->description.duration) * 1e-6;
    SourceClose(&src);
    return length;
}

// The position a second after a seek to target was asked (at asked_us):
// about target + 1 once the seek has landed.
int PositionASecondAfter(int64_t asked_us)
{
    const int64_t wait = asked_us + 1000000 - av_gettime();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    return player_position_seconds();
}

struct Recording {
    const char* file;
    int pieces;
    double piece_seconds;
};
std::ostream& operator<<(std::ostream& os, const Recording& r) { return os << r.file; }

class PlayerJoinedReach : public TracedPlayerTest, public ::testing::WithParamInterface<Recording> {};

// The total is the length the source layer measured for the whole
// recording (as its row shows it); the slider reaches the second to last
// piece, the jumps go 15 s from there, and the position runs on from each
// place, across the joins.
TEST_P(PlayerJoinedReach, TotalAndSeeksCoverEveryPiece)
{
    const Recording& r = GetParam();
    const double described = DescribedLength(MediaPath(r.file));
    ASSERT_GT(described, r.piece_seconds * 2) << "the source layer measured no length of the pieces";

    ASSERT_NE(player_open(MediaPath(r.file).c_str(), 0, 0), nullptr);
    ASSERT_EQ(player_is_open(), 1);
    EXPECT_EQ(player_duration_seconds(), static_cast<int>(described));

    // The slider in the middle of the second to last piece.
    const int target = static_cast<int>(described - 1.5 * r.piece_seconds);
    int64_t asked = av_gettime();
    player_seek_seconds(target);
    EXPECT_NEAR(PositionASecondAfter(asked), target + 1, 1.5);
    // Playing on, the position runs on past the join that follows.
    const int join = static_cast<int>(described - r.piece_seconds);
    EXPECT_TRUE(WaitFor([&] { return player_position_seconds() >= join + 1; }, 10s))
        << "the position reads " << player_position_seconds() << " after the join at " << join << " s";

    // Backward: 15 s back (to the start when that lies before it).
    const int from = player_position_seconds();
    const int back = std::max(from - 15, 0);
    asked = av_gettime();
    player_backward();
    EXPECT_NEAR(PositionASecondAfter(asked), back + 1, 1.5) << "Backward from " << from << " s";

    // Forward from there goes 15 s on, when the recording is that long.
    const int at = player_position_seconds();
    if (at + 15 < static_cast<int>(described)) {
        asked = av_gettime();
        player_forward();
        EXPECT_NEAR(PositionASecondAfter(asked), at + 16, 1.5) << "Forward from " << at << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlayerJoinedReach,
                         ::testing::Values(Recording{"joined_3x2s.vob", 3, 2}, Recording{"joined_12x2s.vob", 12, 2},
                                           Recording{"joined_120x2s.vob", 120, 2},
                                           Recording{"joined_12x8s_h264.ts", 12, 8},
                                           Recording{"joined_120x2s.ts", 120, 2}));

// Across joins, played on and paused at one: every flash within a picture
// period of its beep, the time stamps running on (never back to a piece's
// start), no picture late after the first second.
struct AcrossJoins {
    const char* file;
    int from;       // second the slider goes to
    int play;       // seconds played from there
    int pause_at;   // seconds after the seek at which a pause of a second falls; 0: none
};

class PlayerJoined : public TracedPlayerTest {
protected:
    Problems Play(const AcrossJoins& c)
    {
        PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath(c.file).c_str(), 0, 0)) return {"could not be opened"};
        if (!WaitFor([&] { return !trace.Pictures().empty(); }, 10s)) return {"showed no picture"};
        if (c.from > 0) player_seek_seconds(c.from);
        const int64_t asked = av_gettime();
        if (c.pause_at > 0) {
            std::this_thread::sleep_for(std::chrono::seconds(c.pause_at));
            player_toggle_pause();
            std::this_thread::sleep_for(1s);
            player_toggle_pause();
        }
        std::this_thread::sleep_for(std::chrono::seconds(c.play));
        const int position = player_position_seconds();
        player_stop();

        Problems problems;
        std::vector<Picture> pictures;
        for (const Picture& p : trace.Pictures())
            if (p.presented_us >= asked + 1000000) pictures.push_back(p);
        if (pictures.empty()) return {"showed no picture after the seek"};
        for (size_t i = 1; i < pictures.size(); ++i)
            if (pictures[i].pts < pictures[i - 1].pts - 0.5)
                Note(problems, "the time went back from ", pictures[i - 1].pts, " s to ", pictures[i].pts, " s");
        const double played = c.play + (c.pause_at > 0 ? c.pause_at : 0);
        if (std::abs(position - (c.from + played)) > 1.5)
            Note(problems, "the position reads ", position, " s, not about ", c.from + played, " s");
        // Flashes from the first picture on: a seek by bytes lands between
        // key pictures, and pictures come from the next one on.
        const std::vector<double> offsets = trace.FlashOffsets(pictures.front().presented_us);
        const double shown = static_cast<double>(pictures.back().presented_us - pictures.front().presented_us) * 1e-6;
        if (static_cast<double>(offsets.size()) < shown - 1.5) Note(problems, "only ", offsets.size(), " flashes seen in ", shown, " s");
        for (const double o : offsets)
            if (std::fabs(o) > 0.045) Note(problems, "a flash ", o * 1000, " ms from its beep");
        const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
        // A picture the preview had due with its sound but presented late
        // shows the machine holding its threads back (the play is then
        // played again); one due late is the preview's own fault.
        for (const Picture& p : pictures) {
            const std::optional<int64_t> heard = PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us);
            if (!heard || p.presented_us - *heard <= 45000) continue;
            if (p.due_us - *heard <= 45000) NotePlayerHeldBack(p.presented_us - p.due_us);
            Note(problems, "the picture of ", p.pts, " s ", (p.presented_us - *heard) / 1000,
                 " ms after its sound (due ", (p.due_us - *heard) / 1000, " ms after it)");
        }
        // The sound runs on across each join: where the pieces' sound
        // overlaps (the piece before's padding, the next one's priming), the
        // overlap is cut, not played; played, it turns the sound's clock back
        // and leaves the pictures that far ahead of it. Jitter (25 ms) may
        // stand.
        const PlayerTraceRecorder::Sound* before = nullptr;
        for (const PlayerTraceRecorder::Sound& s : sounds) {
            if (s.pts < 0 || s.heard_us < asked + 1000000) continue;
            if (before && s.pts < before->pts + before->seconds - 0.026)
                Note(problems, "the sound ran back from ", before->pts + before->seconds, " s to ", s.pts, " s");
            before = &s;
        }
        return problems;
    }
};

TEST_F(PlayerJoined, PicturesKeepWithTheirSoundAcrossJoins)
{
    const AcrossJoins cases[] = {
        // Pieces of 5 s: across the joins at 15 and 20 s, and paused just
        // before the one at 25 s.
        {"joined_8x5s_h264.ts", 13, 8, 0},
        {"joined_8x5s_h264.ts", 23, 4, 1},
        // MPEG-2 and MP2: across the join at 5 s.
        {"joined_8x5s_mpeg2.ts", 3, 4, 0},
    };
    // Played again only when the machine held the player's threads back: a
    // play that misses otherwise is a fault. The pause at 24 s falls on the
    // flash whose sound ends it.
    for (const AcrossJoins& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.from) + " s");
        ExpectMetInAPlay<1>([&] { return Play(c); });
    }
}

// A seek by bytes into a recording whose clock restarts, by the slider or a
// jump button, playing or paused: the first picture shown is the target's,
// the first sound heard there is of the same moment, and every flash after
// it comes with its beep. The decoding starts at a key picture before the
// target (up to a piece before it, one key picture a piece); the sound
// stored after it reaches back before it, and a refresh timed for the old
// place must not hold the new one back.
enum class SeekBy { kSlider, kForward, kBackward };
struct SeekCase {
    const char* file;
    int before;      // second the slider goes to first (0: none), played 2 s
    SeekBy by;
    int target;      // second the slider goes to (kSlider)
    bool paused;     // made while paused (the window's 100 ms step), then Play
};

std::ostream& operator<<(std::ostream& os, const SeekCase& c)
{
    static const char* const kBy[] = {"slider", "Forward", "Backward"};
    os << c.file << ' ' << kBy[static_cast<int>(c.by)];
    if (c.by == SeekBy::kSlider) os << " to " << c.target;
    if (c.before > 0) os << " from " << c.before;
    return os << (c.paused ? " paused" : "");
}

// The piece flash_beep_piece_4.6s.ts (one key picture, at its start) with its
// sound stored lead_us ahead of its pictures, as some recorders' muxers store
// it, each sound frame in a packet of its own, written pieces times over into
// name: the sound of a piece's first moments lies before its key picture.
// The ffmpeg tool interleaves by time, so the packets are written here in the
// order wanted. False when it cannot be written.
bool WriteSoundAheadRecording(const std::string& name, int pieces, int64_t lead_us)
{
    const std::string path = MediaPath(name);
    if (std::ifstream(path).good()) return true;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, MediaPath("flash_beep_piece_4.6s.ts").c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0;
    struct Held {
        AVPacket* pkt;
        int64_t order;  // us: when it is written
    };
    std::vector<Held> packets;
    AVPacket* pkt = av_packet_alloc();
    while (ok && pkt && av_read_frame(in, pkt) >= 0) {
        const AVStream* st = in->streams[pkt->stream_index];
        if (pkt->dts != AV_NOPTS_VALUE) {
            const bool sound = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            const int64_t at = av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q) - (sound ? lead_us : 0);
            packets.push_back({av_packet_clone(pkt), at});
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    std::stable_sort(packets.begin(), packets.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    const std::string piece = path + ".piece." + std::to_string(av_gettime());
    AVFormatContext* out = nullptr;
    ok = ok && avformat_alloc_output_context2(&out, nullptr, "mpegts", piece.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out, nullptr);
        ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) st->time_base = in->streams[i]->time_base;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pes_payload_size", "0", 0);
    ok = ok && avio_open(&out->pb, piece.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, &options) >= 0;
    av_dict_free(&options);
    for (Held& h : packets) {
        if (ok) {
            const AVRational from = in->streams[h.pkt->stream_index]->time_base;
            av_packet_rescale_ts(h.pkt, from, out->streams[h.pkt->stream_index]->time_base);
            h.pkt->pos = -1;
            ok = av_write_frame(out, h.pkt) >= 0;
        }
        av_packet_free(&h.pkt);
    }
    ok = ok && av_write_trailer(out) >= 0;
    if (out) avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);

    // The piece, pieces times over, each restarting its clock.
    const std::string whole = path + ".tmp." + std::to_string(av_gettime());
    if (ok) {
        std::ifstream piece_in(piece, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(piece_in)), std::istreambuf_iterator<char>());
        std::ofstream whole_out(whole, std::ios::binary);
        for (int i = 0; i < pieces; ++i) whole_out << bytes;
        ok = !bytes.empty() && whole_out.good();
    }
    std::remove(piece.c_str());
    ok = ok && std::rename(whole.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(whole.c_str());
    return ok;
}

constexpr char kSoundAhead[] = "joined_4x4.6s_sound_ahead.ts";

class PlayerJoinedSeek : public PlayerJoined, public ::testing::WithParamInterface<SeekCase> {
protected:
    static void SetUpTestSuite()
    {
        PlayerJoined::SetUpTestSuite();
        ASSERT_TRUE(WriteSoundAheadRecording(kSoundAhead, 4, 800000));
    }

    // How far a seek by bytes may place the target's picture from where the
    // recording has it: where a piece lies, only its share of the file tells,
    // and the measured length behind that share counts each join of these
    // H.264/AAC pieces some 45 ms longer than the play places it.
    static constexpr double kMostPlacementError = 0.4;

    Problems Seek(const SeekCase& c)
    {
        PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath(c.file).c_str(), 0, 0)) return {"could not be opened"};
        if (!WaitFor([&] { return !trace.Pictures().empty(); }, 10s)) return {"showed no picture"};
        if (c.before > 0) {
            player_seek_seconds(c.before);
            std::this_thread::sleep_for(2s);
        }
        const int at = player_position_seconds();
        if (c.paused) player_toggle_pause();
        const int64_t asked = av_gettime();
        int target = c.target;
        switch (c.by) {
        case SeekBy::kSlider: player_seek_seconds(c.target); break;
        case SeekBy::kForward: target = at + 15; player_forward(); break;
        case SeekBy::kBackward: target = std::max(at - 15, 0); player_backward(); break;
        }
        if (c.paused) {
            player_toggle_pause();
            std::this_thread::sleep_for(100ms);
            player_toggle_pause();
            std::this_thread::sleep_for(1s);
            player_toggle_pause();
        }
        std::this_thread::sleep_for(3s);
        player_stop();

        // The new place: times from a few seconds before the target to a few
        // after it. The target is on the timeline, which starts where the
        // source's first piece does.
        const RecordingTimeline timeline = ReadRecordingTimeline(MediaPath(c.file).c_str());
        const double at_target = target + timeline.start;
        const auto new_place = [&](double pts) { return pts > at_target - 3 && pts < at_target + 4; };
        std::optional<Picture> first;
        for (const Picture& p : trace.Pictures())
            if (p.presented_us > asked && new_place(p.pts)) {
                first = p;
                break;
            }
        if (!first) return {"showed no picture of the new place"};
        const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
        std::optional<PlayerTraceRecorder::Sound> first_sound;
        for (const PlayerTraceRecorder::Sound& s : sounds)
            if (s.heard_us > asked && s.pts >= 0 && new_place(s.pts)) {
                first_sound = s;
                break;
            }
        if (!first_sound) return {"played no sound of the new place"};

        Problems problems;
        // The picture at the target comes first (within a picture period),
        // and it is that one on the recording's own timeline too (within
        // what the file's share of bytes can tell of where a piece lies).
        if (std::fabs(first->pts - at_target) > 0.04)
            Note(problems, "the first picture is of ", first->pts, " s, not of the target's ", at_target, " s");
        if (const std::optional<double> truth = timeline.TimeOf(trace.Pictures(), *first); !truth)
            Note(problems, "the first picture's place in the file is not one of the recording's pictures");
        else if (std::fabs(*truth - at_target) > kMostPlacementError)
            Note(problems, "the first picture, shown as ", first->pts, " s, is the recording's ", *truth, " s");
        // Of one moment: the sound starts within the first picture's period.
        if (std::fabs(first->pts - first_sound->pts) > 0.04)
            Note(problems, "the first picture is of ", first->pts, " s, the first sound of ", first_sound->pts, " s");
        if (!c.paused) {
            const std::optional<int64_t> heard = PlayerTraceRecorder::HeardAt(sounds, first->pts, first->presented_us);
            if (heard && std::llabs(first->presented_us - *heard) > 45000)
                Note(problems, "the first picture came ", (first->presented_us - *heard) / 1000, " ms after its sound");
        }
        for (const double o : trace.FlashOffsets(first->presented_us))
            if (std::fabs(o) > 0.045) Note(problems, "a flash ", o * 1000, " ms from its beep");
        return problems;
    }
};

TEST_P(PlayerJoinedSeek, FirstPictureAndSoundAreOfOneMoment)
{
    ExpectMetInAPlay<1>([&] { return Seek(GetParam()); });
}

// Pieces of 5 s (TS) with one key picture each, and of 2 s (PS, 12 pieces):
// right after opening, into the first piece, across a join, into the last
// piece, by Forward and Backward, playing and paused.
INSTANTIATE_TEST_SUITE_P(
    Seeks, PlayerJoinedSeek,
    ::testing::Values(SeekCase{"joined_8x5s_h264.ts", 0, SeekBy::kSlider, 13, false},
                      SeekCase{"joined_8x5s_h264.ts", 0, SeekBy::kSlider, 38, true},
                      SeekCase{"joined_8x5s_h264.ts", 4, SeekBy::kForward, 0, false},
                      SeekCase{"joined_8x5s_mpeg2.ts", 0, SeekBy::kSlider, 21, false},
                      SeekCase{"joined_8x5s_mpeg2.ts", 27, SeekBy::kBackward, 0, true},
                      SeekCase{"joined_12x2s.vob", 16, SeekBy::kSlider, 2, false},
                      SeekCase{"joined_12x2s.vob", 0, SeekBy::kSlider, 12, false},
                      SeekCase{"joined_12x2s.vob", 0, SeekBy::kSlider, 22, true},
                      SeekCase{"joined_12x2s.vob", 6, SeekBy::kForward, 0, true},
                      // The bytes read after the key picture move it past the
                      // target, where its own place had it before.
                      SeekCase{"joined_12x5s_g25.vob", 0, SeekBy::kSlider, 44, true},
                      // Sound stored 0.8 s ahead of its pictures, the target
                      // 0.4 s and 0.2 s into a piece: its sound lies before
                      // the key picture decoded from.
                      SeekCase{kSoundAhead, 0, SeekBy::kSlider, 5, false},
                      SeekCase{kSoundAhead, 0, SeekBy::kSlider, 14, true}));

// Where a play from the start places a recording's pictures (the rule the
// preview and the seek tests' truth share) agrees with the length measured
// for it: the last picture ends where the measured length does, within a
// picture period, however many joins lie before it. A join laid a sound
// frame longer than the conversion lays it adds up to seconds over 120.
TEST(RecordingTimeline, EndsWhereTheMeasuredLengthDoes)
{
    ASSERT_TRUE(WriteSoundAheadRecording(kSoundAhead, 4, 800000));
    for (const char* file : {"joined_12x8s_h264.ts", "joined_120x2s.ts", "joined_8x5s_mpeg2.ts", kSoundAhead}) {
        SCOPED_TRACE(file);
        const double described = DescribedLength(MediaPath(file));
        const RecordingTimeline timeline = ReadRecordingTimeline(MediaPath(file).c_str());
        ASSERT_GT(described, 0);
        ASSERT_FALSE(timeline.at_pos.empty());
        double last = timeline.start;
        for (const auto& [pos, at] : timeline.at_pos) last = std::max(last, at);
        // The last picture shows for a period (40 ms) up to the end.
        EXPECT_NEAR(last - timeline.start, described - 0.04, 0.025);
    }
}

// Played from the start across a join whose sound leads by a sound frame
// and is stored 0.8 s ahead: each picture shows at its place on the
// recording's timeline (above: the measured length's), and the sound of the
// new piece queued before its pictures came, which then moved the piece
// back, is not heard twice: the sound's time never runs back by more than
// half a sound frame (the preview drops whole packets of it).
TEST_F(PlayerJoined, APlayFromTheStartPlacesEachPictureAsTheRecordingsTimeline)
{
    ASSERT_TRUE(WriteSoundAheadRecording(kSoundAhead, 4, 800000));
    const RecordingTimeline timeline = ReadRecordingTimeline(MediaPath(kSoundAhead).c_str());
    ExpectMetInAPlay<1>([&]() -> Problems {
        PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath(kSoundAhead).c_str(), 0, 0)) return {"could not be opened"};
        // The first join lies 4.6 s in; the sound of the piece after it
        // reaches 0.8 s further.
        std::this_thread::sleep_for(7s);
        player_stop();
        Problems problems;
        const std::vector<Picture> pictures = trace.Pictures();
        int after_join = 0;
        for (const Picture& p : pictures) {
            const std::optional<double> truth = timeline.TimeOf(pictures, p);
            if (!truth) continue;
            if (*truth > timeline.start + 4.7) ++after_join;
            if (std::fabs(p.pts - *truth) > 0.005 && problems.empty())
                Note(problems, "a picture shown as ", p.pts, " s lies at ", *truth, " s on the recording's timeline");
        }
        if (after_join == 0) Note(problems, "no picture after the join was shown");
        const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
        const PlayerTraceRecorder::Sound* before = nullptr;
        for (const PlayerTraceRecorder::Sound& s : sounds) {
            if (s.pts < 0) continue;
            if (before && s.pts < before->pts + before->seconds - 0.011)
                Note(problems, "the sound ran back from ", before->pts + before->seconds, " s to ", s.pts, " s");
            before = &s;
        }
        return problems;
    });
}

// The sound's clock steps back by as much as the pictures of the new piece
// then wait: they begin exactly where the piece before's pictures were due,
// and only where the file holds them (after the join) tells that they are
// the new piece's, not late ones of the piece before. H.264/AAC in a
// transport stream, made by the recordings' generator: played from the
// start, every flash of both pieces comes with its beep.
TEST_F(PlayerJoined, PicturesThatStartLateInAPieceKeepWithTheirSound)
{
    RecordingShape shape;
    shape.name = "pictures start late in a piece its sound stepped back into";
    shape.video_codec = "libx264";
    shape.audio_codec = "aac";
    PieceShape first;
    first.length = 2.2;
    first.video = first.audio = {0, 2.2};
    PieceShape second;
    second.length = 5.2;
    second.join = JoinKind::kStepBack;
    second.step = 2.6;
    second.video = {2.6, 5.2};
    second.audio = {0, 5.2};
    shape.pieces = {first, second};
    const std::string path = MediaPath("late_pictures_in_piece." + std::to_string(getpid()) + ".ts");
    const struct Removed {
        const std::string& path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{path};
    ASSERT_EQ(WriteRecording(shape, path), "");
    const RecordingTruth truth = TruthOf(shape);
    size_t flashes = 0;
    for (const TruthEvent& e : truth.events) flashes += e.flash && e.beep;
    ASSERT_EQ(flashes, 4u);
    const RecordingTimeline timeline = ReadRecordingTimeline(path.c_str());

    ExpectMetInAPlay<1>([&]() -> Problems {
        PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(path.c_str(), 0, 0)) return {"could not be opened"};
        // Played to the end: the pictures pause for 2.6 s at the join.
        std::this_thread::sleep_for(std::chrono::duration<double>(truth.length + 1));
        player_stop();
        const std::vector<Picture> pictures = trace.Pictures();
        Problems problems;
        // Where the recording's timeline (the seek tests' truth) has them.
        for (const Picture& p : pictures) {
            const std::optional<double> at = timeline.TimeOf(pictures, p);
            if (at && std::fabs(p.pts - *at) > 0.005) {
                Note(problems, "a picture shown as ", p.pts, " s lies at ", *at, " s on the recording's timeline");
                break;
            }
        }
        const std::vector<double> offsets = trace.FlashOffsets();
        if (offsets.size() != flashes) Note(problems, offsets.size(), " flashes came with a beep, not ", flashes);
        for (const double o : offsets)
            if (std::fabs(o) > 0.045) Note(problems, "a flash ", o * 1000, " ms from its beep");
        return problems;
    });
}

}  // namespace

namespace {

// A source whose first look finds no picture size (pictures begin 12 s into
// a transport stream) is probed again, further, in a container opened
// afresh: the preview plays what that container holds.
TEST_F(PlayerJoined, ASourceProbedAgainPlaysFromTheContainerOfTheSecondLook)
{
    ASSERT_NE(player_open(MediaPath("late_pictures_12s.ts").c_str(), 0, 0), nullptr);
    ASSERT_EQ(player_is_open(), 1);
    PlayerStats stats;
    ASSERT_TRUE(player_get_stats(&stats));
    EXPECT_EQ(stats.has_video, 1);
    EXPECT_EQ(stats.has_audio, 1);
    EXPECT_EQ(player_duration_seconds(), 16);
    player_seek_seconds(12);
    EXPECT_TRUE(WaitFor([&] { return !trace_.Pictures().empty(); }, 10s)) << "no picture shown";
    EXPECT_GE(player_position_seconds(), 12);
}

}  // namespace
