// Copying one file with progress and cancel: the copy routine the PSP window
// runs on a worker thread. The data is moved in chunks by the kernel
// (copy_file_range, falling back to read/write), so the copy goes as fast as
// cp while a progress routine is told at least every kProgressInterval and a
// cancel flag is looked at between chunks. A copy counts as done only once
// its data is synced; a cancelled or failed copy leaves no partial file.
// No Qt; runs on whichever thread calls it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

enum class CopyResult { kCopied, kCancelled, kFailed };

enum class CopyTargetMode {
    // The target must not exist (not even as a dangling link); it is created
    // exclusively and never through a link. Used for the device's new names.
    kNewFile,
    // The target is replaced once the copy is complete: the data goes to a
    // new file beside it, which is renamed over it (a link at the target is
    // replaced, not followed; the old file stays until the copy is done).
    kReplace,
};

// total and copied in bytes; called on the copying thread.
using CopyProgressRoutine = std::function<void(uint64_t total, uint64_t copied)>;

// Progress is reported when a copy starts, at most this far apart while it
// runs (given chunks of at most kCopyChunkBytes arrive that fast), and at its end.
inline constexpr std::chrono::milliseconds kProgressInterval{100};
inline constexpr size_t kCopyChunkBytes = 1 << 20;

// Copies source to target. cancel set to non-zero (by any thread) stops the
// copy at its next chunk; a flag already set when the copy starts copies
// nothing and creates nothing. error (may be nullptr) receives a short reason
// when the result is kFailed.
CopyResult CopyFileWithProgress(const std::string& source, const std::string& target, CopyTargetMode mode,
                                const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress,
                                std::string* error = nullptr);
