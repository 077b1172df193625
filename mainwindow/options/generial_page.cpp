#include "mainwindow/options/generial_page.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <ctime>

#include "engine/job_setters.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

constexpr char kTextTooLongMessage[] = "The text is too long: at most 1023 bytes are kept.";
constexpr char kInvalidTimeMessage[] = "Invalid time value!";

}  // namespace

QString TimeStampText(int64_t rec_timestamp)
{
    if (rec_timestamp == 0) return QStringLiteral("00:00:00");
    const std::time_t t = static_cast<std::time_t>(rec_timestamp);
    std::tm local{};
    if (!localtime_r(&t, &local)) return QStringLiteral("00:00:00");
    return QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

GenerialPage::GenerialPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "GenerialPage", QStringLiteral("Generial"), parent)
{
    StartTimeEdit = MakeTimeEdit("StartTimeEdit", QStringLiteral("Set the start time to output video."));
    DurationTimeEdit = MakeTimeEdit("DurationTimeEdit", QStringLiteral("Set the recording time."));
    DurationTimeEdit->setEnabled(false);
    StartTimeCheckBox =
        MakeCheckBox("StartTimeCheckBox", QStringLiteral("Start Time: "), QStringLiteral("Set the start time offset"));
    DurationCheckBox =
        MakeCheckBox("DurationCheckBox", QStringLiteral("Duration: "), QStringLiteral("Set the recording time."));
    FullTimeCheckRadioBox = MakeCheckBox("FullTimeCheckRadioBox", QStringLiteral("Full Time"));
    TitileEdit = MakeEdit("TitileEdit", QStringLiteral("Set the title of outputing file."));
    TimeStampTimeEdit = MakeTimeEdit("TimeStampTimeEdit", QStringLiteral("Set the timestamp of outputing file."));
    AuthorEdit = MakeEdit("AuthorEdit", QStringLiteral("Set the author of outputing file."));
    FSSpinEdit = MakeSpinEdit("FSSpinEdit", SpinValueType::kInteger, QStringLiteral("Set the limit file size(KB)."));
    FSSpinEdit->setEnabled(false);
    FSCheckBox =
        MakeCheckBox("FSCheckBox", QStringLiteral("Limit File Size:"), QStringLiteral("Set the limit file size(KB)."));
    CommentEdit = MakeEdit("CommentEdit", QStringLiteral("Set the comment of outputing file."));
    VideoFormatComboBox = MakeComboBox("VideoFormatComboBox", false);
    CopyrightEdit = MakeEdit("CopyrightEdit", QStringLiteral("Set the copyright of outputing file."));
    OutputVideoFileEdit = new TbsSkinSaveFileEdit(this);
    Name(OutputVideoFileEdit, "OutputVideoFileEdit", QString());
    GotoFolderBtn = new QPushButton(QStringLiteral("Go to folder"), this);
    GotoFolderBtn->setObjectName(QStringLiteral("GotoFolderBtn"));

    // Initial layout state: start offset on, "Full Time" chosen.
    StartTimeCheckBox->setChecked(true);
    DurationCheckBox->SetRadio(true, 1);
    FullTimeCheckRadioBox->SetRadio(true, 1);
    FullTimeCheckRadioBox->setChecked(true);
    StartTimeEdit->setAccessibleName(StartTimeCheckBox->text().trimmed());
    DurationTimeEdit->setAccessibleName(DurationCheckBox->text().trimmed());
    FSSpinEdit->setAccessibleName(FSCheckBox->text());

    QGridLayout* grid = Grid();
    grid->addWidget(MakeLabel(QStringLiteral("Output Video File:"), OutputVideoFileEdit), 0, 0);
    grid->addWidget(OutputVideoFileEdit, 0, 1, 1, 3);
    grid->addWidget(GotoFolderBtn, 0, 4);
    grid->addWidget(MakeLabel(QStringLiteral("Output File Format:"), VideoFormatComboBox), 1, 0);
    grid->addWidget(VideoFormatComboBox, 1, 1, 1, 4);

    // The radio boxes share one parent: their group is the boxes of it.
    auto* time = new QGroupBox(QStringLiteral("Time"), this);
    time->setObjectName(QStringLiteral("TimeGroupBox"));
    auto* time_grid = new QGridLayout(time);
    time_grid->setContentsMargins(4, 2, 4, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{StartTimeCheckBox, StartTimeEdit, DurationCheckBox,
                                                      DurationTimeEdit, FullTimeCheckRadioBox})
        w->setParent(time);
    time_grid->addWidget(StartTimeCheckBox, 0, 0);
    time_grid->addWidget(StartTimeEdit, 0, 1);
    time_grid->addWidget(FullTimeCheckRadioBox, 0, 2);
    time_grid->addWidget(DurationCheckBox, 1, 0);
    time_grid->addWidget(DurationTimeEdit, 1, 1);
    time_grid->setColumnStretch(3, 1);
    grid->addWidget(FSCheckBox, 2, 0);
    grid->addWidget(FSSpinEdit, 2, 1);
    grid->addWidget(time, 3, 0, 1, 5);
    grid->addWidget(MakeLabel(QStringLiteral("Title:"), TitileEdit), 4, 0);
    grid->addWidget(TitileEdit, 4, 1);
    grid->addWidget(MakeLabel(QStringLiteral("TimeStamp:"), TimeStampTimeEdit), 4, 2);
    grid->addWidget(TimeStampTimeEdit, 4, 3, 1, 2);
    grid->addWidget(MakeLabel(QStringLiteral("Author:"), AuthorEdit), 5, 0);
    grid->addWidget(AuthorEdit, 5, 1);
    grid->addWidget(MakeLabel(QStringLiteral("Comment:"), CommentEdit), 5, 2);
    grid->addWidget(CommentEdit, 5, 3, 1, 2);
    grid->addWidget(MakeLabel(QStringLiteral("Copyright:"), CopyrightEdit), 6, 0);
    grid->addWidget(CopyrightEdit, 6, 1);
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    const QWidget* order[] = {StartTimeEdit,  DurationTimeEdit, StartTimeCheckBox,   DurationCheckBox,
                              FullTimeCheckRadioBox, TitileEdit, TimeStampTimeEdit, AuthorEdit,
                              FSSpinEdit,     FSCheckBox,       CommentEdit,         VideoFormatComboBox,
                              CopyrightEdit,  OutputVideoFileEdit, GotoFolderBtn};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));

    AddRows({
        {.control = StartTimeEdit,
         .handler = "StartTimeEditExit",
         .box = StartTimeCheckBox,
         .box_handler = "StartTimeCheckBoxClick",
         .field = Field(&ConvertJob::start_offset, SetStartTime)},
        {.control = DurationTimeEdit,
         .handler = "DurationTimeEditExit",
         .box = DurationCheckBox,
         .box_handler = "DurationCheckBoxClick",
         .field = Field(&ConvertJob::recording_time, SetDuration)},
        {.control = FSSpinEdit,
         .handler = "FSSpinEditEditExit",
         .box = FSCheckBox,
         .box_handler = "FSCheckBoxClick",
         .field = Field(&ConvertJob::limit_filesize)},
        {.control = TitileEdit, .handler = "TitileEditExit", .field = Field(&ConvertJob::title)},
        {.control = AuthorEdit, .handler = "AuthorEditExit", .field = Field(&ConvertJob::author)},
        {.control = CopyrightEdit, .handler = "CopyrightEditExit", .field = Field(&ConvertJob::copyright)},
        {.control = CommentEdit, .handler = "CommentEditExit", .field = Field(&ConvertJob::comment)},
    });

    FullTimeCheckRadioBox->OnClick = [this] { FullTimeCheckRadioBoxClick(); };
    TimeStampTimeEdit->OnExit = [this] { TimeStampTimeEditExit(); };
    VideoFormatComboBox->OnChange = [this] { VideoFormatComboBoxChange(); };
    VideoFormatComboBox->OnExit = [this] { VideoFormatComboBoxExit(); };
    OutputVideoFileEdit->OnExit = [this] { OutputVideoFileEditExit(); };
    Binder().WatchEdits(TimeStampTimeEdit);
    AddHandler(QStringLiteral("FullTimeCheckRadioBoxClick"), [this] { FullTimeCheckRadioBoxClick(); });
    AddHandler(QStringLiteral("TimeStampTimeEditExit"), [this] { TimeStampTimeEditExit(); });
    AddHandler(QStringLiteral("VideoFormatComboBoxChange"), [this] { VideoFormatComboBoxChange(); });
    AddHandler(QStringLiteral("VideoFormatComboBoxExit"), [this] { VideoFormatComboBoxExit(); });
    AddHandler(QStringLiteral("OutputVideoFileEditExit"), [this] { OutputVideoFileEditExit(); });
}

void GenerialPage::Load(const ConvertJob& job)
{
    OptionPage::Load(job);
    // The rows check "Duration: " for a recording time; "Full Time" otherwise.
    if (job.recording_time == 0) FullTimeCheckRadioBox->SetChecked(true);

    OutputVideoFileEdit->SetText(QFile::decodeName(job.output_filename));

    VideoFormatComboBox->SetItemIndex(-1);
    if (job.output_format) {
        for (int i = 0; i < VideoFormatComboBox->ItemCount(); ++i) {
            if (ItemMuxer(VideoFormatComboBox, i) == job.output_format) {
                VideoFormatComboBox->SetItemIndex(i);
                break;
            }
        }
    }

    TimeStampTimeEdit->SetText(TimeStampText(job.rec_timestamp));
    Binder().NoteShown(TimeStampTimeEdit);
}

void GenerialPage::FullTimeCheckRadioBoxClick()
{
    // The duration edit follows "Duration: ", now unchecked.
    if (const OptionRow* row = Binder().RowOf(DurationCheckBox)) Binder().ClickBox(*row);
}

void GenerialPage::TimeStampTimeEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // Tabbing through must not turn the shown time of day into today's date.
    if (!Binder().ChangedSinceShown(TimeStampTimeEdit)) return;
    const QString text = TimeStampTimeEdit->Text();
    long long seconds = 0;
    if (!TbsSkinTimeEdit::ParseTime(text, &seconds) || seconds >= 24 * 3600) {
        Reject(TimeStampTimeEdit, QString::fromLatin1(kInvalidTimeMessage));
        return;
    }
    SetRecordTimestamp(job, TbsSkinTimeEdit::FormatTime(seconds).toLatin1().constData());
    Binder().NoteShown(TimeStampTimeEdit);
}

void GenerialPage::VideoFormatComboBoxChange() { VideoFormatComboBoxExit(); }

void GenerialPage::VideoFormatComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    const AVOutputFormat* muxer = ItemMuxer(VideoFormatComboBox, VideoFormatComboBox->ItemIndex());
    if (!muxer || muxer == job->output_format) return;
    job->output_format = muxer;
    Host().UpdateJobRow(job);
}

void GenerialPage::OutputVideoFileEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    const QByteArray name = QFile::encodeName(OutputVideoFileEdit->Text());
    if (name == QByteArray(job->output_filename)) return;
    // The field holds 1023 bytes; a longer name would be cut into another path.
    if (!JobCopyText(job->output_filename, name.constData())) {
        Reject(OutputVideoFileEdit, QString::fromLatin1(kTextTooLongMessage));
        return;
    }
    Host().UpdateJobRow(job);
}
