// Joined recordings made from seeds and by name (bench/joined_recording.h),
// converted through the engine into the output families and judged by their
// truth: every flash by its beep, nothing lost, each at its place, the film's
// length and the measured length. The generator and the judge are checked
// first against what the codec library itself reads from a recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "bench/joined_recording.h"
#include "bench/recording_judge.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Runs the cases marked with a fault the engine still has only when asked.
bool RunKnownFaults() { return std::getenv("KIVO_RUN_KNOWN_TIMELINE_FAULTS") != nullptr; }

RecordingShape OnePiece(double length)
{
    RecordingShape s;
    s.name = "one piece";
    PieceShape p;
    p.length = length;
    p.video = p.audio = {0, length};
    s.pieces = {p};
    return s;
}

// The truth of a recording of one piece is what a plain reading of it shows:
// its timestamps put every flash and beep where the truth does.
struct SourceCase {
    const char* what;
    RecordingShape shape;
};

std::ostream& operator<<(std::ostream& os, const SourceCase& c) { return os << c.what; }

std::vector<SourceCase> SourceCases()
{
    std::vector<SourceCase> cases;
    RecordingShape late = OnePiece(12);
    late.pieces[0].video.from = 4.2;
    late.pieces[0].audio.to = 9.4;
    cases.push_back({"ts_mpeg2_mp2_pictures_late_sound_early", late});
    RecordingShape gaps = OnePiece(12);
    gaps.video_codec = "libx264";
    gaps.audio_codec = "aac";
    gaps.channels = 6;
    gaps.pieces[0].video_gaps = {{2.2, 4.5}};
    gaps.pieces[0].audio_gaps = {{7.0, 9.1}};
    cases.push_back({"ts_h264_aac51_dropouts", gaps});
    RecordingShape ps = OnePiece(8);
    ps.program_stream = true;
    ps.audio_codec = "ac3";
    ps.second_sound = true;
    ps.pieces[0].audio.from = 2.0;
    cases.push_back({"ps_mpeg2_ac3_two_sounds_late_sound", ps});
    // The muxer packs pictures into a PES by bytes and times only its first:
    // those after the dropout must begin a PES of their own.
    RecordingShape dropout = OnePiece(16);
    dropout.program_stream = true;
    dropout.pieces[0].video_gaps = {{1.36, 12.16}};
    cases.push_back({"ps_mpeg2_mp2_pictures_drop_10s", dropout});
    RecordingShape data = OnePiece(6);
    data.audio_codec = "libmp3lame";
    data.sample_rate = 44100;
    data.untimed_stream = true;
    cases.push_back({"ts_mp3_untimed_data", data});
    return cases;
}

class GeneratedSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(GeneratedSourceTest, ReadsAsItsTruth)
{
    ScratchDir dir;
    const RecordingShape& shape = GetParam().shape;
    const std::string path = dir.File(shape.program_stream ? "source.vob" : "source.ts");
    ASSERT_EQ(WriteRecording(shape, path), "");
    const RecordingTruth truth = TruthOf(shape);
    ASSERT_GT(truth.Flashes(), 2u);
    ASSERT_GT(truth.Beeps(), 2u);
    const Verdict v = JudgeFilm(ReadFilm(path), truth, false);
    EXPECT_TRUE(v.Right()) << VerdictText(v);
}

std::string SourceCaseName(const ::testing::TestParamInfo<SourceCase>& p) { return p.param.what; }

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedSourceTest, ::testing::ValuesIn(SourceCases()), SourceCaseName);

// Pictures' timestamps as read, in s, in file order.
std::vector<double> PictureTimes(const std::string& path, int* without_time)
{
    std::vector<double> times;
    *without_time = 0;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return times;
    avformat_find_stream_info(ic, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (pkt->pts == AV_NOPTS_VALUE) ++*without_time;
            else times.push_back(static_cast<double>(pkt->pts) * av_q2d(st->time_base));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return times;
}

// A damaged packet is damaged in the bytes and nowhere else: one picture's
// time is off by the offset asked, one has none, and the clock that passes
// 2^33 comes out wrapped. A damage the file has no packet for is told.
TEST(GeneratedRecording, DamagesOnePacketAndWrapsTheClock)
{
    ScratchDir dir;
    RecordingShape shape = OnePiece(10);
    shape.first_clock = static_cast<double>(int64_t{1} << 33) / 90000 - 5.0;
    shape.bad_packets = {{BadPacket::kPts, true, 0, 3.0, 2.5},
                         {BadPacket::kNoTimestamp, true, 0, 6.0, 0},
                         {BadPacket::kPts, false, 2, 1.0, 0.5}};
    std::vector<std::string> left_out;
    ASSERT_EQ(WriteRecording(shape, dir.File("bad.ts"), &left_out), "");
    ASSERT_EQ(left_out.size(), 1u);
    EXPECT_NE(left_out[0].find("bad sound PTS 0.5 s in piece 2"), std::string::npos) << left_out[0];
    int without_time = 0;
    std::vector<double> times = PictureTimes(dir.File("bad.ts"), &without_time);
    EXPECT_EQ(without_time, 1);
    ASSERT_GT(times.size(), 200u);
    // The reader takes the clock across 2^33 by turning the times before
    // the wrap negative: the piece's 10 s run from -5 s to 5 s.
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    EXPECT_NEAR(*low, -5.0, 0.2);
    EXPECT_NEAR(*high, 5.0, 0.2);
    // The damaged one: 2.5 s off a time another picture has.
    int late = 0;
    for (size_t i = 1; i + 1 < times.size(); ++i)
        if (std::fabs(times[i] - times[i - 1]) > 2 && std::fabs(times[i + 1] - times[i - 1]) < 1) ++late;
    EXPECT_EQ(late, 1);
}

// A PES with a wrong time misplaces its pictures and those after it up to
// the stream's next timed PES, in a program stream half a second or more.
// Wherever a damage is asked for, it goes only where the stream comes back
// onto its clock before the pictures drop out or end: the last pictures
// read before a dropout and at the end are at their own times.
TEST(GeneratedRecording, ADamagedRunEndsWhereThePicturesDo)
{
    ScratchDir dir;
    const std::string path = dir.File("bad.vob");
    for (const double at : {3.0, 3.4, 3.8, 4.1, 10.8, 11.2, 11.6}) {
        SCOPED_TRACE(at);
        RecordingShape shape = OnePiece(12);
        shape.program_stream = true;
        shape.pieces[0].video_gaps = {{4.2, 8.0}};
        shape.bad_packets = {{BadPacket::kPts, true, 0, at, 0.85}};
        ASSERT_EQ(WriteRecording(shape, path), "");
        int without_time = 0;
        const std::vector<double> times = PictureTimes(path, &without_time);
        // The clock starts at 1.4 s; the pictures before the dropout end at
        // 4.16 s, the last at 11.96 s: in file order, the last few timed
        // pictures of each (a B picture may have no time of its own).
        const auto resume = std::find_if(times.begin(), times.end(), [](double t) { return t > 1.4 + 6.1; });
        ASSERT_GT(resume - times.begin(), 3);
        ASSERT_GT(times.end() - resume, 3);
        EXPECT_NEAR(*std::max_element(resume - 3, resume), 1.4 + 4.16, 0.25);
        EXPECT_NEAR(*std::max_element(times.end() - 3, times.end()), 1.4 + 11.96, 0.25);
    }
}

// A program stream's PES is timed by the first picture that begins in it,
// also where it begins inside an I picture's headers: read, every picture
// has a time of its own, none twice.
TEST(GeneratedRecording, EveryPictureOfAProgramStreamReadsAtItsOwnTime)
{
    ScratchDir dir;
    const std::string path = dir.File("long.vob");
    RecordingShape shape = OnePiece(40);
    shape.program_stream = true;
    ASSERT_EQ(WriteRecording(shape, path), "");
    int without_time = 0;
    std::vector<double> times = PictureTimes(path, &without_time);
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size() + static_cast<size_t>(without_time), 1000u);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i] - times[i - 1], 0.02) << "two pictures at " << times[i];
}

// The judge tells what is wrong, with the times, on films made up for it.
TEST(RecordingJudge, TellsEachFaultWithItsTimes)
{
    RecordingTruth truth;
    truth.length = 5;
    truth.sound_end = 5;
    for (int i = 0; i < 4; ++i) truth.events.push_back({0.6 + i, 0, true, true});
    Film right;
    right.has_video = right.has_audio = true;
    right.flashes = {0.6, 1.6, 2.6, 3.6};
    right.beeps = {0.61, 1.61, 2.6, 3.63};
    right.end = right.sound_end = 5.02;
    EXPECT_TRUE(JudgeFilm(right, truth, false).Right()) << VerdictText(JudgeFilm(right, truth, false));

    struct Case {
        const char* what;
        Film film;
        const char* kind;
        const char* text;  // a part of the fault's text
    };
    Film late_beep = right, lost = right, long_film = right, shifted = right;
    late_beep.beeps[2] = 2.7;
    lost.flashes.erase(lost.flashes.begin() + 1);
    long_film.end = 6;
    for (double& t : shifted.flashes) t += 0.5;
    for (double& t : shifted.beeps) t += 0.5;
    shifted.start = 0.0;
    const Case cases[] = {
        {"a late beep", late_beep, "sync", "flash 3 at 2.60 s, its beep at 2.70 s"},
        {"a lost flash", lost, "pictures lost", "3 flashes of 4"},
        {"a long film", long_film, "length", "the film lasts 6.00 s, the recording 5.00 s"},
        {"everything late", shifted, "misplaced", "flash 1 at 1.10 s, belongs at 0.60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = JudgeFilm(c.film, truth, false);
        ASSERT_TRUE(v.Has(c.kind)) << VerdictText(v);
        EXPECT_NE(VerdictText(v).find(c.text), std::string::npos) << VerdictText(v);
    }
    // A film of sound only is judged by its beeps, from where its sound starts.
    Film sound = right;
    sound.has_video = false;
    sound.flashes.clear();
    sound.sound_start = 2.0;
    for (double& t : sound.beeps) t += 2.0;
    sound.sound_end = 7.02;
    EXPECT_TRUE(JudgeFilm(sound, truth, true).Right()) << VerdictText(JudgeFilm(sound, truth, true));
}

// AVI times its sound by the sample count alone and keeps no note of the
// MP3 encoder's priming, which a player plays first: the sound must begin
// after it, and no packet before 0 may move the pictures a slot late. Each
// flash then stands to its beep as it does in MP4, whose container notes
// the priming.
TEST(RecordingConversion, AviSoundStandsToThePicturesAsInMp4)
{
    ScratchDir dir;
    RecordingShape shape = OnePiece(5);
    shape.pieces[0].audio.from = 0.3;  // the first block due past the pictures' start
    const std::string source = dir.File("source.ts");
    ASSERT_EQ(WriteRecording(shape, source), "");
    const RecordingTruth truth = TruthOf(shape);
    std::vector<double> apart[2];  // flash - beep, s
    const char* const families[] = {"MP4", "AVI"};
    for (int i = 0; i < 2; ++i) {
        const OutputFamily* family = FindOutputFamily(families[i]);
        ASSERT_NE(family, nullptr);
        const Verdict v = JudgeEngineConversion(source, truth, *family, dir.Path(), true);
        EXPECT_TRUE(v.Right()) << families[i] << ":\n" << VerdictText(v);
        const Film film = ReadFilm(dir.File(std::string("kivo.") + family->extension));
        ASSERT_EQ(film.flashes.size(), film.beeps.size()) << families[i];
        ASSERT_GE(film.flashes.size(), 4u) << families[i];
        for (size_t k = 0; k < film.flashes.size(); ++k) apart[i].push_back(film.flashes[k] - film.beeps[k]);
    }
    for (size_t k = 0; k < apart[0].size(); ++k)
        EXPECT_NEAR(apart[1][k], apart[0][k], 0.005) << "flash " << k + 1;
}

// Seeds and named shapes converted through the engine. known_fault names a
// fault the engine still has on the case, length_fault one of its measured
// length alone; those are judged only with KIVO_RUN_KNOWN_TIMELINE_FAULTS
// set.
struct ConversionCase {
    const char* recording;  // a seed or a shape's name
    const char* families;   // comma-separated
    const char* known_fault = nullptr;
    const char* length_fault = nullptr;
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) { return os << c.recording << " to " << c.families; }

bool IsSeed(const std::string& recording) { return recording.find_first_not_of("0123456789") == std::string::npos; }

class JoinedRecordingConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(JoinedRecordingConversionTest, EveryOutputHoldsTheTruth)
{
    const ConversionCase& c = GetParam();
    if (c.known_fault && !RunKnownFaults()) GTEST_SKIP() << c.known_fault;
    const std::string what = c.recording;
    RecordingShape shape = IsSeed(what) ? ShapeFromSeed(std::strtoull(what.c_str(), nullptr, 10))
                               : NamedShape(what);
    ASSERT_FALSE(shape.name.empty()) << what;
    ScratchDir dir;
    const std::string source = dir.File(shape.program_stream ? "source.vob" : "source.ts");
    std::vector<std::string> left_out;
    ASSERT_EQ(WriteRecording(shape, source, &left_out), "");
    const RecordingTruth truth = TruthOf(shape);
    SCOPED_TRACE(DescribeShape(shape));
    for (const std::string& missed : left_out) ADD_FAILURE() << "the file lacks a damage its shape names: " << missed;
    if (!c.length_fault || RunKnownFaults()) {
        const Verdict length = JudgeMeasuredLength(source, truth);
        EXPECT_TRUE(length.Right()) << VerdictText(length);
    }
    std::stringstream families(c.families);
    std::string name;
    while (std::getline(families, name, ',')) {
        const OutputFamily* family = FindOutputFamily(name);
        ASSERT_NE(family, nullptr) << name;
        const Verdict v = JudgeEngineConversion(source, truth, *family, dir.Path());
        EXPECT_TRUE(v.Right()) << name << ":\n" << VerdictText(v);
    }
}

// A handful of short recordings over the shapes: dropouts, late and early
// streams, restarts, leaps, steps and overlaps at joins, damaged packets, a
// wrapping clock, program and transport streams, and each output family.
// An empty list of families checks the measured length alone.
const ConversionCase kConversionCases[] = {
    {"114", "MP4,MP3"},          // H.264 + AC-3, the sound drops out for 0.24 s
    {"123", "AVI,MKV"},          // AC-3 5.1, an untimed data stream, a leap of 18 s
    {"147", "FLV,WMV"},          // a second sound; the sound starts 6.5 s late
    // PS, AC-3 5.1, the clock wraps, pictures drop out for 9.6 s; after the
    // dropout a picture's PTS 2.6 s late and one without a time, after the
    // join a sound's PTS 2.2 s late
    {"20362", "MP4,VOB,WAV"},
    {"219", "3GP,AVI"},          // the pictures end 2 s early
    {"223", "MP4,WMV"},          // the clock steps 4.4 s back at the join
    {"27", "MP4,MKV"},           // AAC 5.1, the pieces overlap by 0.46 s
    {"61", "VOB,AVI"},           // PS, a step of 0.33 s and a clock that runs on
    {"64", "MP4,AVI"},           // one picture's PTS 0.55 s late
    {"99", "MP4,MP3"},           // PS, a restart
    {"16", "MP4,AVI"},           // H.264 with reordered pictures and AAC, five restarts
    {"128", "MP4,MP3"},          // MP3 sound, whose padding runs past the pictures, leads 28 joins
    {"33", "AVI,MP4"},           // PS, a leap, then a step back of 0.4 s after which the sound reaches back 13 ms
    // PS of 60 pieces, some restarting at a clock inside the range of the
    // piece before, which began with a small step.
    {"73", "MP4"},
    // PS: a join whose pictures step back under the restart limit and are
    // read ahead of the sound that steps back past it.
    {"150", "MP4,MP3"},
    // PS: pictures stop 7.7 s before a step back of 10.9 s; their last packet
    // is handed over only as they come back, 20 s into the next piece.
    {"192", "MP4,MP3"},
    // PS, a second sound: both sounds drop out for 14.5 s while the pictures
    // run on, and come back written 13.6 s ahead of them.
    {"185", "MP4,MP3"},
    {"wrap-three-streams", "MP4,AVI,VOB,MP3"},
    {"ps-pictures-drop-sound-late", "MP4,AVI"},
    // A picture without a time and one whose decoding time runs 1.9 s past its
    // time; a picture whose decoding time runs 4.4 s past and a sound packet
    // 4.4 s late.
    {"1", "MP4,AVI"},
    {"182", "MP4,AVI,MP3"},
    // PS: one picture's PTS 1.2 s early, the demuxer timing the 17 pictures
    // after it from it; over a wrapping clock, one's PTS 3.3 s early and,
    // past the wrap, one's DTS 4.3 s past in pictures that drop out.
    {"168", "MP4,AVI"},
    {"311696", "MP4,MP3"},
    {"255", "MP4"},  // H.264: one picture's PTS 3.6 s late, one's 2.8 s early, their DTS right
    // PS: one picture's PTS 0.63 s early, the demuxer timing the 17 pictures
    // after it from it, which lands them on the sound's clock as read (0.67 s
    // behind the pictures)
    {"439", "MP4,MP3"},
    {"bad-pts-early", "MP4"},    // one picture 0.5 s early
    {"bad-pts-late", "AVI"},     // one picture 5 s late
    {"bad-dts-three", "VOB"},    // three pictures whose decoding time runs 0.5 s past their time
    {"pictures-15s-late", "MP4"},
    {"pictures-stop-30s-before-join", "MKV"},
    {"overlaps-40-80ms", "MP4,VOB"},  // pieces that overlap by 0.05-0.08 s
    {"sound-11s-late", "FLV"},
    {"53", ""},                  // a PS of two pieces with AC-3 sound, 9.24 s
    {"72-pieces", ""},           // 72 pieces of 4 s
    {"29", ""},                  // TS, pictures stop 5 s early in a piece, then a restart
    {"256", ""},                 // PS, a step back of 0.4 s while the sound starts 9 s late
    {"8899", "MP4"},             // PS, a picture's PTS 5 s early next to its piece's last timed picture
    {"176", ""},                 // pictures stop 10 s early, the clock steps 0.25 s back as they resume
    // A second sound, a leap of 3376 s, restarts and small steps back; after
    // the last restart the sound starts 0.32 s in, back 0.1 s over its own
    // last packet.
    {"23", "MP4"},
    // TS: the pictures stop 0.2 s before their piece's sound ends, and the
    // clock steps back 0.16 s at the join, so that the next piece's pictures
    // follow on their old clock
    {"462", "MP4,MP3"},
    // TS: the clock steps back 7.88 s and the pictures begin as far into the
    // new piece, their first packet due where they stopped on the old clock
    {"322", "MP4,MP3"},
    // PS, a picture's PTS 4.5 s late near the end of its piece's pictures,
    // then pictures that start 5.5 s late
    {"5117", ""},
    // TS, H.264 pictures that start 7.5 s into a piece: the demuxer hands the
    // piece before's last two pictures over only then
    {"24", ""},
    // TS, both streams leap 10.04-10.08 s at a join, the sound written 0.08 s
    // ahead of the pictures
    {"203", ""},
    // PS of one piece whose last sound packet holds 0.1 s past the demuxer's
    // length: the read's length, which runs on to its end, stands
    {"388", ""},
};

// "seed_114_to_MP4_MP3", "bad_pts_early_to_MP4", "seed_29_measured".
std::string ConversionCaseName(const ::testing::TestParamInfo<ConversionCase>& p)
{
    const std::string recording = p.param.recording;
    std::string name = (IsSeed(recording) ? "seed_" : "") + recording;
    name += *p.param.families ? std::string("_to_") + p.param.families : "_measured";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, JoinedRecordingConversionTest, ::testing::ValuesIn(kConversionCases),
                         ConversionCaseName);

// The length of a big recording is measured in looks at byte steps, not
// read whole: the same measure forced on small ones, where one stream drops
// out or stops early around restarts, the clock leaps, and many pieces of a
// program stream join.
class SampledLengthTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SampledLengthTest, MeasuresTheRecordingsLength)
{
    const std::string what = GetParam();
    const RecordingShape shape =
        IsSeed(what) ? ShapeFromSeed(std::strtoull(what.c_str(), nullptr, 10)) : NamedShape(what);
    ASSERT_FALSE(shape.name.empty()) << what;
    ScratchDir dir;
    const std::string source = dir.File(shape.program_stream ? "source.vob" : "source.ts");
    ASSERT_EQ(WriteRecording(shape, source), "");
    SCOPED_TRACE(DescribeShape(shape));
    const Verdict length = JudgeMeasuredLength(source, TruthOf(shape), true);
    EXPECT_TRUE(length.Right()) << VerdictText(length);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SampledLengthTest,
                         testing::Values("4", "14", "100", "102", "103", "107", "159", "72-pieces",
                                         // PS entered by bytes inside a pack of 5.1 AC-3
                                         "86", "192",
                                         // TS, a sound that stops early written out late behind the pictures
                                         "54",
                                         // PS, a picture read again where two looks meet, with the
                                         // pictures without a time after it
                                         "172",
                                         // PS, a step back of 0.35 s by both streams at a join whose
                                         // first packets are pictures alone
                                         "166",
                                         // PS, pictures that run on past their piece's sound into
                                         // the next piece's step back
                                         "285",
                                         // PS whose sound lies a second behind its pictures, missed
                                         // by a short look
                                         "106",
                                         // PS, a picture timed 1.9 s ahead beside a stretch not
                                         // read, before a long dropout of the pictures
                                         "206",
                                         // PS, pictures without a time that a look takes from past
                                         // its end, read again by the next
                                         "33",
                                         // PS, pictures away for seconds of sound read without
                                         // them, back first in the next piece just before the
                                         // sound steps back 0.36 s
                                         "385",
                                         // PS, pictures written a second ahead of the sound,
                                         // back after more than a second of sound read without
                                         // them on the next piece's clock, just before the sound
                                         // steps back 0.26 s
                                         "78",
                                         // PS, a step back of 0.36 s (0.43 s) by both streams,
                                         // one stream's hidden in the stretch after (before) the
                                         // look where the other steps
                                         "150", "329"));

}  // namespace
