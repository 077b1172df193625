// What the SDL thread draws: overlays made on request, the refresh that shows
// each picture at its due time against the master clock, the picture fitted
// into the display area, and the waveform that stands in for pictures when a
// source has no video. Everything here runs on the SDL thread, except
// player_schedule_refresh (any thread) and the pure helpers.
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "player/player_internal.h"

extern "C" {
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kPausedPollMs = 10;
constexpr double kSyncThresholdMin = 0.01;  // seconds
constexpr double kNoSyncThreshold = 10.0;   // a larger difference is not corrected
constexpr double kEarlyRecheck = 0.1;       // a waiting picture looks at the clock again
// A picture this much ahead of its sound is shown: the refresh timer cannot
// wait less. Any more, and a pause that stops the sound just before a picture
// would leave that picture seen and its sound unheard until Play.
constexpr double kEarlyTolerance = 0.002;

// A refresh timer not yet fired holds its preview; the set lets the SDL
// thread release the ones that never fire when it shuts down.
struct RefreshTimer {
    SDL_TimerID id;
    PlayerStatePtr state;
};
std::mutex g_timer_lock;
std::set<RefreshTimer*>& PendingTimers()
{
    static std::set<RefreshTimer*> timers;
    return timers;
}

Uint32 RefreshTimerFired(Uint32, void* param)
{
    auto* timer = static_cast<RefreshTimer*>(param);
    {
        std::lock_guard lock(g_timer_lock);
        if (PendingTimers().erase(timer) == 0) return 0;
    }
    player_push_event(kPlayerRefreshEvent, timer->state);
    delete timer;
    return 0;
}

AVPixelFormat SurfaceFormat(const SDL_Surface* surface)
{
    switch (surface->format->format) {
    case SDL_PIXELFORMAT_XRGB8888: return AV_PIX_FMT_BGR0;
    case SDL_PIXELFORMAT_ARGB8888: return AV_PIX_FMT_BGRA;
    case SDL_PIXELFORMAT_XBGR8888: return AV_PIX_FMT_RGB0;
    case SDL_PIXELFORMAT_ABGR8888: return AV_PIX_FMT_RGBA;
    case SDL_PIXELFORMAT_RGB565: return AV_PIX_FMT_RGB565;
    case SDL_PIXELFORMAT_RGB24: return AV_PIX_FMT_RGB24;
    case SDL_PIXELFORMAT_BGR24: return AV_PIX_FMT_BGR24;
    default: return AV_PIX_FMT_NONE;
    }
}

// Draws the picture kept in is->shown into its rectangle of the surface.
void DrawShownPicture(PlayerState* is)
{
    SDL_Surface* surface = player_video_surface();
    const PreviewOverlay* pic = is->shown;
    if (!surface || !pic) return;
    const AVRational sar{is->sar_num.load(), is->sar_den.load()};
    PictureRect r = player_fit_picture(is->width, is->height, pic->width, pic->height, sar);
    // The area may be larger than a surface that has not followed a resize.
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > surface->w || r.y + r.h > surface->h) return;

    AVPixelFormat format = SurfaceFormat(surface);
    const bool direct = format != AV_PIX_FMT_NONE;
    if (!direct) format = AV_PIX_FMT_BGR0;
    is->display_converter = sws_getCachedContext(is->display_converter, pic->width, pic->height, AV_PIX_FMT_YUV420P,
                                                 r.w, r.h, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!is->display_converter) return;
    const uint8_t* const src[4] = {pic->planes[0], pic->planes[2], pic->planes[1], nullptr};
    const int src_pitch[4] = {pic->pitches[0], pic->pitches[2], pic->pitches[1], 0};

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const int bpp = surface->format->BytesPerPixel;
    uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + r.y * surface->pitch + r.x * bpp;
    if (direct) {
        uint8_t* dst[4] = {origin, nullptr, nullptr, nullptr};
        const int dst_pitch[4] = {surface->pitch, 0, 0, 0};
        sws_scale(is->display_converter, src, src_pitch, 0, pic->height, dst, dst_pitch);
    } else {
        std::vector<uint8_t> rgb(static_cast<size_t>(r.w) * r.h * 4);
        uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int dst_pitch[4] = {r.w * 4, 0, 0, 0};
        sws_scale(is->display_converter, src, src_pitch, 0, pic->height, dst, dst_pitch);
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_XRGB8888, rgb.data(), r.w * 4, surface->format->format, origin,
                          surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

PictureRect player_fit_picture(int area_width, int area_height, int picture_width, int picture_height,
                               AVRational sample_aspect_ratio)
{
    if (area_width <= 0 || area_height <= 0 || picture_width <= 0 || picture_height <= 0) return {0, 0, 0, 0};
    float aspect = 0;
    if (sample_aspect_ratio.num != 0 && sample_aspect_ratio.den != 0)
        aspect = static_cast<float>(av_q2d(sample_aspect_ratio) * picture_width / picture_height);
    if (aspect <= 0) aspect = static_cast<float>(picture_width) / static_cast<float>(picture_height);
    int h = area_height;
    // Bit 1 cleared, as the overlay code always did: 322 gives 320, 323 gives 321.
    int w = static_cast<int>(std::lrint(h * aspect)) & -3;
    if (w > area_width) {
        w = area_width;
        h = static_cast<int>(std::lrint(w / aspect)) & -3;
    }
    return {(area_width - w) / 2, (area_height - h) / 2, w, h};
}

RefreshTiming player_refresh_delay(double pts, double last_frame_pts, double last_frame_delay, bool has_audio,
                                   double master_clock)
{
    double delay = pts - last_frame_pts;
    // A jump backward or by a second or more keeps the previous delay.
    if (delay <= 0 || delay >= 1.0) delay = last_frame_delay;
    const double last_delay = delay;
    if (has_audio) {
        // A hole before this picture (where pieces of a recording were
        // joined, the piece's sound outlasting its pictures) was waited for
        // already: the picture waited for its sound. The next one comes after
        // the usual delay, or waits for its own sound in turn.
        if (delay > last_frame_delay) delay = last_frame_delay;
        const double diff = pts - master_clock;
        const double threshold = delay > kSyncThresholdMin ? delay : kSyncThresholdMin;
        if (std::fabs(diff) < kNoSyncThreshold) {
            if (diff <= -threshold)
                delay = 0;  // late: show it at once
            else if (diff >= threshold)
                delay = 2 * delay;  // early: wait twice as long
        }
    }
    return {delay, last_delay};
}

int player_refresh_ms(double frame_timer, double now)
{
    double actual = frame_timer - now;
    if (actual < 0.010) actual = 0.010;
    return static_cast<int>(actual * 1000 + 0.5);
}

WaveColumn player_wave_column(int16_t sample, int channel_height, int channel)
{
    const int h2 = channel_height * 9 / 20;
    const int y1 = channel * channel_height + channel_height / 2;
    const int y = (sample * h2) >> 15;
    return y < 0 ? WaveColumn{y1 + y, -y} : WaveColumn{y1, y};
}

int player_waveform_start(int ring_index, int buffered_bytes, int channels, int64_t callback_age_us,
                          int sample_rate, int width)
{
    int64_t delay = buffered_bytes / (2 * channels);
    delay += callback_age_us * sample_rate / 1000000;
    delay -= width / 2;
    if (delay < width) delay = width;
    int64_t start = (ring_index - delay * channels) % kSampleRingSize;
    if (start < 0) start += kSampleRingSize;
    return static_cast<int>(start);
}

void player_schedule_refresh(const PlayerStatePtr& is, int delay_ms)
{
    auto* timer = new (std::nothrow) RefreshTimer{0, is};
    if (!timer) return;
    std::lock_guard lock(g_timer_lock);
    timer->id = SDL_AddTimer(static_cast<Uint32>(delay_ms), RefreshTimerFired, timer);
    if (timer->id == 0) {
        delete timer;
        return;
    }
    PendingTimers().insert(timer);
}

void player_hasten_refresh(const PlayerState* is)
{
    std::lock_guard lock(g_timer_lock);
    std::set<RefreshTimer*>& timers = PendingTimers();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        RefreshTimer* timer = *it;
        if (timer->state.get() != is) continue;
        // One that fires meanwhile finds itself gone from the set and does
        // nothing: the chain of refreshes goes on from a new timer only (a
        // new one, as the old one's callback may still be waiting for the
        // lock with its address).
        auto* sooner = new (std::nothrow) RefreshTimer{0, timer->state};
        if (!sooner) return;
        SDL_RemoveTimer(timer->id);
        timers.erase(it);
        delete timer;
        sooner->id = SDL_AddTimer(1, RefreshTimerFired, sooner);
        if (sooner->id == 0) {
            delete sooner;
            return;
        }
        timers.insert(sooner);
        return;
    }
}

void player_cancel_refresh_timers()
{
    std::lock_guard lock(g_timer_lock);
    for (RefreshTimer* timer : PendingTimers()) {
        SDL_RemoveTimer(timer->id);
        delete timer;
    }
    PendingTimers().clear();
}

void player_alloc_picture(PlayerState* is)
{
    PreviewOverlay* overlay = player_overlay_create(is->decoder_width.load(), is->decoder_height.load());
    std::lock_guard lock(is->picture_mutex);
    player_overlay_free(&is->picture.overlay);
    is->picture.overlay = overlay;
    is->picture.width = overlay ? overlay->width : 0;
    is->picture.height = overlay ? overlay->height : 0;
    is->picture.allocated = 1;
    is->picture_cond.notify_all();
}

void player_refresh(const PlayerStatePtr& ptr)
{
    PlayerState* is = ptr.get();
    // A closed preview's chain of refreshes ends here.
    if (is->closed.load() || is->abort_requested.load()) return;
    if (is->video_stream_index.load() >= 0) {
        // Time spent paused since the last refresh: the pictures are due that
        // much later, as is their sound.
        is->frame_timer += static_cast<double>(is->frame_timer_shift_us.exchange(0)) * 0.000001;
        const bool has_audio = is->audio_stream_index.load() >= 0;
        const bool paused = is->paused.load() != 0;
        const int serial = is->seek_serial.load();
        bool full;
        {
            std::lock_guard lock(is->picture_mutex);
            // A picture from before the last seek goes unseen; the decoding
            // thread drops the ones it still holds.
            if (is->picture_count > 0 && is->picture.serial != serial) {
                --is->picture_count;
                is->picture_cond.notify_all();
                player_schedule_refresh(ptr, 1);
                return;
            }
            full = is->picture_count > 0;
        }
        // The first picture of the new place after a seek made while paused
        // is shown as it comes: the paused preview then shows where it is.
        const bool first_after_seek = full && is->shown_serial.load() != serial;
        const bool still = first_after_seek && paused;
        // While paused no picture moves on (with sound, the pictures stop
        // where the sound heard stops: they wait for it below). After a seek
        // none is shown until the sound from the new place is heard (or has
        // been found to be over): until then the audio clock tells the old
        // place.
        if (!still && ((!has_audio && paused) ||
                       (has_audio && !is->audio_ended.load() && !player_audio_heard_after_seek(is)))) {
            player_schedule_refresh(ptr, paused ? kPausedPollMs : 1);
            return;
        }
        if (!full) {
            player_schedule_refresh(ptr, 1);
            return;
        }
        const double pts = is->picture.pts;
        const int64_t pos = is->picture.pos;
        const int64_t now_us = av_gettime();
        const double now = static_cast<double>(now_us) * 0.000001;
        const double master = player_get_master_clock(is);
        // A picture ahead of its sound (the first after opening, a seek or a
        // pause) waits for it rather than being shown early; it is then due
        // when its sound is heard.
        const double early = pts - master;
        if (has_audio && !still && early > kEarlyTolerance && early < kNoSyncThreshold) {
            is->frame_timer = now + early;
            // The frame timer counts from now on: a pause before this moment
            // is in it already.
            is->frame_timer_shift_us = 0;
            if (paused) is->paused_since = now_us;
            player_schedule_refresh(ptr, player_refresh_ms(now + std::min(early, kEarlyRecheck), now));
            return;
        }
        if (first_after_seek && !(has_audio && early > 0)) {
            // The pictures of the new place are timed from now, not from
            // where the old place's stopped (long ago at the end of a film).
            is->frame_timer = now;
            is->frame_timer_shift_us = 0;
            if (paused) is->paused_since = now_us;
        }
        if (first_after_seek) {
            // The delay to the next picture is this one's period, not one
            // left from the old place (from opening, the first picture's
            // whole time stamp): that would hold the next picture back.
            is->last_frame_pts = pts;
            if (is->picture.period > 0) is->last_frame_delay = is->picture.period;
        }
        // Shown now, the picture was due now at the latest: a frame timer set
        // ahead while it waited for a clock that has since jumped (the sound
        // starting, or a seek) would hold the next picture back that long.
        if (has_audio && is->frame_timer > now) is->frame_timer = now;
        is->video_current_pts = pts;
        is->video_current_pts_time = now_us;

        const RefreshTiming timing =
            player_refresh_delay(pts, is->last_frame_pts, is->last_frame_delay, has_audio, master);
        ++is->pictures_shown;

        const double due = is->frame_timer;  // when this picture was due
        is->last_frame_delay = timing.last_delay;
        is->last_frame_pts = pts;
        is->frame_timer += timing.delay;
        // A seek made meanwhile has its first picture shown at once.
        player_schedule_refresh(ptr, serial == is->seek_serial.load() ? player_refresh_ms(is->frame_timer, now) : 1);

        player_video_display(is);
        is->shown_serial = serial;
        if (player_tracing()) player_trace_picture(pts, pos, due, av_gettime());

        std::lock_guard lock(is->picture_mutex);
        --is->picture_count;
        is->picture_cond.notify_all();
    } else if (is->audio_stream_index.load() >= 0) {
        player_schedule_refresh(ptr, 40);
        player_video_display(is);
    } else {
        player_schedule_refresh(ptr, 100);
    }
}

void player_video_display(PlayerState* is)
{
    if (is->audio_stream_index.load() >= 0 && is->show_waveform.load())
        player_audio_display(is);
    else if (is->video_stream_index.load() >= 0)
        player_video_image_display(is);
}

void player_video_image_display(PlayerState* is)
{
    // Called while the slot is full: the decoding thread leaves the overlay
    // alone. Keep a copy so that an expose or resize can draw it again.
    const PreviewOverlay* overlay = is->picture.overlay;
    if (!overlay) return;
    if (!is->shown || is->shown->width != overlay->width || is->shown->height != overlay->height) {
        player_overlay_free(&is->shown);
        is->shown = player_overlay_create(overlay->width, overlay->height);
        if (!is->shown) return;
    }
    player_overlay_copy(is->shown, overlay);
    DrawShownPicture(is);
    player_present();
}

void player_redraw_shown(PlayerState* is)
{
    if (is->show_waveform.load() && is->audio_stream_index.load() >= 0) {
        player_audio_display(is);
        return;
    }
    DrawShownPicture(is);
    player_present();
}

void player_audio_display(PlayerState* is)
{
    SDL_Surface* surface = player_video_surface();
    const int ch = is->audio_channels;
    if (!surface || ch <= 0) return;
    const int width = std::min(is->width, surface->w);
    const int height = std::min(is->height, surface->h);
    if (width <= 0 || height <= 0) return;

    std::lock_guard lock(is->sample_mutex);
    int start;
    if (!is->paused.load()) {
        const int64_t callback_time = player_audio_callback_time.load();
        const int64_t age = callback_time != 0 ? av_gettime() - callback_time : 0;
        start = player_waveform_start(is->sample_ring_index, player_audio_write_get_buf_size(is), ch, age,
                                      is->audio_sample_rate, width);
        is->waveform_start = start;
    } else {
        start = is->waveform_start;
    }

    const SDL_Rect area{0, 0, width, height};
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, 0, 0, 0));
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    const int h = height / ch;
    for (int c = 0; c < ch; ++c) {
        int i = start + c;
        for (int x = 0; x < width; ++x) {
            const WaveColumn col = player_wave_column(is->sample_ring[i], h, c);
            if (col.h > 0) {
                const SDL_Rect r{x, col.y, 1, col.h};
                SDL_FillRect(surface, &r, white);
            }
            i += ch;
            if (i >= kSampleRingSize) i -= kSampleRingSize;
        }
    }
    const Uint32 blue = SDL_MapRGB(surface->format, 0, 0, 255);
    for (int c = 1; c < ch; ++c) {
        const SDL_Rect r{0, c * h, width, 1};
        SDL_FillRect(surface, &r, blue);
    }
    player_present();
}
