// The length of a recording whose timestamps restart (pieces of a recorder
// joined end to end, a tuner's clock reset): the demuxer's length, read from
// the first and last timestamps, is then only the last piece's. Runs on the
// thread that probes the source; it reads the file through a context of its
// own and never moves the reader of the source it measures.
#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

// One look into the file: the first timestamp (us) found at or after a byte
// position, and the position of the packet that carries it.
struct LengthSample {
    int64_t pos;
    int64_t time;
};

// Reads the sample at or after pos; false when there is none.
using LengthSampler = std::function<bool(int64_t pos, LengthSample* sample)>;

// The recording's length (us) measured through sampler over a file of size
// bytes whose first sample is first and whose timing ends at end (end.pos =
// size, end.time = where its last packet ends). The file is looked into at
// even byte steps; a step over which the timestamps disagree with the bytes
// is looked into more closely, down to a few kilobytes. A step that still
// steps back (more than 0.1 s) or leaps ahead (more than 10 s past what its
// bytes hold), where a run's clock takes the recording on as one, counts by
// its bytes at the rate of the rest; every other step counts by its
// timestamps, gaps included. AV_NOPTS_VALUE when no step restarts (the
// timestamps hold: the demuxer's own length stands); -1 when nothing can be
// measured.
// by_bytes (may be nullptr) receives the share of the file whose time came
// from its bytes.
int64_t MeasureRestartedLength(int64_t size, LengthSample first, LengthSample end, const LengthSampler& sampler,
                               double* by_bytes = nullptr);

// MeasureRestartedLength over the file of ic (opened and probed), by the
// timestamps of its first sound stream and of its first picture stream:
// when either runs on without a restart the timestamps hold, else the one
// that took less of the file's time from its bytes. Only for formats whose timestamps may restart
// (AVFMT_TS_DISCONT: MPEG-TS, MPEG-PS); AV_NOPTS_VALUE for the rest, whenever
// the timestamps hold and when nothing can be measured.
int64_t RestartedSourceLength(const AVFormatContext* ic);
