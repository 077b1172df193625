// One page of the option editor: a widget that owns its controls and its
// binder. A page class per file (generial_page.h, ...) derives from it,
// creates its controls in its constructor with the Make* helpers, adds its
// row table and wires its hand-written handlers (see option_binder.h).
// UI thread only.
#pragma once

#include <QWidget>
#include <initializer_list>

#include "mainwindow/options/option_binder.h"
#include "mainwindow/widgets/skin_spin_edit.h"

class OptionHost;
class QGridLayout;
class QLabel;
class TbsSkinCheckRadioBox;
class TbsSkinComboBox;
class TbsSkinEdit;
class TbsSkinTimeEdit;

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
    void AddRows(std::initializer_list<OptionRow> rows) { binder_.AddRows(rows); }
    void AddHandler(const QString& name, std::function<void()> handler)
    {
        binder_.AddHandler(name, std::move(handler));
    }
    void Reject(QWidget* control, const QString& text) { binder_.Reject(control, text); }

    // Controls, named and hinted (tool tip, status tip and accessible
    // description). Each is a child of this page; place it in Grid().
    TbsSkinCheckRadioBox* MakeCheckBox(const char* name, const QString& caption, const QString& hint = QString());
    TbsSkinSpinEdit* MakeSpinEdit(const char* name, SpinValueType type, const QString& hint = QString());
    TbsSkinEdit* MakeEdit(const char* name, const QString& hint = QString());
    TbsSkinTimeEdit* MakeTimeEdit(const char* name, const QString& hint = QString());
    // editable: a box with free text beside its list; else a pick list.
    TbsSkinComboBox* MakeComboBox(const char* name, bool editable, const QString& hint = QString());
    // A label naming control (its buddy: the control's accessible name).
    QLabel* MakeLabel(const QString& text, QWidget* control);
    // Names and hints a control made elsewhere.
    void Name(QWidget* control, const char* name, const QString& hint);

    QGridLayout* Grid() const { return grid_; }

private:
    OptionBinder binder_;
    QString caption_;
    QGridLayout* grid_;
};
