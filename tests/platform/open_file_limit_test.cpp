#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>

#include "held_descriptors.h"

namespace {

// Puts the process's limit of open files back as it was.
class KeptFileLimit {
public:
    KeptFileLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
    ~KeptFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    const rlimit& Saved() const { return saved_; }

private:
    rlimit saved_{};
};

// Under the usual desktop soft limit of 1,024 the start-up takes the whole
// hard limit; a soft limit already at the hard one stays.
TEST(OpenFileLimitTest, StartUpRaisesTheSoftLimitToTheHardOne)
{
    KeptFileLimit kept;
    const rlim_t hard = kept.Saved().rlim_max;
    if (hard != RLIM_INFINITY && hard <= 1024) GTEST_SKIP() << "hard limit " << hard << " leaves nothing to raise";
    rlimit lowered{1024, hard};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ASSERT_EQ(OpenFileLimit(), 1024);

    const long raised = RaiseOpenFileLimit();
    EXPECT_GT(raised, 1024);
    if (hard != RLIM_INFINITY) {
        EXPECT_EQ(raised, static_cast<long>(hard));
    }
    EXPECT_EQ(OpenFileLimit(), raised);
    EXPECT_EQ(RaiseOpenFileLimit(), raised) << "a second call changes nothing";
}

// What is left under a soft limit a few descriptors above those open; the
// look leaves nothing open.
TEST(OpenFileLimitTest, DescriptorsLeftCountsUpToTheLimit)
{
    KeptFileLimit kept;
    const HeldDescriptors held;
    ASSERT_GT(held.Count(), 0);
    rlimit lowered{static_cast<rlim_t>(held.LimitLeaving(4)), kept.Saved().rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_TRUE(DescriptorsLeft(4));
    EXPECT_FALSE(DescriptorsLeft(5));
    EXPECT_EQ(HeldDescriptors().numbers, held.numbers);
}

}  // namespace
