// The rows of the option pages and the one binder that loads, stores,
// enables and watches the focus loss of every row. UI thread only. The
// binder writes only into the host's current job and never looks at the
// job's state; loading reads the job and never writes it.
//
// How a page uses it (see codec2_page.cpp for a page of rows only and
// video_page.cpp for one with hand-written handlers):
//
// 1. The page class (one file under mainwindow/options/, derived from
//    OptionPage) declares its controls in its constructor, in tab order, with
//    OptionPage::DeclareControls; each control's objectName is its name in
//    the layout ("FSSpinEdit"), so it can be found by name and in the
//    accessibility tree.
//
// 2. Every control that follows the common rules carries its row in its
//    declaration:
//
//      {OPTION_CONTROL(FSCheckBox), .caption = "Limit File Size:", .at = {2, 0},
//       .handler = "FSCheckBoxClick"},
//      {OPTION_CONTROL(FSSpinEdit), .at = {2, 1}, .handler = "FSSpinEditEditExit",
//       .box = &FSCheckBox, .field = Field(&ConvertJob::limit_filesize)},
//      {OPTION_CONTROL(AudioBitrateComboBox), .caption = "Bitrate:", .at = {1, 1},
//       .editable = true, .handler = "AudioBitrateComboBoxExit",
//       .field = Field(&ConvertJob::audio_bit_rate), .scale = 1000,
//       .check = NonZero("Invalid Audio Bitrate!")},
//
//    A row: the control and the name of its handler; for a check box and
//    edit pair the box (whose declaration names its click handler); the job
//    field; the scale (stored = value x scale, truncated toward zero for an
//    int field; shown = field / scale, the integer division for an int
//    field); the sentinel stored while the pair's box is unchecked; a check
//    with its message; flags. The binder reads the control by its class:
//      TbsSkinSpinEdit       its value (integer or decimal)
//      TbsSkinComboBox       with free text: the decimal integer at the
//                            start of its text, stored when it is left;
//                            a pick list: the number attached to the
//                            selected item, stored when the selection
//                            changes (no item: the sentinel); loading
//                            selects the first item carrying the field
//      TbsSkinTimeEdit       its "hh:mm:ss" text (Time fields)
//      TbsSkinEdit           its text (Text fields)
//      TbsSkinCheckRadioBox  a plain check box row (no .box): 1 or 0, or a
//                            flag option pair present or not
//    and stores by the field: Field(&ConvertJob::x) for int, float, owned
//    text (char*) and time (int64 microseconds, with its setter) fields,
//    Option("name") for a valued codec option pair ("%d" or "%f" of the spin
//    edit by its value type; the box unchecked removes the pair) and
//    Flag("name") for an on/off pair.
//    Handlers: the edit's exit (focus loss) and the box's click are wired by
//    the binder; the box's click sets the edit's enabled state from the box
//    (with or without a job) and then runs the edit's exit handler, which
//    stores the value, or the sentinel while the box is unchecked.
//    A failed check shows its message in a box captioned "ERROR" and gives
//    the focus back (Reject); the job keeps its value.
//
// 3. Handlers with rules of their own are page methods under their own names
//    (AudioComboBoxChange, ...), next to the page's table. The control's
//    declaration names them with the event they answer,
//        .own = {OPTION_HANDLER(kChange, AudioComboBoxChange)},
//    so that the event runs them and RunHandler("AudioComboBoxChange")
//    reaches them as it reaches the rows' handlers. Each begins with
//        ConvertJob* job = Job();
//        if (!job) return;
//    and refuses a value with `Reject(control, message); return;`.
//
// 4. OptionPage::Load(job) runs while the host has no current job (so that
//    every handler the loading sets off stores nothing): the default shows
//    every row (LoadRows); a page overrides it to show its hand-written
//    controls as well. After every page has loaded, the editor sets each
//    pair's edit enabled exactly when its box is checked (SyncPairs).
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/job/job.h"

class OptionHost;
class QWidget;
class TbsSkinCheckRadioBox;

// The job field of a row.
struct FieldRef {
    enum class Kind { kNone, kInt, kFloat, kText, kTime, kOption, kFlag };
    Kind kind = Kind::kNone;
    int ConvertJob::*int_field = nullptr;
    float ConvertJob::*float_field = nullptr;
    char* ConvertJob::*text_field = nullptr;  // owned text (av_malloc); nullptr = none
    int64_t ConvertJob::*time_field = nullptr;  // microseconds
    void (*time_setter)(ConvertJob*, const char*) = nullptr;
    const char* option = nullptr;  // codec option pair name
};

FieldRef Field(int ConvertJob::*field);
FieldRef Field(float ConvertJob::*field);
FieldRef Field(char* ConvertJob::*field);
// A time in microseconds, stored through its setter (SetStartTime, ...).
FieldRef Field(int64_t ConvertJob::*field, void (*setter)(ConvertJob*, const char*));
FieldRef Option(const char* name);
FieldRef Flag(const char* name);

// The check of a row's value before it is stored.
struct RowCheck {
    enum class Kind { kNone, kRange, kStoredRange, kNonZero };
    Kind kind = Kind::kNone;
    double min = 0.0, max = 0.0;
    const char* message = nullptr;
};
// min <= value <= max, the value as read (truncated toward zero for an int field).
RowCheck Range(double min, double max, const char* message);
// min <= value x scale <= max.
RowCheck StoredRange(double min, double max, const char* message);
// value x scale, truncated, is not 0.
RowCheck NonZero(const char* message);

enum RowFlag : unsigned {
    kWriteBack = 1u << 0,         // after a store the control shows "%d" of the stored number
    kEmptyTextIsNone = 1u << 1,   // an empty edit stores no text (nullptr), not ""
    kKeepTextWhenNone = 1u << 2,  // loading a job without the text leaves the edit as it was
    kStoreWhenChanged = 1u << 3,  // stores only a changed value (ChangedSinceShown)
};

struct OptionRow {
    QWidget* control = nullptr;         // the edit, spin edit, combo box, or a plain check box
    const char* handler = nullptr;      // name of its exit handler (click for a plain check box)
    TbsSkinCheckRadioBox* box = nullptr;  // the pair's check box, or nullptr
    const char* box_handler = nullptr;  // name of the box's click handler
    FieldRef field{};
    double scale = 1.0;                 // stored = value x scale; shown = field / scale
    double sentinel = 0.0;              // stored while the box is unchecked (numbers)
    RowCheck check{};
    unsigned flags = 0;                 // RowFlag
};

class OptionBinder {
public:
    explicit OptionBinder(OptionHost& host);
    ~OptionBinder();
    OptionBinder(const OptionBinder&) = delete;
    OptionBinder& operator=(const OptionBinder&) = delete;

    OptionHost& Host() const { return host_; }
    // The current job, or nullptr: then a handler stores nothing.
    ConvertJob* Job() const;

    // Adds rows and wires their controls' exit and their boxes' click.
    void AddRows(std::initializer_list<OptionRow> rows);
    // Names a hand-written handler, so that RunHandler finds it.
    void AddHandler(const QString& name, std::function<void()> handler);
    // Runs the handler of that name as its event would; false when unknown.
    bool RunHandler(const QString& name);
    bool HasHandler(const QString& name) const { return handlers_.contains(name); }
    QStringList HandlerNames() const { return handlers_.keys(); }

    // Shows the job in every row; changes nothing of the job.
    void LoadRows(const ConvertJob& job);
    // Every pair's edit enabled := its box checked.
    void SyncPairs();

    // The row's store side (what leaving its control does).
    void StoreRow(const OptionRow& row);
    // A pair's box side: edit enabled := box checked, then the store side.
    void ClickBox(const OptionRow& row);
    // The row of a control or of a pair's box; nullptr when none.
    const OptionRow* RowOf(const QWidget* control_or_box) const;
    const std::vector<std::unique_ptr<OptionRow>>& Rows() const { return rows_; }

    // Storing only a changed value. A control's text is noted whenever the
    // job is shown in it or takes its value; it has changed since when the
    // user typed or picked in it (WatchEdits) or its text differs from the
    // noted one. Rows do this themselves: a row's value counts as given to
    // the encoder only when it changed, and a kStoreWhenChanged row stores
    // nothing otherwise. A hand-written control that stores only a changed
    // value (the Video page's pass, the Generial page's time stamp) is
    // watched when it is declared, notes what its load shows and what it
    // stores, and asks ChangedSinceShown before it stores. Tabbing through a
    // page changes nothing.
    void WatchEdits(QWidget* control);
    void NoteShown(const QWidget* control);
    bool ChangedSinceShown(const QWidget* control) const;

    // Refuses what control holds: message box captioned "ERROR" with text,
    // then the focus goes back to control.
    void Reject(QWidget* control, const QString& text);

private:
    void LoadRow(const OptionRow& row, const ConvertJob& job);
    bool ReadNumber(const OptionRow& row, double* value) const;

    OptionHost& host_;
    std::vector<std::unique_ptr<OptionRow>> rows_;
    QHash<QString, std::function<void()>> handlers_;
    // Each watched control's noted text, and the controls the user has
    // typed or picked in since it was noted.
    QHash<const QWidget*, QString> shown_texts_;
    QSet<const QWidget*> edited_;
};

// The decimal integer at the start of text: leading blanks and a sign
// allowed, reading stops at the first other character; 0 when there is none.
long long LeadingInteger(const QString& text);
