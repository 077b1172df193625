// The job list of the main window: adding sources by the open dialog or by a
// drop, the row texts, the selection, deleting, checking all or none.
// UI thread only.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <climits>

#include "engine/job/job.h"
#include "engine/job/output_profiles.h"
#include "engine/source/file_identity.h"
#include "engine/source/source_open.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/source_summary.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/status_cell.h"
#include "mainwindow/widgets/video_image_list.h"
#include "platform/open_file_limit.h"

namespace {

constexpr int kRowImageRole = Qt::UserRole + 1;
constexpr char kConvertingDeleteMessage[] = "You can't delete this video when it is converting";
constexpr char kConvertingOutputAddMessage[] = "You can't add this video when a conversion is writing it";
// A source needs its own descriptor and one more while it is probed.
constexpr int kDescriptorsPerSource = 2;

QStringList LocalFilesOf(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files.append(url.toLocalFile());
    return files;
}

}  // namespace

int TKIVOVideoForm::JobRowCount() const { return VideoListView->topLevelItemCount(); }

QTreeWidgetItem* TKIVOVideoForm::JobRow(int index) const { return VideoListView->topLevelItem(index); }

ConvertJob* TKIVOVideoForm::JobOfRow(const QTreeWidgetItem* row) const
{
    return row ? static_cast<ConvertJob*>(row->data(kNameColumn, Qt::UserRole).value<void*>()) : nullptr;
}

bool TKIVOVideoForm::JobRowChecked(int index) const
{
    const QTreeWidgetItem* row = JobRow(index);
    return row && row->checkState(kNameColumn) == Qt::Checked;
}

int TKIVOVideoForm::RowImage(const QTreeWidgetItem* row) const
{
    return row ? row->data(kNameColumn, kRowImageRole).toInt() : -1;
}

void TKIVOVideoForm::SetJobRowImage(QTreeWidgetItem* row, int image)
{
    if (!row) return;
    row->setData(kNameColumn, kRowImageRole, image);
    row->setIcon(kNameColumn, VideoImageList::Icon(image));
}

void TKIVOVideoForm::UpdateJobRow(ConvertJob* job)
{
    if (!job || !job->list_item) return;
    auto* row = static_cast<QTreeWidgetItem*>(job->list_item);
    const JobRowTexts texts = MakeJobRowTexts(job);
    const auto put = [row](int column, const std::optional<std::string>& text) {
        if (text) row->setText(column, QString::fromLocal8Bit(text->c_str()));
    };
    put(kNameColumn, texts.name);
    put(kTypeColumn, texts.type);
    put(kDurationColumn, texts.duration);
    put(kSizeColumn, texts.size);
    row->setText(kTargetColumn, QString::fromLocal8Bit(texts.target.c_str()));
    row->setText(kOutputFileColumn, QString::fromLocal8Bit(texts.output_file.c_str()));
    row->setText(kStatusColumn, QString());
}

FileSet TKIVOVideoForm::TakenOutputFiles(const ConvertJob* job) const
{
    FileSet taken;
    // A new job's sources count before its row is in the list.
    taken.AddSourcesOf(job);
    for (int i = 0; i < JobRowCount(); ++i) {
        const ConvertJob* other = JobOfRow(JobRow(i));
        if (!other || other == job) continue;
        taken.AddSourcesOf(other);
        taken.Add(other->output_filename);
    }
    return taken;
}

void TKIVOVideoForm::KeepOutputNameFree(ConvertJob* job)
{
    if (!job || job->output_filename[0] == '\0') return;
    const FileSet taken = TakenOutputFiles(job);
    const FreeName chosen = FreeOutputFileName(job->output_filename, job->output_number,
                                               [&](const std::string& candidate) { return taken.Holds(candidate); });
    job->output_number = chosen.number;
    if (chosen.name == job->output_filename) return;
    // A number that no longer fits leaves no name: the run refuses the job
    // rather than overwrite another row's film.
    if (!JobCopyText(job->output_filename, chosen.name.c_str())) {
        job->output_filename[0] = '\0';
        job->output_number = 0;
    }
}

bool TKIVOVideoForm::ConvertingRowWrites(const char* name) const
{
    for (int i = 0; i < JobRowCount(); ++i) {
        const ConvertJob* job = JobOfRow(JobRow(i));
        if (job && JobInUseByConversion(job) && SameOutputFile(job->output_filename, name)) return true;
    }
    return false;
}

void TKIVOVideoForm::KeepOutputsOffSourcesOf(const ConvertJob* job)
{
    FileSet sources;
    sources.AddSourcesOf(job);
    auto* generial = option_editor_ ? option_editor_->Page<GenerialPage>() : nullptr;
    for (int i = 0; i < JobRowCount(); ++i) {
        ConvertJob* other = JobOfRow(JobRow(i));
        // The converting row's name is its run's; a source of that name was refused.
        if (!other || other == job || JobInUseByConversion(other) || !sources.Holds(other->output_filename)) continue;
        KeepOutputNameFree(other);
        UpdateJobRow(other);
        if (other == CurrentJob && generial)
            generial->OutputVideoFileEdit->SetText(QFile::decodeName(other->output_filename));
    }
}

void TKIVOVideoForm::UpdateOutputChoiceStates()
{
    ConvertJob* job = GetCurrentJob();
    const bool converting = job && JobInUseByConversion(job);
    auto* generial = option_editor_ ? option_editor_->Page<GenerialPage>() : nullptr;
    auto* video = option_editor_ ? option_editor_->Page<VideoPage>() : nullptr;
    // What the field held when the run read the job was stored first; a text
    // still not taken (one refused) is dropped, not stored into the job whose
    // run has started without it.
    FocusExitDispatcher::Suspend no_exits;
    if (OutputProfileComboBox) OutputProfileComboBox->setEnabled(!converting);
    if (!generial || !video) return;
    // Loading a job enables the Target box as the job's category has it.
    if (converting) video->TargetComboBox->setEnabled(false);
    // Without a job the pages are disabled anyway.
    const bool editable = job && !converting;
    if (generial->OutputVideoFileEdit->isEnabled() == editable) return;
    generial->OutputVideoFileEdit->setEnabled(editable);
    generial->VideoFormatComboBox->setEnabled(editable);
    if (!job) return;
    // Only the controls that the run locks show the job again: the name the
    // run took, not one typed, and the format it may have guessed. Every
    // other control keeps what it shows, a text being typed included.
    CurrentJob = nullptr;  // selecting items from code stores nothing
    generial->ShowOutput(*job);
    video->ShowTarget(*job);
    CurrentJob = job;
    // Once the run is done the Target box follows the job's category again.
    if (!converting) {
        const OutputProfile* profile =
            OutputProfileComboBox ? ItemProfile(OutputProfileComboBox, OutputProfileComboBox->ItemIndex()) : nullptr;
        if (profile) video->TargetComboBox->setEnabled(ProfileOffersTargets(profile));
    }
}

bool TKIVOVideoForm::AddSourceFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // A name that does not fit the program's 1024-byte name buffers would be
    // cut into a different path: refuse it instead.
    if (name.size() >= static_cast<qsizetype>(kJobTextSize)) {
        presenter_->ShowMessage(kErrorCaption, kOpenFailedMessage);
        return false;
    }
    ConvertJob* job = OpenSourceAsJob(presenter_, name.constData());
    if (!job) return false;
    // The running conversion puts its file in place of this one when done.
    if (ConvertingRowWrites(name.constData())) {
        DeleteJob(job);
        presenter_->ShowMessage(kErrorCaption, kConvertingOutputAddMessage);
        return false;
    }
    ApplyNewJobProfile(job);

    auto* row = new JobListItem;
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
    row->setData(kNameColumn, Qt::UserRole, QVariant::fromValue(static_cast<void*>(job)));
    SetJobRowImage(row, VideoImageList::kIdleRowImage);
    job->list_item = row;
    VideoListView->addTopLevelItem(row);
    // No row writes over this source: a row named so before gets another
    // name, then this one takes a free name too.
    KeepOutputsOffSourcesOf(job);
    KeepOutputNameFree(job);
    UpdateJobRow(job);
    row->setCheckState(kNameColumn, Qt::Checked);
    return true;
}

QStringList TKIVOVideoForm::RunOpenVideoDialog()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenVideoDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Our own dialog: its name filters match extensions in either case.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(open_video_filters_);
    dialog.selectNameFilter(open_video_filters_.value(0));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

void TKIVOVideoForm::NewBtnClick() { AddSourceFiles(RunOpenVideoDialog()); }

void TKIVOVideoForm::AddDroppedFiles(const QStringList& paths)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddSourceFiles(paths);
    QApplication::restoreOverrideCursor();
}

void TKIVOVideoForm::AddSourceFiles(const QStringList& paths)
{
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (AddSourceFile(paths[i]) || DescriptorsLeft(kDescriptorsPerSource)) continue;
        // Every row holds its source open: with no descriptor left, the
        // files after this one would each fail the same way. Say so once.
        const long limit = OpenFileLimit();
        const QString text =
            QStringLiteral("Too many files are open (the limit is %1): %2 of the chosen files were not added. "
                           "Remove rows you no longer need, or raise the limit of open files, and add them again.")
                .arg(limit > 0 && limit < LONG_MAX ? QString::number(limit) : QStringLiteral("unknown"))
                .arg(paths.size() - i);
        presenter_->ShowMessage(kErrorCaption, text.toUtf8().constData());
        return;
    }
}

bool TKIVOVideoForm::ListViewWndProc(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (LocalFilesOf(drag->mimeData()).isEmpty()) return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFilesOf(drop->mimeData());
        if (files.isEmpty()) return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        AddDroppedFiles(files);
        return true;
    }
    default:
        return false;
    }
}

void TKIVOVideoForm::VideoListViewSelectItem()
{
    ConvertJob* job = nullptr;
    for (int i = 0; i < JobRowCount(); ++i) {
        QTreeWidgetItem* row = JobRow(i);
        if (row->isSelected()) {
            job = JobOfRow(row);
            break;
        }
    }
    if (!OutputPageControl) return;  // the window is going away
    // Another job is about to be shown: what was typed for the one shown so
    // far goes into it first, as leaving the field does. The focus need not
    // have moved (a screen reader selects rows without moving it).
    if (CurrentJob && job != CurrentJob) FocusExitDispatcher::Instance().ExitInPlace(OutputPageControl);
    // The pages stay enabled; their contents follow the selection.
    for (int i = 0; i < OutputPageControl->count(); ++i) {
        QWidget* page = OutputPageControl->widget(i);
        EnableControlTree(page, job != nullptr);
        page->update();
    }
    if (job) {
        ShowSourceSummary(this, job);
        LoadJobIntoControls(job);
    } else {
        ClearSourceSummary(this);
        CurrentJob = nullptr;
    }
    UpdateOutputChoiceStates();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::DeleteBtnClick()
{
    ConvertJob* job = GetCurrentJob();
    if (!job) return;
    if (JobInUseByConversion(job)) {
        presenter_->ShowMessage(kErrorCaption, kConvertingDeleteMessage);
        return;
    }
    auto* row = static_cast<QTreeWidgetItem*>(job->list_item);
    if (row) {
        const int index = VideoListView->indexOfTopLevelItem(row);
        // Deselecting first runs the selection handler: the next selected row
        // becomes the current job, or none. What was typed for the job goes
        // with it.
        {
            FocusExitDispatcher::Suspend no_exits;
            row->setSelected(false);
        }
        if (CurrentJob == job) CurrentJob = nullptr;
        RowRemoved(index);
        delete VideoListView->takeTopLevelItem(index);
    }
    job->list_item = nullptr;
    DeleteJob(job);
}

void TKIVOVideoForm::SelectAll1Click()
{
    for (int i = 0; i < JobRowCount(); ++i) JobRow(i)->setCheckState(kNameColumn, Qt::Checked);
}

void TKIVOVideoForm::UnselectAll1Click()
{
    for (int i = 0; i < JobRowCount(); ++i) JobRow(i)->setCheckState(kNameColumn, Qt::Unchecked);
}
