/*
 * Checks the option lists the conversion settings offer. For each category, GetCategoryLists must
 * return the containers and the video and audio encoders in exactly the expected order, and its
 * traits must give the expected targets, video switch and bit rate count. A second call must hand
 * back the same list objects, built once. AVI is checked by membership and uniqueness instead. The
 * muxer list must hold every registered name once, in byte order. The fixed tables' item texts
 * must agree with the values attached to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/job/choice_lists.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Collects the name of Items[0] to Items[Count - 1], keeping the list's order so rows can be
// compared as whole vectors.
template <typename T>
std::vector<std::string> Names(const _Array<T>* list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->Count; ++i) names.push_back(list->Items[i]->name);
    return names;
}

using Strings = std::vector<std::string>;

// One expected row per category. Each Strings is compared in order with EXPECT_EQ, so a reordered
// list fails as surely as a missing name.
struct CategoryCase {
    ChoiceCategory category;
    Strings containers;
    Strings video;  // empty: checked by the AVI test below instead
    Strings audio;
    Strings targets;
    bool disables_video;
    // Compared with traits.audio_bit_rate_count, not with the length of any list here.
    int audio_bit_rates;
};

// Lets gtest show a failing parameter by its category name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const CategoryCase& c)
{
    return os << ChoiceCategoryName(c.category);
}

// With this library generation the H.264 id has an encoder (libx264), MP3 and
// Vorbis are encoded by the external libraries and the separate AAC decoder id
// of old no longer exists.
const CategoryCase kCategoryCases[] = {
    {ChoiceCategory::kMpeg1, {"mpeg", "vcd"}, {"mpeg1video"}, {"mp2"}, {"pal-vcd", "ntsc-vcd", "film-vcd"}, false, 14},
    {ChoiceCategory::kMpeg2,
     {"vob", "svcd", "dvd"},
     {"mpeg2video"},
     {"mp2", "ac3"},
     {"pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd", "ntsc-dvd", "film-dvd"},
     false,
     15},
    {ChoiceCategory::kRealMedia, {"rm"}, {"rv10", "rv20"}, {"ac3"}, {}, false, 15},
    {ChoiceCategory::kMpeg4,
     {"mp4", "psp", "3gp", "3g2", "mov"},
     {"mpeg4", "mpeg1video", "mpeg2video", "libx264", "h263", "h263p", "h261", "mjpeg"},
     {"aac", "mp2", "libmp3lame", "pcm_s16le", "ac3", "pcm_alaw", "pcm_mulaw", "pcm_s16be", "libopencore_amrnb",
      "libvo_amrwbenc"},
     {},
     false,
     15},
    {ChoiceCategory::kAudio, {"mp4", "mp3", "mp2", "ac3", "ogg", "rm", "asf"}, {}, {"aac", "ac3", "libmp3lame", "mp2", "libvorbis"}, {}, true, 15},
    {ChoiceCategory::kWav, {"wav"}, {}, {"pcm_s16le", "pcm_u16le"}, {}, true, 15},
};

class CategoryListsTest : public testing::TestWithParam<CategoryCase> {};

TEST_P(CategoryListsTest, OffersTheCategoryChoicesAndBuildsThemOnce)
{
    const CategoryCase& c = GetParam();
    // The first call may build the lists; built must be set by the time it returns.
    const CategoryLists& first = GetCategoryLists(c.category);
    EXPECT_TRUE(first.built);
    EXPECT_EQ(Names(first.containers), c.containers);
    EXPECT_EQ(Names(first.video_encoders), c.video);
    EXPECT_EQ(Names(first.audio_encoders), c.audio);

    const CategoryTraits& traits = GetCategoryTraits(c.category);
    // targets is a plain array with a separate count, so it is copied into Strings to compare as
    // one vector; an empty row means a count of zero.
    EXPECT_EQ(Strings(traits.targets, traits.targets + traits.target_count), c.targets);
    EXPECT_EQ(traits.disables_video, c.disables_video);
    EXPECT_EQ(traits.audio_bit_rate_count, c.audio_bit_rates);

    // A second call reuses the same lists unchanged.
    const CategoryLists& second = GetCategoryLists(c.category);
    // Compares the _Array pointers, not names: the second call must return the very list object,
    // not an equal rebuild.
    EXPECT_EQ(second.containers, first.containers);
    EXPECT_EQ(Names(second.audio_encoders), c.audio);
    // Two calls were made above, yet the count must stay 1. This holds only because each category
    // appears in one row.
    EXPECT_EQ(CategoryListBuildCount(c.category), 1);
}

// One test instance per row of kCategoryCases, named by index.
INSTANTIATE_TEST_SUITE_P(Categories, CategoryListsTest, testing::ValuesIn(kCategoryCases));

TEST(CategoryListsTest, AviTakesEachEncoderOfTheRiffTagTablesOnce)
{
    const CategoryLists& avi = GetCategoryLists(ChoiceCategory::kAvi);
    EXPECT_EQ(Names(avi.containers), (Strings{"avi", "asf"}));
    const Strings video = Names(avi.video_encoders);
    const Strings audio = Names(avi.audio_encoders);
    // A set drops repeats, so equal sizes mean no encoder name appears twice in the list.
    EXPECT_EQ(std::set<std::string>(video.begin(), video.end()).size(), video.size());
    EXPECT_EQ(std::set<std::string>(audio.begin(), audio.end()).size(), audio.size());
    // Only membership is asserted here; the AVI lists' order and any extra members are left free.
    for (const char* name : {"mpeg4", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "h263", "mjpeg", "huffyuv", "ffv1",
                             "rawvideo", "flv", "svq1", "mpeg1video", "dvvideo"})
        EXPECT_NE(std::find(video.begin(), video.end(), name), video.end()) << name;
    for (const char* name : {"mp2", "libmp3lame", "ac3", "pcm_s16le", "pcm_u8", "pcm_alaw", "pcm_mulaw", "adpcm_ms",
                             "adpcm_ima_wav", "aac", "libvorbis"})
        EXPECT_NE(std::find(audio.begin(), audio.end(), name), audio.end()) << name;
    // Nothing without a RIFF tag: the lists are not simply every encoder.
    EXPECT_EQ(std::find(video.begin(), video.end(), std::string("rv10")), video.end());
    EXPECT_EQ(std::find(audio.begin(), audio.end(), std::string("pcm_s16be")), audio.end());
    // Guards against an encoder of the other kind slipping into a list.
    for (int i = 0; i < avi.video_encoders->Count; ++i) EXPECT_EQ(avi.video_encoders->Items[i]->type, AVMEDIA_TYPE_VIDEO);
    for (int i = 0; i < avi.audio_encoders->Count; ++i) EXPECT_EQ(avi.audio_encoders->Items[i]->type, AVMEDIA_TYPE_AUDIO);
}

TEST(MuxerListTest, ListsEveryMuxerNameOnceInByteOrder)
{
    const std::vector<const AVOutputFormat*> sorted = ListMuxersByName();
    std::set<std::string> registered;
    void* it = nullptr;
    while (const AVOutputFormat* muxer = av_muxer_iterate(&it))
        if (std::strcmp(muxer->name, "000") > 0) registered.insert(muxer->name);

    // Equal sizes plus the element-by-element walk below prove each name appears once and in
    // std::string order.
    ASSERT_EQ(sorted.size(), registered.size());
    auto expected = registered.begin();  // std::set<std::string> orders bytewise
    for (const AVOutputFormat* muxer : sorted) EXPECT_EQ(muxer->name, *expected++);
    // An item reads as the muxer's short name, " - ", then its long name.
    EXPECT_EQ(MuxerItemText(av_guess_format("wav", nullptr, nullptr)), "wav - WAV / WAVE (Waveform Audio)");
}

TEST(FixedChoicesTest, AttachedValuesNameWhatTheItemsSay)
{
    EXPECT_EQ(FrameRateItemText(kFrameRates[0]), "25 - PAL");
    EXPECT_EQ(FrameRateItemText(kFrameRates[1]), "29.97 - NTSC");
    EXPECT_EQ(FrameRateItemText(kFrameRates[2]), "23.98 - FILM");
    // Exact equality: the stored rate must be this very quotient, not a rounded 29.97.
    EXPECT_EQ(kFrameRates[1].rate, 30000.0 / 1001.0);
    EXPECT_EQ(kFrameRates[2].rate, 24000.0 / 1001.0);

    // Every size text reads, through the library's parser, as the size its
    // item shows first.
    for (const FrameSizeChoice& size : kFrameSizes) {
        int width = 0, height = 0;
        ASSERT_EQ(av_parse_video_size(&width, &height, size.size), 0) << size.size;
        EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height),
                  std::string(size.text).substr(0, std::strcspn(size.text, " ")))
            << size.text;
    }

    EXPECT_EQ(kChannelChoices[2].value, 5);
    // Exactly two pixel format choices: the first carries 0, the second the library's yuvj420p
    // value.
    const std::vector<IntChoice> pix = PixelFormatChoices();
    ASSERT_EQ(pix.size(), 2u);
    EXPECT_EQ(pix[0].value, 0);
    EXPECT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(pix[1].value)), "yuvj420p");
    // Index checks: the 14th bit rate text is "320" and the 12th target is "film-dv".
    EXPECT_STREQ(kAudioBitRates[13], "320");
    EXPECT_STREQ(kAllTargets[11], "film-dv");
}

}  // namespace
