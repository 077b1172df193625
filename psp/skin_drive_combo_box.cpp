/*
 * Keeps "(no device)" at index 0 with empty data, and one entry per mount point whose data and
 * tooltip are its path. MountPoint reads the current choice back from the current item's data.
 */
#include "psp/skin_drive_combo_box.h"

#include <QSignalBlocker>

TbsSkinDriveComboBox::TbsSkinDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("DriveComboBox"));
    setAccessibleName(QStringLiteral("PSP drive"));
    addItem(QString::fromUtf8(kNoDeviceText), QString());
    connect(this, &QComboBox::activated, this, [this] {
        if (OnChange) OnChange();
    });
}

void TbsSkinDriveComboBox::SetVolumes(const std::vector<RemovableVolume>& volumes)
{
    // The choice is read before clear() so it can be picked again afterwards; the blocker keeps
    // the rebuild's index changes from reaching listeners.
    const std::string chosen = MountPoint();
    const QSignalBlocker block(this);
    clear();
    addItem(QString::fromUtf8(kNoDeviceText), QString());
    for (const RemovableVolume& volume : volumes) {
        const QString path = QString::fromStdString(volume.mount_point);
        addItem(path, path);
        setItemData(count() - 1, path, Qt::ToolTipRole);
    }
    SelectMountPoint(chosen);
}

std::string TbsSkinDriveComboBox::MountPoint() const
{
    return currentData().toString().toStdString();
}

void TbsSkinDriveComboBox::SelectMountPoint(const std::string& mount_point)
{
    const QSignalBlocker block(this);
    // An empty mount point, or one no entry holds, falls back to index 0, which is "(no device)".
    const int index = mount_point.empty() ? -1 : findData(QString::fromStdString(mount_point));
    setCurrentIndex(index < 0 ? 0 : index);
}
