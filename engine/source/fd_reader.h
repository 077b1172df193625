// A libavformat reader over a file descriptor held open: reads at positions
// of its own (pread), so that several readers of one open file, or of
// duplicates of its descriptor, never move one another, and the file read is
// the one held, whatever its name comes to lead to. Any thread; one reader is
// used by one thread at a time.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avio.h>
}

struct FdReader {
    int fd = -1;
    int64_t at = 0;  // where the next read starts
    // Reads meet the end of the file here (a reader that looks into a stretch
    // of the file reads no further than it).
    int64_t end = INT64_MAX;
    // The system's error of the last read that failed (0: none); the owner
    // clears it.
    int error = 0;
};

// A reading context over reader (which must outlive it) with a buffer of
// its own; nullptr when memory is short.
AVIOContext* NewFdReaderContext(FdReader* reader);

// Frees the context and its buffer; *io := nullptr. Safe on nullptr.
void FreeFdReaderContext(AVIOContext** io);
