// Colours as the windows store them: 0x00BBGGRR (red in the low byte), or a
// negative value naming a system colour (0xFF000000 | index), whose RGB is
// taken from the window's palette. UI thread.
#pragma once

#include <QColor>

class QPalette;

// The RGB value (0x00BBGGRR) of a window colour.
int WindowColorToRGB(int color, const QPalette& palette);

// A 0x00BBGGRR value as a QColor.
QColor QColorFromRGB(int bgr);
