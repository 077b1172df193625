// The control interface and the player's SDL thread. The SDL thread is the
// one thread that makes SDL video calls: it initialises SDL, owns the window
// and its surface, handles the player's events (overlay requests, refreshes,
// quit, the host's resizes and exposes) and closes previews. The interface's
// operations run on the user-interface thread; they wait for the player only
// in player_init, player_open (until the source is opened), player_stop (up to
// 120 s) and player_copy_surface, and never process window events meanwhile.
#include <SDL.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include "player/player.h"
#include "player/player_internal.h"

namespace {

using namespace std::chrono_literals;

// Events beyond the preview ones: the host's reports and calls made on the
// SDL thread.
enum ControlEvent {
    kResizeEvent = kPlayerQuitEvent + 1,
    kExposeEvent,
    kCallEvent,
    kShutdownEvent,
    kEventCount,
};

// --- shared with the UI thread
std::mutex g_current_lock;
PlayerStatePtr g_current;  // player_current: the current preview

std::mutex g_wait_lock;  // with g_wait_cond: ready and closed changes
std::condition_variable g_wait_cond;

std::mutex g_handler_lock;
PlayerMessageHandler g_handler = nullptr;
void* g_handler_context = nullptr;

std::mutex g_trace_lock;
PlayerTrace g_trace;
std::atomic<bool> g_tracing{false};

uintptr_t g_host = 0;
int g_host_width = 640;
int g_host_height = 480;
std::thread g_sdl_thread;
std::atomic<bool> g_sdl_running{false};
std::atomic<uint32_t> g_event_base{0};
std::atomic<int> g_surface_width{0};
std::atomic<int> g_surface_height{0};

// --- SDL thread only
SDL_Window* g_window = nullptr;
// A hidden window of SDL's own beside a host's window. SDL wakes a waiting
// event loop by sending its newest window a message; sent to the host's
// window, that message would go to the host's X connection, not to SDL's.
SDL_Window* g_wakeup_window = nullptr;
SDL_Surface* g_surface = nullptr;

void SetCurrent(PlayerStatePtr is)
{
    std::lock_guard lock(g_current_lock);
    g_current = std::move(is);
}

void Notify()
{
    std::lock_guard lock(g_wait_lock);
    g_wait_cond.notify_all();
}

bool PushControlEvent(int kind, void* data1, void* data2, int code)
{
    if (!g_sdl_running.load()) return false;
    SDL_Event ev{};
    ev.type = g_event_base.load() + static_cast<Uint32>(kind);
    ev.user.code = code;
    ev.user.data1 = data1;
    ev.user.data2 = data2;
    return SDL_PushEvent(&ev) == 1;
}

void RefreshSurface()
{
    g_surface = g_window ? SDL_GetWindowSurface(g_window) : nullptr;
    g_surface_width = g_surface ? g_surface->w : 0;
    g_surface_height = g_surface ? g_surface->h : 0;
}

// Closes a preview (the one a quit event names, else the current one).
void ClosePreview(PlayerState* is)
{
    if (!is) {
        const PlayerStatePtr current = player_current_state();
        is = current.get();
        if (!is) return;
        if (!is->closed.load()) player_stream_close(is);
    } else if (!is->closed.load()) {
        player_stream_close(is);
    }
    {
        std::lock_guard lock(g_current_lock);
        if (g_current.get() == is) g_current.reset();
    }
    Notify();
}

void Resize(int width, int height)
{
    if (!g_window || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(g_window, width, height);
    RefreshSurface();
    if (!g_surface) return;
    SDL_FillRect(g_surface, nullptr, SDL_MapRGB(g_surface->format, 0, 0, 0));
    if (PlayerStatePtr is = player_current_state()) {
        is->width = g_surface->w;
        is->height = g_surface->h;
        player_redraw_shown(is.get());
    } else {
        player_present();
    }
}

void Expose()
{
    if (PlayerStatePtr is = player_current_state())
        player_redraw_shown(is.get());
    else
        player_present();
}

bool InitSdl(uintptr_t host, int width, int height)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (host) {
        // The panel is an X11 window whatever driver the environment names.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        // No window to draw into: a surface of our own (headless runs).
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return false;
    // Without a sound device the preview plays pictures only.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const Uint32 base = SDL_RegisterEvents(kEventCount);
    if (base == static_cast<Uint32>(-1)) return false;
    g_event_base = base;
    if (host) {
        g_window = SDL_CreateWindowFrom(reinterpret_cast<void*>(host));
        if (g_window)
            g_wakeup_window = SDL_CreateWindow("KIVOVideoPlayer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1,
                                               1, SDL_WINDOW_HIDDEN);
    } else {
        g_window = SDL_CreateWindow("KIVOVideoPlayer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_HIDDEN);
    }
    if (!g_window) return false;
    if (host && width > 0 && height > 0) SDL_SetWindowSize(g_window, width, height);
    RefreshSurface();
    if (!g_surface) return false;
    SDL_FillRect(g_surface, nullptr, SDL_MapRGB(g_surface->format, 0, 0, 0));
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    return true;
}

void ReleaseEventData(const SDL_Event& ev)
{
    const Uint32 base = g_event_base.load();
    if (ev.type < base || ev.type >= base + kEventCount) return;
    const int kind = static_cast<int>(ev.type - base);
    if (kind <= kPlayerQuitEvent) {
        delete static_cast<PlayerStatePtr*>(ev.user.data1);
    } else if (kind == kCallEvent) {
        auto* call = static_cast<std::function<void()>*>(ev.user.data1);
        delete call;
    }
}

void ShutdownSdl()
{
    ClosePreview(nullptr);
    player_cancel_refresh_timers();
    // Events still queued may hold previews or calls.
    SDL_Event ev;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_LASTEVENT) > 0) {
        const Uint32 base = g_event_base.load();
        if (ev.type == base + kCallEvent) {
            auto* call = static_cast<std::function<void()>*>(ev.user.data1);
            (*call)();
        }
        ReleaseEventData(ev);
    }
    if (g_window) SDL_DestroyWindow(g_window);  // a host's window stays: SDL did not make it
    g_window = nullptr;
    if (g_wakeup_window) SDL_DestroyWindow(g_wakeup_window);
    g_wakeup_window = nullptr;
    g_surface = nullptr;
    g_surface_width = 0;
    g_surface_height = 0;
    SDL_Quit();
}

void SdlThread(uintptr_t host, int width, int height, std::promise<bool>* started)
{
    player_name_thread("kivo-sdl");
    if (!InitSdl(host, width, height)) {
        if (g_wakeup_window) SDL_DestroyWindow(g_wakeup_window);
        if (g_window) SDL_DestroyWindow(g_window);
        g_wakeup_window = nullptr;
        g_window = nullptr;
        g_surface = nullptr;
        SDL_Quit();
        started->set_value(false);
        return;
    }
    g_sdl_running = true;
    started->set_value(true);

    SDL_Event ev;
    for (;;) {
        // The timeout only guards against a wake-up that never comes.
        if (!SDL_WaitEventTimeout(&ev, 100)) continue;
        if (ev.type == SDL_QUIT) {
            ClosePreview(nullptr);
            continue;
        }
        const Uint32 base = g_event_base.load();
        if (ev.type < base || ev.type >= base + kEventCount) continue;  // every other event is ignored
        const int kind = static_cast<int>(ev.type - base);
        if (kind == kShutdownEvent) break;
        switch (kind) {
        case kPlayerAllocEvent: {
            PlayerState* is = static_cast<PlayerStatePtr*>(ev.user.data1)->get();
            if (!is->closed.load()) player_alloc_picture(is);
            break;
        }
        case kPlayerRefreshEvent:
            player_refresh(*static_cast<PlayerStatePtr*>(ev.user.data1));
            break;
        case kPlayerQuitEvent:
            ClosePreview(static_cast<PlayerStatePtr*>(ev.user.data1)->get());
            break;
        case kResizeEvent:
            Resize(ev.user.code, static_cast<int>(reinterpret_cast<intptr_t>(ev.user.data2)));
            break;
        case kExposeEvent:
            Expose();
            break;
        case kCallEvent:
            (*static_cast<std::function<void()>*>(ev.user.data1))();
            break;
        default:
            break;
        }
        ReleaseEventData(ev);
    }
    g_sdl_running = false;
    ShutdownSdl();
}

// Runs fn on the SDL thread and waits for it (at most 5 s).
bool RunOnSdlThread(const std::function<void()>& fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    auto* call = new std::function<void()>([fn, done] {
        fn();
        done->set_value();
    });
    if (!PushControlEvent(kCallEvent, call, nullptr, 0)) {
        delete call;
        return false;
    }
    return finished.wait_for(5s) == std::future_status::ready;
}

}  // namespace

// --- internal helpers

void player_name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool player_push_event(PlayerEventKind kind, const PlayerStatePtr& is)
{
    if (!is) return false;
    auto* holder = new (std::nothrow) PlayerStatePtr(is);
    if (!holder) return false;
    if (!PushControlEvent(kind, holder, nullptr, 0)) {
        delete holder;
        return false;
    }
    return true;
}

bool player_push_event_for(PlayerEventKind kind, PlayerState* is)
{
    const PlayerStatePtr ptr = is->self.lock();
    return player_push_event(kind, ptr);
}

SDL_Surface* player_video_surface() { return g_surface; }

void player_video_surface_size(int* width, int* height)
{
    *width = g_surface_width.load();
    *height = g_surface_height.load();
}

void player_present()
{
    if (g_window && g_surface) SDL_UpdateWindowSurface(g_window);
}

void player_report(const char* caption, const char* text)
{
    std::lock_guard lock(g_handler_lock);
    if (g_handler)
        g_handler(g_handler_context, caption, text);
    else
        std::fprintf(stderr, "%s", text);
}

PlayerStatePtr player_current_state()
{
    std::lock_guard lock(g_current_lock);
    return g_current;
}

void player_signal_ready()
{
    Notify();
}

bool player_tracing() { return g_tracing.load(); }

void player_trace_picture(double pts, int64_t pos, double due, int64_t presented_us)
{
    PlayerPictureTrace t;
    t.presented_us = presented_us;
    t.pts = pts;
    t.pos = pos;
    t.due_us = static_cast<int64_t>(due * 1000000.0);
    if (SDL_Surface* surface = g_surface) {
        // What the viewer sees in the middle of the panel.
        Uint32 pixel = 0;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(1, 1, surface->format->format,
                          static_cast<const uint8_t*>(surface->pixels) + (surface->h / 2) * surface->pitch +
                              (surface->w / 2) * surface->format->BytesPerPixel,
                          surface->pitch, SDL_PIXELFORMAT_XRGB8888, &pixel, 4);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        t.centre_pixel = pixel;
    }
    std::lock_guard lock(g_trace_lock);
    if (g_trace.picture) g_trace.picture(g_trace.context, t);
}

void player_trace_audio(PlayerState* is, int64_t handed_us, int64_t heard_us, double pts, const uint8_t* data,
                        int bytes)
{
    PlayerAudioTrace t;
    t.handed_us = handed_us;
    t.heard_us = heard_us;
    t.pts = pts;
    t.samples = reinterpret_cast<const int16_t*>(data);
    t.channels = is->audio_channels;
    t.frames = bytes / (2 * is->audio_channels);
    t.sample_rate = is->audio_sample_rate;
    std::lock_guard lock(g_trace_lock);
    if (g_trace.audio) g_trace.audio(g_trace.context, t);
}

// --- the control interface

void player_set_window(uintptr_t host, int width, int height)
{
    g_host = host;
    if (width > 0 && height > 0) {
        g_host_width = width;
        g_host_height = height;
    }
}

int player_init()
{
    if (g_sdl_running.load()) return 1;
    if (g_sdl_thread.joinable()) g_sdl_thread.join();
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    try {
        g_sdl_thread = std::thread(SdlThread, g_host, g_host_width, g_host_height, &started);
    } catch (const std::system_error&) {
        return 0;
    }
    const bool ok = result.get();
    if (!ok) g_sdl_thread.join();
    return ok ? 1 : 0;
}

void player_shutdown()
{
    if (!g_sdl_thread.joinable()) return;
    if (!PushControlEvent(kShutdownEvent, nullptr, nullptr, 0)) {
        // Not running: nothing to shut down.
    }
    g_sdl_thread.join();
}

void player_set_message_handler(PlayerMessageHandler handler, void* context)
{
    std::lock_guard lock(g_handler_lock);
    g_handler = handler;
    g_handler_context = context;
}

PlayerState* player_open(const char* filename, int wanted_video_stream, int wanted_audio_stream)
{
    if (!g_sdl_running.load()) return nullptr;
    if (player_current_state()) player_stop();
    PlayerStatePtr is = player_stream_open(filename, wanted_video_stream, wanted_audio_stream);
    if (!is) return nullptr;
    SetCurrent(is);
    player_stream_release(is.get());
    // Wait, in polls of 500 ms, until the reading thread has opened the
    // source or given up. Window events are not processed meanwhile.
    std::unique_lock lock(g_wait_lock);
    while (!is->ready.load()) g_wait_cond.wait_for(lock, 500ms);
    return is.get();
}

void player_stop()
{
    const PlayerStatePtr is = player_current_state();
    if (!is) return;
    if (!player_push_event(kPlayerQuitEvent, is)) return;
    std::unique_lock lock(g_wait_lock);
    g_wait_cond.wait_for(lock, 120s, [&is] { return is->closed.load() != 0; });
    // After a longer wait the preview stays current until its threads end
    // and the SDL thread closes it; the window notices at its next tick.
}

void player_toggle_pause() { player_toggle_pause_step(); }

uint8_t player_is_open() { return player_current_state() ? 1 : 0; }

uint8_t player_is_paused()
{
    const PlayerStatePtr is = player_current_state();
    return is && is->paused.load() ? 1 : 0;
}

int player_duration_seconds()
{
    const PlayerStatePtr is = player_current_state();
    if (!is || !is->container_open.load()) return 0;
    return player_duration_from_us(is->duration_us.load());
}

int player_position_seconds()
{
    const PlayerStatePtr is = player_current_state();
    if (!is) return 0;
    return player_position_from_clock(player_get_master_clock(is.get()), is->start_time_us.load(),
                                      is->container_open.load() != 0);
}

void player_seek_seconds(int seconds)
{
    const PlayerStatePtr is = player_current_state();
    if (!is || !is->container_open.load()) return;
    int64_t target = 0;
    if (player_seek_target(seconds, is->duration_us.load(), is->start_time_us.load(), &target))
        player_stream_seek(is.get(), target, 0);
}

void player_forward()
{
    const int position = player_position_seconds();
    if (static_cast<unsigned>(position) < static_cast<unsigned>(player_duration_seconds()))
        player_seek_seconds(player_forward_target(position));
}

void player_backward() { player_seek_seconds(player_backward_target(player_position_seconds())); }

void player_host_resized(int width, int height)
{
    if (!PushControlEvent(kResizeEvent, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(height)), width)) {
        g_host_width = width;
        g_host_height = height;
    }
}

void player_host_exposed() { PushControlEvent(kExposeEvent, nullptr, nullptr, 0); }

void player_set_trace(const PlayerTrace& trace)
{
    std::lock_guard lock(g_trace_lock);
    g_trace = trace;
    g_tracing = trace.picture || trace.audio;
}

bool player_copy_surface(PlayerSurfaceCopy* out)
{
    auto copy = std::make_shared<PlayerSurfaceCopy>();
    const bool ran = RunOnSdlThread([copy] {
        SDL_Surface* surface = g_surface;
        if (!surface) return;
        copy->width = surface->w;
        copy->height = surface->h;
        copy->pixels.resize(static_cast<size_t>(surface->w) * surface->h);
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_XRGB8888, copy->pixels.data(), surface->w * 4);
    });
    if (!ran || copy->width == 0) return false;
    *out = std::move(*copy);
    return true;
}

bool player_get_stats(PlayerStats* out)
{
    const PlayerStatePtr is = player_current_state();
    if (!is) return false;
    PlayerStats s;
    s.pictures_shown = is->pictures_shown.load();
    s.audio_channels = is->audio_stream_index.load() >= 0 ? is->audio_channels : 0;
    s.show_waveform = is->show_waveform.load();
    s.has_video = is->video_stream_index.load() >= 0;
    s.has_audio = is->audio_stream_index.load() >= 0;
    *out = s;
    return true;
}
