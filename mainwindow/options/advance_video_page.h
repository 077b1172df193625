// Option page "Advance Video": intra-only coding, pixel format, GOP size,
// quantiser squish, scale and lambda limits of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class AdvanceVideoPage : public OptionPage {
    Q_OBJECT
public:
    explicit AdvanceVideoPage(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;

    // Hand-written handlers (rules of their own), under their own names.

    // Controls, named as in the layout (objectName = member name).
};
