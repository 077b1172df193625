/*
 * Reads a Windows Media file through the runtime's synchronous reader and hands the source layer
 * at most one raw video stream and one audio stream. wmv_read_header opens a reader over a
 * CROStream, takes the profile's audio and video stream numbers, asks the runtime for decompressed
 * output of each and builds matching AVStreams, then leaves reader and stream in the
 * WmvReaderContext. wmv_read_packet pulls samples in file order, turning video rows top-down into
 * buffers from the context's pool and copying audio as is. wmv_read_seek and wmv_read_packet both
 * use ctx->reader, so they need a successful header first; wmv_read_close releases what the header
 * kept.
 */
#include "engine/source/wmv_input.h"

#include <climits>
#include <cstring>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "engine/source/cro_stream.h"
#include "platform/com_ptr.h"
#include "platform/wm_runtime.h"

namespace {

// The runtime gives sample times and durations in 100-ns units, so this is both streams' time base
// and the unit seeks are converted to.
constexpr AVRational kHundredNs = {1, 10000000};
// GetOutputMediaType passes this as the capacity and rejects a reported size above it.
constexpr DWORD kMediaTypeBufferSize = 16384;

// A media type and its format block, as the runtime writes them.
struct alignas(8) MediaTypeBuffer {
    // Aligned to 8 so the WM_MEDIA_TYPE the runtime writes at the start can be read at its own
    // alignment.
    BYTE bytes[kMediaTypeBufferSize];
};

// The runtime's type record and its format block, checked to lie inside the
// bytes it reported.
struct MediaType {
    WM_MEDIA_TYPE type;
    // Points into the MediaTypeBuffer it was read from, so it is valid only while that buffer
    // lives.
    const BYTE* format;
    ULONG format_size;
};

// Every runtime failure becomes AVERROR_EXTERNAL; the HRESULT itself is dropped.
int RuntimeError(HRESULT) { return AVERROR_EXTERNAL; }

int GetOutputMediaType(IWMSyncReader* reader, int stream_number, MediaTypeBuffer* buffer, MediaType* out)
{
    DWORD output = 0;
    HRESULT hr = reader->GetOutputNumberForStream(static_cast<WORD>(stream_number), &output);
    if (FAILED(hr)) return RuntimeError(hr);
    ComPtr<IWMOutputMediaProps> props;
    hr = reader->GetOutputProps(output, props.Put());
    if (FAILED(hr) || !props) return RuntimeError(hr);
    DWORD size = sizeof(buffer->bytes);
    // The type record starts from zeros before the runtime fills it.
    std::memset(buffer->bytes, 0, sizeof(WM_MEDIA_TYPE));
    hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer->bytes), &size);
    if (FAILED(hr)) return RuntimeError(hr);
    // size goes in as the capacity and comes back as the bytes written; fewer than a whole
    // WM_MEDIA_TYPE leaves no record to read.
    if (size < sizeof(WM_MEDIA_TYPE) || size > sizeof(buffer->bytes)) return AVERROR_INVALIDDATA;
    std::memcpy(&out->type, buffer->bytes, sizeof(WM_MEDIA_TYPE));
    // The format block must lie inside what the runtime wrote.
    const BYTE* begin = buffer->bytes;
    const BYTE* end = buffer->bytes + size;
    const BYTE* format = out->type.pbFormat;
    // pbFormat is an absolute pointer. With size 200 and format at begin + 88, a cbFormat of 112
    // passes and 113 fails. A cbFormat of 0 skips the check and leaves format_size 0, which the
    // callers' size checks then refuse.
    if (out->type.cbFormat > 0 &&
        (!format || format < begin || format > end || out->type.cbFormat > static_cast<size_t>(end - format)))
        return AVERROR_INVALIDDATA;
    out->format = format;
    out->format_size = out->type.cbFormat;
    return 0;
}

// Collects the runtime's stream numbers of the audio and the video stream;
// with several of a kind the last one in the profile wins.
int wmv_find_streams(WmvReaderContext* ctx, IWMProfile* profile)
{
    // A kind the profile lacks stays 0, which wmv_read_header takes as no such stream.
    ctx->audio_stream_number = 0;
    ctx->video_stream_number = 0;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr)) return RuntimeError(hr);
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        hr = profile->GetStream(i, config.Put());
        if (FAILED(hr) || !config) return RuntimeError(hr);
        WORD number = 0;
        GUID type{};
        // hr keeps the code of whichever call failed.
        if (FAILED(hr = config->GetStreamNumber(&number)) || FAILED(hr = config->GetStreamType(&type)))
            return RuntimeError(hr);
        if (type == WMMEDIATYPE_Audio) ctx->audio_stream_number = number;
        else if (type == WMMEDIATYPE_Video) ctx->video_stream_number = number;
    }
    return 0;
}

int SelectDecompressed(IWMSyncReader* reader, int stream_number)
{
    WORD number = static_cast<WORD>(stream_number);
    WMT_STREAM_SELECTION on = WMT_ON;
    // Stream numbers are 1-based; each caller passes a number wmv_find_streams found.
    HRESULT hr = reader->SetStreamsSelected(1, &number, &on);
    // A false compressed flag makes GetNextSample return this stream's decoded output, which the
    // raw video and PCM streams built here describe.
    if (SUCCEEDED(hr)) hr = reader->SetReadStreamSamples(number, 0);
    return FAILED(hr) ? RuntimeError(hr) : 0;
}

// A DWORD attribute of one stream; 0 when the runtime has none.
DWORD ReadStreamDword(IWMSyncReader* reader, int stream_number, const char16_t* name)
{
    ComPtr<IWMHeaderInfo> info;
    // The header interface is queried anew on each call; any failure reads as 0, which PixelShape
    // takes as absent.
    if (FAILED(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.Put()))) || !info) return 0;
    WORD number = static_cast<WORD>(stream_number);
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    DWORD value = 0;
    WORD length = sizeof(value);
    // type and length are in and out: an attribute of another type or size gives 0.
    if (FAILED(info->GetAttributeByName(&number, name, &type, reinterpret_cast<BYTE*>(&value), &length)) ||
        type != WMT_TYPE_DWORD || length != sizeof(value))
        return 0;
    return value;
}

// The pixel shape of the video: the stream's header attributes where the
// file has them, else the picture aspect of an MPEG-2 format block, else
// square, as Windows Media shows a picture that says nothing.
AVRational PixelShape(IWMSyncReader* reader, int stream_number, const VIDEOINFOHEADER2* vih2, int width, int height)
{
    const DWORD x = ReadStreamDword(reader, stream_number, u"AspectRatioX");
    const DWORD y = ReadStreamDword(reader, stream_number, u"AspectRatioY");
    AVRational sar{1, 1};
    if (x > 0 && y > 0) {
        // The attributes are taken as the pixel shape itself, reduced: 128 and 90 give 64/45.
        av_reduce(&sar.num, &sar.den, x, y, INT_MAX);
    } else if (vih2 && vih2->dwPictAspectRatioX > 0 && vih2->dwPictAspectRatioY > 0) {
        // Picture aspect turned into pixel aspect: 16:9 at 720x480 gives 7680/6480, reduced to
        // 32/27.
        av_reduce(&sar.num, &sar.den, int64_t{vih2->dwPictAspectRatioX} * height,
                  int64_t{vih2->dwPictAspectRatioY} * width, INT_MAX);
    }
    // A result that is not positive falls back to square.
    return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
}

int AddVideoStream(AVFormatContext* ic, WmvReaderContext* ctx, IWMSyncReader* reader)
{
    // A 16 KiB buffer on the stack; mt.format points into it, so the format block is copied out
    // before use.
    MediaTypeBuffer buffer;
    MediaType mt{};
    int ret = GetOutputMediaType(reader, ctx->video_stream_number, &buffer, &mt);
    if (ret < 0) return ret;
    if (!(mt.type.majortype == WMMEDIATYPE_Video)) return AVERROR_INVALIDDATA;

    int64_t frame_time = 0;
    BITMAPINFOHEADER bih{};
    VIDEOINFOHEADER2 vih2{};
    bool has_vih2 = false;
    // Only VideoInfo and MPEG-2 format blocks are accepted; any other format type fails the
    // header.
    if (mt.type.formattype == WMFORMAT_VideoInfo) {
        VIDEOINFOHEADER vih;
        if (mt.format_size < sizeof(vih)) return AVERROR_INVALIDDATA;
        std::memcpy(&vih, mt.format, sizeof(vih));
        frame_time = vih.AvgTimePerFrame;
        bih = vih.bmiHeader;
    } else if (mt.type.formattype == WMFORMAT_MPEG2Video) {
        // An MPEG-2 format block starts with the longer picture header.
        if (mt.format_size < sizeof(vih2)) return AVERROR_INVALIDDATA;
        std::memcpy(&vih2, mt.format, sizeof(vih2));
        has_vih2 = true;
        frame_time = vih2.AvgTimePerFrame;
        bih = vih2.bmiHeader;
    } else {
        return AVERROR_INVALIDDATA;
    }

    // Only uncompressed bottom-up RGB of 24 or 32 bits is read.
    if (bih.biCompression != 0) return AVERROR_INVALIDDATA;
    AVPixelFormat pix_fmt;
    if (bih.biBitCount == 24) pix_fmt = AV_PIX_FMT_BGR24;
    else if (bih.biBitCount == 32) pix_fmt = AV_PIX_FMT_RGB32;  // B,G,R,A in memory
    else return AVERROR_INVALIDDATA;
    // A negative biHeight, which marks a top-down picture, is refused here, so every picture taken
    // is bottom-up as the row turn in wmv_read_packet expects.
    if (bih.biWidth <= 0 || bih.biHeight <= 0 || av_image_check_size(bih.biWidth, bih.biHeight, 0, nullptr) < 0)
        return AVERROR_INVALIDDATA;

    AVStream* st = avformat_new_stream(ic, nullptr);
    if (!st) return AVERROR(ENOMEM);
    st->id = 0;
    // Packets carry the runtime's times unchanged in this base.
    st->time_base = kHundredNs;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = pix_fmt;
    par->width = bih.biWidth;
    par->height = bih.biHeight;
    par->sample_aspect_ratio =
        PixelShape(reader, ctx->video_stream_number, has_vih2 ? &vih2 : nullptr, bih.biWidth, bih.biHeight);
    st->sample_aspect_ratio = par->sample_aspect_ratio;
    if (frame_time > 0) {
        // Whole thousandths, truncated: 333667 gives 29970/1000.
        const int num = static_cast<int>(10000000.0 / static_cast<double>(frame_time) * 1000.0);
        if (num > 0) st->r_frame_rate = AVRational{num, 1000};
    }
    ctx->height = bih.biHeight;
    // No row padding is counted: 640x480 at 32 bits gives 2560 bytes a row and 1,228,800 a
    // picture.
    ctx->row_bytes = bih.biWidth * bih.biBitCount / 8;
    // Every picture packet has the same size; their buffers go round a pool
    // instead of being fresh memory each time.
    const size_t picture = static_cast<size_t>(ctx->row_bytes) * static_cast<size_t>(ctx->height);
    // Packet sizes are int, so the picture and its padding must fit in one.
    if (picture > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AVERROR_INVALIDDATA;
    // Each buffer holds one picture plus padding; wmv_read_packet zeroes the padding on every use.
    ctx->pictures = av_buffer_pool_init(picture + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_alloc);
    if (!ctx->pictures) return AVERROR(ENOMEM);
    // Video output is switched on only once the pool it needs exists.
    return SelectDecompressed(reader, ctx->video_stream_number);
}

// 8-bit PCM is unsigned and the other integer widths signed little-endian; a width with no codec
// gives AV_CODEC_ID_NONE.
AVCodecID PcmCodecId(int bits, bool is_float)
{
    if (is_float) {
        switch (bits) {
        case 32: return AV_CODEC_ID_PCM_F32LE;
        case 64: return AV_CODEC_ID_PCM_F64LE;
        default: return AV_CODEC_ID_NONE;
        }
    }
    switch (bits) {
    case 8: return AV_CODEC_ID_PCM_U8;
    case 16: return AV_CODEC_ID_PCM_S16LE;
    case 24: return AV_CODEC_ID_PCM_S24LE;
    case 32: return AV_CODEC_ID_PCM_S32LE;
    case 64: return AV_CODEC_ID_PCM_S64LE;
    default: return AV_CODEC_ID_NONE;
    }
}

// The codec of a WAVE format tag; PCM tags take their width from the bits
// per sample.
AVCodecID WavCodecGetId(unsigned tag, int bits_per_sample)
{
    // The lookup list ends with nullptr.
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    const AVCodecID id = av_codec_get_id(tables, tag);
    // The RIFF table gives S16LE for integer PCM and F32LE for float PCM whatever their width, so
    // the width picks the exact codec: integer PCM at 24 bits gives S24LE.
    if (id == AV_CODEC_ID_PCM_S16LE) return PcmCodecId(bits_per_sample, false);
    if (id == AV_CODEC_ID_PCM_F32LE) return PcmCodecId(bits_per_sample, true);
    return id;
}

int AddAudioStream(AVFormatContext* ic, WmvReaderContext* ctx, IWMSyncReader* reader)
{
    MediaTypeBuffer buffer;
    MediaType mt{};
    int ret = GetOutputMediaType(reader, ctx->audio_stream_number, &buffer, &mt);
    if (ret < 0) return ret;
    if (!(mt.type.majortype == WMMEDIATYPE_Audio) || !(mt.type.formattype == WMFORMAT_WaveFormatEx))
        return AVERROR_INVALIDDATA;
    WAVEFORMATEX wfx;
    if (mt.format_size < sizeof(wfx)) return AVERROR_INVALIDDATA;
    std::memcpy(&wfx, mt.format, sizeof(wfx));
    // The extra bytes must be part of the format block the runtime wrote.
    if (wfx.cbSize > mt.format_size - sizeof(wfx)) return AVERROR_INVALIDDATA;
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0) return AVERROR_INVALIDDATA;

    AVStream* st = avformat_new_stream(ic, nullptr);
    if (!st) return AVERROR(ENOMEM);
    // Audio gets index 1 when the video stream was added before it, else 0, as wmv_read_packet
    // assumes.
    st->id = 0;
    st->time_base = kHundredNs;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_tag = wfx.wFormatTag;
    // A default layout is made for the channel count alone, as the format block says nothing of
    // positions.
    av_channel_layout_default(&par->ch_layout, wfx.nChannels);
    par->sample_rate = static_cast<int>(wfx.nSamplesPerSec);
    // Widened first so the bytes-per-second product is taken in 64 bits.
    par->bit_rate = int64_t{wfx.nAvgBytesPerSec} * 8;
    par->block_align = wfx.nBlockAlign;
    par->bits_per_coded_sample = wfx.wBitsPerSample;
    par->codec_id = WavCodecGetId(wfx.wFormatTag, wfx.wBitsPerSample);
    if (wfx.cbSize > 0) {
        // Padded and zeroed after the extra bytes, as libavcodec expects of extradata.
        par->extradata = static_cast<uint8_t*>(av_mallocz(wfx.cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return AVERROR(ENOMEM);
        std::memcpy(par->extradata, mt.format + sizeof(wfx), wfx.cbSize);
        par->extradata_size = wfx.cbSize;
    } else {
        par->extradata_size = 0;
    }
    return SelectDecompressed(reader, ctx->audio_stream_number);
}

// The file's play length, when the runtime knows it; failures are ignored.
void ReadDuration(AVFormatContext* ic, IWMSyncReader* reader)
{
    ComPtr<IWMHeaderInfo> info;
    if (FAILED(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.Put()))) || !info) return;
    // Stream number 0 addresses the file's own attributes.
    WORD stream_number = 0;  // the file itself
    WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
    QWORD value = 0;
    WORD length = sizeof(value);
    if (SUCCEEDED(info->GetAttributeByName(&stream_number, u"Duration", &type, reinterpret_cast<BYTE*>(&value),
                                           &length)))
        ic->duration = static_cast<int64_t>(value / 10);  // 100 ns to microseconds
}

// Makes a reader and opens it on a new stream over filename. On success the
// caller owns both (*reader and *stream references).
int OpenReader(const char* filename, IWMSyncReader** reader, CROStream** stream)
{
    *reader = nullptr;
    *stream = nullptr;
    // Both objects are reference-counted; each failure path releases what was made, and on success
    // the caller holds one reference to each.
    IWMSyncReader* r = nullptr;
    HRESULT hr = WMCreateSyncReader(nullptr, 0, &r);
    if (FAILED(hr) || !r) return RuntimeError(hr);
    auto* s = new (std::nothrow) CROStream();
    if (!s) {
        r->Release();
        return AVERROR(ENOMEM);
    }
    hr = s->Open(filename);
    // The reader reads the file through the CROStream; if either open fails both references are
    // dropped.
    if (SUCCEEDED(hr)) hr = r->OpenStream(s);
    if (FAILED(hr)) {
        r->Release();
        s->Release();
        return RuntimeError(hr);
    }
    *reader = r;
    *stream = s;
    return 0;
}

}  // namespace

// The file is opened fully and closed again, so a file the runtime opens scores 100 and any other
// 0.
int wmv_probe(const char* filename)
{
    IWMSyncReader* reader = nullptr;
    CROStream* stream = nullptr;
    if (!filename || OpenReader(filename, &reader, &stream) < 0) return 0;
    reader->Close();
    reader->Release();
    stream->Release();
    return 100;
}

int wmv_read_header(SourceFile* src)
{
    auto* ctx = static_cast<WmvReaderContext*>(src->priv_data);
    AVFormatContext* ic = src->ic;
    IWMSyncReader* reader = nullptr;
    CROStream* stream = nullptr;
    // A fresh reader is opened by the context's url; nothing from probing is reused.
    int ret = OpenReader(ic->url, &reader, &stream);
    if (ret < 0) return ret;

    {
        // Scoped so the profile is released before the streams are added.
        ComPtr<IWMProfile> profile;
        HRESULT hr = reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.Put()));
        if (FAILED(hr) || !profile) ret = RuntimeError(hr);
        else ret = wmv_find_streams(ctx, profile.Get());
    }
    // Video is added first so that it is stream 0, audio after it.
    if (ret >= 0 && ctx->video_stream_number != 0) ret = AddVideoStream(ic, ctx, reader);
    if (ret >= 0 && ctx->audio_stream_number != 0) ret = AddAudioStream(ic, ctx, reader);
    if (ret < 0) {
        // Drops the video pool when a later step, such as the audio stream, fails after it was
        // made.
        av_buffer_pool_uninit(&ctx->pictures);
        reader->Release();
        stream->Release();
        return ret;
    }

    ReadDuration(ic, reader);
    // Runtime sample times are taken to count from the start of the file.
    ic->start_time = 0;
    // Only on success does the context own reader and stream; wmv_read_close releases them.
    ctx->reader = reader;
    ctx->stream = stream;
    return 0;
}

int wmv_read_packet(SourceFile* src, AVPacket* pkt)
{
    auto* ctx = static_cast<WmvReaderContext*>(src->priv_data);
    for (;;) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0, duration = 0;
        DWORD flags = 0, output = 0;
        WORD number = 0;
        // Stream number 0 asks for the next sample of any selected stream, in file order.
        HRESULT hr = ctx->reader->GetNextSample(0, sample.Put(), &time, &duration, &flags, &output, &number);
        if (hr == NS_E_NO_MORE_SAMPLES) return AVERROR_EOF;
        if (FAILED(hr) || !sample) return RuntimeError(hr);
        BYTE* data = nullptr;
        DWORD length = 0;
        hr = sample->GetBufferAndLength(&data, &length);
        if (FAILED(hr) || (!data && length > 0)) return RuntimeError(hr);

        // A number matching both streams counts as video.
        const bool video = ctx->video_stream_number != 0 && number == ctx->video_stream_number;
        const bool audio = !video && ctx->audio_stream_number != 0 && number == ctx->audio_stream_number;
        // A stream we did not choose has no stream of ours to carry it.
        if (!video && !audio) continue;

        size_t picture = 0;
        if (video) {
            picture = static_cast<size_t>(ctx->row_bytes) * static_cast<size_t>(ctx->height);
            // A short video sample is refused; a longer one gives only its first picture's bytes.
            if (length < picture) return AVERROR_INVALIDDATA;
        }
        const size_t size = video ? picture : length;
        if (size > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AVERROR_INVALIDDATA;
        if (video) {
            // The pool buffer is set directly as pkt->buf, so whatever pkt held is released first.
            av_packet_unref(pkt);
            pkt->buf = av_buffer_pool_get(ctx->pictures);
            if (!pkt->buf) return AVERROR(ENOMEM);
            pkt->data = pkt->buf->data;
            pkt->size = static_cast<int>(size);
            // Pool buffers are reused and may hold an earlier packet's bytes beyond size.
            std::memset(pkt->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        } else {
            const int ret = av_new_packet(pkt, static_cast<int>(size));
            if (ret < 0) return ret;
        }
        if (time != 0) {
            pkt->pts = static_cast<int64_t>(time);
            pkt->dts = AV_NOPTS_VALUE;
            // Durations are in the same 100-ns base as the stream.
            pkt->duration = static_cast<uint32_t>(duration);
        }
        pkt->pos = -1;
        if (video) {
            // The runtime's pictures are bottom-up; packets carry them top-down.
            const size_t row = static_cast<size_t>(ctx->row_bytes);
            const size_t rows = static_cast<size_t>(ctx->height);
            // Row i takes source row rows - 1 - i: with 480 rows, packet row 0 is source row 479.
            for (size_t i = 0; i < rows; ++i) std::memcpy(pkt->data + i * row, data + (rows - 1 - i) * row, row);
            pkt->stream_index = 0;
        } else {
            if (length > 0) std::memcpy(pkt->data, data, length);
            // Matches the order wmv_read_header gave the streams.
            pkt->stream_index = ctx->video_stream_number != 0 ? 1 : 0;
        }
        return 0;
    }
}

// The seek flags are ignored; the runtime's range always starts at the time given.
int wmv_read_seek(SourceFile* src, int stream_index, int64_t timestamp, int)
{
    auto* ctx = static_cast<WmvReaderContext*>(src->priv_data);
    AVFormatContext* ic = src->ic;
    int64_t start = timestamp;
    // Stream index -1 means AV_TIME_BASE units: 2,000,000 us becomes 20,000,000 hundred-ns.
    if (stream_index < 0) start = av_rescale_q(timestamp, AV_TIME_BASE_Q, kHundredNs);
    else if (static_cast<unsigned>(stream_index) < ic->nb_streams)
        start = av_rescale_q(timestamp, ic->streams[stream_index]->time_base, kHundredNs);
    if (start < 0) start = 0;
    // A duration of 0 reads on to the end of the file.
    const HRESULT hr = ctx->reader->SetRange(static_cast<QWORD>(start), 0);
    return FAILED(hr) ? RuntimeError(hr) : 0;
}

int wmv_read_close(SourceFile* src)
{
    auto* ctx = static_cast<WmvReaderContext*>(src->priv_data);
    if (ctx->reader) ctx->reader->Release();
    if (ctx->stream) ctx->stream->Release();
    // Packets still held elsewhere keep the pool alive until they are freed.
    av_buffer_pool_uninit(&ctx->pictures);
    // Cleared so a second close releases nothing again.
    ctx->reader = nullptr;
    ctx->stream = nullptr;
    return 0;
}

// The fields follow SourceInputFormat's order: name, context size, then probe, header, packet,
// close and seek.
const SourceInputFormat wmv_iformat = {
    "wmv", sizeof(WmvReaderContext), wmv_probe, wmv_read_header, wmv_read_packet, wmv_read_close, wmv_read_seek,
};

// Called once at start-up, before any source is opened.
void RegisterWmvInputFormat() { SourceRegisterInputFormat(&wmv_iformat); }
