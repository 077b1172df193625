/*
 * Holds the table of output profiles: display name, file extension, preset function,
 * choice-filling function and category. A null name ends the table. The fill functions all forward
 * to one replaceable hook, so the engine calls into the interface without depending on it.
 * ApplyProfileToJob runs a profile's preset and then builds the job's output name in the default
 * folder with the profile's extension. The rest derives free output names by appending " (n)" to
 * the stem until the supplied predicate reports a name not taken, shortening the last path part to
 * fit a byte limit.
 */
#include "engine/job/output_profiles.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/output/working_file.h"
#include "engine/source/file_identity.h"
#include "engine/source/source.h"

namespace {

// A function-local static is built on first use, so SetChoiceFillerHook works regardless of when
// other statics initialise.
ChoiceFillerHook& Hook()
{
    static ChoiceFillerHook hook;
    return hook;
}

void FillCategory(ChoiceCategory category, const OutputProfile* profile)
{
    // While no hook is set, filling does nothing.
    if (Hook()) Hook()(category, profile);
}

void FillMpeg1(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg1, profile); }
void FillMpeg2(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg2, profile); }
void FillAvi(const OutputProfile* profile) { FillCategory(ChoiceCategory::kAvi, profile); }
void FillRealMedia(const OutputProfile* profile) { FillCategory(ChoiceCategory::kRealMedia, profile); }
void FillMpeg4(const OutputProfile* profile) { FillCategory(ChoiceCategory::kMpeg4, profile); }
void FillAudio(const OutputProfile* profile) { FillCategory(ChoiceCategory::kAudio, profile); }
void FillWav(const OutputProfile* profile) { FillCategory(ChoiceCategory::kWav, profile); }

constexpr ChoiceCategory kMpeg1 = ChoiceCategory::kMpeg1;
constexpr ChoiceCategory kMpeg2 = ChoiceCategory::kMpeg2;
constexpr ChoiceCategory kAvi = ChoiceCategory::kAvi;
constexpr ChoiceCategory kReal = ChoiceCategory::kRealMedia;
constexpr ChoiceCategory kMpeg4 = ChoiceCategory::kMpeg4;
constexpr ChoiceCategory kAudio = ChoiceCategory::kAudio;
constexpr ChoiceCategory kWav = ChoiceCategory::kWav;

}  // namespace

// Several profiles share a preset, fill function and category; only name and extension tell them
// apart. The final entry's null name is what FindProfileByName stops on.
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

const OutputProfile* FindProfileByName(const char* name)
{
    if (!name) return nullptr;
    // Exact, case-sensitive match on the display name; the first match is returned.
    for (const OutputProfile* p = OutputProfiles; p->name; ++p)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}

void SetChoiceFillerHook(ChoiceFillerHook hook)
{
    // Replaces any earlier hook; an empty function turns filling off.
    Hook() = std::move(hook);
}

void ApplyProfileToJob(const char* default_output_folder, const OutputProfile* profile, ConvertJob* job)
{
    // job may be null: the preset is still called with nullptr, while the job-only steps are
    // skipped.
    if (!profile || !profile->preset) return;
    // Cleared before the preset so only a preset that sets it again keeps a thumbnail.
    if (job) job->make_thumbnail = 0;
    profile->preset(profile, job);
    // The name is built after the preset has run, so it sees the job as the preset left it.
    if (job) MakeOutputFileName(default_output_folder, job, profile);
}

bool SameOutputFile(const char* a, const char* b)
{
    // A null path on either side gives false without calling SameFile.
    return a && b && SameFile(a, b);
}

namespace {

// Bounds the search to the numbers 2 through 999999.
constexpr int kMostNumbers = 1000000;

// Where the stem of name ends: before the extension of its last part (a dot
// that starts the last part names a hidden file, not an extension).
size_t StemEnd(const std::string& name, size_t part)
{
    const size_t dot = name.find_last_of('.');
    // In "/out/.hidden" the dot starts the last part, and in "/a.b/clip" it lies in a folder.
    // Either way the stem is the whole name.
    return dot == std::string::npos || dot <= part ? name.size() : dot;
}

size_t LastPartStart(const std::string& name)
{
    return name.find_last_of('/') + 1;  // npos + 1 == 0
}

std::string NumberText(int number)
{
    return " (" + std::to_string(number) + ")";
}

// Whether the stem (from part on) ends in " (number)", number from 2 on.
bool EndsInNumber(const std::string& stem, size_t part, int number)
{
    if (number < 2) return false;
    const std::string text = NumberText(number);
    // With part set, a stem that is only " (2)" after a folder still counts: it needs at least the
    // number text beyond part.
    return stem.size() >= part + text.size() && stem.compare(stem.size() - text.size(), text.size(), text) == 0;
}

// stem + tail, the stem's last part (from part on) shortened where the last
// part of the whole would be longer than name_max bytes.
std::string Fitted(const std::string& stem, size_t part, const std::string& tail, size_t name_max)
{
    // Unchanged when the last part already fits, or when the tail alone fills name_max and no cut
    // could help. Otherwise only the last part is shortened: 260 stem bytes with tail " (2).mp4"
    // and name_max 255 keep 247 bytes.
    if (stem.size() - part + tail.size() <= name_max || tail.size() >= name_max) return stem + tail;
    return stem.substr(0, part) + CutAtCharacter(stem.substr(part), name_max - tail.size()) + tail;
}

}  // namespace

FreeName FreeOutputFileName(const std::string& name, int own_number,
                            const std::function<bool(const std::string&)>& taken, size_t name_max)
{
    const size_t part = LastPartStart(name);
    const size_t end = StemEnd(name, part);
    std::string stem = name.substr(0, end);
    // "/out/clip (2).mp4" with own_number 2 gives own 2. With own_number 0 the " (2)" counts as
    // the user's.
    const int own = EndsInNumber(stem, part, own_number) ? own_number : 0;
    // A free name keeps its own number. An empty name is returned at once without consulting
    // taken.
    if (name.empty() || !taken(name)) return {name, own};
    // Only the rule's own number is counted on: "clip (2)" taken gives
    // "clip (3)", where a number of the user's stays in the stem.
    if (own) stem.resize(stem.size() - NumberText(own).size());
    const std::string extension = name.substr(end);
    for (int number = own ? own + 1 : 2; number < kMostNumbers; ++number) {
        std::string candidate = Fitted(stem, part, NumberText(number) + extension, name_max);
        if (!taken(candidate)) return {std::move(candidate), number};
    }
    // Every number up to 999999 taken gives a value-initialised FreeName.
    return {};
}

int TypedOutputNumber(const std::string& old_name, int number, const std::string& new_name)
{
    const size_t old_part = LastPartStart(old_name);
    const size_t new_part = LastPartStart(new_name);
    const std::string old_stem = old_name.substr(old_part, StemEnd(old_name, old_part) - old_part);
    const std::string new_stem = new_name.substr(new_part, StemEnd(new_name, new_part) - new_part);
    // The number is kept only if the stem of the last part is unchanged: "a/clip (3).mp4" to
    // "b/clip (3).avi" with number 3 gives 3, while any edit of the stem gives 0.
    return old_stem == new_stem && EndsInNumber(old_stem, 0, number) ? number : 0;
}

bool MakeOutputFileName(const char* default_output_folder, ConvertJob* job, const OutputProfile* profile)
{
    if (!job || !profile) return false;

    std::string copy;
    bool from_source = false;
    // An existing output name is reused as well, but only its last part survives: its folder is
    // replaced by default_output_folder below.
    if (job->output_filename[0] != '\0') {
        copy = job->output_filename;
    } else if (job->input_file_count != 0 && job->input_files[0]) {
        // The name as the user gave it, without the "file:" prefix.
        const char* source = SourceFileName(job->input_files[0]);
        if (!source[0]) return false;
        copy = source;
        from_source = true;
    } else {
        return false;
    }

    // "/in/movie.avi" gives base "movie", and with folder "/out" and extension "mp4" the name
    // becomes "/out/movie.mp4".
    std::string base = copy.substr(copy.find_last_of('/') + 1);  // npos + 1 == 0: the whole copy
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);

    // A profile without an extension still adds ".", so "movie" becomes "movie.".
    const std::string extension = std::string(".") + (profile->extension ? profile->extension : "");
    // A base that fitted with a shorter extension, or none, still fits.
    if (base.size() + extension.size() > kOutputNameMax && extension.size() < kOutputNameMax)
        base = CutAtCharacter(base, kOutputNameMax - extension.size());
    // A null folder yields a bare file name with no folder part.
    std::string name = default_output_folder ? default_output_folder : "";
    if (!name.empty() && name.back() != '/') name += '/';
    name += base;
    name += extension;

    if (!JobCopyText(job->output_filename, name.c_str())) {
        // Too long for the field: an empty name makes the conversion refuse
        // the job, where a cut name would write to some other path.
        job->output_filename[0] = '\0';
        job->output_number = 0;
        return false;
    }
    // Any number in a source's name is the user's.
    if (from_source) job->output_number = 0;
    return true;
}
