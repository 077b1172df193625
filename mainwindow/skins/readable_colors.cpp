/*
 * Computes WCAG contrast from sRGB colours and uses it to pick legible colours. ReadableOn tests
 * candidate colours against a set of backgrounds. ShadeReaching walks a colour's HSL lightness
 * until it reaches a ratio. IndicatorEdge fades the text colour toward the base until it is just
 * distinct enough. Each of these checks candidates with WorstContrast, the lowest ratio against
 * all the backgrounds.
 */
#include "mainwindow/skins/readable_colors.h"

#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {

double Linear(double channel)
{
    // Undoes the sRGB transfer curve: a straight segment up to 0.04045 and a 2.4 power above it.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double WorstContrast(const QColor& c, std::initializer_list<QColor> backgrounds)
{
    // 21 is the highest ratio two colours can have, so an empty background list lets any colour
    // pass.
    double worst = 21.0;
    for (const QColor& bg : backgrounds) worst = std::min(worst, ContrastRatio(c, bg));
    return worst;
}

QColor Mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// Margin over 3:1 for a computed edge: its pixels are blended a little where
// they meet the fill.
constexpr double kEdgeContrast = 3.6;

}  // namespace

double RelativeLuminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(std::initializer_list<QColor> backgrounds, std::initializer_list<QColor> preferred, double ratio)
{
    for (const QColor& c : preferred)
        if (c.isValid() && WorstContrast(c, backgrounds) >= ratio) return c;
    const QColor black(Qt::black), white(Qt::white);
    // A tie goes to black.
    return WorstContrast(black, backgrounds) >= WorstContrast(white, backgrounds) ? black : white;
}

QColor ShadeReaching(const QColor& color, const QColor& background, double ratio)
{
    if (ContrastRatio(color, background) >= ratio) return color;
    const QColor hsl = color.toHsl();
    // A background with luminance under 0.18 counts as dark, so the colour is lightened; otherwise
    // it is darkened, one lightness step at a time. When the first step already leaves 0..255, the
    // colour itself comes back.
    const bool lighter = RelativeLuminance(background) < 0.18;
    QColor shade = hsl;
    for (int step = 1; step <= 255; ++step) {
        const int l = hsl.lightness() + (lighter ? step : -step);
        if (l < 0 || l > 255) break;
        shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), l);
        if (ContrastRatio(shade, background) >= ratio) return shade.toRgb();
    }
    return shade.toRgb();
}

QColor IndicatorEdge(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const std::initializer_list<QColor> under = {base, palette.color(QPalette::AlternateBase),
                                                 palette.color(QPalette::Window)};
    // Tries text weights from 0.2 to 1.0 in steps of 0.05, so the first hit is the faintest edge
    // that reaches kEdgeContrast. When even the full text colour fails, ReadableOn falls back to
    // black or white.
    for (int i = 4; i <= 20; ++i) {
        const QColor edge = Mix(base, text, i / 20.0);
        if (WorstContrast(edge, under) >= kEdgeContrast) return edge;
    }
    return ReadableOn(under, {text}, kEdgeContrast);
}
