/*
 * Holds the table of output profiles, each pairing a display name and file extension with a preset
 * routine, a filler for its choice category and that category, and builds output file names for
 * conversion jobs. ApplyProfileToJob clears the job's thumbnail flag, runs the profile's preset on
 * the job, then derives the output name through MakeOutputFileName from the job's own name or its
 * first input, the default folder and the extension. The Fill functions all forward to one
 * process-wide hook set by SetChoiceFillerHook. FreeOutputFileName finds a name not yet taken by
 * adding or advancing a " (N)" count.
 */
#include "engine/output_profiles.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/file_identity.h"
#include "engine/source.h"

namespace {

// A function-local static is built on first use, so the hook exists whatever order other files'
// statics start in.
ChoiceFillerHook& Hook()
{
    static ChoiceFillerHook hook;
    return hook;
}

void FillCategory(ChoiceCategory category, const OutputProfile* profile)
{
    // An empty hook is skipped: until SetChoiceFillerHook gives one, filling a category does
    // nothing.
    if (Hook()) Hook()(category, profile);
}

void FillMpeg1(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg1, profile); }
void FillMpeg2(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg2, profile); }
void FillAvi(const OutputProfile* profile) { FillCategory(ChoiceCategory::kAvi, profile); }
void FillRealMedia(const OutputProfile* profile) { FillCategory(ChoiceCategory::kRealMedia, profile); }
void FillMpeg4(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg4, profile); }
void FillAudio(const OutputProfile* profile) { FillCategory(ChoiceCategory::kAudio, profile); }
void FillWav(const OutputProfile* profile) { FillCategory(ChoiceCategory::kWav, profile); }

// Short aliases keep each table row below on one line.
constexpr ChoiceCategory kMpeg1 = ChoiceCategory::kMpeg1;
constexpr ChoiceCategory kMpeg2 = ChoiceCategory::kMpeg2;
constexpr ChoiceCategory kAvi = ChoiceCategory::kAvi;
constexpr ChoiceCategory kReal = ChoiceCategory::kRealMedia;
constexpr ChoiceCategory kMpeg4 = ChoiceCategory::kMpeg4;
constexpr ChoiceCategory kAudio = ChoiceCategory::kAudio;
constexpr ChoiceCategory kWav = ChoiceCategory::kWav;

}  // namespace

// The row with a null name ends the table: FindProfileByName stops there. Several rows share one
// preset and differ only in display name.
const OutputProfile OutputProfiles[kOutputProfileCount + 1] = {
    {"iPod MPEG-4 Movie", "mp4", PresetMp4, FillMpeg4, kMpeg4},
    {"PSP Video Format", "mp4", PresetPsp, FillMpeg4, kMpeg4},
    {"MPEG-4 Video Format", "mp4", PresetMp4, FillMpeg4, kMpeg4},
    {"VideoCD Format", "mpg", PresetVideoCd, FillMpeg1, kMpeg1},
    {"MPEG-1 Video Format", "mpg", PresetMpeg1, FillMpeg1, kMpeg1},
    {"MPEG-2 Video Format", "vob", PresetMpeg2, FillMpeg2, kMpeg2},
    {"Super VideoCD Format", "vob", PresetSuperVideoCd, FillMpeg2, kMpeg2},
    {"DVD Video Format", "vob", PresetDvd, FillMpeg2, kMpeg2},
    {"Archos AV500/GMini402", "avi", PresetArchosAv500, FillAvi, kAvi},
    {"Archos AV700", "avi", PresetArchosAv700, FillAvi, kAvi},
    {"AVI - Audio-Video Interleaved", "avi", PresetAviMsMpeg4, FillAvi, kAvi},
    {"Creative Zen Vision", "avi", PresetAviMpeg4Vga, FillAvi, kAvi},
    {"iRiver RMP-100", "avi", PresetAviMpeg4Vga, FillAvi, kAvi},
    {"DivX Movie", "avi", PresetAviMsMpeg4, FillAvi, kAvi},
    {"WMV Windows Media Video", "wmv", PresetWmv, FillAvi, kAvi},
    {"ASF - Advanced Streaming Format", "asf", PresetAsf, FillAvi, kAvi},
    {"RealPlay Video Format", "rm", PresetRealVideo, FillRealMedia, kReal},
    {"3GPP - 3rd Generation Partnership Project", "3gp", Preset3gp, FillMpeg4, kMpeg4},
    {"3GPP2 - 3rd Generation Partnership Project 2", "3g2", Preset3g2, FillMpeg4, kMpeg4},
    {"MOV - QuickTime", "mov", PresetMov, FillMpeg4, kMpeg4},
    {"MP3 - MPEG Layer-3 Audio", "mp3", PresetMp3Audio, FillAudio, kAudio},
    {"MP2 - MPEG Layer-2 Audio", "mp2", PresetMp2Audio, FillAudio, kAudio},
    {"M4A - MPEG-4 Audio", "m4a", PresetM4aAudio, FillAudio, kAudio},
    {"WMA - Windows Media Audio", "wma", PresetWmaAudio, FillAudio, kAudio},
    {"AC3 - Dobly Digital AC-3", "ac3", PresetAc3Audio, FillAudio, kAudio},
    {"OGG - Ogg Vorbis Audio", "ogg", PresetOggAudio, FillAudio, kAudio},
    {"RA - RealAudio", "ra", PresetRaAudio, FillAudio, kAudio},
    {"WAV Format", "wav", PresetWavAudio, FillWav, kWav},
    {nullptr, nullptr, nullptr, nullptr, kMpeg4},
};

// Linear search by exact, case-sensitive name; a null name or no match gives nullptr.
const OutputProfile* FindProfileByName(const char* name)
{
    if (!name) return nullptr;
    for (const OutputProfile* p = OutputProfiles; p->name; ++p)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}

void SetChoiceFillerHook(ChoiceFillerHook hook)
{
    Hook() = std::move(hook);
}

// make_thumbnail is cleared before the preset runs, so a preset that wants a thumbnail must set it
// again. The preset is called even with a null job; only a real job gets an output name.
void ApplyProfileToJob(const char* default_output_folder, const OutputProfile* profile, ConvertJob* job)
{
    if (!profile || !profile->preset) return;
    if (job) job->make_thumbnail = 0;
    profile->preset(profile, job);
    if (job) MakeOutputFileName(default_output_folder, job, profile);
}

bool SameOutputFile(const char* a, const char* b)
{
    // A null for either name gives false without asking SameFile.
    return a && b && SameFile(a, b);
}

namespace {

// The number of a stem that ends in " (N)" with N from 2 on, as this rule
// writes it (the stem then loses it); 0 for any other stem.
int NumberOfStem(std::string* stem, size_t part)
{
    // The shortest stem that can carry a count is the four bytes " (2)".
    if (stem->size() < 4 || stem->back() != ')') return 0;
    const size_t open = stem->rfind(" (");
    // A " (" inside the folder part is not this name's count: for "a (2)/x)" the match lies before
    // part.
    if (open == std::string::npos || open < part) return 0;
    // The digits sit between " (" and the closing ")": for "clip (12)" open is 4, so 9 - 4 - 3 = 2
    // characters from index 6, "12".
    const std::string digits = stem->substr(open + 2, stem->size() - open - 3);
    // A leading zero, a non-digit or more than nine digits refuses the stem; nine digits keep stoi
    // within an int.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int number = std::stoi(digits);
    // " (1)" is never written, so it is not taken for a count.
    if (number < 2) return 0;
    stem->resize(open);
    return number;
}

}  // namespace

// An empty or free name comes back unchanged. The loop has no bound: taken must answer false for
// some count.
std::string FreeOutputFileName(const std::string& name, const std::function<bool(const std::string&)>& taken)
{
    if (name.empty() || !taken(name)) return name;
    // part is the index where the last path component starts.
    const size_t part = name.find_last_of('/') + 1;  // npos + 1 == 0
    size_t dot = name.find_last_of('.');
    // A dot that starts the last part names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= part) dot = name.size();
    std::string stem = name.substr(0, dot);
    // A numbered name counts on: "clip (2)" taken gives "clip (3)".
    const int from = NumberOfStem(&stem, part);
    // Example: "clip (2).mp4" taken gives stem "clip" and from 2, so the first candidate is "clip
    // (3).mp4"; a plain "clip.mp4" starts at "clip (2).mp4".
    for (int number = from ? from + 1 : 2;; ++number) {
        // name.substr(dot) keeps the extension with its dot, and is empty when there is none.
        std::string candidate = stem + " (" + std::to_string(number) + ")" + name.substr(dot);
        if (!taken(candidate)) return candidate;
    }
}

// The job's own output name wins over its first input; only the base name without its extension is
// kept. Example: folder "/out", input "/home/a/clip.avi", extension "mp4" gives "/out/clip.mp4".
bool MakeOutputFileName(const char* default_output_folder, ConvertJob* job, const OutputProfile* profile)
{
    if (!job || !profile) return false;

    std::string copy;
    if (job->output_filename[0] != '\0') {
        copy = job->output_filename;
    } else if (job->input_file_count != 0 && job->input_files[0]) {
        // The name as the user gave it, without the "file:" prefix.
        const char* source = SourceFileName(job->input_files[0]);
        // An input whose name is empty gives no output name.
        if (!source[0]) return false;
        copy = source;
    } else {
        return false;
    }

    std::string base = copy.substr(copy.find_last_of('/') + 1);  // npos + 1 == 0: the whole copy
    const size_t dot = base.find_last_of('.');
    // Only the last dot is cut: "a.b.avi" keeps "a.b".
    if (dot != std::string::npos) base.resize(dot);

    // Without a folder the name is relative to the working directory.
    std::string name = default_output_folder ? default_output_folder : "";
    if (!name.empty() && name.back() != '/') name += '/';
    name += base;
    name += '.';
    // A profile without an extension still leaves the name ending in ".".
    name += profile->extension ? profile->extension : "";

    if (!JobCopyText(job->output_filename, name.c_str())) {
        // Too long for the field: an empty name makes the conversion refuse
        // the job, where a cut name would write to some other path.
        job->output_filename[0] = '\0';
        return false;
    }
    return true;
}
