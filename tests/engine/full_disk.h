// A full disk for the span of a scope: no file of this process may grow past
// a few bytes (a soft file size limit, with the signal it sends ignored, so a
// write past it fails with EFBIG, "File too large"). Files written before
// stay as they are; the limit and the signal's handling come back at the end.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FullDisk {
public:
    explicit FullDisk(rlim_t bytes = 1024)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
};
