// The preview player's control interface: the only way the rest of the
// program reaches the player. One preview plays at a time (the current
// preview). Every operation here runs on the user-interface thread; all SDL
// calls are made by the player's own SDL thread, which player_init starts and
// player_shutdown ends. The player links no Qt.
#pragma once

#include <cstdint>
#include <vector>

struct PlayerState;

// Where the player draws. host: the native X11 window id of the preview panel
// (0 when there is none); with a host SDL's "x11" driver draws into it,
// without one SDL's "dummy" driver draws into a surface of its own (headless
// runs and tests). Must precede player_init.
void player_set_window(uintptr_t host, int width, int height);
// Starts the SDL thread, initialises SDL and makes the video surface at the
// host's size (640 x 480 without a host). Returns 1 when SDL and the surface
// are ready, else 0. Once per process until player_shutdown.
int player_init();
// Stops a running preview and shuts SDL down (before the host window goes).
void player_shutdown();

// The player's reports (the only one is "%s: could not open codecs\n",
// captioned "ERROR"). The handler is called on a player thread and must not
// block: the window posts the message to its own thread. Without a handler the
// text goes to the standard error stream.
using PlayerMessageHandler = void (*)(void* context, const char* caption, const char* text);
void player_set_message_handler(PlayerMessageHandler handler, void* context);

// Stops a running preview, opens filename with the wanted streams (1-based
// among all of the source's streams; 0 = the first of that kind) and waits
// until the reading thread has opened the source or given up. Returns the new
// preview, or nullptr when it could not be created.
PlayerState* player_open(const char* filename, int wanted_video_stream, int wanted_audio_stream);
// Asks the SDL thread to close the current preview and waits up to 120 s.
void player_stop();
void player_toggle_pause();
uint8_t player_is_open();
uint8_t player_is_paused();
// Seconds of the source as kept when it was opened; 0 without a preview and
// for a source whose duration is not known.
int player_duration_seconds();
int player_position_seconds();
void player_seek_seconds(int seconds);
void player_forward();
void player_backward();

// --- the host window's reports (UI thread; acted on by the SDL thread)
// The panel has a new size: the surface and the current preview's display
// area follow it.
void player_host_resized(int width, int height);
// The panel was exposed: present the last picture again.
void player_host_exposed();

// --- read-back for tests and the benchmark
struct PlayerSurfaceCopy {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top-down
};
// Copies the video surface as it stands (waits for the SDL thread).
bool player_copy_surface(PlayerSurfaceCopy* out);

// Timing of the pictures shown by the current preview (the benchmark).
struct PlayerStats {
    int64_t pictures_shown = 0;
    int64_t pictures_late = 0;      // shown more than one frame period after their time
    int64_t pictures_dropped = 0;   // decoded but never shown (no overlay for them)
    double worst_av_drift = 0.0;    // seconds, |picture time - audio clock| at display
    int64_t pictures_late_steady = 0;   // the same after the first second of pictures
    double worst_av_drift_steady = 0.0;
    int audio_channels = 0;         // channels the audio device plays
    int show_waveform = 0;
    int has_video = 0;
    int has_audio = 0;
};
bool player_get_stats(PlayerStats* out);
