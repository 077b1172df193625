// The option editor in the main window: selecting a row shows its job in the
// profile box and every page; loading changes no job; the profile box is a
// pick list; only the output name, format and target handlers redraw a row;
// and a job edited on "Generial" and "Audio" converts with those settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <vector>

#include "../form_fixture.h"
#include "engine/job/codec_options.h"
#include "engine/job/job_setters.h"
#include "engine/job/output_profiles.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/skin_spin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// Everything a job holds, deep: the record's bytes (pointers included, so a
// text replaced by another shows), the texts, the option pairs and the
// option template.
struct JobImage {
    std::vector<unsigned char> record;
    std::vector<std::string> texts;
    std::vector<std::string> pairs;
    std::vector<unsigned char> template_bytes;

    // The constructor fills the image in a fixed order. It copies sizeof(ConvertJob) bytes, then
    // the eight text fields with null written as "(none)", then each codec option as "name=value"
    // in stored order, then the template's bytes only when one exists. Because the pairs keep
    // their order, the same options in another order make two images unequal.
    explicit JobImage(const ConvertJob* job)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(job);
        record.assign(p, p + sizeof(ConvertJob));
        for (const char* t : {job->title, job->author, job->copyright, job->comment, job->rc_eq, job->rc_override_text,
                              job->intra_matrix_text, job->inter_matrix_text})
            texts.push_back(t ? t : "(none)");
        if (job->codec_options)
            for (int i = 0; i < job->codec_options->Count; ++i)
                pairs.push_back(std::string(job->codec_options->Items[i].name) + "=" +
                                job->codec_options->Items[i].value);
        const auto* c = reinterpret_cast<const unsigned char*>(job->codec_option_context);
        if (c) template_bytes.assign(c, c + sizeof(AVCodecContext));
    }
    // The defaulted equality compares the four vectors member by member, so one comparison covers
    // the whole job.
    bool operator==(const JobImage&) const = default;
};

// Each test gets a fresh TestVideoForm. The helpers add sources through the form's dialog file
// list and NewBtnClick, map row numbers to jobs, and reach the two pages through the form's option
// editor.
class OptionEditorTest : public ::testing::Test {
protected:
    // Every source is queued on dialog_files before a single NewBtnClick, and then one row per
    // source is required. An ASSERT inside a void helper returns only from the helper, so the
    // calling test goes on after a failure.
    void Add(std::initializer_list<const char*> sources)
    {
        for (const char* s : sources) form_.dialog_files << Media(s);
        form_.NewBtnClick();
        ASSERT_EQ(form_.JobRowCount(), static_cast<int>(sources.size()));
    }
    // The row number is turned into the form's row item, and the form then gives the job kept for
    // that item.
    ConvertJob* Job(int row) { return form_.JobOfRow(form_.JobRow(row)); }
    // Clearing first leaves the given row as the only selected one, so the selection change loads
    // exactly that job.
    void Select(int row)
    {
        form_.VideoListView->clearSelection();
        form_.JobRow(row)->setSelected(true);
    }
    GenerialPage* Generial() { return form_.Options()->Page<GenerialPage>(); }
    AudioPage* Audio() { return form_.Options()->Page<AudioPage>(); }

    TestVideoForm form_;
};

TEST_F(OptionEditorTest, SelectingARowShowsItsJobEverywhereAndMakesItCurrent)
{
    Add({"mpeg4_aac.mp4", "mono_22050.wav"});
    // The second job becomes a mono WAV job. Its name is written again after the profile is
    // applied, so the later check of the name field sees this path whatever the profile did to it.
    ASSERT_TRUE(JobCopyText(Job(1)->output_filename, "/out/second.wav"));
    Job(1)->audio_channels = 1;
    ApplyProfileToJob("", FindProfileByName("WAV Format"), Job(1));
    ASSERT_TRUE(JobCopyText(Job(1)->output_filename, "/out/second.wav"));

    Select(0);
    EXPECT_EQ(form_.GetCurrentJob(), Job(0));
    // The output edit shows the filename decoded from the local file-name encoding. The profile
    // box's current item carries the same name as the job's profile_name.
    EXPECT_EQ(Generial()->OutputVideoFileEdit->Text(), QFile::decodeName(Job(0)->output_filename));
    EXPECT_EQ(ItemProfile(form_.OutputProfileComboBox, form_.OutputProfileComboBox->ItemIndex())->name,
              std::string(Job(0)->profile_name));
    // The item count of the mp4 job's format list is kept so that, once row 1 is shown, a count of
    // 1 proves the list was refilled.
    const int mpeg4_formats = Generial()->VideoFormatComboBox->ItemCount();

    Select(1);
    EXPECT_EQ(form_.GetCurrentJob(), Job(1));
    EXPECT_EQ(Generial()->OutputVideoFileEdit->Text(), QStringLiteral("/out/second.wav"));
    EXPECT_EQ(form_.OutputProfileComboBox->Text(), QStringLiteral("WAV Format (*.wav)"));
    // Showing the WAV job refills the format list with a single "wav - " entry and puts mono in
    // the channel box.
    EXPECT_EQ(Generial()->VideoFormatComboBox->ItemCount(), 1) << "the WAV category's lists";
    EXPECT_EQ(Generial()->VideoFormatComboBox->Text().left(6), QStringLiteral("wav - "));
    EXPECT_EQ(Audio()->ChannelComboBox->Text(), QStringLiteral("1 (Mono)"));
    EXPECT_NE(mpeg4_formats, 1);

    // After a load every pair's edit follows its box, on every page.
    for (OptionPage* page : form_.Options()->Pages())
        for (const auto& row : page->Binder().Rows())
            if (row->box) {
                // Each option row that has an enabling box must have its control enabled exactly
                // when the box is checked. The control's object name labels a failure.
                EXPECT_EQ(row->control->isEnabled(), row->box->Checked()) << row->control->objectName().toStdString();
            }
}

// Job a holds values the controls cannot show exactly, and job b holds an odd state: video
// re-enabled after a profile that disables it, and a profile name not in the list. Three rounds of
// selecting and loading must leave both images equal, bytes and pointers included.
TEST_F(OptionEditorTest, LoadingChangesNoJobWhateverTheControlsHandlersDo)
{
    Add({"mpeg4_aac.mp4", "mono_22050.wav"});
    ConvertJob* a = Job(0);
    a->recording_time = 600000000;
    a->start_offset = 0;
    a->limit_filesize = 100;
    a->audio_channels = 6;  // matches no item
    a->audio_qscale = 3.5f;
    a->audio_bit_rate = 1;  // shows as 0 kbit/s
    a->rec_timestamp = 1600000000;
    JobSetText(&a->title, "");
    SetCodecOption(a, "lumi_mask", "0.500000");
    SetCodecOption(a, "mv4", nullptr);
    ConvertJob* b = Job(1);
    ApplyProfileToJob("", FindProfileByName("WAV Format"), b);  // its filler checks "Disable Video"
    b->video_disable = 0;
    // A profile name matching no entry; loading must not replace it with whatever the box holds.
    std::strcpy(b->profile_name, "No Such Profile");

    const JobImage image_a(a), image_b(b);
    for (int i = 0; i < 3; ++i) {
        Select(0);
        Select(1);
        // The direct loads follow the selection-driven ones, so handlers fired while controls are
        // filled from code are covered too. The last load is b's, which makes b the current job.
        form_.LoadJobIntoControls(a);
        form_.LoadJobIntoControls(b);
    }
    EXPECT_TRUE(JobImage(a) == image_a);
    EXPECT_TRUE(JobImage(b) == image_b);
    EXPECT_EQ(form_.GetCurrentJob(), b);
    // presenter.shown collects the messages the form shows. Empty means no handler reported
    // anything during the loads.
    EXPECT_TRUE(form_.presenter.shown.empty()) << "loading shows no message";
}

// Some values are exact in binary (0.125, 1.0625, 2.125) and some are not (0.3, 0.0001, 0.15).
// Showing and re-reading each one must store the same float or option text.
TEST_F(OptionEditorTest, TabbingThroughDecimalValuesStoresTheSameValues)
{
    Add({"mpeg4_aac.mp4"});
    ConvertJob* job = Job(0);
    job->rc_initial_cplx = 0.3f;
    job->i_qfactor = -0.125f;
    job->b_qfactor = 1.0625f;
    job->i_qoffset = 0.0001f;
    job->b_qoffset = 1.25f;
    job->audio_qscale = 2.125f;
    job->video_qscale = 2.125f;
    job->video_qblur = 0.125f;
    job->video_qcomp = 0.3f;
    job->video_qsquish = 0.125f;
    SetCodecOption(job, "lumi_mask", "0.125000");
    SetCodecOption(job, "tcplx_mask", "0.300000");
    SetCodecOption(job, "dark_mask", "0.150000");
    const JobImage before(job);
    Select(0);

    // Trailing zeros are dropped on display: the stored option "0.150000" shows as "0.15", and
    // 0.3f shows as "0.3" rather than its longer float expansion.
    const std::pair<const char*, const char*> shown[] = {
        {"ComplexitySpinEdit", "0.3"}, {"IQFactorSpinEdit", "-0.125"}, {"IQOffsetSpinEdit", "0.0001"},
        {"QualitySpinEdit", "2.125"},  {"ScaleSpinEdit", "2.125"},    {"CompressionSpinEdit", "0.3"},
        {"SquishSpinEdit", "0.125"},   {"LUMIMaskSpinEdit", "0.125"}, {"DarkMaskSpinEdit", "0.15"},
    };
    for (const auto& [name, text] : shown) {
        auto* spin = form_.findChild<TbsSkinSpinEdit*>(QLatin1String(name));
        ASSERT_NE(spin, nullptr) << name;
        EXPECT_EQ(spin->text().toStdString(), text) << name;
    }
    // Leaving every decimal spin edit as it is (the pairs are stored again in
    // the order they were in).
    int left = 0;
    for (OptionPage* page : form_.Options()->Pages())
        for (const auto& row : page->Binder().Rows()) {
            auto* spin = qobject_cast<TbsSkinSpinEdit*>(row->control);
            // Only spin edits with a float value type are run. Each one's handler runs on the
            // value as loaded, so it must store exactly what was already there.
            if (!spin || spin->ValueType() != SpinValueType::kFloat) continue;
            ASSERT_TRUE(page->RunHandler(QLatin1String(row->handler))) << row->handler;
            ++left;
        }
    // Fifteen float spin edits are found across all pages. The count catches a binder gaining or
    // losing a decimal row.
    EXPECT_EQ(left, 15);
    // Image equality proves that every text pointer, option pair and pair order is unchanged. The
    // checks below show a few values for readable failures.
    EXPECT_TRUE(JobImage(job) == before);
    char value[kOptTextSize];
    // The option is read back as text into a kOptTextSize buffer; the call is expected to report 1
    // before the text is compared.
    ASSERT_EQ(GetCodecOption(job, "lumi_mask", value), 1);
    EXPECT_STREQ(value, "0.125000");
    EXPECT_EQ(job->i_qfactor, -0.125f);
    EXPECT_EQ(job->audio_qscale, 2.125f);
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// Selecting the WAV job first narrows the format list to one entry. Job 0's unmatched profile name
// must then leave the box empty and that list unrefilled, while job 0 still becomes current.
TEST_F(OptionEditorTest, AJobWhoseProfileMatchesNothingLeavesTheBoxEmptyAndTheListsAsTheyWere)
{
    Add({"mpeg4_aac.mp4", "mono_22050.wav"});
    ApplyProfileToJob("", FindProfileByName("WAV Format"), Job(1));
    Select(1);
    ASSERT_EQ(Generial()->VideoFormatComboBox->ItemCount(), 1);
    std::strcpy(Job(0)->profile_name, "iPod MPEG-4 Movie ");  // one blank too many
    Select(0);
    // -1 is the combo box's index when no item is chosen.
    EXPECT_EQ(form_.OutputProfileComboBox->ItemIndex(), -1);
    EXPECT_EQ(form_.OutputProfileComboBox->Text(), QString());
    EXPECT_EQ(Generial()->VideoFormatComboBox->ItemCount(), 1) << "no refill";
    EXPECT_EQ(form_.GetCurrentJob(), Job(0));
}

TEST_F(OptionEditorTest, TheProfileBoxIsAPickListThatTypingDoesNotReprofile)
{
    Add({"mpeg4_aac.mp4"});
    Select(0);
    ConvertJob* job = Job(0);
    const std::string name = job->output_filename;
    const std::string profile = job->profile_name;
    // The box is not editable and has no line edit, so keys can only move between items. The
    // output name and profile name must stay as they were.
    EXPECT_FALSE(form_.OutputProfileComboBox->isEditable());
    EXPECT_EQ(form_.OutputProfileComboBox->lineEdit(), nullptr);
    form_.OutputProfileComboBox->setFocus();
    QTest::keyClicks(form_.OutputProfileComboBox, QStringLiteral("xyz"));  // starts no profile
    EXPECT_EQ(job->output_filename, name);
    EXPECT_EQ(job->profile_name, profile);
}

TEST_F(OptionEditorTest, OnlyTheNameAndFormatHandlersRedrawTheRow)
{
    Add({"mpeg4_aac.mp4"});
    Select(0);
    ConvertJob* job = Job(0);
    QTreeWidgetItem* row = form_.JobRow(0);
    // The lambda reads the output column each time it is called, so every check sees the current
    // text.
    const auto shown_output = [&] { return row->text(kOutputFileColumn); };

    // Every other handler of the two pages, run with a changed control:
    // the row's texts stay as they were even though the job changes.
    row->setText(kOutputFileColumn, QStringLiteral("marker"));
    // Each handler of both pages runs, except the output-name exit and any handler whose name
    // starts with "VideoFormat", which are checked afterwards.
    for (OptionPage* page : {static_cast<OptionPage*>(Generial()), static_cast<OptionPage*>(Audio())}) {
        for (const QString& handler : page->Binder().HandlerNames()) {
            if (handler == QLatin1String("OutputVideoFileEditExit") || handler.startsWith(QLatin1String("VideoFormat")))
                continue;
            page->RunHandler(handler);
        }
    }
    EXPECT_EQ(shown_output(), QStringLiteral("marker"));

    // Setting the text alone stores nothing; the exit handler copies it into the job and redraws
    // the row's output column.
    Generial()->OutputVideoFileEdit->SetText(QStringLiteral("/elsewhere/a.mp4"));
    Generial()->RunHandler(QStringLiteral("OutputVideoFileEditExit"));
    EXPECT_EQ(shown_output(), QStringLiteral("/elsewhere/a.mp4"));
    // The marker goes back so that the format change is judged on its own.
    row->setText(kOutputFileColumn, QStringLiteral("marker"));
    TbsSkinComboBox* format = Generial()->VideoFormatComboBox;
    // Whichever of the first two items is not current is chosen, so at least two formats are
    // needed for the mp4 category.
    const int other = format->ItemIndex() == 0 ? 1 : 0;
    // No RunHandler call follows. Changing the index alone stores the item's muxer in the job, and
    // the column, redrawn from the job, loses the marker.
    format->SetItemIndex(other);
    EXPECT_EQ(job->output_format, ItemMuxer(format, other));
    EXPECT_EQ(shown_output(), QStringLiteral("/elsewhere/a.mp4"));
}

TEST_F(OptionEditorTest, NoSelectionDisablesThePagesControlsAndKeepsTheirValues)
{
    Add({"mpeg4_aac.mp4"});
    Job(0)->audio_volume = 300;
    Select(0);
    // With no row selected, GetCurrentJob is null. The pages' controls are disabled but still show
    // the last job's values.
    form_.VideoListView->clearSelection();
    EXPECT_EQ(form_.GetCurrentJob(), nullptr);
    EXPECT_FALSE(Audio()->VolumeSpinEdit->isEnabled());
    EXPECT_EQ(Audio()->VolumeSpinEdit->Value(), 300);
    // A handler run now stores nothing anywhere.
    Audio()->VolumeSpinEdit->SetValue(1);
    // With no current job the handler has nowhere to store, so job 0 keeps 300 while the spin edit
    // shows 1.
    Audio()->RunHandler(QStringLiteral("VolumeSpinEditEditExit"));
    EXPECT_EQ(Job(0)->audio_volume, 300);
}

// --- end to end

struct OutputFacts {
    // Seconds, converted from AVFormatContext::duration, which counts in AV_TIME_BASE units.
    double duration = 0;  // seconds
    int sample_rate = 0, channels = 0;
    int64_t audio_bit_rate = 0;
    std::string title;
    bool has_video = false;
};

// Opens the file with libavformat and gathers the facts the two outputs are compared on. A file
// that cannot be opened gives the default facts, so the comparisons fail instead of crashing. With
// several audio streams, the last one's values are kept.
OutputFacts ReadOutput(const QString& path)
{
    OutputFacts facts;
    AVFormatContext* ctx = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&ctx, name.constData(), nullptr, nullptr) < 0) return facts;
    // Probing fills in stream parameters that the header alone may lack; its result is not
    // checked.
    avformat_find_stream_info(ctx, nullptr);
    // For example, a duration of 1000000 in AV_TIME_BASE units gives 1.0 s.
    facts.duration = ctx->duration / double(AV_TIME_BASE);
    if (const AVDictionaryEntry* t = av_dict_get(ctx->metadata, "title", nullptr, 0)) facts.title = t->value;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.sample_rate = par->sample_rate;
            facts.channels = par->ch_layout.nb_channels;
            facts.audio_bit_rate = par->bit_rate;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts.has_video = true;
        }
    }
    avformat_close_input(&ctx);
    return facts;
}

TEST_F(OptionEditorTest, AJobEditedOnGenerialAndAudioConvertsWithThoseSettings)
{
    QTemporaryDir dir;
    // Outputs are deleted at the end unless KEEP_OUTPUT is set and non-empty, which keeps them for
    // inspection.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_OUTPUT"));
    Add({"mpeg4_aac.mp4"});  // 2 s, 44100 Hz stereo
    Select(0);
    GenerialPage* g = Generial();
    AudioPage* a = Audio();
    const QString out = dir.filePath(QStringLiteral("edited.mp4"));

    g->OutputVideoFileEdit->SetText(out);
    // Each typed value is followed by its exit handler, as leaving the field would do. The
    // duration is stored by clicking its check box once the edit holds 00:00:01.
    g->RunHandler(QStringLiteral("OutputVideoFileEditExit"));
    g->DurationTimeEdit->SetText(QStringLiteral("00:00:01"));
    g->DurationCheckBox->click();
    g->TitileEdit->SetText(QStringLiteral("Holiday"));
    g->RunHandler(QStringLiteral("TitileEditExit"));
    a->SampleRateComboBox->SetText(QStringLiteral("22050"));
    a->RunHandler(QStringLiteral("SampleRateComboBoxExit"));
    a->ChannelComboBox->SetItemIndex(0);  // "1 (Mono)"
    a->RunHandler(QStringLiteral("ChannelComboBoxExit"));
    a->AudioBitrateComboBox->SetText(QStringLiteral("64"));
    a->RunHandler(QStringLiteral("AudioBitrateComboBoxExit"));
    ASSERT_TRUE(form_.presenter.shown.empty());
    ConvertJob* job = Job(0);
    // The recording time is in microseconds, so "00:00:01" becomes 1000000.
    ASSERT_EQ(job->recording_time, 1000000);
    ASSERT_EQ(job->audio_channels, 1);

    form_.ConvertBtnClick();
    // Waits up to 120 s for the converter thread to end. A result_code of 0 is required, and
    // error_message is shown if it is not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, 120000));
    ASSERT_EQ(job->result_code, 0) << job->error_message;

    // The ffmpeg tool at the same settings gives the reference.
    const QString ref = dir.filePath(QStringLiteral("reference.mp4"));
    QProcess tool;
    // Runs the ffmpeg program found on the search path with the same cut, codecs, frame size,
    // rate, channels, bit rate and title.
    tool.start(QStringLiteral("ffmpeg"),
               {"-nostdin", "-y", "-loglevel", "error", "-i", Media("mpeg4_aac.mp4"), "-t", "1", "-c:v", "mpeg4", "-s",
                "320x240", "-c:a", "aac", "-ar", "22050", "-ac", "1", "-b:a", "64k", "-metadata", "title=Holiday", ref});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0) << tool.readAllStandardError().toStdString();
    const OutputFacts want = ReadOutput(ref);
    const OutputFacts facts = ReadOutput(out);
    // Our loop stops once the smaller output time reaches the duration, so
    // the output runs a few pictures past it; the 2 s source is cut.
    EXPECT_GE(facts.duration, want.duration - 0.05);
    // The output may be at most 50 ms shorter and at most 200 ms longer. For a 1.02 s reference,
    // 0.97 to 1.22 s passes.
    EXPECT_NEAR(facts.duration, want.duration, 0.2);
    EXPECT_EQ(facts.sample_rate, want.sample_rate);
    EXPECT_EQ(facts.channels, want.channels);
    EXPECT_EQ(facts.channels, 1);
    // The bit rate must be within 15% of the reference. A 64000 bit/s reference allows 54400 to
    // 73600.
    EXPECT_NEAR(static_cast<double>(facts.audio_bit_rate), static_cast<double>(want.audio_bit_rate),
                want.audio_bit_rate * 0.15);
    EXPECT_EQ(facts.title, want.title);
    EXPECT_EQ(facts.title, "Holiday");
    EXPECT_TRUE(facts.has_video);
}

}  // namespace
