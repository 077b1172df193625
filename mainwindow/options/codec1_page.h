// Option page "Codec 1": rate-control shaping, motion estimation, B frames,
// deinterlacing, PSNR and the quantiser matrices of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class Codec1Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec1Page(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;

    // Hand-written handlers (rules of their own), under their own names.

    // Controls, named as in the layout (objectName = member name).
};
