// Option page "Generial": the time window, the size limit, the metadata
// texts, the output format and name, and the time stamp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <ctime>

#include "../fake_option_host.h"
#include "engine/job/choice_lists.h"
#include "engine/job/job_setters.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

struct GenerialFixture {
    // The member order matters: host is declared first, so it already exists when page is built
    // from it and its form, and job exists before the body runs. The constructor fills the MPEG-4
    // category choices before Load, so the format pick list has items to select. It loads a fresh
    // job and runs SyncPairs so each edit follows its box. It sets host.current only at the end,
    // so the loading and syncing steps have no current job to write into.
    GenerialFixture() : page(host, &host.form)
    {
        FillCategoryChoices(&host.form, ChoiceCategory::kMpeg4);
        page.Load(*job.job);
        page.Binder().SyncPairs();
        host.current = job.job;
    }
    FakeOptionHost host;
    GenerialPage page;
    JobHolder job;
    // Runs the named handler the way a focus loss would. The assertion fails the test if
    // RunHandler returns false, but it returns only from Leave, not from the calling test.
    void Leave(const char* handler) { ASSERT_TRUE(page.RunHandler(QLatin1String(handler))) << handler; }
};

TEST(GenerialPageTest, StartTimeBoxDisablesAndZeroesThenStoresTheShownTimeAgain)
{
    GenerialFixture f;
    f.page.StartTimeEdit->SetText(QStringLiteral("01:30:00"));
    f.page.StartTimeCheckBox->SetChecked(true);
    // Checking the box stores the shown time at once: 01:30:00 is 5400 s, which is 5,400,000,000
    // microseconds.
    EXPECT_EQ(f.job->start_offset, 5400000000LL);
    // Unchecking stores 0 but leaves the edit's text alone, so checking the box again can store
    // 01:30:00 once more without any retyping.
    f.page.StartTimeCheckBox->SetChecked(false);
    EXPECT_FALSE(f.page.StartTimeEdit->isEnabled());
    EXPECT_EQ(f.job->start_offset, 0);
    EXPECT_EQ(f.page.StartTimeEdit->Text(), QStringLiteral("01:30:00"));
    f.page.StartTimeCheckBox->SetChecked(true);
    EXPECT_TRUE(f.page.StartTimeEdit->isEnabled());
    EXPECT_EQ(f.job->start_offset, 5400000000LL);
}

TEST(GenerialPageTest, FullTimeAndDurationRadiosStoreZeroOrTheShownTime)
{
    GenerialFixture f;
    f.page.DurationTimeEdit->SetText(QStringLiteral("00:10:00"));
    // click() goes through the same path as a user click, so the radio group also unchecks the
    // Full Time radio.
    f.page.DurationCheckBox->click();  // as the user does
    EXPECT_TRUE(f.page.DurationTimeEdit->isEnabled());
    EXPECT_FALSE(f.page.FullTimeCheckRadioBox->Checked());
    // 00:10:00 is 600 s, which is 600,000,000 microseconds.
    EXPECT_EQ(f.job->recording_time, 600000000LL);
    f.page.FullTimeCheckRadioBox->click();
    EXPECT_FALSE(f.page.DurationCheckBox->Checked());
    EXPECT_FALSE(f.page.DurationTimeEdit->isEnabled());
    EXPECT_EQ(f.job->recording_time, 0);
    // Leaving the disabled edit's handler stores "Full Time" as well.
    f.Leave("DurationTimeEditExit");
    EXPECT_EQ(f.job->recording_time, 0);
}

struct TimeCase {
    const char* text;
    long long microseconds;  // -1: refused
};

TEST(GenerialPageTest, TimeTextsAreReadOrRefusedWithAMessage)
{
    // Accepted cases: a leading space in the hour field (1:02:03 gives 3723 s) and hours above 23
    // (25:01:01 gives 90061 s, 99:59:59 gives 359999 s). Refused cases: blank fields, 60 minutes,
    // 61 seconds, and a space after the hour digit.
    const TimeCase cases[] = {
        {"00:00:00", 0},           {" 1:02:03", 3723000000LL}, {"25:01:01", 90061000000LL},
        {"99:59:59", 359999000000LL}, {"  :  :  ", -1},        {"00:60:00", -1},
        {"00:00:61", -1},          {"1 :00:00", -1},
    };
    for (const TimeCase& c : cases) {
        GenerialFixture f;
        // The box is checked first so the edit is enabled. The value 123 then marks whether a
        // refused text wrote anything.
        f.page.StartTimeCheckBox->SetChecked(true);
        f.job->start_offset = 123;
        f.page.StartTimeEdit->SetText(QString::fromLatin1(c.text));
        f.Leave("StartTimeEditExit");
        // The refusal message is queued, so events must be processed before the presenter has
        // recorded it.
        QApplication::processEvents();
        if (c.microseconds >= 0) {
            EXPECT_EQ(f.job->start_offset, c.microseconds) << c.text;
            EXPECT_TRUE(f.host.presenter.shown.empty()) << c.text;
        } else {
            EXPECT_EQ(f.job->start_offset, 123) << c.text << ": a refused text stores nothing";
            ASSERT_EQ(f.host.presenter.shown.size(), 1u) << c.text;
            EXPECT_EQ(f.host.presenter.shown[0].text, "Invalid time value!");
        }
    }
}

TEST(GenerialPageTest, FileSizeLimitAndMetadataTexts)
{
    GenerialFixture f;
    // The file-size pair stores the spin's value while it is checked and 0 while it is unchecked.
    f.page.FSSpinEdit->SetValue(2048);
    f.page.FSCheckBox->SetChecked(true);
    EXPECT_EQ(f.job->limit_filesize, 2048);
    f.page.FSCheckBox->SetChecked(false);
    EXPECT_EQ(f.job->limit_filesize, 0);

    struct Text {
        TbsSkinEdit* edit;
        const char* handler;
        // A pointer to a char* member of ConvertJob lets one loop check all four metadata texts
        // with their edits and handlers.
        char* ConvertJob::*field;
    };
    const Text texts[] = {{f.page.TitileEdit, "TitileEditExit", &ConvertJob::title},
                          {f.page.AuthorEdit, "AuthorEditExit", &ConvertJob::author},
                          {f.page.CopyrightEdit, "CopyrightEditExit", &ConvertJob::copyright},
                          {f.page.CommentEdit, "CommentEditExit", &ConvertJob::comment}};
    for (const Text& t : texts) {
        // The accented characters check that non-ASCII text is stored with the same bytes as this
        // literal.
        t.edit->SetText(QStringLiteral("Fête à Zürich"));
        f.Leave(t.handler);
        ASSERT_NE(f.job.job->*t.field, nullptr) << t.handler;
        EXPECT_STREQ(f.job.job->*t.field, "Fête à Zürich");
        t.edit->SetText(QString());
        f.Leave(t.handler);
        ASSERT_NE(f.job.job->*t.field, nullptr) << t.handler << ": an empty edit stores an empty text";
        EXPECT_STREQ(f.job.job->*t.field, "");
    }
    // None of the metadata texts asks the host to redraw the job's row.
    EXPECT_TRUE(f.host.row_updates.empty());
}

TEST(GenerialPageTest, FormatAndNameAreIndependentAndRedrawTheRowOnlyWhenChanged)
{
    GenerialFixture f;
    // The name fills 1023 bytes at most, as the end of this test shows. Loading again puts the
    // name into the edit, so leaving the edit unchanged counts as no change.
    ASSERT_TRUE(JobCopyText(f.job->output_filename, "/videos/clip.mp4"));
    f.page.Load(*f.job.job);  // the current job stays set: loading stores nothing anyway
    ASSERT_GE(f.page.VideoFormatComboBox->ItemCount(), 2);
    // Starting from item 0 makes the later pick of item 1 a real change.
    f.job->output_format = ItemMuxer(f.page.VideoFormatComboBox, 0);

    f.page.VideoFormatComboBox->SetItemIndex(1);  // a pick stores at once
    EXPECT_EQ(f.job->output_format, ItemMuxer(f.page.VideoFormatComboBox, 1));
    EXPECT_STREQ(f.job->output_filename, "/videos/clip.mp4");
    // The pick changed the format, so it caused exactly one redraw. The file name stays untouched.
    ASSERT_EQ(f.host.row_updates.size(), 1u);
    f.Leave("VideoFormatComboBoxExit");  // unchanged: no redraw
    EXPECT_EQ(f.host.row_updates.size(), 1u);

    f.Leave("OutputVideoFileEditExit");  // unchanged: no redraw
    EXPECT_EQ(f.host.row_updates.size(), 1u);
    f.page.OutputVideoFileEdit->SetText(QStringLiteral("/videos/other.avi"));
    f.Leave("OutputVideoFileEditExit");
    EXPECT_STREQ(f.job->output_filename, "/videos/other.avi");
    EXPECT_EQ(f.job->output_format, ItemMuxer(f.page.VideoFormatComboBox, 1));
    EXPECT_EQ(f.host.row_updates.size(), 2u);

    // 512 two-byte characters are 1024 bytes: one too many for the field.
    f.page.OutputVideoFileEdit->SetText(QString(512, QChar(0xE9)));
    f.Leave("OutputVideoFileEditExit");
    QApplication::processEvents();
    // The too-long name is refused with an ERROR message. The previous name stays and no redraw
    // follows.
    EXPECT_STREQ(f.job->output_filename, "/videos/other.avi");
    ASSERT_EQ(f.host.presenter.shown.size(), 1u);
    EXPECT_EQ(f.host.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(f.host.row_updates.size(), 2u);
    f.page.OutputVideoFileEdit->SetText(QString(511, QChar(0xE9)) + QLatin1Char('x'));  // 1023 bytes fit
    f.Leave("OutputVideoFileEditExit");
    EXPECT_EQ(std::strlen(f.job->output_filename), 1023u);
}

TEST(GenerialPageTest, TimeStampShowsTheLocalTimeOfDayAndStoresOnlyAChangedText)
{
    GenerialFixture f;
    // This builds a local time of 13:04:05. tm_isdst of -1 lets mktime decide whether daylight
    // saving applies, so the time of day shown after loading is exactly 13:04:05.
    std::tm noon{};
    noon.tm_year = 2020 - 1900;
    noon.tm_mon = 5;
    noon.tm_mday = 1;
    noon.tm_hour = 13;
    noon.tm_min = 4;
    noon.tm_sec = 5;
    noon.tm_isdst = -1;
    f.job->rec_timestamp = std::mktime(&noon);
    const int64_t stored = f.job->rec_timestamp;
    // With no current job, Load cannot write anything back. The job is restored afterwards so the
    // handlers can store again.
    f.host.current = nullptr;
    f.page.Load(*f.job.job);
    f.host.current = f.job.job;
    EXPECT_EQ(f.page.TimeStampTimeEdit->Text(), QStringLiteral("13:04:05"));
    f.Leave("TimeStampTimeEditExit");
    // The text was not changed, so leaving it keeps the whole stored value, including its date
    // part.
    EXPECT_EQ(f.job->rec_timestamp, stored) << "tabbing through keeps the date";

    f.page.TimeStampTimeEdit->SetText(QStringLiteral("08:09:10"));
    f.Leave("TimeStampTimeEditExit");
    const std::time_t t = static_cast<std::time_t>(f.job->rec_timestamp);
    std::tm local{};
    localtime_r(&t, &local);
    // Only the time of day is compared: 8*3600 + 9*60 + 10 is 29350 seconds after local midnight.
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 8 * 3600 + 9 * 60 + 10);

    // 24:00:00 is refused for the time stamp, although the start time accepts hours above 23.
    f.page.TimeStampTimeEdit->SetText(QStringLiteral("24:00:00"));
    f.Leave("TimeStampTimeEditExit");
    QApplication::processEvents();
    EXPECT_EQ(f.host.presenter.shown.size(), 1u);

    JobHolder none;
    f.page.Load(*none.job);
    // A fresh job's time stamp shows as 00:00:00.
    EXPECT_EQ(f.page.TimeStampTimeEdit->Text(), QStringLiteral("00:00:00"));
}

struct GenerialLoadCase {
    int64_t start_offset, recording_time;
    const char *start_text, *duration_text;
    bool start_checked, duration_checked;
};

TEST(GenerialPageTest, LoadShowsTimesAndEveryPairFollowsItsBox)
{
    // In the third case, 90061500000 µs is 90061.5 s. It shows as 25:01:01 because the half second
    // is dropped. 600000000 µs shows as 00:10:00.
    const GenerialLoadCase cases[] = {
        {0, 0, "00:00:00", "00:00:00", false, false},
        {5400000000LL, 0, "01:30:00", "00:00:00", true, false},
        {90061500000LL, 600000000LL, "25:01:01", "00:10:00", true, true},
    };
    for (const GenerialLoadCase& c : cases) {
        GenerialFixture f;
        // Loading a job with every pair on first, then the case's job, checks that Load switches
        // pairs off again instead of leaving the earlier state. This covers limit_filesize as
        // well: 10 before, 0 in the fresh job.
        f.host.current = nullptr;
        JobHolder other;  // a job with every pair on first
        other->start_offset = 1000000;
        other->recording_time = 1000000;
        other->limit_filesize = 10;
        f.page.Load(*other.job);
        f.job->start_offset = c.start_offset;
        f.job->recording_time = c.recording_time;
        JobSetText(&f.job->title, "T");
        f.page.Load(*f.job.job);
        f.page.Binder().SyncPairs();
        EXPECT_EQ(f.page.StartTimeEdit->Text(), QLatin1String(c.start_text));
        EXPECT_EQ(f.page.DurationTimeEdit->Text(), QLatin1String(c.duration_text));
        EXPECT_EQ(f.page.StartTimeCheckBox->Checked(), c.start_checked);
        EXPECT_EQ(f.page.DurationCheckBox->Checked(), c.duration_checked);
        EXPECT_EQ(f.page.FullTimeCheckRadioBox->Checked(), !c.duration_checked);
        EXPECT_EQ(f.page.StartTimeEdit->isEnabled(), c.start_checked);
        EXPECT_EQ(f.page.DurationTimeEdit->isEnabled(), c.duration_checked);
        EXPECT_FALSE(f.page.FSCheckBox->Checked());
        EXPECT_FALSE(f.page.FSSpinEdit->isEnabled());
        // The title comes from the job, and the author the job lacks shows as empty text.
        EXPECT_EQ(f.page.TitileEdit->Text(), QStringLiteral("T"));
        EXPECT_EQ(f.page.AuthorEdit->Text(), QString());
    }
}

}  // namespace
