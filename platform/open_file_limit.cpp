/*
 * Raises and reports the soft limit of open files through getrlimit and setrlimit, and checks for
 * spare descriptors by actually opening them.
 */
#include "platform/open_file_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <vector>

long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A hard limit of "unlimited" is more than the kernel grants a
        // process (fs.nr_open, 1,048,576 by default): ask for that instead.
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            raised.rlim_cur = 1048576;
            // This only ever raises the limit: a soft limit already above the fallback is left
            // alone. A failure here goes unreported because the caller reads back the limit in
            // force.
            if (raised.rlim_cur > limit.rlim_cur) setrlimit(RLIMIT_NOFILE, &raised);
        }
    }
    return OpenFileLimit();
}

long OpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // A soft limit larger than a long can hold also reads as LONG_MAX.
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

bool DescriptorsLeft(int count)
{
    std::vector<int> held;
    bool left = true;
    for (int i = 0; i < count; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // An open failure other than a per-process or system limit is not a shortage, so it
            // counts as left. A count of zero or less returns true.
            left = errno != EMFILE && errno != ENFILE;
            break;
        }
        held.push_back(fd);
    }
    for (const int fd : held) close(fd);
    return left;
}
