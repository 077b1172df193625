// Notices changes of the mount table: the kernel marks /proc/self/mountinfo
// with POLLPRI each time something is mounted or unmounted, which is how a
// removable disk arriving (once mounted) or leaving shows up. Polled without
// waiting from a timer on the UI thread.
#pragma once

#include <string>

class MountTableWatcher {
public:
    explicit MountTableWatcher(const std::string& mountinfo_path = "/proc/self/mountinfo");
    ~MountTableWatcher();
    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // True once for each batch of mount table changes since the last call.
    // Never blocks.
    bool Changed();

private:
    int fd_ = -1;
};
