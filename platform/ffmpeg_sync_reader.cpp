/*
 * Implements the synchronous Windows Media reader interfaces on FFmpeg, decoding an ASF file read
 * through a caller's IStream into uncompressed RGB pictures and 16-bit PCM audio. OpenStream
 * routes the IStream through a custom AVIO context, opens the demuxer and builds one Output per
 * decodable audio or video stream, all switched off at first. The caller selects streams, may call
 * SetRange, then calls GetNextSample repeatedly: it runs Pump to read, decode and convert into the
 * pending_ queue, then hands out the front sample in a reference-counted SampleBuffer. The small
 * helper objects share RefCount and answer QueryInterface only for IUnknown. Close releases
 * everything and also runs from the destructor.
 */
#include "platform/ffmpeg_sync_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/shared/resample_limits.h"
#include "platform/com_ptr.h"

namespace {

// The runtime's 100-ns tick as a rational, so av_rescale_q converts FFmpeg timestamps into the
// units samples carry.
constexpr AVRational kHundredNs = {1, 10000000};
// Size of the AVIO buffer the demuxer reads the IStream through.
constexpr int kIoBufferSize = 64 * 1024;

struct BufferUnref {
    // Drops one reference; for a pooled picture the last drop returns the memory to its pool
    // instead of freeing it.
    void operator()(AVBufferRef* buf) const { av_buffer_unref(&buf); }
};
// A sample's bytes. Pictures come from a pool of the output, so a picture
// the caller has released is filled again without fresh memory.
using SampleBytes = std::unique_ptr<AVBufferRef, BufferUnref>;

// Atomic reference count shared by the small objects below.
class RefCount {
public:
    // Taking a reference needs no ordering, hence relaxed; the acquire-release on Remove makes
    // every earlier write visible to the thread that deletes.
    ULONG Add() { return static_cast<ULONG>(count_.fetch_add(1, std::memory_order_relaxed) + 1); }
    // Returns the references left; the caller deletes the object at 0.
    ULONG Remove() { return static_cast<ULONG>(count_.fetch_sub(1, std::memory_order_acq_rel) - 1); }

private:
    // Starts at 1, so a newly constructed object already carries its creator's reference and must
    // not be AddRef'd again.
    std::atomic<int32_t> count_{1};
};

// Answers only IUnknown, with self and one added reference; any other id, the object's own
// interface included, gets E_NOINTERFACE and a null out-pointer.
template <class Interface>
HRESULT QueryOnly(Interface* self, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

class SampleBuffer final : public INSSBuffer {
public:
    // size may be less than the buffer's allocation: audio buffers are sized for the resampler's
    // capacity but only the converted samples count.
    SampleBuffer(SampleBytes bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return QueryOnly(this, riid, object); }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override
    {
        const ULONG left = refs_.Remove();
        // Deleting on the last release also drops bytes_, which sends a pooled picture back to its
        // pool.
        if (left == 0) delete this;
        return left;
    }
    // The length given is size_, not the allocation; the pointer is null when no bytes are held.
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override
    {
        if (!buffer || !length) return E_POINTER;
        *buffer = bytes_ ? bytes_->data : nullptr;
        *length = static_cast<DWORD>(size_);
        return S_OK;
    }

private:
    ~SampleBuffer() = default;
    RefCount refs_;
    SampleBytes bytes_;
    size_t size_;
};

class OutputProps final : public IWMOutputMediaProps {
public:
    OutputProps(const WM_MEDIA_TYPE& type, std::vector<uint8_t> format) : type_(type), format_(std::move(format)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return QueryOnly(this, riid, object); }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override
    {
        const ULONG left = refs_.Remove();
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override
    {
        if (!size) return E_POINTER;
        const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + format_.size());
        // A null type asks for the size only, the first of the usual two calls.
        if (!type) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed) {
            *size = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        *type = type_;
        // The format bytes go directly after the struct inside the caller's block, and pbFormat is
        // pointed there, so the result is valid only while that block is.
        BYTE* block = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
        std::memcpy(block, format_.data(), format_.size());
        type->cbFormat = static_cast<ULONG>(format_.size());
        type->pbFormat = block;
        *size = needed;
        return S_OK;
    }

private:
    ~OutputProps() = default;
    RefCount refs_;
    WM_MEDIA_TYPE type_;
    std::vector<uint8_t> format_;
};

class StreamConfig final : public IWMStreamConfig {
public:
    StreamConfig(const GUID& type, WORD number) : type_(type), number_(number) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return QueryOnly(this, riid, object); }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override
    {
        const ULONG left = refs_.Remove();
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetStreamType(GUID* type) override
    {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    HRESULT GetStreamNumber(WORD* number) override
    {
        if (!number) return E_POINTER;
        *number = number_;
        return S_OK;
    }

private:
    ~StreamConfig() = default;
    RefCount refs_;
    GUID type_;
    WORD number_;
};

// A converted sample waiting to be handed out; output is its Output's index in outputs_, number
// the ASF stream number.
struct Sample {
    WORD number;
    DWORD output;
    QWORD time;      // 100 ns
    QWORD duration;  // 100 ns
    SampleBytes bytes;
    size_t size;
};

// One decodable stream of the file and what it is turned into.
struct Output {
    // Borrowed from ic_ and valid until Close; dec, sws, swr and pictures are owned here and freed
    // in Close, the last three created on the first frame that needs them.
    AVStream* st = nullptr;
    WORD number = 0;
    bool video = false;
    bool selected = false;  // only streams turned on are read and decoded
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    // Video output: picture size, bytes per row, frame time (100 ns); the
    // pool of bottom-up pictures and the top-down picture the scaler writes.
    int width = 0, height = 0, row_bytes = 0;
    int64_t frame_time = 0;
    AVBufferPool* pictures = nullptr;
    std::vector<uint8_t> scaled;
    // Audio output.
    int channels = 0, sample_rate = 0;
    int64_t next_time = 0;  // where a sample without a timestamp starts
    // cbFormat counts format's bytes; pbFormat is filled in by GetMediaType per call.
    WM_MEDIA_TYPE type{};
    std::vector<uint8_t> format;
};

class FfmpegSyncReader final : public IWMSyncReader, public IWMProfile, public IWMHeaderInfo {
public:
    // options_ is read in AddOutput to pick the video bit depth.
    explicit FfmpegSyncReader(const FfmpegSyncReaderOptions& options) : options_(options) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        // IUnknown always answers with the IWMSyncReader base, so every IUnknown query yields the
        // same pointer.
        if (riid == IID_IUnknown) *object = static_cast<IWMSyncReader*>(this);
        else if (riid == IID_IWMProfile) *object = static_cast<IWMProfile*>(this);
        else if (riid == IID_IWMHeaderInfo) *object = static_cast<IWMHeaderInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // One reference is added only on success, the one the caller receives.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override
    {
        const ULONG left = refs_.Remove();
        if (left == 0) delete this;
        return left;
    }

    HRESULT OpenStream(IStream* stream) override;
    HRESULT Close() override;
    HRESULT GetOutputNumberForStream(WORD stream_number, DWORD* output) override;
    HRESULT GetOutputProps(DWORD output, IWMOutputMediaProps** props) override;
    HRESULT SetStreamsSelected(WORD count, WORD* stream_numbers, WMT_STREAM_SELECTION* selections) override;
    HRESULT SetReadStreamSamples(WORD stream_number, BOOL compressed) override;
    HRESULT GetNextSample(WORD stream_number, INSSBuffer** sample, QWORD* time, QWORD* duration, DWORD* flags,
                          DWORD* output, WORD* sample_stream_number) override;
    HRESULT SetRange(QWORD start, int64_t duration) override;

    HRESULT GetStreamCount(DWORD* count) override;
    HRESULT GetStream(DWORD index, IWMStreamConfig** config) override;

    HRESULT GetAttributeByName(WORD* stream_number, const char16_t* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                               WORD* length) override;

private:
    // Private: only Release deletes, and Close frees the FFmpeg state first.
    ~FfmpegSyncReader() { Close(); }

    static int ReadCallback(void* opaque, uint8_t* buf, int size);
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence);

    bool AddOutput(AVStream* st);
    Output* FindOutput(WORD number);
    int Pump();
    int DecodeInto(Output& out, const AVPacket* pkt);
    int ConvertVideo(Output& out, const AVFrame* frame);
    int ConvertAudio(Output& out, const AVFrame* frame);
    void Queue(Output& out, int64_t time, int64_t duration, SampleBytes bytes, size_t size);
    int64_t SampleTime(const Output& out, const AVFrame* frame) const;

    RefCount refs_;
    FfmpegSyncReaderOptions options_;
    ComPtr<IStream> stream_;
    AVIOContext* avio_ = nullptr;
    AVFormatContext* ic_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    // An output number is an index into outputs_, so its order must not change while the file is
    // open.
    std::vector<Output> outputs_;
    // Samples of all selected streams in the order they were decoded.
    std::deque<Sample> pending_;
    // Set once the demuxer has ended and the decoders are drained; cleared by SetRange and Close.
    bool demux_done_ = false;
    int64_t range_start_ = 0;  // samples ending before this are dropped (100 ns)
    int64_t range_end_ = 0;    // 0: to the end; else samples from here are not given
};

int FfmpegSyncReader::ReadCallback(void* opaque, uint8_t* buf, int size)
{
    // opaque is the reader passed to avio_alloc_context in OpenStream.
    auto* self = static_cast<FfmpegSyncReader*>(opaque);
    ULONG got = 0;
    if (FAILED(self->stream_->Read(buf, static_cast<ULONG>(size), &got))) return AVERROR(EIO);
    // A read of zero bytes is reported as end of file, a failed read as an I/O error.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t FfmpegSyncReader::SeekCallback(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<FfmpegSyncReader*>(opaque);
    // AVSEEK_SIZE asks for the total length without moving; Stat without a name leaves no string
    // to free.
    if (whence & AVSEEK_SIZE) {
        STATSTG st{};
        if (FAILED(self->stream_->Stat(&st, STATFLAG_NONAME))) return AVERROR(ENOSYS);
        return static_cast<int64_t>(st.cbSize);
    }
    DWORD origin;
    // AVSEEK_FORCE is only a hint, so it is masked off before mapping the origin.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = STREAM_SEEK_SET; break;
    case SEEK_CUR: origin = STREAM_SEEK_CUR; break;
    case SEEK_END: origin = STREAM_SEEK_END; break;
    default: return AVERROR(EINVAL);
    }
    uint64_t pos = 0;
    if (FAILED(self->stream_->Seek(offset, origin, &pos))) return AVERROR(EIO);
    // AVIO expects the new absolute position.
    return static_cast<int64_t>(pos);
}

HRESULT FfmpegSyncReader::OpenStream(IStream* stream)
{
    if (!stream) return E_INVALIDARG;
    // One open file at a time; Close clears ic_, allowing another OpenStream.
    if (ic_) return NS_E_INVALID_REQUEST;
    // AddRef before Adopt: the reader holds its own reference while the caller keeps theirs.
    stream->AddRef();
    stream_ = ComPtr<IStream>::Adopt(stream);

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    // A write flag of 0 and no write callback give a read-only context; the buffer belongs to the
    // context once it exists, so only a failed context allocation frees it here.
    if (buffer) avio_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr, &SeekCallback);
    if (!avio_) {
        av_free(buffer);
        // Close accepts partial state: each free it calls takes null and resets its pointer.
        Close();
        return E_OUTOFMEMORY;
    }
    ic_ = avformat_alloc_context();
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!ic_ || !pkt_ || !frame_) {
        Close();
        return E_OUTOFMEMORY;
    }
    ic_->pb = avio_;
    // With custom I/O, closing the input leaves pb alone, so avio_ is freed separately in Close.
    ic_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only Windows Media (ASF) files are this runtime's files.
    if (avformat_open_input(&ic_, "", av_find_input_format("asf"), nullptr) < 0) {
        // ic_ is freed by a failed open.
        Close();
        return NS_E_INVALID_INPUT_FORMAT;
    }
    // Probing fills in codec parameters such as picture size and frame rate, which AddOutput
    // reads.
    if (avformat_find_stream_info(ic_, nullptr) < 0) {
        Close();
        return NS_E_INVALID_INPUT_FORMAT;
    }
    // Every stream starts switched off: the demuxer drops its packets until
    // SetStreamsSelected turns it on, so nothing unchosen is decoded.
    for (unsigned i = 0; i < ic_->nb_streams; ++i) {
        AVStream* st = ic_->streams[i];
        st->discard = AVDISCARD_ALL;
        // A stream AddOutput refuses (neither audio nor video, no decoder, bad size or channel
        // count) is just left out.
        AddOutput(st);
    }
    if (outputs_.empty()) {
        Close();
        return NS_E_INVALID_INPUT_FORMAT;
    }
    return S_OK;
}

bool FfmpegSyncReader::AddOutput(AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    // Attached cover pictures are typed as video but are excluded.
    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!video && !audio) return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;

    Output out;
    out.st = st;
    out.video = video;
    // ASF numbers its streams from 1; the demuxer keeps that number as the id.
    out.number = (st->id > 0 && st->id < 128) ? static_cast<WORD>(st->id) : static_cast<WORD>(st->index + 1);
    // A clash with an earlier output's number falls back to the index-based number.
    for (const Output& o : outputs_)
        if (o.number == out.number) out.number = static_cast<WORD>(st->index + 1);
    out.dec = avcodec_alloc_context3(codec);
    if (!out.dec) return false;
    if (avcodec_parameters_to_context(out.dec, par) < 0 || avcodec_open2(out.dec, codec, nullptr) < 0) {
        avcodec_free_context(&out.dec);
        return false;
    }

    if (video) {
        // Any bit count other than 32 gives 24-bit pictures.
        const int bits = options_.video_bit_count == 32 ? 32 : 24;
        out.width = par->width;
        out.height = par->height;
        if (out.width <= 0 || out.height <= 0 || av_image_check_size(out.width, out.height, 0, nullptr) < 0) {
            avcodec_free_context(&out.dec);
            return false;
        }
        // Rows carry no padding: a width of 641 at 24 bits gives 1923 bytes per row.
        out.row_bytes = out.width * bits / 8;
        const AVRational rate = av_guess_frame_rate(ic_, st, nullptr);
        // Whole 100-ns units, truncated as the runtime gives them: 24 fps is
        // 416666, so a reader dividing back gets 24.00004, not 23.99998.
        out.frame_time =
            (rate.num > 0 && rate.den > 0) ? av_rescale_rnd(10000000, rate.den, rate.num, AV_ROUND_DOWN) : 0;

        VIDEOINFOHEADER vih{};
        vih.rcSource = {0, 0, out.width, out.height};
        vih.rcTarget = vih.rcSource;
        vih.AvgTimePerFrame = out.frame_time;
        // Bits per second of the raw pictures: 640 x 480 at 24 bits and 25 fps gives 1920 * 480 *
        // 8 * 25 = 184,320,000; an unknown rate counts as 1 fps, and the result is capped at
        // UINT32_MAX.
        vih.dwBitRate = static_cast<DWORD>(
            std::min<int64_t>(int64_t{out.row_bytes} * out.height * 8 * (rate.num > 0 ? rate.num : 1) /
                                  (rate.den > 0 ? rate.den : 1),
                              UINT32_MAX));
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = out.width;
        // A positive height marks bottom-up rows, which ConvertVideo produces by flipping.
        vih.bmiHeader.biHeight = out.height;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = static_cast<WORD>(bits);
        // 0 is the uncompressed RGB code.
        vih.bmiHeader.biCompression = 0;
        vih.bmiHeader.biSizeImage = static_cast<DWORD>(out.row_bytes * out.height);
        out.format.resize(sizeof(vih));
        std::memcpy(out.format.data(), &vih, sizeof(vih));
        out.type.majortype = WMMEDIATYPE_Video;
        out.type.subtype = bits == 32 ? WMMEDIASUBTYPE_RGB32 : WMMEDIASUBTYPE_RGB24;
        out.type.bFixedSizeSamples = 1;
        out.type.lSampleSize = vih.bmiHeader.biSizeImage;
        out.type.formattype = WMFORMAT_VideoInfo;
    } else {
        out.channels = par->ch_layout.nb_channels;
        out.sample_rate = par->sample_rate;
        // More than 8 channels, or no channel count or rate, leaves the stream out.
        if (out.channels <= 0 || out.channels > 8 || out.sample_rate <= 0) {
            avcodec_free_context(&out.dec);
            return false;
        }
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = static_cast<WORD>(out.channels);
        wfx.nSamplesPerSec = static_cast<DWORD>(out.sample_rate);
        // Always 16-bit: stereo at 48 kHz gives a block of 4 bytes and 192,000 bytes per second.
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = static_cast<WORD>(out.channels * 2);
        wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
        wfx.cbSize = 0;
        out.format.resize(sizeof(wfx));
        std::memcpy(out.format.data(), &wfx, sizeof(wfx));
        out.type.majortype = WMMEDIATYPE_Audio;
        out.type.subtype = WMMEDIASUBTYPE_PCM;
        out.type.bFixedSizeSamples = 1;
        out.type.lSampleSize = wfx.nBlockAlign;
        out.type.formattype = WMFORMAT_WaveFormatEx;
    }
    out.type.cbFormat = static_cast<ULONG>(out.format.size());
    // push_back can throw; the decoder is freed then, as no Output owns it.
    try {
        outputs_.push_back(std::move(out));
    } catch (const std::bad_alloc&) {
        avcodec_free_context(&out.dec);
        return false;
    }
    return true;
}

HRESULT FfmpegSyncReader::Close()
{
    for (Output& out : outputs_) {
        avcodec_free_context(&out.dec);
        sws_freeContext(out.sws);
        swr_free(&out.swr);
        // Pictures still held by callers keep the pool alive until released.
        av_buffer_pool_uninit(&out.pictures);
    }
    outputs_.clear();
    pending_.clear();
    avformat_close_input(&ic_);
    if (avio_) {
        // Freed through the context because AVIO may have replaced the buffer allocated in
        // OpenStream.
        av_freep(&avio_->buffer);
        avio_context_free(&avio_);
    }
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    // The IStream reference goes last, once no callback can run.
    stream_.Reset();
    demux_done_ = false;
    // Leaves the reader as a fresh one, ready for another OpenStream.
    range_start_ = range_end_ = 0;
    return S_OK;
}

Output* FfmpegSyncReader::FindOutput(WORD number)
{
    for (Output& out : outputs_)
        if (out.number == number) return &out;
    return nullptr;
}

HRESULT FfmpegSyncReader::GetOutputNumberForStream(WORD stream_number, DWORD* output)
{
    if (!output) return E_POINTER;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].number == stream_number) {
            *output = static_cast<DWORD>(i);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT FfmpegSyncReader::GetOutputProps(DWORD output, IWMOutputMediaProps** props)
{
    if (!props) return E_POINTER;
    *props = nullptr;
    if (output >= outputs_.size()) return E_INVALIDARG;
    const Output& out = outputs_[output];
    // The props hold copies of the type and format, so they outlive Close; the caller gets the
    // single reference.
    auto* made = new (std::nothrow) OutputProps(out.type, out.format);
    if (!made) return E_OUTOFMEMORY;
    *props = made;
    return S_OK;
}

HRESULT FfmpegSyncReader::SetStreamsSelected(WORD count, WORD* stream_numbers, WMT_STREAM_SELECTION* selections)
{
    if (!stream_numbers || !selections) return E_POINTER;
    // All numbers are checked before any change, so one bad number leaves every selection as it
    // was.
    for (WORD i = 0; i < count; ++i)
        if (!FindOutput(stream_numbers[i])) return E_INVALIDARG;
    for (WORD i = 0; i < count; ++i) {
        Output* out = FindOutput(stream_numbers[i]);
        // Any value other than WMT_OFF counts as on.
        out->selected = selections[i] != WMT_OFF;
        // The demuxer then returns packets only for selected streams.
        out->st->discard = out->selected ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    // Samples already decoded for a stream just turned off are dropped.
    std::erase_if(pending_, [this](const Sample& s) {
        const Output* out = FindOutput(s.number);
        return !out || !out->selected;
    });
    return S_OK;
}

HRESULT FfmpegSyncReader::SetReadStreamSamples(WORD stream_number, BOOL compressed)
{
    if (!FindOutput(stream_number)) return E_INVALIDARG;
    // Only decompressed samples are offered.
    return compressed ? E_NOTIMPL : S_OK;
}

int64_t FfmpegSyncReader::SampleTime(const Output& out, const AVFrame* frame) const
{
    const int64_t pts = frame->best_effort_timestamp;
    // Without a timestamp the frame follows straight on from the previous sample of its stream.
    if (pts == AV_NOPTS_VALUE) return out.next_time;
    int64_t t = av_rescale_q(pts, out.st->time_base, kHundredNs);
    // Times count from the file's start: with a start time of 3 s, a frame at 3.5 s gives
    // 5,000,000; anything earlier is clamped to 0.
    if (ic_->start_time != AV_NOPTS_VALUE) t -= av_rescale_q(ic_->start_time, AV_TIME_BASE_Q, kHundredNs);
    return std::max<int64_t>(t, 0);
}

void FfmpegSyncReader::Queue(Output& out, int64_t time, int64_t duration, SampleBytes bytes, size_t size)
{
    // Advanced even for samples dropped below, so frames without timestamps still follow on.
    out.next_time = time + duration;
    // After a range was set: what ends before its start is not given, and
    // what starts at or after its end is not either.
    if (time + duration <= range_start_ && !(duration == 0 && time == range_start_)) return;
    if (range_end_ > 0 && time >= range_end_) return;
    // out refers into outputs_, so the pointer difference is its output number.
    const DWORD output = static_cast<DWORD>(&out - outputs_.data());
    pending_.push_back(Sample{out.number, output, static_cast<QWORD>(time), static_cast<QWORD>(duration),
                              std::move(bytes), size});
}

int FfmpegSyncReader::ConvertVideo(Output& out, const AVFrame* frame)
{
    // The bit depth is recovered from row_bytes: width * 4 means 32-bit BGRA, otherwise BGR24.
    const AVPixelFormat dst_fmt = out.row_bytes == out.width * 4 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // Rebuilt only when the incoming size or format changes; output is always scaled to the
    // header's width and height.
    out.sws = sws_getCachedContext(out.sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   out.width, out.height, dst_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!out.sws) return AVERROR(EINVAL);
    const size_t row = static_cast<size_t>(out.row_bytes);
    const size_t rows = static_cast<size_t>(out.height);
    const size_t size = row * rows;
    // Both buffers are reused from picture to picture: fresh memory for every
    // picture of a large video costs far more than decoding it.
    if (out.scaled.size() != size) out.scaled.resize(size);
    // Created on the first picture; every picture of an output has the same size, so one pool size
    // serves them all.
    if (!out.pictures) out.pictures = av_buffer_pool_init(size, av_buffer_alloc);
    // A failed pool is tried again on the next picture.
    SampleBytes bytes(out.pictures ? av_buffer_pool_get(out.pictures) : nullptr);
    if (!bytes) return AVERROR(ENOMEM);
    uint8_t* dst[4] = {out.scaled.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {out.row_bytes, 0, 0, 0};
    // The scaler writes top-down into scaled; its return is the number of rows written.
    if (sws_scale(out.sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride) <= 0)
        return AVERROR(EINVAL);
    // Pictures leave the runtime bottom-up: the last row first.
    for (size_t i = 0; i < rows; ++i) std::memcpy(bytes->data + i * row, &out.scaled[(rows - 1 - i) * row], row);
    // The packet's duration when known, else the frame time, which can be 0.
    const int64_t duration = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, out.st->time_base, kHundredNs)
                                                     : out.frame_time;
    Queue(out, SampleTime(out, frame), duration, std::move(bytes), size);
    return 0;
}

int FfmpegSyncReader::ConvertAudio(Output& out, const AVFrame* frame)
{
    if (!out.swr) {
        // Built from the first frame's layout, format and rate; when ResamplerTakes refuses the
        // rate pair the frame fails.
        if (!ResamplerTakes(frame->sample_rate, out.sample_rate)) return AVERROR(EINVAL);
        AVChannelLayout layout{};
        AVChannelLayout in_layout{};
        // Output uses the default layout for the channel count; the input layout is copied from
        // the frame.
        av_channel_layout_default(&layout, out.channels);
        int ret = av_channel_layout_copy(&in_layout, &frame->ch_layout);
        if (ret >= 0)
            ret = swr_alloc_set_opts2(&out.swr, &layout, AV_SAMPLE_FMT_S16, out.sample_rate, &in_layout,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&in_layout);
        // On failure the resampler is freed, so the next frame tries again.
        if (ret < 0 || (ret = swr_init(out.swr)) < 0) {
            swr_free(&out.swr);
            return ret < 0 ? ret : AVERROR(EINVAL);
        }
    }
    // Capacity includes samples the resampler still holds; the allocation is at least one byte.
    const int capacity = swr_get_out_samples(out.swr, frame->nb_samples);
    if (capacity < 0) return capacity;
    const size_t frame_bytes = static_cast<size_t>(out.channels) * 2;
    SampleBytes bytes(av_buffer_alloc(std::max<size_t>(static_cast<size_t>(capacity) * frame_bytes, 1)));
    if (!bytes) return AVERROR(ENOMEM);
    uint8_t* dst[1] = {bytes->data};
    const int got = swr_convert(out.swr, dst, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) return got;
    // The resampler may hold everything back; nothing is queued then.
    if (got == 0) return 0;
    int64_t time = SampleTime(out, frame);
    int64_t samples = got;
    // The block that holds the start of a range begins exactly there: sound
    // from before it would play ahead of the first picture.
    if (time < range_start_) {
        // Range at 1 s, block at 0.98 s, 48 kHz: skip = 960 samples; from 1024 converted, 64
        // remain, starting at exactly 1 s.
        const int64_t skip = av_rescale(range_start_ - time, out.sample_rate, 10000000);
        if (skip >= samples) {
            // A block wholly before the range is dropped but still advances next_time.
            out.next_time = time + av_rescale(samples, 10000000, out.sample_rate);
            return 0;
        }
        if (skip > 0) {
            // Shifts the kept samples to the front of the buffer.
            std::memmove(bytes->data, bytes->data + static_cast<size_t>(skip) * frame_bytes,
                         static_cast<size_t>(samples - skip) * frame_bytes);
            samples -= skip;
            time = range_start_;
        }
    }
    // 64 samples at 48 kHz give 13333.
    const int64_t duration = av_rescale(samples, 10000000, out.sample_rate);
    Queue(out, time, duration, std::move(bytes), static_cast<size_t>(samples) * frame_bytes);
    return 0;
}

int FfmpegSyncReader::DecodeInto(Output& out, const AVPacket* pkt)
{
    // A null packet puts the decoder into drain mode.
    int ret = avcodec_send_packet(out.dec, pkt);
    // A damaged packet is skipped, as a player would; the stream goes on.
    if (ret < 0 && ret != AVERROR_EOF) return ret == AVERROR(ENOMEM) ? ret : 0;
    for (;;) {
        ret = avcodec_receive_frame(out.dec, frame_);
        // EAGAIN means the decoder needs more input; EOF means it is fully drained.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
        // Decode errors other than out-of-memory are dropped and the stream goes on.
        if (ret < 0) return ret == AVERROR(ENOMEM) ? ret : 0;
        ret = out.video ? ConvertVideo(out, frame_) : ConvertAudio(out, frame_);
        // frame_ is shared by all outputs, so it is emptied before the next receive.
        av_frame_unref(frame_);
        if (ret < 0) return ret;
    }
}

// Reads and decodes until at least one sample is waiting or the file ended.
int FfmpegSyncReader::Pump()
{
    while (pending_.empty() && !demux_done_) {
        int ret = av_read_frame(ic_, pkt_);
        if (ret < 0) {
            // A read error still counts as end of file when AVIO reports it has reached the end.
            if (ret != AVERROR_EOF && !avio_feof(ic_->pb)) return ret;
            for (Output& out : outputs_)
                if (out.selected && (ret = DecodeInto(out, nullptr)) < 0) return ret;
            demux_done_ = true;
            // No more av_read_frame calls until SetRange or Close clears this.
            break;
        }
        for (Output& out : outputs_) {
            // A packet of an unselected stream is released undecoded; ret keeps av_read_frame's
            // non-negative result.
            if (out.st->index == pkt_->stream_index && out.selected) {
                ret = DecodeInto(out, pkt_);
                break;
            }
        }
        av_packet_unref(pkt_);
        if (ret < 0) return ret;
        if (range_end_ > 0 && !pending_.empty() && pending_.front().time >= static_cast<QWORD>(range_end_))
            demux_done_ = true;
    }
    return 0;
}

HRESULT FfmpegSyncReader::GetNextSample(WORD stream_number, INSSBuffer** sample, QWORD* time, QWORD* duration,
                                        DWORD* flags, DWORD* output, WORD* sample_stream_number)
{
    if (!sample || !time || !duration) return E_POINTER;
    *sample = nullptr;
    if (!ic_) return NS_E_INVALID_REQUEST;
    // Reading one chosen stream's samples is not offered: every caller here
    // reads the samples of all selected streams in file order.
    if (stream_number != 0) return E_NOTIMPL;
    // One pump can queue several samples; later calls hand them out without reading.
    const int ret = Pump();
    // Out-of-memory keeps its own code; every other FFmpeg error becomes E_FAIL.
    if (ret < 0) return ret == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
    if (pending_.empty()) return NS_E_NO_MORE_SAMPLES;

    Sample s = std::move(pending_.front());
    pending_.pop_front();
    auto* buffer = new (std::nothrow) SampleBuffer(std::move(s.bytes), s.size);
    if (!buffer) return E_OUTOFMEMORY;
    *sample = buffer;
    *time = s.time;
    *duration = s.duration;
    // No flags are ever set.
    if (flags) *flags = 0;
    if (output) *output = s.output;
    if (sample_stream_number) *sample_stream_number = s.number;
    return S_OK;
}

HRESULT FfmpegSyncReader::SetRange(QWORD start, int64_t duration)
{
    if (!ic_) return NS_E_INVALID_REQUEST;
    // Starts above half the int64 range and negative durations are refused.
    if (start > static_cast<QWORD>(INT64_MAX / 2) || duration < 0) return E_INVALIDARG;
    // 5 s (50,000,000) becomes 5,000,000 microseconds, then moves by the file's start time.
    int64_t target = av_rescale_q(static_cast<int64_t>(start), kHundredNs, AV_TIME_BASE_Q);
    if (ic_->start_time != AV_NOPTS_VALUE) target += ic_->start_time;
    // Back to the key frame at or before the start; what lies between is
    // decoded and dropped so that the first sample given starts there.
    if (av_seek_frame(ic_, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(ic_, -1, INT64_MIN, target, target, 0) < 0)
        return E_FAIL;
    for (Output& out : outputs_) {
        // Flushing drops frames buffered from before the seek; frames without timestamps then
        // count from start.
        avcodec_flush_buffers(out.dec);
        out.next_time = static_cast<int64_t>(start);
    }
    pending_.clear();
    demux_done_ = false;
    range_start_ = static_cast<int64_t>(start);
    // A duration of 0 reads to the end.
    range_end_ = duration > 0 ? range_start_ + duration : 0;
    return S_OK;
}

HRESULT FfmpegSyncReader::GetStreamCount(DWORD* count)
{
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(outputs_.size());
    return S_OK;
}

HRESULT FfmpegSyncReader::GetStream(DWORD index, IWMStreamConfig** config)
{
    if (!config) return E_POINTER;
    *config = nullptr;
    if (index >= outputs_.size()) return E_INVALIDARG;
    const Output& out = outputs_[index];
    auto* made = new (std::nothrow) StreamConfig(out.video ? WMMEDIATYPE_Video : WMMEDIATYPE_Audio, out.number);
    if (!made) return E_OUTOFMEMORY;
    *config = made;
    return S_OK;
}

// Writes one attribute value the way the runtime hands them out: the size
// alone when no buffer is given, ASF_E_BUFFERTOOSMALL when it is too small.
HRESULT GiveAttribute(WMT_ATTR_DATATYPE kind, const void* bytes, WORD size, WMT_ATTR_DATATYPE* type, BYTE* value,
                      WORD* length)
{
    *type = kind;
    if (!value) {
        *length = size;
        return S_OK;
    }
    if (*length < size) {
        *length = size;
        return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(value, bytes, size);
    *length = size;
    return S_OK;
}

HRESULT FfmpegSyncReader::GetAttributeByName(WORD* stream_number, const char16_t* name, WMT_ATTR_DATATYPE* type,
                                             BYTE* value, WORD* length)
{
    if (!stream_number || !name || !type || !length) return E_POINTER;
    if (!ic_) return NS_E_INVALID_REQUEST;
    const std::u16string_view attribute(name);
    // Stream 0 means the file itself, which offers only Duration.
    if (*stream_number == 0) {
        if (attribute != u"Duration" || ic_->duration == AV_NOPTS_VALUE || ic_->duration < 0) return ASF_E_NOTFOUND;
        // 2.5 s is 2,500,000 microseconds, given as 25,000,000.
        const QWORD duration = static_cast<QWORD>(ic_->duration) * 10;  // microseconds to 100 ns
        return GiveAttribute(WMT_TYPE_QWORD, &duration, sizeof(duration), type, value, length);
    }
    // A video stream's pixel shape, as its header gives it (or, without one,
    // as its sequence header does); none when the file says nothing.
    const Output* out = FindOutput(*stream_number);
    const bool x = attribute == u"AspectRatioX";
    if (!out || !out->video || (!x && attribute != u"AspectRatioY")) return ASF_E_NOTFOUND;
    AVRational sar = out->st->sample_aspect_ratio;
    // The stream header's ratio wins; the codec's is used only when it is missing or invalid.
    if (sar.num <= 0 || sar.den <= 0) sar = out->st->codecpar->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) return ASF_E_NOTFOUND;
    // A pixel shape of 10:11 gives 10 for X and 11 for Y.
    const DWORD ratio = static_cast<DWORD>(x ? sar.num : sar.den);
    return GiveAttribute(WMT_TYPE_DWORD, &ratio, sizeof(ratio), type, value, length);
}

}  // namespace

HRESULT CreateFfmpegSyncReader(const FfmpegSyncReaderOptions& options, IWMSyncReader** reader)
{
    if (!reader) return E_POINTER;
    // On success the caller holds the single reference; on failure *reader is null.
    auto* made = new (std::nothrow) FfmpegSyncReader(options);
    *reader = made;
    return made ? S_OK : E_OUTOFMEMORY;
}
