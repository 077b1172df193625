#include "mainwindow/options/generial_page.h"

#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <ctime>
#include <string>

#include "engine/job/job_setters.h"
#include "engine/job/output_profiles.h"
#include "engine/source/file_identity.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

// Shown when a typed output name does not fit the job's 1023-byte filename field.
constexpr char kTextTooLongMessage[] = "The text is too long: at most 1023 bytes are kept.";
// Shown when the timestamp text does not parse or names a time of 24 hours or more.
constexpr char kInvalidTimeMessage[] = "Invalid time value!";

}  // namespace

// Turns a stored timestamp in seconds into the local time of day as hh:mm:ss, dropping the date.
// Zero gives "00:00:00", and so does any value localtime_r cannot convert. An unset stamp
// therefore looks the same as local midnight.
QString TimeStampText(int64_t rec_timestamp)
{
    if (rec_timestamp == 0) return QStringLiteral("00:00:00");
    const std::time_t t = static_cast<std::time_t>(rec_timestamp);
    std::tm local{};
    // localtime_r fills local with the local-zone broken-down time and returns null on failure.
    if (!localtime_r(&t, &local)) return QStringLiteral("00:00:00");
    return QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

// The time group is made before the table because four rows name its layout as the fifth entry of
// their .at.
GenerialPage::GenerialPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "GenerialPage", QStringLiteral("Generial"), parent)
{
    // The time window's boxes and edits share a group box; its radio boxes
    // ("Duration: ", "Full Time") are one group as children of it.
    QGridLayout* time = MakeGroup("TimeGroupBox", QStringLiteral("Time"));
    // Each time edit's .box links it to the box that governs it. Rows with .own carry their own
    // handlers, the methods below, and bind no field. TimeStampTimeEdit also sets
    // kStoreWhenChanged. GotoFolderBtn declares no handler here.
    DeclareControls({
        {OPTION_CONTROL(StartTimeEdit), .hint = "Set the start time to output video.", .at = {0, 1, 1, 1, time},
         .handler = "StartTimeEditExit", .box = &StartTimeCheckBox,
         .field = Field(&ConvertJob::start_offset, SetStartTime)},
        {OPTION_CONTROL(DurationTimeEdit), .hint = "Set the recording time.", .at = {1, 1, 1, 1, time},
         .handler = "DurationTimeEditExit", .box = &DurationCheckBox,
         .field = Field(&ConvertJob::recording_time, SetDuration)},
        {OPTION_CONTROL(StartTimeCheckBox), .caption = "Start Time: ", .hint = "Set the start time offset",
         .at = {0, 0, 1, 1, time}, .handler = "StartTimeCheckBoxClick"},
        {OPTION_CONTROL(DurationCheckBox), .caption = "Duration: ", .hint = "Set the recording time.",
         .at = {1, 0, 1, 1, time}, .handler = "DurationCheckBoxClick"},
        {OPTION_CONTROL(FullTimeCheckRadioBox), .caption = "Full Time", .at = {0, 2, 1, 1, time},
         .own = {OPTION_HANDLER(kClick, FullTimeCheckRadioBoxClick)}},
        {OPTION_CONTROL(TitileEdit), .caption = "Title:", .hint = "Set the title of outputing file.", .at = {4, 1},
         .handler = "TitileEditExit", .field = Field(&ConvertJob::title)},
        {OPTION_CONTROL(TimeStampTimeEdit), .caption = "TimeStamp:", .hint = "Set the timestamp of outputing file.",
         .at = {4, 3, 1, 2}, .flags = kStoreWhenChanged, .own = {OPTION_HANDLER(kExit, TimeStampTimeEditExit)}},
        {OPTION_CONTROL(AuthorEdit), .caption = "Author:", .hint = "Set the author of outputing file.", .at = {5, 1},
         .handler = "AuthorEditExit", .field = Field(&ConvertJob::author)},
        {OPTION_CONTROL(FSSpinEdit), .hint = "Set the limit file size(KB).", .at = {2, 1},
         .handler = "FSSpinEditEditExit", .box = &FSCheckBox, .field = Field(&ConvertJob::limit_filesize)},
        {OPTION_CONTROL(FSCheckBox), .caption = "Limit File Size:", .hint = "Set the limit file size(KB).",
         .at = {2, 0}, .handler = "FSCheckBoxClick"},
        {OPTION_CONTROL(CommentEdit), .caption = "Comment:", .hint = "Set the comment of outputing file.",
         .at = {5, 3, 1, 2}, .handler = "CommentEditExit", .field = Field(&ConvertJob::comment)},
        {OPTION_CONTROL(VideoFormatComboBox), .caption = "Output File Format:", .at = {1, 1, 1, 4},
         .own = {OPTION_HANDLER(kChange, VideoFormatComboBoxChange), OPTION_HANDLER(kExit, VideoFormatComboBoxExit)}},
        {OPTION_CONTROL(CopyrightEdit), .caption = "Copyright:", .hint = "Set the copyright of outputing file.",
         .at = {6, 1}, .handler = "CopyrightEditExit", .field = Field(&ConvertJob::copyright)},
        {OPTION_CONTROL(OutputVideoFileEdit), .caption = "Output Video File:", .at = {0, 1, 1, 3},
         .own = {OPTION_HANDLER(kExit, OutputVideoFileEditExit)}},
        {OPTION_CONTROL(GotoFolderBtn), .caption = "Go to folder", .at = {0, 4}},
    });

    // Initial state: start offset on, "Full Time" chosen.
    StartTimeEdit->setEnabled(true);
    // With the edit enabled and its box checked, a fresh page shows an active start offset before
    // any job is loaded.
    StartTimeCheckBox->setChecked(true);
    // The duration box and "Full Time" both join radio group 1, making them the two choices of the
    // time group.
    DurationCheckBox->SetRadio(true, 1);
    FullTimeCheckRadioBox->SetRadio(true, 1);
    // Checked last, once both boxes are radio boxes of group 1, so the page opens with "Full Time"
    // chosen.
    FullTimeCheckRadioBox->setChecked(true);

    // The group gets small inner margins. Its empty column 3, right of "Full Time" in column 2,
    // takes the spare width, so the used columns keep their natural sizes.
    time->setContentsMargins(4, 2, 4, 2);
    time->setColumnStretch(3, 1);
    QGridLayout* grid = Grid();
    // The group box, which is the time layout's parent widget, fills row 3 across columns 0 to 4.
    // That places it between the file size row 2 and the title row 4.
    grid->addWidget(time->parentWidget(), 3, 0, 1, 5);
    // Rows 0 to 6 hold controls, so the empty row 7 takes the spare height and the controls stay
    // at the top. Columns 1 and 3 hold the edits and share the extra width.
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void GenerialPage::Load(const ConvertJob& job)
{
    // The base shows every row first; the lines below only adjust what it showed.
    OptionPage::Load(job);
    // The rows check "Duration: " for a recording time; "Full Time" otherwise.
    if (job.recording_time == 0) FullTimeCheckRadioBox->SetChecked(true);

    ShowOutput(job);

    // NoteShown records this text as the shown one, so TimeStampTimeEditExit can tell a user edit
    // from a pass through the field.
    TimeStampTimeEdit->SetText(TimeStampText(job.rec_timestamp));
    Binder().NoteShown(TimeStampTimeEdit);
}

// Shows the job's output path, converted from the local 8-bit encoding by QFile::decodeName. It
// then selects the list entry whose muxer is the job's output_format.
void GenerialPage::ShowOutput(const ConvertJob& job)
{
    OutputVideoFileEdit->SetText(QFile::decodeName(job.output_filename));

    // The selection is cleared first, so a job with no format, or a format the list lacks, shows
    // no entry instead of the previous job's.
    VideoFormatComboBox->SetItemIndex(-1);
    if (job.output_format) {
        // This is a linear search comparing muxer pointers, not names, and the first matching item
        // wins.
        for (int i = 0; i < VideoFormatComboBox->ItemCount(); ++i) {
            if (ItemMuxer(VideoFormatComboBox, i) == job.output_format) {
                VideoFormatComboBox->SetItemIndex(i);
                break;
            }
        }
    }
}

// ClickBox runs the duration row's box-click rule, so the duration edit follows the duration box,
// which picking "Full Time" has just unchecked. When no row exists for the box, nothing happens.
void GenerialPage::FullTimeCheckRadioBoxClick()
{
    // The duration edit follows "Duration: ", now unchecked.
    if (const OptionRow* row = Binder().RowOf(DurationCheckBox)) Binder().ClickBox(*row);
}

// Stores a typed time of day as the job's record timestamp. With no current job, it does nothing.
void GenerialPage::TimeStampTimeEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // Tabbing through must not turn the shown time of day into today's date.
    if (!Binder().ChangedSinceShown(TimeStampTimeEdit)) return;
    const QString text = TimeStampTimeEdit->Text();
    long long seconds = 0;
    // Only 0 to 86399 seconds are accepted. A text read as 23:59:59 is 86399 and passes, while
    // 24:00:00 is 86400, equal to 24 * 3600, and is rejected.
    if (!TbsSkinTimeEdit::ParseTime(text, &seconds) || seconds >= 24 * 3600) {
        Reject(TimeStampTimeEdit, QString::fromLatin1(kInvalidTimeMessage));
        return;
    }
    // The seconds are written back as FormatTime's text and passed to SetRecordTimestamp as
    // Latin-1 bytes.
    SetRecordTimestamp(job, TbsSkinTimeEdit::FormatTime(seconds).toLatin1().constData());
    // Because the stored text is recorded as shown, a later exit without typing is skipped again.
    Binder().NoteShown(TimeStampTimeEdit);
}

// Picking an entry stores it at once, through the same path as leaving the list.
void GenerialPage::VideoFormatComboBoxChange() { VideoFormatComboBoxExit(); }

void GenerialPage::VideoFormatComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // A null muxer, or the one the job already has, returns early, so UpdateJobRow runs only on a
    // real change of format.
    const AVOutputFormat* muxer = ItemMuxer(VideoFormatComboBox, VideoFormatComboBox->ItemIndex());
    if (!muxer || muxer == job->output_format) return;
    job->output_format = muxer;
    Host().UpdateJobRow(job);
}

void GenerialPage::OutputVideoFileEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // The name as typed, spelled plainly: "." parts, "x/.." pairs and doubled
    // slashes go where the file stays the same.
    const std::string name = PlainFileName(QFile::encodeName(OutputVideoFileEdit->Text()).toStdString());
    // The comparison uses the normalised name. Retyping the same file in another spelling, such as
    // "out//a.mp4" for "out/a.mp4", leaves the job untouched.
    if (name != job->output_filename) {
        // The old name is copied before JobCopyText overwrites output_filename, because
        // TypedOutputNumber needs it to tell whether the stem survived.
        const std::string before = job->output_filename;
        // The field holds 1023 bytes; a longer name would be cut into another path.
        if (!JobCopyText(job->output_filename, name.c_str())) {
            // On a name that is too long, the handler returns before renumbering, the clash check
            // or the row update.
            Reject(OutputVideoFileEdit, QString::fromLatin1(kTextTooLongMessage));
            return;
        }
        // A number the rule gave stays its own only where the stem was kept.
        job->output_number = TypedOutputNumber(before, job->output_number, name);
        // A name another row writes, or any row's source, gets a number.
        Host().KeepOutputNameFree(job);
        // The row is redrawn after KeepOutputNameFree, so it shows the name and number that check
        // settled on.
        Host().UpdateJobRow(job);
    }
    // The field shows the name the row writes.
    const QString shown = QFile::decodeName(job->output_filename);
    // The field is rewritten only when it differs from the job's name. For example, a typed
    // "out/./a.mp4" becomes "out/a.mp4", even when the job itself did not change.
    if (OutputVideoFileEdit->Text() != shown) OutputVideoFileEdit->SetText(shown);
}
