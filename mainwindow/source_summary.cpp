/*
 * Builds the source report as a list of lines and writes it into the form. MakeSourceSummary reads
 * only the description made when the first input file was opened: the container lines come first,
 * then one block per video or audio stream. ShowSourceSummary clears the form, inserts the lines
 * with bold underlined headings and, once the job is finished, sets the status line's colour and
 * text.
 */
#include "mainwindow/source_summary.h"

#include <QLabel>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/kivo_video_form.h"

namespace {

// Labels are 12 characters wide; every line under a heading starts with two
// blanks, so the values line up in the fixed-pitch font.
std::string Item(const char* label12, const std::string& value) { return std::string("  ") + label12 + value; }

// Text longer than kJobTextSize minus one is cut off by snprintf rather than overrunning the
// buffer.
std::string Format(const char* format, auto... args)
{
    char text[kJobTextSize];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

// Integer division rounds down: 128000 gives "128 kb/s", and 999 gives "0 kb/s".
std::string BitRateText(int64_t bit_rate) { return Format("%d kb/s", static_cast<int>(bit_rate / 1000)); }

std::string ChannelText(int channels)
{
    // Only 1, 2 and 6 have names; 4 reads "4 channels".
    switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 6: return "5.1";
    default: {
        char text[100];
        std::snprintf(text, sizeof(text), "%d channels", channels);
        return text;
    }
    }
}

// The codec tag as it is, without the stream lists' "Unknown Codec(...)"
// wrapper (at most 31 characters).
std::string TagText(uint32_t tag)
{
    // The low byte comes first, so the characters print in the order the bytes lie in memory.
    const unsigned char b[4] = {static_cast<unsigned char>(tag & 0xFF), static_cast<unsigned char>((tag >> 8) & 0xFF),
                                static_cast<unsigned char>((tag >> 16) & 0xFF),
                                static_cast<unsigned char>((tag >> 24) & 0xFF)};
    char name[kCodecNameSize];
    // The tag is printed as characters only when all four bytes are printable; otherwise it is
    // shown in hex only.
    if (std::isprint(b[0]) && std::isprint(b[1]) && std::isprint(b[2]) && std::isprint(b[3]))
        std::snprintf(name, sizeof(name), "%c%c%c%c / 0x%04X", b[0], b[1], b[2], b[3], tag);
    else
        std::snprintf(name, sizeof(name), "0x%04x", tag);
    return name;
}

std::string CodecText(const SourceStreamDescription& s) { return s.codec_known ? s.codec_name : TagText(s.codec_tag); }

}  // namespace

std::string SummaryCodecName(const AVCodecParameters* par)
{
    char name[kCodecNameSize];
    // A codec the library does not name falls back to the tag text.
    if (GetStreamCodecName(par, name, sizeof(name))) return name;
    return TagText(par->codec_tag);
}

std::vector<SummaryLine> MakeSourceSummary(const ConvertJob* job)
{
    std::vector<SummaryLine> lines;
    // Only the first input file is reported. No job, no inputs or a source that is not open gives
    // an empty report.
    const SourceFile* src = job && job->input_file_count > 0 ? job->input_files[0] : nullptr;
    if (!src || !src->ic) return lines;
    // The description made when the source was opened: a run may be reading
    // the source meanwhile.
    const SourceDescription& d = src->description;
    const auto add = [&lines](std::string text, bool heading = false) { lines.push_back({std::move(text), heading}); };

    add("Summary:", true);
    add("");
    add(Item("File:       ", d.name));
    add(Item("Format:     ", d.format_name + "/" + d.format_long_name));
    add(Item("Duration:   ", FormatSourceDuration(d.duration)));
    // A container bit rate of 0 shows "N/A".
    add(Item("Bitrate:    ", d.bit_rate != 0 ? BitRateText(d.bit_rate) : std::string("N/A")));
    add("");

    int v = 0, a = 0;
    for (const SourceStreamDescription& st : d.streams) {
        if (st.type == AVMEDIA_TYPE_VIDEO) {
            // The first video block is "Video:" and later ones are "Video 1:", "Video 2:". Streams
            // that are neither video nor audio are skipped and not counted.
            add(v == 0 ? std::string("Video:") : Format("Video %d:", v), true);
            add("");
            add(Item("Codec:      ", CodecText(st)));
            // The size as shown: a phone clip's turn included.
            if (st.width != 0) add(Item("Size:       ", Format("%dx%d", st.width, st.height)));
            // A rate the source does not give (0/0) reads as 0.
            const AVRational r = st.frame_rate;
            // Example: 30000/1001 gives "29.97 fps". The width of 5 pads 5 fps to " 5.00".
            const double fps = r.den != 0 ? static_cast<double>(r.num) / r.den : 0.0;
            add(Item("Frame Rate: ", Format("%5.2f fps", fps)));
            if (st.bit_rate != 0) add(Item("Bitrate:    ", BitRateText(st.bit_rate)));
            add("");
            ++v;
        } else if (st.type == AVMEDIA_TYPE_AUDIO) {
            add(a == 0 ? std::string("Audio:") : Format("Audio %d:", a), true);
            add("");
            add(Item("Codec:      ", CodecText(st)));
            // A sample rate of 0 drops both the rate and the channel line.
            if (st.sample_rate != 0) {
                add(Item("Sample Rate:", Format("%d Hz", st.sample_rate)));
                add(Item("Channel:    ", ChannelText(st.channels)));
            }
            if (st.bit_rate != 0) add(Item("Bitrate:    ", BitRateText(st.bit_rate)));
            add("");
            ++a;
        }
    }
    return lines;
}

void ClearSourceSummary(TKIVOVideoForm* form)
{
    form->VideoInfoRichEdit->clear();
    form->TotalStatusPanel->setText(QString());
}

void ShowSourceSummary(TKIVOVideoForm* form, const ConvertJob* job)
{
    ClearSourceSummary(form);
    const std::vector<SummaryLine> lines = MakeSourceSummary(job);
    // The edit was already cleared above, so a job without an opened source leaves it blank.
    if (lines.empty()) return;

    // Texts from the file (names, tags) go in as plain text, never markup.
    QTextEdit* edit = form->VideoInfoRichEdit;
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // Every insert names its format, so the bold underlined heading format never carries over to
    // the lines after it.
    QTextCharFormat plain;
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    heading.setFontUnderline(true);
    bool first = true;
    for (const SummaryLine& line : lines) {
        // The newline goes before each line except the first, so the text has no trailing blank
        // line.
        if (!first) cursor.insertText(QStringLiteral("\n"), plain);
        first = false;
        cursor.insertText(QString::fromLocal8Bit(line.text.c_str()), line.heading ? heading : plain);
    }
    // Puts the cursor at the start, so the report opens at its top.
    edit->moveCursor(QTextCursor::Start);

    // job is not null here because the report is not empty. For unfinished jobs the status text
    // stays cleared.
    if (job->state == kJobFinished) {
        if (job->result_code == 0) {
            form->SetStatusFontColor(kStatusSuccessColor);
            form->SetStatusCaption(kConvertDoneMessage);
        } else {
            form->SetStatusFontColor(kStatusFailColor);
            form->SetStatusCaption((std::string(kConvertErrorPrefix) + GetRunFailureText(job)).c_str());
        }
    }
}
