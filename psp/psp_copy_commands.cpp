// The PSP window's commands that change files: copying to and from the
// device, cancelling, listing again and deleting. The copies and the
// thumbnail making run on a worker thread, one at a time, while the UI thread
// spins a local event loop: the window repaints, shows progress and takes
// Cancel, and every other control is disabled until the command ends.
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "engine/output/thumbnail.h"
#include "platform/qt_ui_dispatcher.h"
#include "psp/kivo_psp_video_form.h"
#include "psp/psp_dialogs.h"
#include "psp/psp_files.h"
#include "psp/skin_directory_edit.h"
#include "psp/skin_drive_combo_box.h"

#include <unistd.h>

namespace {

constexpr char kErrorCaption[] = "ERROR";
constexpr char kCantMoveText[] = "Can't move file to PSP!";
constexpr char kNoFreeNameText[] = "No free video name is left on PSP!";
constexpr int kGaugeUpdateMs = 100;

}  // namespace

std::vector<std::string> TPSPVideoForm::SelectedPaths(const QListWidget* list) const
{
    std::vector<std::string> paths;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected()) paths.push_back(list->item(row)->text().toStdString());
    return paths;
}

void TPSPVideoForm::BeginCommand()
{
    command_running_ = true;
    for (QWidget* control : std::initializer_list<QWidget*>{
             OutputDirectoryEdit, PSPVideoListBox, DriveComboBox, OnPSPListBox, CopyToBtn, CopyFromBtn,
             PSPVideoRefreshBtn, bsSkinButton3, OnPSPRefreshBtn, bsSkinButton5, GenThumCheckBox, bsSkinButton1})
        control->setEnabled(false);
}

void TPSPVideoForm::ShowCopyControls(bool copying)
{
    TextStatusStdLabel->setVisible(copying);
    CopyGauge->setVisible(copying);
    CancelBtn->setVisible(copying);
    GenThumCheckBox->setVisible(!copying);
    if (copying) CopyGauge->setValue(0);
}

void TPSPVideoForm::EndCommand()
{
    for (QWidget* control : std::initializer_list<QWidget*>{
             OutputDirectoryEdit, PSPVideoListBox, DriveComboBox, OnPSPListBox, CopyToBtn, CopyFromBtn,
             PSPVideoRefreshBtn, bsSkinButton3, OnPSPRefreshBtn, bsSkinButton5, GenThumCheckBox, bsSkinButton1})
        control->setEnabled(true);
    command_running_ = false;
    if (device_change_pending_) {
        // The refresh below then also picks up the device that came or went.
        device_change_pending_ = false;
        TakeVolumes();
    }
    PSPVideoRefreshBtnClick();
    OnPSPRefreshBtnClick();
}

void TPSPVideoForm::RunOnWorker(const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer gauge_timer;
    gauge_timer.setInterval(kGaugeUpdateMs);
    auto update_gauge = [this] {
        // The gauge holds ints: bring large sizes down to a range it can take.
        uint64_t total = progress_total_.load();
        uint64_t copied = progress_copied_.load();
        while (total > 0x7FFFFFFF) {
            total >>= 1;
            copied >>= 1;
        }
        CopyGauge->setRange(0, total > 0 ? static_cast<int>(total) : 1);
        CopyGauge->setValue(static_cast<int>(std::min(copied, total)));
    };
    connect(&gauge_timer, &QTimer::timeout, this, update_gauge);
    progress_total_ = 0;
    progress_copied_ = 0;
    gauge_timer.start();
    // The worker ends the loop through our dispatcher: it makes no Qt event.
    QtUiDispatcher ui;
    std::thread worker([&] {
        work();
        ui.Post([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    gauge_timer.stop();
    update_gauge();
}

CopyResult TPSPVideoForm::RunCopy(const std::string& source, const std::string& target, CopyTargetMode mode)
{
    CopyResult result = CopyResult::kFailed;
    RunOnWorker([&] {
        result = services_.copy(source, target, mode, CancelRequested, [this](uint64_t total, uint64_t copied) {
            progress_total_ = total;
            progress_copied_ = copied;
        });
    });
    return result;
}

void TPSPVideoForm::MakeDeviceThumbnail(const std::string& video_path)
{
    const std::string name = ThmThumbnailName(video_path.c_str());
    if (name.empty() || CancelRequested) return;
    // Made under a temporary name and renamed over the final one, so that
    // nothing is written through a link and no half-written picture stays.
    const size_t slash = name.rfind('/');
    std::string temp = name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".part-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return;
    ::close(fd);
    bool made = false;
    RunOnWorker([&] {
        made = MakeThmThumbnail(video_path.c_str(), temp.c_str(), kDeviceThumbnailWidth, kDeviceThumbnailHeight,
                                nullptr);
    });
    if (!made || std::rename(temp.c_str(), name.c_str()) != 0) unlink(temp.c_str());
}

void TPSPVideoForm::CopyToBtnClick()
{
    CancelRequested = 0;
    // Never the system disk: without a chosen device, or with one that has
    // gone since the box was filled, there is nowhere to copy to.
    const std::string mount_point = DriveComboBox->MountPoint();
    const std::string root = FolderWithSlash(mount_point) + kPspRootFolder;
    const std::string folder = FolderWithSlash(mount_point) + kPspVideoFolder;
    if (mount_point.empty() || !StillMounted(mount_point) || !EnsureFolder(root) || !EnsureFolder(folder)) {
        services_.dialogs->ShowMessage(kErrorCaption, kCantMoveText);
        return;
    }

    const std::vector<std::string> rows = SelectedPaths(PSPVideoListBox);
    const bool make_thumbnails = GenThumCheckBox->isChecked();
    BeginCommand();
    if (!rows.empty()) ShowCopyControls(true);
    for (const std::string& row : rows) {
        const std::optional<std::string> target = NextFreePspName(folder);
        if (!target) {
            services_.dialogs->ShowMessage(kErrorCaption, kNoFreeNameText);
            continue;
        }
        TextStatusStdLabel->setText(QStringLiteral("Copy ") + QString::fromStdString(ShownVideoName(row)));
        if (RunCopy(row, *target, CopyTargetMode::kNewFile) != CopyResult::kCopied) continue;
        const std::string thumbnail = ThumbnailBeside(row);
        if (!thumbnail.empty()) {
            const std::string target_thumbnail = ThmThumbnailName(target->c_str());
            if (!target_thumbnail.empty()) RunCopy(thumbnail, target_thumbnail, CopyTargetMode::kReplace);
        } else if (make_thumbnails) {
            MakeDeviceThumbnail(*target);
        }
    }
    if (!rows.empty()) ShowCopyControls(false);
    EndCommand();
}

void TPSPVideoForm::CopyFromBtnClick()
{
    const std::string folder_text = OutputDirectoryEdit->Text().toStdString();
    CancelRequested = 0;
    const std::vector<std::string> rows = SelectedPaths(OnPSPListBox);
    BeginCommand();
    // Without a folder there is nowhere to copy to (not the root folder).
    if (!rows.empty() && !folder_text.empty()) {
        const std::string folder = FolderWithSlash(folder_text);
        ShowCopyControls(true);
        for (const std::string& row : rows) {
            const std::string target = folder + ShownVideoName(row);
            TextStatusStdLabel->setText(QStringLiteral("Copy ") + QString::fromStdString(ShownVideoName(row)));
            if (RunCopy(row, target, CopyTargetMode::kReplace) != CopyResult::kCopied) continue;
            const std::string thumbnail = ThumbnailBeside(row);
            const std::string target_thumbnail = ThmThumbnailName(target.c_str());
            if (!thumbnail.empty() && !target_thumbnail.empty())
                RunCopy(thumbnail, target_thumbnail, CopyTargetMode::kReplace);
        }
        ShowCopyControls(false);
    }
    EndCommand();
}

void TPSPVideoForm::CancelBtnClick() { CancelRequested = 1; }

void TPSPVideoForm::PSPVideoRefreshBtnClick()
{
    ClearList(PSPVideoListBox, FolderDurations, PSPImageList);
    ListVideoFolder(OutputDirectoryEdit->Text().toStdString(), PSPVideoListBox, FolderDurations, PSPImageList);
}

void TPSPVideoForm::OnPSPRefreshBtnClick() { ListPspVideos(DriveComboBox->MountPoint()); }

void TPSPVideoForm::DeleteSelected(QListWidget* list)
{
    const std::vector<std::string> rows = SelectedPaths(list);
    BeginCommand();
    if (!rows.empty() &&
        services_.dialogs->AskOkCancel("Query", "Do you realy want to delete video file?")) {
        for (const std::string& row : rows) DeleteVideoFile(row);
    }
    EndCommand();
}

void TPSPVideoForm::bsSkinButton3Click() { DeleteSelected(PSPVideoListBox); }

void TPSPVideoForm::bsSkinButton5Click() { DeleteSelected(OnPSPListBox); }
