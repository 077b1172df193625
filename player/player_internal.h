// The state of one preview and the player's internal operations, grouped by
// the file that owns them. Threads of a preview: the reading thread
// (read_thread.cpp), the video decoding thread (video_thread.cpp), SDL's audio
// thread (audio_output.cpp), SDL's timer thread (which only pushes refresh
// events) and the player's one SDL thread (control.cpp, display.cpp), which
// owns every SDL video call and closes previews. Fields are grouped by the
// thread or lock that owns them; a field another thread reads is atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/transcode/timeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SourceFile;
struct SwrContext;
struct SwsContext;
struct SDL_Surface;

// --- packet_queue.cpp ------------------------------------------------------

struct PlayerPacketNode {
    AVPacket* packet;
    PlayerPacketNode* next;
};

// A first-in first-out list of packets with its own lock. The reading thread
// puts, one decoding side gets.
struct PlayerPacketQueue {
    // --- guarded by mutex
    PlayerPacketNode* first = nullptr;
    PlayerPacketNode* last = nullptr;
    int abort_requested = 0;
    // Changed under the lock, read without it by the reader's limits, hence
    // atomic: the packets, the sum of their sizes and the sum of their
    // durations (stream time base; packets without one add nothing).
    std::atomic<int> packet_count{0};
    std::atomic<int64_t> byte_count{0};
    std::atomic<int64_t> duration{0};
    std::mutex mutex;
    std::condition_variable cond;
    bool initialised = false;
};

void player_packet_queue_init(PlayerPacketQueue* q);
void player_packet_queue_flush(PlayerPacketQueue* q);
void player_packet_queue_end(PlayerPacketQueue* q);
// Takes the packet's data (the caller's packet is left empty). 0 or -1.
int player_packet_queue_put(PlayerPacketQueue* q, AVPacket* pkt);
void player_packet_queue_abort(PlayerPacketQueue* q);
bool player_packet_queue_aborted(PlayerPacketQueue* q);
// 1 with a packet in *pkt (which the caller then owns), 0 when empty and not
// blocking, -1 when the queue is aborted.
int player_packet_queue_get(PlayerPacketQueue* q, AVPacket* pkt, int block);
// Waits until the queue holds a packet or is aborted, at most timeout_ms.
void player_packet_queue_wait(PlayerPacketQueue* q, int timeout_ms);

// --- the preview ----------------------------------------------------------

// Decoded picture storage, YV12 as SDL 1.2's overlays were: plane 0 Y,
// plane 1 V, plane 2 U.
struct PreviewOverlay {
    int width = 0;
    int height = 0;
    uint8_t* planes[3] = {};
    int pitches[3] = {};
};
PreviewOverlay* player_overlay_create(int width, int height);
void player_overlay_free(PreviewOverlay** overlay);
void player_overlay_copy(PreviewOverlay* dst, const PreviewOverlay* src);

struct PreviewPicture {
    double pts = 0;                     // seconds
    double period = 0;                  // seconds per picture when it was decoded (0: not known)
    int64_t pos = -1;                   // where its packet lies in the file (bytes; -1 unknown)
    int serial = 0;                     // the seek it comes after (seek_serial when decoded)
    PreviewOverlay* overlay = nullptr;  // written by the decoding thread while the slot is free
    int width = 0;
    int height = 0;
    int allocated = 0;                  // guarded by picture_mutex
};

constexpr int kSampleRingSize = 131072;     // samples
// The reader reads on while a stream's queue holds too little to play on
// (kQueueMinPackets packets or fewer, or kQueueMinSeconds or less) and the
// queues together hold no more than kQueueByteCap, or kQueuePictures of the
// largest picture read so far when that is more: a queue of raw pictures
// (172,800 bytes each at 320x180) is measured in pictures, not bytes, so
// that the sound stored behind them is reached.
constexpr int kQueueMinPackets = 25;
constexpr double kQueueMinSeconds = 1.0;
constexpr int64_t kQueueByteCap = 15 * 1024 * 1024;
constexpr int64_t kQueuePictures = 64;  // about 2 s at 30 fps
constexpr int kFileNameSize = 1024;

struct PlayerState {
    // --- threads (started and joined by the reading thread / stream close)
    std::thread read_thread;
    std::thread video_thread;
    // Set once read_thread holds its thread and the preview is current: the
    // thread waits for it, so that a quit it pushes finds the preview current.
    std::atomic<bool> read_thread_stored{false};

    // --- requests from other threads, polled without a lock
    std::atomic<int> abort_requested{0};
    std::atomic<int> paused{0};
    // A seek request: the latest one wins. The three are written together
    // under seek_mutex, and the reading thread takes them under it.
    std::mutex seek_mutex;
    std::atomic<int> seek_requested{0};
    std::atomic<int> seek_flags{0};
    std::atomic<int64_t> seek_target{0};

    // --- the source (reading thread; null before opening and after closing)
    SourceFile* source = nullptr;
    AVFormatContext* format_context = nullptr;
    // The timeline the packets are placed on as they are read: a recording
    // whose timestamps restart (pieces joined end to end) plays on as one,
    // as a conversion writes it (reading thread).
    SourceClock clock;
    // Per stream, on that timeline before a seek's correction (us): where
    // its last packet placed ends, and, after a join the sound led moved
    // its piece back (the pictures' clock running on, see
    // engine/transcode/timeline.h), where the sound queued before the move
    // ends: the sound placed after it that reaches back over that is
    // dropped, as a conversion cuts it (AV_NOPTS_VALUE: nothing to drop).
    std::vector<int64_t> placed_end;
    std::vector<int64_t> drop_sound_before;
    // While playing on (no seek under way): the sound of a new piece whose
    // sound led the join, held from its queue, placed, until the pictures
    // tell where the piece goes; they may move it back with them, and what
    // then reaches back over the sound of the piece before (where it ended
    // at the join: sound_end_at_join) is dropped, as a conversion moves and
    // cuts it (up to kSeekLead of it).
    struct LedSound {
        AVPacket* pkt;
        int64_t offset;    // us: the offset it was placed with
        int64_t start;     // us on the timeline before a seek's correction
        int64_t duration;  // us
    };
    std::vector<LedSound> led_sound;
    std::vector<int64_t> sound_end_at_join;
    // Per stream: a restart came and the stream's first packet in the new
    // piece has not been placed yet. That packet of sound, where it reaches
    // back over the sound placed before by more than jitter (the pieces'
    // own overlap: one's padding, the other's priming), has the overlap cut
    // from its start by its decoder, as a conversion cuts it; played, it
    // would turn the sound's clock back and leave the pictures ahead of it.
    std::vector<bool> first_after_join;
    // The timestamps restart: which piece a time lies in only the bytes can
    // tell, so seeks go by bytes (the source's share of its measured length).
    bool seek_by_bytes = false;
    int64_t source_bytes = 0;
    // A seek by bytes under way (reading thread). The reader lands a little
    // before the target and reads on, placing the packets on a timeline of
    // their own, and holding them, until it has passed the target: the
    // packets' places in the file tell where that timeline lies against the
    // recording's (correction_us, the packets' share of the file against
    // their times, by their bytes); each key picture at or before the target
    // starts the held pictures afresh. Landed past the target, it goes back further. The held
    // packets are then queued, the pictures decoded from that key picture
    // on and shown from the target (show_from).
    struct ByteSeek {
        bool active = false;
        int64_t target_us = 0;         // on the timeline
        int64_t landed_us = 0;         // the time the landing's share of the file stands for
        int64_t last_pos = -1;         // the place in the file of the latest packet that tells one
        int64_t counted_pos = -1;      // the latest place counted in the weights below
        // The packets read there: their bytes, and the sum over them of the
        // time their place stands for less their time, each by its bytes.
        double weight = 0;
        double weighted_off = 0;
        int64_t correction_us = AV_NOPTS_VALUE;  // to add to the placed times; unknown until a key picture
        int64_t held_bytes = 0;
        int dropped = 0;               // pictures read before a key picture
        int retries = 0;               // landings moved further back
        std::vector<AVPacket*> held;   // placed, but not yet corrected
        // Sound read before the first key picture, as read: the latest run
        // of it whose times follow on from one another. A muxer that stores
        // sound ahead of its pictures puts the sound of the key picture's
        // time there; the run is held once the sound read after the key
        // picture follows on from it (sound of the piece before does not).
        std::vector<AVPacket*> early_sound;
        bool early_sound_waits = false;  // for the sound after the key picture to tell
    };
    ByteSeek byte_seek;
    // After a seek by bytes, sound that ends before the play's start is
    // dropped as it is read (sound is stored after the pictures of its
    // time); AV_NOPTS_VALUE once sound from there on has come, or when no
    // seek by bytes is under way.
    int64_t sound_from_us = AV_NOPTS_VALUE;
    // Kept when the source opened, for the queries of the UI thread, which
    // never look at the container itself.
    std::atomic<int> container_open{0};
    std::atomic<int64_t> duration_us{AV_NOPTS_VALUE};
    std::atomic<int64_t> start_time_us{AV_NOPTS_VALUE};
    // The last read met the end of the source (cleared by a seek): the video
    // thread then drains its decoder, and once the audio queue is empty the
    // sound has ended.
    std::atomic<bool> at_end{false};
    // The reader waits for room in the queues while the sound's queue holds
    // too little: the next sound lies beyond what they may hold.
    std::atomic<bool> reader_waits_for_video{false};

    // --- audio (audio_output.cpp; SDL's audio thread once the device runs)
    std::atomic<int> audio_stream_index{-1};
    AVStream* audio_stream = nullptr;
    AVCodecContext* audio_decoder = nullptr;
    SwrContext* audio_resampler = nullptr;
    // The form of the frames the resampler was set up for.
    int resampler_in_format = -1;
    int resampler_in_rate = 0;
    AVChannelLayout resampler_in_layout{};
    uint32_t audio_device = 0;            // SDL audio device id, 0 when none
    int audio_channels = 0;               // channels after the limit to 2
    int audio_sample_rate = 0;
    std::atomic<double> audio_clock{0};   // seconds: end of the audio decoded so far
    // Set by a seek, cleared when a decoded frame sets the audio clock: until
    // then the audio clock still tells where playing was before the seek.
    std::atomic<int> audio_clock_stale{0};
    // When the latest seek was carried out (av_gettime us; 0 before any).
    std::atomic<int64_t> seek_done_us{0};
    // Counts the seeks carried out (raised under both decoder locks); the
    // audio thread's copy tells whether it has dropped what came before, and
    // a picture's tells whether it comes from before the last seek.
    std::atomic<int> seek_serial{0};
    int audio_serial = 0;
    // The sound has ended (no packet comes for now): the master clock is then
    // the external clock. Cleared when sound comes again, decoded, that the
    // clock has not passed yet; audio_ended_serial is the seek it ended after
    // (audio thread).
    std::atomic<int> audio_ended{0};
    int audio_ended_serial = 0;
    int64_t audio_device_latency_us = 0;  // the device's own buffer, microseconds
    // The pieces handed to the device lately, for the clock of what is heard
    // (audio thread writes, any thread reads, under heard_mutex).
    struct HeardPiece {
        int64_t heard_us;  // its first sample is heard
        double pts;        // time stamp of that sample; for silence, where the sound stopped
        double seconds;    // its length; 0 for silence
        int serial;        // the seek it comes after (seek_serial when decoded)
    };
    static constexpr int kHeardPieces = 32;
    std::mutex heard_mutex;
    HeardPiece heard[kHeardPieces] = {};
    int heard_count = 0;  // pieces written so far (the ring holds the last kHeardPieces)
    PlayerPacketQueue audio_queue;
    int audio_device_buffer_size = 0;     // bytes
    uint8_t* audio_buffer = nullptr;      // signed 16-bit interleaved; sized by the frame
    unsigned audio_buffer_alloc = 0;
    std::atomic<int> audio_buffer_size{0};   // bytes valid
    std::atomic<int> audio_buffer_index{0};  // bytes handed to the device
    bool audio_buffer_silent = false;     // the buffer holds silence, not decoded sound
    int audio_buffer_serial = 0;          // the seek the buffer's sound comes after
    // A source whose timeline may restart (MPEG-TS, MPEG-PS) plays its sound
    // whole: a hole in it (where joined pieces meet, one piece's sound
    // ending before its pictures) is played as silence, so that the sound
    // stays with the pictures after it. Set before the device starts.
    bool fill_sound_holes = false;
    // After a seek by bytes, the time (seconds) of the first picture to be
    // shown: the sound decoded before it is cut, sample by sample, so that
    // sound and picture start together (the reading thread writes it before
    // it queues the packets, a seek clears it; the audio thread reads it).
    std::atomic<double> sound_start{-std::numeric_limits<double>::infinity()};
    int sound_started_serial = -1;        // the seek whose sound has reached sound_start (audio thread)
    double audio_next_pts = 0;            // where the sound decoded last ends (audio thread)
    int audio_next_serial = -1;           // the seek it comes after; -1: nothing decoded yet
    AVPacket* audio_packet = nullptr;     // being decoded; owned by the audio thread
    int audio_packet_left = 0;            // 1 while audio_packet waits to be sent
    AVFrame* audio_frame = nullptr;
    std::atomic<int> show_waveform{0};
    // The waveform's samples: written by the audio thread, read by the SDL
    // thread, both under sample_mutex.
    std::mutex sample_mutex;
    int16_t sample_ring[kSampleRingSize] = {};
    int sample_ring_index = 0;
    int waveform_start = 0;               // SDL thread

    // --- the external clock: carries the time on once the sound has ended
    // (set by the audio thread, a seek and the pause toggle; read by any).
    std::mutex external_clock_mutex;
    double external_clock_pts = 0;        // seconds, at external_clock_time
    int64_t external_clock_time = 0;      // av_gettime; the clock stands while paused
    // The end of the last picture once the video decoder is drained at the
    // end of the source (infinity until then): the external clock stops there.
    std::atomic<double> clock_limit{std::numeric_limits<double>::infinity()};

    // --- pause: the paused time the frame timer has yet to move on by
    // av_gettime of the last pause, or of the last time the frame timer was
    // set afresh while paused (a picture waiting for its sound)
    std::atomic<int64_t> paused_since{0};
    std::atomic<int64_t> frame_timer_shift_us{0};    // UI thread adds, SDL thread takes

    // --- picture timing (SDL thread)
    double frame_timer = 0;               // seconds of av_gettime when the picture is due
    double last_frame_pts = 0;
    double last_frame_delay = 0;
    // --- video (video_thread.cpp)
    double video_clock = 0;               // decoding thread: predicted next time stamp
    double frame_period = 0;              // seconds per picture (decoder or stream)
    std::atomic<int> video_stream_index{-1};
    AVStream* video_stream = nullptr;
    AVCodecContext* video_decoder = nullptr;
    SwsContext* video_converter = nullptr;  // decoding thread
    PlayerPacketQueue video_queue;
    // Written by the SDL thread at each shown picture, read by the clocks.
    std::atomic<double> video_current_pts{0};
    std::atomic<int64_t> video_current_pts_time{0};
    // Decoder size and shape as the decoding thread last saw them.
    std::atomic<int> decoder_width{0};
    std::atomic<int> decoder_height{0};
    std::atomic<int> sar_num{0};
    std::atomic<int> sar_den{1};

    // --- the one picture slot (guarded by picture_mutex where noted)
    PreviewPicture picture;
    int picture_count = 0;                // guarded by picture_mutex
    std::mutex picture_mutex;
    std::condition_variable picture_cond;
    std::mutex decoder_mutex_video;
    std::mutex decoder_mutex_audio;

    // --- display (SDL thread)
    PreviewOverlay* shown = nullptr;      // copy of the picture shown last
    // Pictures before this time (seconds) are decoded but not shown: after a
    // seek by bytes the decoding starts at the key picture before the target
    // (reading thread writes before it queues the packets; video thread reads).
    std::atomic<double> show_from{-std::numeric_limits<double>::infinity()};
    // The seek the picture shown last comes after (SDL thread writes; the
    // clocks read it): until a picture of the new place is shown the clock
    // of a preview without sound runs from the seek's target.
    std::atomic<int> shown_serial{0};
    SwsContext* display_converter = nullptr;
    int width = 0;                        // display area in pixels
    int height = 0;

    // --- statistics (SDL thread writes, others read)
    std::atomic<int64_t> pictures_shown{0};

    char file_name[kFileNameSize] = {};
    std::atomic<uint8_t> ready{0};        // set by the reading thread when opened or given up
    std::atomic<uint8_t> closed{0};       // set by the SDL thread when the preview is closed
    int wanted_audio_stream = 0;
    int wanted_video_stream = 0;
    std::weak_ptr<PlayerState> self;     // for events pushed by the preview's own threads
};

using PlayerStatePtr = std::shared_ptr<PlayerState>;

// --- read_thread.cpp ---------------------------------------------------------
PlayerStatePtr player_stream_open(const char* filename, int wanted_video_stream, int wanted_audio_stream);
// The reading thread waits until the preview has been made current and its
// handle stored; this lets it go.
void player_stream_release(PlayerState* is);
void player_stream_close(PlayerState* is);
void player_read_thread(PlayerState* is);
// Names the calling thread for debuggers and profilers.
void player_name_thread(const char* name);
int player_interrupt_cb(void* opaque);
// The stream choice of the reading thread: video and audio indexes (0-based,
// -1 for none) from the kinds of the streams and the wanted 1-based indexes.
struct StreamChoice {
    int video;
    int audio;
};
StreamChoice player_choose_streams(const AVMediaType* kinds, int count, int wanted_video, int wanted_audio);

// --- audio_output.cpp --------------------------------------------------------
int player_stream_component_open(PlayerState* is, int stream_index);
void player_stream_component_close(PlayerState* is, int stream_index);
void player_audio_callback(void* opaque, uint8_t* stream, int len);
int player_audio_decode_frame(PlayerState* is);
void player_update_sample_display(PlayerState* is, const int16_t* samples, int bytes);
int player_audio_write_get_buf_size(PlayerState* is);
extern std::atomic<int64_t> player_audio_callback_time;

// --- clocks.cpp ----------------------------------------------------------------
// The time stamp of the next sample to hand to the device.
double player_get_handed_audio_clock(PlayerState* is);
// The time stamp of the sample heard now.
double player_get_audio_clock(PlayerState* is);
// False while the sound heard now comes from before the last seek.
bool player_audio_heard_after_seek(PlayerState* is);
double player_get_video_clock(PlayerState* is);
double player_get_master_clock(PlayerState* is);
// The external clock: runs with the wall clock from the value last set,
// stands while paused, and stops at clock_limit.
double player_get_external_clock(PlayerState* is);
void player_set_external_clock(PlayerState* is, double pts);
void player_stream_seek(PlayerState* is, int64_t target, int direction);
void player_stream_pause(PlayerState* is);
void player_toggle_pause_step();

// Time arithmetic of the control interface (pure).
// Whole seconds of a container duration in microseconds; 0 when unknown.
int player_duration_from_us(int64_t duration_us);
int player_position_from_clock(double master_clock, int64_t start_time_us, bool container_open);
// The seek target in microseconds for second s; false when no seek is made.
bool player_seek_target(int seconds, int64_t duration_us, int64_t start_time_us, int64_t* target);
int player_forward_target(int position);   // -1: no seek
int player_backward_target(int position);

// --- video_thread.cpp ----------------------------------------------------------
void player_video_thread(PlayerState* is);
// pts: seconds, none when the picture has no time stamp; serial: seek_serial
// when the picture was decoded (a picture from before the last seek is dropped).
int player_output_picture(PlayerState* is, AVFrame* frame, std::optional<double> pts, int serial);
int player_queue_picture(PlayerState* is, AVFrame* frame, double pts, int serial);
// Frame period in seconds from the decoder's time base (ticks_per_frame of it
// to a picture), else the stream's.
double player_frame_period(AVRational decoder_time_base, int ticks_per_frame, AVRational stream_frame_rate,
                           AVRational stream_time_base);

// --- display.cpp ---------------------------------------------------------------
void player_alloc_picture(PlayerState* is);
void player_refresh(const PlayerStatePtr& is);
void player_schedule_refresh(const PlayerStatePtr& is, int delay_ms);
// Brings the preview's pending refresh forward to now (after a seek: a refresh
// timed for the old place would hold back the first picture of the new one).
void player_hasten_refresh(const PlayerState* is);
void player_video_display(PlayerState* is);
void player_video_image_display(PlayerState* is);
void player_audio_display(PlayerState* is);

// Pure parts of the display, for the tables of the tests.
struct PictureRect {
    int x, y, w, h;
};
PictureRect player_fit_picture(int area_width, int area_height, int picture_width, int picture_height,
                               AVRational sample_aspect_ratio);
// The delay before the next picture (seconds) as the refresh decides it.
struct RefreshTiming {
    double delay;       // until the next picture is due
    double last_delay;  // becomes last_frame_delay
};
RefreshTiming player_refresh_delay(double pts, double last_frame_pts, double last_frame_delay, bool has_audio,
                                   double master_clock);
// Milliseconds until the next refresh for a picture due at frame_timer.
int player_refresh_ms(double frame_timer, double now);
// One column of a channel's waveform: the rows filled white.
struct WaveColumn {
    int y;
    int h;
};
WaveColumn player_wave_column(int16_t sample, int channel_height, int channel);
// Ring position where the waveform starts.
int player_waveform_start(int ring_index, int buffered_bytes, int channels, int64_t callback_age_us,
                          int sample_rate, int width);

// --- control.cpp ---------------------------------------------------------------
// Player events: SDL user events whose data1 is a heap-held PlayerStatePtr
// that the SDL thread releases after handling.
enum PlayerEventKind { kPlayerAllocEvent = 0, kPlayerRefreshEvent = 1, kPlayerQuitEvent = 2 };
bool player_push_event(PlayerEventKind kind, const PlayerStatePtr& is);
bool player_push_event_for(PlayerEventKind kind, PlayerState* is);
// The current video surface (SDL thread only) and its size (any thread).
SDL_Surface* player_video_surface();
void player_video_surface_size(int* width, int* height);
// Presents the surface (SDL thread).
void player_present();
// The reading thread's report, handed to the window's handler.
void player_report(const char* caption, const char* text);
PlayerStatePtr player_current_state();
// Releases refresh timers that have not fired (SDL thread, at shutdown).
void player_cancel_refresh_timers();
// Draws the picture (or waveform) shown last again (SDL thread).
void player_redraw_shown(PlayerState* is);
// Wakes player_open's wait (the reading thread, after setting ready).
void player_signal_ready();
// The timing trace of tests and the benchmark (player_set_trace).
bool player_tracing();
void player_trace_picture(double pts, int64_t pos, double due, int64_t presented_us);
void player_trace_audio(PlayerState* is, int64_t handed_us, int64_t heard_us, double pts, const uint8_t* data,
                        int bytes);
