/*
 * Checks that MountTableWatcher, built on the default mount table or on a given path, reports
 * through Changed() whether the table changed since the last call. Each change is reported once.
 */
#include "psp/mount_watcher.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(MountWatcherTest, QuietTableReportsNoChange)
{
    MountTableWatcher watcher;
    ASSERT_TRUE(watcher.IsOpen());
    // A table that nobody changes reports nothing, even when asked twice in a row.
    EXPECT_FALSE(watcher.Changed());
    EXPECT_FALSE(watcher.Changed());
}

TEST(MountWatcherTest, MissingTableNeverReportsAChange)
{
    // A path that cannot be opened leaves the watcher closed, and Changed() is then false.
    MountTableWatcher watcher("/nonexistent/mountinfo");
    EXPECT_FALSE(watcher.IsOpen());
    EXPECT_FALSE(watcher.Changed());
}

// A mount in a private mount namespace of a child process is seen once.
TEST(MountWatcherTest, MountIsSeenOnce)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child makes its own user and mount namespaces so that it can mount without root and the
    // host stays untouched. Making "/" recursively private keeps the tmpfs from spreading back
    // out.
    if (child == 0) {
        // 2: this machine does not let us have a mount namespace of our own.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(2);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
        MountTableWatcher watcher;
        // Exit code 2 means the namespace is not available and the test is skipped. Code 3 means a
        // fresh watcher already saw a change, and code 4 means the mount and unmount sequence came
        // out wrong.
        if (!watcher.IsOpen() || watcher.Changed()) _exit(3);
        if (mount("none", "/tmp", "tmpfs", 0, nullptr) != 0) _exit(2);
        const bool seen = watcher.Changed();
        // The same mount must not be reported a second time.
        const bool seen_again = watcher.Changed();
        umount("/tmp");
        const bool unmount_seen = watcher.Changed();
        _exit(seen && !seen_again && unmount_seen ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
