// The "wmv" input: reads a Windows Media source through the Windows Media
// runtime's synchronous reader (platform/wm_runtime.h) and hands the source
// layer raw BGR pictures (rows top-down) and PCM audio, with timestamps in
// 100-ns units. libavformat cannot take it as a demuxer, so it is registered
// with the source layer (RegisterWmvInputFormat, once at process start) and
// used only where a caller names it. One source is used by one thread at a
// time: opened on the thread that adds the job, read by the conversion thread.
#pragma once

#include <cstdint>

#include "engine/source/source.h"

class CROStream;
class IWMSyncReader;
struct AVBufferPool;

// The reader's state for one open source (SourceFile.priv_data).
struct WmvReaderContext {
    CROStream* stream;       // the source file; owned (creator's reference)
    IWMSyncReader* reader;   // owned
    int audio_stream_number; // runtime stream numbers (1-based); 0: none
    int video_stream_number;
    int row_bytes;           // bytes in one picture row, no padding
    int height;              // picture rows
    AVBufferPool* pictures;  // packet buffers of row_bytes * height (+ padding); owned
};

// 100 when the runtime can open filename, else 0.
int wmv_probe(const char* filename);
// Opens src->ic->url through the runtime and describes its streams in src->ic:
// video first (index 0) when there is one, then audio; time bases 1/10000000;
// start time 0; duration from the file's "Duration" when it has one. The
// video's pixel shape is the one the file gives, square when it gives none.
int wmv_read_header(SourceFile* src);
// One picture or one audio sample per packet; AVERROR_EOF after the last.
int wmv_read_packet(SourceFile* src, AVPacket* pkt);
int wmv_read_close(SourceFile* src);
// timestamp: in stream_index's time base (1/10000000), or AV_TIME_BASE units
// when stream_index is -1. A seek the runtime refuses is reported.
int wmv_read_seek(SourceFile* src, int stream_index, int64_t timestamp, int flags);

extern const SourceInputFormat wmv_iformat;

// Makes the "wmv" input known to the source layer. Call once at start-up,
// before any source is opened.
void RegisterWmvInputFormat();
