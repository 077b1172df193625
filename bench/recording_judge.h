// Judges what a converter made of a joined recording by the recording's
// truth (bench/joined_recording.h): every flash within 45 ms of its beep, no
// flash and no beep lost, each at its place, the film's length within 0.2 s
// plus the joins' slack, and the source's measured length within 1 %. The
// same judge reads the ffmpeg tool's conversion of the source, to tell the
// faults that are the tool's as well.
#pragma once

#include <string>
#include <vector>

#include "bench/joined_recording.h"

// An output as the user picks it: a profile, and for the containers no
// profile names (FLV, Matroska) the container and codecs set over one.
struct OutputFamily {
    const char* name;         // short name: MP4, AVI, VOB, FLV, 3GP, MKV, WMV, MP3, WAV
    const char* profile;      // the profile applied first
    const char* format;       // container set after it; nullptr: the profile's
    const char* video_codec;  // set after it; nullptr: the profile's
    const char* audio_codec;
    const char* extension;
    const char* tool_arguments;  // the ffmpeg tool's settings for the same output
    bool sound_only;
};

const std::vector<OutputFamily>& OutputFamilies();
const OutputFamily* FindOutputFamily(const std::string& name);

struct Fault {
    std::string kind;  // failed, sync, pictures lost, sound lost, misplaced, length, measured length, ...
    std::string text;  // what is wrong, e.g. "flash 12 at 20.0 s, its beep at 35.0 s"
};

struct Verdict {
    std::vector<Fault> faults;
    bool Right() const { return faults.empty(); }
    bool Has(const std::string& kind) const;
};

// What a film holds, read from its decoded timestamps; pictures_by_count
// times each picture by its count from the first, for a constant-rate
// film whose container times only some pictures.
struct Film {
    bool has_video = false, has_audio = false;
    std::vector<double> flashes, beeps;  // s
    double start = 0, end = 0;           // s: the earliest and the latest of both streams
    double sound_start = 0, sound_end = 0;
};
Film ReadFilm(const std::string& path, bool pictures_by_count = false);

Verdict JudgeFilm(const Film& film, const RecordingTruth& truth, bool sound_only);

// Converts source through the engine with family's settings into folder and
// judges the output; the output is removed afterwards unless keep.
Verdict JudgeEngineConversion(const std::string& source, const RecordingTruth& truth, const OutputFamily& family,
                              const std::string& folder, bool keep = false);

// The same with the ffmpeg tool.
Verdict JudgeToolConversion(const std::string& source, const RecordingTruth& truth, const OutputFamily& family,
                            const std::string& folder);

// The length (s) the engine measures for any source, as its description's
// duration or, sampled, by timestamps at byte steps as a big file is; -1
// when the source does not open (opened: whether it did) or its length is
// unknown.
double MeasuredLength(const std::string& source, bool sampled = false, bool* opened = nullptr);

// The length the engine measures for source (its description's duration)
// against the truth, within 1 %; sampled: measured by timestamps at byte
// steps, as a big file is, however small the source.
Verdict JudgeMeasuredLength(const std::string& source, const RecordingTruth& truth, bool sampled = false);

std::string VerdictText(const Verdict& verdict);
