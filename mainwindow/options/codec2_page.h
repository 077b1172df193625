// Option page "Codec 2": DC precision, ME penalty, frame skipping, gen_pts
// and the codec flag pairs of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class Codec2Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec2Page(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;

    // Hand-written handlers (rules of their own), under their own names.

    // Controls, named as in the layout (objectName = member name).
};
