#include "bench/joined_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kFrameRate = 25;
constexpr int kWidth = 160, kHeight = 120;
constexpr double kFirstEvent = 0.6;   // s into a piece; then one a second
constexpr double kEventMargin = 0.6;  // s: no event closer to a piece's end
constexpr double kClear = 0.3;        // s: a stream is there this long around its mark
constexpr double kBeepLength = 0.05;  // s
constexpr int64_t kTicks = 90000;     // the MPEG clock
constexpr int64_t kWrap = int64_t{1} << 33;

bool Covers(const Span& span, const std::vector<Span>& gaps, double from, double to)
{
    if (from < span.from || to > span.to) return false;
    for (const Span& g : gaps)
        if (from < g.to && to > g.from) return false;
    return true;
}

// Where each piece's stream is there, minus its dropouts.
std::vector<Span> Segments(const Span& span, std::vector<Span> gaps)
{
    std::sort(gaps.begin(), gaps.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> out;
    double at = span.from;
    for (const Span& g : gaps) {
        if (g.from > at) out.push_back({at, std::min(g.from, span.to)});
        at = std::max(at, g.to);
    }
    if (at < span.to) out.push_back({at, span.to});
    return out;
}

struct PieceEvent {
    double t;  // s within the piece
    bool flash, beep;
};

std::vector<PieceEvent> EventsOf(const PieceShape& p)
{
    std::vector<PieceEvent> events;
    for (double t = kFirstEvent; t <= p.length - kEventMargin + 1e-9; t += 1.0) {
        const bool flash = Covers(p.video, p.video_gaps, t - kClear, t + kClear);
        const bool beep = Covers(p.audio, p.audio_gaps, t - kClear, t + kClear);
        if (flash || beep) events.push_back({t, flash, beep});
    }
    return events;
}

// The clock (s, unwrapped) at each piece's start.
std::vector<double> Clocks(const RecordingShape& shape)
{
    std::vector<double> clocks;
    for (size_t k = 0; k < shape.pieces.size(); ++k) {
        const PieceShape& p = shape.pieces[k];
        if (k == 0) {
            clocks.push_back(shape.first_clock);
            continue;
        }
        const double end = clocks.back() + shape.pieces[k - 1].length;
        double c = end;
        switch (p.join) {
        case JoinKind::kRestart: c = p.restart_clock; break;
        case JoinKind::kLeap: c = end + p.step; break;
        case JoinKind::kStepBack: c = end - p.step; break;
        case JoinKind::kContinuous: c = end; break;
        case JoinKind::kStep: c = end + p.step; break;
        }
        clocks.push_back(std::max(c, 0.5));
    }
    return clocks;
}

int64_t Ticks(double seconds) { return std::llround(seconds * kTicks); }

// a - b on the 33-bit clock as a demuxer reads it, in s (-2^32..2^32 ticks).
double WrappedDifference(double a, double b)
{
    int64_t d = (Ticks(a) - Ticks(b)) % kWrap;
    if (d < 0) d += kWrap;
    if (d >= kWrap / 2) d -= kWrap;
    return static_cast<double>(d) / kTicks;
}

int FrameSizeOf(const std::string& codec, int rate)
{
    if (codec == "aac") return 1024;
    if (codec == "ac3") return 1536;
    if (codec == "libmp3lame") return rate < 32000 ? 576 : 1152;
    return 1152;  // mp2
}

using CodecContext = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;
void FreeContext(AVCodecContext* c) { avcodec_free_context(&c); }

struct Packet {
    int stream;
    int64_t pts, dts, duration;  // ticks from the piece's start
    bool key;
    bool marked;  // carries a flash or a beep, or ends a segment: never damaged
    std::vector<uint8_t> data;
};

CodecContext OpenVideoEncoder(const std::string& name, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    CodecContext c(codec ? avcodec_alloc_context3(codec) : nullptr, FreeContext);
    if (!c) {
        *error = "no encoder " + name;
        return c;
    }
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, kFrameRate};
    c->framerate = {kFrameRate, 1};
    c->gop_size = 12;
    c->max_b_frames = 2;
    c->thread_count = 1;
    if (name == "libx264") {
        av_opt_set(c->priv_data, "preset", "superfast", 0);
        av_opt_set(c->priv_data, "x264-params", "bframes=2:keyint=25:min-keyint=25:scenecut=0", 0);
    } else {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 5;
    }
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        *error = "cannot open encoder " + name;
        c.reset();
    }
    return c;
}

CodecContext OpenAudioEncoder(const std::string& name, int rate, int channels, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    CodecContext c(codec ? avcodec_alloc_context3(codec) : nullptr, FreeContext);
    if (!c) {
        *error = "no encoder " + name;
        return c;
    }
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = channels > 2 ? 384000 : 160000;
    c->time_base = {1, rate};
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        *error = "cannot open encoder " + name;
        c.reset();
    }
    return c;
}

// Sends frame (null: the end) and keeps every packet that comes out, its
// times turned from the encoder's time base into ticks.
bool Drain(AVCodecContext* c, const AVFrame* frame, int stream, std::vector<Packet>* out)
{
    if (avcodec_send_frame(c, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(c, pkt) >= 0) {
        const AVRational tick{1, static_cast<int>(kTicks)};
        Packet p;
        p.stream = stream;
        p.pts = av_rescale_q(pkt->pts, c->time_base, tick);
        p.dts = av_rescale_q(pkt->dts, c->time_base, tick);
        p.duration = av_rescale_q(pkt->duration, c->time_base, tick);
        p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.marked = false;
        p.data.assign(pkt->data, pkt->data + pkt->size);
        out->push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return true;
}

// The pictures of one piece: one encoder per segment, as a tuner's stream
// resumes at a key picture after a dropout.
std::string EncodePictures(const RecordingShape& shape, const PieceShape& piece, const std::vector<PieceEvent>& events,
                           std::vector<Packet>* out)
{
    for (const Span& seg : Segments(piece.video, piece.video_gaps)) {
        std::string error;
        CodecContext c = OpenVideoEncoder(shape.video_codec, &error);
        if (!c) return error;
        const auto first = static_cast<int64_t>(std::ceil(seg.from * kFrameRate - 1e-6));
        const auto end = static_cast<int64_t>(std::ceil(seg.to * kFrameRate - 1e-6));
        const size_t begin = out->size();
        AVFrame* frame = av_frame_alloc();
        frame->width = kWidth;
        frame->height = kHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        av_frame_get_buffer(frame, 0);
        for (int64_t n = first; n < end; ++n) {
            av_frame_make_writable(frame);
            bool flash = false;
            for (const PieceEvent& e : events)
                if (e.flash && std::llround(e.t * kFrameRate) == n) flash = true;
            for (int y = 0; y < kHeight; ++y) std::fill_n(frame->data[0] + y * frame->linesize[0], kWidth, flash ? 235 : 16);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < kHeight / 2; ++y) std::fill_n(frame->data[plane] + y * frame->linesize[plane], kWidth / 2, 128);
            frame->pts = n;
            if (!Drain(c.get(), frame, 0, out)) {
                av_frame_free(&frame);
                return "the picture encoder refused a picture";
            }
        }
        av_frame_free(&frame);
        Drain(c.get(), nullptr, 0, out);
        // Flash pictures, and the first and last two of a segment, stay sound.
        for (size_t i = begin; i < out->size(); ++i) {
            Packet& p = (*out)[i];
            const double t = static_cast<double>(p.pts) / kTicks;
            for (const PieceEvent& e : events)
                if (e.flash && std::fabs(e.t - t) < 0.3) p.marked = true;
            if (i < begin + 2 || i + 2 >= out->size()) p.marked = true;
        }
    }
    return {};
}

void PutSample(AVFrame* f, int i, int channels, double v)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int ch = 0; ch < channels; ++ch) {
        uint8_t* d = planar ? f->data[ch] : f->data[0];
        const int at = planar ? i : i * channels + ch;
        switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(d)[at] = static_cast<int16_t>(v * 32767); break;
        case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(d)[at] = static_cast<int32_t>(v * 2147483647.0); break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(d)[at] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(d)[at] = v; break;
        default: break;
        }
    }
}

std::string EncodeSound(const std::string& codec_name, int rate, int channels, int stream, const PieceShape& piece,
                        const std::vector<PieceEvent>& events, std::vector<Packet>* out)
{
    for (const Span& seg : Segments(piece.audio, piece.audio_gaps)) {
        std::string error;
        CodecContext c = OpenAudioEncoder(codec_name, rate, channels, &error);
        if (!c) return error;
        const int size = c->frame_size > 0 ? c->frame_size : 1152;
        const int64_t s0 = std::llround(seg.from * rate), s1 = std::llround(seg.to * rate);
        const size_t begin = out->size();
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = size;
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        av_frame_get_buffer(frame, 0);
        std::vector<std::pair<int64_t, int64_t>> beeps;
        for (const PieceEvent& e : events)
            if (e.beep) beeps.emplace_back(std::llround(e.t * rate), std::llround((e.t + kBeepLength) * rate));
        for (int64_t s = s0; s < s1; s += size) {
            av_frame_make_writable(frame);
            for (int i = 0; i < size; ++i) {
                const int64_t n = s + i;
                double v = 0;
                for (const auto& b : beeps)
                    if (n >= b.first && n < b.second) v = 0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / rate);
                PutSample(frame, i, channels, n < s1 ? v : 0);
            }
            frame->pts = s;
            if (!Drain(c.get(), frame, stream, out)) {
                av_frame_free(&frame);
                return "the sound encoder refused a block";
            }
        }
        av_frame_free(&frame);
        Drain(c.get(), nullptr, stream, out);
        for (size_t i = begin; i < out->size(); ++i) {
            Packet& p = (*out)[i];
            const double from = static_cast<double>(p.pts) / kTicks;
            const double to = from + static_cast<double>(p.duration) / kTicks;
            for (const PieceEvent& e : events)
                if (e.beep && from < e.t + 0.15 && to > e.t - 0.1) p.marked = true;
            if (i < begin + 2 || i + 2 >= out->size()) p.marked = true;
        }
    }
    return {};
}

struct StreamSetup {
    AVCodecParameters* par;
    AVMediaType type;
};

// Codec parameters of each output stream, from an encoder opened once.
std::string StreamSetups(const RecordingShape& shape, std::vector<StreamSetup>* setups)
{
    std::string error;
    const auto add = [&](CodecContext c) {
        if (!c) return false;
        AVCodecParameters* par = avcodec_parameters_alloc();
        avcodec_parameters_from_context(par, c.get());
        setups->push_back({par, par->codec_type});
        return true;
    };
    if (!add(OpenVideoEncoder(shape.video_codec, &error))) return error;
    if (!add(OpenAudioEncoder(shape.audio_codec, shape.sample_rate, shape.channels, &error))) return error;
    if (shape.second_sound && !add(OpenAudioEncoder("mp2", 44100, 2, &error))) return error;
    if (shape.untimed_stream && !shape.program_stream) {
        AVCodecParameters* par = avcodec_parameters_alloc();
        par->codec_type = AVMEDIA_TYPE_DATA;
        par->codec_id = AV_CODEC_ID_BIN_DATA;
        setups->push_back({par, AVMEDIA_TYPE_DATA});
    }
    return {};
}

// Muxes packets [from, to) (in decoding order), the clock starting at clock
// ticks, into bytes.
std::string MuxPart(const RecordingShape& shape, const std::vector<StreamSetup>& setups,
                    const std::vector<Packet>& packets, size_t from, size_t to, int64_t clock,
                    std::vector<uint8_t>* bytes)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, shape.program_stream ? "vob" : "mpegts", nullptr) < 0)
        return "no muxer";
    for (const StreamSetup& s : setups) {
        AVStream* st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_copy(st->codecpar, s.par);
        st->time_base = {1, static_cast<int>(kTicks)};
    }
    AVDictionary* options = nullptr;
    if (!shape.program_stream) av_dict_set(&options, "pes_payload_size", "0", 0);
    std::string error;
    if (avio_open_dyn_buf(&oc->pb) < 0) error = "no memory";
    if (error.empty() && avformat_write_header(oc, &options) < 0) error = "the muxer refused the streams";
    av_dict_free(&options);
    AVPacket* pkt = av_packet_alloc();
    for (size_t i = from; i < to; ++i) {
        const Packet& p = packets[i];
        if (!error.empty()) break;
        AVStream* st = oc->streams[p.stream];
        av_new_packet(pkt, static_cast<int>(p.data.size()));
        std::copy(p.data.begin(), p.data.end(), pkt->data);
        pkt->stream_index = p.stream;
        const AVRational tick{1, static_cast<int>(kTicks)};
        pkt->pts = av_rescale_q(clock + p.pts, tick, st->time_base);
        pkt->dts = av_rescale_q(clock + p.dts, tick, st->time_base);
        pkt->duration = av_rescale_q(p.duration, tick, st->time_base);
        if (p.key) pkt->flags |= AV_PKT_FLAG_KEY;
        if (av_write_frame(oc, pkt) < 0) error = "the muxer refused a packet";
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (oc->pb) {
        if (error.empty()) av_write_trailer(oc);
        uint8_t* buf = nullptr;
        const int size = avio_close_dyn_buf(oc->pb, &buf);
        oc->pb = nullptr;
        if (error.empty()) bytes->insert(bytes->end(), buf, buf + size);
        av_free(buf);
    }
    avformat_free_context(oc);
    return error;
}

// Muxes one piece's packets, its clock starting at clock ticks, into bytes.
// A program stream's muxer packs the pictures or blocks of a stream into a
// PES by bytes and times only the first that begins in it: packed across a
// gap in the stream (a dropout, or a stream back from stopping early), those
// after the gap would be timed on from those before it, seconds early, as
// no recorder writes them. So a program stream's piece is muxed in parts,
// a new one where a stream comes back after a gap, each part's PES ending
// with it.
// A part of a piece as muxed: packets [from, to) in bytes [begin, end).
struct MuxedPart {
    size_t from, to, begin, end;
};

std::string MuxPiece(const RecordingShape& shape, const std::vector<StreamSetup>& setups, std::vector<Packet>& packets,
                     int64_t clock, std::vector<uint8_t>* bytes, std::vector<MuxedPart>* parts)
{
    std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.dts < b.dts; });
    std::vector<size_t> cuts;
    if (shape.program_stream) {
        constexpr int64_t kGap = kTicks / 10;
        std::vector<const Packet*> last(setups.size() + 1, nullptr);
        for (size_t i = 0; i < packets.size(); ++i) {
            const Packet& p = packets[i];
            const Packet*& before = last[static_cast<size_t>(p.stream)];
            if (before && p.dts - before->dts > std::max<int64_t>(before->duration, kTicks / kFrameRate) + kGap)
                cuts.push_back(i);
            before = &p;
        }
    }
    cuts.push_back(packets.size());
    size_t from = 0;
    for (const size_t to : cuts) {
        if (to == from) continue;
        const size_t begin = bytes->size();
        const std::string error = MuxPart(shape, setups, packets, from, to, clock, bytes);
        if (!error.empty()) return error;
        parts->push_back({from, to, begin, bytes->size()});
        from = to;
    }
    return {};
}

// A PES header in the joined bytes.
struct Pes {
    size_t flags;  // offset of the byte with PTS_DTS_flags; PTS follows 2 bytes later
    int stream;    // TS: the PID; PS: the stream id, 0x80.. for private stream 1's AC-3
};

std::vector<Pes> FindPes(const std::vector<uint8_t>& b, size_t from, size_t to, bool program_stream)
{
    std::vector<Pes> found;
    if (!program_stream) {
        for (size_t off = from; off + 188 <= to; off += 188) {
            if (b[off] != 0x47 || !(b[off + 1] & 0x40)) continue;
            const int pid = ((b[off + 1] & 0x1f) << 8) | b[off + 2];
            const int afc = (b[off + 3] >> 4) & 3;
            size_t p = off + 4;
            if (afc & 2) p += 1 + b[p];
            if (!(afc & 1) || p + 14 > off + 188) continue;
            if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) found.push_back({p + 7, pid});
        }
        return found;
    }
    size_t pos = from;
    while (pos + 6 <= to) {
        if (b[pos] != 0 || b[pos + 1] != 0 || b[pos + 2] != 1) {
            ++pos;
            continue;
        }
        const int code = b[pos + 3];
        if (code == 0xBA) {
            if (pos + 14 > to) break;
            pos += (b[pos + 4] >> 6) == 1 ? 14 + (b[pos + 13] & 7) : 12;
        } else if (code == 0xB9) {
            pos += 4;
        } else if (code >= 0xBB) {
            const size_t len = (static_cast<size_t>(b[pos + 4]) << 8) | b[pos + 5];
            if ((code == 0xBD || (code >= 0xC0 && code <= 0xEF)) && pos + 9 < to) {
                int stream = code;
                const size_t payload = pos + 9 + b[pos + 8];
                if (code == 0xBD && payload < to) stream = b[payload];
                found.push_back({pos + 7, stream});
            }
            pos += 6 + len;
        } else {
            ++pos;
        }
    }
    return found;
}

int64_t ReadStamp(const uint8_t* d)
{
    return (static_cast<int64_t>((d[0] >> 1) & 7) << 30) | (static_cast<int64_t>(d[1]) << 22) |
           (static_cast<int64_t>(d[2] >> 1) << 15) | (static_cast<int64_t>(d[3]) << 7) | (d[4] >> 1);
}

void WriteStamp(uint8_t* d, int64_t v)
{
    v = ((v % kWrap) + kWrap) % kWrap;
    d[0] = static_cast<uint8_t>((d[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    d[1] = static_cast<uint8_t>(v >> 22);
    d[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    d[3] = static_cast<uint8_t>(v >> 7);
    d[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

// The program stream muxer may move a session's times by a frame or two
// (it fits them to its start-up delay): the same for all its streams, so a
// piece muxed at once kept its sound by its pictures, but a piece muxed in
// parts would step between them. Each part is put back on the piece's
// clock, told by its first timed picture PES, whose time is that of the
// first picture packet that begins in it.
void PutPartOnTheClock(const std::vector<Packet>& packets, const MuxedPart& part, int64_t clock,
                       std::vector<uint8_t>* bytes)
{
    std::vector<uint8_t>& b = *bytes;
    const std::vector<Pes> pes = FindPes(b, part.begin, part.end, true);
    size_t stream_at = 0;  // bytes of the picture stream before the PES
    int64_t shift = 0;
    bool found = false;
    for (const Pes& h : pes) {
        if (h.stream != 0xE0) continue;
        const size_t end = h.flags - 1 + ((static_cast<size_t>(b[h.flags - 3]) << 8) | b[h.flags - 2]);
        const size_t payload = h.flags + 2 + b[h.flags + 1];
        if (end > part.end || payload > end) return;
        if ((b[h.flags] >> 6) & 2) {
            // The first picture packet that begins at or after stream_at.
            size_t at = 0;
            for (size_t i = part.from; i < part.to; ++i) {
                const Packet& p = packets[i];
                if (p.stream != 0) continue;
                if (at >= stream_at) {
                    if (at < stream_at + (end - payload)) {
                        shift = ReadStamp(b.data() + h.flags + 2) - (clock + p.pts) % kWrap;
                        found = true;
                    }
                    break;
                }
                at += p.data.size();
            }
            break;
        }
        stream_at += end - payload;
    }
    shift = ((shift % kWrap) + kWrap) % kWrap;
    if (shift >= kWrap / 2) shift -= kWrap;
    if (!found || shift == 0 || std::llabs(shift) > kTicks) return;
    for (const Pes& h : pes) {
        uint8_t* d = b.data() + h.flags;
        const int flags = d[0] >> 6;
        if (flags & 2) WriteStamp(d + 2, ReadStamp(d + 2) - shift);
        if (flags == 3) WriteStamp(d + 7, ReadStamp(d + 7) - shift);
    }
}

// A video PES's time belongs to the first picture whose start code begins
// in it; an I picture's sequence and group headers come before that code.
// The program stream muxer times a PES by the first packet that begins in
// it instead: a PES that begins inside an I picture's headers carries the
// time of the picture after it, which a reader gives the I picture (two
// frames early). Such a PES is given its own picture's times (moved from
// the muxer's by the two pictures' difference, for the muxer may offset a
// piece's times), or none where its header has no room for them (a reader
// times it on from the PES before).
void TimePesByTheirFirstPicture(const std::vector<Packet>& packets, size_t from, size_t to,
                                std::vector<uint8_t>* bytes)
{
    std::vector<uint8_t>& b = *bytes;
    struct Payload {
        size_t flags;       // the PES's PTS_DTS_flags byte in bytes
        size_t begin, end;  // its payload in the picture stream
    };
    std::vector<uint8_t> stream;
    std::vector<Payload> payloads;
    for (const Pes& h : FindPes(b, from, to, true)) {
        if (h.stream != 0xE0) continue;
        const size_t end = h.flags - 1 + ((static_cast<size_t>(b[h.flags - 3]) << 8) | b[h.flags - 2]);
        const size_t payload = h.flags + 2 + b[h.flags + 1];
        if (end > to || payload > end) return;
        payloads.push_back({h.flags, stream.size(), stream.size() + (end - payload)});
        stream.insert(stream.end(), b.begin() + static_cast<std::ptrdiff_t>(payload),
                      b.begin() + static_cast<std::ptrdiff_t>(end));
    }
    std::vector<std::pair<size_t, const Packet*>> starts;  // where each picture's packet begins in the stream
    size_t at = 0;
    for (const Packet& p : packets)
        if (p.stream == 0) {
            starts.emplace_back(at, &p);
            at += p.data.size();
        }
    if (at != stream.size() || starts.empty()) return;  // not the packets as muxed: leave it
    const auto packet_at = [&](size_t offset) {  // the packet holding the stream's byte at offset
        return std::prev(std::upper_bound(starts.begin(), starts.end(), offset,
                                          [](size_t v, const auto& s) { return v < s.first; }))
            ->second;
    };
    for (const Payload& pl : payloads) {
        uint8_t* d = b.data() + pl.flags;
        const int flags = d[0] >> 6;
        if (!(flags & 2)) continue;
        // The packet the muxer timed it by: the first that begins in it.
        const auto timed = std::lower_bound(starts.begin(), starts.end(), pl.begin,
                                            [](const auto& s, size_t v) { return s.first < v; });
        if (timed == starts.end() || timed->first >= pl.end) continue;
        size_t c = pl.begin;
        while (c < pl.end && c + 4 <= stream.size() &&
               !(stream[c] == 0 && stream[c + 1] == 0 && stream[c + 2] == 1 && stream[c + 3] == 0))
            ++c;
        if (c >= pl.end || c + 4 > stream.size()) {
            d[0] &= 0x3F;
            continue;
        }
        const Packet& want = *packet_at(c);
        const Packet& got = *timed->second;
        if (&want == &got) continue;
        if (flags == 3) {
            WriteStamp(d + 2, ReadStamp(d + 2) + want.pts - got.pts);
            WriteStamp(d + 7, ReadStamp(d + 7) + want.dts - got.dts);
        } else if (want.pts == want.dts) {
            WriteStamp(d + 2, ReadStamp(d + 2) + want.pts - got.pts);
        } else {
            d[0] &= 0x3F;
        }
    }
}

struct WrittenPiece {
    size_t from, to;  // bytes
    int64_t clock;    // ticks
    std::vector<Packet> packets;
};

// The PES ids of the picture stream and the first sound.
int PesIdOf(const RecordingShape& shape, bool video)
{
    if (!shape.program_stream) return video ? 0x100 : 0x101;
    if (video) return 0xE0;
    return shape.audio_codec == "ac3" ? 0x80 : 0xC0;
}

// damaged: the PES already damaged (their flags' offsets). None of them is
// damaged again (a PES whose PTS goes 4.7 s back and whose DTS goes 0.5 s
// on is no single bad timestamp), nor one next to them (the stream's PES
// before or after it), for two bad times in a row are none either.
std::string DamagePacket(const RecordingShape& shape, const BadPacket& bad, const std::vector<WrittenPiece>& pieces,
                         std::vector<uint8_t>* bytes, std::vector<size_t>* damaged)
{
    if (bad.piece >= pieces.size()) return "a damaged packet past the last piece";
    const WrittenPiece& wp = pieces[bad.piece];
    const int stream = bad.video ? 0 : 1;
    const int id = PesIdOf(shape, bad.video);
    const std::vector<Pes> pes = FindPes(*bytes, wp.from, wp.to, shape.program_stream);
    // Sound has no DTS of its own: its damaged DTS is its PTS.
    const BadPacket::Kind kind = bad.kind == BadPacket::kDts && !bad.video ? BadPacket::kPts : bad.kind;
    // The packets from bad.at on, then those before it.
    std::vector<const Packet*> candidates;
    for (const Packet& p : wp.packets)
        if (p.stream == stream && !p.marked) candidates.push_back(&p);
    const int64_t at = Ticks(bad.at);
    std::sort(candidates.begin(), candidates.end(), [at](const Packet* a, const Packet* b) {
        return std::make_pair(a->pts < at, a->pts) < std::make_pair(b->pts < at, b->pts);
    });
    const auto is_damaged = [&](size_t k) {
        return std::find(damaged->begin(), damaged->end(), pes[k].flags) != damaged->end();
    };
    // Whether the stream's PES before or after pes[k] is damaged.
    const auto beside_damaged = [&](size_t k) {
        for (size_t j = k; j-- > 0;)
            if (pes[j].stream == id) {
                if (is_damaged(j)) return true;
                break;
            }
        for (size_t j = k + 1; j < pes.size(); ++j)
            if (pes[j].stream == id) return is_damaged(j);
        return false;
    };
    // A PES with a wrong time misplaces every packet it carries, and those
    // after it up to the stream's next timed PES, where the stream comes
    // back onto its clock. Where that comes only after a dropout, or not in
    // the piece (a program stream's PES at a segment's end), the run stays
    // misplaced to the segment's end: no reader can tell it from a step of
    // the clock, and the truth would not hold. Such a PES keeps its times.
    // A PES without a time is timed on from the one before it, which is in
    // its segment: a segment's first packets are never damaged.
    const PieceShape& piece = shape.pieces[bad.piece];
    const std::vector<Span> segments =
        bad.video ? Segments(piece.video, piece.video_gaps) : Segments(piece.audio, piece.audio_gaps);
    const auto back_in_segment = [&](size_t k, const Packet& p) {
        int64_t end = 0;  // ticks: the end of p's segment
        for (const Span& seg : segments)
            if (p.pts < Ticks(seg.to)) {
                end = Ticks(seg.to);
                break;
            }
        for (size_t j = k + 1; j < pes.size(); ++j) {
            const uint8_t* e = bytes->data() + pes[j].flags;
            if (pes[j].stream != id || !((e[0] >> 6) & 2)) continue;
            const int64_t t = ((ReadStamp(e + 2) - wp.clock) % kWrap + kWrap) % kWrap;
            return t < end;
        }
        return false;
    };
    for (const Packet* p : candidates) {
        const int64_t want = (wp.clock + p->pts) % kWrap;
        for (size_t k = 0; k < pes.size(); ++k) {
            const Pes& h = pes[k];
            uint8_t* d = bytes->data() + h.flags;
            const int flags = d[0] >> 6;
            if (h.stream != id || !(flags & 2) || ReadStamp(d + 2) != want) continue;
            if (kind == BadPacket::kDts && flags != 3) break;  // no DTS of its own: try the next
            if (is_damaged(k) || beside_damaged(k)) break;
            if (kind != BadPacket::kNoTimestamp && !back_in_segment(k, *p)) break;
            damaged->push_back(h.flags);
            const int64_t offset = Ticks(bad.offset);
            if (kind == BadPacket::kNoTimestamp) d[0] &= 0x3F;
            else if (kind == BadPacket::kDts) WriteStamp(d + 7, ReadStamp(d + 2) + offset);
            else WriteStamp(d + 2, ReadStamp(d + 2) + offset);
            return {};
        }
    }
    return "no packet to damage in piece " + std::to_string(bad.piece);
}

double Uniform(std::mt19937_64& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool Chance(std::mt19937_64& rng, double p) { return Uniform(rng, 0, 1) < p; }
template <typename T>
const T& Pick(std::mt19937_64& rng, const std::vector<T>& v)
{
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
}

double Round(double s, double grid = 0.04) { return std::round(s / grid) * grid; }

// Gives a piece its streams: one starts at 0 and one ends at its length; the
// other may start late or end early, and either may drop out. The piece grows
// to hold what it is given, with 3 s of both streams at least.
void ShapeStreams(std::mt19937_64& rng, PieceShape* p)
{
    const double late = Chance(rng, 0.2) ? Round(Uniform(rng, 0.2, 20)) : 0;
    const double early = Chance(rng, 0.2) ? Round(Uniform(rng, 0.2, 15)) : 0;
    const double gap = Chance(rng, 0.15) ? Round(Uniform(rng, 0.2, 20)) : 0;
    const bool late_video = Chance(rng, 0.5), early_video = Chance(rng, 0.5), gap_video = Chance(rng, 0.5);
    p->length = std::max(p->length, late + early + 3);
    if (gap > 0) p->length = std::max(p->length, late + early + gap + 4);
    p->video = p->audio = {0, p->length};
    if (late > 0) (late_video ? p->video : p->audio).from = late;
    if (early > 0) {
        Span& s = early_video ? p->video : p->audio;
        s.to = std::max(s.to - early, s.from + 3);
    }
    if (gap > 0) {
        const Span& s = gap_video ? p->video : p->audio;
        const double room = s.to - s.from - 2 - gap;
        if (room >= 0) {
            const double from = Round(s.from + 1 + Uniform(rng, 0, room));
            double to = Round(from + gap);
            // Longer than the jump limit, a gap in which no other stream
            // runs on towards where the stream comes back is in the bytes
            // the same as a leap of the clock, which a recording folds
            // away: no reading can tell which one the truth should keep.
            // Such a gap is made no longer than the limit.
            const Span& other = gap_video ? p->audio : p->video;
            const bool others_run = other.from < to - 1 && other.to > std::max(from + 1, to - 9);
            if (to - from > 9.6 && !others_run) to = Round(from + 9.6);
            (gap_video ? p->video_gaps : p->audio_gaps).push_back({from, to});
        }
    }
}

}  // namespace

size_t RecordingTruth::Flashes() const
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const TruthEvent& e) { return e.flash; }));
}

size_t RecordingTruth::Beeps() const
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const TruthEvent& e) { return e.beep; }));
}

RecordingTruth TruthOf(const RecordingShape& shape)
{
    RecordingTruth truth;
    truth.sound_frame = static_cast<double>(FrameSizeOf(shape.audio_codec, shape.sample_rate)) / shape.sample_rate;
    const std::vector<double> clocks = Clocks(shape);
    double start = 0, slack = 0;
    for (size_t k = 0; k < shape.pieces.size(); ++k) {
        const PieceShape& p = shape.pieces[k];
        if (k > 0) {
            const PieceShape& before = shape.pieces[k - 1];
            const double end = start + before.length;
            // What the bytes say: the difference on the 33-bit clock.
            const double step = WrappedDifference(clocks[k], clocks[k - 1] + before.length);
            ++truth.joins;
            if (step > 10 || step < -0.5) {
                start = end;  // a restart: the piece follows on the one before
                slack += truth.sound_frame;
            } else if (step < 0) {
                start = end + step;  // an overlap, cut or not
                slack += -step + truth.sound_frame;
            } else {
                start = end + step;  // a gap the timestamps keep
            }
        }
        for (const PieceEvent& e : EventsOf(p)) truth.events.push_back({start + e.t, slack, e.flash, e.beep});
        if (k == 0) truth.sound_start = p.audio.from;
        truth.sound_end = start + p.audio.to;
        truth.length = start + p.length;
    }
    truth.length_slack = slack;
    return truth;
}

std::string WriteRecording(const RecordingShape& shape, const std::string& path, std::vector<std::string>* left_out)
{
    std::vector<StreamSetup> setups;
    std::string error = StreamSetups(shape, &setups);
    const std::vector<double> clocks = Clocks(shape);
    std::vector<uint8_t> bytes;
    std::vector<WrittenPiece> written;
    for (size_t k = 0; k < shape.pieces.size() && error.empty(); ++k) {
        const PieceShape& piece = shape.pieces[k];
        const std::vector<PieceEvent> events = EventsOf(piece);
        WrittenPiece wp{bytes.size(), 0, Ticks(clocks[k]), {}};
        error = EncodePictures(shape, piece, events, &wp.packets);
        if (error.empty())
            error = EncodeSound(shape.audio_codec, shape.sample_rate, shape.channels, 1, piece, events, &wp.packets);
        if (error.empty() && shape.second_sound)
            error = EncodeSound("mp2", 44100, 2, 2, piece, events, &wp.packets);
        if (error.empty() && shape.untimed_stream && !shape.program_stream) {
            const int index = shape.second_sound ? 3 : 2;
            for (double t = 0; t < piece.length; t += 1.0)
                wp.packets.push_back({index, Ticks(t), Ticks(t), 0, true, true, std::vector<uint8_t>(16, 0x5a)});
        }
        std::vector<MuxedPart> parts;
        if (error.empty()) error = MuxPiece(shape, setups, wp.packets, wp.clock, &bytes, &parts);
        if (error.empty() && shape.program_stream) {
            for (const MuxedPart& part : parts) PutPartOnTheClock(wp.packets, part, wp.clock, &bytes);
            TimePesByTheirFirstPicture(wp.packets, wp.from, bytes.size(), &bytes);
        }
        wp.to = bytes.size();
        written.push_back(std::move(wp));
    }
    for (StreamSetup& s : setups) avcodec_parameters_free(&s.par);
    // A damage with no packet to hold it (a program stream may start no PES
    // with the packets it could go in) is left out and told; the truth is
    // the same.
    std::vector<size_t> damaged;
    for (const BadPacket& bad : shape.bad_packets) {
        if (!error.empty()) break;
        const std::string missed = DamagePacket(shape, bad, written, &bytes, &damaged);
        if (!missed.empty() && left_out) left_out->push_back(DescribeBadPacket(bad) + ": " + missed);
    }
    // The data stream's packets lose their timestamps.
    if (error.empty() && shape.untimed_stream && !shape.program_stream) {
        const int pid = 0x100 + (shape.second_sound ? 3 : 2);
        for (const Pes& h : FindPes(bytes, 0, bytes.size(), false))
            if (h.stream == pid) bytes[h.flags] &= 0x3F;
    }
    if (!error.empty()) return error;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? std::string() : "cannot write " + path;
}

RecordingShape ShapeFromSeed(uint64_t seed)
{
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ULL + 1);
    RecordingShape s;
    s.name = "seed " + std::to_string(seed);
    s.program_stream = Chance(rng, 0.3);
    s.video_codec = s.program_stream ? "mpeg2video" : Pick(rng, std::vector<std::string>{"mpeg2video", "libx264"});
    s.audio_codec = s.program_stream ? Pick(rng, std::vector<std::string>{"mp2", "ac3", "libmp3lame"})
                                     : Pick(rng, std::vector<std::string>{"aac", "ac3", "mp2", "libmp3lame"});
    s.sample_rate = Pick(rng, std::vector<int>{48000, 48000, 44100, 32000});
    s.channels = (s.audio_codec == "aac" || s.audio_codec == "ac3") && Chance(rng, 0.3) ? 6 : 2;
    s.second_sound = Chance(rng, 0.2);
    s.untimed_stream = !s.program_stream && Chance(rng, 0.2);
    // Most recordings have a few pieces; some are long chains of short ones.
    const double r = Uniform(rng, 0, 1);
    const int count = r < 0.4   ? std::uniform_int_distribution<int>(1, 3)(rng)
                      : r < 0.85 ? std::uniform_int_distribution<int>(4, 12)(rng)
                                 : std::uniform_int_distribution<int>(13, 120)(rng);
    const bool wrap = Chance(rng, 0.1);
    double clock_end = 0;
    for (int k = 0; k < count; ++k) {
        PieceShape p;
        p.length = Round(count > 12 ? Uniform(rng, 2, 4) : Uniform(rng, 3, 10));
        if (count <= 12 || Chance(rng, 0.1)) ShapeStreams(rng, &p);
        else p.video = p.audio = {0, p.length};
        if (k > 0) {
            const double u = Uniform(rng, 0, 1);
            if (u < 0.35 && clock_end > 2) {
                p.join = JoinKind::kRestart;
                p.restart_clock = Round(Uniform(rng, 0.5, std::min(30.0, clock_end - 1)));
            } else if (u < 0.45) {
                p.join = JoinKind::kLeap;
                p.step = Round(Uniform(rng, 10.5, 3600));
            } else if (u < 0.55 && clock_end > 2) {
                p.join = JoinKind::kStepBack;
                p.step = Round(Uniform(rng, 0.6, std::min(60.0, clock_end - 1)));
            } else if (u < 0.75) {
                p.join = JoinKind::kContinuous;
            } else {
                p.join = JoinKind::kStep;
                p.step = Round(Uniform(rng, 0.04, 0.5), 0.001) * (Chance(rng, 0.5) ? 1 : -1);
            }
            clock_end += p.length;  // rough: enough to keep restarts behind
        } else {
            clock_end = 1.4 + p.length;
        }
        s.pieces.push_back(p);
    }
    if (wrap) {
        double total = 0;
        for (const PieceShape& p : s.pieces) total += p.length;
        s.first_clock = static_cast<double>(kWrap) / kTicks - Round(Uniform(rng, 0.5, std::min(total, 60.0)));
        for (PieceShape& p : s.pieces)  // restarts near zero would be leaps from there
            if (p.join == JoinKind::kRestart || p.join == JoinKind::kStepBack) p.join = JoinKind::kContinuous;
    }
    if (Chance(rng, 0.25)) {
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int i = 0; i < n; ++i) {
            BadPacket b{};
            b.kind = static_cast<BadPacket::Kind>(std::uniform_int_distribution<int>(0, 2)(rng));
            b.video = Chance(rng, 0.6);
            b.piece = std::uniform_int_distribution<size_t>(0, s.pieces.size() - 1)(rng);
            const PieceShape& p = s.pieces[b.piece];
            b.at = Uniform(rng, 0, p.length / 2);
            b.offset = Uniform(rng, 0.1, 5) * (Chance(rng, 0.5) ? 1 : -1);
            if (b.kind == BadPacket::kDts) b.offset = std::fabs(b.offset);  // past its PTS
            s.bad_packets.push_back(b);
        }
    }
    return s;
}

namespace {

PieceShape WholePiece(double length)
{
    PieceShape p;
    p.length = length;
    p.video = p.audio = {0, length};
    return p;
}

struct Named {
    const char* name;
    std::function<void(RecordingShape*)> make;
};

const std::vector<Named>& NamedShapes()
{
    static const std::vector<Named> shapes = {
        // One picture PES of a 30 s TS whose PTS is 0.5 s early / 5 s late;
        // three pictures whose DTS runs 0.5 s past their PTS.
        {"bad-pts-early",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             s->pieces = {WholePiece(30)};
             s->bad_packets = {{BadPacket::kPts, true, 0, 4.0, -0.5}};
         }},
        {"bad-pts-late",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             s->pieces = {WholePiece(30)};
             s->bad_packets = {{BadPacket::kPts, true, 0, 4.0, 5.0}};
         }},
        {"bad-dts-three",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             s->pieces = {WholePiece(30)};
             s->bad_packets = {{BadPacket::kDts, true, 0, 4.0, 0.5},
                               {BadPacket::kDts, true, 0, 11.0, 0.5},
                               {BadPacket::kDts, true, 0, 19.0, 0.5}};
         }},
        // Sound 0-45 s, pictures from 15 s.
        {"pictures-15s-late",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             PieceShape p = WholePiece(45);
             p.video.from = 15;
             s->pieces = {p};
         }},
        // Pictures stop 30 s before a join, the sound runs on; then a whole piece.
        {"pictures-stop-30s-before-join",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             PieceShape p = WholePiece(40);
             p.video.to = 10;
             PieceShape q = WholePiece(10);
             q.restart_clock = 1.4;
             s->pieces = {p, q};
         }},
        // Pictures end 1.5 s before their piece's sound; the next clock starts 0.2 s back.
        {"pictures-end-early-step-back",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             PieceShape p = WholePiece(10);
             p.video.to = 8.5;
             PieceShape q = WholePiece(10);
             q.join = JoinKind::kStep;
             q.step = -0.2;
             s->pieces = {p, q};
         }},
        // The next piece's clock starts 0.2 s before the end of the pictures
        // that stopped 1.5 s before their sound.
        {"pictures-end-early-clock-back-past-them",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             PieceShape p = WholePiece(10);
             p.video.to = 8.5;
             PieceShape q = WholePiece(10);
             q.join = JoinKind::kStepBack;
             q.step = 1.7;
             s->pieces = {p, q};
         }},
        // A program stream of 12.9 s whose pictures drop out for 10.3 s while
        // its sound starts 9 s in; and one of 22 s with a longer tail.
        {"ps-pictures-drop-sound-late",
         [](RecordingShape* s) {
             s->program_stream = true;
             s->audio_codec = "mp2";
             PieceShape p = WholePiece(12.9);
             p.audio.from = 9;
             p.video_gaps = {{1.3, 11.6}};
             s->pieces = {p};
         }},
        {"ps-pictures-drop-sound-late-22s",
         [](RecordingShape* s) {
             s->program_stream = true;
             s->audio_codec = "mp2";
             PieceShape p = WholePiece(22);
             p.audio.from = 9;
             p.video_gaps = {{2.0, 12.3}};
             s->pieces = {p};
         }},
        // Pieces that overlap by 0.04-0.08 s at every join.
        {"overlaps-40-80ms",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             for (int k = 0; k < 6; ++k) {
                 PieceShape p = WholePiece(5);
                 p.join = JoinKind::kStep;
                 p.step = -(0.04 + 0.008 * k);
                 s->pieces.push_back(p);
             }
         }},
        // Sound starting 11 s after the pictures.
        {"sound-11s-late",
         [](RecordingShape* s) {
             s->audio_codec = "aac";
             PieceShape p = WholePiece(20);
             p.audio.from = 11;
             s->pieces = {p};
         }},
        // 72 pieces of 4 s, each clock starting again.
        {"72-pieces",
         [](RecordingShape* s) {
             s->audio_codec = "mp2";
             for (int k = 0; k < 72; ++k) s->pieces.push_back(WholePiece(4));
         }},
        {"100-pieces",
         [](RecordingShape* s) {
             s->video_codec = "libx264";
             s->audio_codec = "aac";
             for (int k = 0; k < 100; ++k) s->pieces.push_back(WholePiece(4));
         }},
        // A clock that wraps at 2^33 inside a piece, three timed streams and an untimed one.
        {"wrap-three-streams",
         [](RecordingShape* s) {
             s->video_codec = "libx264";
             s->audio_codec = "ac3";
             s->channels = 6;
             s->second_sound = true;
             s->untimed_stream = true;
             s->first_clock = static_cast<double>(kWrap) / kTicks - 3.0;
             PieceShape q = WholePiece(6);
             q.join = JoinKind::kContinuous;
             s->pieces = {WholePiece(8), q};
         }},
    };
    return shapes;
}

}  // namespace

RecordingShape NamedShape(const std::string& name)
{
    RecordingShape s;
    for (const Named& n : NamedShapes())
        if (name == n.name) {
            s.name = n.name;
            n.make(&s);
        }
    return s;
}

const std::vector<std::string>& NamedShapeNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const Named& n : NamedShapes()) v.emplace_back(n.name);
        return v;
    }();
    return names;
}

std::string DescribeShape(const RecordingShape& shape, size_t most_pieces)
{
    std::ostringstream os;
    os.precision(6);
    os << shape.name << ": " << (shape.program_stream ? "PS " : "TS ") << shape.video_codec << "+" << shape.audio_codec << " "
       << shape.sample_rate << " Hz " << shape.channels << " ch";
    if (shape.second_sound) os << ", second sound";
    if (shape.untimed_stream && !shape.program_stream) os << ", untimed data";
    if (shape.first_clock > 3600) os << ", clock wraps";
    os << ", " << shape.pieces.size() << " piece(s):";
    static const char* const kJoins[] = {"restart", "leap", "step back", "runs on", "step"};
    for (size_t k = 0; k < shape.pieces.size() && k < most_pieces; ++k) {
        const PieceShape& p = shape.pieces[k];
        os << " [";
        if (k > 0) {
            os << kJoins[static_cast<int>(p.join)];
            if (p.join != JoinKind::kContinuous && p.join != JoinKind::kRestart) os << " " << p.step;
            os << "; ";
        }
        os << p.length << " s";
        if (p.video.from > 0 || p.video.to < p.length) os << ", pictures " << p.video.from << "-" << p.video.to;
        if (p.audio.from > 0 || p.audio.to < p.length) os << ", sound " << p.audio.from << "-" << p.audio.to;
        for (const Span& g : p.video_gaps) os << ", pictures drop " << g.from << "-" << g.to;
        for (const Span& g : p.audio_gaps) os << ", sound drops " << g.from << "-" << g.to;
        os << "]";
    }
    if (shape.pieces.size() > most_pieces) os << " ...";
    for (const BadPacket& b : shape.bad_packets) os << "; " << DescribeBadPacket(b);
    return os.str();
}

std::string DescribeBadPacket(const BadPacket& bad)
{
    static const char* const kBad[] = {"PTS", "DTS", "no timestamp"};
    std::ostringstream os;
    os.precision(6);
    os << "bad " << (bad.video ? "picture " : "sound ") << kBad[bad.kind];
    if (bad.kind != BadPacket::kNoTimestamp) os << " " << std::round(bad.offset * 1000) / 1000 << " s";
    os << " in piece " << bad.piece;
    return os.str();
}
