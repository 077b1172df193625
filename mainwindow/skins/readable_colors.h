// Colours chosen for legibility: the contrast ratio of two colours as WCAG
// defines it, and the colours the windows draw text and control edges in so
// that they stand out from what lies under them (4.5:1 for text, 3:1 for
// controls and the outcome texts). Plain functions of colours, called while
// painting and skinning on the UI thread.
#pragma once

#include <QColor>
#include <initializer_list>

class QPalette;

inline constexpr double kTextContrast = 4.5;
inline constexpr double kControlContrast = 3.0;

// WCAG relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& c);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// The first of preferred that reaches ratio against every background; else
// black or white, whichever stands out more from the worst of them.
QColor ReadableOn(std::initializer_list<QColor> backgrounds, std::initializer_list<QColor> preferred,
                  double ratio = kTextContrast);

// color itself when it reaches ratio against background; else the shade of
// the same hue nearest to it that does (lighter on a dark background, darker
// on a light one), or the lightest or darkest shade when none does.
QColor ShadeReaching(const QColor& color, const QColor& background, double ratio = kControlContrast);

// The edge of a check box: the text colour faded toward the base as far as
// the edge still stands out (with a margin over 3:1) from the base, the
// alternate rows and the window.
QColor IndicatorEdge(const QPalette& palette);
