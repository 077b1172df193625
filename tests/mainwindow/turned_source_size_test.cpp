// A phone clip whose display matrix turns it shows its upright size in the
// job list and in the source summary, as the conversion writes it; the row
// shows the size of the video stream the job converts.
#include <gtest/gtest.h>

#include <string>

#include "engine/job/job.h"
#include "engine/source/source_open.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/source_summary.h"
#include "media.h"

namespace {

TEST(TurnedSourceSizeTest, RowAndSummaryShowTheUprightSize)
{
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("rotate_90.mp4").c_str());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(MakeJobRowTexts(job).size.value_or(""), "36x64");
    std::string summary;
    for (const SummaryLine& line : MakeSourceSummary(job)) summary += line.text + "\n";
    EXPECT_NE(summary.find("Size:       36x64\n"), std::string::npos) << summary;
    DeleteJob(job);
}

// A cover picture stored as a second video track: the row shows the film's
// size, the picture the job converts, not the cover's.
TEST(TurnedSourceSizeTest, RowShowsTheSizeOfTheStreamTheJobConverts)
{
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath("film_with_cover_track.mp4").c_str());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(MakeJobRowTexts(job).size.value_or(""), "160x120");
    DeleteJob(job);
}

}  // namespace
