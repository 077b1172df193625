/*
 * Checks the text a job row shows: the source duration formatted as hours, minutes, seconds and
 * tenths, and a job with no source.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "engine/job/job.h"
#include "mainwindow/job_row_texts.h"

namespace {

struct DurationCase {
    int64_t us;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const DurationCase& c) { return os << c.us; }

// Tenths are cut off, not rounded: 999999 us is 0.999999 s and shows ".9". Hours take as many
// digits as they need: 100 hours gives "100".
const DurationCase kDurationCases[] = {
    {AV_NOPTS_VALUE, "N/A"},
    {0, "00:00:00.0"},
    {3723450000, "01:02:03.4"},  // tenths truncated
    {999999, "00:00:00.9"},
    {59999999, "00:00:59.9"},
    {int64_t{100} * 3600 * 1000000, "100:00:00.0"},
};

class SourceDurationTextTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(SourceDurationTextTest, Formats)
{
    EXPECT_EQ(FormatSourceDuration(GetParam().us), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceDurationTextTest, ::testing::ValuesIn(kDurationCases));

TEST(JobRowTextsTest, JobWithoutSourceLeavesSourceColumnsAlone)
{
    ConvertJob* job = NewJob();
    ASSERT_TRUE(JobCopyText(job->output_filename, "a.mp4"));
    const JobRowTexts texts = MakeJobRowTexts(job);
    // With no source these four stay unset, while the output name is still shown and the target is
    // empty.
    EXPECT_FALSE(texts.name || texts.type || texts.duration || texts.size);
    EXPECT_EQ(texts.output_file, "a.mp4");
    EXPECT_EQ(texts.target, "");
    DeleteJob(job);
}

}  // namespace
