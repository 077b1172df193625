// The texts of one job-list row, computed from the job and its opened source.
// Plain functions (no widgets), UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ConvertJob;

// Column numbers of the job list; "Status" keeps number 6 wherever it shows.
enum JobColumn : int {
    kNameColumn = 0,
    kTypeColumn = 1,
    kTargetColumn = 2,
    kDurationColumn = 3,
    kSizeColumn = 4,
    kOutputFileColumn = 5,
    kStatusColumn = 6,
    kJobColumnCount = 7,
};

// "HH:MM:SS.t" (tenths truncated) of a duration in microseconds, or "N/A"
// for AV_NOPTS_VALUE.
std::string FormatSourceDuration(int64_t duration_us);

// "HH:MM:SS" of whole seconds.
std::string FormatElapsedSeconds(int seconds);

// A row's texts; a column left empty (nullopt) keeps what the row shows.
struct JobRowTexts {
    std::optional<std::string> name, type, duration, size;
    std::string target, output_file;
};

JobRowTexts MakeJobRowTexts(const ConvertJob* job);
