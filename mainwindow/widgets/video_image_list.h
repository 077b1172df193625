// The window's images, addressed by the indexes the rows and menus use:
// 61 a waiting or finished row, 47 to 54 the eight frames of a converting
// row's animation, and the command images (66 add, 68 start, 70 stop,
// 73 pause, 10 delete, 75 play, 76 stop preview, 77 pause preview). Drawn in
// code, 16 x 16, once per process. UI thread.
#pragma once

#include <QIcon>

namespace VideoImageList {

constexpr int kIdleRowImage = 61;
constexpr int kFirstBusyRowImage = 47;  // 47 + (frame mod 8)
constexpr int kBusyRowFrames = 8;
constexpr int kAddImage = 66;
constexpr int kStartImage = 68;
constexpr int kStopImage = 70;
constexpr int kPauseImage = 73;
constexpr int kDeleteImage = 10;
constexpr int kPlayVideoImage = 75;
constexpr int kStopVideoImage = 76;
constexpr int kPauseVideoImage = 77;
constexpr int kHelpImage = 80;  // the toolbar's help button

// The image at index; a null icon for an index that holds none.
QIcon Icon(int index);

}  // namespace VideoImageList
