/*
 * Paints the gauge into a given pixmap, scaled to fill it.
 */
#include "mainwindow/widgets/our_skin_gauge.h"

#include <QPainter>
#include <QPixmap>

void TbsOurSkinGauge::DrawToBitmap(QPixmap* bitmap) const
{
    if (!bitmap || bitmap->isNull() || width() <= 0 || height() <= 0) return;
    // The gauge is painted at its own size first and then stretched, with smoothing, over the
    // whole bitmap.
    QPixmap own(size());
    own.fill(Qt::transparent);
    {
        QPainter painter(&own);
        PaintGauge(painter, QRect(QPoint(0, 0), size()));
    }
    QPainter target(bitmap);
    target.setRenderHint(QPainter::SmoothPixmapTransform);
    target.drawPixmap(QRect(0, 0, bitmap->width(), bitmap->height()), own);
}
