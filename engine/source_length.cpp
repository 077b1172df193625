#include "engine/source_length.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
}

namespace {

// A run's clock takes a step back longer than this, or a leap ahead longer
// than kLeap, as a new piece of the recording.
constexpr int64_t kStepBack = 100000;  // us
constexpr int64_t kLeap = 10000000;    // us
constexpr int kSteps = 64;             // first looks, at even byte steps
// A step is looked into no closer than this many bytes: what is left at a
// restart counts by its bytes. (Not by time at the file's rate: pieces
// recorded at rates far apart would leave whole pieces to it.)
constexpr int64_t kFinestBytes = 4096;
constexpr int kSampleBudget = 512;  // looks in all: a dozen or so per restart
constexpr int64_t kSlack = 1000000;  // us a step's timestamps may stray from its bytes before it is looked into

class Measure {
public:
    explicit Measure(const LengthSampler& sampler) : sampler_(sampler) {}

    void SetRate(double bytes_per_us) { rate_ = bytes_per_us; }

    bool Sample(int64_t pos, LengthSample* sample)
    {
        if (looks_ >= kSampleBudget) return false;
        ++looks_;
        return sampler_(pos, sample);
    }

    // Counts the step from a to b, looking into it when its timestamps do
    // not agree with its bytes.
    void Step(const LengthSample& a, const LengthSample& b)
    {
        const int64_t bytes = b.pos - a.pos;
        const int64_t dt = b.time - a.time;
        if (!Doubtful(bytes, dt)) {
            Count(bytes, dt, false);
            return;
        }
        LengthSample mid{};
        if (bytes > kFinestBytes && Sample(a.pos + bytes / 2, &mid) && mid.pos > a.pos && mid.pos < b.pos) {
            Step(a, mid);
            Step(mid, b);
            return;
        }
        Count(bytes, dt, Restarts(bytes, dt));
    }

    // The share of the bytes whose time comes from the rate, not from the
    // timestamps.
    double ByBytes() const
    {
        const int64_t all = counted_bytes_ + restart_bytes_;
        return all > 0 ? static_cast<double>(restart_bytes_) / static_cast<double>(all) : 1.0;
    }

    int64_t Length() const
    {
        if (restart_bytes_ == 0) return AV_NOPTS_VALUE;
        const double rate = counted_time_ > 0 && counted_bytes_ > 0
                                ? static_cast<double>(counted_bytes_) / static_cast<double>(counted_time_)
                                : rate_;
        if (rate <= 0) return -1;
        const double length = static_cast<double>(std::max<int64_t>(counted_time_, 0)) +
                              static_cast<double>(restart_bytes_) / rate;
        return static_cast<int64_t>(length);
    }

private:
    // How long bytes last at the rate of the file; < 0 when it is unknown.
    double Expected(int64_t bytes) const { return rate_ > 0 ? static_cast<double>(bytes) / rate_ : -1; }

    bool Restarts(int64_t bytes, int64_t dt) const
    {
        const double expected = Expected(bytes);
        return dt < -kStepBack || static_cast<double>(dt) > static_cast<double>(kLeap) + 4 * std::max(expected, 0.0);
    }

    // A restart, or timestamps that run much faster or slower than the bytes
    // (a restart hidden by a new piece whose clock starts later than the
    // step's first look).
    bool Doubtful(int64_t bytes, int64_t dt) const
    {
        if (Restarts(bytes, dt)) return true;
        const double expected = Expected(bytes);
        if (expected < 0) return false;
        const double t = static_cast<double>(dt);
        return t > 2 * expected + kSlack || t < expected / 2 - kSlack;
    }

    void Count(int64_t bytes, int64_t dt, bool restart)
    {
        if (restart) {
            restart_bytes_ += bytes;
        } else {
            counted_bytes_ += bytes;
            counted_time_ += dt;
        }
    }

    const LengthSampler& sampler_;
    double rate_ = -1;  // bytes per us, from the first looks
    int looks_ = 0;
    int64_t counted_bytes_ = 0, counted_time_ = 0, restart_bytes_ = 0;
};

}  // namespace

int64_t MeasureRestartedLength(int64_t size, LengthSample first, LengthSample end, const LengthSampler& sampler,
                               double* by_bytes)
{
    if (by_bytes) *by_bytes = 1.0;
    if (size <= 0 || end.pos <= first.pos) return -1;
    Measure measure(sampler);
    std::vector<LengthSample> looks{first};
    for (int k = 1; k < kSteps; ++k) {
        const int64_t pos = first.pos + (end.pos - first.pos) * k / kSteps;
        LengthSample s{};
        if (pos > looks.back().pos && measure.Sample(pos, &s) && s.pos > looks.back().pos && s.pos < end.pos)
            looks.push_back(s);
    }
    looks.push_back(end);

    // The file's rate from the steps that go forward: the median, as a step
    // over a restart may show any time.
    std::vector<double> rates;
    for (size_t i = 1; i < looks.size(); ++i) {
        const int64_t dt = looks[i].time - looks[i - 1].time;
        if (dt > 0) rates.push_back(static_cast<double>(looks[i].pos - looks[i - 1].pos) / static_cast<double>(dt));
    }
    if (!rates.empty()) {
        std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
        measure.SetRate(rates[rates.size() / 2]);
    }
    for (size_t i = 1; i < looks.size(); ++i) measure.Step(looks[i - 1], looks[i]);
    if (by_bytes) *by_bytes = measure.ByBytes();
    return measure.Length();
}

namespace {

constexpr int kMaxPacketsPerLook = 4096;
constexpr int64_t kMaxBytesPerLook = 4 << 20;
constexpr int64_t kTailBytes = 1 << 20;

struct FormatCloser {
    void operator()(AVFormatContext* ic) const { avformat_close_input(&ic); }
};

struct PacketFreer {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};

class StreamSampler {
public:
    StreamSampler(AVFormatContext* ic, int id, AVMediaType type) : ic_(ic), id_(id), type_(type), pkt_(av_packet_alloc())
    {
    }

    bool Usable() const { return pkt_ != nullptr; }

    // The first timed packet of the stream at or after pos.
    bool At(int64_t pos, LengthSample* sample)
    {
        if (av_seek_frame(ic_, -1, pos, AVSEEK_FLAG_BYTE) < 0) return false;
        for (int n = 0; n < kMaxPacketsPerLook; ++n) {
            if (av_read_frame(ic_, pkt_.get()) < 0) return false;
            const bool found = Timed() && (pkt_->pos < 0 || pkt_->pos >= pos);
            if (found) {
                sample->pos = pkt_->pos >= 0 ? pkt_->pos : pos;
                sample->time = Time();
            }
            const int64_t at = pkt_->pos;
            av_packet_unref(pkt_.get());
            if (found) return true;
            if (at >= 0 && at - pos > kMaxBytesPerLook) return false;
        }
        return false;
    }

    // Where the stream's last packet in the file ends.
    bool End(int64_t size, LengthSample* sample)
    {
        for (int64_t tail = kTailBytes; tail <= 4 * kTailBytes; tail *= 2) {
            if (av_seek_frame(ic_, -1, std::max<int64_t>(0, size - tail), AVSEEK_FLAG_BYTE) < 0) return false;
            bool found = false;
            while (av_read_frame(ic_, pkt_.get()) >= 0) {
                if (Timed()) {
                    const AVStream* st = ic_->streams[pkt_->stream_index];
                    sample->time = Time() + av_rescale_q(std::max<int64_t>(pkt_->duration, 0), st->time_base,
                                                         AV_TIME_BASE_Q);
                    found = true;
                }
                av_packet_unref(pkt_.get());
            }
            if (found) {
                sample->pos = size;
                return true;
            }
            if (tail >= size) return false;
        }
        return false;
    }

private:
    bool Timed() const
    {
        if (pkt_->stream_index < 0 || static_cast<unsigned>(pkt_->stream_index) >= ic_->nb_streams) return false;
        const AVStream* st = ic_->streams[pkt_->stream_index];
        return st->id == id_ && st->codecpar->codec_type == type_ &&
               (pkt_->dts != AV_NOPTS_VALUE || pkt_->pts != AV_NOPTS_VALUE);
    }

    int64_t Time() const
    {
        const AVStream* st = ic_->streams[pkt_->stream_index];
        const int64_t ts = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
        return av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
    }

    AVFormatContext* ic_;
    int id_;
    AVMediaType type_;
    std::unique_ptr<AVPacket, PacketFreer> pkt_;
};

// The first stream of type (no cover picture); nullptr when none.
const AVStream* FirstStream(const AVFormatContext* ic, AVMediaType type)
{
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return st;
    }
    return nullptr;
}

}  // namespace

// MeasureRestartedLength by the timestamps of one stream of ic; -1 when the
// file cannot be looked into or the stream is not found in it.
static int64_t StreamLength(const AVFormatContext* ic, const AVStream* measured, double* by_bytes)
{
    // A reader of our own: the source's reader stays where probing left it.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return -1;
    // The container's own timestamps are all that is looked at: no parsing
    // of the codec's stream (which, entered anywhere, only complains of what
    // it missed) and no timestamps filled in from earlier packets.
    raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&raw, ic->url, ic->iformat, &options);
    av_dict_free(&options);
    if (opened < 0) return -1;
    std::unique_ptr<AVFormatContext, FormatCloser> own(raw);
    const int64_t size = own->pb ? avio_size(own->pb) : -1;
    if (size <= 0) return -1;

    StreamSampler sampler(own.get(), measured->id, measured->codecpar->codec_type);
    if (!sampler.Usable()) return -1;
    LengthSample first{}, end{};
    if (!sampler.At(0, &first) || !sampler.End(size, &end)) return -1;
    first.pos = 0;
    return MeasureRestartedLength(
        size, first, end, [&sampler](int64_t pos, LengthSample* sample) { return sampler.At(pos, sample); }, by_bytes);
}

int64_t RestartedSourceLength(const AVFormatContext* ic)
{
    if (!ic || !ic->iformat || !ic->url || !(ic->iformat->flags & AVFMT_TS_DISCONT) ||
        (ic->iformat->flags & AVFMT_NO_BYTE_SEEK))
        return AV_NOPTS_VALUE;
    // Pictures and sound are measured apart. One that runs on without a
    // restart shows the timestamps hold: the other only dropped out for a
    // while (its gap is kept, as in the demuxer's length). Else the measure
    // that leans least on the rate: a stream with few timestamps (a program
    // stream's pictures), or missing from some pieces, leaves more of the
    // file to its bytes, which a picture group does not spread evenly.
    int64_t length = AV_NOPTS_VALUE;
    double least = 2.0;
    for (AVMediaType type : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO}) {
        const AVStream* st = FirstStream(ic, type);
        if (!st) continue;
        double by_bytes = 1.0;
        const int64_t measured = StreamLength(ic, st, &by_bytes);
        if (measured == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        if (measured > 0 && by_bytes < least) {
            length = measured;
            least = by_bytes;
        }
    }
    return length;
}
