// The rectangle dialog "Set Rectangle": four band widths (left, top, right,
// bottom, in pixels) in four spin edits, handed back on OK. It knows nothing
// of jobs; the pad and crop buttons of page "Video" give it four integers and
// read four back. Created on demand, shown modally, deleted afterwards.
// UI thread only.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class TbsSkinSpinEdit;

class TKIVORectForm : public QDialog {
    Q_OBJECT

public:
    // The values in the order left, top, right, bottom.
    TKIVORectForm(QWidget* owner, int left, int top, int right, int bottom);
    ~TKIVORectForm() override;

    // What the dialog was given; OK replaces them with the spin edits' values.
    int BandLeft;
    int BandTop;
    int BandRight;
    int BandBottom;

    TbsSkinSpinEdit* TopSpinEdit;
    TbsSkinSpinEdit* LeftSpinEdit;
    TbsSkinSpinEdit* RightSpinEdit;
    TbsSkinSpinEdit* BottomSpinEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void FormCreate();
    void OkButtonClick();
};

// The pad and crop buttons: reads edit's "left;top;right;bottom" (four zeros
// when it cannot be read), lets the user change the bands in the dialog and
// on OK writes them back as "%d;%d;%d;%d". Cancel leaves the text alone, and
// so does OK when still_wanted (if given) says the edit no longer shows what
// the dialog was opened for. True when the text was written. Touches no job.
bool EditBandsInRectForm(QWidget* owner, QLineEdit* edit, const std::function<bool()>& still_wanted = {});
