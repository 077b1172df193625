// Where each picture of a recording of pieces joined end to end lies on the
// recording's own timeline, read from the file whole and placed packet by
// packet as a play from the start (or a conversion) places them: the first
// piece keeps its time stamps, and each later piece follows the one before. Judges where a seek
// into such a recording landed. Shared by kivo-player-bench and the
// player's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bench/player_trace.h"
#include "engine/transcode/timeline.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct RecordingTimeline {
    double start = 0;                  // the container's start time, seconds
    std::map<int64_t, double> at_pos;  // picture packet's place in the file -> seconds on the timeline

    // Where a picture of the trace lies: by its packet's place, or, for one
    // whose packet tells none (a program stream's pictures after the first
    // of a pack), by the next picture shown that does, less the time between
    // them. None when no picture within a second after it tells.
    std::optional<double> TimeOf(const std::vector<PlayerTraceRecorder::Picture>& pictures,
                                 const PlayerTraceRecorder::Picture& p) const
    {
        for (const PlayerTraceRecorder::Picture& q : pictures) {
            if (q.presented_us < p.presented_us || q.pts < p.pts || q.pts - p.pts > 1.0) continue;
            if (const auto it = at_pos.find(q.pos); it != at_pos.end()) return it->second - (q.pts - p.pts);
        }
        return std::nullopt;
    }
};

inline RecordingTimeline ReadRecordingTimeline(const char* path)
{
    RecordingTimeline out;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path, nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(ic, nullptr) >= 0) {
        if (ic->start_time != AV_NOPTS_VALUE) out.start = static_cast<double>(ic->start_time) * 1e-6;
        const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        std::vector<bool> timed, pictures;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVMediaType type = ic->streams[i]->codecpar->codec_type;
            timed.push_back(type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
            pictures.push_back(type == AVMEDIA_TYPE_VIDEO);
        }
        // Every packet placed in file order, with its place in the file, as
        // a play from the start (or a conversion) places it. Where the pictures following a join the
        // sound led move the new piece back, only sound of it was placed
        // before them: no picture placed here moves.
        SourceClock clock =
            NewSourceClock(ic->iformat && (ic->iformat->flags & AVFMT_TS_DISCONT), timed, pictures);
        AVPacket* pkt = av_packet_alloc();
        int64_t next_picture = AV_NOPTS_VALUE;  // us as placed: a picture without a time follows on
        while (video >= 0 && pkt && av_read_frame(ic, pkt) >= 0) {
            const AVStream* st = ic->streams[pkt->stream_index];
            const AVCodecParameters* par = st->codecpar;
            const auto us = [st](int64_t t) { return av_rescale_q(t, st->time_base, AV_TIME_BASE_Q); };
            int64_t duration = pkt->duration > 0 ? us(pkt->duration) : 0;
            if (duration == 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
                duration = av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
            if (duration == 0 && par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0 &&
                st->avg_frame_rate.den > 0)
                duration = av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
            const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? us(pkt->dts) : AV_NOPTS_VALUE;
            const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? us(pkt->pts) : AV_NOPTS_VALUE;
            const ClockPlace place =
                PlacePacket(&clock, pkt->stream_index, dts, dts != AV_NOPTS_VALUE ? duration : 0, pts, pkt->pos);
            if (pkt->stream_index == video) {
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                int64_t at = ts != AV_NOPTS_VALUE ? us(ts) + place.offset : next_picture;
                if (at != AV_NOPTS_VALUE) {
                    if (pkt->pos >= 0) out.at_pos[pkt->pos] = static_cast<double>(at) * 1e-6;
                    next_picture = at + duration;
                }
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ic);
    return out;
}
