#include "mainwindow/options/option_page.h"

#include <QGridLayout>
#include <QLabel>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

OptionPage::OptionPage(OptionHost& host, const char* object_name, const QString& caption, QWidget* parent)
    : QWidget(parent), binder_(host), caption_(caption), grid_(new QGridLayout(this))
{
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
    if (!hint.isEmpty()) {
        control->setToolTip(hint);
        control->setStatusTip(hint);
        control->setAccessibleDescription(hint);
    }
}

TbsSkinCheckRadioBox* OptionPage::MakeCheckBox(const char* name, const QString& caption, const QString& hint)
{
    auto* box = new TbsSkinCheckRadioBox(caption, this);
    Name(box, name, hint);
    return box;
}

TbsSkinSpinEdit* OptionPage::MakeSpinEdit(const char* name, SpinValueType type, const QString& hint)
{
    auto* spin = new TbsSkinSpinEdit(this);
    spin->SetValueType(type);
    Name(spin, name, hint);
    return spin;
}

TbsSkinEdit* OptionPage::MakeEdit(const char* name, const QString& hint)
{
    auto* edit = new TbsSkinEdit(this);
    Name(edit, name, hint);
    return edit;
}

TbsSkinTimeEdit* OptionPage::MakeTimeEdit(const char* name, const QString& hint)
{
    auto* edit = new TbsSkinTimeEdit(this);
    Name(edit, name, hint);
    return edit;
}

TbsSkinComboBox* OptionPage::MakeComboBox(const char* name, bool editable, const QString& hint)
{
    auto* box = new TbsSkinComboBox(this);
    box->SetEditable(editable);
    Name(box, name, hint);
    return box;
}

QLabel* OptionPage::MakeLabel(const QString& text, QWidget* control)
{
    auto* label = new QLabel(text, this);
    label->setBuddy(control);
    if (control) control->setAccessibleName(QString(text).remove(QLatin1Char('&')).trimmed());
    if (control && !control->toolTip().isEmpty()) label->setToolTip(control->toolTip());
    return label;
}
