// The gauge used to draw one "Status" cell of the job list: made, configured,
// drawn into a pixmap and deleted within one paint of that cell. UI thread.
#pragma once

#include "mainwindow/widgets/skin_gauge.h"

class QPixmap;

class TbsOurSkinGauge : public TbsSkinGauge {
    Q_OBJECT
public:
    explicit TbsOurSkinGauge(QWidget* parent = nullptr) : TbsSkinGauge(parent) {}

    // Renders the gauge at its own size and stretches that over all of bitmap.
    void DrawToBitmap(QPixmap* bitmap) const;
};
