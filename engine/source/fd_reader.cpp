/*
 * Adapts an FdReader to libavformat's custom I/O. avio_alloc_context gets a 32 KiB buffer and the
 * Read and Seek callbacks below. Each buffer refill becomes a pread at reader->at, and each seek
 * only sets at, so the descriptor's own file offset is never moved. The context never writes,
 * since its write flag is 0.
 */
#include "engine/source/fd_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kBufferSize = 32768;

int Read(void* opaque, uint8_t* buf, int size)
{
    auto* reader = static_cast<FdReader*>(opaque);
    if (reader->at >= reader->end) return AVERROR_EOF;
    // Reads stop at end as if the file ended there: with at 100 and end 120, a request for 32768
    // bytes asks pread for 20.
    const int64_t want = std::min<int64_t>(size, reader->end - reader->at);
    for (;;) {
        const ssize_t got = pread(reader->fd, buf, static_cast<size_t>(want), static_cast<off_t>(reader->at));
        if (got > 0) {
            reader->at += got;
            return static_cast<int>(got);
        }
        if (got == 0) return AVERROR_EOF;
        // A signal that comes before any byte is read retries the same pread. Other errors are
        // kept in reader->error for the owner and handed on as an AVERROR.
        if (errno == EINTR) continue;
        reader->error = errno;
        return AVERROR(errno);
    }
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<FdReader*>(opaque);
    struct stat st {};
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return fstat(reader->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    case SEEK_SET: break;
    case SEEK_CUR: offset += reader->at; break;
    case SEEK_END:
        if (fstat(reader->fd, &st) != 0) return AVERROR(errno);
        offset += st.st_size;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    reader->at = offset;
    return offset;
}

}  // namespace

AVIOContext* NewFdReaderContext(FdReader* reader)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, reader, Read, nullptr, Seek);
    if (!io) av_free(buffer);
    return io;
}

void FreeFdReaderContext(AVIOContext** io)
{
    if (!*io) return;
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}
