/*
 * Checks that MakeJobSnapshot gives a run its own copy of a job and that CopyRunResults hands the
 * run's outcome back. The first test fills texts, a quant matrix, an option pair and the option
 * context, then takes a snapshot. It then changes or frees each of these on the job and reads the
 * snapshot, which must be unaffected, while the opened source stays one shared pointer. The second
 * test moves an output context, counters and log lines from the run to the job. FreeJobSnapshot
 * must then leave the moved output for DeleteJob to close.
 */
#include "engine/job/job_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/source/source.h"
#include "media.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

TEST(JobSnapshotTest, CopiesEverySettingDeeplyAndSharesOnlyTheSource)
{
    ConvertJob* job = NewJob();
    SourceFile* src = nullptr;
    ASSERT_EQ(SourceOpen(&src, MediaPath("mpeg4_aac.mp4").c_str(), nullptr), 0);
    job->input_files[0] = src;
    job->input_file_count = 1;
    JobSetText(&job->title, "title");
    JobSetText(&job->inter_matrix_text, "1,2,3");
    job->intra_matrix = static_cast<uint16_t*>(av_mallocz(64 * sizeof(uint16_t)));
    job->intra_matrix[63] = 77;
    _OPT_BLOCK pair {};
    // MakeOptBlock fills a name/value pair, and inserting at Count appends it.
    MakeOptBlock(&pair, "bf", "2");
    job->codec_options->Insert(pair, job->codec_options->Count);
    ASSERT_GE(av_opt_set(job->codec_option_context, "b", "123456", 0), 0);
    // A non-null list_item on the job makes the snapshot's nulling of it visible.
    job->list_item = job;
    job->video_bit_rate = 512000;

    ConvertJob* run = MakeJobSnapshot(job);
    ASSERT_NE(run, nullptr);
    // Freeing every text of the job leaves the snapshot's intact.
    JobSetText(&job->title, "edited");
    JobSetText(&job->inter_matrix_text, nullptr);
    av_freep(&job->intra_matrix);
    job->codec_options->Release();
    ASSERT_GE(av_opt_set(job->codec_option_context, "b", "1", 0), 0);

    EXPECT_STREQ(run->title, "title");
    EXPECT_STREQ(run->inter_matrix_text, "1,2,3");
    // rc_eq was never set here, so this is the NewJob default carried into the snapshot.
    EXPECT_STREQ(run->rc_eq, "tex^qComp");
    ASSERT_NE(run->intra_matrix, nullptr);
    EXPECT_EQ(run->intra_matrix[63], 77);
    ASSERT_EQ(run->codec_options->Count, 1);
    EXPECT_STREQ(run->codec_options->Items[0].name, "bf");
    // The value set before the snapshot stays in the snapshot's context, unaffected by the later
    // "1" written to the job's context.
    EXPECT_EQ(run->codec_option_context->bit_rate, 123456);
    EXPECT_EQ(run->video_bit_rate, 512000);
    EXPECT_EQ(run->list_item, nullptr);  // the run cannot reach the window
    EXPECT_EQ(run->input_files[0], src);

    FreeJobSnapshot(run);
    EXPECT_EQ(job->input_files[0], src);
    EXPECT_NE(src->ic, nullptr);  // still open for the job
    DeleteJob(job);
}

TEST(JobSnapshotTest, TheRunsResultsAndOutputsReachTheJob)
{
    ConvertJob* job = NewJob();
    // A line already on the job shows that the run's lines are appended, not swapped in.
    job->log_lines->push_back("kept");
    ConvertJob* run = MakeJobSnapshot(job);
    ASSERT_NE(run, nullptr);

    AVFormatContext* oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "null", nullptr), 0);
    run->output_files[0] = oc;
    run->output_file_count = 1;
    run->output_format = oc->oformat;  // guessed from the name
    run->result_code = 30;
    run->seconds_done = 12;
    run->audio_size = 4096;
    run->log_lines->push_back("run line");

    CopyRunResults(job, run);
    FreeJobSnapshot(run);  // must not close the moved output

    EXPECT_EQ(job->output_files[0], oc);
    EXPECT_EQ(job->output_file_count, 1);
    EXPECT_EQ(job->output_format, oc->oformat);
    EXPECT_EQ(job->result_code, 30);
    EXPECT_EQ(job->seconds_done, 12);
    EXPECT_EQ(job->audio_size, 4096);
    EXPECT_EQ(*job->log_lines, (std::vector<std::string>{"kept", "run line"}));
    DeleteJob(job);  // closes the output
}

}  // namespace
