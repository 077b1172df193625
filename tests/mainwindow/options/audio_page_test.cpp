// Option page "Audio": its stores, write-backs, the bit-rate refusal and how
// it shows a job.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <ostream>

#include "../fake_option_host.h"
#include "engine/job/choice_lists.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"

namespace {

// The page filled with the MPEG-4 category's lists, as a profile would.
struct AudioFixture {
    // host is declared before page, so it is built first; page's initialiser uses host and
    // host.form. Filling the MPEG-4 lists through the form gives the combo boxes the items that
    // later tests index.
    AudioFixture() : page(host, &host.form) { FillCategoryChoices(&host.form, ChoiceCategory::kMpeg4); }
    FakeOptionHost host;
    AudioPage page;
    JobHolder job;
    // Runs the named handler as leaving the control would, and fails the test if no handler of
    // that name exists.
    void Leave(const char* handler) { ASSERT_TRUE(page.RunHandler(QLatin1String(handler))) << handler; }
};

struct FreeTextCase {
    const char* box;      // objectName
    const char* handler;
    const char* typed;
    // A pointer to member, so one table drives three different int fields of the job.
    int ConvertJob::*field;
    int stored;
    const char* shown_after;  // the box's text after leaving it
};
// Labels each parameter with its box and typed text in the test output.
void PrintTo(const FreeTextCase& c, std::ostream* os) { *os << c.box << " '" << c.typed << "'"; }

// The leading number is what is stored: " +64 kbit" gives 64000 and "-64" gives -64000, with no
// message. The bitrate box keeps the typed text, while the sample-rate and channel boxes are
// rewritten to the number, so "abc" becomes "0" and "5.1 (5.1)" becomes "5".
const FreeTextCase kFreeTextCases[] = {
    {"AudioBitrateComboBox", "AudioBitrateComboBoxExit", "128", &ConvertJob::audio_bit_rate, 128000, "128"},
    {"AudioBitrateComboBox", "AudioBitrateComboBoxExit", " +64 kbit", &ConvertJob::audio_bit_rate, 64000, " +64 kbit"},
    {"AudioBitrateComboBox", "AudioBitrateComboBoxExit", "-64", &ConvertJob::audio_bit_rate, -64000, "-64"},
    {"SampleRateComboBox", "SampleRateComboBoxExit", "22050", &ConvertJob::audio_sample_rate, 22050, "22050"},
    {"SampleRateComboBox", "SampleRateComboBoxExit", "abc", &ConvertJob::audio_sample_rate, 0, "0"},
    {"SampleRateComboBox", "SampleRateComboBoxExit", "44100 Hz", &ConvertJob::audio_sample_rate, 44100, "44100"},
    {"ChannelComboBox", "ChannelComboBoxExit", "2 (Stereo)", &ConvertJob::audio_channels, 2, "2"},
    {"ChannelComboBox", "ChannelComboBoxExit", "5.1 (5.1)", &ConvertJob::audio_channels, 5, "5"},
    {"ChannelComboBox", "ChannelComboBoxExit", "-3", &ConvertJob::audio_channels, -3, "-3"},
};

class AudioFreeTextTest : public ::testing::TestWithParam<FreeTextCase> {};

TEST_P(AudioFreeTextTest, LeavingTheBoxStoresTheLeadingNumber)
{
    const FreeTextCase& c = GetParam();
    AudioFixture f;
    f.host.current = f.job.job;
    auto* box = f.page.findChild<TbsSkinComboBox*>(QLatin1String(c.box));
    ASSERT_NE(box, nullptr);
    box->SetText(QString::fromUtf8(c.typed));
    f.Leave(c.handler);
    EXPECT_EQ(f.job.job->*c.field, c.stored);
    EXPECT_EQ(box->Text(), QString::fromUtf8(c.shown_after));
    // None of these values shows a message, including the negative ones.
    EXPECT_TRUE(f.host.presenter.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, AudioFreeTextTest, ::testing::ValuesIn(kFreeTextCases));

TEST(AudioPageTest, ChoosingAChannelItemStoresItsCountAndLeavesTheNumber)
{
    AudioFixture f;
    f.host.current = f.job.job;
    ASSERT_EQ(f.page.ChannelComboBox->ItemText(1), QStringLiteral("2 (Stereo)"));
    f.page.ChannelComboBox->SetItemIndex(1);
    f.Leave("ChannelComboBoxExit");
    EXPECT_EQ(f.job->audio_channels, 2);
    // Choosing the item stores its count and replaces the label with the bare number.
    EXPECT_EQ(f.page.ChannelComboBox->Text(), QStringLiteral("2"));
    f.page.ChannelComboBox->SetItemIndex(2);
    f.Leave("ChannelComboBoxExit");
    EXPECT_EQ(f.job->audio_channels, 5);
    EXPECT_EQ(f.page.ChannelComboBox->Text(), QStringLiteral("5"));
}

TEST(AudioPageTest, ZeroOrEmptyBitRateIsRefusedAndTheJobKeepsItsRate)
{
    for (const char* text : {"0", "", "abc", "0.9"}) {
        // A fresh fixture for each text means every check of the message count starts from zero.
        AudioFixture f;
        f.host.current = f.job.job;
        f.job->audio_bit_rate = 192000;
        f.page.AudioBitrateComboBox->SetText(QString::fromUtf8(text));
        f.Leave("AudioBitrateComboBoxExit");
        QApplication::processEvents();
        EXPECT_EQ(f.job->audio_bit_rate, 192000) << text;
        ASSERT_EQ(f.host.presenter.shown.size(), 1u) << text;
        EXPECT_EQ(f.host.presenter.shown[0].caption, "ERROR");
        EXPECT_EQ(f.host.presenter.shown[0].text, "Invalid Audio Bitrate!");
    }
}

// The job's bytes, texts aside: what a handler may change is compared field
// by field.
std::vector<unsigned char> Bytes(const ConvertJob* job)
{
    // The expected job is a copy with only the expected field set, so byte equality fails if a
    // handler changed any other field.
    const auto* p = reinterpret_cast<const unsigned char*>(job);
    return {p, p + sizeof(ConvertJob)};
}

TEST(AudioPageTest, SwitchesVolumeQualityAndCodecStoreOnlyTheirField)
{
    AudioFixture f;
    f.host.current = f.job.job;
    const auto expect_only = [&](const std::function<void()>& act, const std::function<void(ConvertJob*)>& expected,
                                 const char* what) {
        ConvertJob want = *f.job.job;
        expected(&want);
        act();
        EXPECT_EQ(Bytes(f.job.job), Bytes(&want)) << what;
    };
    expect_only([&] { f.page.DACheckBox->SetChecked(true); }, [](ConvertJob* j) { j->audio_disable = 1; },
                "Disable Audio");
    expect_only([&] { f.page.DACheckBox->SetChecked(false); }, [](ConvertJob* j) { j->audio_disable = 0; },
                "Disable Audio off");
    expect_only(
        [&] {
            f.page.VolumeSpinEdit->SetValue(512);
            f.Leave("VolumeSpinEditEditExit");
        },
        [](ConvertJob* j) { j->audio_volume = 512; }, "volume");
    expect_only(
        [&] {
            f.page.QualitySpinEdit->SetValue(4.5);
            f.page.QualityCheckBox->SetChecked(true);
        },
        [](ConvertJob* j) { j->audio_qscale = 4.5f; }, "quality");
    expect_only([&] { f.page.QualityCheckBox->SetChecked(false); },
                [](ConvertJob* j) { j->audio_qscale = kNoAudioQScale; }, "quality off");

    int mp3 = -1;
    // Accepts the mp3 encoder under either name; if both are listed, the later item is used.
    for (int i = 0; i < f.page.AudioComboBox->ItemCount(); ++i)
        if (f.page.AudioComboBox->ItemText(i) == QStringLiteral("libmp3lame") ||
            f.page.AudioComboBox->ItemText(i) == QStringLiteral("mp3"))
            mp3 = i;
    ASSERT_GE(mp3, 0);
    // The expected id comes from the item's own codec, not from a fixed constant.
    const AVCodec* codec = ItemCodec(f.page.AudioComboBox, mp3);
    expect_only([&] { f.page.AudioComboBox->SetItemIndex(mp3); },
                [&](ConvertJob* j) { j->audio_codec_id = codec->id; }, "codec");
    // None of these actions asks the host to redraw the job's row.
    EXPECT_TRUE(f.host.row_updates.empty()) << "no Audio handler redraws the row";
}

struct ChannelLoadCase {
    int channels;
    const char* shown;
    int item;
};

TEST(AudioPageTest, LoadShowsTheJobsChannelsAndCodecAndNothingOfAnotherJob)
{
    // Channel counts 1, 2 and 5 match items 0, 1 and 2 and show their labels. A count of 6 matches
    // no item, so the box shows "6" with index -1.
    const ChannelLoadCase cases[] = {{1, "1 (Mono)", 0}, {2, "2 (Stereo)", 1}, {5, "5.1 (5.1)", 2}, {6, "6", -1}};
    for (const ChannelLoadCase& c : cases) {
        AudioFixture f;
        JobHolder other;
        other->audio_channels = 2;
        // Another job with 2 channels is loaded first, which checks that the second Load replaces
        // that job's text and item.
        f.page.Load(*other.job);
        f.job->audio_channels = c.channels;
        f.page.Load(*f.job.job);
        EXPECT_EQ(f.page.ChannelComboBox->Text(), QLatin1String(c.shown)) << c.channels;
        EXPECT_EQ(f.page.ChannelComboBox->ItemIndex(), c.item) << c.channels;
        // Tabbing through stores this job's count, never the other job's.
        f.host.current = f.job.job;
        f.Leave("ChannelComboBoxExit");
        EXPECT_EQ(f.job->audio_channels, c.channels == 5 ? 5 : c.channels);
    }

    AudioFixture f;
    f.job->audio_codec_id = AV_CODEC_ID_MP2;
    f.job->audio_qscale = kNoAudioQScale;
    // 224999 is shown as "224", because the bits are divided by 1000 and truncated.
    f.job->audio_bit_rate = 224999;
    f.page.Load(*f.job.job);
    EXPECT_EQ(f.page.AudioComboBox->Text(), QStringLiteral("mp2"));
    EXPECT_EQ(f.page.AudioBitrateComboBox->Text(), QStringLiteral("224"));
    // kNoAudioQScale loads as an unchecked box with the spin at 0.
    EXPECT_FALSE(f.page.QualityCheckBox->Checked());
    EXPECT_EQ(f.page.QualitySpinEdit->Value(), 0.0);
    // A codec id of 0 matches no item, so the box is left with index -1.
    f.job->audio_codec_id = 0;
    f.page.Load(*f.job.job);
    EXPECT_EQ(f.page.AudioComboBox->ItemIndex(), -1);
}

}  // namespace
