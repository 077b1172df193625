/*
 * These tests drive the main window's job list through its public handlers, using a TestVideoForm
 * whose message boxes are recorded in presenter.shown. Files arrive either through a drag-and-drop
 * sent to the list's viewport or through the file list the fixture's open dialog returns. Each
 * added file becomes a checked, unselected row whose job points back at it through list_item. The
 * current job is the first selected row in row order, and the option controls are enabled only
 * while there is one. Delete, the check-all commands and UpdateJobRow are then exercised against
 * rows, selection and job state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "form_fixture.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/widgets/skin_gauge.h"
#include "mainwindow/widgets/video_image_list.h"

namespace {

// Reads the name column of each row in row order; tests compare it with the added media paths, so
// that column holds each file's full path.
QStringList RowNames(const TKIVOVideoForm& form)
{
    QStringList names;
    for (int i = 0; i < form.JobRowCount(); ++i) names << form.JobRow(i)->text(kNameColumn);
    return names;
}

// Sends the enter event and then the drop to the viewport, in the order a real drag delivers them.
// A failed ASSERT here returns only from this helper, so the calling test goes on and fails on its
// own checks.
void DropFiles(TKIVOVideoForm& form, const QStringList& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QWidget* target = form.VideoListView->viewport();
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_TRUE(drop.isAccepted());
}

TEST(MainWindowTest, StartsEmptyWithItsLayout)
{
    TestVideoForm form;
    // The KIVOVideoForm global is expected to point at the newest main window.
    EXPECT_EQ(KIVOVideoForm, &form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("KIVO iPod Video Converter"));
    // 676 x 583, or larger where this machine's fonts need more room.
    form.show();
    EXPECT_GE(form.width(), 676);
    EXPECT_GE(form.height(), 583);

    const QStringList captions = {"Name", "Type", "Target", "Duration", "Size", "Output File", "Status"};
    const int widths[] = {150, 50, 100, 100, 100, 150, 100};
    ASSERT_EQ(form.VideoListView->columnCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(form.VideoListView->headerItem()->text(i), captions[i]);
        EXPECT_EQ(form.VideoListView->columnWidth(i), widths[i]);
    }
    const QStringList pages = {"Generial", "Video", "Audio", "Advance Video", "Codec 1", "Codec 2", "Codec 3"};
    ASSERT_EQ(form.OutputPageControl->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(form.OutputPageControl->tabText(i), pages[i]);
        // The pages stay enabled; with no job selected their controls are not.
        EXPECT_TRUE(form.OutputPageControl->widget(i)->isEnabled());
        // With no job selected, every child widget on every page is disabled, while the page
        // widgets themselves stay enabled.
        for (QWidget* control : form.OutputPageControl->widget(i)->findChildren<QWidget*>())
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << ": no job selected";
    }
    for (const char* name : {"NewBtn", "DeleteBtn", "ConvertStopBtn", "PauseConvertingBtn", "ConvertBtn", "HelpBtn",
                             "VideoListView", "VideoInfoRichEdit", "Panel1", "ControlPanel", "OutputProfileComboBox",
                             "OutputPageControl", "TotalStatusPanel", "MainGauge", "CapacityText", "bsSkinSplitter1",
                             "bsSkinSplitter2", "bsSkinSplitter3", "PlayBtn", "VideoSlider", "VideoTimeLabel"})
        EXPECT_NE(form.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(form.GetCurrentJob(), nullptr);
    EXPECT_TRUE(form.TotalStatusPanel->text().isEmpty());
    EXPECT_EQ(form.MainGauge->width(), 149);
    EXPECT_EQ(form.CapacityText->width(), 166);
}

TEST(MainWindowTest, ToolbarHintsShowInTheStatusLine)
{
    TestVideoForm form;
    QStatusTipEvent tip(form.DeleteBtn->statusTip());
    QApplication::sendEvent(form.DeleteBtn, &tip);
    EXPECT_EQ(form.TotalStatusPanel->text(), QStringLiteral("Delete the selected  video conversion"));
    // For a status tip holding "|", only the part after the bar reaches the status line.
    QStatusTipEvent two_part(QStringLiteral("short|the long part"));
    QApplication::sendEvent(&form, &two_part);
    EXPECT_EQ(form.TotalStatusPanel->text(), QStringLiteral("the long part"));
    EXPECT_EQ(form.ConvertBtn->toolTip(), QStringLiteral("Quick Convert !"));
    EXPECT_EQ(form.NewBtn->toolTip(), QStringLiteral("Add Video Files ..."));
}

TEST(MainWindowTest, DropAddsEachOpenableFileAsACheckedRowInDropOrder)
{
    TestVideoForm form;
    // The middle file cannot be opened: it adds no row and one ERROR message, and the files on
    // either side of it are still added in their dropped order.
    DropFiles(form, {Media("mpeg4_aac.mp4"), Media("not_media.xyz"), Media("mono_22050.wav")});

    EXPECT_EQ(RowNames(form), QStringList({Media("mpeg4_aac.mp4"), Media("mono_22050.wav")}));
    ASSERT_EQ(form.presenter.shown.size(), 1u);
    EXPECT_EQ(form.presenter.shown[0].caption, "ERROR");
    for (int i = 0; i < form.JobRowCount(); ++i) {
        QTreeWidgetItem* row = form.JobRow(i);
        EXPECT_TRUE(form.JobRowChecked(i));
        EXPECT_FALSE(row->isSelected());
        // Each new row starts with the idle image and is checked but not selected.
        EXPECT_EQ(form.RowImage(row), VideoImageList::kIdleRowImage);
        ConvertJob* job = form.JobOfRow(row);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->list_item, row);
    }
    EXPECT_EQ(form.GetCurrentJob(), nullptr) << "adding selects nothing";

    // Row texts of the video source; the audio-only one has no size.
    QTreeWidgetItem* video = form.JobRow(0);
    // The type column shows the container's name list, the duration is shown as hh:mm:ss with
    // tenths (a 2-second clip gives "00:00:02.0"), and the size is shown as width x height.
    EXPECT_EQ(video->text(kTypeColumn), QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"));
    EXPECT_EQ(video->text(kDurationColumn), QStringLiteral("00:00:02.0"));
    EXPECT_EQ(video->text(kSizeColumn), QStringLiteral("320x240"));
    EXPECT_EQ(form.JobRow(1)->text(kTypeColumn), QStringLiteral("wav"));
    EXPECT_EQ(form.JobRow(1)->text(kSizeColumn), QString());
}

TEST(MainWindowTest, DropIgnoresNonFileUrls)
{
    TestVideoForm form;
    QMimeData mime;
    // A URL that is not a local file makes the enter event unaccepted, so no drop follows and no
    // row is added.
    mime.setUrls({QUrl(QStringLiteral("https://example.org/a.mp4"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.VideoListView->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(form.JobRowCount(), 0);
}

TEST(MainWindowTest, OverlongDroppedNameIsRefusedNotCut)
{
    TestVideoForm form;
    // A real file's name followed by more path: cut to 1023 bytes it would
    // name something else.
    const QString path = Media("mpeg4_aac.mp4") + QStringLiteral("/") + QString(1100, QLatin1Char('x'));
    DropFiles(form, {path});
    EXPECT_EQ(form.JobRowCount(), 0);
    EXPECT_EQ(form.presenter.shown.size(), 1u);
}

TEST(MainWindowTest, OpenDialogAddsChosenFilesInItsOrderAndCancelAddsNothing)
{
    TestVideoForm form;
    // dialog_files is still empty, which the form treats as a cancelled dialog; dialog_runs still
    // counts this call.
    form.NewBtnClick();  // cancelled: nothing chosen
    EXPECT_EQ(form.JobRowCount(), 0);
    form.dialog_files = {Media("mono_22050.wav"), Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    EXPECT_EQ(form.dialog_runs, 2);
    EXPECT_EQ(RowNames(form), form.dialog_files);
    EXPECT_TRUE(form.presenter.shown.empty());
}

TEST(MainWindowTest, CurrentJobIsTheFirstSelectedRowInRowOrder)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav"), Media("audio_first.mkv")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 3);
    // Select the last row first, then the middle one: row order wins.
    form.JobRow(2)->setSelected(true);
    form.JobRow(1)->setSelected(true);
    EXPECT_EQ(form.GetCurrentJob(), form.JobOfRow(form.JobRow(1)));
    QWidget* format = form.findChild<QWidget*>(QStringLiteral("VideoFormatComboBox"));
    ASSERT_NE(format, nullptr);
    // The format list follows the current job, being enabled with one and disabled without; the
    // first page stays enabled either way.
    EXPECT_TRUE(format->isEnabled());
    form.VideoListView->clearSelection();
    EXPECT_EQ(form.GetCurrentJob(), nullptr);
    EXPECT_FALSE(format->isEnabled());
    EXPECT_TRUE(form.OutputPageControl->widget(0)->isEnabled());
}

TEST(MainWindowTest, DeleteRemovesOnlyTheCurrentJobAndTheNextSelectedBecomesCurrent)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav"), Media("audio_first.mkv")};
    form.NewBtnClick();
    form.JobRow(0)->setSelected(true);
    form.JobRow(2)->setSelected(true);
    ConvertJob* third = form.JobOfRow(form.JobRow(2));

    // Only row 0, the first selected row, is removed; row 2 is still selected, so its job becomes
    // current. The next delete removes that job, and since the remaining row is unselected,
    // nothing is current.
    form.DeleteBtnClick();
    EXPECT_EQ(RowNames(form), QStringList({Media("mono_22050.wav"), Media("audio_first.mkv")}));
    EXPECT_EQ(form.GetCurrentJob(), third);
    form.DeleteBtnClick();
    EXPECT_EQ(RowNames(form), QStringList({Media("mono_22050.wav")}));
    EXPECT_EQ(form.GetCurrentJob(), nullptr);
    form.DeleteBtnClick();  // no current job: nothing
    EXPECT_EQ(form.JobRowCount(), 1);
    EXPECT_TRUE(form.presenter.shown.empty());
}

TEST(MainWindowTest, DeletingAConvertingJobIsRefused)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    form.JobRow(0)->setSelected(true);
    ConvertJob* job = form.GetCurrentJob();
    // The state is set by hand; a converting job is refused with the exact ERROR text, and once it
    // is finished, Delete removes it.
    job->state = kJobConverting;
    form.DeleteBtnClick();
    EXPECT_EQ(form.JobRowCount(), 1);
    ASSERT_EQ(form.presenter.shown.size(), 1u);
    EXPECT_EQ(form.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(form.presenter.shown[0].text, "You can't delete this video when it is converting");
    job->state = kJobFinished;
    form.DeleteBtnClick();
    EXPECT_EQ(form.JobRowCount(), 0);
}

TEST(MainWindowTest, SelectAllAndUnselectAllWorkOnCheckBoxesNotSelection)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav")};
    form.NewBtnClick();
    // Checking and unchecking change only the check boxes; row 1's selection survives
    // SelectAll1Click and row 0 stays unselected.
    form.UnselectAll1Click();
    EXPECT_FALSE(form.JobRowChecked(0));
    EXPECT_FALSE(form.JobRowChecked(1));
    form.JobRow(1)->setSelected(true);
    form.SelectAll1Click();
    EXPECT_TRUE(form.JobRowChecked(0));
    EXPECT_TRUE(form.JobRowChecked(1));
    EXPECT_FALSE(form.JobRow(0)->isSelected());
    EXPECT_TRUE(form.JobRow(1)->isSelected());
}

TEST(MainWindowTest, UpdateJobRowRewritesTargetAndOutputAndKeepsUnknownTexts)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    // JobCopyText fills the job's fixed text buffers and returns false when it cannot.
    ASSERT_TRUE(JobCopyText(job->profile_name, "iPod Video"));
    ASSERT_TRUE(JobCopyText(job->output_filename, "/tmp/out/clip.mp4"));
    form.UpdateJobRow(job);
    QTreeWidgetItem* row = form.JobRow(0);
    EXPECT_EQ(row->text(kTargetColumn), QStringLiteral("iPod Video"));
    EXPECT_EQ(row->text(kOutputFileColumn), QStringLiteral("/tmp/out/clip.mp4"));
    // An idle job gets an empty status column.
    EXPECT_EQ(row->text(kStatusColumn), QString());

    // A job without a source keeps the texts it had and gets the others.
    SourceFile* src = job->input_files[0];
    // With the source taken away, UpdateJobRow still rewrites the target but leaves the
    // source-based size text ("320x240") as it was. The source is put back afterwards so the job
    // is whole when the form frees it.
    job->input_files[0] = nullptr;
    job->input_file_count = 0;
    ASSERT_TRUE(JobCopyText(job->profile_name, "PSP"));
    form.UpdateJobRow(job);
    EXPECT_EQ(row->text(kTargetColumn), QStringLiteral("PSP"));
    EXPECT_EQ(row->text(kSizeColumn), QStringLiteral("320x240"));
    job->input_files[0] = src;
    job->input_file_count = 1;

    // A job made with NewJob has no row, so UpdateJobRow has nothing to change; the test frees the
    // job itself with DeleteJob.
    ConvertJob* loose = NewJob();  // no row: nothing happens
    form.UpdateJobRow(loose);
    DeleteJob(loose);
}

}  // namespace
