/*
 * Builds one page of the option editor from a table of control declarations. DeclareControls works
 * in two passes. The first makes each control, names it, sets it up, and puts it and its label in
 * the grid; then the tab order is chained. The second pass runs once every member pointer is
 * filled: it disables pair edits, adds binder rows or watched edits, and wires the hand-written
 * handlers through Wire. Load hands the job to the binder, which fills the rows.
 */
#include "mainwindow/options/option_page.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_color_combo_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

// Hooks a hand-written handler to the control's event.
void Wire(QWidget* control, ControlEvent event, std::function<void()> run)
{
    // Picks the std::function member for the event by the control's class. A control of none of
    // the listed classes, or an event its class lacks, leaves slot null. Q_ASSERT_X stops only
    // debug builds; otherwise the handler is left unwired here.
    std::function<void()>* slot = nullptr;
    auto* box = qobject_cast<TbsSkinCheckRadioBox*>(control);
    auto* edit = qobject_cast<TbsSkinEdit*>(control);
    auto* spin = qobject_cast<TbsSkinSpinEdit*>(control);
    auto* combo = qobject_cast<TbsSkinComboBox*>(control);
    auto* colours = qobject_cast<TbsSkinColorComboBox*>(control);
    switch (event) {
    case ControlEvent::kClick:
        if (box) slot = &box->OnClick;
        break;
    case ControlEvent::kExit:
        if (edit) slot = &edit->OnExit;
        if (spin) slot = &spin->OnExit;
        if (combo) slot = &combo->OnExit;
        break;
    case ControlEvent::kChange:
        if (combo) slot = &combo->OnChange;
        if (colours) slot = &colours->OnChange;
        break;
    case ControlEvent::kButtonClick:
        if (edit) slot = &edit->OnButtonClick;
        break;
    }
    Q_ASSERT_X(slot, "DeclareControls", "the control has no such event");
    if (slot) *slot = std::move(run);
}

void Place(QGridLayout* page_grid, QWidget* widget, const GridCell& cell)
{
    // A cell with no grid of its own goes into the page's grid; cells inside a group carry the
    // grid MakeGroup returned.
    QGridLayout* grid = cell.grid ? cell.grid : page_grid;
    grid->addWidget(widget, cell.row, cell.column, cell.row_span, cell.column_span);
}

}  // namespace

OptionPage::OptionPage(OptionHost& host, const char* object_name, const QString& caption, QWidget* parent)
    : QWidget(parent), binder_(host), caption_(caption), grid_(new QGridLayout(this))
{
    // The tab caption also serves as the page's accessible name.
    setObjectName(QLatin1String(object_name));
    setAccessibleName(caption);
    grid_->setContentsMargins(6, 6, 6, 6);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(3);
}

OptionPage::~OptionPage() = default;

void OptionPage::Load(const ConvertJob& job) { binder_.LoadRows(job); }

void OptionPage::Name(QWidget* control, const char* name, const QString& hint)
{
    control->setObjectName(QLatin1String(name));
    // An empty hint leaves the three tips as they were, so only declarations with a hint set them.
    if (!hint.isEmpty()) {
        control->setToolTip(hint);
        control->setStatusTip(hint);
        control->setAccessibleDescription(hint);
    }
}

QGridLayout* OptionPage::MakeGroup(const char* name, const QString& title)
{
    // The group box is parented to the page but put in no layout; the caller places
    // grid->parentWidget(), as VideoPage does.
    auto* group = new QGroupBox(title, this);
    group->setObjectName(QLatin1String(name));
    return new QGridLayout(group);
}

void OptionPage::DeclareControls(std::initializer_list<ControlDecl> controls)
{
    struct Made {
        const ControlDecl* decl;
        QWidget* control;
    };
    std::vector<Made> made;
    made.reserve(controls.size());
    // Pass one needs only the control itself, never another declaration's member.
    for (const ControlDecl& decl : controls) {
        QWidget* control = decl.control.Make(this);
        Name(control, decl.control.Name(), decl.hint ? QString::fromUtf8(decl.hint) : QString());
        if (auto* spin = qobject_cast<TbsSkinSpinEdit*>(control)) {
            spin->SetValueType(decl.value_type);
            // Equal limits, as with the default 0 and 0, set no range, so the spin edit keeps its
            // own.
            if (decl.min != decl.max) spin->SetRange(decl.min, decl.max);
        }
        if (auto* combo = qobject_cast<TbsSkinComboBox*>(control)) combo->SetEditable(decl.editable);
        const QString caption = decl.caption ? QString::fromUtf8(decl.caption) : QString();
        // Buttons, check boxes included, carry the caption as their text; any other control with a
        // caption gets a label in a cell of its own.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(caption);
        } else if (decl.caption) {
            GridCell label_at = decl.label_at;
            // A label with no cell takes the column to the control's left, on the same row and
            // grid: a control at {5, 3} gets its label at {5, 2}.
            if (label_at.row < 0) label_at = {decl.at.row, decl.at.column - 1, 1, 1, decl.at.grid};
            // Name has already run, so MakeLabel can copy the control's tool tip onto the label.
            Place(grid_, MakeLabel(caption, control), label_at);
        }
        Place(grid_, control, decl.at);
        made.push_back({&decl, control});
    }

    // Tab order follows the declaration order, not the grid positions.
    for (size_t i = 1; i < made.size(); ++i) setTabOrder(made[i - 1].control, made[i].control);

    // The handler a pair's box declares is its click handler.
    const auto box_handler = [&made](const TbsSkinCheckRadioBox* box) -> const char* {
        for (const Made& m : made)
            if (m.control == box) return m.decl->handler;
        return nullptr;
    };
    // These lookups wait for pass two because a box may be declared after its edit. MaxbrCheckBox,
    // for example, comes after MaxbrSpinEdit, so *decl.box is still null during pass one and
    // filled by now.
    const auto is_pair_box = [&controls](const QWidget* control) {
        for (const ControlDecl& decl : controls)
            if (decl.box && *decl.box == control) return true;
        return false;
    };
    for (const Made& m : made) {
        const ControlDecl& decl = *m.decl;
        if (decl.box) {
            // A pair's edit starts disabled; after a load, the editor enables it when its box is
            // checked.
            m.control->setEnabled(false);
            m.control->setAccessibleName((*decl.box)->text().trimmed());
        }
        // A control gets a row when it has a job field, or when it has a handler name and is not a
        // pair's box. A pair's box instead goes into its edit's row as box_handler: MBCheckBox
        // names MBCheckBoxClick and gets no row of its own, while MBSpinEdit's row carries that
        // handler.
        const bool has_row = decl.field.kind != FieldRef::Kind::kNone || (decl.handler && !is_pair_box(m.control));
        if (has_row) {
            binder_.AddRows({{.control = m.control,
                              .handler = decl.handler,
                              .box = decl.box ? *decl.box : nullptr,
                              .box_handler = decl.box ? box_handler(*decl.box) : nullptr,
                              .field = decl.field,
                              .scale = decl.scale,
                              .sentinel = decl.sentinel,
                              .check = decl.check,
                              .flags = decl.flags}});
        } else if (decl.flags & kStoreWhenChanged) {
            // Without a row, the binder still watches the control, so ChangedSinceShown can answer
            // for its hand-written handler.
            binder_.WatchEdits(m.control);
        }
        for (const PageHandler& own : decl.own) {
            Wire(m.control, own.event, own.run);
            // Registering the handler by name lets RunHandler call the same function the event
            // runs.
            binder_.AddHandler(QString::fromLatin1(own.name), own.run);
        }
    }
}

QLabel* OptionPage::MakeLabel(const QString& text, QWidget* control)
{
    auto* label = new QLabel(text, this);
    label->setBuddy(control);
    // The accessible name drops the mnemonic marker: "&Bitrate:" gives "Bitrate:".
    if (control) control->setAccessibleName(QString(text).remove(QLatin1Char('&')).trimmed());
    if (control && !control->toolTip().isEmpty()) label->setToolTip(control->toolTip());
    return label;
}
