// What the option editor's drop-down lists offer: per output-profile category
// the containers and encoders the linked codec library registers (built once,
// cached for the process), and the fixed lists every category shares. No Qt:
// the main window turns these into combo-box items. UI thread only; the
// cached lists need no lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/shared/array.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The seven kinds of output profile; each has its own container, encoder and
// target lists.
enum class ChoiceCategory : int {
    kMpeg1 = 0,
    kMpeg2,
    kAvi,
    kRealMedia,
    kMpeg4,
    kAudio,
    kWav,
};
inline constexpr int kChoiceCategoryCount = 7;

const char* ChoiceCategoryName(ChoiceCategory category);

// A category's cached lists. Built on first use and never rebuilt: the codec
// library registers nothing after start-up. Elements point into the library's
// own static tables, so they stay valid for the life of the process.
struct CategoryLists {
    _Array<const AVOutputFormat*>* containers;
    _Array<const AVCodec*>* video_encoders;
    _Array<const AVCodec*>* audio_encoders;
    bool built;
};
inline constexpr int kCachedListGrowBy = 512;

// The category's lists, building them on the first call.
const CategoryLists& GetCategoryLists(ChoiceCategory category);
// How many times the cached lists of a category have been built (0 or 1);
// lets callers check that refills reuse them.
int CategoryListBuildCount(ChoiceCategory category);

// What else differs between categories.
struct CategoryTraits {
    const char* const* targets;  // disc targets offered; nullptr: list emptied and disabled
    int target_count;
    bool disables_video;      // audio-only: "Disable Video" checked and disabled
    int audio_bit_rate_count;  // items of kAudioBitRates offered (14 or 15)
};
const CategoryTraits& GetCategoryTraits(ChoiceCategory category);

// The twelve disc targets, in list order (norm prefix and target name).
extern const char* const kAllTargets[12];

// Every registered muxer, ascending by short name (byte order), each name
// once (the first muxer of that name), names not above "000" left out.
std::vector<const AVOutputFormat*> ListMuxersByName();

// "%s - %s" of a muxer's short and long name.
std::string MuxerItemText(const AVOutputFormat* muxer);

// The fixed lists. Attached values live as long as the process.
struct FrameRateChoice {
    const char* format;  // printf format taking the rate as a double
    double rate;
};
struct FrameSizeChoice {
    const char* text;
    const char* size;  // read by the library's size parser
};
struct IntChoice {
    const char* text;
    int value;
};

extern const char* const kVideoBitRates[3];  // kbit/s
extern const FrameRateChoice kFrameRates[3];
extern const FrameSizeChoice kFrameSizes[14];
extern const char* const kAudioBitRates[15];  // kbit/s
extern const char* const kSampleRates[5];     // Hz
extern const IntChoice kChannelChoices[3];
extern const char* const kMotionEstimationNames[6];  // item i = method i + 1

// Pixel-format items: yuv420p and the full-range yuvj420p, with the library's
// numbers (computed, so they follow the linked library).
std::vector<IntChoice> PixelFormatChoices();

// Item text of a frame rate ("25 - PAL", "29.97 - NTSC", "23.98 - FILM").
std::string FrameRateItemText(const FrameRateChoice& choice);
