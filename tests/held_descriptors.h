// The descriptors the process holds, for tests that lower its limit of open
// files (a limit bounds the numbers of new descriptors, not how many are held).
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <set>

struct HeldDescriptors {
    std::set<int> numbers;

    HeldDescriptors()
    {
        if (DIR* dir = opendir("/proc/self/fd")) {
            const int own = dirfd(dir);
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                const int fd = std::atoi(entry->d_name);
                if (fd != own) numbers.insert(fd);
            }
            closedir(dir);
        }
    }
    int Count() const { return static_cast<int>(numbers.size()); }

    // The soft limit under which exactly spare more descriptors can be opened.
    int LimitLeaving(int spare) const
    {
        int limit = 0;
        for (int free = 0; free < spare; ++limit)
            if (!numbers.count(limit)) ++free;
        return limit;
    }
};
