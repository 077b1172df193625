/*
 * Draws each image of the window's image list in code with QPainter and hands it out by index
 * through Icon, which builds an image on its first request and keeps it for the rest of the
 * process. Make maps an index to a drawing routine. It tests the busy-row range before its switch
 * because those eight indexes share one routine that takes the frame as a parameter. MakeIcon runs
 * every routine at two resolutions with a scaled painter, so each routine draws in the same
 * 16-unit space. Neither the cache nor the painting takes a lock.
 */
#include "mainwindow/widgets/video_image_list.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace VideoImageList {
namespace {

// Logical edge length every drawing routine assumes; all their coordinates lie within 0 to 16.
constexpr int kSize = 16;

// Renders at 16 px and at 32 px, so toolbar buttons stay sharp.
template <typename Draw>
QIcon MakeIcon(Draw draw)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kSize * scale, kSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets one set of coordinates serve both sizes: at scale 2 a rectangle
        // 1.5 wide covers 3 pixels.
        p.scale(scale, scale);
        draw(p);
        // The painter is ended before the pixmap is handed to the icon, so the icon gets the
        // finished drawing.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A small film frame: the row's source is waiting or done.
void DrawIdleRow(QPainter& p)
{
    p.setPen(QPen(QColor(60, 70, 90), 1));
    p.setBrush(QColor(90, 110, 140));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 250));
    // Four sprocket holes along the top edge and four along the bottom, at x = 3, 6, 9 and 12.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(3 + i * 3, 4.5, 1.5, 1.2));
        p.drawRect(QRectF(3 + i * 3, 10.3, 1.5, 1.2));
    }
    p.setBrush(QColor(170, 200, 240));
    p.drawRect(QRectF(4, 6.5, 8, 3));
}

// Eight dots on a ring, one of them bright; frame turns the bright one.
void DrawBusyRow(QPainter& p, int frame)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kBusyRowFrames; ++i) {
        // Dot i sits i * 45 degrees round the ring, starting at -90 so dot 0 is at the top, 5.2
        // units from the centre (8, 8).
        const double angle = (i * 45.0 - 90.0) * M_PI / 180.0;
        const QPointF at(8 + 5.2 * std::cos(angle), 8 + 5.2 * std::sin(angle));
        // How many steps dot i lags behind the lit dot: with frame 2, dot 1 has age 1 and dot 3
        // has age (2 - 3 + 8) % 8 = 7.
        const int age = (frame - i + kBusyRowFrames) % kBusyRowFrames;  // 0 = the lit dot
        QColor c(30, 120, 220);
        // Opacity falls by 28 per step of age: age 0 gives 255, age 7 gives 59.
        c.setAlpha(255 - age * 28);
        p.setBrush(c);
        p.drawEllipse(at, age == 0 ? 2.2 : 1.6, age == 0 ? 2.2 : 1.6);
    }
}

void DrawAdd(QPainter& p)
{
    p.setPen(QPen(QColor(150, 110, 30), 1));
    p.setBrush(QColor(245, 200, 90));
    QPainterPath folder;
    folder.moveTo(1.5, 4.5);
    folder.lineTo(6, 4.5);
    folder.lineTo(7.5, 6);
    folder.lineTo(14.5, 6);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.drawPath(folder);
    p.setPen(QPen(QColor(20, 140, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 1.5), QPointF(11.5, 7.5));
    p.drawLine(QPointF(8.5, 4.5), QPointF(14.5, 4.5));
}

void DrawTriangle(QPainter& p, QColor fill)
{
    QPainterPath tri;
    tri.moveTo(4, 2.5);
    tri.lineTo(13.5, 8);
    tri.lineTo(4, 13.5);
    tri.closeSubpath();
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawPath(tri);
}

void DrawSquare(QPainter& p, QColor fill)
{
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
}

void DrawBars(QPainter& p, QColor fill)
{
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3.5, 3, 3.2, 10), 1, 1);
    p.drawRoundedRect(QRectF(9.3, 3, 3.2, 10), 1, 1);
}

void DrawDelete(QPainter& p)
{
    p.setPen(QPen(QColor(200, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void DrawHelp(QPainter& p)
{
    p.setPen(QPen(QColor(30, 90, 170), 1));
    p.setBrush(QColor(70, 140, 220));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QFont f;
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
}

QIcon Make(int index)
{
    // The busy-row indexes map to frames by offset: index 50 draws frame 3.
    if (index >= kFirstBusyRowImage && index < kFirstBusyRowImage + kBusyRowFrames)
        return MakeIcon([index](QPainter& p) { DrawBusyRow(p, index - kFirstBusyRowImage); });
    switch (index) {
    case kIdleRowImage: return MakeIcon(DrawIdleRow);
    case kAddImage: return MakeIcon(DrawAdd);
    case kStartImage: return MakeIcon([](QPainter& p) { DrawTriangle(p, QColor(40, 170, 60)); });
    case kStopImage: return MakeIcon([](QPainter& p) { DrawSquare(p, QColor(210, 50, 50)); });
    case kPauseImage: return MakeIcon([](QPainter& p) { DrawBars(p, QColor(230, 160, 30)); });
    case kDeleteImage: return MakeIcon(DrawDelete);
    case kPlayVideoImage: return MakeIcon([](QPainter& p) { DrawTriangle(p, QColor(60, 120, 210)); });
    case kStopVideoImage: return MakeIcon([](QPainter& p) { DrawSquare(p, QColor(60, 120, 210)); });
    case kPauseVideoImage: return MakeIcon([](QPainter& p) { DrawBars(p, QColor(60, 120, 210)); });
    case kHelpImage: return MakeIcon(DrawHelp);
    // An unknown index yields a null icon, which Icon caches like any other.
    default: return QIcon();
    }
}

}  // namespace

QIcon Icon(int index)
{
    // Built at most once per index, null results included, so repeated requests for an unknown
    // index never redraw.
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.insert(index, Make(index));
    return *it;
}

}  // namespace VideoImageList
