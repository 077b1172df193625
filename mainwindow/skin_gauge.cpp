/*
 * Draws a progress bar for skins: a framed box whose left part is filled in the palette's
 * highlight colour in proportion to the value within min..max, with an optional centred caption.
 * Every setter stores its field and schedules a repaint. The range setters and SetValue also pull
 * the value back into range, so min_ <= value_ <= max_ holds whenever the range is not empty.
 */
#include "mainwindow/skin_gauge.h"

#include <QPainter>
#include <QStyle>
#include <QVariant>
#include <algorithm>

TbsSkinGauge::TbsSkinGauge(QWidget* parent) : QWidget(parent)
{
    setProperty("skinElement", QStringLiteral("gauge"));
    // Lets style-sheet rules that select on skinElement paint the background of this plain
    // QWidget.
    setAttribute(Qt::WA_StyledBackground, true);
}

void TbsSkinGauge::SetMinValue(int v)
{
    min_ = v;
    ClampValue();
}

void TbsSkinGauge::SetMaxValue(int v)
{
    max_ = v;
    ClampValue();
}

void TbsSkinGauge::SetValue(int v)
{
    value_ = v;
    ClampValue();
}

void TbsSkinGauge::SetShowPercent(bool on)
{
    show_percent_ = on;
    update();
}

void TbsSkinGauge::SetShowProgressText(bool on)
{
    show_progress_text_ = on;
    update();
}

void TbsSkinGauge::SetProgressText(const QString& text)
{
    progress_text_ = text;
    update();
}

void TbsSkinGauge::SetSkinDataName(const QString& element)
{
    setProperty("skinElement", element);
    // Style sheets select on the property; make them look again.
    if (style()) {
        style()->unpolish(this);
        style()->polish(this);
    }
    update();
}

QString TbsSkinGauge::SkinDataName() const { return property("skinElement").toString(); }

// Example: range 0..100 with value 150 gives 100, and value -5 gives 0; range 5..5 gives 5.
void TbsSkinGauge::ClampValue()
{
    // While max <= min the range is empty: the value sits at the minimum.
    value_ = max_ > min_ ? std::clamp(value_, min_, max_) : min_;
    update();
}

double TbsSkinGauge::Fraction() const
{
    if (max_ <= min_) return 0.0;
    // Example: value 25 in the range 10..70 gives 15 / 60 = 0.25.
    return static_cast<double>(value_ - min_) / static_cast<double>(max_ - min_);
}

QString TbsSkinGauge::DisplayText() const
{
    if (show_progress_text_) return progress_text_;
    // Progress text wins over the percentage, and the percentage is truncated, so a fraction of
    // 0.999 shows 99%.
    if (show_percent_) return QStringLiteral("%1%").arg(static_cast<int>(Fraction() * 100.0));
    return QString();
}

void TbsSkinGauge::PaintGauge(QPainter& painter, const QRect& rect) const
{
    const QPalette& pal = palette();
    painter.save();
    painter.setPen(pal.color(QPalette::Mid));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    // The one-pixel frame is drawn inside the widget and the bar sits two pixels in. With an inner
    // width of 200 and a fraction of 0.25, the bar is 50 pixels wide; the gradient runs from a
    // lighter top down to the plain highlight colour.
    const int filled = static_cast<int>(inner.width() * Fraction());
    if (filled > 0) {
        QRect bar = inner;
        bar.setWidth(filled);
        QLinearGradient shade(bar.topLeft(), bar.bottomLeft());
        const QColor fill = pal.color(QPalette::Highlight);
        shade.setColorAt(0.0, fill.lighter(135));
        shade.setColorAt(1.0, fill);
        painter.fillRect(bar, shade);
    }
    const QString text = DisplayText();
    if (!text.isEmpty()) {
        painter.setFont(font());
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect, Qt::AlignCenter, text);
    }
    painter.restore();
}

void TbsSkinGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintGauge(painter, rect());
}
