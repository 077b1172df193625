// Codec log capture: while a conversion sets up its encoders and decoders the
// codec library's messages are collected line by line into one process-wide
// list, which the codec log window shows. CaptureCodecLog runs on whichever
// thread logs (the conversion thread, and libavcodec's own frame threads);
// the list is read by the UI thread through Snapshot().
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

class CodecLogSink {
public:
    void Append(std::string line);
    void Clear();
    std::vector<std::string> Snapshot() const;

    // Runs reader with the lines and the number of Clear() calls so far, all
    // under the list's lock: nothing is appended or cleared while it runs.
    // reader must not call back into the list.
    template <typename Reader>
    void Read(Reader&& reader) const
    {
        std::lock_guard guard(lock_);
        reader(static_cast<const std::vector<std::string>&>(lines_), clears_);
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;  // guarded by lock_; each ends as logged
    unsigned long long clears_ = 0;   // guarded by lock_
};

// The process-wide list of captured lines.
CodecLogSink& CodecLogLines();

constexpr int kCodecLogMessageSize = 8192;  // one message holds at most 8191 chars

// Shaped as av_log's callback. Lines are assembled across calls: a message
// whose format has no newline continues the current line. A line starts with
// "[item @ address]" when the logging object has a class with an item name.
void CaptureCodecLog(void* context, int level, const char* format, va_list args);

using CodecLogCallback = void (*)(void*, int, const char*, va_list);

// The routine that writes to stderr outside the capture (av_log_default_callback).
CodecLogCallback SavedLogCallback();
void InstallCodecLogCapture();    // av_log_set_callback(CaptureCodecLog)
void RestoreSavedLogCallback();   // av_log_set_callback(SavedLogCallback())

// Forgets a half-assembled line (tests; a new conversion starts clean anyway).
void ResetCodecLogCapture();

// The text of the last line captured at error level or worse since the last
// ForgetCodecLogError(), without its "[item @ address]" and its newline:
// the library's own word for a failure ("Picture size 30000x30000 is
// invalid"). Empty when none was captured.
std::string LastCodecLogError();
void ForgetCodecLogError();
