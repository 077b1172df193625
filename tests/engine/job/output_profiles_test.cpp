/*
 * Checks the table of output profiles and what applying each one does to a job. One test walks the
 * table against an expected list and its null-terminated end, and others check lookup by exact
 * name and the choice-filling hook. A parameterised test applies each preset to a job whose
 * writable fields hold markers, so both the fields a preset writes and those it leaves are
 * checked. Further tests apply profiles in sequence to show which settings carry over. The rest
 * cover building output names from a folder, the current name or the source, numbering a taken
 * name, and comparing names by the file they reach.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/output_profiles.h"
#include "engine/output/working_file.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "media.h"
#include "recording_presenter.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// --- the table

TEST(OutputProfileTable, HoldsTheProfilesInOrderEndedByANullEntry)
{
    // Row mirrors the fields compared for each table entry, while fill_choices is only checked for
    // being present.
    struct Row {
        const char* name;
        const char* extension;
        ProfilePreset preset;
        ChoiceCategory category;
    };
    using C = ChoiceCategory;
    // Indexed like the table, so the order of OutputProfiles is part of what is checked, and each
    // name must also find its own entry.
    const Row kExpected[kOutputProfileCount] = {
        {"iPod MPEG-4 Movie", "mp4", PresetMp4, C::kMpeg4},
        {"PSP Video Format", "mp4", PresetPsp, C::kMpeg4},
        {"MPEG-4 Video Format", "mp4", PresetMp4, C::kMpeg4},
        {"VideoCD Format", "mpg", PresetVideoCd, C::kMpeg1},
        {"MPEG-1 Video Format", "mpg", PresetMpeg1, C::kMpeg1},
        {"MPEG-2 Video Format", "vob", PresetMpeg2, C::kMpeg2},
        {"Super VideoCD Format", "vob", PresetSuperVideoCd, C::kMpeg2},
        {"DVD Video Format", "vob", PresetDvd, C::kMpeg2},
        {"Archos AV500/GMini402", "avi", PresetArchosAv500, C::kAvi},
        {"Archos AV700", "avi", PresetArchosAv700, C::kAvi},
        {"AVI - Audio-Video Interleaved", "avi", PresetAviMsMpeg4, C::kAvi},
        {"Creative Zen Vision", "avi", PresetAviMpeg4Vga, C::kAvi},
        {"iRiver RMP-100", "avi", PresetAviMpeg4Vga, C::kAvi},
        {"DivX Movie", "avi", PresetAviMsMpeg4, C::kAvi},
        {"WMV Windows Media Video", "wmv", PresetWmv, C::kAvi},
        {"ASF - Advanced Streaming Format", "asf", PresetAsf, C::kAvi},
        {"RealPlay Video Format", "rm", PresetRealVideo, C::kRealMedia},
        {"3GPP - 3rd Generation Partnership Project", "3gp", Preset3gp, C::kMpeg4},
        {"3GPP2 - 3rd Generation Partnership Project 2", "3g2", Preset3g2, C::kMpeg4},
        {"MOV - QuickTime", "mov", PresetMov, C::kMpeg4},
        {"MP3 - MPEG Layer-3 Audio", "mp3", PresetMp3Audio, C::kAudio},
        {"MP2 - MPEG Layer-2 Audio", "mp2", PresetMp2Audio, C::kAudio},
        {"M4A - MPEG-4 Audio", "m4a", PresetM4aAudio, C::kAudio},
        {"WMA - Windows Media Audio", "wma", PresetWmaAudio, C::kAudio},
        {"AC3 - Dobly Digital AC-3", "ac3", PresetAc3Audio, C::kAudio},
        {"OGG - Ogg Vorbis Audio", "ogg", PresetOggAudio, C::kAudio},
        {"RA - RealAudio", "ra", PresetRaAudio, C::kAudio},
        {"WAV Format", "wav", PresetWavAudio, C::kWav},
    };
    for (int i = 0; i < kOutputProfileCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(OutputProfiles[i].name, kExpected[i].name);
        EXPECT_STREQ(OutputProfiles[i].extension, kExpected[i].extension);
        EXPECT_EQ(OutputProfiles[i].preset, kExpected[i].preset);
        EXPECT_EQ(OutputProfiles[i].category, kExpected[i].category);
        EXPECT_NE(OutputProfiles[i].fill_choices, nullptr);
        EXPECT_EQ(FindProfileByName(kExpected[i].name), &OutputProfiles[i]);
    }
    // The entry just past the last profile is a terminator with every pointer null, and loops over
    // the table stop at its null name.
    const OutputProfile& end = OutputProfiles[kOutputProfileCount];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.extension, nullptr);
    EXPECT_EQ(end.preset, nullptr);
    EXPECT_EQ(end.fill_choices, nullptr);
}

TEST(OutputProfileTable, FindsByExactNameOnly)
{
    // Lookup compares whole names exactly: a case change, a trailing space, an empty name and null
    // all find nothing.
    EXPECT_EQ(FindProfileByName("ipod mpeg-4 movie"), nullptr);
    EXPECT_EQ(FindProfileByName("iPod MPEG-4 Movie "), nullptr);
    EXPECT_EQ(FindProfileByName(""), nullptr);
    EXPECT_EQ(FindProfileByName(nullptr), nullptr);
}

TEST(OutputProfileTable, FillChoicesReachesTheHookWithTheCategoryOnlyWhileOneIsInstalled)
{
    const OutputProfile* wav = FindProfileByName("WAV Format");
    // With no hook installed the call returns without effect, so no window needs to exist in
    // tests.
    wav->fill_choices(wav);  // no window: nothing happens

    ChoiceCategory seen_category = ChoiceCategory::kMpeg1;
    const OutputProfile* seen_profile = nullptr;
    int calls = 0;
    // The lambda captures locals by reference, so the hook must be removed before they go out of
    // scope. Each profile's call must pass its own category and its own entry.
    SetChoiceFillerHook([&](ChoiceCategory category, const OutputProfile* profile) {
        seen_category = category;
        seen_profile = profile;
        ++calls;
    });
    for (const OutputProfile* p = OutputProfiles; p->name; ++p) {
        p->fill_choices(p);
        EXPECT_EQ(seen_category, p->category) << p->name;
        EXPECT_EQ(seen_profile, p);
    }
    SetChoiceFillerHook(nullptr);
    // With the hook removed this call must not reach the lambda, so the count stays at one per
    // profile.
    wav->fill_choices(wav);
    EXPECT_EQ(calls, kOutputProfileCount);
}

// --- every preset, field by field

constexpr int K = -12345;  // "not written": the marker the job held before
// Marker for mux_preload, which only the VideoCD row changes.
constexpr float KF = -7.5f;

// A job whose every field a preset may write holds a marker, so a field the
// preset must leave shows up as changed.
struct JobDeleter {
    void operator()(ConvertJob* job) const { DeleteJob(job); }
};
using JobPtr = std::unique_ptr<ConvertJob, JobDeleter>;

// Width, height and rate get their own markers, 98x76 and 7/3, because the test maps a K cell in
// those columns back to them. make_thumbnail starts at 1 so that writing 0 shows up.
// audio_channels, audio_disable and frame_aspect_ratio hold values that every preset must leave
// alone.
JobPtr MarkedJob()
{
    JobPtr job(NewJob());
    job->video_codec_id = K;
    job->audio_codec_id = K;
    job->frame_width = 98;
    job->frame_height = 76;
    job->frame_rate = 7;
    job->frame_rate_base = 3;
    job->gop_size = K;
    job->video_bit_rate = K;
    job->frame_pix_fmt = K;
    job->rc_max_rate = K;
    job->rc_min_rate = K;
    job->rc_buffer_size = K;
    job->audio_bit_rate = K;
    job->audio_sample_rate = K;
    job->mux_packet_size = K;
    job->mux_rate = K;
    job->mux_preload = KF;
    job->make_thumbnail = 1;
    job->video_disable = K;
    job->audio_channels = 6;
    job->audio_disable = 0;
    job->frame_aspect_ratio = 1.5f;
    return job;
}

// The id of the first registered codec of that name ("msmpeg4" names a codec,
// not a descriptor).
int CodecId(const char* name)
{
    // av_codec_iterate walks the registered codecs through an opaque cursor that starts at null.
    // The -1 returned on no match equals no stored id, so an unknown name fails the comparison.
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it))
        if (std::strcmp(codec->name, name) == 0) return static_cast<int>(codec->id);
    return -1;
}

// Apart from width, height and rate, a K or KF cell is compared literally, meaning the marker from
// MarkedJob must survive because the preset leaves that field.
struct PresetCase {
    const char* profile;
    const char* video_codec;
    const char* audio_codec;
    const char* container;
    int width, height;  // K: unchanged
    int rate_num, rate_den;  // K: unchanged; compared as a ratio
    int gop;
    int video_bit_rate;
    int pix_fmt;
    int rc_max, rc_min, rc_buf;
    int audio_bit_rate;
    int sample_rate;
    int mux_packet_size, mux_rate;
    float mux_preload;
    int thumbnail;
    int video_disable;
};

std::ostream& operator<<(std::ostream& os, const PresetCase& c)
{
    return os << c.profile;
}

// clang-format off
const PresetCase kPresetCases[] = {
//  profile                                        video         audio        cont.   w    h    rate          gop vbr      pix rcmax    rcmin    rcbuf    abr     srate  mpkt  mrate     preload thumb vdis
  {"iPod MPEG-4 Movie",                            "mpeg4",      "aac",       "mp4",  320, 240, K, K,          K,  652000,  0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"PSP Video Format",                             "mpeg4",      "aac",       "psp",  320, 240, 30000, 1001,   K,  652000,  -1, 0,       0,       0,       64000,  24000, K,    K,        KF,     1,    0},
  {"MPEG-4 Video Format",                          "mpeg4",      "aac",       "mp4",  320, 240, K, K,          K,  652000,  0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"VideoCD Format",                               "mpeg1video", "mp2",       "vcd",  352, 240, 30000, 1001,   18, 1150000, 0,  1150000, 1150000, 327680,  224000, 44100, 2324, 1411200,  0.44f,  0,    0},
  {"MPEG-1 Video Format",                          "mpeg1video", "mp2",       "mpeg", K,   K,   25, 1,         18, 1150000, 0,  0,       0,       0,       192000, 44100, K,    K,        KF,     0,    0},
  {"MPEG-2 Video Format",                          "mpeg2video", "mp2",       "vob",  K,   K,   25, 1,         18, 6000000, 0,  0,       0,       0,       192000, 44100, K,    K,        KF,     0,    0},
  {"Super VideoCD Format",                         "mpeg2video", "mp2",       "svcd", 480, 480, 30000, 1001,   18, 2040000, 0,  2516000, 0,       1835008, 224000, 44100, 2324, K,        KF,     0,    0},
  {"DVD Video Format",                             "mpeg2video", "ac3",       "dvd",  720, 480, 30000, 1001,   18, 6000000, 0,  9000000, 0,       1835008, 448000, 48000, 2048, 10080000, KF,     0,    0},
  {"Archos AV500/GMini402",                        "mpeg4",      "mp3",       "avi",  480, 272, K, K,          K,  1200000, 0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"Archos AV700",                                 "mpeg4",      "mp3",       "avi",  720, 480, K, K,          K,  2000000, 0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"AVI - Audio-Video Interleaved",                "msmpeg4",    "mp3",       "avi",  K,   K,   K, K,          K,  K,       0,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"Creative Zen Vision",                          "mpeg4",      "mp3",       "avi",  640, 480, K, K,          K,  K,       0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"iRiver RMP-100",                               "mpeg4",      "mp3",       "avi",  640, 480, K, K,          K,  K,       0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"DivX Movie",                                   "msmpeg4",    "mp3",       "avi",  K,   K,   K, K,          K,  K,       0,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"WMV Windows Media Video",                      "wmv2",       "mp3",       "asf",  K,   K,   K, K,          K,  K,       0,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"ASF - Advanced Streaming Format",              "msmpeg4",    "mp3",       "asf",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"RealPlay Video Format",                        "rv10",       "ac3",       "rm",   320, 240, K, K,          K,  384000,  0,  0,       0,       0,       128000, 48000, K,    K,        KF,     0,    0},
  {"3GPP - 3rd Generation Partnership Project",    "mpeg4",      "aac",       "3gp",  320, 240, K, K,          K,  K,       0,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"3GPP2 - 3rd Generation Partnership Project 2", "mpeg4",      "aac",       "3g2",  320, 240, K, K,          K,  K,       0,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    0},
  {"MOV - QuickTime",                              "mpeg4",      "aac",       "mov",  320, 240, K, K,          K,  K,       0,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    0},
  {"MP3 - MPEG Layer-3 Audio",                     "mpeg4",      "mp3",       "mp3",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       128000, 44100, K,    K,        KF,     0,    1},
  {"MP2 - MPEG Layer-2 Audio",                     "mpeg4",      "mp2",       "mp2",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       224000, K,     K,    K,        KF,     0,    1},
  {"M4A - MPEG-4 Audio",                           "mpeg4",      "aac",       "mp4",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       224000, K,     K,    K,        KF,     0,    1},
  {"WMA - Windows Media Audio",                    "mpeg4",      "mp3",       "asf",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       128000, K,     K,    K,        KF,     0,    1},
  {"AC3 - Dobly Digital AC-3",                     "mpeg4",      "ac3",       "ac3",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       224000, K,     K,    K,        KF,     0,    1},
  {"OGG - Ogg Vorbis Audio",                       "mpeg4",      "vorbis",    "ogg",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       224000, K,     K,    K,        KF,     0,    1},
  {"RA - RealAudio",                               "mpeg4",      "ac3",       "rm",   K,   K,   K, K,          K,  K,       K,  0,       0,       0,       224000, K,     K,    K,        KF,     0,    1},
  {"WAV Format",                                   "mpeg4",      "pcm_s16le", "wav",  K,   K,   K, K,          K,  K,       K,  0,       0,       0,       K,      44100, K,    K,        KF,     0,    1},
};
// clang-format on

class PresetTest : public testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, WritesExactlyItsFields)
{
    const PresetCase& c = GetParam();
    const OutputProfile* profile = FindProfileByName(c.profile);
    ASSERT_NE(profile, nullptr);
    JobPtr job = MarkedJob();
    // A stale error is planted so the test shows that applying a profile clears it.
    std::strcpy(job->error_message, "left from before");
    job->error_flag = 1;

    // The folder only matters for naming, and this job has neither a source nor a current name, so
    // no output name is made.
    ApplyProfileToJob("/out", profile, job.get());

    EXPECT_EQ(job->error_flag, 0) << job->error_message;
    EXPECT_STREQ(job->profile_name, c.profile);
    // Ids come from the registry, so each row needs the named codecs to be present in the linked
    // library.
    EXPECT_EQ(job->video_codec_id, CodecId(c.video_codec));
    EXPECT_EQ(job->audio_codec_id, CodecId(c.audio_codec));
    ASSERT_NE(job->output_format, nullptr);
    EXPECT_STREQ(job->output_format->name, c.container);
    EXPECT_EQ(job->frame_width, c.width == K ? 98 : c.width);
    EXPECT_EQ(job->frame_height, c.height == K ? 76 : c.height);
    // Rates compare as ratios, so an equal fraction with a different base also passes, and 7/3 is
    // the marker ratio.
    const double rate = static_cast<double>(job->frame_rate) / job->frame_rate_base;
    EXPECT_DOUBLE_EQ(rate, c.rate_num == K ? 7.0 / 3.0 : static_cast<double>(c.rate_num) / c.rate_den);
    EXPECT_EQ(job->gop_size, c.gop);
    EXPECT_EQ(job->video_bit_rate, c.video_bit_rate);
    EXPECT_EQ(job->frame_pix_fmt, c.pix_fmt);
    EXPECT_EQ(job->rc_max_rate, c.rc_max);
    EXPECT_EQ(job->rc_min_rate, c.rc_min);
    EXPECT_EQ(job->rc_buffer_size, c.rc_buf);
    EXPECT_EQ(job->audio_bit_rate, c.audio_bit_rate);
    EXPECT_EQ(job->audio_sample_rate, c.sample_rate);
    EXPECT_EQ(job->mux_packet_size, c.mux_packet_size);
    EXPECT_EQ(job->mux_rate, c.mux_rate);
    EXPECT_FLOAT_EQ(job->mux_preload, c.mux_preload);
    EXPECT_EQ(job->make_thumbnail, c.thumbnail);
    // Every row expects 0 or 1 here and for make_thumbnail, so each preset writes both flags.
    EXPECT_EQ(job->video_disable, c.video_disable);
    // Never written by any preset.
    EXPECT_EQ(job->audio_channels, 6);
    EXPECT_EQ(job->audio_disable, 0);
    EXPECT_FLOAT_EQ(job->frame_aspect_ratio, 1.5f);
    EXPECT_EQ(job->codec_options->Count, 0);
    EXPECT_EQ(std::string(job->output_filename), "");  // no source, no name: nothing to rename
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, PresetTest, testing::ValuesIn(kPresetCases));

TEST(PresetTest, NullJobAndNullProfileAreIgnored)
{
    // Each preset called with a null job must simply return.
    for (const OutputProfile* p = OutputProfiles; p->name; ++p) p->preset(p, nullptr);
    JobPtr job = MarkedJob();
    // Neither a null profile nor the terminator entry changes the job: the thumbnail marker and
    // the empty profile name both survive.
    ApplyProfileToJob("/out", nullptr, job.get());
    ApplyProfileToJob("/out", &OutputProfiles[kOutputProfileCount], job.get());
    EXPECT_EQ(job->make_thumbnail, 1);
    EXPECT_STREQ(job->profile_name, "");
}

// --- profile sequences

const OutputProfile* Profile(const char* name)
{
    // EXPECT_NE rather than ASSERT lets this helper return a value, so an unknown name shows as a
    // failure and yields a null profile.
    const OutputProfile* p = FindProfileByName(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

TEST(ProfileSequence, VideoCdThenMpeg1KeepsPictureAndMuxSettings)
{
    // A fresh job is used, not MarkedJob. MPEG-1 writes rate 25, GOP 18, zero rate control and
    // 192000 audio, but leaves 352x240 and all three mux settings from VideoCD.
    JobPtr job(NewJob());
    ApplyProfileToJob("", Profile("VideoCD Format"), job.get());
    ApplyProfileToJob("", Profile("MPEG-1 Video Format"), job.get());
    EXPECT_EQ(job->frame_width, 352);
    EXPECT_EQ(job->frame_height, 240);
    EXPECT_EQ(job->mux_packet_size, 2324);
    EXPECT_EQ(job->mux_rate, 1411200);
    EXPECT_FLOAT_EQ(job->mux_preload, 0.44f);
    EXPECT_DOUBLE_EQ(static_cast<double>(job->frame_rate) / job->frame_rate_base, 25.0);
    EXPECT_EQ(job->gop_size, 18);
    EXPECT_EQ(job->rc_max_rate, 0);
    EXPECT_EQ(job->rc_min_rate, 0);
    EXPECT_EQ(job->rc_buffer_size, 0);
    EXPECT_EQ(job->audio_bit_rate, 192000);
    EXPECT_EQ(job->audio_sample_rate, 44100);
}

TEST(ProfileSequence, PspThenIpodKeepsRateAndSampleRateButClearsThumbnail)
{
    // The first profile writes 30000/1001, 24000 Hz and the thumbnail flag. The second writes
    // pixel format 0 and clears the thumbnail but writes neither the rate nor the sample rate, so
    // those survive.
    JobPtr job(NewJob());
    ApplyProfileToJob("", Profile("PSP Video Format"), job.get());
    EXPECT_EQ(job->make_thumbnail, 1);
    ApplyProfileToJob("", Profile("iPod MPEG-4 Movie"), job.get());
    EXPECT_EQ(job->frame_rate, 30000);
    EXPECT_EQ(job->frame_rate_base, 1001);
    EXPECT_EQ(job->audio_sample_rate, 24000);
    EXPECT_EQ(job->frame_pix_fmt, 0);
    EXPECT_EQ(job->make_thumbnail, 0);
}

TEST(ProfileSequence, AudioOnlyThenVideoProfileTurnsVideoOnAgain)
{
    JobPtr job(NewJob());
    // Audio-only presets set video_disable to 1 and video presets write 0, so switching back needs
    // no reset.
    ApplyProfileToJob("", Profile("MP3 - MPEG Layer-3 Audio"), job.get());
    EXPECT_EQ(job->video_disable, 1);
    ApplyProfileToJob("", Profile("DVD Video Format"), job.get());
    EXPECT_EQ(job->video_disable, 0);
    EXPECT_STREQ(job->profile_name, "DVD Video Format");
}

// The flag lands in the job's option template (as an encoder-private option
// of mpeg2video in this library generation), not in its option pairs.
std::string ScanOffset(const ConvertJob* job)
{
    // The flag is read from the job's private-option dictionary, and an absent entry gives the
    // empty string.
    const AVDictionaryEntry* entry = av_dict_get(job->codec_private_options, "scan_offset", nullptr, 0);
    return entry ? entry->value : "";
}

TEST(ProfileSequence, SuperVideoCdFlagStaysInTheTemplateWhateverFollows)
{
    JobPtr job(NewJob());
    ApplyProfileToJob("", Profile("Super VideoCD Format"), job.get());
    EXPECT_EQ(ScanOffset(job.get()), "1");
    EXPECT_EQ(job->codec_options->Count, 0);  // not a pair: the codec page shows it unchecked

    // Every profile applied afterwards, including Super VideoCD itself, leaves the flag at "1".
    for (const OutputProfile* p = OutputProfiles; p->name; ++p) {
        ApplyProfileToJob("", p, job.get());
        EXPECT_EQ(ScanOffset(job.get()), "1") << p->name;
    }
    JobPtr other(NewJob());
    // A job that never had the Super VideoCD profile lacks the flag, so DVD alone does not set it.
    ApplyProfileToJob("", Profile("DVD Video Format"), other.get());
    EXPECT_EQ(ScanOffset(other.get()), "");
}

TEST(ProfileSequence, WavKeepsTheAudioBitRate)
{
    JobPtr job(NewJob());
    ApplyProfileToJob("", Profile("MP2 - MPEG Layer-2 Audio"), job.get());
    ApplyProfileToJob("", Profile("WAV Format"), job.get());
    // WAV leaves audio_bit_rate alone, so the 224000 written by MP2 remains.
    EXPECT_EQ(job->audio_bit_rate, 224000);
}

TEST(ProfileSequence, AsfOnAFreshSourceKeepsThePixelFormatOfTheSource)
{
    RecordingPresenter presenter;
    // OpenSourceAsJob fills the job from the opened file, including its pixel format. That format
    // must differ from the NewJob default -1 for the check below to mean anything.
    JobPtr job(OpenSourceAsJob(&presenter, MediaPath("mpeg4_aac.mp4").c_str()));
    ASSERT_TRUE(job);
    const int source_pix_fmt = job->frame_pix_fmt;
    ASSERT_NE(source_pix_fmt, -1);
    ApplyProfileToJob("/out", Profile("ASF - Advanced Streaming Format"), job.get());
    // The ASF row leaves frame_pix_fmt alone, and the name takes the source's base with the
    // profile's extension.
    EXPECT_EQ(job->frame_pix_fmt, source_pix_fmt);
    EXPECT_STREQ(job->output_filename, "/out/mpeg4_aac.asf");
}

// --- output file names

struct NameCase {
    const char* label;
    const char* folder;
    const char* current;  // output name the job holds ("" = none)
    const char* source;   // file name of the opened source; nullptr = none
    const char* profile;
    const char* expected;
    bool made;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c)
{
    return os << c.label;
}

// The base comes from the current output name when there is one, else from the source file. Only
// the text after the last '/' counts, the current name's folder is replaced, and the last dot in
// that text starts the extension, even as its first character. A folder ending in '/' gets no
// second slash, an empty or null folder gives a bare name, and a backslash is an ordinary
// character.
const NameCase kNameCases[] = {
    {"source in folder", "/out", "", "/clips/holiday.2006.avi", "DVD Video Format", "/out/holiday.2006.vob", true},
    {"folder with slash", "/out/", "", "/clips/holiday.2006.avi", "DVD Video Format", "/out/holiday.2006.vob", true},
    {"empty folder", "", "", "/clips/holiday.2006.avi", "DVD Video Format", "holiday.2006.vob", true},
    {"null folder", nullptr, "", "/clips/holiday.2006.avi", "DVD Video Format", "holiday.2006.vob", true},
    {"current name wins", "/out", "/mine/party.mpg", "/clips/holiday.avi", "iPod MPEG-4 Movie", "/out/party.mp4", true},
    {"base without dot", "/out", "", "/clips/clip", "iPod MPEG-4 Movie", "/out/clip.mp4", true},
    {"only a leading dot", "/out", "", "/clips/.avi", "iPod MPEG-4 Movie", "/out/.mp4", true},
    {"dot in a folder name", "/out", "", "/clips.d/clip", "WAV Format", "/out/clip.wav", true},
    {"bare source name", "/out", "", "clip.avi", "WAV Format", "/out/clip.wav", true},
    {"backslash is a name character", "/out", "", "/clips/a\\b.avi", "WAV Format", "/out/a\\b.wav", true},
    {"no name and no source", "/out", "", nullptr, "WAV Format", "", false},
};

class OutputNameTest : public testing::TestWithParam<NameCase> {};

// A source record that only carries a name, as the source layer stores it
// for libavformat ("file:" prefix).
SourceFile* NamedSource(const char* name)
{
    // Built by hand with only a format context and its url, so naming can be tested without
    // opening a file.
    auto* src = new SourceFile{};
    src->ic = avformat_alloc_context();
    // The url is made with av_strdup because libavformat frees it with av_free when the context is
    // freed.
    src->ic->url = av_strdup((std::string("file:") + name).c_str());
    return src;
}

TEST_P(OutputNameTest, MakesTheName)
{
    const NameCase& c = GetParam();
    JobPtr job(NewJob());
    std::strcpy(job->output_filename, c.current);
    if (c.source) {
        job->input_files[0] = NamedSource(c.source);
        job->input_file_count = 1;
    }
    // The return value says whether a name was made. When nothing could be made the buffer stays
    // empty.
    EXPECT_EQ(MakeOutputFileName(c.folder, job.get(), Profile(c.profile)), c.made);
    EXPECT_STREQ(job->output_filename, c.expected);
    // A second run gives the same name.
    MakeOutputFileName(c.folder, job.get(), Profile(c.profile));
    EXPECT_STREQ(job->output_filename, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, testing::ValuesIn(kNameCases));

TEST(OutputNameTest, TooLongANameIsNotCutButLeftEmpty)
{
    // folder (1014) + "/" + "clip.mp4" = 1023 characters: the longest that fits.
    const std::string folder = "/" + std::string(1013, 'f');
    JobPtr job(NewJob());
    job->input_files[0] = NamedSource("/clips/clip.avi");
    job->input_file_count = 1;
    EXPECT_TRUE(MakeOutputFileName(folder.c_str(), job.get(), Profile("iPod MPEG-4 Movie")));
    EXPECT_EQ(std::strlen(job->output_filename), 1023u);

    const std::string longer = folder + "g";  // one character too many
    // At 1024 characters the name is refused and the buffer emptied rather than cut short.
    EXPECT_FALSE(MakeOutputFileName(longer.c_str(), job.get(), Profile("iPod MPEG-4 Movie")));
    EXPECT_STREQ(job->output_filename, "");
    // With the name gone the base comes from the source again.
    EXPECT_TRUE(MakeOutputFileName("/out", job.get(), Profile("iPod MPEG-4 Movie")));
    EXPECT_STREQ(job->output_filename, "/out/clip.mp4");
}

}  // namespace

namespace {

TEST(FreeOutputFileName, NumbersBeforeTheExtensionOfTheLastPartOnlyWhenTaken)
{
    // own is the number the rule last gave this name. The function returns the name to use and the
    // number that name now carries as the rule's, with 0 for none.
    struct Case {
        const char* name;
        int own;  // the number the rule put in name before
        std::vector<std::string> taken;
        const char* result;
        int number;
    } cases[] = {
        {"/out/clip.mp4", 0, {}, "/out/clip.mp4", 0},
        {"/out/clip.mp4", 0, {"/out/clip.mp4"}, "/out/clip (2).mp4", 2},
        {"/out/clip.mp4", 0, {"/out/clip.mp4", "/out/clip (2).mp4", "/out/clip (3).mp4"}, "/out/clip (4).mp4", 4},
        // A number freed by a deleted row is taken again.
        {"/out/clip.mp4", 0, {"/out/clip.mp4", "/out/clip (3).mp4"}, "/out/clip (2).mp4", 2},
        // The rule's own number counts on; a free name keeps it as the rule's.
        {"/out/clip (2).mp4", 2, {"/out/clip (2).mp4"}, "/out/clip (3).mp4", 3},
        {"/out/clip (9).mp4", 9, {"/out/clip (9).mp4", "/out/clip (10).mp4"}, "/out/clip (11).mp4", 11},
        {"/out/clip (2).wav", 2, {}, "/out/clip (2).wav", 2},
        // Any other number is the user's text: a year, a number the user
        // wrote or one the rule did not put there.
        {"/out/Room 101 (1984).mp4", 0, {"/out/Room 101 (1984).mp4"}, "/out/Room 101 (1984) (2).mp4", 2},
        {"/out/Room 101 (1984).mp4", 2, {"/out/Room 101 (1984).mp4"}, "/out/Room 101 (1984) (2).mp4", 2},
        {"/out/clip (2).mp4", 0, {"/out/clip (2).mp4"}, "/out/clip (2) (2).mp4", 2},
        {"/out/clip (2).mp4", 3, {"/out/clip (2).mp4"}, "/out/clip (2) (2).mp4", 2},
        {"/out/clip (2).mp4", 3, {}, "/out/clip (2).mp4", 0},
        {"/out/clip (1).mp4", 1, {"/out/clip (1).mp4"}, "/out/clip (1) (2).mp4", 2},
        {"/out/clip(2).mp4", 2, {"/out/clip(2).mp4"}, "/out/clip(2) (2).mp4", 2},
        {"/out (2)/clip", 2, {"/out (2)/clip"}, "/out (2)/clip (2)", 2},
        {"/out/clip.tar.gz", 0, {"/out/clip.tar.gz"}, "/out/clip.tar (2).gz", 2},
        {"/out.d/clip", 0, {"/out.d/clip"}, "/out.d/clip (2)", 2},
        {"/out/.hidden", 0, {"/out/.hidden"}, "/out/.hidden (2)", 2},
        {"clip.mp4", 0, {"clip.mp4"}, "clip (2).mp4", 2},
        {"", 0, {""}, "", 0},
    };
    // A free name comes back unchanged, keeping own only when the name ends in " (own)" before its
    // extension. A taken name with the rule's own suffix counts on from own+1. Any other taken
    // name gets " (n)" added after the user's text, using the lowest free n from 2. Only the last
    // dot of the last path part marks an extension, a leading dot does not, the number needs its
    // space, and an own of 1 is not treated as the rule's.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " own " + std::to_string(c.own));
        // Stands in for the check of names already in use, answering from the case's list.
        const auto taken = [&](const std::string& name) {
            for (const std::string& t : c.taken)
                if (t == name) return true;
            return false;
        };
        const FreeName free = FreeOutputFileName(c.name, c.own, taken);
        EXPECT_EQ(free.name, c.result);
        EXPECT_EQ(free.number, c.number);
    }
}

TEST(FreeOutputFileName, ANumberThatMakesTheNameTooLongShortensItsStemOnACharacterBoundary)
{
    // Every name is taken except those containing " (2)", so the first numbered try wins and the
    // cut is what is tested.
    const auto all_but_free = [](const std::string& name) { return name.find(" (2)") == std::string::npos; };
    // 251 bytes of stem: with " (2)" and ".mp4" the last part needs 259.
    const std::string stem(251, 'a');
    // The last part may hold 255 bytes: 251 + 4 + 4 is 259, so the stem loses 4 bytes and keeps
    // 247.
    const FreeName ascii = FreeOutputFileName("/out/" + stem + ".mp4", 0, all_but_free);
    EXPECT_EQ(ascii.name, "/out/" + std::string(247, 'a') + " (2).mp4");
    // Three-byte characters: the cut may not split one (247 is not a multiple of 3).
    std::string japanese;
    for (int i = 0; i < 83; ++i) japanese += "\xe6\x98\xa0";  // 249 bytes
    // 83 three-byte characters make 249 bytes. A cut at 247 would split a character, so it backs
    // off to 246, which is 82 whole characters.
    const FreeName wide = FreeOutputFileName("/out/" + japanese + ".mp4", 0, all_but_free);
    std::string expected;
    for (int i = 0; i < 82; ++i) expected += "\xe6\x98\xa0";  // 246 bytes
    EXPECT_EQ(wide.name, "/out/" + expected + " (2).mp4");
    // The folder's name does not count, only the last part.
    const std::string long_folder = "/" + std::string(300, 'f') + "/";
    EXPECT_EQ(FreeOutputFileName(long_folder + "clip.mp4", 0, all_but_free).name, long_folder + "clip (2).mp4");
    // CutAtCharacter keeps at most n bytes without splitting a multi-byte sequence. This 4-byte
    // string ends in a two-byte sequence, so a limit of 3 gives "ab" and a limit of 4 keeps it
    // all.
    EXPECT_EQ(CutAtCharacter("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(CutAtCharacter("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

TEST(TypedOutputNumber, TheRulesNumberStaysOnlyWhereTheUserKeptItsStem)
{
    // The rule's number is kept when the typed name still has a stem ending in " (own)", whatever
    // its folder or extension. A changed number, a changed stem, an own of 0, or an old name
    // without the number all give 0.
    EXPECT_EQ(TypedOutputNumber("/out/clip (2).mp4", 2, "/other/clip (2).avi"), 2);
    EXPECT_EQ(TypedOutputNumber("/out/clip (2).mp4", 2, "/out/clip (3).mp4"), 0);
    EXPECT_EQ(TypedOutputNumber("/out/clip (2).mp4", 2, "/out/film (2).mp4"), 0);
    EXPECT_EQ(TypedOutputNumber("/out/clip (2).mp4", 0, "/out/clip (2).avi"), 0);
    EXPECT_EQ(TypedOutputNumber("/out/clip.mp4", 2, "/out/clip.avi"), 0);
}

TEST(SameOutputFile, ComparesNamesByTheFileTheyReach)
{
    // Paths that match after collapsing repeated slashes and resolving "." and ".." compare the
    // same. Case matters, and an empty or null name matches nothing.
    EXPECT_TRUE(SameOutputFile("/out/clip.mp4", "/out/clip.mp4"));
    EXPECT_TRUE(SameOutputFile("/out//clip.mp4", "/out/./clip.mp4"));
    EXPECT_TRUE(SameOutputFile("/out/x/../clip.mp4", "/out/clip.mp4"));
    EXPECT_FALSE(SameOutputFile("/out/clip.mp4", "/out/Clip.mp4"));
    EXPECT_FALSE(SameOutputFile("/out/clip.mp4", "/out/clip.mp4.mp4"));
    EXPECT_FALSE(SameOutputFile("", ""));  // no name writes no file
    EXPECT_FALSE(SameOutputFile(nullptr, "/out/clip.mp4"));
}

}  // namespace
