/*
 * Builds the PSP transfer window in code, fills its two video lists and keeps them in step with
 * the removable volumes. Each listed video adds, at the same index, a list item holding its path,
 * a thumbnail in the list's image vector and a length in seconds in the list's duration array;
 * VideoRowDelegate hands each row's painting to DrawRow, which reads those three by row number.
 * The constructor fills any missing service with the program's own and lays out the controls;
 * FormCreate then makes the drive box, sets Ready and lists both sides. When the mount table is
 * watched, a timer polls it and DeviceChanged relists only if the set of removable volumes
 * differs. While a command runs, closing the window only sets the cancel flag.
 */
#include "psp/kivo_psp_video_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "engine/output/thumbnail.h"
#include "psp/mount_watcher.h"
#include "psp/psp_files.h"
#include "psp/qt_psp_dialogs.h"
#include "psp/removable_volumes.h"
#include "psp/skin_directory_edit.h"
#include "psp/skin_drive_combo_box.h"

namespace {

// Room for a 36-pixel thumbnail drawn 2 pixels down and two 18-pixel text lines at offsets 2 and
// 22 (22 + 18 = 40).
constexpr int kRowHeight = 40;
// Each tick only asks the watcher whether the table changed; relisting waits for a real change of
// volumes.
constexpr int kMountPollMs = 500;

// Draws the rows of one list through the window's draw handler.
class VideoRowDelegate : public QStyledItemDelegate {
public:
    using Draw = std::function<void(QPainter&, int, const QStyleOptionViewItem&)>;
    // The parent is the list, so the delegate is deleted with it; draw_ calls back into the
    // window.
    VideoRowDelegate(QObject* parent, Draw draw) : QStyledItemDelegate(parent), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Saving and restoring keeps the pen and brush set by the draw handler from carrying over
        // to the next row.
        painter->save();
        draw_(*painter, index.row(), option);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Full view width and a fixed height; with uniform item sizes the list can use this one
        // size for every row.
        return {option.rect.width(), kRowHeight};
    }

private:
    Draw draw_;
};

QListWidget* MakeVideoList(QWidget* parent, const char* name, const QRect& geometry, const QString& accessible)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setAccessibleName(accessible);
    list->setGeometry(geometry);
    // Several rows can be chosen so one command acts on many files.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    // Sorting stays off: row order must match the parallel image and duration arrays.
    list->setSortingEnabled(false);
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const QPoint& at,
                        const char* hint = nullptr)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Every button starts 75x25 at the given point; callers resize where they need another width.
    button->setGeometry(at.x(), at.y(), 75, 25);
    // Without this a focused button becomes the dialog's default and Enter would press it.
    button->setAutoDefault(false);
    if (hint) {
        button->setToolTip(QString::fromUtf8(hint));
        button->setAccessibleDescription(QString::fromUtf8(hint));
    }
    return button;
}

QImage ToImage(const Bitmap24& picture)
{
    // Wraps the BGR bytes without copying, each row width * 3 bytes (192 for 64 pixels); the
    // converted image owns its own pixels, so it outlives picture.
    const QImage view(picture.bgr.data(), picture.width, picture.height, picture.width * 3, QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TPSPVideoForm::TPSPVideoForm(QWidget* owner, const char* folder, PspFormServices services)
    : QDialog(owner), services_(std::move(services))
{
    // Truncates to 1023 characters plus the terminator; a null folder becomes an empty string.
    std::snprintf(OutputFolder.get(), kFolderSize, "%s", folder ? folder : "");
    if (!services_.volumes) {
        // The own_ pointers hold the defaults so the raw pointers in services_ stay valid as long
        // as the window.
        own_volumes_ = std::make_unique<SystemVolumeSource>();
        services_.volumes = own_volumes_.get();
    }
    if (!services_.dialogs) {
        own_dialogs_ = std::make_unique<QtPspDialogs>(this);
        services_.dialogs = own_dialogs_.get();
    }
    if (!services_.copy)
        services_.copy = [](const std::string& source, const std::string& target, CopyTargetMode mode,
                            const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress) {
            return CopyFileWithProgress(source, target, mode, cancel, progress);
        };
    // BuildLayout must come first: FormCreate changes the checkbox and the directory edit it
    // creates.
    BuildLayout();
    FormCreate();
    if (services_.watch_mount_table) {
        watcher_ = std::make_unique<MountTableWatcher>();
        watch_timer_ = new QTimer(this);
        watch_timer_->setInterval(kMountPollMs);
        connect(watch_timer_, &QTimer::timeout, this, [this] {
            if (watcher_->Changed()) DeviceChanged();
        });
        // If the watcher could not open the mount table, the timer exists but never starts.
        if (watcher_->IsOpen()) watch_timer_->start();
    }
}

TPSPVideoForm::~TPSPVideoForm()
{
    // The duration arrays are released here; thumbnails and child widgets go with the members and
    // the object tree.
    FolderDurations.Release();
    DeviceDurations.Release();
}

void TPSPVideoForm::BuildLayout()
{
    setObjectName(QStringLiteral("PSPVideoForm"));
    setWindowTitle(QStringLiteral("PSP Video Transfer"));
    // A title bar without the system buttons; the window closes through Close or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(530, 456);

    OutputDirectoryEdit = new TbsSkinDirectoryEdit(this);
    OutputDirectoryEdit->setObjectName(QStringLiteral("OutputDirectoryEdit"));
    OutputDirectoryEdit->setGeometry(16, 16, 205, 22);
    OutputDirectoryEdit->OnChange = [this] { OutputDirectoryEditChange(); };

    PSPVideoListBox = MakeVideoList(this, "PSPVideoListBox", {16, 48, 205, 305}, QStringLiteral("Videos in folder"));
    PSPVideoListBox->setItemDelegate(new VideoRowDelegate(PSPVideoListBox, [this](QPainter& p, int i, const QStyleOptionViewItem& o) {
        PSPVideoListBoxDrawItem(p, i, o);
    }));
    OnPSPListBox = MakeVideoList(this, "OnPSPListBox", {312, 48, 199, 305}, QStringLiteral("Videos on PSP"));
    OnPSPListBox->setItemDelegate(new VideoRowDelegate(OnPSPListBox, [this](QPainter& p, int i, const QStyleOptionViewItem& o) {
        OnPSPListBoxDrawItem(p, i, o);
    }));

    CopyToBtn = MakeButton(this, "CopyToBtn", "->", {232, 68}, "Copy to PSP");
    CopyToBtn->resize(70, 25);
    CopyFromBtn = MakeButton(this, "CopyFromBtn", "<-", {232, 108}, "Copy From PSP");
    CopyFromBtn->resize(70, 25);
    PSPVideoRefreshBtn = MakeButton(this, "PSPVideoRefreshBtn", "Refresh", {16, 360});
    bsSkinButton3 = MakeButton(this, "bsSkinButton3", "Delete", {96, 360});
    OnPSPRefreshBtn = MakeButton(this, "OnPSPRefreshBtn", "Refresh", {352, 360});
    bsSkinButton5 = MakeButton(this, "bsSkinButton5", "Delete", {432, 360});

    GenThumCheckBox = new QCheckBox(QStringLiteral("Automatically generate thumbnail."), this);
    GenThumCheckBox->setObjectName(QStringLiteral("GenThumCheckBox"));
    GenThumCheckBox->setChecked(true);

    TextStatusStdLabel = new QLabel(this);
    TextStatusStdLabel->setObjectName(QStringLiteral("TextStatusStdLabel"));
    TextStatusStdLabel->setGeometry(16, 392, 265, 16);
    // The status label, gauge and Cancel stay hidden until a copy shows them.
    TextStatusStdLabel->hide();
    CopyGauge = new QProgressBar(this);
    CopyGauge->setObjectName(QStringLiteral("CopyGauge"));
    CopyGauge->setAccessibleName(QStringLiteral("Copy progress"));
    CopyGauge->setGeometry(17, 413, 264, 20);
    CopyGauge->setRange(0, 100);
    CopyGauge->setValue(0);
    CopyGauge->hide();
    CancelBtn = MakeButton(this, "CancelBtn", "Cancel", {288, 408});
    CancelBtn->hide();
    bsSkinButton1 = MakeButton(this, "bsSkinButton1", "Close", {432, 408});

    connect(CopyToBtn, &QPushButton::clicked, this, [this] { CopyToBtnClick(); });
    connect(CopyFromBtn, &QPushButton::clicked, this, [this] { CopyFromBtnClick(); });
    connect(PSPVideoRefreshBtn, &QPushButton::clicked, this, [this] { PSPVideoRefreshBtnClick(); });
    connect(bsSkinButton3, &QPushButton::clicked, this, [this] { bsSkinButton3Click(); });
    connect(OnPSPRefreshBtn, &QPushButton::clicked, this, [this] { OnPSPRefreshBtnClick(); });
    connect(bsSkinButton5, &QPushButton::clicked, this, [this] { bsSkinButton5Click(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // Close ends the modal loop with result 1 through done, not through reject.
    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { done(1); });
}

void TPSPVideoForm::FormCreate()
{
    DriveComboBox = new TbsSkinDriveComboBox(this);
    DriveComboBox->setGeometry(312, 16, 198, 22);
    DriveComboBox->OnChange = [this] { PSPDriveComboBoxChange(); };

    GenThumCheckBox->setText(QStringLiteral("Automatically generate thumbnail of PSP video on PSP Player."));
    // As wide as its caption needs in this font, up to the Close button.
    GenThumCheckBox->setGeometry(18, 392, std::clamp(GenThumCheckBox->sizeHint().width(), 320, 410), 18);
    // Set before listing so DeviceChanged from then on acts.
    Ready = 1;

    // Kept so TakeVolumes can tell later whether the volumes changed.
    listed_volumes_ = services_.volumes->RemovableVolumes();
    DriveComboBox->SetVolumes(listed_volumes_);
    const int psp = FindPspDrive(listed_volumes_);
    // With no PSP found the drive box keeps its own default choice.
    if (psp >= 0) DriveComboBox->SelectMountPoint(listed_volumes_[static_cast<size_t>(psp)].mount_point);

    {
        // Blocks the edit's change signal so setting the text does not list the folder; the
        // listing below does it once.
        const QSignalBlocker block(OutputDirectoryEdit->Edit());
        OutputDirectoryEdit->SetText(QString::fromUtf8(OutputFolder.get()));
    }
    ClearList(PSPVideoListBox, FolderDurations, PSPImageList);
    ListVideoFolder(OutputFolder.get(), PSPVideoListBox, FolderDurations, PSPImageList);
    ListPspVideos(DriveComboBox->MountPoint());
}

void TPSPVideoForm::ClearList(QListWidget* list, _Array<unsigned int>& durations, TImageList& images)
{
    // Images, items and durations are emptied together so the three stay the same length.
    images.clear();
    list->clear();
    durations.Release();
}

void TPSPVideoForm::ListVideoFolder(const std::string& folder, QListWidget* list, _Array<unsigned int>& durations,
                                    TImageList& images)
{
    for (const std::string& path : ListVideoPaths(folder)) {
        int seconds = 0;
        // Decoded even when a .thm exists, because decoding is what reports the length in seconds.
        std::optional<Bitmap24> decoded = DecodeFirstFrame(kListImageWidth, kListImageHeight, path.c_str(), &seconds);
        QImage picture = LoadThmThumbnail(path, kListImageWidth, kListImageHeight);
        // A .thm picture wins over the first frame.
        if (picture.isNull() && decoded) picture = ToImage(*decoded);
        unsigned int length = seconds > 0 ? static_cast<unsigned int>(seconds) : 0;
        // With no picture at all the row shows a black box and its length as not known.
        if (picture.isNull()) {
            picture = QImage(kListImageWidth, kListImageHeight, QImage::Format_RGB32);
            picture.fill(Qt::black);
            length = 0;
        }
        images.push_back(picture);
        auto* item = new QListWidgetItem(QString::fromStdString(path), list);
        item->setData(Qt::AccessibleTextRole,
                      QString::fromStdString(ShownVideoName(path) + ", " + LengthText(length)));
        // Inserting at Count appends, so the duration's index matches the item's row.
        durations.Insert(length, durations.Count);
    }
}

void TPSPVideoForm::ListPspVideos(const std::string& mount_point)
{
    ClearList(OnPSPListBox, DeviceDurations, OnPSPImageList);
    // No device: the list is left empty.
    if (mount_point.empty()) return;
    const std::string root = FolderWithSlash(mount_point);
    ListVideoFolder(root + kPspVideoFolder, OnPSPListBox, DeviceDurations, OnPSPImageList);
    ListVideoFolder(root + kPspSecondVideoFolder, OnPSPListBox, DeviceDurations, OnPSPImageList);
}

QImage TPSPVideoForm::LoadThmThumbnail(const std::string& video_path, int width, int height)
{
    const std::string name = ThumbnailBeside(video_path);
    if (name.empty()) return {};
    // The ".thm" extension means nothing to the image reader: it is a JPEG.
    QImageReader reader(QString::fromStdString(name), "jpeg");
    const QImage picture = reader.read();
    if (picture.isNull()) return {};
    // Stretched without keeping proportions, so a 160x120 .thm becomes 64x36.
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void TPSPVideoForm::OutputDirectoryEditChange()
{
    ClearList(PSPVideoListBox, FolderDurations, PSPImageList);
    ListVideoFolder(OutputDirectoryEdit->Text().toStdString(), PSPVideoListBox, FolderDurations, PSPImageList);
}

void TPSPVideoForm::PSPDriveComboBoxChange() { ListPspVideos(DriveComboBox->MountPoint()); }

void TPSPVideoForm::PSPVideoListBoxDrawItem(QPainter& painter, int index, const QStyleOptionViewItem& option)
{
    DrawRow(painter, index, option, PSPVideoListBox, PSPImageList, FolderDurations);
}

void TPSPVideoForm::OnPSPListBoxDrawItem(QPainter& painter, int index, const QStyleOptionViewItem& option)
{
    DrawRow(painter, index, option, OnPSPListBox, OnPSPImageList, DeviceDurations);
}

void TPSPVideoForm::DrawRow(QPainter& painter, int index, const QStyleOptionViewItem& option,
                            const QListWidget* list, const TImageList& images, const _Array<unsigned int>& durations)
{
    // Rows without a matching item or duration draw nothing; a missing thumbnail only skips the
    // image.
    if (index < 0 || index >= list->count() || index >= durations.Count) return;
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter.fillRect(rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    if (static_cast<size_t>(index) < images.size())
        painter.drawImage(rect.left() + 2, rect.top() + 2, images[static_cast<size_t>(index)]);
    painter.setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const std::string path = list->item(index)->text().toStdString();
    // Text starts past the thumbnail, which ends at 2 + 64 pixels.
    const int text_left = rect.left() + 70;
    const int text_width = rect.right() - text_left;
    painter.drawText(QRect(text_left, rect.top() + 2, text_width, 18), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(ShownVideoName(path)));
    painter.drawText(QRect(text_left, rect.top() + 22, text_width, 18), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(LengthText(durations.Items[index])));
}

void TPSPVideoForm::DeviceChanged()
{
    if (!Ready || !DriveComboBox) return;
    if (command_running_) {
        // Relisting under a running command is held back; the flag records that a change came.
        device_change_pending_ = true;
        return;
    }
    // Listing decodes every video on this thread: only a device that came or
    // went is worth it.
    if (!TakeVolumes()) return;
    // Both lists are relisted through the Refresh handlers.
    PSPVideoRefreshBtnClick();
    OnPSPRefreshBtnClick();
}

bool TPSPVideoForm::TakeVolumes()
{
    std::vector<RemovableVolume> volumes = services_.volumes->RemovableVolumes();
    // Element-wise comparison: the same volumes in the same order mean nothing to do.
    if (volumes == listed_volumes_) return false;
    DriveComboBox->SetVolumes(volumes);
    const int psp = FindPspDrive(volumes);
    // With no PSP an empty mount point is chosen, which leaves the device list empty.
    DriveComboBox->SelectMountPoint(psp >= 0 ? volumes[static_cast<size_t>(psp)].mount_point : std::string());
    // Updated last, after the drive box shows the new volumes.
    listed_volumes_ = std::move(volumes);
    return true;
}

bool TPSPVideoForm::StillMounted(const std::string& mount_point)
{
    // Asks the volume source afresh on each call rather than trusting listed_volumes_.
    for (const RemovableVolume& volume : services_.volumes->RemovableVolumes())
        if (volume.mount_point == mount_point) return true;
    return false;
}

void TPSPVideoForm::closeEvent(QCloseEvent* event)
{
    // The copies of a running command must end before the window goes:
    // closing asks them to stop.
    if (command_running_) {
        CancelRequested = 1;
        // The close is refused; once the copies stop, the window must be closed again.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TPSPVideoForm::reject()
{
    if (command_running_) {
        // Escape is held back the same way as closing.
        CancelRequested = 1;
        return;
    }
    QDialog::reject();
}

void ShowPspVideoForm(QWidget* owner, const char* output_folder)
{
    auto* form = new TPSPVideoForm(owner, output_folder);
    // Runs modally; the explicit delete frees the window now instead of when owner is destroyed.
    form->exec();
    delete form;
}
