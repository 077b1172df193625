// Our Windows Media reader on the real samples. It is opened on an in-memory
// stream, so everything it reads provably came through the IStream.
#include "platform/ffmpeg_sync_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "media.h"
#include "platform/com_ptr.h"

namespace {

// The bytes are read raw. A missing file gives an empty vector, and the reader then refuses that
// stream instead of anything throwing.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A read-only IStream over bytes in memory, counting the reads.
class MemoryStream final : public IStream {
public:
    // The stream starts at position 0 with one reference, which belongs to whoever called new.
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Every interface is refused, so the reader can reach the bytes only through the IStream
    // pointer it was handed.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    // The object deletes itself when the count reaches zero. Its destructor is private, so Release
    // is the only way to end it.
    ULONG Release() override
    {
        const int left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    // Read copies at most count bytes from pos_ and returns S_OK with fewer bytes at the end. For
    // example, with 10 bytes, pos_ 8 and count 4, it copies 2 bytes and pos_ becomes 10; every
    // later call reads 0.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // Every call is counted, including calls at the end; the tests read this count to show
        // that the reader used this stream.
        ++reads;
        const uint64_t n = std::min<uint64_t>(count, pos_ < bytes_.size() ? bytes_.size() - pos_ : 0);
        if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // The target is base plus move. With 100 bytes, STREAM_SEEK_END and move -10, pos_ becomes 90.
    // Targets below 0 are refused; targets past the end are allowed, and reads there return 0
    // bytes.
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override
    {
        // Any origin other than SET or CUR takes the end as its base here; the next check rejects
        // origins beyond STREAM_SEEK_END.
        const int64_t base = origin == STREAM_SEEK_SET ? 0
                             : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                                                         : static_cast<int64_t>(bytes_.size());
        if (origin > STREAM_SEEK_END) return E_INVALIDARG;
        if (base + move < 0) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
        pos_ = static_cast<uint64_t>(base + move);
        if (new_position) *new_position = pos_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
    // Only the type and the size are filled in; every other field of STATSTG is zeroed.
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = bytes_.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // reads is public so tests can inspect it after the reader is done.
    int reads = 0;

private:
    ~MemoryStream() = default;
    // The count starts at 1 for the creator's reference.
    std::atomic<int> refs_{1};
    std::vector<uint8_t> bytes_;
    // pos_ can lie past the end after a seek; Read then copies nothing.
    uint64_t pos_ = 0;
};

// Holds a stream's number as the file gives it, and whether its major type is video; any other
// type counts as not video.
struct StreamInfo {
    WORD number;
    bool video;
};

// The reader's ComPtr keeps the reader alive. The raw stream pointer stays valid only as long as
// the reader holds its reference.
struct Opened {
    ComPtr<IWMSyncReader> reader;
    MemoryStream* stream = nullptr;  // owned by the test until released
};

// bits becomes the reader's video bit count. EXPECT is used instead of ASSERT because gtest's
// fatal assertions need a function returning void.
Opened OpenFile(const std::string& path, int bits = 24)
{
    Opened o;
    FfmpegSyncReaderOptions options;
    options.video_bit_count = bits;
    EXPECT_EQ(CreateFfmpegSyncReader(options, o.reader.Put()), S_OK);
    o.stream = new MemoryStream(ReadWholeFile(path));
    EXPECT_EQ(o.reader->OpenStream(o.stream), S_OK);
    // This drops the creator's reference. After a successful OpenStream, the reader's own
    // reference keeps o.stream alive for reading its count.
    o.stream->Release();  // the reader holds its own reference
    return o;
}

Opened OpenSample(const char* name, int bits = 24) { return OpenFile(SharedMediaPath(name), bits); }

// Every listed stream is switched on in one call. An ASSERT failure here ends only this helper,
// not the calling test.
void Select(IWMSyncReader* reader, std::vector<WORD> numbers)
{
    std::vector<WMT_STREAM_SELECTION> on(numbers.size(), WMT_ON);
    ASSERT_EQ(reader->SetStreamsSelected(static_cast<WORD>(numbers.size()), numbers.data(), on.data()), S_OK);
}

// The reader is asked for its profile, and the stream configs are walked in profile order, so
// index and stream number can differ.
std::vector<StreamInfo> Streams(IWMSyncReader* reader)
{
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(profile.Put())), S_OK);
    DWORD count = 0;
    EXPECT_EQ(profile->GetStreamCount(&count), S_OK);
    std::vector<StreamInfo> streams;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        EXPECT_EQ(profile->GetStream(i, config.Put()), S_OK);
        WORD number = 0;
        GUID type{};
        EXPECT_EQ(config->GetStreamNumber(&number), S_OK);
        EXPECT_EQ(config->GetStreamType(&type), S_OK);
        streams.push_back({number, type == WMMEDIATYPE_Video});
    }
    return streams;
}

// The media type is fetched three times: once to learn its size, once with room for only the
// struct, which must fail and report the full size, and once in full. *type's pbFormat points into
// this local buffer, so callers read the format through the returned copy.
std::vector<uint8_t> MediaTypeOf(IWMSyncReader* reader, WORD number, WM_MEDIA_TYPE* type)
{
    DWORD output = 0;
    EXPECT_EQ(reader->GetOutputNumberForStream(number, &output), S_OK);
    ComPtr<IWMOutputMediaProps> props;
    EXPECT_EQ(reader->GetOutputProps(output, props.Put()), S_OK);
    DWORD size = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    // uint64_t elements keep the struct 8-byte aligned, and size / 8 + 1 rounds up. For example,
    // 170 bytes gives 22 words, which is 176 bytes.
    std::vector<uint64_t> buffer(size / 8 + 1);
    DWORD small = sizeof(WM_MEDIA_TYPE);
    EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data()), &small), ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(small, size);
    EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data()), &size), S_OK);
    *type = *reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    return {type->pbFormat, type->pbFormat + type->cbFormat};
}

// time and duration are in 100 ns units; bytes is a copy of the sample's buffer.
struct ReadSample {
    WORD number;
    QWORD time;
    QWORD duration;
    std::vector<uint8_t> bytes;
};

// Reads up to max samples; stops at the end.
std::vector<ReadSample> ReadSamples(IWMSyncReader* reader, size_t max, HRESULT* last = nullptr)
{
    std::vector<ReadSample> samples;
    while (samples.size() < max) {
        ComPtr<INSSBuffer> buffer;
        QWORD time = 0, duration = 0;
        DWORD flags = 0, output = 0;
        WORD number = 0;
        // 0 asks for the next sample of any selected stream. The loop stops at the first failure,
        // such as NS_E_NO_MORE_SAMPLES, and last keeps that code.
        const HRESULT hr = reader->GetNextSample(0, buffer.Put(), &time, &duration, &flags, &output, &number);
        if (last) *last = hr;
        if (FAILED(hr)) break;
        BYTE* data = nullptr;
        DWORD length = 0;
        EXPECT_EQ(buffer->GetBufferAndLength(&data, &length), S_OK);
        // The bytes are copied because the INSSBuffer is released when buffer is reset on the next
        // pass.
        samples.push_back({number, time, duration, {data, data + length}});
    }
    return samples;
}

// The first picture of a file as FFmpeg decodes it, top-down BGR24.
std::vector<uint8_t> FirstPictureTopDown(const std::string& path, int width, int height)
{
    // FFmpeg decodes the file directly as the reference picture, scaled to width x height BGR24
    // with a stride of width * 3, so rows are packed top-down.
    AVFormatContext* ic = nullptr;
    EXPECT_EQ(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
    EXPECT_GE(avformat_find_stream_info(ic, nullptr), 0);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
    EXPECT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> picture(static_cast<size_t>(width) * 3 * height);
    bool got = false;
    while (!got && av_read_frame(ic, pkt) >= 0) {
        // Only packets of the chosen video stream reach the decoder. A packet that yields no frame
        // yet keeps the loop reading.
        if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0 &&
            avcodec_receive_frame(dec, frame) == 0) {
            // The scaler is built for the first frame's own size and format; it runs once, because
            // got ends the loop.
            SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {picture.data()};
            int stride[4] = {width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            got = true;
        }
        av_packet_unref(pkt);
    }
    // With no frame decoded, picture stays all zero and the later comparison fails.
    EXPECT_TRUE(got);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return picture;
}

TEST(FfmpegSyncReaderTest, DescribesTheStreamsOfTheWmv3Sample)
{
    Opened o = OpenSample(kWmv3Sample);
    IWMSyncReader* reader = o.reader.Get();
    // The file's own stream numbers: audio 1, video 2.
    const std::vector<StreamInfo> streams = Streams(reader);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].number, 1);
    EXPECT_FALSE(streams[0].video);
    EXPECT_EQ(streams[1].number, 2);
    EXPECT_TRUE(streams[1].video);

    // The video is offered as 208x160 uncompressed 24-bit RGB, the default bit count OpenSample
    // passes, with biCompression 0.
    WM_MEDIA_TYPE type{};
    std::vector<uint8_t> format = MediaTypeOf(reader, 2, &type);
    EXPECT_EQ(type.majortype, WMMEDIATYPE_Video);
    EXPECT_EQ(type.formattype, WMFORMAT_VideoInfo);
    ASSERT_EQ(format.size(), sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, format.data(), sizeof(vih));
    EXPECT_EQ(vih.bmiHeader.biWidth, 208);
    EXPECT_EQ(vih.bmiHeader.biHeight, 160);
    EXPECT_EQ(vih.bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih.bmiHeader.biCompression, 0u);
    // 333333 is 1e7 / 30 in 100 ns units, with the fraction dropped.
    EXPECT_EQ(vih.AvgTimePerFrame, 333333);  // 30 fps

    format = MediaTypeOf(reader, 1, &type);
    EXPECT_EQ(type.majortype, WMMEDIATYPE_Audio);
    EXPECT_EQ(type.formattype, WMFORMAT_WaveFormatEx);
    ASSERT_EQ(format.size(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, format.data(), sizeof(wfx));
    EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(wfx.wBitsPerSample, 16);
    // A block is 2 channels times 2 bytes per 16-bit sample.
    EXPECT_EQ(wfx.nBlockAlign, 4);
    EXPECT_EQ(wfx.cbSize, 0);

    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.Put())), S_OK);
    WORD file = 0;
    WMT_ATTR_DATATYPE attr_type{};
    QWORD duration = 0;
    // file = 0 asks for the file-wide attribute, and length is the 8 bytes of the QWORD.
    WORD length = 8;
    ASSERT_EQ(info->GetAttributeByName(&file, u"Duration", &attr_type, reinterpret_cast<BYTE*>(&duration), &length),
              S_OK);
    EXPECT_EQ(attr_type, WMT_TYPE_QWORD);
    // The 100 ns units are divided by 1e7 to give seconds.
    EXPECT_NEAR(static_cast<double>(duration) / 1e7, 30.0, 0.1);
    // An attribute the file lacks gives ASF_E_NOTFOUND; the buffers from the Duration call are
    // reused.
    EXPECT_EQ(info->GetAttributeByName(&file, u"Title", &attr_type, reinterpret_cast<BYTE*>(&duration), &length),
              ASF_E_NOTFOUND);
    // A nonzero read count shows the data came through the memory stream.
    EXPECT_GT(o.stream->reads, 0);
}

// x and y are the expected attribute values; 0 means the attribute must be missing.
struct PixelShapeCase {
    const char* label;
    std::string path;
    DWORD x, y;  // 0: the runtime has no such attribute
};
// gtest prints a parameter with this, so failures name the case by its label.
std::ostream& operator<<(std::ostream& os, const PixelShapeCase& c) { return os << c.label; }

class FfmpegSyncReaderPixelShapeTest : public ::testing::TestWithParam<PixelShapeCase> {};

// A video stream's "AspectRatioX" and "AspectRatioY" give its pixel shape as
// the file does (its ASF header, else the VC-1 sequence header); a file that
// says nothing has neither.
TEST_P(FfmpegSyncReaderPixelShapeTest, VideoStreamAttributesGiveThePixelShape)
{
    const PixelShapeCase& c = GetParam();
    Opened o = OpenFile(c.path, 24);
    WORD video = 0;
    for (const StreamInfo& st : Streams(o.reader.Get()))
        if (st.video) video = st.number;
    ASSERT_NE(video, 0);
    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(o.reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.Put())), S_OK);
    // Each pass looks up one attribute name, as a char16_t string, with its expected value.
    for (const auto& [name, expected] : {std::pair{u"AspectRatioX", c.x}, std::pair{u"AspectRatioY", c.y}}) {
        WORD number = video;
        WMT_ATTR_DATATYPE type{};
        DWORD value = 0;
        // length is in bytes; a DWORD attribute needs 4.
        WORD length = sizeof(value);
        const HRESULT hr = info->GetAttributeByName(&number, name, &type, reinterpret_cast<BYTE*>(&value), &length);
        if (expected == 0) {
            EXPECT_EQ(hr, ASF_E_NOTFOUND);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(type, WMT_TYPE_DWORD);
        EXPECT_EQ(length, sizeof(DWORD));
        EXPECT_EQ(value, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FfmpegSyncReaderPixelShapeTest,
    ::testing::Values(PixelShapeCase{"wmv3 says nothing", SharedMediaPath(kWmv3Sample), 0, 0},
                      PixelShapeCase{"wmv3 marked 16:9", MediaPath("wmv3_16_9.wmv"), 160, 117},
                      PixelShapeCase{"vc1 square", SharedMediaPath(kVc1Sample), 1, 1}));

// Asking for the pixel shape of the sound stream, and of a stream number the file lacks, both give
// ASF_E_NOTFOUND.
TEST(FfmpegSyncReaderTest, SoundStreamHasNoPixelShape)
{
    Opened o = OpenSample(kWmv3Sample);
    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(o.reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.Put())), S_OK);
    WORD number = 1;  // the sound
    WMT_ATTR_DATATYPE type{};
    DWORD value = 0;
    WORD length = sizeof(value);
    EXPECT_EQ(info->GetAttributeByName(&number, u"AspectRatioX", &type, reinterpret_cast<BYTE*>(&value), &length),
              ASF_E_NOTFOUND);
    number = 9;  // no stream
    EXPECT_EQ(info->GetAttributeByName(&number, u"AspectRatioX", &type, reinterpret_cast<BYTE*>(&value), &length),
              ASF_E_NOTFOUND);
}

TEST(FfmpegSyncReaderTest, DeliversThirtySecondsOfPicturesAndSound)
{
    Opened o = OpenSample(kWmv3Sample);
    Select(o.reader.Get(), {1, 2});
    HRESULT last = S_OK;
    // The 100000 cap is far above the sample count, so the loop ends on the reader's end code.
    const std::vector<ReadSample> samples = ReadSamples(o.reader.Get(), 100000, &last);
    EXPECT_EQ(last, NS_E_NO_MORE_SAMPLES);
    size_t pictures = 0, sound_bytes = 0;
    QWORD last_video = 0, last_audio = 0;
    bool first_video = true, first_audio = true;
    for (const ReadSample& s : samples) {
        if (s.number == 2) {
            // A video sample is one whole 24-bit frame: 208 * 3 * 160 = 99840 bytes.
            ASSERT_EQ(s.bytes.size(), 208u * 3 * 160);
            if (!first_video) {
                // Times must rise strictly within each stream; video and sound times are tracked
                // apart because they interleave.
                EXPECT_GT(s.time, last_video);
            }
            first_video = false;
            last_video = s.time;
            ++pictures;
        } else {
            ASSERT_EQ(s.number, 1);
            ASSERT_EQ(s.bytes.size() % 4, 0u);
            // The duration must match the sample frames at 44100 Hz. For example, 4096 bytes is
            // 1024 frames, which is about 232199.5 units of 100 ns.
            EXPECT_NEAR(static_cast<double>(s.duration), s.bytes.size() / 4 * 1e7 / 44100, 1.0);
            if (!first_audio) {
                EXPECT_GT(s.time, last_audio);
            }
            first_audio = false;
            last_audio = s.time;
            sound_bytes += s.bytes.size();
        }
    }
    // The sample's pictures are spread over 30 s at a variable rate (601 of
    // them, up to 30 fps); its sound track ends at 19.7 s.
    EXPECT_NEAR(static_cast<double>(pictures), 601.0, 2.0);
    EXPECT_NEAR(static_cast<double>(last_video) / 1e7, 30.0, 0.1);
    // Sound bytes divided by 44100 * 4 give seconds of sound.
    EXPECT_NEAR(static_cast<double>(sound_bytes) / (44100.0 * 4), 19.69, 0.1);
    // The end stays the end.
    EXPECT_TRUE(ReadSamples(o.reader.Get(), 1, &last).empty());
    EXPECT_EQ(last, NS_E_NO_MORE_SAMPLES);
}

struct PictureCase {
    const char* file;
    int width, height;
    int bits;
};
std::ostream& operator<<(std::ostream& os, const PictureCase& c) { return os << c.file << " " << c.bits; }

// The wmv3 sample is read at both 24 and 32 bits; the VC-1 sample only at 24.
const PictureCase kPictureCases[] = {
    {kWmv3Sample, 208, 160, 24},
    {kWmv3Sample, 208, 160, 32},
    {kVc1Sample, 1280, 720, 24},
};

class FfmpegSyncReaderPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(FfmpegSyncReaderPictureTest, PicturesAreBottomUpRowsOfTheDecodedFrame)
{
    const PictureCase& c = GetParam();
    Opened o = OpenSample(c.file, c.bits);
    // The last stream is the video in both samples: wmv3 has sound 1 and video 2, and the VC-1
    // sample has only video.
    Select(o.reader.Get(), {Streams(o.reader.Get()).back().number});
    std::vector<ReadSample> samples;
    for (const ReadSample& s : ReadSamples(o.reader.Get(), 50))
        if (s.bytes.size() == static_cast<size_t>(c.width) * c.height * c.bits / 8) samples.push_back(s);
    ASSERT_FALSE(samples.empty());
    const std::vector<uint8_t> expected = FirstPictureTopDown(SharedMediaPath(c.file), c.width, c.height);
    const std::vector<uint8_t>& got = samples[0].bytes;
    const size_t pixel = static_cast<size_t>(c.bits / 8);
    double squared = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // The reader's rows run bottom-up, so picture row y is row height - 1 - y in got. The
            // first 3 bytes of each pixel are compared as BGR.
            const uint8_t* a = &got[(static_cast<size_t>(c.height - 1 - y) * c.width + x) * pixel];
            const uint8_t* b = &expected[(static_cast<size_t>(y) * c.width + x) * 3];
            for (int k = 0; k < 3; ++k) squared += (a[k] - b[k]) * (a[k] - b[k]);
            if (pixel == 4) {
                // At 32 bits the fourth byte must be 255 in every pixel.
                ASSERT_EQ(a[3], 255);
            }
        }
    }
    const double mse = squared / (static_cast<double>(c.width) * c.height * 3);
    // PSNR is 10 * log10(255^2 / mse); identical pictures give mse 0 and are scored 99. Above 40
    // dB means an mse under about 6.5.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Samples, FfmpegSyncReaderPictureTest, ::testing::ValuesIn(kPictureCases));

TEST(FfmpegSyncReaderTest, RangeStartsTheSamplesAtItsTime)
{
    Opened o = OpenSample(kWmv3Sample);
    Select(o.reader.Get(), {1, 2});
    // The start is in 100 ns units, so 100000000 is 10 s.
    ASSERT_EQ(o.reader->SetRange(100000000, 0), S_OK);  // 10 s
    const std::vector<ReadSample> samples = ReadSamples(o.reader.Get(), 20);
    ASSERT_FALSE(samples.empty());
    bool saw_video = false;
    for (const ReadSample& s : samples) {
        // Nothing that ended before the start; video within a frame of it;
        // sound cut to begin exactly there.
        EXPECT_GT(s.time + s.duration, 100000000u);
        if (s.number == 1) {
            EXPECT_GE(s.time, 100000000u);
        }
        if (s.number == 2 && !saw_video) {
            // The first video sample may lie up to 333334 units (one frame at 30 fps) from the
            // start.
            EXPECT_NEAR(static_cast<double>(s.time), 1e8, 333334.0);
            saw_video = true;
        }
    }
    EXPECT_TRUE(saw_video);
    // Back to the start.
    ASSERT_EQ(o.reader->SetRange(0, 0), S_OK);
    const std::vector<ReadSample> again = ReadSamples(o.reader.Get(), 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_LT(again[0].time, 1000000u);
}

TEST(FfmpegSyncReaderTest, OnlySelectedStreamsDeliver)
{
    Opened o = OpenSample(kWmv3Sample);
    // Nothing is selected at first: nothing is read or decoded.
    HRESULT last = S_OK;
    // A freshly opened reader has no stream selected, so it delivers nothing.
    EXPECT_TRUE(ReadSamples(o.reader.Get(), 1, &last).empty());
    EXPECT_EQ(last, NS_E_NO_MORE_SAMPLES);

    ASSERT_EQ(o.reader->SetRange(0, 0), S_OK);
    Select(o.reader.Get(), {1, 2});
    WORD audio = 1;
    WMT_STREAM_SELECTION off = WMT_OFF;
    // Switching sound off after selecting both streams leaves only video.
    ASSERT_EQ(o.reader->SetStreamsSelected(1, &audio, &off), S_OK);
    // 0 asks for decoded samples and succeeds; 1 would ask for compressed samples and is refused.
    ASSERT_EQ(o.reader->SetReadStreamSamples(2, 0), S_OK);
    EXPECT_EQ(o.reader->SetReadStreamSamples(2, 1), E_NOTIMPL);  // compressed samples are not offered
    const std::vector<ReadSample> samples = ReadSamples(o.reader.Get(), 40);
    EXPECT_EQ(samples.size(), 40u);
    for (const ReadSample& s : samples) EXPECT_EQ(s.number, 2);
    WORD unknown = 9;
    // An unknown stream number is an invalid argument, even after reading has begun.
    EXPECT_EQ(o.reader->SetStreamsSelected(1, &unknown, &off), E_INVALIDARG);
}

TEST(FfmpegSyncReaderTest, OfSeveralSoundStreamsOnlyTheChosenOneIsRead)
{
    // Video (stream 1) and two sound streams (2: 22050 Hz, 3: 44100 Hz).
    Opened o = OpenFile(MediaPath("wmv2_24fps_two_audio.wmv"));
    const std::vector<StreamInfo> streams = Streams(o.reader.Get());
    ASSERT_EQ(streams.size(), 3u);
    // Indexes 0 and 2 of the profile are chosen, so the first sound stream must never show up.
    Select(o.reader.Get(), {streams[0].number, streams[2].number});
    HRESULT last = S_OK;
    const std::vector<ReadSample> samples = ReadSamples(o.reader.Get(), 100000, &last);
    EXPECT_EQ(last, NS_E_NO_MORE_SAMPLES);
    size_t pictures = 0, sound_bytes = 0;
    for (const ReadSample& s : samples) {
        ASSERT_NE(s.number, streams[1].number);
        if (s.number == streams[0].number) ++pictures;
        else sound_bytes += s.bytes.size();
    }
    // 24 pictures is one second at 24 fps.
    EXPECT_EQ(pictures, 24u);
    // One second of the 44100 Hz mono stream, give or take a block.
    EXPECT_NEAR(static_cast<double>(sound_bytes) / 2, 44100.0, 2048.0);
}

struct FrameTimeCase {
    const char* file;
    // For example, 1e7 / 24 is 416666.67 and is stored as 416666; 1e7 * 1001 / 30000 gives 333666.
    int64_t frame_time;  // 100 ns, truncated
};
std::ostream& operator<<(std::ostream& os, const FrameTimeCase& c) { return os << c.file; }

class FfmpegSyncReaderFrameTimeTest : public ::testing::TestWithParam<FrameTimeCase> {};

TEST_P(FfmpegSyncReaderFrameTimeTest, FrameTimeIsTruncated)
{
    const FrameTimeCase& c = GetParam();
    Opened o = OpenFile(MediaPath(c.file));
    WORD video = 0;
    for (const StreamInfo& info : Streams(o.reader.Get()))
        if (info.video) video = info.number;
    ASSERT_NE(video, 0);
    WM_MEDIA_TYPE type{};
    const std::vector<uint8_t> format = MediaTypeOf(o.reader.Get(), video, &type);
    ASSERT_EQ(format.size(), sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, format.data(), sizeof(vih));
    EXPECT_EQ(vih.AvgTimePerFrame, c.frame_time);
}

INSTANTIATE_TEST_SUITE_P(Rates, FfmpegSyncReaderFrameTimeTest,
                         ::testing::Values(FrameTimeCase{"wmv2_24fps_two_audio.wmv", 416666},  // 24 fps
                                           FrameTimeCase{"wmv2_ntsc.wmv", 333666},             // 30000/1001
                                           FrameTimeCase{"wmv2_wma2.wmv", 400000}));           // 25 fps

TEST(FfmpegSyncReaderTest, RefusesWhatIsNoWindowsMediaFile)
{
    ComPtr<IWMSyncReader> reader;
    // Before any stream is opened, reading and setting a range must both fail.
    ASSERT_EQ(CreateFfmpegSyncReader({}, reader.Put()), S_OK);
    ComPtr<INSSBuffer> sample;
    QWORD time = 0, duration = 0;
    EXPECT_LT(reader->GetNextSample(0, sample.Put(), &time, &duration, nullptr, nullptr, nullptr), 0);
    EXPECT_LT(reader->SetRange(0, 0), 0);

    auto* mp4 = new MemoryStream(ReadWholeFile(MediaPath("mpeg4_aac.mp4")));
    EXPECT_LT(reader->OpenStream(mp4), 0);
    auto* empty = new MemoryStream({});
    EXPECT_LT(reader->OpenStream(empty), 0);
    // These releases drop the test's references after the refused opens.
    mp4->Release();
    empty->Release();

    // After Close the same reader opens another file.
    auto* wmv = new MemoryStream(ReadWholeFile(SharedMediaPath(kVc1Sample)));
    ASSERT_EQ(reader->OpenStream(wmv), S_OK);
    wmv->Release();
    const std::vector<StreamInfo> streams = Streams(reader.Get());
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].video);
    // After Close, reading fails again, as it does before any open.
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_LT(reader->GetNextSample(0, sample.Put(), &time, &duration, nullptr, nullptr, nullptr), 0);
}

TEST(FfmpegSyncReaderTest, FactoryCanBeReplacedAndRestored)
{
    // called is static because a lambda must capture nothing to convert to the factory's function
    // pointer type.
    static bool called = false;
    const WMSyncReaderFactory fake = [](IUnknown*, DWORD, IWMSyncReader**) -> HRESULT {
        called = true;
        return E_FAIL;
    };
    const WMSyncReaderFactory previous = WMSetSyncReaderFactory(fake);
    IWMSyncReader* reader = nullptr;
    EXPECT_EQ(WMCreateSyncReader(nullptr, 0, &reader), E_FAIL);
    EXPECT_TRUE(called);
    // Setting a factory returns the one it replaces, so restoring the previous factory hands back
    // the fake.
    EXPECT_EQ(WMSetSyncReaderFactory(previous), fake);
    // With the previous factory back, creation succeeds and the new reader must be released.
    ASSERT_EQ(WMCreateSyncReader(nullptr, 0, &reader), S_OK);
    reader->Release();
}

}  // namespace
