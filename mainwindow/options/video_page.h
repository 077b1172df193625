// Option page "Video": the video encoder settings of the current job (codec,
// bit rate and rate-control limits, frame rate and size, pad and crop, aspect,
// pass, disc target, "Disable Video").
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class VideoPage : public OptionPage {
    Q_OBJECT
public:
    explicit VideoPage(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;

    // Hand-written handlers (rules of their own), under their own names.

    // Controls, named as in the layout (objectName = member name).
};
