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

// What the current preview plays.
struct PlayerStats {
    int64_t pictures_shown = 0;
    int audio_channels = 0;         // channels the audio device plays
    int show_waveform = 0;
    int has_video = 0;
    int has_audio = 0;
};
bool player_get_stats(PlayerStats* out);

// The timing trace (tests and the benchmark): what is seen and heard, when.
// Times are av_gettime microseconds.
struct PlayerPictureTrace {
    int64_t presented_us = 0;  // the picture is on the surface
    int64_t due_us = 0;        // when the player meant to show it
    double pts = 0;            // its time stamp, seconds
    int64_t pos = -1;          // where its packet lies in the source file (bytes; -1 when not known)
    uint32_t centre_pixel = 0; // 0x00RRGGBB at the middle of the surface after drawing
};
struct PlayerAudioTrace {
    int64_t handed_us = 0;     // the piece was handed to the sound device
    int64_t heard_us = 0;      // its first sample is heard (handed + the device's own buffer)
    double pts = -1;           // time stamp of its first sample, seconds; -1 for silence
    const int16_t* samples = nullptr;  // interleaved, valid during the call only
    int frames = 0;
    int channels = 0;
    int sample_rate = 0;
};
// The handlers run on the player's threads (pictures on the SDL thread, sound
// on SDL's audio thread) and must return quickly. Empty handlers end tracing.
struct PlayerTrace {
    void (*picture)(void* context, const PlayerPictureTrace& trace) = nullptr;
    void (*audio)(void* context, const PlayerAudioTrace& trace) = nullptr;
    void* context = nullptr;
};
void player_set_trace(const PlayerTrace& trace);
