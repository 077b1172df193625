/*
 * Draws the Status column of the job list from the job pointer stored on the Name column.
 * MakeStatusCell turns a job into a default cell, a coloured result text or gauge settings. The
 * delegate paints that text itself, or it configures a TbsOurSkinGauge and copies it into the cell
 * through a pixmap. JobListItem gives only the result text as the cell's display and accessible
 * text.
 */
#include "mainwindow/widgets/status_cell.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cstdio>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "mainwindow/skins/readable_colors.h"
#include "mainwindow/widgets/job_columns.h"
#include "mainwindow/widgets/our_skin_gauge.h"

std::string FormatElapsedSeconds(int seconds)
{
    char text[64];
    // Hours are not wrapped, e.g. 3725 seconds gives "01:02:05".
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

ConvertJob* JobOfIndex(const QModelIndex& index)
{
    const QModelIndex first = index.siblingAtColumn(kNameColumn);
    // A missing pointer yields null, which MakeStatusCell treats like a waiting job.
    return static_cast<ConvertJob*>(first.data(Qt::UserRole).value<void*>());
}

StatusCell MakeStatusCell(const ConvertJob* job)
{
    StatusCell cell;
    // A null or waiting job keeps kind kDefault, which the delegate leaves to the standard
    // painting.
    if (!job || job->state == kJobWaiting) return cell;
    if (job->state == kJobFinished) {
        cell.kind = StatusCell::kResultText;
        const bool ok = job->result_code == 0;
        cell.text = ok ? QStringLiteral("Success") : QStringLiteral("Fail");
        cell.color = ok ? QColor(Qt::blue) : QColor(Qt::red);
        return cell;
    }
    cell.kind = StatusCell::kGauge;
    // The duration as the source was opened: the run is reading the source.
    const SourceFile* src = job->input_file_count > 0 ? job->input_files[0] : nullptr;
    // AV_NOPTS_VALUE stands for an unknown duration, also when there is no first input or it has
    // no opened context.
    const int64_t duration = src && src->ic ? src->description.duration : AV_NOPTS_VALUE;
    if (duration != AV_NOPTS_VALUE) {
        cell.show_percent = true;
        // The duration is divided into whole seconds, e.g. 90500000 gives a maximum of 90, against
        // which seconds_done is shown.
        cell.max_value = static_cast<int>(duration / 1000000);
        cell.min_value = 0;
        cell.value = job->seconds_done;
    } else {
        // Without a duration, the elapsed time is shown as text over an empty bar.
        cell.show_progress_text = true;
        cell.progress_text = QString::fromStdString(FormatElapsedSeconds(job->seconds_done));
        cell.max_value = 100;
        cell.min_value = 0;
        cell.value = 0;
    }
    return cell;
}

QVariant JobListItem::data(int column, int role) const
{
    if (column == kStatusColumn && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) {
        const auto* job = static_cast<const ConvertJob*>(QTreeWidgetItem::data(kNameColumn, Qt::UserRole).value<void*>());
        const StatusCell cell = MakeStatusCell(job);
        // Gauge cells and default cells return empty text, so no item text appears under the
        // painted cell.
        return cell.kind == StatusCell::kResultText ? cell.text : QString();
    }
    return QTreeWidgetItem::data(column, role);
}

StatusCellDelegate::StatusCellDelegate(QObject* parent, const QString* gauge_skin)
    : QStyledItemDelegate(parent), gauge_skin_(gauge_skin)
{
}

void StatusCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ConvertJob* job = index.column() == kStatusColumn ? JobOfIndex(index) : nullptr;
    const StatusCell cell = MakeStatusCell(job);
    if (cell.kind == StatusCell::kDefault) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect r = option.rect;
    const QWidget* view = option.widget;

    if (cell.kind == StatusCell::kResultText) {
        const bool selected = option.state & QStyle::State_Selected;
        const QBrush background = selected ? option.palette.brush(QPalette::Highlight)
                                           : option.palette.brush(QPalette::Base);
        painter->fillRect(r, background);
        painter->save();
        painter->setClipRect(r);
        painter->setFont(option.font);
        // Blue or red, in the shade of that hue that stands out from the row.
        painter->setPen(ShadeReaching(cell.color, background.color()));
        const int h = QFontMetrics(option.font).height();
        // Centred vertically from the font height: a 20-pixel row and a 14-pixel font put the
        // text's top 3 pixels below the row's top.
        const QRect text_rect(r.left(), r.top() + r.height() / 2 - h / 2, r.width(), h);
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, cell.text);
        painter->restore();
        if (option.state & QStyle::State_HasFocus && view) {
            QStyleOptionFocusRect focus;
            focus.initFrom(view);
            focus.rect = r.adjusted(-1, 0, 0, 0);
            focus.state |= QStyle::State_KeyboardFocusChange;
            view->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
        }
        return;
    }

    // Converting: a gauge drawn off-screen at the cell's size, 1 pixel inside it.
    const QSize bitmap_size(r.width() - 1, r.height() - 1);
    // Cells under 4 pixels in either dimension draw nothing, since the gauge would have no room.
    if (bitmap_size.width() <= 2 || bitmap_size.height() <= 2) return;
    QPixmap bitmap(bitmap_size);
    bitmap.fill(option.palette.color(QPalette::Base));
    TbsOurSkinGauge gauge;
    if (view) gauge.setPalette(view->palette());
    if (gauge_skin_) gauge.SetSkinDataName(*gauge_skin_);
    // A 150 by 20 cell gives a 149 by 19 bitmap and a 147 by 17 gauge, which DrawToBitmap
    // stretches over the bitmap.
    gauge.resize(bitmap_size.width() - 2, bitmap_size.height() - 2);
    gauge.setFont(option.font);
    gauge.SetShowProgressText(cell.show_progress_text);
    gauge.SetShowPercent(cell.show_percent);
    gauge.SetProgressText(cell.progress_text);
    // The range is set before the value because each setter clamps; a value set first would be
    // clamped to the previous range.
    gauge.SetMaxValue(cell.max_value);
    gauge.SetMinValue(cell.min_value);
    gauge.SetValue(cell.value);
    gauge.DrawToBitmap(&bitmap);
    painter->drawPixmap(r.topLeft(), bitmap);
}
