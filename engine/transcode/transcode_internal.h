// The tables of one transcoding run and the routines the transcoder's files
// share (set-up and packet loop, packet processing, audio, video, progress).
// Everything here runs on the conversion thread and lives for one run only;
// the job (a snapshot) keeps settings and counters, never run state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "engine/conversion_control.h"
#include "engine/job/job.h"
#include "engine/transcode/timeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

constexpr int kAudioFifoSize = 262144;  // bytes; grows when a block needs more

struct InputFile {
    int at_end;        // 1 once reading returned end of file or an error
    int first_stream;  // index of the source's first stream in the InputStream table
    int reserved[2];
    int stream_count;  // streams at set-up; packets of later streams are ignored
    // What the run adds to the timestamps of each stream's packets to undo
    // the restarts of the source's clock; its streams' sound joins.
    SourceClock clock;
    // Packets held back until a straying timestamp shows whether it was a
    // bad one (StampFilter), oldest first; the run frees what is left.
    StampFilter stamps;
    std::deque<AVPacket*> held;
};

struct InputStream {
    int file_index;    // index in ConvertJob.input_files
    int stream_index;  // index within its source
    AVStream* stream;
    AVCodecContext* dec;  // made fresh for the run from the stream's parameters
    AVDictionary* dec_options;
    bool dec_open;
    int unclaimed;       // 1 until an output stream takes it
    int needs_decoding;  // an encoding output stream takes it
    int64_t read_start;  // rate emulation: wall-clock start (us) and frames read
    unsigned frames_read;
    int64_t rate_emu_start;  // us: pts of the first one
    int64_t next_pts;  // us: time of the next decoded data
    int64_t pts;       // us: time of the data being processed
    int at_start;      // 1 at start and after a restart of the source's clock (audio sync)
    float quality;     // quality of the last decoded picture

    // Decoded audio as interleaved floating-point samples, as wide as the
    // decoder's, in the set-up's channel layout and rate (a stream that
    // changes mid-way is converted back to them). Nothing is rounded to
    // fewer bits before the encoder's own sample format.
    int channels;
    int sample_rate;
    AVChannelLayout layout;
    AVSampleFormat sample_fmt;  // AV_SAMPLE_FMT_FLT or AV_SAMPLE_FMT_DBL
    int sample_bytes;           // one sample of one channel
    SwrContext* to_work;
    AVChannelLayout to_work_in_layout;
    int to_work_in_format;
    int to_work_in_rate;
    uint8_t* samples;  // decoded-sample buffer
    int samples_size;  // bytes allocated

    // Picture geometry at set-up, after the turn; pictures that differ take
    // the scaling path.
    int width, height, pix_fmt;
    int rotation;  // degrees clockwise the decoded pictures are turned (0, 90, 180, 270)
};

struct OutputStream {
    int file_index;
    int stream_index;
    int source_index;  // index of its InputStream
    AVStream* stream;
    AVCodecContext* enc;  // taken over from the output set-up
    AVDictionary* enc_options;
    bool stream_copy;
    bool enc_open;
    float quality;  // lambda of a fixed-quality stream
    int needs_encoding;
    int frame_number;  // frames written
    int64_t packets_written;  // packets handed to the muxer
    bool finished;     // the duration limit is reached: nothing more is written
    InputStream* sync_input;
    int64_t sync_pts;  // next output position in the encoder's units

    // Pictures: the run decides once which of these the stream needs.
    int resample_video;
    AVFrame* temp_picture;  // working picture at the encoder's size
    SwsContext* scaler;     // into temp_picture (crop, scale, format)
    SwsContext* converter;  // temp_picture -> encoder format, when they differ
    AVFrame* enc_picture;   // encoder-format picture after converter
    AVFrame* temp_spare;    // second buffers of the two above, used in turn
    AVFrame* enc_spare;     // while the other one is still held
    SwsContext* turner;     // pictures the turn cannot take as they are -> 4:4:4
    int crop_video, crop_top, crop_bottom, crop_left, crop_right;
    int pad_video, pad_top, pad_bottom, pad_left, pad_right;
    AVFrame* send_frame;  // reference handed to the encoder
    AVFrame* last_picture;  // the previous picture as encoded, for filling a gap before the next

    // Sound, in its source stream's working format (sample_fmt above).
    int resample_audio;
    SwrContext* audio_resampler;  // source layout/rate -> encoder layout/rate
    SwrContext* to_enc_format;    // working format -> encoder sample format
    AVFifo* audio_fifo;           // bytes of interleaved encoder-channel samples
    AVSampleFormat audio_fmt;     // the working format of audio_fifo and the resampler
    int audio_sample_bytes;       // one sample of one channel in it

    FILE* pass_log_file;  // pass 1 statistics
    std::string pass_log_name;
    char* stats_in;       // pass 2 statistics handed to the encoder

    // Muxing and the encoder's clock.
    int64_t last_mux_dts;    // stream time base; AV_NOPTS_VALUE before the first packet
    int64_t mux_end;         // end of the last written packet (stream time base)
    int64_t next_frame_pts;  // smallest pts the encoder may be given next (encoder time base)
    bool header_written;

    // What the encoder said of its last packet and in sum (PSNR, statistics).
    uint64_t last_error[3];
    int last_quality;
    int last_pict_type;
};

struct TranscodeRun {
    ConvertJob* job;
    ConversionControl* control;
    std::vector<InputFile> files;
    std::vector<InputStream> ists;
    std::vector<OutputStream> osts;
    AVFrame* decoded;   // decoder output, reused
    AVPacket* packet;   // encoder output, reused
    uint8_t* audio_buf;  // converted audio / one encoder frame (working format)
    int audio_buf_size;
    uint8_t* pad_buf;    // silence followed by a block (audio sync)
    int pad_buf_size;
    bool failed;         // a failure code is stored; the loop leaves
    bool progress_started;  // the run's first progress call has been made
    int64_t last_report;    // microseconds: time of the run's last progress report
};

// Stores a failure code unless one is stored already (the first one wins).
void SetRunFailure(TranscodeRun* run, int code);
// The same, noting the reason the user reads beside the code when the code
// is the one stored.
void SetRunFailure(TranscodeRun* run, int code, const std::string& reason);

// A failure in the library's own words: what failed, the last error line the
// library logged during the run (when library_line; then forgotten, so it
// names one failure only) and the library's text for error, a negative code.
std::string LibraryReason(const std::string& what, int error, bool library_line);

// An open encoder's failure: LibraryReason naming the encoder.
std::string EncoderFailure(const AVCodecContext* enc, int error);

// Why writing the output failed: the output's name and the system's word,
// from the byte stream's error or else the muxer's error.
std::string WriteFailureReason(const ConvertJob* job, const AVFormatContext* oc, int error);

// The code of a library call that failed with error: no memory only when the
// library says so; a size or setting it refuses gives refused_code.
int RefusedOrNoMemory(int error, int refused_code);

// The picture could not be made in the encoder's pixel format: code 44,
// noted with the encoder's name and what the scaler could not make.
void SetPictureFormatFailure(TranscodeRun* run, const AVCodecContext* enc, AVPixelFormat from);

// Whether the user asked to stop: loops that can run long look at it between
// steps; the packet loop then ends the run (code 30, the output still flushed).
bool StopRequested(const TranscodeRun* run);

// Whether the first output has grown past the job's size limit.
bool SizeLimitReached(const TranscodeRun* run);

// Decodes (or copies) one packet of ist and hands the result to the output
// streams fed by it; with no packet, drains the decoder and then the
// encoders. Returns 0, or -1 when decoding failed or the kind is not decoded.
int ProcessPacket(TranscodeRun* run, InputStream* ist, const AVPacket* pkt);

// A deinterlaced copy of picture when the job asks for one, else nullptr.
AVFrame* PreprocessVideoFrame(TranscodeRun* run, InputStream* ist, const AVFrame* picture);

// Where ist's current data falls on the output's clock (us): its time with
// the source's offset, from the job's start; held at the range's ends.
inline int64_t SyncTime(const ConvertJob* job, const InputStream* ist)
{
    return SaturatingSub(SaturatingAdd(job->input_ts_offsets[ist->file_index], ist->pts), job->start_time);
}

// Sync position of an output stream in seconds.
double GetSyncPts(const ConvertJob* job, const OutputStream* ost);

void EncodeAudioFrame(TranscodeRun* run, AVFormatContext* oc, const uint8_t* data, int size, InputStream* ist,
                      OutputStream* ost);
// Encodes what waits in the FIFO as a last (short or padded) frame and drains.
void FlushAudioEncoder(TranscodeRun* run, OutputStream* ost);

void EncodeVideoFrame(TranscodeRun* run, AVFormatContext* oc, int* frame_size, AVFrame* picture, InputStream* ist,
                      OutputStream* ost);
void FlushVideoEncoder(TranscodeRun* run, OutputStream* ost);

// Paints the pad bands of a 4:2:0 picture in color (Y, U, V; low bytes).
// Bands are in luma pixels; the chroma planes take half of each.
void FillPadRegion(const ConvertJob* job, AVFrame* picture, const int color[3], int top, int bottom, int left,
                   int right, int width, int height);

// Receives every packet the encoder has ready and writes it. Returns the
// size of the last packet written (0 when none); failures set the run's code.
int DrainEncoder(TranscodeRun* run, OutputStream* ost);

// Writes one packet (timestamps in the stream's time base) with monotonic
// decoding timestamps; a failure sets the run's code. Takes the packet's data.
void WriteOutputPacket(TranscodeRun* run, OutputStream* ost, AVPacket* pkt);

// Progress (engine/transcode/progress.cpp).
void ReportProgress(TranscodeRun* run, bool final_call);
void WriteVideoStats(TranscodeRun* run, int frame_size, OutputStream* ost);
