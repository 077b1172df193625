#include "psp/mount_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

MountTableWatcher::MountTableWatcher(const std::string& mountinfo_path)
{
    fd_ = open(mountinfo_path.c_str(), O_RDONLY | O_CLOEXEC);
    // The first poll reports the table as changed; take that now so that
    // only later changes count.
    if (fd_ >= 0) Changed();
}

MountTableWatcher::~MountTableWatcher()
{
    if (fd_ >= 0) close(fd_);
}

bool MountTableWatcher::Changed()
{
    if (fd_ < 0) return false;
    pollfd entry{fd_, POLLPRI, 0};
    if (poll(&entry, 1, 0) <= 0) return false;
    return (entry.revents & (POLLPRI | POLLERR)) != 0;
}
