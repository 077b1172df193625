// The output profiles: 28 fixed bundles of output settings (portable players,
// disc formats, plain containers, audio-only formats), the presets that write
// them into a job, and the output file name a profile gives a job. No Qt; UI
// thread (a preset writes job settings, which a running conversion reads only
// from its own snapshot).
#pragma once

#include <functional>
#include <string>

#include "engine/job/choice_lists.h"
#include "engine/job/job.h"

struct OutputProfile;

// The longest last part of a name the rule makes, in bytes: Linux's NAME_MAX,
// which also fits FAT's and exFAT's 255 UTF-16 units.
inline constexpr size_t kOutputNameMax = 255;

// Writes the profile's settings into the job; a null job is ignored.
using ProfilePreset = void (*)(const OutputProfile* profile, ConvertJob* job);
// Refills the option editor's choice lists for the profile's category.
using ProfileChoiceFiller = void (*)(const OutputProfile* profile);

struct OutputProfile {
    const char* name;       // display name; jobs record it in profile_name
    const char* extension;  // of the output file, without the dot
    ProfilePreset preset;
    ProfileChoiceFiller fill_choices;
    ChoiceCategory category;
};

inline constexpr int kOutputProfileCount = 28;
// The 28 profiles followed by an all-null entry; the first is the default.
extern const OutputProfile OutputProfiles[kOutputProfileCount + 1];

// The profile whose display name equals name exactly; nullptr when none.
const OutputProfile* FindProfileByName(const char* name);

// The main window fills its lists through this hook: every profile's
// fill_choices hands its category to it. With no hook installed (no main
// window) fill_choices does nothing.
using ChoiceFillerHook = std::function<void(ChoiceCategory category, const OutputProfile* profile)>;
void SetChoiceFillerHook(ChoiceFillerHook hook);

// Runs the profile's preset on the job (make_thumbnail cleared first) and
// renames the job's output for the profile. Nothing without a profile or
// preset. default_output_folder may be nullptr or "".
void ApplyProfileToJob(const char* default_output_folder, const OutputProfile* profile, ConvertJob* job);

// Rebuilds job->output_filename as default folder + "/" + base + "." +
// extension, the base coming from the current output name, else from the
// source's file name (its folder and last extension dropped). Returns false
// without touching the job when it has neither. A base that would make the
// last part longer than kOutputNameMax bytes is shortened to fit. Also false
// when the new name would not fit the 1023-character field, in which case the
// output name is left empty (the conversion then refuses the job) rather than
// cut.
bool MakeOutputFileName(const char* default_output_folder, ConvertJob* job, const OutputProfile* profile);

// Whether two output names lead to the same file (see SameFile): links,
// hard links and other spellings of one path count as one.
bool SameOutputFile(const char* a, const char* b);

// A name for the output that taken() does not claim, with the number the
// rule put in it (0 for none): name itself when it is free, else name with
// " (2)", " (3)" ... put before the extension of its last part (at the end
// when that has none), the first that is free. own_number is the number the
// rule put in name before (ConvertJob.output_number): a name whose stem still
// ends in it counts on from it ("clip (2)" gives "clip (3)"); any other
// number is the user's text and stays ("Room 101 (1984)" gives
// "Room 101 (1984) (2)"). A last part that the number would make longer than
// name_max bytes has its stem shortened on a UTF-8 character boundary. An
// empty name when no number up to a million is free.
struct FreeName {
    std::string name;
    int number = 0;
};
FreeName FreeOutputFileName(const std::string& name, int own_number,
                            const std::function<bool(const std::string&)>& taken, size_t name_max = kOutputNameMax);

// The number the rule put in old_name (number) that stays the rule's in
// new_name, typed in its place: where the user kept the stem that carries it
// (another folder or extension); else 0.
int TypedOutputNumber(const std::string& old_name, int number, const std::string& new_name);

// The presets; entries that share one differ only in name.
void PresetMpeg1(const OutputProfile* profile, ConvertJob* job);
void PresetVideoCd(const OutputProfile* profile, ConvertJob* job);
void PresetMpeg2(const OutputProfile* profile, ConvertJob* job);
void PresetSuperVideoCd(const OutputProfile* profile, ConvertJob* job);
void PresetDvd(const OutputProfile* profile, ConvertJob* job);
void PresetArchosAv500(const OutputProfile* profile, ConvertJob* job);
void PresetArchosAv700(const OutputProfile* profile, ConvertJob* job);
void PresetAviMsMpeg4(const OutputProfile* profile, ConvertJob* job);
void PresetAviMpeg4Vga(const OutputProfile* profile, ConvertJob* job);
void PresetWmv(const OutputProfile* profile, ConvertJob* job);
void PresetAsf(const OutputProfile* profile, ConvertJob* job);
void PresetRealVideo(const OutputProfile* profile, ConvertJob* job);
void PresetPsp(const OutputProfile* profile, ConvertJob* job);
void PresetMp4(const OutputProfile* profile, ConvertJob* job);
void Preset3gp(const OutputProfile* profile, ConvertJob* job);
void Preset3g2(const OutputProfile* profile, ConvertJob* job);
void PresetMov(const OutputProfile* profile, ConvertJob* job);
void PresetMp3Audio(const OutputProfile* profile, ConvertJob* job);
void PresetMp2Audio(const OutputProfile* profile, ConvertJob* job);
void PresetM4aAudio(const OutputProfile* profile, ConvertJob* job);
void PresetWmaAudio(const OutputProfile* profile, ConvertJob* job);
void PresetAc3Audio(const OutputProfile* profile, ConvertJob* job);
void PresetOggAudio(const OutputProfile* profile, ConvertJob* job);
void PresetRaAudio(const OutputProfile* profile, ConvertJob* job);
void PresetWavAudio(const OutputProfile* profile, ConvertJob* job);
