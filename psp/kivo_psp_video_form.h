// TPSPVideoForm: the modal window "PSP Video Transfer" that moves videos
// between a folder of the computer and the memory stick of a PSP mounted as
// a removable volume. Owns the two video lists (item texts, thumbnails and
// lengths in parallel), the drive box and the copy controls. Everything runs
// on the UI thread except the file copies and thumbnail making, which run on
// a worker thread while the window keeps processing events; the worker only
// touches the cancel flag and its own progress counters.
#pragma once

#include <QDialog>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/shared/array.h"
#include "engine/shared/buffer_ptr.h"
#include "psp/file_copy.h"
#include "psp/removable_volumes.h"

class MountTableWatcher;
class PspDialogs;
class QCheckBox;
class QLabel;
class QListWidget;
class QPainter;
class QProgressBar;
class QPushButton;
class QStyleOptionViewItem;
class QTimer;
class TbsSkinDirectoryEdit;
class TbsSkinDriveComboBox;

// What the window reaches outside itself; a null member means the program's own.
struct PspFormServices {
    VolumeSource* volumes = nullptr;  // the machine's removable volumes
    PspDialogs* dialogs = nullptr;    // message boxes owned by the window
    // The copy routine run on the worker (CopyFileWithProgress).
    std::function<CopyResult(const std::string& source, const std::string& target, CopyTargetMode mode,
                             const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress)>
        copy;
    // Watch the mount table for devices arriving or leaving (off in tests,
    // which call DeviceChanged themselves).
    bool watch_mount_table = true;
};

// Thumbnails of a list, one per row, each kListImageWidth x kListImageHeight.
using TImageList = std::vector<QImage>;

class TPSPVideoForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListImageWidth = 64;
    static constexpr int kListImageHeight = 36;
    static constexpr int kDeviceThumbnailWidth = 160;
    static constexpr int kDeviceThumbnailHeight = 120;
    static constexpr int kFolderSize = 1024;

    // folder: the computer-side folder (at most 1023 characters are kept).
    TPSPVideoForm(QWidget* owner, const char* folder, PspFormServices services = {});
    ~TPSPVideoForm() override;

    // --- controls (objectName = member name)
    TbsSkinDirectoryEdit* OutputDirectoryEdit = nullptr;
    QListWidget* PSPVideoListBox = nullptr;
    TImageList PSPImageList;
    TbsSkinDriveComboBox* DriveComboBox = nullptr;  // made by FormCreate
    QListWidget* OnPSPListBox = nullptr;
    TImageList OnPSPImageList;
    QPushButton* CopyToBtn = nullptr;
    QPushButton* CopyFromBtn = nullptr;
    QPushButton* PSPVideoRefreshBtn = nullptr;
    QPushButton* bsSkinButton3 = nullptr;  // "Delete" under the folder list
    QPushButton* OnPSPRefreshBtn = nullptr;
    QPushButton* bsSkinButton5 = nullptr;  // "Delete" under the device list
    QCheckBox* GenThumCheckBox = nullptr;
    QLabel* TextStatusStdLabel = nullptr;
    QProgressBar* CopyGauge = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* bsSkinButton1 = nullptr;  // "Close"

    // --- fields
    _bufferPtr<char> OutputFolder{kFolderSize};
    // 1 once Cancel was pressed during a copy command; read by the worker.
    std::atomic<uint8_t> CancelRequested{0};
    _Array<unsigned int> FolderDurations{512};  // seconds per row of the folder list; 0 = not known
    _Array<unsigned int> DeviceDurations{512};  // the same for the device list
    uint8_t Ready = 0;                          // 1 once FormCreate made the drive box

    // --- lists (kivo_psp_video_form.cpp)
    // Appends the videos of folder to the list (without emptying it first).
    void ListVideoFolder(const std::string& folder, QListWidget* list, _Array<unsigned int>& durations,
                         TImageList& images);
    // Empties the device list and lists the device's two video folders below
    // mount_point into it; "" (no device) lists nothing.
    void ListPspVideos(const std::string& mount_point);
    // The video's ".thm" picture stretched to width x height, or a null image.
    static QImage LoadThmThumbnail(const std::string& video_path, int width, int height);
    void OutputDirectoryEditChange();
    void PSPDriveComboBoxChange();
    void PSPVideoListBoxDrawItem(QPainter& painter, int index, const QStyleOptionViewItem& option);
    void OnPSPListBoxDrawItem(QPainter& painter, int index, const QStyleOptionViewItem& option);

    // The mount table changed: when a removable volume arrived or left, find
    // the PSP again and list both sides again; any other change (a mount
    // elsewhere on the machine) is ignored. Ignored before FormCreate; held
    // back until a running command ends.
    void DeviceChanged();

    // --- commands (psp_copy_commands.cpp)
    void CopyToBtnClick();
    void CopyFromBtnClick();
    void CancelBtnClick();
    void PSPVideoRefreshBtnClick();
    void OnPSPRefreshBtnClick();
    void bsSkinButton3Click();
    void bsSkinButton5Click();

    // True while a copy or delete command runs.
    bool CommandRunning() const { return command_running_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildLayout();
    void FormCreate();
    void DrawRow(QPainter& painter, int index, const QStyleOptionViewItem& option, const QListWidget* list,
                 const TImageList& images, const _Array<unsigned int>& durations);
    void ClearList(QListWidget* list, _Array<unsigned int>& durations, TImageList& images);
    std::vector<std::string> SelectedPaths(const QListWidget* list) const;
    // Reads the removable volumes; when they differ from those the drive box
    // lists, lists them and chooses the PSP among them ("(no device)" when
    // none). False when they are the same.
    bool TakeVolumes();
    // Whether mount_point is still a mounted removable volume.
    bool StillMounted(const std::string& mount_point);

    // Copy commands: controls during a command, and the worker.
    void BeginCommand();
    void ShowCopyControls(bool copying);
    void EndCommand();
    void RunOnWorker(const std::function<void()>& work);
    CopyResult RunCopy(const std::string& source, const std::string& target, CopyTargetMode mode);
    void MakeDeviceThumbnail(const std::string& video_path);
    void DeleteSelected(QListWidget* list);

    PspFormServices services_;
    std::unique_ptr<VolumeSource> own_volumes_;
    std::unique_ptr<PspDialogs> own_dialogs_;
    std::unique_ptr<MountTableWatcher> watcher_;
    QTimer* watch_timer_ = nullptr;
    bool command_running_ = false;
    bool device_change_pending_ = false;
    std::vector<RemovableVolume> listed_volumes_;  // what the drive box lists
    // Progress of the running copy, written by the worker (bytes).
    std::atomic<uint64_t> progress_total_{0};
    std::atomic<uint64_t> progress_copied_{0};
};

// The menu command's entry point: shows the PSP window modally with the
// default output folder as its computer-side folder, owned by owner, and
// deletes it once it is closed.
void ShowPspVideoForm(QWidget* owner, const char* output_folder);
