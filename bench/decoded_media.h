// Decoding the first stream of a kind of a file frame by frame, and reading
// a sound sample whatever its format: shared by the tests and the bench's
// judge of conversions.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Sample i of the first channel of a decoded block, in -1..1.
inline double FirstChannelSample(const AVFrame* f, int i)
{
    const auto format = static_cast<AVSampleFormat>(f->format);
    const int step = av_sample_fmt_is_planar(format) ? 1 : f->ch_layout.nb_channels;
    const uint8_t* d = f->data[0];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(d)[i * step] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(d)[i * step] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(d)[i * step];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(d)[i * step];
    default: return 0;
    }
}

// Decodes every picture (or sound block) of the first stream of a kind and
// calls visit on each; returns how many were decoded. setup may adjust the
// decoder before it opens (threads, debug flags).
template <typename Visit, typename Setup = void (*)(AVCodecContext*)>
int DecodeAll(const std::string& path, AVMediaType type, Visit visit, Setup setup = [](AVCodecContext*) {})
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    int count = 0;
    if (index >= 0) {
        const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
        dec->pkt_timebase = ic->streams[index]->time_base;
        setup(dec);
        avcodec_open2(dec, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                visit(frame);
                ++count;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index) {
                avcodec_send_packet(dec, pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
    avformat_close_input(&ic);
    return count;
}
