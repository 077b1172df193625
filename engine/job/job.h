// ConvertJob: one source file, every setting of its conversion and its run
// state. Owned by the job list (one per row); edited on the UI thread; the
// conversion thread reads a snapshot of the settings taken when it prepares
// the job. Fields keep the command-line converter's lower-case names and
// order.
//
// Texts: an owned text is a `char*` made with av_malloc/av_strdup. nullptr
// means "not set"; "" is a set, empty text. Set them with JobSetText only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/shared/array.h"
#include "engine/shared/opt_block.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SourceFile;

constexpr int kMaxFiles = 20;
constexpr int kMaxStreamMaps = 20;
constexpr int kMaxMetaDataMaps = 20;
constexpr size_t kJobTextSize = 1024;  // error_message, profile_name, output_filename
constexpr int kNoFrameLimit = 2147483647;
constexpr int kDefaultIntraQuantBias = 999999;  // "the library's default"
constexpr float kNoAudioQScale = -99999.0f;
constexpr int kCodecOptionGrowBy = 20;

enum JobState : int { kJobWaiting = 0, kJobConverting = 1, kJobFinished = 2 };

struct StreamMap {
    int file_index;
    int stream_index;
    int sync_file_index;
    int sync_stream_index;
};

struct MetaDataMap {
    int out_file;
    int in_file;
};

struct ConvertJob {
    // --- sources and outputs
    SourceFile* input_files[kMaxFiles];  // only [0] is used: the job's own source
    int64_t input_ts_offsets[kMaxFiles];  // microseconds
    int input_file_count;
    AVFormatContext* output_files[kMaxFiles];  // only [0]; exists during a run
    int output_file_count;

    StreamMap stream_maps[kMaxStreamMaps];  // never filled
    int stream_map_count;
    MetaDataMap meta_data_maps[kMaxMetaDataMaps];  // never filled
    int meta_data_map_count;

    // --- formats
    const AVInputFormat* input_format;    // never set
    const AVOutputFormat* output_format;  // nullptr: guessed from the output name
    const void* image_format;             // image formats left the library; kept inert

    // --- picture geometry
    int frame_width, frame_height;  // pixels, without pad bands
    float frame_aspect_ratio;       // display aspect; 0 = none
    int reserved_0, reserved_1;
    int frame_pix_fmt;  // AVPixelFormat; -1 = the encoder's own
    int pad_top, pad_bottom, pad_left, pad_right;
    int pad_color_yuv[3];  // Y, U, V; computed from pad_color at each run start
    int pad_color;         // 0x00BBGGRR, negative = a system colour
    int crop_top, crop_bottom, crop_left, crop_right;

    // --- frame limits and rate
    int max_frames[4];  // video, audio, data, subtitle
    int frame_rate, frame_rate_base;

    // --- video rate control
    int video_bit_rate;            // bit/s
    int video_bit_rate_tolerance;  // bit/s
    float video_qscale;            // 0 = rate control
    int video_qmin, video_qmax;
    int video_lmin, video_lmax;        // lambda (quantiser x 118)
    int video_mb_lmin, video_mb_lmax;  // lambda
    int video_qdiff;
    float video_qblur, video_qsquish, video_qcomp;
    uint16_t* intra_matrix;  // 64 entries, av_malloc'd; made at each run start
    char* intra_matrix_text;
    uint16_t* inter_matrix;
    char* inter_matrix_text;
    char* rc_override_text;
    char* rc_eq;
    int rc_buffer_size;  // bits; 0 = none
    float rc_buffer_aggressivity;
    int rc_max_rate, rc_min_rate;  // bit/s; 0 = none
    float rc_initial_cplx;
    float b_qfactor, b_qoffset, i_qfactor, i_qoffset;
    int intra_quant_bias, inter_quant_bias;  // 999999 = library default

    // --- video coding
    int me_method;  // 1 zero, 2 full, 3 log, 4 phods, 5 epzs, 6 x1
    int video_disable;
    int video_discard;
    int video_codec_id;  // AVCodecID; 0 = the format's default
    int video_codec_tag;
    int same_quality;
    int b_frames, b_strategy, pre_me;
    int deinterlace;
    int workaround_bugs;
    int packet_size;
    int error_rate, strict;
    int top_field_first;
    int sc_threshold, me_threshold, mb_threshold;
    int intra_dc_precision;  // bits
    int me_penalty_compensation;
    int frame_skip_threshold, frame_skip_factor, frame_skip_exp;
    int loop_input;
    int loop_output;  // -1 = no loop
    int gen_pts;
    int gop_size;
    int intra_only;

    // --- audio and subtitles
    int audio_sample_rate;  // Hz
    int audio_bit_rate;     // bit/s
    float audio_qscale;     // -99999 = none
    int audio_disable;
    int audio_channels;
    int audio_codec_id;
    int audio_codec_tag;
    char* audio_language;
    int subtitle_codec_id;
    char* subtitle_language;

    // --- muxing
    int mux_rate;  // bit/s; 0 = the muxer's
    int mux_packet_size;
    float mux_preload;    // seconds
    float mux_max_delay;  // seconds

    // --- times (microseconds, except rec_timestamp in seconds)
    int64_t recording_time;  // 0 = no limit
    int64_t start_time;      // seek target of the running conversion
    int64_t rec_timestamp;
    int64_t input_ts_offset;

    // --- output file and metadata
    int file_overwrite;
    char* title;
    char* author;
    char* copyright;
    char* comment;

    // --- diagnostics and passes
    int do_benchmark;
    int do_hex_dump;
    int do_pkt_dump;
    int do_psnr;
    int do_vstats;
    int do_pass;  // 0, 1 or 2
    char* pass_log_prefix;

    // --- copy and sync
    int audio_stream_copy, video_stream_copy, subtitle_stream_copy;
    int video_sync_method;
    int audio_sync_method;
    int copy_ts, shortest;
    int global_header_flags;
    int rate_emu;

    // --- capture (constants are not owned)
    const char* video_grab_format;
    char* video_device;
    char* grab_device;
    int video_channel;
    const char* video_standard;
    const char* audio_grab_format;
    char* audio_device;

    // --- run-time counters and further settings
    int audio_volume;  // 256 = unchanged
    int using_stdin;
    int using_vhook;
    int verbose;
    int thread_count;
    int q_pressed;
    int me_range;
    int64_t video_size, audio_size, extra_size;  // bytes written in the running conversion
    int frames_dup, frames_drop;
    int input_sync;
    int limit_filesize;  // KB; 0 = none
    int pgmyuv_compat;

    // --- codec options
    const char** opt_names;  // names applied to codec_option_context (not owned)
    int opt_name_count;
    _Array<_OPT_BLOCK>* codec_options;     // insertion order; grow step 20
    AVCodecContext* codec_option_context;  // option template: values only, never opened
    AVDictionary* codec_private_options;   // the template's encoder-private part (name -> value)
    int bit_buffer_size;                   // bytes
    uint8_t* bit_buffer;                   // exists only while a conversion runs

    // --- setter error
    int error_flag;
    char error_message[kJobTextSize];

    // --- job state
    char profile_name[kJobTextSize];
    char output_filename[kJobTextSize];
    // The number the naming rule put at the end of the output name's stem
    // (" (2)" is 2), 0 when it put none: any other number there is the
    // user's own text.
    int output_number;
    void* list_item;  // the job-list row showing this job (owned by the window)
    int result_code;
    int seconds_done;
    int state;  // JobState
    int row_frame;
    std::vector<std::string>* log_lines;
    int video_stream_choice;  // 1-based among all source streams; 0 = automatic
    int audio_stream_choice;
    int make_thumbnail;
    int64_t start_offset;  // microseconds

    // Which fields a profile, a target, a setter or a page has given a value
    // (owned; one bit per 4-byte word of the record). The encoder gets those
    // even where the value equals the default; untouched defaults leave the
    // encoder's own.
    uint32_t* given_fields;

    // 1 in a run's snapshot while its source is the real job's (the UI
    // thread may read that one's description meanwhile); 0 once the run
    // opened the file again for itself, and in a real job.
    int source_shared;
};

// Bytes of ConvertJob.given_fields.
constexpr size_t kGivenFieldsBytes = (sizeof(ConvertJob) / 4 + 31) / 32 * 4;

// Gives a record with undefined contents its defaults and its three owned
// objects (rc_eq, codec_options, codec_option_context, log_lines).
// Throws std::bad_alloc only when memory is exhausted.
void InitJobDefaults(ConvertJob* job);

// Releases everything the record owns, source included. Afterwards the record
// is only fit to be freed.
void FreeJob(ConvertJob* job);

// Closes and frees every output container the job still holds; output_file_count
// := 0. A file still open was never finished by a run (the run closes the
// file it puts in place) and is removed.
void CloseOutputFiles(ConvertJob* job);

// Allocates and initialises a job / frees one made by NewJob.
ConvertJob* NewJob();
void DeleteJob(ConvertJob* job);

// Replaces an owned text: nullptr clears it (not set), anything else is copied.
// Returns false (field unchanged) when the copy cannot be allocated.
bool JobSetText(char** field, const char* value);

// Copies text into one of the job's 1024-byte fields. Refuses (returns false,
// field unchanged) a text of 1024 bytes or more rather than cutting it.
bool JobCopyText(char (&field)[kJobTextSize], const char* text);

// Stores a setter refusal: error_flag := 1 and the message (cut to 1023 chars).
// Marks a field of job (its address: &job->gop_size) as given a value, or asks
// whether it was. Any other address is ignored (false).
void MarkFieldGiven(ConvertJob* job, const void* field);
bool FieldGiven(const ConvertJob* job, const void* field);

void JobSetError(ConvertJob* job, const char* format, ...) __attribute__((format(printf, 2, 3)));
void JobClearError(ConvertJob* job);
