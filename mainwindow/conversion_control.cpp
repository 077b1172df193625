// The main window's side of a conversion run: Convert, Pause and Stop, the
// end of a run, the command states, and the list, gauge and status line as
// the conversion thread reaches them. UI thread only.
#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/job/job.h"
#include "engine/shared/codec_log.h"
#include "engine/video_converter_thread.h"
#include "mainwindow/convert_button_states.h"
#include "mainwindow/dialogs/video_log_form.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/skins/window_colors.h"
#include "mainwindow/source_summary.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_gauge.h"
#include "mainwindow/widgets/status_cell.h"
#include "player/player.h"

namespace {

// Where the "Status" column shows while a run goes on, and at rest.
constexpr int kRunStatusPlace = 3;
constexpr int kRestStatusPlace = kJobColumnCount - 1;

// Scrolls the list sideways, as little as it takes, so that the column shows
// whole (or its start, when it is wider than the list).
void BringColumnIntoView(QTreeWidget* list, int column)
{
    const QHeaderView* header = list->header();
    QScrollBar* bar = list->horizontalScrollBar();
    const int left = header->sectionPosition(column);
    const int right = left + header->sectionSize(column);
    const int width = list->viewport()->width();
    if (right - bar->value() > width) bar->setValue(right - width);
    if (left < bar->value()) bar->setValue(left);
}

}  // namespace

void TKIVOVideoForm::ConvertBtnClick()
{
    if (converter_thread_) {
        // With a paused run Convert resumes it. With a running one it does
        // nothing, whatever state the buttons show: one run at a time.
        if (converter_thread_->PauseRequestedFlag.load() == 1) {
            converter_thread_->PauseRequestedFlag = 0;
            UpdateConvertButtons();
        }
        return;
    }
    if (JobRowCount() == 0) return;
    // One thing at a time: a running preview stops first.
    if (player_is_open()) StopBtnClick();

    CodecLogLines().Clear();
    // An open log window empties at once, not at its next tick.
    if (CodecLogForm) CodecLogForm->Timer1Timer();

    run_row_shift_ = 0;
    deleted_run_place_ = -1;
    converter_thread_ = std::make_unique<TVideoConverterThread>(this, &dispatcher_, conversion_steps_,
                                                                /*create_suspended=*/true);
    // Attached before the body can reach its end.
    converter_thread_->SetOnTerminate([this] { ConverterThreadDone(); });
    converter_thread_->Start();

    QHeaderView* header = VideoListView->header();
    header->moveSection(header->visualIndex(kStatusColumn), kRunStatusPlace);
    VideoListView->viewport()->update();
    UpdateConvertButtons();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::PauseConvertingBtnClick()
{
    if (!converter_thread_) return;
    converter_thread_->PauseRequestedFlag = 1;
    UpdateConvertButtons();
}

void TKIVOVideoForm::ConvertStopBtnClick()
{
    if (!converter_thread_) return;
    converter_thread_->StopRequestedFlag = 1;
    UpdateConvertButtons();
}

void TKIVOVideoForm::ConverterThreadDone()
{
    QHeaderView* header = VideoListView->header();
    header->moveSection(kRunStatusPlace, kRestStatusPlace);
    // The last place may lie past the list's right edge: the outcomes the
    // run wrote there stay in view.
    BringColumnIntoView(VideoListView, kStatusColumn);
    MainGauge->SetMaxValue(100);
    MainGauge->SetMinValue(0);
    MainGauge->SetValue(0);
    MainGauge->SetShowPercent(false);
    // At rest the gauge shows its (empty) progress text, not the last job's.
    MainGauge->SetProgressText(QString());
    MainGauge->SetShowProgressText(true);
    TotalStatusPanel->setText(QString());
    ConvertBtn->setEnabled(true);
    ConvertStopBtn->setEnabled(false);

    // The body has returned; the object only waits to be released (its
    // destructor joins a thread that is already at its end).
    converter_thread_.reset();
    run_row_shift_ = 0;
    deleted_run_place_ = -1;

    // The selected row's outcome shows in the status line, a failure with its
    // reason, as when the row is selected anew.
    if (ConvertJob* shown = GetCurrentJob(); shown && shown->state == kJobFinished) ShowSourceSummary(this, shown);

    VideoListView->viewport()->update();
    UpdateOutputChoiceStates();
    UpdatePreviewButtons();
    UpdateConvertButtons();

    if (close_after_run_) QTimer::singleShot(0, this, [this] { close(); });
}

void TKIVOVideoForm::UpdateConvertButtons()
{
    const bool has_thread = converter_thread_ != nullptr;
    const ConvertButtonStates states =
        ComputeConvertButtonStates(has_thread, has_thread && converter_thread_->PauseRequestedFlag.load() == 1,
                                   has_thread && converter_thread_->StopRequestedFlag.load() == 1);
    ConvertBtn->setEnabled(states.convert);
    PauseConvertingBtn->setEnabled(states.pause);
    ConvertStopBtn->setEnabled(states.stop);
    StartConverting1->setEnabled(states.convert);
    StartEncoding1->setEnabled(states.convert);
    PauseConverting1->setEnabled(states.pause);
    Pause1->setEnabled(states.pause);
    StopConverting1->setEnabled(states.stop);
    Stop1->setEnabled(states.stop);
}

void TKIVOVideoForm::closeEvent(QCloseEvent* event)
{
    if (!converter_thread_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The run still reaches the list and its jobs: stop it and close when it
    // has ended, without waiting for the worker here.
    close_after_run_ = true;
    converter_thread_->PauseRequestedFlag = 0;
    converter_thread_->StopRequestedFlag = 1;
    UpdateConvertButtons();
    event->ignore();
}

// --- the run's place in the list

int TKIVOVideoForm::ConversionRow() const
{
    if (!converter_thread_) return -1;
    // The run's finished job was deleted: its place is the row after it.
    if (!converter_thread_->CurrentJob) return deleted_run_place_;
    const auto* row = static_cast<QTreeWidgetItem*>(converter_thread_->CurrentJob->list_item);
    return row ? VideoListView->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(row)) : -1;
}

bool TKIVOVideoForm::JobInUseByConversion(const ConvertJob* job) const
{
    // The run's current job is in its hands from the pick until it has
    // finished, also before its state says "converting". Once finished (a
    // paused run waits between jobs) it may go.
    return job->state == kJobConverting ||
           (converter_thread_ && converter_thread_->CurrentJob == job && !converter_thread_->CurrentJobFinished);
}

void TKIVOVideoForm::RowRemoved(int index)
{
    const int place = ConversionRow();
    if (place < 0) return;
    if (!converter_thread_->CurrentJob) {
        if (index < place) {
            ++run_row_shift_;
            --deleted_run_place_;
        }
        return;
    }
    if (index < place) {
        ++run_row_shift_;
    } else if (index == place) {
        // The run's own finished job: the run goes on with the row after it,
        // and must not reach the job again.
        ++run_row_shift_;
        converter_thread_->CurrentJob = nullptr;
        deleted_run_place_ = place;
    }
}

// --- ConverterHost

int TKIVOVideoForm::RowCount() const { return JobRowCount() + run_row_shift_; }

bool TKIVOVideoForm::RowChecked(int row) const
{
    const int index = row - run_row_shift_;
    return index >= 0 && JobRowChecked(index);
}

ConvertJob* TKIVOVideoForm::RowJob(int row) const
{
    const int index = row - run_row_shift_;
    return index >= 0 ? JobOfRow(JobRow(index)) : nullptr;
}

void TKIVOVideoForm::SetRowImage(void* row, int image) { SetJobRowImage(static_cast<QTreeWidgetItem*>(row), image); }

void TKIVOVideoForm::RedrawRow(void* row)
{
    // The Status cell's text (the outcome) follows the job's state.
    if (auto* item = dynamic_cast<JobListItem*>(static_cast<QTreeWidgetItem*>(row))) item->StatusChanged();
    const QRect rect = VideoListView->visualItemRect(static_cast<QTreeWidgetItem*>(row));
    VideoListView->viewport()->update(rect);
    // The run redraws a row whenever its job's state changes: the delete
    // commands, the profile list and the output name follow the shown job's
    // state.
    if (CurrentJob && JobOfRow(static_cast<QTreeWidgetItem*>(row)) == CurrentJob) {
        UpdateOutputChoiceStates();
        UpdatePreviewButtons();
    }
}

void TKIVOVideoForm::SourceDescribedAgain(ConvertJob* job)
{
    // The run is about to convert the file as it is now: the row's length,
    // size and type, and the shown job's summary and pages, say what that is.
    UpdateJobRow(job);
    if (job && job == CurrentJob) {
        ShowSourceSummary(this, job);
        LoadJobIntoControls(job);
    }
}

void TKIVOVideoForm::SetGaugeMaxValue(int value) { MainGauge->SetMaxValue(value); }
void TKIVOVideoForm::SetGaugeMinValue(int value) { MainGauge->SetMinValue(value); }
void TKIVOVideoForm::SetGaugeValue(int value) { MainGauge->SetValue(value); }
void TKIVOVideoForm::SetGaugeShowPercent(bool on) { MainGauge->SetShowPercent(on); }
void TKIVOVideoForm::SetGaugeShowProgressText(bool on) { MainGauge->SetShowProgressText(on); }
void TKIVOVideoForm::SetGaugeProgressText(const char* text) { MainGauge->SetProgressText(QString::fromUtf8(text)); }

void TKIVOVideoForm::SetStatusFontColor(int color)
{
    const QColor text = QColorFromRGB(WindowColorToRGB(color, palette()));
    QPalette pal = TotalStatusPanel->palette();
    pal.setColor(QPalette::WindowText, text);
    TotalStatusPanel->setPalette(pal);
    // The skins' style sheet colours status-bar labels; the line's own sheet
    // wins over it, so the colour set here holds under every skin.
    const QString sheet = QStringLiteral("QLabel#TotalStatusPanel { color: %1; }").arg(text.name());
    if (TotalStatusPanel->styleSheet() != sheet) TotalStatusPanel->setStyleSheet(sheet);
}

void TKIVOVideoForm::SetStatusCaption(const char* text) { TotalStatusPanel->setText(QString::fromUtf8(text)); }

void TKIVOVideoForm::StorePendingEdits(ConvertJob* job)
{
    // Fields edit the shown job only; a field of another job holds nothing for this one.
    if (!job || job != CurrentJob || !OutputPageControl) return;
    FocusExitDispatcher::Instance().ExitInPlace(OutputPageControl);
}

int TKIVOVideoForm::ColorToRGB(int color) const { return WindowColorToRGB(color, palette()); }
