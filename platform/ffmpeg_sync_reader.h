// Our Windows Media synchronous reader, built on FFmpeg's ASF demuxer and its
// WMV, VC-1 and WMA decoders. It reads its file only through the IStream it
// is opened on and delivers each decoded picture as one sample of bottom-up
// BGR rows (24 or 32 bits, no row padding) and each decoded audio frame as
// interleaved signed 16-bit PCM. Streams start unselected: only those turned
// on with SetStreamsSelected are read and decoded. Used by one thread at a
// time.
#pragma once

#include "platform/wm_runtime.h"

struct FfmpegSyncReaderOptions {
    int video_bit_count = 24;  // 24 (B,G,R) or 32 (B,G,R,255)
};

HRESULT CreateFfmpegSyncReader(const FfmpegSyncReaderOptions& options, IWMSyncReader** reader);
