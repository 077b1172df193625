// Option page "Codec 3": the valued codec option pairs and the two flag
// pairs of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class Codec3Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec3Page(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;

    // Hand-written handlers (rules of their own), under their own names.

    // Controls, named as in the layout (objectName = member name).
};
