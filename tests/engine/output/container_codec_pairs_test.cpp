// Codec and container pairs the option lists offer together: a pair the
// container cannot carry so that it reads back is refused before anything is
// written (code 50, the reason naming both); a pair it carries converts into
// a file that reads back to its full length, its packets timed to match and
// every one of them decoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/job/choice_lists.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

constexpr char kSource[] = "mpeg4_aac.mp4";  // 320x240 at 25/s, AAC 44100 Hz stereo, 2 s
constexpr double kSourceSeconds = 2.0;

int CodecId(const char* name)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name);
    return desc ? desc->id : 0;
}

struct PairCase {
    const char* profile;
    const char* audio;  // codec name; nullptr: the profile's
    const char* video;  // codec name; nullptr: the profile's
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const PairCase& c)
{
    return os << c.profile << " + " << (c.audio ? c.audio : "-") << " / " << (c.video ? c.video : "-");
}

// The first sound stream of a file read back as a player reads it.
struct SoundReadBack {
    int64_t samples = 0;
    int rate = 0;
    int decode_errors = 0;
    double packet_span = 0;  // seconds from the first packet's start to the last one's end
    bool monotonic = false;  // decoding timestamps never go back
};

SoundReadBack ReadSoundBack(const std::string& path)
{
    SoundReadBack back;
    MediaInfo info;
    ReadMedia(path, &info);
    if (const StreamInfo* sound = info.First(AVMEDIA_TYPE_AUDIO)) {
        back.packet_span = sound->duration;
        back.monotonic = sound->monotonic_dts;
    }
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return back;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
        dec->pkt_timebase = ic->streams[index]->time_base;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (avcodec_open2(dec, codec, nullptr) < 0) ++back.decode_errors;
        const auto send = [&](const AVPacket* p) {
            if (avcodec_send_packet(dec, p) < 0) ++back.decode_errors;
            int ret;
            while ((ret = avcodec_receive_frame(dec, frame)) >= 0) {
                back.samples += frame->nb_samples;
                back.rate = frame->sample_rate;
                av_frame_unref(frame);
            }
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) ++back.decode_errors;
        };
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index) send(pkt);
            av_packet_unref(pkt);
        }
        send(nullptr);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
    avformat_close_input(&ic);
    return back;
}

class ContainerCodecPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(ContainerCodecPairTest, RefusedBeforeWritingOrReadsBackWhole)
{
    const PairCase& c = GetParam();
    ScratchDir dir;
    ConvertJob* job = JobWithProfile(MediaPath(kSource), c.profile);
    ASSERT_NE(job, nullptr);
    const OutputProfile* profile = FindProfileByName(c.profile);
    if (c.audio) job->audio_codec_id = CodecId(c.audio);
    if (c.video) job->video_codec_id = CodecId(c.video);
    const std::string output = dir.File(std::string("out.") + profile->extension);
    JobCopyText(job->output_filename, output.c_str());
    const bool video = !job->video_disable;
    const int code = RunJob(job);
    const std::string text = GetRunFailureText(job);
    DeleteJob(job);

    if (c.refused) {
        EXPECT_EQ(code, kResultCodecNotCarried);
        const AVOutputFormat* fmt = av_guess_format(nullptr, output.c_str(), nullptr);
        ASSERT_NE(fmt, nullptr);
        const char* codec = c.audio ? c.audio : c.video;
        EXPECT_NE(text.find(std::string(fmt->name) + " files"), std::string::npos) << text;
        EXPECT_NE(text.find(codec), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nothing written beside the output either";
        return;
    }
    ASSERT_EQ(code, 0) << text;
    const SoundReadBack sound = ReadSoundBack(output);
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(static_cast<double>(sound.samples) / sound.rate, kSourceSeconds, 0.1) << "sound read back";
    EXPECT_EQ(sound.decode_errors, 0);
    EXPECT_NEAR(sound.packet_span, kSourceSeconds, 0.15) << "times of the sound's packets";
    EXPECT_TRUE(sound.monotonic) << "sound packets out of order";
    if (video) {
        const int pictures = DecodeAll(output, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
        EXPECT_GE(pictures, 48) << "pictures read back";
    }
}

const PairCase kPairCases[] = {
    // Raw stream files hold their own kind of codec only.
    {"MP2 - MPEG Layer-2 Audio", "aac", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", "vorbis", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", "ac3", nullptr, true},
    {"MP2 - MPEG Layer-2 Audio", nullptr, nullptr, false},
    {"MP2 - MPEG Layer-2 Audio", "mp3", nullptr, false},  // MPEG audio too
    {"AC3 - Dobly Digital AC-3", "vorbis", nullptr, true},
    {"AC3 - Dobly Digital AC-3", "aac", nullptr, true},
    {"AC3 - Dobly Digital AC-3", "mp2", nullptr, true},
    {"AC3 - Dobly Digital AC-3", nullptr, nullptr, false},
    // RealMedia lists AAC, but its writer's sound reads back without times.
    {"RA - RealAudio", "aac", nullptr, true},
    {"RA - RealAudio", nullptr, nullptr, false},
    {"RealPlay Video Format", nullptr, "rv20", false},
    // Containers with codec tables answer by them.
    {"WAV Format", "pcm_u16le", nullptr, true},
    {"MPEG-4 Video Format", "pcm_s16le", nullptr, true},
    {"3GPP - 3rd Generation Partnership Project", "mp3", nullptr, true},
    {"M4A - MPEG-4 Audio", "mp2", nullptr, false},
    {"M4A - MPEG-4 Audio", "vorbis", nullptr, false},
    {"WMA - Windows Media Audio", "vorbis", nullptr, false},
    {"OGG - Ogg Vorbis Audio", nullptr, nullptr, false},
    // Ogg and MP3 files have no codec table; their writers take a few codecs.
    {"OGG - Ogg Vorbis Audio", "aac", nullptr, true},
    {"OGG - Ogg Vorbis Audio", "ac3", nullptr, true},
    {"OGG - Ogg Vorbis Audio", "mp3", nullptr, true},
    {"OGG - Ogg Vorbis Audio", "mp2", nullptr, true},
    {"OGG - Ogg Vorbis Audio", "flac", nullptr, false},
    {"MP3 - MPEG Layer-3 Audio", "aac", nullptr, true},
    {"MP3 - MPEG Layer-3 Audio", "mp2", nullptr, true},
    {"MP3 - MPEG Layer-3 Audio", nullptr, nullptr, false},
    // QuickTime writes more than its table lists.
    {"MOV - QuickTime", nullptr, "h263p", false},
    // AVI times sound by a constant rate: these read back at the wrong times
    // or with decode errors. In ASF the same codecs read back whole, bar FLAC.
    {"AVI - Audio-Video Interleaved", "eac3", nullptr, true},
    {"AVI - Audio-Video Interleaved", "adpcm_g722", nullptr, true},
    {"AVI - Audio-Video Interleaved", "speex", nullptr, true},
    {"AVI - Audio-Video Interleaved", "vorbis", nullptr, true},
    {"AVI - Audio-Video Interleaved", "dfpwm", nullptr, true},
    {"AVI - Audio-Video Interleaved", "flac", nullptr, true},
    {"AVI - Audio-Video Interleaved", "adpcm_g726", nullptr, true},
    {"AVI - Audio-Video Interleaved", "amr_nb", nullptr, true},
    {"AVI - Audio-Video Interleaved", "amr_wb", nullptr, true},
    {"AVI - Audio-Video Interleaved", "sonic", nullptr, true},
    {"ASF - Advanced Streaming Format", "flac", nullptr, true},
    {"WMV Windows Media Video", "flac", nullptr, true},
    {"ASF - Advanced Streaming Format", "eac3", nullptr, false},
    {"ASF - Advanced Streaming Format", "adpcm_g722", nullptr, false},
    {"ASF - Advanced Streaming Format", "speex", nullptr, false},
    {"ASF - Advanced Streaming Format", "vorbis", nullptr, false},
    {"ASF - Advanced Streaming Format", "dfpwm", nullptr, false},
    {"ASF - Advanced Streaming Format", "adpcm_g726", nullptr, false},
    {"ASF - Advanced Streaming Format", "amr_nb", nullptr, false},
    {"ASF - Advanced Streaming Format", "amr_wb", nullptr, false},
    // Encoders of one rate, channel count and bit rate, from the profile's
    // 128 kbit/s at the source's 44.1 kHz stereo.
    {"AVI - Audio-Video Interleaved", "gsm_ms", nullptr, false},
    {"AVI - Audio-Video Interleaved", "g723_1", nullptr, false},
    {"ASF - Advanced Streaming Format", "gsm_ms", nullptr, false},
    {"ASF - Advanced Streaming Format", "g723_1", nullptr, false},
    {"AVI - Audio-Video Interleaved", "adpcm_swf", nullptr, false},
    {"AVI - Audio-Video Interleaved", "ac3", nullptr, false},
    {"AVI - Audio-Video Interleaved", "pcm_s16le", nullptr, false},
    {"AVI - Audio-Video Interleaved", "adpcm_ms", nullptr, false},
    // Program streams: nothing known, as before.
    {"MPEG-2 Video Format", "ac3", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(OfferedPairs, ContainerCodecPairTest, testing::ValuesIn(kPairCases));

TEST(FormatCarriesCodecTest, AnswersByTableByRawRuleOrNotAtAll)
{
    const auto carries = [](const char* format, AVCodecID id) {
        return FormatCarriesCodec(av_guess_format(format, nullptr, nullptr), id);
    };
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_MP2), 1);
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_MP3), 1);
    EXPECT_EQ(carries("mp2", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("ac3", AV_CODEC_ID_AC3), 1);
    EXPECT_EQ(carries("ac3", AV_CODEC_ID_EAC3), 0);
    EXPECT_EQ(carries("h264", AV_CODEC_ID_H264), 1);
    EXPECT_EQ(carries("h264", AV_CODEC_ID_MPEG4), 0);
    EXPECT_EQ(carries("rm", AV_CODEC_ID_AC3), 1);
    EXPECT_EQ(carries("rm", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("avi", AV_CODEC_ID_PCM_U16LE), 0);
    EXPECT_EQ(carries("avi", AV_CODEC_ID_EAC3), 0);
    EXPECT_EQ(carries("asf", AV_CODEC_ID_EAC3), 1);
    EXPECT_EQ(carries("avi", AV_CODEC_ID_AC3), 1);
    EXPECT_EQ(carries("mov", AV_CODEC_ID_H263P), -1);
    // Program streams: unknown. Ogg and MP3 files: their writers' few codecs.
    EXPECT_EQ(carries("vob", AV_CODEC_ID_AC3), -1);
    EXPECT_EQ(carries("ogg", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("ogg", AV_CODEC_ID_VORBIS), 1);
    EXPECT_EQ(carries("mp3", AV_CODEC_ID_AAC), 0);
    EXPECT_EQ(carries("mp3", AV_CODEC_ID_MP2), 0);
    EXPECT_EQ(carries("mp3", AV_CODEC_ID_MP3), 1);
    // Picture sequences (no file of their own) take any picture codec.
    EXPECT_NE(carries("image2", AV_CODEC_ID_PNG), 0);
    EXPECT_EQ(FormatCarriesCodec(nullptr, AV_CODEC_ID_AAC), -1);
}

// An encoder of codec opened at a size, or a rate and layout, it takes;
// nullptr when it opens at none of them.
AVCodecContext* OpenTrialEncoder(const AVOutputFormat* fmt, const AVCodec* codec)
{
    AVCodecContext* enc = nullptr;
    bool opened = false;
    const int rates[] = {44100, 48000, 22050, 32000, 16000, 8000};
    for (int attempt = 0; attempt < 12 && !opened; ++attempt) {
        avcodec_free_context(&enc);
        enc = avcodec_alloc_context3(codec);
        enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        if (fmt->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (codec->type == AVMEDIA_TYPE_VIDEO) {
            enc->width = 352;
            enc->height = 288;
            enc->time_base = {1, 25};
            enc->framerate = {25, 1};
            enc->bit_rate = 800000;
            enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            if (attempt > 0) break;
        } else {
            const int rate = codec->supported_samplerates ? codec->supported_samplerates[0] : rates[attempt % 6];
            enc->sample_rate = rate;
            enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
            if (codec->ch_layouts)
                av_channel_layout_copy(&enc->ch_layout, &codec->ch_layouts[0]);
            else
                av_channel_layout_default(&enc->ch_layout, attempt < 6 ? 2 : 1);
            enc->bit_rate = attempt < 6 ? 128000 : 13000;
            enc->time_base = {1, rate};
        }
        opened = avcodec_open2(enc, codec, nullptr) >= 0;
    }
    if (!opened) avcodec_free_context(&enc);
    return enc;
}

// What the format's writer says of an encoder's stream, beside a stream of
// the format's own codec of the other kind when companion is given (writers
// that want both): a header written into memory. 1 written, 0 refused, -1 no
// parameters the encoders open with.
int TrialHeader(const AVOutputFormat* fmt, const AVCodec* codec, const AVCodec* companion)
{
    AVCodecContext* encs[2] = {OpenTrialEncoder(fmt, codec), companion ? OpenTrialEncoder(fmt, companion) : nullptr};
    if (!encs[0] || (companion && !encs[1])) {
        avcodec_free_context(&encs[0]);
        avcodec_free_context(&encs[1]);
        return -1;
    }
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, fmt, nullptr, "trial");
    for (AVCodecContext* enc : encs) {
        if (!enc) continue;
        AVStream* st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_from_context(st->codecpar, enc);
        st->time_base = enc->time_base;
    }
    int written = 0;
    if (!(fmt->flags & AVFMT_NOFILE) && avio_open_dyn_buf(&oc->pb) < 0) written = -1;
    if (written == 0) written = avformat_write_header(oc, nullptr) >= 0 ? 1 : 0;
    if (oc->pb) {
        uint8_t* buffer = nullptr;
        avio_close_dyn_buf(oc->pb, &buffer);
        av_free(buffer);
        oc->pb = nullptr;
    }
    avformat_free_context(oc);
    avcodec_free_context(&encs[0]);
    avcodec_free_context(&encs[1]);
    return written;
}

// Every container the option lists offer, with every sound and picture
// encoder its category's lists offer beside it: a pair its writer refuses
// must be refused by the check, before a file is made.
TEST(FormatCarriesCodecTest, RefusesWhatEachOfferedContainersWriterRefuses)
{
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    std::string disagreements;
    int tried = 0;
    for (int c = 0; c < kChoiceCategoryCount; ++c) {
        const auto category = static_cast<ChoiceCategory>(c);
        const CategoryLists& lists = GetCategoryLists(category);
        const bool video = !GetCategoryTraits(category).disables_video;
        for (int f = 0; f < lists.containers->Count; ++f) {
            const AVOutputFormat* fmt = lists.containers->Items[f];
            const auto pairs = [&](const _Array<const AVCodec*>* encoders) {
                for (int e = 0; e < encoders->Count; ++e) {
                    const AVCodec* codec = encoders->Items[e];
                    if (FormatCarriesCodec(fmt, codec->id) == 0) continue;
                    // Some writers (PSP's) want pictures and sound both.
                    const AVCodecID other = codec->type == AVMEDIA_TYPE_VIDEO ? fmt->audio_codec : fmt->video_codec;
                    const AVCodec* companion = video && other != AV_CODEC_ID_NONE ? avcodec_find_encoder(other) : nullptr;
                    int trial = TrialHeader(fmt, codec, nullptr);
                    if (trial == 0 && companion) trial = TrialHeader(fmt, codec, companion);
                    if (trial < 0) continue;
                    ++tried;
                    if (trial == 0)
                        disagreements += std::string(ChoiceCategoryName(category)) + ": " + fmt->name + " + " +
                                         codec->name + "\n";
                }
            };
            pairs(lists.audio_encoders);
            if (video) pairs(lists.video_encoders);
        }
    }
    av_log_set_level(level);
    EXPECT_GT(tried, 100);
    EXPECT_EQ(disagreements, "") << "the writer refuses these pairs, the check lets them through";
}

}  // namespace
