/*
 * Each setter for the range or value goes through ClampValue, which keeps the value inside the
 * range. The filled fraction and the shown text are derived from that range and value. PaintGauge
 * serves both the widget and off-screen callers. The skin element lives in the "skinElement"
 * property, and changing it re-polishes the widget so that style sheets match the new value.
 */
#include "mainwindow/widgets/skin_gauge.h"

#include <QPainter>
#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <utility>

#include "mainwindow/skins/readable_colors.h"

TbsSkinGauge::TbsSkinGauge(QWidget* parent) : QWidget(parent)
{
    setProperty("skinElement", QStringLiteral("gauge"));
    setAttribute(Qt::WA_StyledBackground, true);
}

void TbsSkinGauge::SetMinValue(int v)
{
    min_ = v;
    // Range setters clamp too, so order matters: min 0, max 100, value 50, then SetMinValue(60)
    // leaves the value at 60.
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

void TbsSkinGauge::ClampValue()
{
    // While max <= min the range is empty: the value sits at the minimum.
    value_ = max_ > min_ ? std::clamp(value_, min_, max_) : min_;
    update();
}

double TbsSkinGauge::Fraction() const
{
    if (max_ <= min_) return 0.0;
    // Example: min 0, max 200, value 50 gives 0.25.
    return static_cast<double>(value_ - min_) / static_cast<double>(max_ - min_);
}

QString TbsSkinGauge::DisplayText() const
{
    if (show_progress_text_) return progress_text_;
    // The percentage is truncated, so 0.999 shows "99%"; the progress text wins when both flags
    // are on.
    if (show_percent_) return QStringLiteral("%1%").arg(static_cast<int>(Fraction() * 100.0));
    return QString();
}

void TbsSkinGauge::PaintGauge(QPainter& painter, const QRect& rect) const
{
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor fill = pal.color(QPalette::Highlight);
    const QColor fill_top = fill.lighter(135);
    painter.save();
    painter.setPen(pal.color(QPalette::Mid));
    painter.setBrush(base);
    // Shrunk by one pixel at right and bottom so the pen's outline stays inside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    QRect bar = inner;
    // The width is truncated: an inner width of 145 at fraction 0.5 gives a 72-pixel bar.
    bar.setWidth(static_cast<int>(inner.width() * Fraction()));
    if (bar.width() > 0) {
        QLinearGradient shade(bar.topLeft(), bar.bottomLeft());
        shade.setColorAt(0.0, fill_top);
        shade.setColorAt(1.0, fill);
        painter.fillRect(bar, shade);
    }
    const QString text = DisplayText();
    if (!text.isEmpty()) {
        // The text reads over the empty part and over the fill alike: each
        // part draws it in its own colour, the skin's where that reads.
        const QColor on_empty = ReadableOn({base}, {pal.color(QPalette::Text)});
        const QColor on_fill =
            ReadableOn({fill_top, fill}, {pal.color(QPalette::Text), pal.color(QPalette::HighlightedText)});
        painter.setFont(font());
        // The two parts split rect at the bar's right edge and keep its full height, so the
        // centred text is cut only horizontally.
        const QRect empty(bar.right() + 1, rect.top(), rect.right() - bar.right(), rect.height());
        const QRect filled(rect.left(), rect.top(), bar.right() + 1 - rect.left(), rect.height());
        for (const auto& [part, color] : {std::pair{empty, on_empty}, std::pair{filled, on_fill}}) {
            if (part.width() <= 0) continue;
            painter.setClipRect(part);
            painter.setPen(color);
            // The text is laid out over the whole rect in both passes, so the glyphs land in the
            // same place and the clip alone decides their colour.
            painter.drawText(rect, Qt::AlignCenter, text);
        }
    }
    painter.restore();
}

void TbsSkinGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintGauge(painter, rect());
}
