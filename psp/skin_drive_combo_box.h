// The drive box of the PSP window: the mount points of the removable volumes,
// after a first entry "(no device)" that stands for no device at all. Choosing
// an entry runs OnChange; choosing from code does not. UI thread only.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "psp/removable_volumes.h"

inline constexpr char kNoDeviceText[] = "(no device)";

class TbsSkinDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TbsSkinDriveComboBox(QWidget* parent = nullptr);

    // Lists these volumes; the chosen mount point stays chosen when it is
    // still among them, otherwise "(no device)" is.
    void SetVolumes(const std::vector<RemovableVolume>& volumes);
    // The chosen mount point; "" for "(no device)".
    std::string MountPoint() const;
    // Chooses the entry of mount_point ("(no device)" when it has none).
    void SelectMountPoint(const std::string& mount_point);

    // Runs when the user chooses an entry.
    std::function<void()> OnChange;
};
