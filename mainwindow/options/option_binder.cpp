/*
 * Implements the row binder declared in option_binder.h. Field, Option, Flag and the check makers
 * build plain row descriptors. AddRows copies each row into storage it owns and points the
 * control's exit, change or click callback, and the pair box's click, at StoreRow or ClickBox.
 * LoadRow shows a job field in a control by the field's kind and then notes the shown text.
 * StoreRow reads the control by its class, applies the scale and the check, and writes into the
 * host's current job. The noted texts (shown_texts_) and the set of user-touched controls
 * (edited_) are shared by loading and storing, and together they decide whether a value counts as
 * given.
 */
#include "mainwindow/options/option_binder.h"

#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/job/codec_options.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

int SaturateToInt(double v)
{
    // NaN and infinities become 0. Other values are truncated toward zero and clamped while still
    // a double, because converting an out-of-range double to int is undefined: 3e10 gives INT_MAX
    // and -2.7 gives -2.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The integer division of an int field by an integral scale, as shown.
double Shown(int field, double scale)
{
    // With a whole scale of at least 1 the division is done on integers, so 128500 with scale 1000
    // shows 128, and -1500 shows -1. A fractional scale divides as doubles: 10 with scale 0.5
    // shows 20.
    if (scale >= 1.0 && scale == std::trunc(scale))
        return static_cast<double>(static_cast<long long>(field) / static_cast<long long>(scale));
    return field / scale;
}

QString Text(const QWidget* control)
{
    // The first class that matches decides. A control of none of these classes yields an empty
    // string both when its text is noted and when it is compared later.
    if (auto* spin = qobject_cast<const TbsSkinSpinEdit*>(control)) return spin->text();
    if (auto* time = qobject_cast<const TbsSkinTimeEdit*>(control)) return time->Text();
    if (auto* edit = qobject_cast<const TbsSkinEdit*>(control)) return edit->Text();
    if (auto* combo = qobject_cast<const TbsSkinComboBox*>(control)) return combo->Text();
    return QString();
}

void SetText(QWidget* control, const QString& text)
{
    // Controls of any other class are left unchanged.
    if (auto* edit = qobject_cast<TbsSkinEdit*>(control))
        edit->SetText(text);
    else if (auto* combo = qobject_cast<TbsSkinComboBox*>(control))
        combo->SetText(text);
}

TbsSkinComboBox* PickList(QWidget* control)
{
    auto* combo = qobject_cast<TbsSkinComboBox*>(control);
    // A combo box with free text gives nullptr here, so its number is read from the start of its
    // text, not from an item's attached value.
    return combo && !combo->isEditable() ? combo : nullptr;
}

// Shows a number in a spin edit (clamped by its own rule), a pick list (the
// first item that carries it, else none) or a box's text.
void ShowNumber(QWidget* control, double value)
{
    // In the fallback branch the value is truncated toward zero before it is shown: 2.9 shows as
    // "2".
    if (auto* spin = qobject_cast<TbsSkinSpinEdit*>(control)) {
        spin->SetValue(value);
    } else if (TbsSkinComboBox* pick = PickList(control)) {
        // The selection is cleared first, so a value that no item carries leaves nothing selected
        // rather than the previous item.
        pick->SetItemIndex(-1);
        for (int i = 0; i < pick->ItemCount(); ++i) {
            bool ok = false;
            // An item whose value text does not parse gives 0.0 with ok false, so it never
            // matches, even when the value is 0.
            if (pick->ItemValue(i).toDouble(&ok) == value && ok) {
                pick->SetItemIndex(i);
                break;
            }
        }
    } else
        SetText(control, QString::number(static_cast<long long>(value)));
}

// The double a float field shows: the one its shortest decimal text names
// (0.3f shows as 0.3, not 0.30000001192092896), which still stores back as
// the same float.
double ShownFloat(float v)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, v);
    double shown = 0.0;
    // If formatting or parsing fails, the float is shown widened as it is.
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, shown).ec != std::errc()) return v;
    // The decimal is kept only if it narrows back to exactly v.
    return static_cast<float>(shown) == v ? shown : static_cast<double>(v);
}

bool IsFloatSpin(const QWidget* control)
{
    auto* spin = qobject_cast<const TbsSkinSpinEdit*>(control);
    // This test chooses both the "%f" or "%d" form when storing and strtod or strtol when loading.
    return spin && spin->ValueType() == SpinValueType::kFloat;
}

}  // namespace

// Each Field overload fills only the member pointer of its own kind and leaves the others null.
// LoadRow and StoreRow switch on kind, so they never read a mismatched pointer.
FieldRef Field(int ConvertJob::*field)
{
    FieldRef f;
    f.kind = FieldRef::Kind::kInt;
    f.int_field = field;
    return f;
}

FieldRef Field(float ConvertJob::*field)
{
    FieldRef f;
    f.kind = FieldRef::Kind::kFloat;
    f.float_field = field;
    return f;
}

FieldRef Field(char* ConvertJob::*field)
{
    FieldRef f;
    f.kind = FieldRef::Kind::kText;
    f.text_field = field;
    return f;
}

// The setter receives text: "00:00:00" when the pair's box is unchecked, otherwise the whole
// seconds in decimal, such as "90000" for 25:00:00.
FieldRef Field(int64_t ConvertJob::*field, void (*setter)(ConvertJob*, const char*))
{
    FieldRef f;
    f.kind = FieldRef::Kind::kTime;
    f.time_field = field;
    f.time_setter = setter;
    return f;
}

// Option and Flag share the option member, and only kind separates a valued pair from a
// present-or-absent pair.
FieldRef Option(const char* name)
{
    FieldRef f;
    f.kind = FieldRef::Kind::kOption;
    f.option = name;
    return f;
}

FieldRef Flag(const char* name)
{
    FieldRef f;
    f.kind = FieldRef::Kind::kFlag;
    f.option = name;
    return f;
}

// Range checks the value as read, while StoredRange checks it after scaling. For a bitrate of 128
// with scale 1000, Range sees 128 and StoredRange sees 128000.
RowCheck Range(double min, double max, const char* message) { return {RowCheck::Kind::kRange, min, max, message}; }

RowCheck StoredRange(double min, double max, const char* message)
{
    return {RowCheck::Kind::kStoredRange, min, max, message};
}

RowCheck NonZero(const char* message) { return {RowCheck::Kind::kNonZero, 0.0, 0.0, message}; }

long long LeadingInteger(const QString& text)
{
    // toLatin1 turns characters outside Latin-1 into '?', so reading stops there. strtoll gives
    // -12 for "  -12kbps" and 0 for "abc", and it saturates on overflow.
    const QByteArray bytes = text.toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 10);
}

OptionBinder::OptionBinder(OptionHost& host) : host_(host) {}

OptionBinder::~OptionBinder() = default;

// The host is asked on every call, so while a load has the host's job set to nullptr every handler
// stores nothing.
ConvertJob* OptionBinder::Job() const { return host_.GetCurrentJob(); }

void OptionBinder::AddRows(std::initializer_list<OptionRow> rows)
{
    for (const OptionRow& given : rows) {
        // Each row lives on the heap, so its address stays the same when rows_ grows. The lambdas
        // below capture that address.
        rows_.push_back(std::make_unique<OptionRow>(given));
        const OptionRow* row = rows_.back().get();
        // A row without a control gets no wiring at all, not even for its box.
        if (!row->control) continue;
        const auto store = [this, row] { StoreRow(*row); };
        // Registering the same lambda under the row's handler name makes RunHandler act exactly as
        // the event does. A repeated name replaces the earlier handler.
        if (row->handler) AddHandler(QString::fromLatin1(row->handler), store);
        if (auto* spin = qobject_cast<TbsSkinSpinEdit*>(row->control)) {
            spin->OnExit = store;
        } else if (auto* combo = qobject_cast<TbsSkinComboBox*>(row->control)) {
            // A pick list stores when its selection changes, a box with free
            // text when it is left.
            if (combo->isEditable())
                combo->OnExit = store;
            else
                combo->OnChange = store;
        } else if (auto* edit = qobject_cast<TbsSkinEdit*>(row->control)) {
            edit->OnExit = store;
        } else if (auto* check = qobject_cast<TbsSkinCheckRadioBox*>(row->control)) {
            check->OnClick = store;
        }
        // Wiring assigns the callback and does not add to it, so any earlier OnExit, OnChange or
        // OnClick on the control is replaced.
        WatchEdits(row->control);
        if (row->box) {
            const auto click = [this, row] { ClickBox(*row); };
            row->box->OnClick = click;
            if (row->box_handler) AddHandler(QString::fromLatin1(row->box_handler), click);
        }
    }
}

void OptionBinder::WatchEdits(QWidget* control)
{
    // What the user does to the control, as opposed to what a load shows.
    const auto edited = [this, control] { edited_.insert(control); };
    // QComboBox::activated and QLineEdit::textEdited fire only on user actions, not on
    // SetItemIndex or setText. So a load never marks a control as edited.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, edited);
    auto* line = qobject_cast<QLineEdit*>(control);
    // For a spin edit or combo box the line edit found is its inner field, the first QLineEdit
    // descendant.
    if (!line) line = control->findChild<QLineEdit*>();
    if (line) QObject::connect(line, &QLineEdit::textEdited, line, edited);
}

void OptionBinder::NoteShown(const QWidget* control)
{
    // Recording the text and clearing the edited mark makes ChangedSinceShown false until the user
    // acts or the text differs.
    shown_texts_.insert(control, Text(control));
    edited_.remove(control);
}

bool OptionBinder::ChangedSinceShown(const QWidget* control) const
{
    // A control that was never noted compares against an empty string, so it counts as changed as
    // soon as it shows any text.
    return edited_.contains(control) || shown_texts_.value(control) != Text(control);
}

void OptionBinder::AddHandler(const QString& name, std::function<void()> handler)
{
    handlers_.insert(name, std::move(handler));
}

bool OptionBinder::RunHandler(const QString& name)
{
    const auto found = handlers_.constFind(name);
    // A name registered with an empty std::function is treated as unknown.
    if (found == handlers_.constEnd() || !*found) return false;
    // The handler is copied before it is called, so it may replace its own entry in handlers_
    // without destroying the function that is running.
    const std::function<void()> handler = *found;
    handler();
    return true;
}

const OptionRow* OptionBinder::RowOf(const QWidget* control_or_box) const
{
    // The search is linear and returns the first row added that matches.
    for (const auto& row : rows_)
        if (row->control == control_or_box || (row->box && row->box == control_or_box)) return row.get();
    return nullptr;
}

void OptionBinder::Reject(QWidget* control, const QString& text)
{
    FocusExitDispatcher::Instance().Reject(control, host_.Messages(), text);
}

void OptionBinder::LoadRows(const ConvertJob& job)
{
    for (const auto& row : rows_) LoadRow(*row, job);
}

void OptionBinder::LoadRow(const OptionRow& row, const ConvertJob& job)
{
    // The default of true applies to kNone rows, so their box, if any, is checked.
    bool on = true;  // the pair's box checked
    QWidget* control = row.control;
    auto* plain_box = qobject_cast<TbsSkinCheckRadioBox*>(control);
    switch (row.field.kind) {
    case FieldRef::Kind::kNone:
        break;
    case FieldRef::Kind::kInt: {
        const int v = job.*row.field.int_field;
        // A plain check box row is checked exactly when the field is nonzero. It returns before
        // NoteShown and before any box handling.
        if (plain_box && !row.box) {
            plain_box->SetChecked(v != 0);
            return;
        }
        // The box shows unchecked when the field equals the sentinel. With sentinel 0 and
        // limit_filesize 0, the box is unchecked and the edit shows 0.
        on = v != SaturateToInt(row.sentinel);
        // A pick list looks for the field itself, checked or not.
        ShowNumber(control, row.box && !on && !PickList(control) ? 0.0 : Shown(v, row.scale));
        break;
    }
    case FieldRef::Kind::kFloat: {
        const float v = job.*row.field.float_field;
        if (plain_box && !row.box) {
            plain_box->SetChecked(v != 0.0f);
            return;
        }
        on = v != static_cast<float>(row.sentinel);
        // Float fields divide as doubles, with no integer division.
        ShowNumber(control, row.box && !on ? 0.0 : ShownFloat(v) / row.scale);
        break;
    }
    case FieldRef::Kind::kText: {
        const char* v = job.*row.field.text_field;
        on = v != nullptr;
        // A null text unchecks the pair's box. With kKeepTextWhenNone, the edit keeps the text it
        // already showed.
        if (v || !(row.flags & kKeepTextWhenNone)) SetText(control, QString::fromUtf8(v ? v : ""));
        break;
    }
    case FieldRef::Kind::kTime: {
        const int64_t v = job.*row.field.time_field;
        // A time of zero microseconds counts as unset, so the box is unchecked.
        on = v != 0;
        // The mask has no room for a sign: a negative time shows as zero.
        SetText(control, TbsSkinTimeEdit::FormatTime(std::max<int64_t>(v, 0) / 1000000));
        break;
    }
    case FieldRef::Kind::kOption: {
        char value[kOptTextSize];
        // A result of 1 means the pair is present. Its value text is parsed into the control, and
        // an absent pair shows 0.
        on = GetCodecOption(&job, row.field.option, value) == 1;
        double shown = 0.0;
        if (on) shown = IsFloatSpin(control) ? std::strtod(value, nullptr) : std::strtol(value, nullptr, 10);
        ShowNumber(control, shown);
        break;
    }
    case FieldRef::Kind::kFlag:
        // A plain check box shows whether the flag is present and returns without noting its text.
        on = HasCodecOption(&job, row.field.option) == 1;
        if (plain_box) {
            plain_box->SetChecked(on);
            return;
        }
        break;
    }
    // This runs for every row that reaches it, including kNone rows.
    NoteShown(control);
    // The box last, so that its click handler sees the edit filled. A radio
    // box's partner is the page's to check.
    if (row.box && (!row.box->Radio() || on)) row.box->SetChecked(on);
}

void OptionBinder::SyncPairs()
{
    // This uses only the boxes' state and never the job, so it also works while no job is current.
    for (const auto& row : rows_)
        if (row->box && row->control) row->control->setEnabled(row->box->Checked());
}

void OptionBinder::ClickBox(const OptionRow& row)
{
    // The enabled state changes before StoreRow, so it updates even when there is no job and
    // StoreRow stores nothing.
    if (row.control) row.control->setEnabled(row.box->Checked());
    StoreRow(row);
}

bool OptionBinder::ReadNumber(const OptionRow& row, double* value) const
{
    // Controls are read by class in this order: spin edit, check box, pick list, then the leading
    // integer of the text. Only a pick list with no selection, or with an unparsable item value,
    // returns false.
    if (auto* spin = qobject_cast<const TbsSkinSpinEdit*>(row.control)) {
        *value = spin->Value();
        return true;
    }
    if (auto* check = qobject_cast<const TbsSkinCheckRadioBox*>(row.control)) {
        *value = check->Checked() ? 1.0 : 0.0;
        return true;
    }
    if (TbsSkinComboBox* pick = PickList(row.control)) {
        // No item selected: no value, the sentinel is stored.
        const int index = pick->ItemIndex();
        bool ok = false;
        *value = index < 0 ? 0.0 : pick->ItemValue(index).toDouble(&ok);
        return index >= 0 && ok;
    }
    *value = static_cast<double>(LeadingInteger(Text(row.control)));
    return true;
}

void OptionBinder::StoreRow(const OptionRow& row)
{
    ConvertJob* job = Job();
    if (!job) return;
    // A row without a box always counts as checked.
    const bool on = !row.box || row.box->Checked();
    QWidget* control = row.control;

    // The changed-only rule is tested before the kind switch, so it holds for every field kind.
    if ((row.flags & kStoreWhenChanged) && !ChangedSinceShown(control)) return;

    switch (row.field.kind) {
    case FieldRef::Kind::kNone:
        return;
    case FieldRef::Kind::kText: {
        if (!on) {
            JobSetText(&(job->*row.field.text_field), nullptr);
            return;
        }
        const QByteArray text = Text(control).toUtf8();
        // An empty text is stored as nullptr only under kEmptyTextIsNone; otherwise it is stored
        // as "". The field is marked given only when the user changed it.
        const bool none = text.isEmpty() && (row.flags & kEmptyTextIsNone);
        JobSetText(&(job->*row.field.text_field), none ? nullptr : text.constData());
        if (!none && ChangedSinceShown(control)) MarkFieldGiven(job, &(job->*row.field.text_field));
        return;
    }
    case FieldRef::Kind::kTime: {
        if (!on) {
            row.field.time_setter(job, "00:00:00");
            return;
        }
        long long seconds = 0;
        // If the text does not parse, the value is refused and the job keeps its old time.
        if (!TbsSkinTimeEdit::ParseTime(Text(control), &seconds)) {
            Reject(control, QStringLiteral("Invalid time value!"));
            return;
        }
        // Handed over as whole seconds: the setter's clock form stops at 23 hours.
        const QByteArray text = QByteArray::number(seconds);
        row.field.time_setter(job, text.constData());
        return;
    }
    case FieldRef::Kind::kFlag: {
        // A plain check box row uses the check box's own state, and a pair uses its box.
        const bool checked = qobject_cast<TbsSkinCheckRadioBox*>(control)
                                 ? static_cast<TbsSkinCheckRadioBox*>(control)->Checked()
                                 : on;
        if (checked)
            SetCodecOption(job, row.field.option, nullptr);
        else
            RemoveCodecOption(job, row.field.option);
        return;
    }
    case FieldRef::Kind::kOption: {
        if (!on) {
            RemoveCodecOption(job, row.field.option);
            return;
        }
        double v = 0.0;
        // A pick list with no selection leaves v at 0.0, so the pair is stored as "0".
        ReadNumber(row, &v);
        char text[64];
        if (IsFloatSpin(control)) {
            // Typing is not clamped: the spin edit's limits keep "%f" of the
            // value within the 49 characters of a pair's value.
            auto* spin = static_cast<TbsSkinSpinEdit*>(control);
            // The clamped value is written back, so the spin edit shows what the pair holds. For
            // example, 2.5 is stored as "2.500000".
            const double clamped = spin->Clamp(v);
            if (clamped != v) spin->SetValue(clamped);
            std::snprintf(text, sizeof text, "%f", clamped);
        } else {
            // Integer pairs saturate: 1e12 is stored as the text of INT_MAX.
            std::snprintf(text, sizeof text, "%d", SaturateToInt(v));
        }
        SetCodecOption(job, row.field.option, text);
        return;
    }
    case FieldRef::Kind::kInt:
    case FieldRef::Kind::kFloat:
        break;
    }

    const bool is_int = row.field.kind == FieldRef::Kind::kInt;
    double value = 0.0;
    // An unchecked box or an unreadable control stores the sentinel without running the check and
    // without marking the field given.
    if (!on || !ReadNumber(row, &value)) {
        if (is_int)
            job->*row.field.int_field = SaturateToInt(row.sentinel);
        else
            job->*row.field.float_field = static_cast<float>(row.sentinel);
        return;
    }
    // An int field truncates before scaling and again after: 1.9 with scale 1000 stores 1000, not
    // 1900.
    if (is_int) value = std::trunc(value);
    const double stored = is_int ? std::trunc(value * row.scale) : value * row.scale;
    bool ok = true;
    switch (row.check.kind) {
    case RowCheck::Kind::kNone:
        break;
    case RowCheck::Kind::kRange:
        ok = value >= row.check.min && value <= row.check.max;
        break;
    case RowCheck::Kind::kStoredRange:
        ok = stored >= row.check.min && stored <= row.check.max;
        break;
    case RowCheck::Kind::kNonZero:
        // NonZero looks at the saturated int of the stored value. For a float field, 0.4 truncates
        // to 0 and is refused.
        ok = SaturateToInt(stored) != 0;
        break;
    }
    if (!ok) {
        // A check without a message shows an empty text.
        Reject(control, QString::fromUtf8(row.check.message ? row.check.message : ""));
        return;
    }
    // A value the user gave here reaches the encoder even when it is the default.
    const bool given = ChangedSinceShown(control);
    if (is_int) {
        job->*row.field.int_field = SaturateToInt(stored);
        if (given) MarkFieldGiven(job, &(job->*row.field.int_field));
        // The write-back shows the stored field itself, not the field divided by the scale.
        if (row.flags & kWriteBack) ShowNumber(control, job->*row.field.int_field);
    } else {
        job->*row.field.float_field = static_cast<float>(stored);
        if (given) MarkFieldGiven(job, &(job->*row.field.float_field));
    }
    // From now on the job holds what the control shows: going back to the
    // text it was loaded with is a change, too.
    NoteShown(control);
}
