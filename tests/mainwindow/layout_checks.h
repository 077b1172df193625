// Checks of what a shown window lays out: no two visible controls of one
// parent overlap, and every label, check box and button has room for its
// whole text in its own font. Each check returns readable problems, empty
// when all is well.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

// A readable name of a control: its object name, else its class and text,
// after the names of its parents.
inline QString ControlPath(const QWidget* w)
{
    // Walks from the control up to its window and stops there, so names from an owning dialog
    // never appear. Each name is prepended, so the window comes first, e.g. "MainForm/QPushButton
    // \"OK\"".
    QStringList parts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        QString part = at->objectName();
        if (part.isEmpty()) {
            part = QLatin1String(at->metaObject()->className());
            if (const auto* b = qobject_cast<const QAbstractButton*>(at)) part += QLatin1String(" \"") + b->text() + QLatin1Char('"');
            if (const auto* l = qobject_cast<const QLabel*>(at)) part += QLatin1String(" \"") + l->text() + QLatin1Char('"');
        }
        parts.prepend(part);
        if (at->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

namespace layout_checks {

// Writes a rectangle as "x,y wxh"; a rect at 10,20 that is 30 wide and 40 high gives "10,20
// 30x40".
inline QString Rect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A caption as drawn: a single "&" marks a mnemonic and takes no room.
inline QString Drawn(QString text)
{
    // "&&" is parked as \x01 so that removing single ampersands keeps escaped ones. For example,
    // "Save && &Quit" becomes "Save \x01 &Quit", then "Save \x01 Quit", then "Save & Quit".
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The width is that of the widest line and the height is one line height per line. So "ab\ncdef"
// needs the advance of "cdef" and twice fm.height().
inline QSize TextSize(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
    return {width, fm.height() * static_cast<int>(lines.size())};
}

inline void Need(QStringList* problems, const QWidget* w, const QString& text, const QRect& room, QSize need)
{
    // A problem is added only when the room is short in width or in height. Equal sizes pass.
    if (room.width() >= need.width() && room.height() >= need.height()) return;
    problems->append(QStringLiteral("%1: \"%2\" needs %3x%4, has %5")
                         .arg(ControlPath(w), text)
                         .arg(need.width())
                         .arg(need.height())
                         .arg(Rect(room)));
}

// Copies the state, icon and push-button features a style reads for a button into the option.
// subElementRect then measures the button as it is set up now.
inline QStyleOptionButton ButtonOption(const QAbstractButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    opt.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (const auto* push = qobject_cast<const QPushButton*>(b)) {
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
    }
    return opt;
}

inline void CheckText(QWidget* w, QStringList* problems)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Word-wrapped labels are skipped because their text reflows to fit. Empty labels have
        // nothing to measure.
        if (label->text().isEmpty() || label->wordWrap()) return;
        QString text = label->text();
        // Rich text is turned into plain text, so markup tags do not count toward the width
        // needed.
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        // Ampersands are treated as mnemonics only when the label has a buddy; otherwise they are
        // measured as written.
        if (label->buddy()) text = Drawn(text);
        const int m = label->margin();
        // The label's margin is taken off every side of the contents rect before the text is
        // compared with it.
        Need(problems, w, text, label->contentsRect().adjusted(m, m, -m, -m), TextSize(label->font(), text));
        return;
    }
    if (auto* tool = qobject_cast<QToolButton*>(w)) {
        // Icon-only tool buttons draw no text, so only tool buttons that show text are checked.
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        // Tool buttons size themselves from the text: hold them to that.
        const QSize hint = tool->sizeHint();
        if (tool->width() < hint.width() || tool->height() < hint.height())
            problems->append(QStringLiteral("%1: needs %2x%3, has %4x%5")
                                 .arg(ControlPath(w))
                                 .arg(hint.width())
                                 .arg(hint.height())
                                 .arg(tool->width())
                                 .arg(tool->height()));
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty()) return;
        const QStyleOptionButton opt = ButtonOption(b);
        // Check boxes and radio buttons take their room from their own contents element; every
        // other button uses the push-button contents.
        const bool box = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
        const QStyle::SubElement contents = qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                            : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                             : QStyle::SE_PushButtonContents;
        const QRect room = b->style()->subElementRect(contents, &opt, b);
        const QString text = Drawn(b->text());
        QSize need = TextSize(b->font(), text);
        // An icon adds its width plus 4 pixels in front of the text.
        if (!b->icon().isNull()) need.rwidth() += b->iconSize().width() + 4;
        // For check and radio boxes, an invalid contents rect is skipped rather than reported.
        // Push buttons are always checked.
        if (!box || room.isValid()) Need(problems, w, text, room, need);
        return;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().isEmpty()) return;
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = group->alignment();
        QRect room = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        // The title room is clipped to the group box itself, so a title drawn past the box's edge
        // counts as cut.
        room = room.intersected(group->rect());
        Need(problems, w, group->title(), room, TextSize(group->font(), Drawn(group->title())));
        return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab = tabs->tabRect(i);
            // A tab outside the bar is reported. Its text is still measured against the tab's own
            // rect.
            if (!tabs->rect().contains(tab))
                problems->append(QStringLiteral("%1: tab \"%2\" at %3 lies outside the bar %4")
                                     .arg(ControlPath(w), tabs->tabText(i), Rect(tab), Rect(tabs->rect())));
            Need(problems, w, tabs->tabText(i), tab, TextSize(tabs->font(), Drawn(tabs->tabText(i))));
        }
    }
}

inline void Walk(QWidget* w, QStringList* overlaps, QStringList* texts)
{
    // An invisible widget is skipped together with everything under it.
    if (!w->isVisible()) return;
    if (texts) CheckText(w, texts);
    QList<QWidget*> children;
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        // Children that are windows of their own are left out; they neither overlap their parent's
        // controls nor get walked from here.
        if (child && !child->isWindow() && child->isVisible()) children << child;
    }
    // The inner parts of lists, edits and combo boxes are Qt's own.
    const bool own_parts = qobject_cast<QAbstractScrollArea*>(w) != nullptr;
    if (overlaps && !own_parts) {
        // Each pair of visible siblings is compared once (i < j), so every overlap is reported a
        // single time.
        for (qsizetype i = 0; i < children.size(); ++i)
            for (qsizetype j = i + 1; j < children.size(); ++j)
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    overlaps->append(QStringLiteral("%1 (%2) overlaps %3 (%4)")
                                         .arg(ControlPath(children[i]), Rect(children[i]->geometry()),
                                              ControlPath(children[j]), Rect(children[j]->geometry())));
    }
    for (QWidget* child : children) Walk(child, overlaps, texts);
}

}  // namespace layout_checks

// Runs the walk with only the overlap list, so no texts are measured.
inline QStringList OverlappingControls(QWidget* top)
{
    QStringList problems;
    layout_checks::Walk(top, &problems, nullptr);
    return problems;
}

// Runs the walk with only the text list, so overlaps are not looked for.
inline QStringList CutTexts(QWidget* top)
{
    QStringList problems;
    layout_checks::Walk(top, nullptr, &problems);
    return problems;
}
