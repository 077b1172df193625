/*
 * Tests the video and audio stream submenus of the job list's popup menu. VideoPopupMenuPopup
 * rebuilds both submenus from the selected job, adding one TKIVOMenuItem per stream that carries
 * the job and the stream index. Triggering an entry stores the stream index plus one in the job's
 * choice field; 0 there means no choice yet, and opening the popup replaces it with the first
 * stream whose codec is known. Other tests cover a converting job, a deleted job, ampersands in
 * names, and a real conversion proving that the chosen sound stream is the one written.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <ostream>

#include "engine/conversion_helpers.h"
#include "engine/job/job.h"
#include "form_fixture.h"
#include "mainwindow/kivo_menu_item.h"
#include "mainwindow/widgets/job_columns.h"

namespace {

// One menu entry as seen by the user: its caption, its status tip and whether it is checked. The
// defaulted comparison lets EXPECT_EQ compare whole lists of entries.
struct Entry {
    QString caption;  // as the menu shows it ("&&" for an ampersand)
    QString hint;
    bool checked;
    bool operator==(const Entry&) const = default;
};
// Lets gtest print an entry in failure messages.
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << '{' << e.caption.toStdString() << " | " << e.hint.toStdString() << (e.checked ? " | checked}" : "}");
}

// Collects the menu's entries in their on-screen order.
std::vector<Entry> Entries(const QMenu* menu)
{
    std::vector<Entry> entries;
    for (const QAction* a : menu->actions()) entries.push_back({a->text(), a->statusTip(), a->isChecked()});
    return entries;
}

class StreamPopupTest : public ::testing::Test {
protected:
    // Adds one fixture file, selects its row and returns the job that the form reports as current.
    // The row count is only an EXPECT, so the helper goes on even if it fails.
    ConvertJob* AddAndSelect(const char* source)
    {
        form_.dialog_files = {Media(source)};
        form_.NewBtnClick();
        EXPECT_EQ(form_.JobRowCount(), 1);
        form_.JobRow(0)->setSelected(true);
        return form_.GetCurrentJob();
    }
    // value() gives null past the end, and qobject_cast gives null for an action of another type,
    // so a missing entry reads as null.
    TKIVOMenuItem* Item(QMenu* menu, int index) { return qobject_cast<TKIVOMenuItem*>(menu->actions().value(index)); }
    // A submenu counts as usable only when both it and the action that opens it are enabled.
    bool Usable(const QMenu* menu) const { return menu->isEnabled() && menu->menuAction()->isEnabled(); }

    TestVideoForm form_;
};

TEST_F(StreamPopupTest, WithoutASelectedJobBothSubMenusAreDisabledAndEmpty)
{
    form_.VideoPopupMenuPopup();
    EXPECT_FALSE(Usable(form_.ChooseVideoStream1));
    EXPECT_FALSE(Usable(form_.ChooseAudioStream1));
    EXPECT_TRUE(form_.ChooseVideoStream1->actions().isEmpty());
    EXPECT_TRUE(form_.ChooseAudioStream1->actions().isEmpty());
    EXPECT_EQ(form_.ChooseVideoStream1->title(), QStringLiteral("Choose Video Stream"));
    EXPECT_EQ(form_.ChooseAudioStream1->menuAction()->statusTip(),
              QStringLiteral("Choose which audio stream should be outputted."));
}

TEST_F(StreamPopupTest, ProgramStreamEntriesShowStreamIdsAndAChoiceIsStored)
{
    ConvertJob* job = AddAndSelect("two_audio.vob");
    ASSERT_NE(job, nullptr);
    form_.VideoPopupMenuPopup();
    ASSERT_TRUE(Usable(form_.ChooseVideoStream1));
    ASSERT_TRUE(Usable(form_.ChooseAudioStream1));
    // In a program stream, each entry shows the stream's id in brackets after its number.
    EXPECT_EQ(Entries(form_.ChooseVideoStream1),
              (std::vector<Entry>{{"Video #0[0x1e0]: mpeg2video", "Video #0[0x1e0]: mpeg2video", true}}));
    EXPECT_EQ(Entries(form_.ChooseAudioStream1), (std::vector<Entry>{
                                                     {"Audio #0[0x1c0]: mp2", "Audio #0[0x1c0]: mp2", true},
                                                     {"Audio #1[0x1c1]: mp2", "Audio #1[0x1c1]: mp2", false},
                                                 }));
    TKIVOMenuItem* second = Item(form_.ChooseAudioStream1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Job, job);
    // StreamIndex is the stream's index in the file. Here video is stream 0, so the second sound
    // stream is 2.
    EXPECT_EQ(second->StreamIndex, 2);

    second->trigger();
    // The stored choice is the stream index plus one: index 2 becomes 3. The video choice stays at
    // its automatic value, 1.
    EXPECT_EQ(job->audio_stream_choice, 3);
    EXPECT_EQ(job->video_stream_choice, 1);
    form_.VideoPopupMenuPopup();  // the next opening shows the choice
    EXPECT_FALSE(Item(form_.ChooseAudioStream1, 0)->isChecked());
    EXPECT_TRUE(Item(form_.ChooseAudioStream1, 1)->isChecked());
}

// Choosing the second video stream (stored as 2) changes the row's size and the job's aspect
// ratio. Choosing the second sound stream, file index 3, stored as 4, brings its channel count.
TEST_F(StreamPopupTest, AChosenStreamBringsItsOwnShapeAndSoundAndTheRowShowsItsSize)
{
    // 640x360 16:9, then 320x240 4:3; stereo, then mono.
    ConvertJob* job = AddAndSelect("two_pictures.mkv");
    ASSERT_NE(job, nullptr);
    QTreeWidgetItem* row = form_.JobRow(0);
    EXPECT_EQ(row->text(kSizeColumn), QStringLiteral("640x360"));
    EXPECT_NEAR(job->frame_aspect_ratio, 16.0 / 9.0, 1e-3);
    form_.VideoPopupMenuPopup();
    Item(form_.ChooseVideoStream1, 1)->trigger();
    Item(form_.ChooseAudioStream1, 1)->trigger();
    EXPECT_EQ(job->video_stream_choice, 2);
    EXPECT_EQ(job->audio_stream_choice, 4);
    EXPECT_EQ(row->text(kSizeColumn), QStringLiteral("320x240"));
    EXPECT_NEAR(job->frame_aspect_ratio, 4.0 / 3.0, 1e-3);
    EXPECT_EQ(job->audio_channels, 1);
}

TEST_F(StreamPopupTest, OpeningWritesTheAutomaticChoiceOfTheFirstKnownCodec)
{
    ConvertJob* job = AddAndSelect("two_audio.mkv");
    ASSERT_NE(job, nullptr);
    // Resetting both choices to 0 makes the next opening choose again.
    job->video_stream_choice = 0;
    job->audio_stream_choice = 0;
    form_.VideoPopupMenuPopup();
    EXPECT_EQ(job->video_stream_choice, 1);
    EXPECT_EQ(job->audio_stream_choice, 2);
    EXPECT_EQ(Entries(form_.ChooseAudioStream1), (std::vector<Entry>{
                                                     {"Audio #0: pcm_s16le", "Audio #0: pcm_s16le", true},
                                                     {"Audio #1: pcm_s16le", "Audio #1: pcm_s16le", false},
                                                 }));
    EXPECT_EQ(Entries(form_.ChooseVideoStream1),
              (std::vector<Entry>{{"Video #0: mpeg4", "Video #0: mpeg4", true}}));
}

// A video stream known only by its tag is listed unchecked. The automatic choice skips it and
// takes stream 1, stored as 2. The file has no sound, so the audio submenu stays disabled.
TEST_F(StreamPopupTest, AStreamNamedOnlyByItsTagIsListedButNeverChosenAutomatically)
{
    ConvertJob* job = AddAndSelect("undecodable_first.avi");
    ASSERT_NE(job, nullptr);
    job->video_stream_choice = 0;
    form_.VideoPopupMenuPopup();
    EXPECT_EQ(Entries(form_.ChooseVideoStream1),
              (std::vector<Entry>{
                  // The stream lists' names are cut to 31 characters.
                  {"Video #0: Unknown Codec(ABCD / 0x44434241", "Video #0: Unknown Codec(ABCD / 0x44434241", false},
                  {"Video #1: mpeg4", "Video #1: mpeg4", true},
              }));
    EXPECT_EQ(job->video_stream_choice, 2);
    EXPECT_FALSE(Usable(form_.ChooseAudioStream1));
}

TEST_F(StreamPopupTest, AnAmpersandFromTheFileIsShownNotTakenAsAMnemonic)
{
    ASSERT_NE(AddAndSelect("ampersand_tag.avi"), nullptr);
    form_.VideoPopupMenuPopup();
    const std::vector<Entry> entries = Entries(form_.ChooseVideoStream1);
    ASSERT_EQ(entries.size(), 1u);
    // The caption doubles the '&' so Qt shows it instead of treating it as a shortcut marker; the
    // status tip keeps it single.
    EXPECT_EQ(entries[0].caption, QStringLiteral("Video #0: Unknown Codec(X&&ID / 0x44492658"));
    EXPECT_EQ(entries[0].hint, QStringLiteral("Video #0: Unknown Codec(X&ID / 0x44492658"));
}

TEST_F(StreamPopupTest, AConvertingJobGetsNoEntriesAndAStaleEntryOfADeletedJobDoesNothing)
{
    ConvertJob* job = AddAndSelect("two_audio.mkv");
    ASSERT_NE(job, nullptr);
    form_.VideoPopupMenuPopup();
    // QPointer turns null when the entry object is deleted, which shows whether a rebuild removed
    // it.
    QPointer<TKIVOMenuItem> stale = Item(form_.ChooseAudioStream1, 1);
    ASSERT_TRUE(stale);

    // While a job is converting, the popup disables both submenus and adds no entries, but still
    // deletes the entries from earlier openings.
    job->state = kJobConverting;
    form_.VideoPopupMenuPopup();
    EXPECT_FALSE(Usable(form_.ChooseVideoStream1));
    EXPECT_FALSE(Usable(form_.ChooseAudioStream1));
    EXPECT_TRUE(form_.ChooseAudioStream1->actions().isEmpty());
    EXPECT_FALSE(stale) << "a rebuild deletes the earlier entries";

    // An entry kept across a deletion of its job is ignored.
    job->state = kJobWaiting;
    form_.VideoPopupMenuPopup();
    TKIVOMenuItem* entry = Item(form_.ChooseAudioStream1, 1);
    ASSERT_NE(entry, nullptr);
    // Deleting the selected job leaves this entry behind; triggering it afterwards must leave the
    // freed job alone.
    form_.DeleteBtnClick();
    ASSERT_EQ(form_.JobRowCount(), 0);
    entry->trigger();  // must not touch the freed job
}

// Zero crossings of the first channel in the first second of the output's
// sound, with a little hysteresis so the encoder's quiet start counts none.
int CrossingsInFirstSecond(const std::string& path)
{
    int crossings = 0, seen = 0, sign = 0;
    DecodeAll(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) {
        // seen counts samples across all frames and stops at sample_rate samples, which is one
        // second whatever the frame sizes.
        for (int i = 0; i < f->nb_samples && seen < f->sample_rate; ++i, ++seen) {
            double v = 0;
            switch (f->format) {
            // Planar float keeps the first channel alone in data[0].
            case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(f->data[0])[i]; break;
            // Interleaved 16-bit samples are read every channel-count positions and scaled into
            // [-1, 1).
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->data[0])[i * f->ch_layout.nb_channels] / 32768.0; break;
            default: ADD_FAILURE() << "sample format " << f->format; return;
            }
            // Values between -0.05 and 0.05 keep the previous sign, so low noise does not count as
            // crossings.
            const int now = v > 0.05 ? 1 : v < -0.05 ? -1 : sign;
            // The sign starts at 0, so reaching the first clear sign is not counted as a crossing.
            if (sign != 0 && now != sign) ++crossings;
            sign = now;
        }
    });
    return crossings;
}

TEST_F(StreamPopupTest, TheChosenAudioStreamIsTheOneConverted)
{
    // Stream 2 is mono at 440 Hz, stream 3 stereo at 880 Hz; the job keeps
    // the profile it was added with.
    QTemporaryDir dir;
    ConvertJob* job = AddAndSelect("two_audio.mkv");
    ASSERT_NE(job, nullptr);
    // The output is sent to a path inside the temporary folder, which is removed when the test
    // ends.
    const std::string out = QFile::encodeName(dir.filePath(QStringLiteral("out.mp4"))).toStdString();
    ASSERT_TRUE(JobCopyText(job->output_filename, out.c_str()));
    form_.VideoPopupMenuPopup();
    ASSERT_EQ(job->audio_stream_choice, 2);
    Item(form_.ChooseAudioStream1, 1)->trigger();
    ASSERT_EQ(job->audio_stream_choice, 3);

    form_.ConvertBtnClick();
    // Waits up to 120 s for the converter thread to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, 120000));
    ASSERT_EQ(job->result_code, 0);
    // A sine crosses zero twice per cycle, so 880 Hz gives about 1760 crossings in a second, while
    // the 440 Hz stream would give about 880.
    EXPECT_NEAR(CrossingsInFirstSecond(out), 1760, 30) << "880 Hz: the second sound stream";
}

}  // namespace
