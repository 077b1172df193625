// kivo-player-bench: plays sources headless (SDL's dummy video and sound
// drivers) through the player's control interface, as the window does, and
// measures what is seen and heard: the wall time each picture is presented,
// the wall time each piece of sound is heard (handed to the device plus the
// device's own buffer), and from these the offset of every flash (a white
// picture) from its beep.
//   kivo-player-bench FLASH_BEEP_SOURCE SHORT_SOUND_SOURCE [--phone SOURCE]
//                     [--wmv SOURCE]
// FLASH_BEEP_SOURCE: a white picture and a beep at the start of every second,
// at least 25 s long. SHORT_SOUND_SOURCE: the same whose sound ends early.
// Prints one table row per scenario, then for each seek back made while
// playing (5 s back at 12 s; Backward at 8 s, to the start) when the first
// picture of the new place came and how far from its sound.
// --phone, --wmv: films played to their end in another table (a phone clip
// of H.263 and AMR sound; a Windows Media film with sound, read through the
// "wmv" input). --joined, --seeks, --whole: a recording of pieces joined end
// to end, played across its joins, sought into by bytes, or played whole from
// start to end and then sought into. Exits 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_usage.h"
#include "bench/player_trace.h"
#include "bench/recording_timeline.h"
#include "engine/source/wmv_input.h"
#include "player/player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

using namespace std::chrono_literals;

// The viewer notices sound more than 45 ms early or 125 ms late; the goal is
// tighter: every flash within one frame period of its beep.
constexpr double kFramePeriod = 0.040;

struct Scenario {
    const char* name;
    int source;  // 0: flash-and-beep, 1: its sound ends early
    // Drives the preview once it is open.
    std::function<void()> drive;
};

void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// A jump or slider seek made while paused: the window resumes for 100 ms at
// the new place and pauses again.
void PausedStep()
{
    player_toggle_pause();
    Sleep(100ms);
    player_toggle_pause();
}

// A seek back while playing: where it was asked and where it goes. The
// first picture of the new place must come within one frame period of its
// sound (a picture before the first sound comes with that sound's start),
// and none of the old place may follow once the new place is heard.
struct SeekBack {
    int64_t asked_us = 0;  // 0: the scenario makes no seek
    double from = 0;       // seconds: the position when asked
    double to = 0;         // seconds: the target
};
SeekBack g_seek_back;

void PlayThenSeekBack5s()
{
    Sleep(12s);
    g_seek_back.from = player_position_seconds();
    g_seek_back.to = g_seek_back.from - 5;
    g_seek_back.asked_us = av_gettime();
    player_seek_seconds(static_cast<int>(g_seek_back.to));
    Sleep(8s);
}

// Backward pressed at 8 s while playing: within the first 15 s it goes back
// to the start, the film's first picture (time stamp 0).
void PlayThenBackwardToTheStart()
{
    Sleep(8s);
    g_seek_back.from = player_position_seconds();
    g_seek_back.to = std::max(g_seek_back.from - 15, 0.0);
    g_seek_back.asked_us = av_gettime();
    player_backward();
    Sleep(8s);
}

struct SeekBackFigures {
    bool found = false;     // a picture of the new place was shown
    double first_pts = 0;   // its time stamp
    double offset = 0;      // seconds from its sound to it
    double took = 0;        // seconds from the request to it
    // Pictures of the old place shown once the new place was heard (up to a
    // second after its first picture, before the new place reaches the old).
    int old_after = 0;
    size_t pairs_after = 0;  // flash/beep pairs seen after the request
    double worst_after = 0;  // the worst of their offsets
};

SeekBackFigures MeasureSeekBack(const std::vector<PlayerTraceRecorder::Picture>& pictures,
                                const std::vector<PlayerTraceRecorder::Sound>& sounds, const SeekBack& seek)
{
    SeekBackFigures f;
    const double new_end = seek.from - 1;  // time stamps of the new place lie below this
    const PlayerTraceRecorder::Sound* first_sound = nullptr;
    for (const PlayerTraceRecorder::Sound& s : sounds)
        if (s.heard_us >= seek.asked_us && s.pts >= 0 && s.pts < new_end) {
            first_sound = &s;
            break;
        }
    int64_t first_shown = 0;
    for (const PlayerTraceRecorder::Picture& p : pictures) {
        if (p.presented_us < seek.asked_us) continue;
        if (f.found && p.presented_us > first_shown + 1000000) break;
        if (first_sound && p.presented_us >= first_sound->heard_us && p.pts >= seek.from) ++f.old_after;
        if (f.found || p.pts >= new_end) continue;
        f.found = true;
        first_shown = p.presented_us;
        f.first_pts = p.pts;
        f.took = static_cast<double>(p.presented_us - seek.asked_us) * 1e-6;
        const std::optional<int64_t> heard =
            first_sound && p.pts < first_sound->pts ? std::optional<int64_t>(first_sound->heard_us)
                                                    : PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us);
        f.offset = heard ? static_cast<double>(p.presented_us - *heard) * 1e-6 : 1e9;
    }
    return f;
}

struct Result {
    size_t shown = 0;
    int late = 0;
    size_t pairs = 0;
    double median = 0;
    double worst = 0;
    int position = 0;
    std::optional<SeekBackFigures> seek_back;
};

// Starts the trace and opens source in the player; false (said on the
// error stream) when it cannot be played.
bool OpenTraced(const char* source, PlayerTraceRecorder* trace)
{
    trace->Start();
    if (player_open(source, 0, 0) && player_is_open()) return true;
    PlayerTraceRecorder::Stop();
    std::fprintf(stderr, "%s: could not be played\n", source);
    return false;
}

bool Run(const Scenario& sc, const char* source, Result* out)
{
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return false;
    const int64_t opened = av_gettime();
    g_seek_back = SeekBack{};
    sc.drive();
    out->position = player_position_seconds();
    player_stop();
    PlayerTraceRecorder::Stop();

    const std::vector<PlayerTraceRecorder::Picture> pictures = trace.Pictures();
    const std::vector<double> offsets = trace.FlashOffsets();
    out->shown = pictures.size();
    // The first second after opening is start-up.
    out->late = PlayerTraceRecorder::LatePictures(pictures, trace.Sounds(), kFramePeriod,
                                                  pictures.empty() ? opened : pictures.front().presented_us + 1000000);
    out->pairs = offsets.size();
    out->median = MedianOf(offsets);
    out->worst = WorstOf(offsets);
    if (g_seek_back.asked_us != 0) {
        out->seek_back = MeasureSeekBack(pictures, trace.Sounds(), g_seek_back);
        const std::vector<double> after = trace.FlashOffsets(g_seek_back.asked_us);
        out->seek_back->pairs_after = after.size();
        out->seek_back->worst_after = WorstOf(after);
    }
    return true;
}

// --- films played to their end ------------------------------------------

// What a source holds, as the codec library reads it on its own: its
// pictures, and the end of its first video and audio streams (seconds from
// the source's start; the sound's end from its decoded samples).
struct FilmFacts {
    int pictures = 0;
    double film_end = 0;
    double sound_end = 0;
};

bool ReadFilmFacts(const char* path, FilmFacts* out)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        avformat_close_input(&ic);
        return false;
    }
    const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* dec = nullptr;
    if (audio >= 0) {
        const AVCodec* codec = avcodec_find_decoder(ic->streams[audio]->codecpar->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && (avcodec_parameters_to_context(dec, ic->streams[audio]->codecpar) < 0 ||
                    avcodec_open2(dec, codec, nullptr) < 0))
            avcodec_free_context(&dec);
        if (dec) dec->pkt_timebase = ic->streams[audio]->time_base;
    }
    const double start = ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(ic->start_time) / AV_TIME_BASE : 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto take_frames = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE && frame->sample_rate > 0)
                out->sound_end = std::max(out->sound_end, ts * av_q2d(ic->streams[audio]->time_base) - start +
                                                              static_cast<double>(frame->nb_samples) / frame->sample_rate);
            av_frame_unref(frame);
        }
    };
    while (pkt && frame && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == video) {
            ++out->pictures;
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE)
                out->film_end = std::max(out->film_end, (ts + pkt->duration) * av_q2d(ic->streams[video]->time_base) - start);
        } else if (pkt->stream_index == audio && dec && avcodec_send_packet(dec, pkt) >= 0) {
            take_frames();
        }
        av_packet_unref(pkt);
    }
    if (dec && avcodec_send_packet(dec, nullptr) >= 0) take_frames();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return out->pictures > 0;
}

struct FilmResult {
    FilmFacts facts;
    size_t shown = 0;
    double rate = 0;        // seconds of film shown per second of wall time
    double heard_to = 0;    // end of the last sound heard, source seconds
    double sound_pace = 0;  // seconds of sound heard per second of wall time
    int late = 0;
    size_t pairs = 0;
    double worst = 0;
};

// Plays a film from its start to two seconds past its end.
bool PlayFilm(const char* source, FilmResult* out)
{
    if (!ReadFilmFacts(source, &out->facts)) {
        std::fprintf(stderr, "%s: could not be read\n", source);
        return false;
    }
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return false;
    const int64_t opened = av_gettime();
    Sleep(std::chrono::milliseconds(static_cast<int64_t>((out->facts.film_end + 2.0) * 1000)));
    player_stop();
    PlayerTraceRecorder::Stop();

    const std::vector<PlayerTraceRecorder::Picture> pictures = trace.Pictures();
    const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
    out->shown = pictures.size();
    // The rate after the first second, which is start-up.
    const int64_t settled = pictures.empty() ? opened : pictures.front().presented_us + 1000000;
    const PlayerTraceRecorder::Picture* first = nullptr;
    for (const PlayerTraceRecorder::Picture& p : pictures)
        if (!first && p.presented_us >= settled) first = &p;
    if (first && pictures.back().presented_us > first->presented_us)
        out->rate = (pictures.back().pts - first->pts) /
                    (static_cast<double>(pictures.back().presented_us - first->presented_us) * 1e-6);
    double heard = 0;
    int64_t heard_first = -1, heard_last = -1;
    for (const PlayerTraceRecorder::Sound& s : sounds) {
        if (s.pts < 0) continue;
        out->heard_to = std::max(out->heard_to, s.pts + s.seconds);
        heard += s.seconds;
        if (heard_first < 0) heard_first = s.heard_us;
        heard_last = s.heard_us + static_cast<int64_t>(s.seconds * 1e6);
    }
    if (heard_last > heard_first) out->sound_pace = heard / (static_cast<double>(heard_last - heard_first) * 1e-6);
    out->late = PlayerTraceRecorder::LatePictures(pictures, sounds, kFramePeriod, settled);
    const std::vector<double> offsets = trace.FlashOffsets();
    out->pairs = offsets.size();
    out->worst = WorstOf(offsets);
    return true;
}

// The second table: each film to its end. The goal: every picture shown, at
// the film's rate, and the sound at its pace (within 2 %) and heard to within
// 0.2 s of its end. Late pictures are counted but not held against it: the
// Windows Media sample's own sound time stamps step back and forth by tens of
// milliseconds between blocks, and at 44.1 kHz SDL's dummy device runs 1 %
// fast (see flash_beep in player-bench.sh).
bool RunFilms(const std::vector<std::pair<const char*, const char*>>& films)
{
    if (films.empty()) return true;
    std::printf("\n| film | pictures shown / in film | film rate | sound heard to / ends at | sound pace | "
                "late after 1 s | flash/beep pairs | worst offset |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const auto& [name, source] : films) {
        FilmResult r;
        if (!PlayFilm(source, &r)) {
            met = false;
            continue;
        }
        std::printf("| %s | %zu / %d | %.3fx | %.2f s / %.2f s | %.3fx | %d | %zu | %+.1f ms |\n", name, r.shown,
                    r.facts.pictures, r.rate, r.heard_to, r.facts.sound_end, r.sound_pace, r.late, r.pairs,
                    r.worst * 1000);
        std::fflush(stdout);
        met = met && r.shown >= static_cast<size_t>(r.facts.pictures) && std::fabs(r.rate - 1.0) <= 0.02 &&
              std::fabs(r.sound_pace - 1.0) <= 0.02 && r.heard_to >= r.facts.sound_end - 0.2;
    }
    std::printf("\ngoal (every picture shown at the film's rate and the sound at its pace, within 2 %%, the sound "
                "heard to its end): %s\n",
                met ? "met" : "missed");
    return met;
}

constexpr char kUsage[] =
    "usage: kivo-player-bench FLASH_BEEP_SOURCE SHORT_SOUND_SOURCE [--phone SOURCE] [--wmv SOURCE] [--joined SOURCE]\n"
    "       kivo-player-bench --joined SOURCE\n"
    "       kivo-player-bench --seeks SOURCE   (only the seeks into the joined recording)\n"
    "       kivo-player-bench --whole SOURCE   (the joined recording played from start to end, then its seeks)\n"
    "Plays the sources headless and prints when each picture was seen against its sound\n"
    "(bench/player-bench.sh makes the sources and runs it).\n";

// --- a joined recording ---------------------------------------------------

// The length of a joined recording's first piece (seconds): from its first
// picture's time stamp to the end of the last one before they restart.
double ReadFirstPieceLength(const char* path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path, nullptr, nullptr) < 0) return 0;
    double length = 0;
    if (avformat_find_stream_info(ic, nullptr) >= 0) {
        const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* pkt = av_packet_alloc();
        double first = -1, end = 0;
        while (video >= 0 && pkt && av_read_frame(ic, pkt) >= 0) {
            const AVStream* st = ic->streams[pkt->stream_index];
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const bool timed = pkt->stream_index == video && ts != AV_NOPTS_VALUE;
            const double t = timed ? static_cast<double>(ts) * av_q2d(st->time_base) : 0;
            const double d = static_cast<double>(pkt->duration) * av_q2d(st->time_base);
            av_packet_unref(pkt);
            if (!timed) continue;
            if (first < 0) first = t;
            if (t < end - 1.0) break;  // the next piece
            end = std::max(end, t + d);
        }
        av_packet_free(&pkt);
        if (first >= 0) length = end - first;
    }
    avformat_close_input(&ic);
    return length;
}

struct JoinedScenario {
    const char* name;
    std::function<void()> drive;
    double position;  // seconds the position should read at the end
};

struct JoinedResult {
    size_t shown = 0;
    int late = 0;
    size_t pairs = 0;
    double worst = 0;
    int joins = 0;             // joins played across
    int late_at_joins = 0;     // late pictures within 3 s after a join
    size_t pairs_at_joins = 0;
    double worst_at_joins = 0;
    int duration = 0;          // the preview's total
    int position = 0;
};

// When each join was played: the first picture of a new piece. A piece
// starts where the time stamps step back (a player that shows them as
// read), or where they run on across a whole number of pieces from the first
// picture (a player that runs them on); a seek, which leaps by more than a
// second, is neither.
std::vector<int64_t> JoinTimes(const std::vector<PlayerTraceRecorder::Picture>& pictures, double piece)
{
    std::vector<int64_t> joins;
    if (pictures.empty() || piece <= 0) return joins;
    const double p0 = pictures.front().pts;
    for (size_t i = 1; i < pictures.size(); ++i) {
        const double a = pictures[i - 1].pts, b = pictures[i].pts;
        const bool stepped_back = b < a - 1.0;
        const bool crossed = b >= a && b - a < 1.0 && std::floor((b - p0 + 0.02) / piece) > std::floor((a - p0 + 0.02) / piece);
        if (stepped_back || crossed) joins.push_back(pictures[i].presented_us);
    }
    return joins;
}

bool RunJoined(const JoinedScenario& sc, const char* source, double piece, JoinedResult* out)
{
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return false;
    const int64_t opened = av_gettime();
    sc.drive();
    out->duration = player_duration_seconds();
    out->position = player_position_seconds();
    player_stop();
    PlayerTraceRecorder::Stop();

    const std::vector<PlayerTraceRecorder::Picture> pictures = trace.Pictures();
    const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
    out->shown = pictures.size();
    // The first second after opening is start-up, as in the first table.
    const int64_t settled = pictures.empty() ? opened : pictures.front().presented_us + 1000000;
    out->late = PlayerTraceRecorder::LatePictures(pictures, sounds, kFramePeriod, settled);
    const std::vector<double> offsets = trace.FlashOffsets(settled);
    out->pairs = offsets.size();
    out->worst = WorstOf(offsets);
    std::vector<double> at_joins;
    for (const int64_t join : JoinTimes(pictures, piece)) {
        ++out->joins;
        const int64_t until = join + 3000000;
        std::vector<PlayerTraceRecorder::Picture> near;
        for (const PlayerTraceRecorder::Picture& p : pictures)
            if (p.presented_us >= join && p.presented_us < until) near.push_back(p);
        out->late_at_joins += PlayerTraceRecorder::LatePictures(near, sounds, kFramePeriod, 0);
        const std::vector<double> o = trace.FlashOffsets(join, until);
        at_joins.insert(at_joins.end(), o.begin(), o.end());
    }
    out->pairs_at_joins = at_joins.size();
    out->worst_at_joins = WorstOf(at_joins);
    return true;
}

// A seek into the joined recording: where the slider goes (or a jump
// button), from where the play stands, playing or paused.
enum class JoinedSeekBy { kSlider, kForward, kBackward };
struct JoinedSeek {
    const char* name;
    int before;  // second the slider goes to first, played 2 s (0: none)
    JoinedSeekBy by;
    int target;  // kSlider: the second it goes to
    bool paused;
};

struct JoinedSeekFigures {
    bool found = false;
    double target = 0;       // where the seek was asked to go (seconds on the preview's timeline)
    double picture_pts = 0;  // the first picture of the new place
    std::optional<double> picture_true;  // that picture on the recording's own timeline
    double sound_pts = 0;    // the first sound heard there
    double offset = 0;       // seconds from that picture's sound to it (playing)
    double took = 0;         // seconds from the request to that picture
    size_t pairs = 0;        // flash/beep pairs from that picture on
    double worst = 0;
};

JoinedSeekFigures RunJoinedSeek(const JoinedSeek& sk, const char* source, const RecordingTimeline& timeline)
{
    JoinedSeekFigures f;
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return f;
    for (int i = 0; i < 500 && trace.Pictures().empty(); ++i) Sleep(10ms);
    if (sk.before > 0) {
        player_seek_seconds(sk.before);
        Sleep(2s);
    }
    const int at = player_position_seconds();
    if (sk.paused) player_toggle_pause();
    const int64_t asked = av_gettime();
    int target = sk.target;
    switch (sk.by) {
    case JoinedSeekBy::kSlider: player_seek_seconds(sk.target); break;
    case JoinedSeekBy::kForward: target = at + 15; player_forward(); break;
    case JoinedSeekBy::kBackward: target = std::max(at - 15, 0); player_backward(); break;
    }
    if (sk.paused) {
        PausedStep();
        Sleep(1s);
        player_toggle_pause();
    }
    Sleep(4s);
    player_stop();
    PlayerTraceRecorder::Stop();

    // The new place: from a second before the target (where the bytes lead)
    // to a few seconds after it.
    f.target = target + timeline.start;
    const auto new_place = [&](double pts) { return pts > f.target - 3 && pts < f.target + 5; };
    const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
    for (const PlayerTraceRecorder::Picture& p : trace.Pictures()) {
        if (p.presented_us <= asked || !new_place(p.pts)) continue;
        f.found = true;
        f.picture_pts = p.pts;
        f.picture_true = timeline.TimeOf(trace.Pictures(), p);
        f.took = static_cast<double>(p.presented_us - asked) * 1e-6;
        const std::optional<int64_t> heard = PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us);
        f.offset = heard ? static_cast<double>(p.presented_us - *heard) * 1e-6 : 1e9;
        const std::vector<double> offsets = trace.FlashOffsets(p.presented_us);
        f.pairs = offsets.size();
        f.worst = WorstOf(offsets);
        break;
    }
    for (const PlayerTraceRecorder::Sound& s : sounds)
        if (s.heard_us > asked && s.pts >= 0 && new_place(s.pts)) {
            f.sound_pts = s.pts;
            break;
        }
    return f;
}

// The fourth table: seeks by bytes into the joined recording, by the slider
// and the jump buttons, playing and paused, into the first piece, across a
// join and into the last piece. Goal: the first picture and the first sound
// of the new place of one moment (within a frame period), that picture within
// a frame period of its sound (playing), and every flash after it within a
// frame period of its beep.
bool RunJoinedSeeks(const char* source, int piece, int total)
{
    const JoinedSeek seeks[] = {
        {"slider into the first piece (from the third)", 2 * piece + 2, JoinedSeekBy::kSlider, piece / 2, false},
        {"slider across the first join", 0, JoinedSeekBy::kSlider, piece, false},
        {"slider into the third piece", 0, JoinedSeekBy::kSlider, 2 * piece + piece / 2, false},
        {"slider into the last piece, paused", 0, JoinedSeekBy::kSlider, total - piece / 2, true},
        {"Forward from 4 s", 4, JoinedSeekBy::kForward, 0, false},
        {"Forward from 4 s, paused", 4, JoinedSeekBy::kForward, 0, true},
        {"Backward from the third piece", 2 * piece + 4, JoinedSeekBy::kBackward, 0, false},
        {"Backward from the last piece, paused", total - 3, JoinedSeekBy::kBackward, 0, true},
    };
    const RecordingTimeline timeline = ReadRecordingTimeline(source);
    std::printf("\n| seek into the joined recording | target | first picture | from the target | on the recording's "
                "timeline | from the target there | first sound | picture after its sound | shown after the request | "
                "flash/beep pairs after | worst offset after |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const JoinedSeek& sk : seeks) {
        const JoinedSeekFigures f = RunJoinedSeek(sk, source, timeline);
        if (!f.found) {
            std::printf("| %s | | none | | | | | | | | |\n", sk.name);
            met = false;
            continue;
        }
        char offset[32] = "(paused)";
        if (!sk.paused) std::snprintf(offset, sizeof offset, "%+.1f ms", f.offset * 1000);
        char truth[32] = "?", truth_off[32] = "?";
        if (f.picture_true) {
            std::snprintf(truth, sizeof truth, "%.3f s", *f.picture_true);
            std::snprintf(truth_off, sizeof truth_off, "%+.0f ms", (*f.picture_true - f.target) * 1000);
        }
        std::printf("| %s | %.3f s | %.3f s | %+.0f ms | %s | %s | %.3f s | %s | %.0f ms | %zu | %+.1f ms |\n", sk.name,
                    f.target, f.picture_pts, (f.picture_pts - f.target) * 1000, truth, truth_off, f.sound_pts, offset,
                    f.took * 1000, f.pairs, f.worst * 1000);
        std::fflush(stdout);
        met = met && std::fabs(f.picture_pts - f.sound_pts) <= kFramePeriod &&
              (sk.paused || std::fabs(f.offset) <= kFramePeriod) && f.pairs > 0 && std::fabs(f.worst) <= kFramePeriod;
    }
    std::printf("\ngoal (after each seek: the first picture and sound of one moment, every flash within %.0f ms of "
                "its beep): %s\n",
                kFramePeriod * 1000, met ? "met" : "missed");
    return met;
}

// The length of the source's first piece (seconds), or 0 after saying it
// could not be read.
double FirstPieceLengthOf(const char* source)
{
    const double piece = ReadFirstPieceLength(source);
    if (piece <= 0) std::fprintf(stderr, "%s: could not be read\n", source);
    return std::max(piece, 0.0);
}

// The fourth table alone, for a recording whose pieces are as long as its
// first.
bool RunJoinedSeeksOf(const char* source)
{
    const double piece = FirstPieceLengthOf(source);
    if (piece <= 0) return false;
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return false;
    const int total = player_duration_seconds();
    player_stop();
    PlayerTraceRecorder::Stop();
    return RunJoinedSeeks(source, static_cast<int>(std::lround(piece)), total);
}

// A joined recording played from its start to its end, as a user watches
// it: every flash within a frame period of its beep, no picture late, and no
// stall where pieces join (pictures shown no more than a frame period further
// apart than their time stamps, within 3 s after a join).
bool RunWholeRecording(const char* source)
{
    const double piece = FirstPieceLengthOf(source);
    if (piece <= 0) return false;
    PlayerTraceRecorder trace;
    if (!OpenTraced(source, &trace)) return false;
    const int total = player_duration_seconds();
    // Played until no picture has come for 2 s (the end), or 10 s past the total.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(total + 10);
    size_t count = 0;
    auto still_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        const size_t now_count = trace.Pictures().size();
        if (now_count != count) {
            count = now_count;
            still_since = std::chrono::steady_clock::now();
        } else if (count > 0 && std::chrono::steady_clock::now() - still_since > 2s) {
            break;
        }
        Sleep(50ms);
    }
    const int position = player_position_seconds();
    player_stop();
    PlayerTraceRecorder::Stop();

    const std::vector<PlayerTraceRecorder::Picture> pictures = trace.Pictures();
    const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
    if (pictures.empty()) {
        std::printf("\n%s: no picture shown\n", source);
        return false;
    }
    const int64_t settled = pictures.front().presented_us + 1000000;
    const int late = PlayerTraceRecorder::LatePictures(pictures, sounds, kFramePeriod, settled);
    const std::vector<double> offsets = trace.FlashOffsets(settled);
    const std::vector<int64_t> joins = JoinTimes(pictures, piece);
    // A stall: pictures shown further apart than their time stamps (a gap
    // the recording has itself, as where a piece's sound starts before its
    // pictures, is none).
    double stall = 0, stall_at_joins = 0;
    for (size_t i = 1; i < pictures.size(); ++i) {
        const double g = static_cast<double>(pictures[i].presented_us - pictures[i - 1].presented_us) * 1e-6 -
                         std::max(pictures[i].pts - pictures[i - 1].pts, 0.0);
        stall = std::max(stall, g);
        for (const int64_t join : joins)
            if (pictures[i].presented_us >= join && pictures[i].presented_us < join + 3000000)
                stall_at_joins = std::max(stall_at_joins, g);
    }
    std::vector<double> at_joins;
    for (const int64_t join : joins) {
        const std::vector<double> o = trace.FlashOffsets(join, join + 3000000);
        at_joins.insert(at_joins.end(), o.begin(), o.end());
    }
    const double played = static_cast<double>(pictures.back().presented_us - pictures.front().presented_us) * 1e-6;
    std::printf("\n| whole play (%.0f s pieces) | total | played | pictures shown | late after 1 s | flash/beep pairs | "
                "worst offset | joins crossed | pairs within 3 s of a join | worst offset there | longest stall | "
                "longest stall at a join | position at end |\n",
                piece);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %s | %d s | %.1f s | %zu | %d | %zu | %+.1f ms | %zu | %zu | %+.1f ms | %.0f ms | %.0f ms | %d s |\n",
                source, total, played, pictures.size(), late, offsets.size(), WorstOf(offsets) * 1000, joins.size(),
                at_joins.size(), WorstOf(at_joins) * 1000, stall * 1000, stall_at_joins * 1000, position);
    // Each late picture: its time, how late, and how long after the join before it.
    for (const PlayerTraceRecorder::Picture& p : pictures) {
        if (p.presented_us < settled) continue;
        const int64_t due = PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us).value_or(p.due_us);
        if (static_cast<double>(p.presented_us - due) * 1e-6 <= kFramePeriod) continue;
        int64_t join_before = -1;
        for (const int64_t join : joins)
            if (join <= p.presented_us) join_before = join;
        std::printf("late: the picture of %.3f s, %.0f ms after its sound", p.pts,
                    static_cast<double>(p.presented_us - due) * 1e-3);
        if (join_before >= 0)
            std::printf(", %.0f ms after a join", static_cast<double>(p.presented_us - join_before) * 1e-3);
        std::printf("\n");
    }
    const bool met = late == 0 && !offsets.empty() && std::fabs(WorstOf(offsets)) <= kFramePeriod &&
                     stall_at_joins <= kFramePeriod && played >= total - 2;
    std::printf("\ngoal (start to end: every flash within %.0f ms of its beep, no late picture, no stall over %.0f ms "
                "at a join, played to the end): %s\n",
                kFramePeriod * 1000, kFramePeriod * 1000, met ? "met" : "missed");
    std::fflush(stdout);
    return RunJoinedSeeks(source, static_cast<int>(std::lround(piece)), total) && met;
}

// The third table: a recording of pieces joined end to end, each restarting
// its clock, played across its joins. The goal: as in the first table, also
// in the 3 s after each join, and a position that runs on through the joins
// (within 2 s of where the play should be) against the recording's whole
// length.
bool RunJoinedRecording(const char* source)
{
    if (!source) return true;
    const double piece = FirstPieceLengthOf(source);
    if (piece <= 0) return false;
    const int p = static_cast<int>(std::lround(piece));
    const JoinedScenario scenarios[] = {
        {"plain play 20 s", [] { Sleep(20s); }, 20},
        {"pause 5 s at 5 s, then Play", [] {
             Sleep(5s);
             player_toggle_pause();
             Sleep(5s);
             player_toggle_pause();
             Sleep(15s);
         }, 20},
        // The slider moved into the third piece, 5 s before its end.
        {"slider to 3 pieces less 5 s at 2 s", [p] {
             Sleep(2s);
             player_seek_seconds(3 * p - 5);
             Sleep(10s);
         }, 3.0 * p + 5},
        // Forward twice, paused, into the second piece, then Play across
        // the join to the third.
        {"Forward twice while paused at 2 s, then Play", [] {
             Sleep(2s);
             player_toggle_pause();
             player_forward();
             PausedStep();
             Sleep(1s);
             player_forward();
             PausedStep();
             Sleep(1s);
             player_toggle_pause();
             Sleep(14s);
         }, 2 + 30 + 0.2 + 14},
    };
    std::printf("\n| joined recording (%d s pieces) | pictures shown | late after 1 s | flash/beep pairs | worst offset | "
                "joins crossed | late within 3 s of a join | pairs there | worst offset there | total | "
                "position at end (expected) |\n", p);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    int total = 4 * p;  // the preview's total, as it reads it
    for (const JoinedScenario& sc : scenarios) {
        JoinedResult r;
        if (!RunJoined(sc, source, piece, &r)) {
            met = false;
            continue;
        }
        if (r.duration > 0) total = r.duration;
        std::printf("| %s | %zu | %d | %zu | %+.1f ms | %d | %d | %zu | %+.1f ms | %d s | %d s (%.0f s) |\n", sc.name,
                    r.shown, r.late, r.pairs, r.worst * 1000, r.joins, r.late_at_joins, r.pairs_at_joins,
                    r.worst_at_joins * 1000, r.duration, r.position, sc.position);
        std::fflush(stdout);
        met = met && r.late == 0 && r.pairs > 0 && std::abs(r.worst) <= kFramePeriod && r.joins > 0 &&
              r.pairs_at_joins > 0 && std::fabs(r.position - sc.position) <= 2.0;
    }
    std::printf("\ngoal (across the joins: every flash within %.0f ms of its beep, no late pictures, the position "
                "running on): %s\n",
                kFramePeriod * 1000, met ? "met" : "missed");
    return RunJoinedSeeks(source, p, total) && met;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AsksForHelp(argc, argv)) return PrintUsage(kUsage, true);
    // The films of the second table, by option after the two sources.
    std::vector<std::pair<const char*, const char*>> films;
    const char* joined = nullptr;
    // "--joined SOURCE" alone plays only the joined recording.
    const bool joined_only = argc == 3 && std::strcmp(argv[1], "--joined") == 0;
    const bool seeks_only = argc == 3 && std::strcmp(argv[1], "--seeks") == 0;
    const bool whole_only = argc == 3 && std::strcmp(argv[1], "--whole") == 0;
    bool usage = !joined_only && !seeks_only && !whole_only && (argc < 3 || argc % 2 == 0);
    for (int i = joined_only || seeks_only || whole_only ? 1 : 3; !usage && i + 1 < argc; i += 2) {
        if (seeks_only || whole_only) {
            joined = argv[i + 1];
            continue;
        }
        if (std::strcmp(argv[i], "--joined") == 0)
            joined = argv[i + 1];
        else if (std::strcmp(argv[i], "--phone") == 0)
            films.emplace_back("3GP phone clip: H.263, AMR sound", argv[i + 1]);
        else if (std::strcmp(argv[i], "--wmv") == 0)
            films.emplace_back("WMV film with sound (\"wmv\" input)", argv[i + 1]);
        else
            usage = true;
    }
    if (usage) return PrintUsage(kUsage, false);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    player_set_window(0, 640, 360);
    if (!player_init()) {
        std::fprintf(stderr, "SDL could not start\n");
        return 1;
    }
    if (whole_only) {
        const bool whole_met = RunWholeRecording(joined);
        player_shutdown();
        return whole_met ? 0 : 1;
    }
    if (seeks_only) {
        const bool seeks_met = RunJoinedSeeksOf(joined);
        player_shutdown();
        return seeks_met ? 0 : 1;
    }
    if (joined_only) {
        const bool joined_met = RunJoinedRecording(joined);
        player_shutdown();
        return joined_met ? 0 : 1;
    }
    const Scenario scenarios[] = {
        {"plain play 20 s", 0, [] { Sleep(20s); }},
        {"pause 5 s at 5 s, then Play", 0,
         [] {
             Sleep(5s);
             player_toggle_pause();
             Sleep(5s);
             player_toggle_pause();
             Sleep(10s);
         }},
        {"jump +15 s while paused, then Play", 0,
         [] {
             Sleep(3s);
             player_toggle_pause();
             Sleep(1s);
             player_forward();
             PausedStep();
             Sleep(2s);
             player_toggle_pause();
             Sleep(6s);
         }},
        {"sound ends at 8 s of 20 s", 1, [] { Sleep(21s); }},
        {"seek back 5 s at 12 s while playing", 0, PlayThenSeekBack5s},
        {"Backward at 8 s while playing (to the start)", 0, PlayThenBackwardToTheStart},
    };
    std::printf("| scenario | pictures shown | late after 1 s | flash/beep pairs | median offset | worst offset | "
                "position at end |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    bool met = true;
    std::vector<std::pair<const char*, SeekBackFigures>> seeks;
    for (const Scenario& sc : scenarios) {
        Result r;
        if (!Run(sc, argv[1 + sc.source], &r)) {
            met = false;
            continue;
        }
        std::printf("| %s | %zu | %d | %zu | %+.1f ms | %+.1f ms | %d s |\n", sc.name, r.shown, r.late, r.pairs,
                    r.median * 1000, r.worst * 1000, r.position);
        std::fflush(stdout);
        met = met && r.late == 0 && r.pairs > 0 && std::abs(r.worst) <= kFramePeriod;
        if (r.seek_back) {
            seeks.emplace_back(sc.name, *r.seek_back);
            met = met && r.seek_back->found && std::abs(r.seek_back->offset) <= kFramePeriod &&
                  r.seek_back->old_after == 0 && r.seek_back->pairs_after > 0 &&
                  std::abs(r.seek_back->worst_after) <= kFramePeriod;
        }
    }
    if (!seeks.empty()) {
        std::printf("\n| seek | first picture of the new place | shown after the request | from its sound | "
                    "old pictures after the new sound | flash/beep pairs after it | worst offset after it |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const auto& [name, f] : seeks) {
            if (!f.found) {
                std::printf("| %s | none shown | | | %d | %zu | %+.1f ms |\n", name, f.old_after, f.pairs_after,
                            f.worst_after * 1000);
                continue;
            }
            std::printf("| %s | %.3f s | %.0f ms | %+.1f ms | %d | %zu | %+.1f ms |\n", name, f.first_pts,
                        f.took * 1000, f.offset * 1000, f.old_after, f.pairs_after, f.worst_after * 1000);
        }
        std::fflush(stdout);
    }
    std::printf("\ngoal (every flash within %.0f ms of its beep, no late pictures after the first second; after a "
                "seek, the first picture of the new place within %.0f ms of its sound, none of the old place "
                "after it, and every flash after it within %.0f ms of its beep): %s\n",
                kFramePeriod * 1000, kFramePeriod * 1000, kFramePeriod * 1000, met ? "met" : "missed");
    const bool films_met = RunFilms(films);
    const bool joined_met = RunJoinedRecording(joined);
    player_shutdown();
    return met && films_met && joined_met ? 0 : 1;
}
