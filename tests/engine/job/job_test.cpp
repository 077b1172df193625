/*
 * Checks the job lifecycle: the defaults NewJob gives, that FreeJob releases each owned text,
 * buffer and object, and that an open source is closed. It also shows how the two kinds of text
 * field behave. Heap texts set through JobSetText keep null apart from empty. Fixed buffers filled
 * by JobCopyText refuse 1024 characters or more and keep their old contents, while JobSetError
 * cuts its formatted message to 1023 characters instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "media.h"

namespace {

TEST(JobTest, FreshJobHasConverterDefaults)
{
    ConvertJob* job = NewJob();
    EXPECT_EQ(job->frame_width, 0);
    EXPECT_EQ(job->frame_height, 0);
    EXPECT_EQ(job->frame_pix_fmt, -1);
    EXPECT_EQ(job->frame_rate, 25);
    EXPECT_EQ(job->frame_rate_base, 1);
    EXPECT_EQ(job->video_bit_rate, 200000);
    EXPECT_EQ(job->video_bit_rate_tolerance, 4000000);
    EXPECT_EQ(job->video_qmin, 2);
    EXPECT_EQ(job->video_qmax, 31);
    EXPECT_EQ(job->video_lmin, 236);
    EXPECT_EQ(job->video_lmax, 3658);
    EXPECT_EQ(job->video_mb_lmin, 236);
    EXPECT_EQ(job->video_mb_lmax, 3658);
    EXPECT_FLOAT_EQ(job->i_qfactor, -0.8f);
    EXPECT_FLOAT_EQ(job->b_qoffset, 1.25f);
    EXPECT_EQ(job->intra_quant_bias, 999999);
    EXPECT_EQ(job->audio_sample_rate, 44100);
    EXPECT_EQ(job->audio_channels, 2);
    EXPECT_EQ(job->audio_bit_rate, 64000);
    EXPECT_FLOAT_EQ(job->audio_qscale, -99999.0f);
    ASSERT_NE(job->rc_eq, nullptr);
    EXPECT_STREQ(job->rc_eq, "tex^qComp");
    EXPECT_EQ(job->gop_size, 12);
    EXPECT_EQ(job->me_method, 5);
    EXPECT_EQ(job->intra_dc_precision, 8);
    EXPECT_EQ(job->bit_buffer_size, 262144);
    EXPECT_EQ(job->loop_output, -1);
    EXPECT_EQ(job->top_field_first, -1);
    EXPECT_EQ(job->video_sync_method, 1);
    EXPECT_EQ(job->audio_volume, 256);
    EXPECT_FLOAT_EQ(job->mux_preload, 0.5f);
    // Each entry of max_frames starts at 2147483647.
    for (int limit : job->max_frames) EXPECT_EQ(limit, 2147483647);
    EXPECT_EQ(job->state, kJobWaiting);
    ASSERT_NE(job->codec_options, nullptr);
    EXPECT_EQ(job->codec_options->Count, 0);
    EXPECT_EQ(job->codec_options->GrowBy, 20);
    EXPECT_NE(job->codec_option_context, nullptr);
    ASSERT_NE(job->log_lines, nullptr);
    EXPECT_TRUE(job->log_lines->empty());
    EXPECT_STREQ(job->video_standard, "ntsc");
    EXPECT_EQ(job->title, nullptr);  // not set differs from empty
    // output_filename is a fixed buffer, so "not set" reads as an empty string rather than null.
    EXPECT_STREQ(job->output_filename, "");
    DeleteJob(job);
}

// Under ASan/LSan these show that FreeJob releases every owned text and
// object and touches no unset field.
TEST(JobTest, FreeJobReleasesEveryOwnedText)
{
    ConvertJob* job = NewJob();
    for (char** text : {&job->rc_override_text, &job->intra_matrix_text, &job->inter_matrix_text,
                        &job->audio_language, &job->subtitle_language, &job->title, &job->author, &job->copyright,
                        &job->comment, &job->pass_log_prefix, &job->video_device, &job->grab_device,
                        &job->audio_device})
        ASSERT_TRUE(JobSetText(text, "x"));
    job->intra_matrix = static_cast<uint16_t*>(av_mallocz(64 * sizeof(uint16_t)));
    _OPT_BLOCK block;
    ASSERT_TRUE(MakeOptBlock(&block, "mbd", "2"));
    job->codec_options->Insert(block, job->codec_options->Count);
    job->log_lines->push_back("line");
    // FreeJob releases what the job owns and nulls those pointers, but not the job itself. That is
    // why the fields can still be read afterwards and the memory is then returned with ::operator
    // delete.
    FreeJob(job);
    EXPECT_EQ(job->rc_eq, nullptr);
    EXPECT_EQ(job->title, nullptr);
    EXPECT_EQ(job->codec_options, nullptr);
    EXPECT_EQ(job->codec_option_context, nullptr);
    // The count of sources also returns to 0.
    EXPECT_EQ(job->input_file_count, 0);
    ::operator delete(job);
}

TEST(JobTest, FreeJobClosesTheSource)
{
    ConvertJob* job = NewJob();
    ASSERT_EQ(SourceOpen(&job->input_files[0], MediaPath("mpeg4_aac.mp4").c_str(), nullptr), 0);
    job->input_file_count = 1;
    DeleteJob(job);  // LSan reports the source if it stays open
}

TEST(JobTest, TextsKeepNoneApartFromEmpty)
{
    ConvertJob* job = NewJob();
    // An empty text is allocated as an empty string rather than stored as null.
    ASSERT_TRUE(JobSetText(&job->title, ""));
    ASSERT_NE(job->title, nullptr);
    EXPECT_STREQ(job->title, "");
    ASSERT_TRUE(JobSetText(&job->title, "Holiday"));
    EXPECT_STREQ(job->title, "Holiday");
    ASSERT_TRUE(JobSetText(&job->title, nullptr));
    EXPECT_EQ(job->title, nullptr);
    DeleteJob(job);
}

TEST(JobTest, FixedTextsRefuseWhatDoesNotFit)
{
    ConvertJob* job = NewJob();
    ASSERT_TRUE(JobCopyText(job->output_filename, "/videos/out.mp4"));
    // 1023 characters plus the terminator is the most a field takes, so the 1024-character text
    // must be refused.
    const std::string fits(1023, 'a');
    EXPECT_TRUE(JobCopyText(job->profile_name, fits.c_str()));
    const std::string too_long(1024, 'b');
    EXPECT_FALSE(JobCopyText(job->output_filename, too_long.c_str()));
    EXPECT_STREQ(job->output_filename, "/videos/out.mp4");  // unchanged, never cut

    // The formatted message runs past 2000 characters, yet it is stored cut to 1023 with the flag
    // set, where JobCopyText would refuse.
    JobSetError(job, "Invalid frame size: %s", std::string(2000, 'x').c_str());
    EXPECT_EQ(job->error_flag, 1);
    EXPECT_EQ(std::string(job->error_message).size(), 1023u);
    JobClearError(job);
    EXPECT_EQ(job->error_flag, 0);
    EXPECT_STREQ(job->error_message, "");
    DeleteJob(job);
}

}  // namespace
