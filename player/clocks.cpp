// Clocks, pause and seek requests, and the time arithmetic of the control
// interface. The clocks are read by any thread: every field they read is
// atomic or kept under its own lock (the pieces heard, the external clock).
// Seek and pause requests come from the user-interface thread.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "player/player_internal.h"

extern "C" {
#include <libavutil/time.h>
}

double player_get_handed_audio_clock(PlayerState* is)
{
    double pts = is->audio_clock.load();
    const int bytes_per_sec = is->audio_stream_index.load() >= 0 ? is->audio_sample_rate * 2 * is->audio_channels : 0;
    if (bytes_per_sec != 0) pts -= static_cast<double>(player_audio_write_get_buf_size(is)) / bytes_per_sec;
    return pts;
}

namespace {

// Under heard_mutex: the piece heard now (the last one whose first sample has
// been heard), else the first one to come; null before any.
const PlayerState::HeardPiece* PieceHeardNow(const PlayerState* is, int64_t now)
{
    const int count = is->heard_count;
    const int oldest = std::max(0, count - PlayerState::kHeardPieces);
    for (int i = count - 1; i >= oldest; --i) {
        const PlayerState::HeardPiece& p = is->heard[i % PlayerState::kHeardPieces];
        if (p.heard_us <= now) return &p;
    }
    return count > oldest ? &is->heard[oldest % PlayerState::kHeardPieces] : nullptr;
}

}  // namespace

double player_get_audio_clock(PlayerState* is)
{
    if (is->audio_stream_index.load() < 0) return is->audio_clock.load();
    const int64_t now = av_gettime();
    std::lock_guard lock(is->heard_mutex);
    const PlayerState::HeardPiece* p = PieceHeardNow(is, now);
    if (!p) return player_get_handed_audio_clock(is);
    // Nothing heard yet: the clock reaches the first sound when it is heard.
    if (p->heard_us > now) return p->pts - static_cast<double>(p->heard_us - now) * 0.000001;
    return p->pts + std::min(static_cast<double>(now - p->heard_us) * 0.000001, p->seconds);
}

bool player_audio_heard_after_seek(PlayerState* is)
{
    const int64_t now = av_gettime();
    std::lock_guard lock(is->heard_mutex);
    const PlayerState::HeardPiece* p = PieceHeardNow(is, now);
    return !p || p->serial == is->seek_serial.load();
}

double player_get_video_clock(PlayerState* is)
{
    const double shown = is->video_current_pts.load();
    double pts = shown;
    if (!is->paused.load()) pts += static_cast<double>(av_gettime() - is->video_current_pts_time.load()) * 0.000001;
    // Once the last picture is out the clock stops at its end: the film is over.
    return std::min(pts, std::max(shown, is->clock_limit.load()));
}

double player_get_external_clock(PlayerState* is)
{
    double pts;
    {
        std::lock_guard lock(is->external_clock_mutex);
        pts = is->external_clock_pts;
        if (!is->paused.load()) pts += static_cast<double>(av_gettime() - is->external_clock_time) * 0.000001;
    }
    // Without pictures to come the clock stands where the sound ended; with
    // them it runs to the end of the last one.
    const double limit = is->video_stream_index.load() >= 0 ? is->clock_limit.load() : 0;
    if (pts > limit) {
        std::lock_guard lock(is->external_clock_mutex);
        pts = std::max(limit, is->external_clock_pts);
    }
    return pts;
}

void player_set_external_clock(PlayerState* is, double pts)
{
    std::lock_guard lock(is->external_clock_mutex);
    is->external_clock_pts = pts;
    is->external_clock_time = av_gettime();
}

double player_get_master_clock(PlayerState* is)
{
    // After a seek the clock runs from its target until the new place is
    // seen (without sound) or heard: what is shown or heard until then comes
    // from the old place.
    if (is->audio_stream_index.load() < 0) {
        if (is->video_stream_index.load() >= 0 && is->shown_serial.load() != is->seek_serial.load())
            return player_get_external_clock(is);
        return player_get_video_clock(is);
    }
    // Once the sound has ended the pictures keep their own rate.
    if (is->audio_ended.load() || !player_audio_heard_after_seek(is)) return player_get_external_clock(is);
    return player_get_audio_clock(is);
}

void player_stream_seek(PlayerState* is, int64_t target, int direction)
{
    // The latest request wins: one that the reading thread has not taken yet
    // is replaced.
    std::lock_guard request(is->seek_mutex);
    is->seek_target = target;
    is->seek_flags = direction < 0 ? AVSEEK_FLAG_BACKWARD : 0;
    is->seek_requested = 1;
}

void player_stream_pause(PlayerState* is)
{
    const int64_t now = av_gettime();
    std::lock_guard lock(is->external_clock_mutex);
    if (!is->paused.load()) {
        is->external_clock_pts += static_cast<double>(now - is->external_clock_time) * 0.000001;
        is->external_clock_time = now;
        is->paused_since = now;
        is->paused = 1;
    } else {
        // The pictures go on from where they stopped: the frame timer moves
        // on by the time spent paused, as the sound does.
        is->frame_timer_shift_us += now - is->paused_since.load();
        is->external_clock_time = now;
        is->paused = 0;
    }
}

void player_toggle_pause_step()
{
    if (PlayerStatePtr is = player_current_state()) player_stream_pause(is.get());
}

int player_duration_from_us(int64_t duration_us)
{
    // A container without a known duration reports AV_NOPTS_VALUE: no
    // seconds are known, and none lie before its end.
    if (duration_us == AV_NOPTS_VALUE || duration_us < 0) return 0;
    return static_cast<int>(duration_us / 1000000);
}

int player_position_from_clock(double master_clock, int64_t start_time_us, bool container_open)
{
    int position = static_cast<int>(master_clock);
    if (container_open && start_time_us != AV_NOPTS_VALUE) {
        const int start = static_cast<int>(start_time_us / 1000000);
        if (static_cast<uint32_t>(start) > static_cast<uint32_t>(position)) return 0;
        position -= start;
    }
    return position;
}

bool player_seek_target(int seconds, int64_t duration_us, int64_t start_time_us, int64_t* target)
{
    const int64_t us = static_cast<int64_t>(static_cast<uint32_t>(seconds)) * 1000000;
    if (duration_us == AV_NOPTS_VALUE || !(us < duration_us)) return false;
    *target = start_time_us != AV_NOPTS_VALUE ? us + start_time_us : us;
    return true;
}

int player_forward_target(int position) { return position + 15; }

int player_backward_target(int position) { return position >= 15 ? position - 15 : 0; }
