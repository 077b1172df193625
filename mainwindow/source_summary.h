// The source summary: a plain-text report of the selected job's source in the
// read-only VideoInfoRichEdit (container, then one block per video or audio
// stream), and for a finished job its outcome in the status line (a failure
// with the reason its run noted). The selection handler of the job list and
// the end of a run call it. UI thread.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
}

struct ConvertJob;
class TKIVOVideoForm;

// One line of the report; headings ("Summary:", "Video:", "Audio 1:") are
// shown bold and underlined.
struct SummaryLine {
    std::string text;
    bool heading = false;
};

// The report of the job's opened source; empty without one.
std::vector<SummaryLine> MakeSourceSummary(const ConvertJob* job);

// The codec name the report shows: the name the stream lists show
// (GetStreamCodecName) for a codec the library knows, else the codec tag as
// "ABCD / 0x44434241" or "0x%04x" (at most 31 characters).
std::string SummaryCodecName(const AVCodecParameters* par);

// Texts of the status line for a finished job.
inline constexpr char kConvertDoneMessage[] = "The Video converting has been successufully done!";
inline constexpr char kConvertErrorPrefix[] = "ERROR: ";
// Colours of the status line (0x00BBGGRR): blue for success, red for failure.
inline constexpr int kStatusSuccessColor = 0xFF0000;
inline constexpr int kStatusFailColor = 0x0000FF;

// Clears, then writes the report and, for a finished job, the outcome line.
void ShowSourceSummary(TKIVOVideoForm* form, const ConvertJob* job);
// Empties the report and the status line's text (its colour stays).
void ClearSourceSummary(TKIVOVideoForm* form);
