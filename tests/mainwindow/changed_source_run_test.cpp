// A listed source replaced on disk before Convert: the run converts the file
// as it is, and the row and the shown summary say what that is.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "engine/conversion_helpers.h"
#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "form_fixture.h"
#include "mainwindow/widgets/job_columns.h"

namespace {

namespace fs = std::filesystem;

constexpr qint64 kRunWaitMs = 240000;

std::string ShownSummary(TestVideoForm& form) { return form.VideoInfoRichEdit->toPlainText().toStdString(); }

std::string Cell(TestVideoForm& form, int column) { return form.JobRow(0)->text(column).toStdString(); }

TEST(ChangedSourceRunTest, TheRowShowsTheFileTheRunConverts)
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string source = folder + "/clip.mp4", output = folder + "/film.avi";
    fs::copy_file(MediaPath("changed_before.mp4"), source);

    TestVideoForm form;
    form.dialog_files = {QString::fromStdString(source)};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    JobCopyText(job->output_filename, output.c_str());
    form.UpdateJobRow(job);
    form.JobRow(0)->setSelected(true);
    ASSERT_EQ(form.GetCurrentJob(), job);
    EXPECT_EQ(Cell(form, kDurationColumn), "00:00:04.0");
    EXPECT_EQ(Cell(form, kSizeColumn), "160x120");
    EXPECT_NE(ShownSummary(form).find("160x120"), std::string::npos) << ShownSummary(form);

    // Another film copied over it under its name.
    const std::string fresh = folder + "/clip.new";
    fs::copy_file(MediaPath("changed_after.mp4"), fresh);
    fs::rename(fresh, source);

    form.ConvertBtnClick();
    ASSERT_NE(form.ConverterThread(), nullptr);
    QElapsedTimer clock;
    clock.start();
    while (form.ConverterThread() && clock.elapsed() < kRunWaitMs) QCoreApplication::processEvents();
    ASSERT_EQ(form.ConverterThread(), nullptr) << "the run did not end";
    ASSERT_EQ(job->result_code, 0) << GetRunFailureText(job);

    EXPECT_EQ(Cell(form, kDurationColumn), "00:00:08.0");
    EXPECT_EQ(Cell(form, kSizeColumn), "320x240");
    EXPECT_NE(ShownSummary(form).find("320x240"), std::string::npos) << ShownSummary(form);
    MediaInfo info;
    ReadMedia(output, &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 320);
    EXPECT_NEAR(video->duration, 8.0, 0.15);
    ASSERT_NE(info.First(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_NEAR(info.First(AVMEDIA_TYPE_AUDIO)->duration, 8.0, 0.15);
}

}  // namespace
