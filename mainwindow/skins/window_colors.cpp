#include "mainwindow/skins/window_colors.h"

#include <QPalette>

namespace {

int ToBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

}  // namespace

int WindowColorToRGB(int color, const QPalette& palette)
{
    if (color >= 0) return color & 0x00FFFFFF;
    // The system colour indexes the windows use, mapped onto palette roles.
    switch (color & 0xFF) {
    case 1:  // desktop
    case 5:  // window background
        return ToBgr(palette.color(QPalette::Base));
    case 8:  // window text
        return ToBgr(palette.color(QPalette::Text));
    case 13:  // highlight
        return ToBgr(palette.color(QPalette::Highlight));
    case 14:  // highlighted text
        return ToBgr(palette.color(QPalette::HighlightedText));
    case 15:  // button face
        return ToBgr(palette.color(QPalette::Button));
    case 16:  // button shadow
        return ToBgr(palette.color(QPalette::Mid));
    case 17:  // grey text
        return ToBgr(palette.color(QPalette::Disabled, QPalette::Text));
    case 18:  // button text
        return ToBgr(palette.color(QPalette::ButtonText));
    case 20:  // button highlight
        return ToBgr(palette.color(QPalette::Light));
    case 23:  // info text
        return ToBgr(palette.color(QPalette::ToolTipText));
    case 24:  // info background
        return ToBgr(palette.color(QPalette::ToolTipBase));
    default:
        return ToBgr(palette.color(QPalette::Window));
    }
}

QColor QColorFromRGB(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
