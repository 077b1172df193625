// One page of the option editor: a widget that owns its controls and its
// binder. A page class per file (generial_page.h, ...) derives from it and
// declares its controls in one table (DeclareControls): each control once,
// with its caption or label, its cell, its place in the tab order, its
// binder row and its hand-written handlers. The handlers with rules of their
// own are the page's methods, next to its table, under their own names (see
// option_binder.h for the rows). UI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "mainwindow/options/option_binder.h"
#include "mainwindow/widgets/skin_spin_edit.h"

class OptionHost;
class QGridLayout;
class QLabel;
class TbsSkinCheckRadioBox;
class TbsSkinComboBox;
class TbsSkinEdit;
class TbsSkinTimeEdit;

// Where a declared control (or its label) goes: a cell of the page's grid or
// of a group box's grid.
struct GridCell {
    int row = -1;  // a label's -1: the cell before the control's, on its row
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    QGridLayout* grid = nullptr;  // nullptr: the page's grid
};

// The event of a control a hand-written handler answers.
enum class ControlEvent {
    kClick,        // TbsSkinCheckRadioBox::OnClick
    kExit,         // OnExit of an edit, spin edit or combo box
    kChange,       // OnChange of a combo box or colour box
    kButtonClick,  // TbsSkinEdit::OnButtonClick
};

// A handler with rules of its own, under its required name.
struct PageHandler {
    ControlEvent event;
    const char* name;
    std::function<void()> run;
};

// The page member a declaration fills, and its name (the control's
// objectName). The control's class is the member's type.
class ControlSlot {
public:
    template <class Control>
    ControlSlot(Control** member, const char* name)
        : name_(name), make_([member](QWidget* parent) -> QWidget* {
              if constexpr (std::is_constructible_v<Control, QWidget*>)
                  *member = new Control(parent);
              else
                  *member = new Control(QString(), parent);
              return *member;
          })
    {
    }
    const char* Name() const { return name_; }
    QWidget* Make(QWidget* parent) const { return make_(parent); }

private:
    const char* name_;
    std::function<QWidget*(QWidget*)> make_;
};

// One control of a page. Declared in tab order; where the tab order differs
// from the layout, the cells say where it goes.
struct ControlDecl {
    ControlSlot control;            // OPTION_CONTROL(FSSpinEdit): .control = the member and its name
    const char* caption = nullptr;  // a check box's or button's text; for any
                                    // other control the text of the label naming it
    const char* hint = nullptr;     // tool tip, status tip and accessible description
    GridCell at{};
    GridCell label_at{};
    // Spin edits: the value type and, when they differ, the limits. Combo
    // boxes: free text beside the list, or a pick list.
    SpinValueType value_type = SpinValueType::kInteger;
    double min = 0.0, max = 0.0;
    bool editable = false;
    // The binder row of a control that follows the common rules: the name of
    // its handler (a pair's box names its click handler here), the pair's box,
    // the job field and the rest of OptionRow.
    const char* handler = nullptr;
    TbsSkinCheckRadioBox** box = nullptr;
    FieldRef field{};
    double scale = 1.0;
    double sentinel = 0.0;
    RowCheck check{};
    // RowFlag. kStoreWhenChanged on a control without a row: its hand-written
    // handler stores only a changed value (OptionBinder::ChangedSinceShown).
    unsigned flags = 0;
    // Handlers with rules of their own (OPTION_HANDLER(kExit, PadEditExit)).
    std::vector<PageHandler> own{};
};

// The member and its name, written once.
#define OPTION_CONTROL(member) .control = ControlSlot(&member, #member)
// A page method as the handler of an event, under the method's name.
#define OPTION_HANDLER(event, method) \
    PageHandler { ControlEvent::event, #method, [this] { method(); } }

class OptionPage : public QWidget {
    Q_OBJECT
public:
    // object_name: "GenerialPage", ...; caption: the tab's text.
    OptionPage(OptionHost& host, const char* object_name, const QString& caption, QWidget* parent = nullptr);
    ~OptionPage() override;

    QString Caption() const { return caption_; }
    OptionBinder& Binder() { return binder_; }
    // Runs a handler of this page by its name; false when the page has none.
    bool RunHandler(const QString& name) { return binder_.RunHandler(name); }

    // Shows the job in this page's controls. Called by LoadJobIntoControls
    // while there is no current job; must not change the job. The default
    // shows the rows; pages with hand-written controls extend it.
    virtual void Load(const ConvertJob& job);

protected:
    ConvertJob* Job() const { return binder_.Job(); }
    OptionHost& Host() const { return binder_.Host(); }
    void Reject(QWidget* control, const QString& text) { binder_.Reject(control, text); }

    // Makes the declared controls, in this order:
    // - each control, named, hinted and set up, with a label where its
    //   caption is a label's text; a pair's edit is disabled and takes its
    //   box's caption as its accessible name;
    // - puts the controls and labels in their cells;
    // - sets the tab order to the declaration order;
    // - adds the binder rows (in declaration order) and wires and names the
    //   hand-written handlers.
    void DeclareControls(std::initializer_list<ControlDecl> controls);
    // A group box of the page with a grid of its own, for GridCell::grid.
    QGridLayout* MakeGroup(const char* name, const QString& title);

    QGridLayout* Grid() const { return grid_; }

private:
    // Names a control and gives it its hint (tool tip, status tip and
    // accessible description).
    void Name(QWidget* control, const char* name, const QString& hint);
    // A label naming control (its buddy: the control's accessible name).
    QLabel* MakeLabel(const QString& text, QWidget* control);

    OptionBinder binder_;
    QString caption_;
    QGridLayout* grid_;
};
