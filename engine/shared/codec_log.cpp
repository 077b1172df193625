#include "engine/shared/codec_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/shared/buffer_ptr.h"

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
size_t g_line_prefix = 0;     // guarded by g_line_lock: bytes of g_line before the message
int g_line_level = AV_LOG_INFO;  // guarded by g_line_lock: level of the line's first piece
std::string g_last_error;     // guarded by g_line_lock

}  // namespace

void CaptureCodecLog(void* context, int level, const char* format, va_list args)
{
    _bufferPtr<char> message(kCodecLogMessageSize);
    std::vsnprintf(message.Data, static_cast<size_t>(message.Size), format, args);

    std::lock_guard guard(g_line_lock);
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
        g_line_prefix = g_line.size();
        g_line_level = level;
    }
    g_line_complete = std::strchr(format, '\n') != nullptr;
    g_line += message.Data;
    if (!g_line_complete) return;
    CodecLogLines().Append(g_line);
    if (g_line_level <= AV_LOG_ERROR) {
        // One line of text: a message of several lines is joined.
        g_last_error = g_line.substr(g_line_prefix);
        while (!g_last_error.empty() && (g_last_error.back() == '\n' || g_last_error.back() == ' '))
            g_last_error.pop_back();
        std::replace(g_last_error.begin(), g_last_error.end(), '\n', ' ');
    }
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

std::string LastCodecLogError()
{
    std::lock_guard guard(g_line_lock);
    return g_last_error;
}

void ForgetCodecLogError()
{
    std::lock_guard guard(g_line_lock);
    g_last_error.clear();
}
