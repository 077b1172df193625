/*
 * Builds the about box: a painted program icon, a bold serif title and a default Close button that
 * accepts the dialog. The constructor starts from fixed base sizes and only enlarges them when the
 * title text or the button's size hint needs more room in this machine's fonts. showEvent then
 * centres the box on its screen each time it is shown.
 */
#include "mainwindow/dialogs/about_form.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

// Base layout in pixels; the constructor only enlarges the box and title from these, never shrinks
// them.
constexpr int kClientWidth = 305;
constexpr int kClientHeight = 174;
constexpr int kTitleLeft = 44;
constexpr int kTitleTop = 40;
constexpr int kTitleWidth = 253;
constexpr int kTitleHeight = 60;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kBottomGap = 13;
constexpr int kGap = 8;

// The program's icon: a film frame with a play mark, drawn at 32 x 32.
QPixmap ProgramIconPixmap()
{
    // A transparent fill leaves only the painted shapes opaque, so the icon takes on the dialog's
    // background around them.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(1, 4, 30, 24), 4, 4);
    p.setBrush(Qt::white);
    // Five holes along the top edge and five along the bottom, 5.5 px apart: i = 4 starts at x =
    // 26 and ends at 29, inside the frame that spans 1 to 31.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(4 + i * 5.5, 6, 3, 2));
        p.drawRect(QRectF(4 + i * 5.5, 24, 3, 2));
    }
    const QPointF play[] = {{12, 11}, {12, 21}, {21, 16}};
    p.setBrush(QColor(0xff, 0xc8, 0x2e));
    p.drawPolygon(play, 3);
    return pixmap;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About KIVO Video Converter"));
    setModal(true);
    // White whatever the skin; the texts on it are dark.
    setStyleSheet(QStringLiteral("QDialog#AboutForm { background: white; } QDialog#AboutForm QLabel { color: black; }"));

    // The icon sits 8 px in from the top-left corner, at the pixmap's own 32 x 32 size.
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 32, 32);
    ProgramIcon->setPixmap(ProgramIconPixmap());
    ProgramIcon->setAccessibleName(QStringLiteral("Program icon"));

    TitleLabel = new QLabel(QStringLiteral("KIVO Video Converter"), this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setTextFormat(Qt::PlainText);
    // The named family may be absent; the Serif hint lets Qt fall back to another serif face, and
    // a pixel size keeps the measurements below independent of screen DPI.
    QFont title(QStringLiteral("Century Schoolbook"));
    title.setStyleHint(QFont::Serif);
    title.setPixelSize(24);
    title.setBold(true);
    TitleLabel->setFont(title);
    TitleLabel->setAlignment(Qt::AlignCenter);

    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // Default, so Enter closes the box.
    CloseBtn->setDefault(true);

    // The box is 305 x 174, or wider when the title or the button needs it
    // in the fonts this machine has.
    const QFontMetrics title_metrics(title);
    // Text width plus a gap on each side, never under 253: a title measuring 260 px gives 260 + 16
    // = 276.
    const int title_width = std::max(kTitleWidth, title_metrics.horizontalAdvance(TitleLabel->text()) + 2 * kGap);
    const int title_height = std::max(kTitleHeight, title_metrics.height() + kGap);
    // Leaves a gap right of the title: with a 276 px title, 44 + 276 + 8 = 328, which beats 305.
    const int width = std::max(kClientWidth, kTitleLeft + title_width + kGap);
    TitleLabel->setGeometry(kTitleLeft, kTitleTop, title_width, title_height);
    // Polished first so the size hint reflects the style sheet set above.
    CloseBtn->ensurePolished();
    const QSize button = CloseBtn->sizeHint().expandedTo(QSize(kButtonWidth, kButtonHeight));
    // With the minimum sizes, 40 + 60 + 8 + 25 + 13 = 146, so 174 holds unless the fonts make
    // title or button taller.
    const int height = std::max(kClientHeight, kTitleTop + title_height + kGap + button.height() + kBottomGap);
    // Centred across the final width and kept 13 px above the bottom edge.
    CloseBtn->setGeometry((width - button.width()) / 2, height - kBottomGap - button.height(), button.width(),
                          button.height());
    setFixedSize(width, height);

    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::showEvent(QShowEvent* event)
{
    // Centred on the screen rather than over the owner.
    if (const QScreen* on = screen()) move(on->availableGeometry().center() - rect().center());
    // The move happens before the base handling, so the dialog first appears at the centred
    // position.
    QDialog::showEvent(event);
}
