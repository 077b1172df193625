/*
 * Tests the text report that MakeSourceSummary builds for an opened source, and how the video
 * window shows that report and a job's outcome. Jobs are opened from fixture files through
 * OpenSourceAsJob and freed through DeleteJob. The report lines are joined with newlines and
 * compared against golden text, or parsed for a length and a bit rate. The window tests select
 * rows of a TestVideoForm and read its rich text box and its status label.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <cstdio>
#include <ostream>
#include <string>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "form_fixture.h"
#include "mainwindow/source_summary.h"

namespace {

// Lets unique_ptr free a job through DeleteJob.
struct JobDeleter {
    void operator()(ConvertJob* job) const { DeleteJob(job); }
};
using JobPtr = std::unique_ptr<ConvertJob, JobDeleter>;

// The presenter only lives while the source is opened. The tests treat a null result as a source
// that did not open.
JobPtr OpenJob(const std::string& name)
{
    RecordingPresenter presenter;
    return JobPtr(OpenSourceAsJob(&presenter, MediaPath(name).c_str()));
}

// Every line, including the last, is followed by "\n", so the golden text ends with a newline.
std::string Joined(const std::vector<SummaryLine>& lines)
{
    std::string text;
    for (const SummaryLine& line : lines) text += line.text + "\n";
    return text;
}

// A fixture file name and the full report expected for it.
struct GoldenCase {
    const char* source;
    const char* expected;  // "@" stands for the fixture folder
};
std::ostream& operator<<(std::ostream& os, const GoldenCase& c) { return os << c.source; }

// Labels are padded so that values start 14 columns in: two spaces plus a 12-character field.
// "Sample Rate:" fills the field exactly, so it gets no space before its value. Frame rates are
// right-aligned five characters wide, for example " 5.00". A second stream of the same kind is
// headed with its number among that kind, as "Audio 1:".
const GoldenCase kGoldenCases[] = {
    {"two_audio.vob",
     "Summary:\n"
     "\n"
     "  File:       @/two_audio.vob\n"
     "  Format:     mpeg/MPEG-PS (MPEG-2 Program Stream)\n"
     "  Duration:   00:00:01.0\n"
     "  Bitrate:    438 kb/s\n"
     "\n"
     "Video:\n"
     "\n"
     "  Codec:      mpeg2video\n"
     "  Size:       160x120\n"
     "  Frame Rate: 25.00 fps\n"
     "\n"
     "Audio:\n"
     "\n"
     "  Codec:      mp2\n"
     "  Sample Rate:48000 Hz\n"
     "  Channel:    stereo\n"
     "  Bitrate:    128 kb/s\n"
     "\n"
     "Audio 1:\n"
     "\n"
     "  Codec:      mp2\n"
     "  Sample Rate:48000 Hz\n"
     "  Channel:    stereo\n"
     "  Bitrate:    128 kb/s\n"
     "\n"},
    {"six_channels.wav",
     "Summary:\n"
     "\n"
     "  File:       @/six_channels.wav\n"
     "  Format:     wav/WAV / WAVE (Waveform Audio)\n"
     "  Duration:   00:00:00.5\n"
     "  Bitrate:    4609 kb/s\n"
     "\n"
     "Audio:\n"
     "\n"
     "  Codec:      pcm_s16le\n"
     "  Sample Rate:48000 Hz\n"
     "  Channel:    5.1\n"
     "  Bitrate:    4608 kb/s\n"
     "\n"},
    // Sound first, then NTSC-rate video; no stream bit rates known.
    {"audio_first.mkv",
     "Summary:\n"
     "\n"
     "  File:       @/audio_first.mkv\n"
     "  Format:     matroska,webm/Matroska / WebM\n"
     "  Duration:   00:00:01.0\n"
     "  Bitrate:    581 kb/s\n"
     "\n"
     "Audio:\n"
     "\n"
     "  Codec:      vorbis\n"
     "  Sample Rate:48000 Hz\n"
     "  Channel:    mono\n"
     "\n"
     "Video:\n"
     "\n"
     "  Codec:      mpeg4\n"
     "  Size:       352x288\n"
     "  Frame Rate: 29.97 fps\n"
     "\n"},
    // A FourCC no decoder knows is shown as the tag itself, without the
    // stream lists' "Unknown Codec(...)" wrapper.
    {"undecodable_first.avi",
     "Summary:\n"
     "\n"
     "  File:       @/undecodable_first.avi\n"
     "  Format:     avi/AVI (Audio Video Interleaved)\n"
     "  Duration:   00:00:00.4\n"
     "  Bitrate:    254 kb/s\n"
     "\n"
     "Video:\n"
     "\n"
     "  Codec:      ABCD / 0x44434241\n"
     "  Size:       16x16\n"
     "  Frame Rate:  5.00 fps\n"
     "\n"
     "Video 1:\n"
     "\n"
     "  Codec:      mpeg4\n"
     "  Size:       64x48\n"
     "  Frame Rate:  5.00 fps\n"
     "\n"},
};

class SourceSummaryGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SourceSummaryGoldenTest, ReportHasTheExactLines)
{
    JobPtr job = OpenJob(GetParam().source);
    ASSERT_TRUE(job);
    std::string expected = GetParam().expected;
    // Replaces the '@' placeholders one at a time, from the front, with the fixture folder.
    for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, KIVO_FIXTURE_DIR);
    EXPECT_EQ(Joined(MakeSourceSummary(job.get())), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SourceSummaryGoldenTest, ::testing::ValuesIn(kGoldenCases));

// Twelve 8 s pieces joined with cat: the report shows the recording's 96 s
// (its timestamps restart at every piece), and the bit rate of its bytes
// over that length.
TEST(SourceSummaryTest, AJoinedRecordingShowsItsWholeLength)
{
    // The file is twelve 8-second pieces whose timestamps restart, so a duration taken from the
    // timestamps alone would be close to 8 s instead of 96 s.
    JobPtr job = OpenJob("joined_12x8s_h264.ts");
    ASSERT_TRUE(job);
    const std::string text = Joined(MakeSourceSummary(job.get()));
    const size_t at = text.find("  Duration:   ");
    ASSERT_NE(at, std::string::npos) << text;
    int h = -1, m = -1, s = -1, tenths = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "  Duration:   %d:%d:%d.%d", &h, &m, &s, &tenths), 4) << text;
    // Accepts 96 s give or take 10 percent, so anything from 86.4 s to 105.6 s passes.
    EXPECT_NEAR(h * 3600 + m * 60 + s, 96, 9.6) << text;
    const size_t rate = text.find("  Bitrate:    ");
    int kbits = 0;
    ASSERT_NE(rate, std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + rate, "  Bitrate:    %d kb/s", &kbits), 1) << text;
    // The bit rate is checked against the input's total byte size over 96 s. For example,
    // 1,200,000 bytes gives 1,200,000 × 8 / 96 / 1000 = 100 kb/s, with a tolerance of 10.
    const double bytes = static_cast<double>(avio_size(job->input_files[0]->ic->pb));
    EXPECT_NEAR(kbits, bytes * 8 / 96 / 1000, bytes * 8 / 96 / 1000 / 10) << text;
}

TEST(SourceSummaryTest, CodecNamesOfStreamsWithoutADecoder)
{
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_NONE;
    par->codec_tag = MKTAG('A', 'B', 'C', 'D');
    // A tag made only of printable characters is shown as its four characters and then its value
    // in hex. MKTAG puts the first character in the lowest byte.
    EXPECT_EQ(SummaryCodecName(par), "ABCD / 0x44434241");
    par->codec_tag = MKTAG('A', 'B', 'C', 0x01);  // not printable
    // A tag with a character that cannot be printed is shown as hex only, without zero padding.
    EXPECT_EQ(SummaryCodecName(par), "0x1434241");
    par->codec_tag = 0;
    // A zero tag is shown as "0x0000".
    EXPECT_EQ(SummaryCodecName(par), "0x0000");
    // The names the stream lists show: the codec's, not a decoder variant's.
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_MP3;
    EXPECT_EQ(SummaryCodecName(par), "mp3");
    par->codec_id = AV_CODEC_ID_MP2;
    EXPECT_EQ(SummaryCodecName(par), "mp2");
    avcodec_parameters_free(&par);
}

// A job with no opened source and a null job both give an empty report.
TEST(SourceSummaryTest, WithoutAnOpenedSourceTheReportIsEmpty)
{
    ConvertJob* job = NewJob();
    EXPECT_TRUE(MakeSourceSummary(job).empty());
    EXPECT_TRUE(MakeSourceSummary(nullptr).empty());
    DeleteJob(job);
}

// --- in the window

QString Summary(const TKIVOVideoForm& form) { return form.VideoInfoRichEdit->toPlainText(); }

// Polishing first makes sure the style-sheet colours are in the palette before it is read.
QColor StatusColour(const TKIVOVideoForm& form)
{
    form.TotalStatusPanel->ensurePolished();
    return form.TotalStatusPanel->palette().color(QPalette::WindowText);
}

TEST(SourceSummaryWindowTest, SelectingARowShowsItsReportWithBoldUnderlinedHeadings)
{
    TestVideoForm form;
    EXPECT_EQ(Summary(form), QString());
    form.dialog_files = {Media("six_channels.wav")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    // Adding a file does not select its row, so the report box stays empty.
    EXPECT_EQ(Summary(form), QString()) << "an added row is not selected";

    form.JobRow(0)->setSelected(true);
    const QStringList lines = Summary(form).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("Summary:"));
    EXPECT_EQ(lines[10], QStringLiteral("  Sample Rate:48000 Hz"));
    EXPECT_EQ(lines[11], QStringLiteral("  Channel:    5.1"));

    // Exactly the headings are bold and underlined.
    const QTextDocument* doc = form.VideoInfoRichEdit->document();
    // Checks every fragment of every block: the heading blocks of this WAV file must be bold and
    // underlined throughout, and every other block must be neither.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const bool heading = block.text() == QLatin1String("Summary:") || block.text() == QLatin1String("Audio:");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            EXPECT_EQ(f.fontWeight() == QFont::Bold, heading) << block.text().toStdString();
            EXPECT_EQ(f.fontUnderline(), heading) << block.text().toStdString();
        }
    }
    // A waiting job leaves the status line empty; no selection clears both.
    EXPECT_EQ(form.TotalStatusPanel->text(), QString());
    form.VideoListView->clearSelection();
    EXPECT_EQ(Summary(form), QString());
}

// The state and result code given to the job, the status text expected on selection, and the
// expected text colour.
struct OutcomeCase {
    int state;
    int result_code;
    const char* status_text;
    QRgb colour;  // 0: unchanged (black)
};
std::ostream& operator<<(std::ostream& os, const OutcomeCase& c)
{
    return os << "state " << c.state << " code " << c.result_code;
}

// A finished job with code 0 shows blue, a finished job with code 30 shows red, and a waiting job
// shows no text in black.
const OutcomeCase kOutcomeCases[] = {
    {kJobFinished, 0, "The Video converting has been successufully done!", qRgb(0, 0, 255)},
    {kJobFinished, 30, "ERROR: The video converting was cancelled by the user", qRgb(255, 0, 0)},
    {kJobWaiting, 0, "", qRgb(0, 0, 0)},
};

class SourceSummaryOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SourceSummaryOutcomeTest, AFinishedJobShowsItsOutcomeInTheStatusLine)
{
    TestVideoForm form;
    form.dialog_files = {Media("mono_22050.wav")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    job->state = GetParam().state;
    job->result_code = GetParam().result_code;
    // Stale text proves that the selection rewrites the status line even when the new text is
    // empty.
    form.TotalStatusPanel->setText(QStringLiteral("stale"));
    form.JobRow(0)->setSelected(true);
    EXPECT_EQ(form.TotalStatusPanel->text(), QString::fromUtf8(GetParam().status_text));
    EXPECT_EQ(StatusColour(form).rgb(), GetParam().colour);
    // Deselecting empties the line and keeps its colour.
    form.VideoListView->clearSelection();
    EXPECT_EQ(form.TotalStatusPanel->text(), QString());
    EXPECT_EQ(StatusColour(form).rgb(), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(Codes, SourceSummaryOutcomeTest, ::testing::ValuesIn(kOutcomeCases));

// The status caption is set as plain text, so markup or entities in a name are shown literally.
TEST(SourceSummaryWindowTest, NamesFromTheFileAreNeverReadAsMarkup)
{
    TestVideoForm form;
    form.SetStatusCaption("<b>bold</b> &amp;");
    EXPECT_EQ(form.TotalStatusPanel->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.TotalStatusPanel->text(), QStringLiteral("<b>bold</b> &amp;"));
}

}  // namespace
