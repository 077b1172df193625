/*
 * Builds the "Set Rectangle" dialog and the helper that drives it from a text edit. The
 * constructor lays out four integer spin edits as the sides of a rectangle, loads the given bands
 * into them, and wires OK to copy their clamped values into the Band fields before accepting.
 * EditBandsInRectForm parses the edit's text into the four bands, runs the dialog modally, and
 * writes the text back only when it was accepted and is still wanted.
 */
#include "mainwindow/dialogs/rect_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "engine/job/job_setters.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

constexpr int kClientWidth = 257;
constexpr int kClientHeight = 240;

// Places the caption 18 px above the spin; the caption also serves as the spin's accessible name,
// and the buddy ties the label to it.
TbsSkinSpinEdit* MakeBandSpinEdit(QWidget* parent, const char* name, const char* caption, int left, int top)
{
    auto* label = new QLabel(QLatin1String(caption), parent);
    label->setGeometry(left, top - 18, 60, 16);
    auto* spin = new TbsSkinSpinEdit(parent);
    spin->setObjectName(QLatin1String(name));
    // Integers, step 1, equal limits: no range limit.
    spin->SetValueType(SpinValueType::kInteger);
    spin->SetIncrement(1);
    spin->SetRange(0, 0);
    spin->setGeometry(left, top, 70, 22);
    spin->setAccessibleName(QLatin1String(caption));
    label->setBuddy(spin);
    return spin;
}

}  // namespace

TKIVORectForm::TKIVORectForm(QWidget* owner, int left, int top, int right, int bottom)
    : QDialog(owner), BandLeft(left), BandTop(top), BandRight(right), BandBottom(bottom)
{
    setObjectName(QStringLiteral("KIVORectForm"));
    setWindowTitle(QStringLiteral("Set Rectangle"));
    // Custom flags leave only a title and a close button: no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    // Centred using the fixed size just set; without a primary screen the window system picks the
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The four sides of a rectangle, the buttons below.
    TopSpinEdit = MakeBandSpinEdit(this, "TopSpinEdit", "Top:", 94, 30);
    LeftSpinEdit = MakeBandSpinEdit(this, "LeftSpinEdit", "Left:", 16, 85);
    RightSpinEdit = MakeBandSpinEdit(this, "RightSpinEdit", "Right:", 171, 85);
    BottomSpinEdit = MakeBandSpinEdit(this, "BottomSpinEdit", "Bottom:", 94, 140);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(46, 196, 75, 28);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(136, 196, 75, 28);

    // Tab follows the diamond from top to left, right and bottom, then OK and Cancel.
    setTabOrder(TopSpinEdit, LeftSpinEdit);
    setTabOrder(LeftSpinEdit, RightSpinEdit);
    setTabOrder(RightSpinEdit, BottomSpinEdit);
    setTabOrder(BottomSpinEdit, OkButton);
    setTabOrder(OkButton, CancelButton);

    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the spin edits exist, so the bands given to the constructor can be shown in them.
    FormCreate();
}

TKIVORectForm::~TKIVORectForm() = default;

void TKIVORectForm::FormCreate()
{
    TopSpinEdit->SetValue(BandTop);
    BottomSpinEdit->SetValue(BandBottom);
    LeftSpinEdit->SetValue(BandLeft);
    RightSpinEdit->SetValue(BandRight);
}

void TKIVORectForm::OkButtonClick()
{
    // Value() is the integer at the start of each text; a value beyond int
    // is clamped rather than wrapped.
    auto read = [](const TbsSkinSpinEdit* spin) {
        const double v = spin->Value();
        // The value is a double, so a text such as 3000000000 reads as 3e9 and becomes 2147483647
        // instead of overflowing the cast.
        if (v >= 2147483647.0) return 2147483647;
        // Written as -2147483647 - 1 because 2147483648 does not fit an int, so its negation
        // cannot be written as one literal.
        if (v <= -2147483648.0) return static_cast<int>(-2147483647 - 1);
        return static_cast<int>(v);
    };
    BandTop = read(TopSpinEdit);
    BandBottom = read(BottomSpinEdit);
    BandLeft = read(LeftSpinEdit);
    BandRight = read(RightSpinEdit);
    // Only after all four are stored, so a caller reading the Band fields after exec sees the new
    // values.
    accept();
}

bool EditBandsInRectForm(QWidget* owner, QLineEdit* edit, const std::function<bool()>& still_wanted)
{
    int bands[4] = {0, 0, 0, 0};  // left, top, right, bottom
    // Held in a local so constData stays valid for the whole parse.
    const QByteArray text = edit->text().toUtf8();
    // All four are zeroed again on failure, so the dialog never starts from a partial parse.
    if (!ParseFourInts(text.constData(), bands)) bands[0] = bands[1] = bands[2] = bands[3] = 0;

    auto* form = new TKIVORectForm(owner, bands[0], bands[1], bands[2], bands[3]);
    // still_wanted is asked only after an accepted run, since the edit may have changed while the
    // modal dialog was open; an empty function counts as wanted.
    const bool write = form->exec() == QDialog::Accepted && (!still_wanted || still_wanted());
    if (write)
        edit->setText(QString::asprintf("%d;%d;%d;%d", form->BandLeft, form->BandTop, form->BandRight,
                                        form->BandBottom));
    // Deleted once its values are read; otherwise the owner would keep one dialog per click until
    // it goes.
    delete form;
    return write;
}
