/*
 * Tests the fillers that fill the main window's choice lists. A bare QWidget holds combo boxes
 * under the window's object names plus the Disable Video check box, and InstallChoiceFillers
 * attaches the fillers to it. Each test fills through FillProfileList, FillFormatAndTargetLists or
 * PrepareProfileControls. It then compares the lists, the values attached to their items and their
 * enable states with the tables the fillers read. A counter on every change signal checks that
 * filling raises none, and the destructor detaches the fillers again.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "mainwindow/choice_list_fillers.h"

namespace {

// Every box the fillers look up by name; this order also fixes the order of the lines in Snapshot
// and of the checks in ExpectNothingSelected.
const char* const kBoxNames[] = {"OutputProfileComboBox", "VideoFormatComboBox", "TargetComboBox",
                                 "VideoCodecComboBox",    "BitrateComboBox",     "FrameRateComboBox",
                                 "FrameSizeComboBox",     "AudioComboBox",       "AudioBitrateComboBox",
                                 "SampleRateComboBox",    "ChannelComboBox",     "PFComboBox",
                                 "MEComboBox"};
// The boxes the user may type into as well as pick from.
const char* const kEditable[] = {"BitrateComboBox", "FrameRateComboBox", "FrameSizeComboBox", "AudioBitrateComboBox",
                                 "SampleRateComboBox"};

// The main window's lists, as far as the fillers see them, with every change
// signal counted.
struct ChoiceForm {
    // Parent of every box and of the check box, so findChild reaches them by name and they are
    // deleted with it.
    QWidget form;
    // The Disable Video check box, which the audio-only categories check and disable.
    QCheckBox* dv;
    // Counts every index, text and edit-text signal from any box; tests zero it after their own
    // setup and expect it to stay at zero through the fills.
    int changes = 0;
    // Counts only toggles to checked, so preparing an audio-only category once or twice gives
    // exactly 1.
    int dv_clicks = 0;

    ChoiceForm()
    {
        for (const char* name : kBoxNames) {
            auto* box = new QComboBox(&form);
            box->setObjectName(QLatin1String(name));
            // Only the names in kEditable get an editable box, so only those lists can hold typed
            // text.
            for (const char* editable : kEditable)
                if (std::string(editable) == name) box->setEditable(true);
            QObject::connect(box, &QComboBox::currentIndexChanged, [this] { ++changes; });
            QObject::connect(box, &QComboBox::currentTextChanged, [this] { ++changes; });
            // editTextChanged is connected on every box, but only editable boxes emit it.
            QObject::connect(box, &QComboBox::editTextChanged, [this] { ++changes; });
        }
        dv = new QCheckBox(QStringLiteral("Disable Video"), &form);
        dv->setObjectName(QStringLiteral("DVCheckBox"));
        QObject::connect(dv, &QCheckBox::toggled, [this](bool on) { dv_clicks += on ? 1 : 0; });
        // Installed after every child exists, so the fillers can find all the boxes under the
        // form.
        InstallChoiceFillers(&form);
    }
    // Detaching leaves later calls filling nothing, as the last test shows, instead of reaching
    // this form after it is gone.
    ~ChoiceForm() { InstallChoiceFillers(nullptr); }

    // Returns null for a name not made in the constructor; callers pass only names from kBoxNames.
    QComboBox* Box(const char* name) { return form.findChild<QComboBox*>(QLatin1String(name)); }

    std::vector<std::string> Texts(const char* name)
    {
        std::vector<std::string> texts;
        QComboBox* box = Box(name);
        for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
        return texts;
    }

    // Every list with its attached values, for comparing two fills.
    std::vector<std::string> Snapshot()
    {
        std::vector<std::string> all;
        for (const char* name : kBoxNames) {
            QComboBox* box = Box(name);
            all.push_back(std::string(name) + (box->isEnabled() ? " enabled" : " disabled"));
            for (int i = 0; i < box->count(); ++i)
                all.push_back(box->itemText(i).toStdString() + " | " + box->itemData(i).toString().toStdString() +
                              " | " + std::to_string(reinterpret_cast<quintptr>(ItemCodec(box, i))) +
                              std::to_string(reinterpret_cast<quintptr>(ItemMuxer(box, i))));
        }
        return all;
    }

    void ExpectNothingSelected()
    {
        for (const char* name : kBoxNames) {
            // The profile list is skipped because FillProfileList selects its first entry; every
            // other list must have no current item.
            if (std::string(name) != "OutputProfileComboBox") {
                EXPECT_EQ(Box(name)->currentIndex(), -1) << name;
            }
        }
    }
};

TEST(FillProfileListTest, ListsEveryProfileWithItsEntryAndSelectsTheFirst)
{
    ChoiceForm f;
    FillProfileList(&f.form);
    QComboBox* box = f.Box("OutputProfileComboBox");
    ASSERT_EQ(box->count(), kOutputProfileCount);
    EXPECT_EQ(box->itemText(0), QStringLiteral("iPod MPEG-4 Movie (*.mp4)"));
    // Index 27 being the WAV entry pins the order of OutputProfiles as shown in the list.
    EXPECT_EQ(box->itemText(27), QStringLiteral("WAV Format (*.wav)"));
    for (int i = 0; i < kOutputProfileCount; ++i) EXPECT_EQ(ItemProfile(box, i), &OutputProfiles[i]);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(GetSelectedProfile(&f.form), &OutputProfiles[0]);

    box->setCurrentIndex(7);
    EXPECT_STREQ(GetSelectedProfile(&f.form)->name, "DVD Video Format");
    // With no current index, with an item carrying no profile, or with a null form,
    // GetSelectedProfile falls back to the first profile.
    box->setCurrentIndex(-1);
    EXPECT_EQ(GetSelectedProfile(&f.form), &OutputProfiles[0]);
    box->addItem(QStringLiteral("no profile"));
    box->setCurrentIndex(box->count() - 1);
    EXPECT_EQ(GetSelectedProfile(&f.form), &OutputProfiles[0]);
    EXPECT_EQ(GetSelectedProfile(nullptr), &OutputProfiles[0]);
}

TEST(FillFormatAndTargetListsTest, EveryMuxerAndTargetAndNoEncoders)
{
    ChoiceForm f;
    // A stale item in the codec list shows that the filler empties lists it does not fill.
    f.Box("VideoCodecComboBox")->addItem(QStringLiteral("stale"));
    f.changes = 0;
    FillFormatAndTargetLists(&f.form);
    // Filled twice: the format count must still equal the muxer count, so a second fill replaces
    // rather than appends.
    FillFormatAndTargetLists(&f.form);

    const std::vector<const AVOutputFormat*> muxers = ListMuxersByName();
    QComboBox* formats = f.Box("VideoFormatComboBox");
    ASSERT_EQ(formats->count(), static_cast<int>(muxers.size()));
    for (int i = 0; i < formats->count(); ++i) EXPECT_EQ(ItemMuxer(formats, i), muxers[i]);
    EXPECT_EQ(f.Texts("TargetComboBox"),
              (std::vector<std::string>{"pal-vcd", "ntsc-vcd", "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd",
                                        "pal-dvd", "ntsc-dvd", "film-dvd", "pal-dv", "ntsc-dv", "film-dv"}));
    EXPECT_EQ(f.Box("VideoCodecComboBox")->count(), 0);
    EXPECT_EQ(f.Box("AudioComboBox")->count(), 0);
    f.ExpectNothingSelected();
    // Zeroed before the fills, so any signal from filling, or from clearing the stale current
    // item, fails this check.
    EXPECT_EQ(f.changes, 0);
}

// --- the category fillers, through each category's first profile

struct FillCase {
    // Name passed to FindProfileByName; it is also the name printed for the case.
    const char* profile;
    bool targets_enabled;
    bool video_disabled;
    // Number of audio bit rates the category lists; 14 entries end at 320 and 15 end at 448, as
    // checked below.
    int audio_bit_rates;
};

// Prints the profile name, so a failing parameterised case is named by its profile.
std::ostream& operator<<(std::ostream& os, const FillCase& c)
{
    return os << c.profile;
}

// One case per category, each through its first profile; only the VCD and DVD cases enable the
// target list, and only the two audio-only formats disable video.
const FillCase kFillCases[] = {
    {"VideoCD Format", true, false, 14},
    {"DVD Video Format", true, false, 15},
    {"Archos AV700", false, false, 15},
    {"RealPlay Video Format", false, false, 15},
    {"PSP Video Format", false, false, 15},
    {"OGG - Ogg Vorbis Audio", false, true, 15},
    {"WAV Format", false, true, 15},
};

class CategoryFillTest : public testing::TestWithParam<FillCase> {};

TEST_P(CategoryFillTest, TwoFillsGiveTheSameListsSelectNothingAndRunNoHandler)
{
    const FillCase& c = GetParam();
    const OutputProfile* profile = FindProfileByName(c.profile);
    ASSERT_NE(profile, nullptr);
    ChoiceForm f;
    FillFormatAndTargetLists(&f.form);
    // Typed text in the editable bit-rate box, which both fills must keep.
    f.Box("BitrateComboBox")->setEditText(QStringLiteral("652"));
    f.changes = 0;

    PrepareProfileControls(&f.form, profile);
    const std::vector<std::string> first = f.Snapshot();
    PrepareProfileControls(&f.form, profile);
    // The second fill must give identical lists, attached values and enable states.
    EXPECT_EQ(f.Snapshot(), first);
    EXPECT_EQ(f.changes, 0);
    f.ExpectNothingSelected();
    EXPECT_EQ(f.Box("BitrateComboBox")->currentText(), QStringLiteral("652"));  // typed text survives a refill

    // What the category offers.
    const CategoryLists& lists = GetCategoryLists(profile->category);
    QComboBox* formats = f.Box("VideoFormatComboBox");
    // The format, video and audio lists must each match the category's tables item by item and in
    // the same order.
    ASSERT_EQ(formats->count(), lists.containers->Count);
    for (int i = 0; i < formats->count(); ++i) {
        EXPECT_EQ(ItemMuxer(formats, i), lists.containers->Items[i]);
        EXPECT_EQ(formats->itemText(i).toStdString(), MuxerItemText(lists.containers->Items[i]));
    }
    QComboBox* video = f.Box("VideoCodecComboBox");
    ASSERT_EQ(video->count(), lists.video_encoders->Count);
    for (int i = 0; i < video->count(); ++i) EXPECT_EQ(ItemCodec(video, i), lists.video_encoders->Items[i]);
    QComboBox* audio = f.Box("AudioComboBox");
    ASSERT_EQ(audio->count(), lists.audio_encoders->Count);
    for (int i = 0; i < audio->count(); ++i) EXPECT_EQ(ItemCodec(audio, i), lists.audio_encoders->Items[i]);

    const CategoryTraits& traits = GetCategoryTraits(profile->category);
    EXPECT_EQ(f.Texts("TargetComboBox"), std::vector<std::string>(traits.targets, traits.targets + traits.target_count));
    EXPECT_EQ(f.Box("TargetComboBox")->isEnabled(), c.targets_enabled);
    EXPECT_FALSE(f.Box("TargetComboBox")->isHidden());
    EXPECT_EQ(f.dv->isChecked(), c.video_disabled);
    EXPECT_EQ(f.dv->isEnabled(), !c.video_disabled);
    // Exactly one toggle to checked when video is disabled and none otherwise, counted over both
    // fills.
    EXPECT_EQ(f.dv_clicks, c.video_disabled ? 1 : 0);

    // The lists below are the same for every category case.
    EXPECT_EQ(f.Texts("BitrateComboBox"), (std::vector<std::string>{"1150", "2040", "6000"}));
    EXPECT_EQ(f.Texts("FrameRateComboBox"), (std::vector<std::string>{"25 - PAL", "29.97 - NTSC", "23.98 - FILM"}));
    EXPECT_EQ(f.Box("FrameSizeComboBox")->count(), 14);
    EXPECT_EQ(static_cast<int>(f.Texts("AudioBitrateComboBox").size()), c.audio_bit_rates);
    // The last audio rate follows from the count: 14 entries end at "320", 15 at "448".
    EXPECT_EQ(f.Texts("AudioBitrateComboBox").back(), c.audio_bit_rates == 14 ? "320" : "448");
    EXPECT_EQ(f.Texts("SampleRateComboBox"), (std::vector<std::string>{"22050", "32000", "44100", "48000", "96000"}));
    EXPECT_EQ(f.Texts("ChannelComboBox"), (std::vector<std::string>{"1 (Mono)", "2 (Stereo)", "5.1 (5.1)"}));
    EXPECT_EQ(f.Texts("PFComboBox"), (std::vector<std::string>{"yuv420p", "yuvj420p"}));
    EXPECT_EQ(f.Texts("MEComboBox"), (std::vector<std::string>{"zero", "full", "log", "phods", "epzs", "x1"}));
}

INSTANTIATE_TEST_SUITE_P(Categories, CategoryFillTest, testing::ValuesIn(kFillCases));

TEST(CategoryFillTest, WavListsOnlyWavAndItsTwoPcmEncoders)
{
    ChoiceForm f;
    // Prepared without FillFormatAndTargetLists first, so every list here comes from the WAV
    // category alone.
    PrepareProfileControls(&f.form, FindProfileByName("WAV Format"));
    EXPECT_EQ(f.Texts("VideoFormatComboBox"), (std::vector<std::string>{"wav - WAV / WAVE (Waveform Audio)"}));
    EXPECT_EQ(f.Box("VideoCodecComboBox")->count(), 0);
    EXPECT_EQ(f.Texts("AudioComboBox"), (std::vector<std::string>{"pcm_s16le", "pcm_u16le"}));
    EXPECT_EQ(f.Box("TargetComboBox")->count(), 0);
}

TEST(CategoryFillTest, LeavingAnAudioCategoryReenablesDisableVideoButKeepsItsCheck)
{
    ChoiceForm f;
    PrepareProfileControls(&f.form, FindProfileByName("WAV Format"));
    // DivX after WAV: the check box is enabled again but stays checked, and the target list is
    // left empty and disabled.
    PrepareProfileControls(&f.form, FindProfileByName("DivX Movie"));
    EXPECT_TRUE(f.dv->isEnabled());
    EXPECT_TRUE(f.dv->isChecked());
    EXPECT_TRUE(f.Box("TargetComboBox")->count() == 0 && !f.Box("TargetComboBox")->isEnabled());
    // The DV targets stand only until the first filler runs.
    FillFormatAndTargetLists(&f.form);
    // After FillFormatAndTargetLists has run, DVD's target list holds no DV target.
    PrepareProfileControls(&f.form, FindProfileByName("DVD Video Format"));
    // The search starts three characters before the end, so only a target that ends in "-dv" would
    // match.
    for (const std::string& target : f.Texts("TargetComboBox")) EXPECT_EQ(target.find("-dv", target.size() - 3), std::string::npos);
}

TEST(CategoryFillTest, AttachedValuesFindAJobsSettings)
{
    ChoiceForm f;
    PrepareProfileControls(&f.form, FindProfileByName("MPEG-4 Video Format"));
    QComboBox* rates = f.Box("FrameRateComboBox");
    int ntsc = -1, pal = -1;
    for (int i = 0; i < rates->count(); ++i) {
        // Compared exactly, so the stored NTSC rate must be the same double as 30000.0 / 1001.0.
        if (ItemFrameRate(rates, i) == 30000.0 / 1001.0) ntsc = i;
        if (ItemFrameRate(rates, i) == 25.0) pal = i;
    }
    EXPECT_EQ(ntsc, 1);
    EXPECT_EQ(pal, 0);

    QComboBox* sizes = f.Box("FrameSizeComboBox");
    EXPECT_EQ(ItemFrameSize(sizes, 6), QStringLiteral("spal"));
    EXPECT_EQ(ItemFrameSize(sizes, 13), QStringLiteral("4cif"));
    QComboBox* channels = f.Box("ChannelComboBox");
    // The "5.1" channel item carries 5 as its value, and no item carries 6.
    EXPECT_EQ(ItemInt(channels, 2, -1), 5);
    for (int i = 0; i < channels->count(); ++i) EXPECT_NE(ItemInt(channels, i, -1), 6);
    EXPECT_EQ(ItemInt(f.Box("PFComboBox"), 1, -1), static_cast<int>(AV_PIX_FMT_YUVJ420P));
    EXPECT_EQ(ItemInt(f.Box("MEComboBox"), 0, -1), -1);  // no value: the position is the method
}

TEST(CategoryFillTest, WithoutAWindowTheProfilesFillNothing)
{
    ChoiceForm f;
    // Once the fillers are detached, preparing WAV leaves the audio list empty, the check box
    // unchecked and the targets enabled.
    InstallChoiceFillers(nullptr);
    PrepareProfileControls(&f.form, FindProfileByName("WAV Format"));
    EXPECT_EQ(f.Box("AudioComboBox")->count(), 0);
    EXPECT_FALSE(f.dv->isChecked());
    EXPECT_TRUE(f.Box("TargetComboBox")->isEnabled());
}

}  // namespace
