// The length of a recording whose timestamps restart (pieces of a recorder
// joined end to end, a tuner's clock reset): the demuxer's length, read from
// the first and last timestamps, is then only the last piece's. Runs on the
// thread that probes the source; it reads the file the source holds open,
// through a reader of its own, and never moves the reader of the source it
// measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// A timed packet of the measured stream: where it lies in the file, when it
// starts and how long it lasts (us; 0 when unknown).
struct LengthSample {
    int64_t pos;
    int64_t time;
    int64_t duration = 0;
};

// Reads into packets (emptied first), in file order, the timed packets of
// the measured stream that start at or after from and before to, at most
// most of them. None found, or a file that cannot be read there, leaves
// packets empty.
using LengthReader = std::function<void(int64_t from, int64_t to, size_t most, std::vector<LengthSample>* packets)>;

struct MeasuredLength {
    // us; AV_NOPTS_VALUE when no step leaves the clock (the timestamps hold:
    // the demuxer's own length stands); -1 when nothing can be measured.
    int64_t length = -1;
    double by_bytes = 1.0;      // the share of the file whose time came from its bytes
    int looks = 0;              // a stretch read packet by packet counts for the looks its bytes would take
    int64_t interval = INT64_MAX;  // us between two timed packets of the stream, as a rule
};

// The recording's length measured through reader over a file of size bytes
// whose first packet is first and whose timing ends at end (end.pos = size,
// end.time = where its last packet ends). The file is looked into at even
// byte steps, each once more at its middle; a step over which the
// timestamps disagree with the bytes is looked into more closely, and a
// short one is read packet by packet; once restarts are found, the steps
// longer than a quarter of a typical piece are looked into again. A step
// that leaves the clock (a step back or a leap, as ClassifyStep tells it for
// a run's timeline) counts for the last packet's own length (or the time between two packets
// where the container gives none), unless the
// packet after it follows on the one before (one damaged timestamp); every
// other step counts by its timestamps, gaps included. A stretch that could
// not be read closely enough (a limit of looks) counts by its bytes at the
// rate of the rest.
MeasuredLength MeasureRestartedLength(int64_t size, LengthSample first, LengthSample end, const LengthReader& reader);

// MeasureRestartedLength over the file of ic (opened and probed) that fd
// holds open, by the timestamps of its first sound stream and of its first
// picture stream: when either runs on without a restart the timestamps hold,
// else the one that took less of the file's time from its bytes, or of two
// alike the one whose timed packets come closer together. The file
// is read through fd at positions of its own: never by name, never moving
// the source's reader. Only for formats whose timestamps may restart
// (AVFMT_TS_DISCONT: MPEG-TS, MPEG-PS); AV_NOPTS_VALUE for the rest,
// whenever the timestamps hold and when nothing can be measured.
int64_t RestartedSourceLength(const AVFormatContext* ic, int fd);
