/*
 * Supplies the option editor's choice lists. Each category has a fixed definition naming
 * containers and codecs, and BuildCategoryLists resolves those names against the linked codec
 * library into muxer and encoder pointers. GetCategoryLists builds a category's lists on its first
 * call into a per-category static cache, returns the same lists afterwards, and counts builds so
 * callers can confirm the reuse. Category traits, disc targets and the fixed bit-rate, frame-rate,
 * size, sample-rate, channel and motion lists are constant tables read directly. Two helpers
 * format muxer and frame-rate labels through a 1024-byte scratch buffer.
 */
#include "engine/job/choice_lists.h"

#include <cstdio>
#include <cstring>

#include "engine/shared/buffer_ptr.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavutil/pixdesc.h>
}

namespace {

// snprintf truncates to this size, so an item text longer than 1023 characters is cut short rather
// than overflowing.
constexpr int kScratchSize = 1024;

// Codec ids are named by the library's codec names; a name the linked library
// does not know (the old separate AAC decoder id, say) is skipped.
struct CategoryDefinition {
    const char* name;
    std::vector<const char*> containers;
    std::vector<const char*> video_codecs;
    std::vector<const char*> audio_codecs;
    bool from_riff_tables;  // encoders from the AVI/WAVE tag tables instead
};

// The enum value indexes the array directly, so rows must stay in ChoiceCategory order, and a new
// category needs a row here and one in kTraits at the same position. The array is function-local
// static, so its vectors are built on the first call.
const CategoryDefinition& Definition(ChoiceCategory category)
{
    static const CategoryDefinition kDefinitions[kChoiceCategoryCount] = {
        {"MPEG-1", {"mpeg", "vcd"}, {"mpeg1video"}, {"mp2"}, false},
        {"MPEG-2", {"vob", "svcd", "dvd"}, {"mpeg2video"}, {"mp2", "ac3"}, false},
        {"AVI", {"avi", "asf"}, {}, {}, true},
        {"RealMedia", {"rm"}, {"rv10", "rv20"}, {"ac3"}, false},
        {"MPEG-4",
         {"mp4", "psp", "3gp", "3g2", "mov"},
         {"mpeg4", "mpeg1video", "mpeg2video", "h264", "h263", "h263p", "h261", "mjpeg"},
         {"mpeg4aac", "aac", "mp2", "mp3", "pcm_s16le", "ac3", "pcm_alaw", "pcm_mulaw", "pcm_s16be", "amr_nb",
          "amr_wb"},
         false},
        {"Audio", {"mp4", "mp3", "mp2", "ac3", "ogg", "rm", "asf"}, {}, {"aac", "ac3", "mp3", "mp2", "vorbis"}, false},
        {"WAV", {"wav"}, {}, {"pcm_s16le", "pcm_u16le"}, false},
    };
    return kDefinitions[static_cast<int>(category)];
}

// These counts (3 here, 6 below) are repeated by hand in kTraits and must match them.
const char* const kMpeg1Targets[] = {"pal-vcd", "ntsc-vcd", "film-vcd"};
const char* const kMpeg2Targets[] = {"pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd", "ntsc-dvd", "film-dvd"};

// Indexed like the definitions. Only the two MPEG disc categories offer targets, and only Audio
// and WAV disable video. MPEG-1 offers the first 14 audio bit rates, which leaves out the last
// one, 448.
const CategoryTraits kTraits[kChoiceCategoryCount] = {
    {kMpeg1Targets, 3, false, 14},
    {kMpeg2Targets, 6, false, 15},
    {nullptr, 0, false, 15},
    {nullptr, 0, false, 15},
    {nullptr, 0, false, 15},
    {nullptr, 0, true, 15},
    {nullptr, 0, true, 15},
};

// Owns the three arrays once they are built. build_count goes from 0 to 1 on the first
// GetCategoryLists call and then stays there, because built is never cleared.
struct CategoryCache {
    CategoryLists lists{nullptr, nullptr, nullptr, false};
    int build_count = 0;

    // Runs at static destruction. A category that was never built still holds null pointers, and
    // deleting null does nothing.
    ~CategoryCache()
    {
        delete lists.containers;
        delete lists.video_encoders;
        delete lists.audio_encoders;
    }
};

// One cache per category, indexed by the enum value, and constructed on the first call.
CategoryCache& Cache(ChoiceCategory category)
{
    static CategoryCache caches[kChoiceCategoryCount];
    return caches[static_cast<int>(category)];
}

// Exact byte-for-byte match on the short name, taking the first registered muxer of that name. An
// unknown name yields nullptr, and the builder skips it.
const AVOutputFormat* FindMuxerExactly(const char* name)
{
    void* it = nullptr;
    while (const AVOutputFormat* muxer = av_muxer_iterate(&it))
        if (std::strcmp(muxer->name, name) == 0) return muxer;
    return nullptr;
}

// Name to descriptor to encoder: the appended encoder is whatever avcodec_find_encoder returns for
// the descriptor's id. An unknown name, or an id with no encoder, adds nothing. Duplicates are not
// filtered here.
void AppendEncoderOfCodecName(_Array<const AVCodec*>* list, const char* codec_name)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(codec_name);
    if (!desc) return;
    if (const AVCodec* encoder = avcodec_find_encoder(desc->id)) list->Insert(encoder, list->Count);
}

// Linear pointer comparison, so filling a list through AppendEncodersOfTagTable costs one scan of
// the list per candidate.
bool Contains(const _Array<const AVCodec*>* list, const AVCodec* codec)
{
    for (int i = 0; i < list->Count; ++i)
        if (list->Items[i] == codec) return true;
    return false;
}

// The RIFF tag tables are opaque in this library generation, so instead of
// walking their rows we walk the registered encoders and keep, once per codec
// id, the library's encoder for every id the table has a tag for.
void AppendEncodersOfTagTable(_Array<const AVCodec*>* list, const AVCodecTag* table, AVMediaType type)
{
    // av_codec_get_tag2 takes a null-terminated array of tables, so the single table is wrapped
    // together with its terminator.
    const AVCodecTag* const tables[] = {table, nullptr};
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(codec) || codec->type != type) continue;
        unsigned int tag = 0;
        if (!av_codec_get_tag2(tables, codec->id, &tag)) continue;
        // Several registered encoders can share one id, but all of them map to the same
        // avcodec_find_encoder result, and Contains keeps that result from being added twice.
        const AVCodec* encoder = avcodec_find_encoder(codec->id);
        if (encoder && !Contains(list, encoder)) list->Insert(encoder, list->Count);
    }
}

// Overwrites the three pointers with fresh arrays, so it must only run while built is false.
// GetCategoryLists guarantees this.
void BuildCategoryLists(ChoiceCategory category, CategoryLists* lists)
{
    const CategoryDefinition& def = Definition(category);
    lists->containers = new _Array<const AVOutputFormat*>(kCachedListGrowBy);
    lists->video_encoders = new _Array<const AVCodec*>(kCachedListGrowBy);
    lists->audio_encoders = new _Array<const AVCodec*>(kCachedListGrowBy);

    for (const char* name : def.containers)
        if (const AVOutputFormat* muxer = FindMuxerExactly(name))
            lists->containers->Insert(muxer, lists->containers->Count);

    if (def.from_riff_tables) {
        AppendEncodersOfTagTable(lists->video_encoders, avformat_get_riff_video_tags(), AVMEDIA_TYPE_VIDEO);
        AppendEncodersOfTagTable(lists->audio_encoders, avformat_get_riff_audio_tags(), AVMEDIA_TYPE_AUDIO);
    } else {
        for (const char* name : def.video_codecs) AppendEncoderOfCodecName(lists->video_encoders, name);
        for (const char* name : def.audio_codecs) AppendEncoderOfCodecName(lists->audio_encoders, name);
    }
    lists->built = true;
}

}  // namespace

const char* ChoiceCategoryName(ChoiceCategory category)
{
    return Definition(category).name;
}

// The returned reference points into static storage and stays valid for the life of the process.
const CategoryLists& GetCategoryLists(ChoiceCategory category)
{
    CategoryCache& cache = Cache(category);
    if (!cache.lists.built) {
        BuildCategoryLists(category, &cache.lists);
        ++cache.build_count;
    }
    return cache.lists;
}

int CategoryListBuildCount(ChoiceCategory category)
{
    return Cache(category).build_count;
}

const CategoryTraits& GetCategoryTraits(ChoiceCategory category)
{
    return kTraits[static_cast<int>(category)];
}

// The first three entries equal kMpeg1Targets and the next six equal kMpeg2Targets, followed by
// the three DV targets.
const char* const kAllTargets[12] = {"pal-vcd",  "ntsc-vcd",  "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd",
                                     "pal-dvd",  "ntsc-dvd",  "film-dvd", "pal-dv",   "ntsc-dv",   "film-dv"};

std::vector<const AVOutputFormat*> ListMuxersByName()
{
    // A repeated minimum search: each round takes the first muxer with the
    // smallest name above the last one taken, so equal names list once.
    std::vector<const AVOutputFormat*> sorted;
    const char* last = "000";
    for (;;) {
        const AVOutputFormat* best = nullptr;
        void* it = nullptr;
        while (const AVOutputFormat* muxer = av_muxer_iterate(&it)) {
            if (std::strcmp(muxer->name, last) <= 0) continue;
            // The strict < keeps the first muxer of a repeated name. Example: for muxers mp4, avi,
            // mp4, round one takes avi, round two takes the first mp4, and round three finds
            // nothing above mp4 and stops.
            if (!best || std::strcmp(muxer->name, best->name) < 0) best = muxer;
        }
        if (!best) break;
        sorted.push_back(best);
        last = best->name;
    }
    return sorted;
}

// A null long name prints as empty, which gives "name - ".
std::string MuxerItemText(const AVOutputFormat* muxer)
{
    _bufferPtr<char> scratch(kScratchSize);
    std::snprintf(scratch.get(), kScratchSize, "%s - %s", muxer->name, muxer->long_name ? muxer->long_name : "");
    return scratch.get();
}

const char* const kVideoBitRates[3] = {"1150", "2040", "6000"};

// The PAL format has no conversion, so its rate argument is ignored. With %.2f, 30000/1001 =
// 29.970 prints as 29.97 and 24000/1001 = 23.976 prints as 23.98.
const FrameRateChoice kFrameRates[3] = {
    {"25 - PAL", 25.0},
    {"%.2f - NTSC", 30000.0 / 1001.0},
    {"%.2f - FILM", 24000.0 / 1001.0},
};

const FrameSizeChoice kFrameSizes[14] = {
    {"352x288 - VCD compliant PAL", "352x288"},   {"352x240 - VCD compliant NTSC", "352x240"},
    {"480x576 - SVCD compliant PAL", "480x576"},  {"480x480 - SVCD compliant NTSC", "480x480"},
    {"720x576 - DVD compliant PAL", "720x576"},   {"720x480 - DVD compliant NTSC", "720x480"},
    {"768x576 - square pixel PAL", "spal"},       {"640x480 - square pixel NTSC", "sntsc"},
    {"352x240 - FILM", "film"},                   {"352x240 - NTSC FILM", "ntsc-film"},
    {"128x96 - sqcif", "sqcif"},                  {"176x144 - qcif", "qcif"},
    {"352x288 - cif", "cif"},                     {"704x576 - 4cif", "4cif"},
};

const char* const kAudioBitRates[15] = {"32",  "40",  "48",  "56",  "64",  "80",  "96", "112",
                                        "128", "160", "192", "224", "256", "320", "448"};

const char* const kSampleRates[5] = {"22050", "32000", "44100", "48000", "96000"};

// "5.1" carries 5, not 6: the loader then finds no item for a 6-channel job.
const IntChoice kChannelChoices[3] = {{"1 (Mono)", 1}, {"2 (Stereo)", 2}, {"5.1 (5.1)", 5}};

const char* const kMotionEstimationNames[6] = {"zero", "full", "log", "phods", "epzs", "x1"};

// av_get_pix_fmt gives AV_PIX_FMT_NONE for a name the linked library does not know, and that value
// would then be carried as the item's number.
std::vector<IntChoice> PixelFormatChoices()
{
    return {{"yuv420p", static_cast<int>(av_get_pix_fmt("yuv420p"))},
            {"yuvj420p", static_cast<int>(av_get_pix_fmt("yuvj420p"))}};
}

// The format string comes from the table entry and must take exactly one double, or none.
std::string FrameRateItemText(const FrameRateChoice& choice)
{
    _bufferPtr<char> scratch(kScratchSize);
    std::snprintf(scratch.get(), kScratchSize, choice.format, choice.rate);
    return scratch.get();
}
