// The texts of one job-list row, computed from the job and its opened source.
// Plain functions (no widgets), UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mainwindow/widgets/job_columns.h"

struct ConvertJob;

// "HH:MM:SS.t" (tenths truncated) of a duration in microseconds, or "N/A"
// for AV_NOPTS_VALUE.
std::string FormatSourceDuration(int64_t duration_us);

// A row's texts; a column left empty (nullopt) keeps what the row shows.
struct JobRowTexts {
    std::optional<std::string> name, type, duration, size;
    std::string target, output_file;
};

JobRowTexts MakeJobRowTexts(const ConvertJob* job);
