/*
 * Collects the codec library's log messages as whole lines in one process-wide sink. Once
 * installed as the library's callback, CaptureCodecLog formats each piece, joins pieces until one
 * ends a line, puts the logger's name and class address first, and appends the line to the sink.
 * The sink and the line being built each have a lock of their own, so any thread may log, clear or
 * take a snapshot.
 */
#include "engine/codec_log.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/buffer_ptr.h"

extern "C" {
#include <libavutil/log.h>
}

void CodecLogSink::Append(std::string line)
{
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

void CodecLogSink::Clear()
{
    std::lock_guard guard(lock_);
    lines_.clear();
    ++clears_;
}

std::vector<std::string> CodecLogSink::Snapshot() const
{
    std::lock_guard guard(lock_);
    // A copy is returned, so the caller reads it without holding the lock.
    return lines_;
}

CodecLogSink& CodecLogLines()
{
    static CodecLogSink sink;
    return sink;
}

namespace {

// The line being assembled. Encoders and decoders with threads of their own
// log from those threads, so the assembly state has a lock of its own.
std::mutex g_line_lock;
std::string g_line;           // guarded by g_line_lock
bool g_line_complete = true;  // guarded by g_line_lock

}  // namespace

void CaptureCodecLog(void* context, int, const char* format, va_list args)
{
    _bufferPtr<char> message(kCodecLogMessageSize);
    std::vsnprintf(message.Data, static_cast<size_t>(message.Size), format, args);

    std::lock_guard guard(g_line_lock);
    // The prefix is added only when a new line starts, never to a piece that continues one.
    if (g_line_complete) {
        g_line.clear();
        if (context) {
            const AVClass* cls = *static_cast<const AVClass* const*>(context);
            if (cls && cls->item_name) {
                char prefix[256];
                std::snprintf(prefix, sizeof(prefix), "[%s @ %p]", cls->item_name(context),
                              static_cast<const void*>(cls));
                g_line = prefix;
            }
        }
    }
    // A line ends when the format string holds a newline. The formatted text is not checked.
    g_line_complete = std::strchr(format, '\n') != nullptr;
    g_line += message.Data;
    if (g_line_complete) CodecLogLines().Append(g_line);
}

CodecLogCallback SavedLogCallback() { return av_log_default_callback; }

void InstallCodecLogCapture() { av_log_set_callback(CaptureCodecLog); }

void RestoreSavedLogCallback() { av_log_set_callback(SavedLogCallback()); }

void ResetCodecLogCapture()
{
    std::lock_guard guard(g_line_lock);
    g_line.clear();
    g_line_complete = true;
}
