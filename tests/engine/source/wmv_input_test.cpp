// The "wmv" input against a scripted runtime: the factory is replaced, so
// every stream, media type and sample the input sees comes from a script.
#include "engine/source/wmv_input.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/job/job.h"
#include "engine/source/source_open.h"
#include "media.h"
#include "platform/wm_runtime.h"
#include "recording_presenter.h"

namespace {

// Counts the entries of /proc/self/fd, which include . and .. and opendir's own descriptor; only a
// difference between two counts means anything, and TearDown compares them to catch a file left
// open. Where /proc cannot be opened the count is 0 both times.
int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// One stream as the scripted runtime reports it: number is its stream number in the profile;
// major, format_type and format make up the output media type. The profile type and the output
// major type are separate so a test can make them disagree.
struct ScriptStream {
    WORD number;
    GUID type;                 // major type in the profile
    GUID major;                // major type of the output's media type
    GUID format_type;
    // The raw format block, such as the VIDEOINFOHEADER or WAVEFORMATEX built by Video() or
    // Audio(); FakeProps copies it right after the WM_MEDIA_TYPE.
    std::vector<uint8_t> format;
};

// One sample that GetNextSample hands out in script order: number is the stream it belongs to, and
// time and duration are in 100-ns units.
struct ScriptSample {
    WORD number;
    QWORD time;
    QWORD duration;
    std::vector<uint8_t> bytes;
};

// Everything the scripted reader answers and records; setting one of the *_result fields to a
// failure makes that one call fail with that code, so a test can break a single step of opening.
struct Script {
    std::vector<ScriptStream> streams;
    std::vector<ScriptSample> samples;
    // When unset, the file's "Duration" attribute is reported as not found.
    std::optional<QWORD> duration;
    // Keyed by stream number and attribute name, and looked up only for nonzero stream numbers.
    std::map<std::pair<WORD, std::u16string>, DWORD> stream_dwords;  // stream attributes
    HRESULT create_result = S_OK;
    HRESULT open_result = S_OK;
    HRESULT profile_result = S_OK;
    HRESULT media_type_result = S_OK;
    HRESULT range_result = S_OK;
    HRESULT sample_failure = S_OK;  // instead of the samples
    // What the input did.
    std::vector<std::pair<WORD, WMT_STREAM_SELECTION>> selected;
    // Each SetReadStreamSamples call, with FALSE asking for decompressed samples.
    std::vector<std::pair<WORD, BOOL>> compressed;
    // The start of each SetRange call, in 100-ns units.
    std::vector<QWORD> ranges;
    // Counts Close calls on readers: opening through the input leaves it at 0, while probing makes
    // it 1.
    int closes = 0;
    // Runtime objects created minus objects deleted; TearDown expects 0 once the source is closed.
    std::atomic<int> live_objects{0};
};

// Points at the running test's script: SetUp sets it and TearDown clears it, so every object made
// through the factory reads and records into the current test.
Script* g_script = nullptr;

// Gives a runtime interface a reference count that starts at one for the creator. QueryInterface
// answers only IUnknown. The last Release deletes the object and lowers the script's live count.
template <class Base>
class Counted : public Base {
public:
    // Raised at creation and lowered only in Release, so a missing Release shows up as a nonzero
    // live count.
    Counted() { ++g_script->live_objects; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Any other interface is refused with E_NOINTERFACE and a null pointer.
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        // The new count is taken from the decrement itself, so exactly one caller sees it reach 0.
        const int left = --refs_;
        if (left == 0) {
            --g_script->live_objects;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

protected:
    // Protected and virtual so that objects end only through Release, which deletes through this
    // base.
    virtual ~Counted() = default;
    std::atomic<int> refs_{1};
};

// Sample buffer that owns a copy of the scripted bytes; the pointer it returns stays valid until
// its last Release.
class FakeBuffer final : public Counted<INSSBuffer> {
public:
    explicit FakeBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override
    {
        *buffer = bytes_.data();
        *length = static_cast<DWORD>(bytes_.size());
        return S_OK;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Output media properties of one stream. GetMediaType follows the two-call size protocol: a null
// type asks for the size; a short size is refused with the needed size written back; a large
// enough buffer receives the header followed by the format block.
class FakeProps final : public Counted<IWMOutputMediaProps> {
public:
    explicit FakeProps(const ScriptStream& s) : s_(s) {}
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override
    {
        if (FAILED(g_script->media_type_result)) return g_script->media_type_result;
        // For a plain PCM stream, the needed size is sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX).
        const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + s_.format.size());
        if (!type || *size < needed) {
            *size = needed;
            // Returning ASF_E_BUFFERTOOSMALL with the size set lets the caller grow its buffer;
            // the 16384-byte format failure case relies on the input refusing such a size.
            return type ? ASF_E_BUFFERTOOSMALL : S_OK;
        }
        *type = WM_MEDIA_TYPE{};
        type->majortype = s_.major;
        type->formattype = s_.format_type;
        type->cbFormat = static_cast<ULONG>(s_.format.size());
        // pbFormat points just past the header inside the caller's own buffer, so the block lives
        // as long as that buffer and needs no separate free.
        type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
        std::memcpy(type->pbFormat, s_.format.data(), s_.format.size());
        *size = needed;
        return S_OK;
    }

private:
    ScriptStream s_;
};

// Profile entry of one stream: reports the profile's major type and the stream number.
class FakeConfig final : public Counted<IWMStreamConfig> {
public:
    explicit FakeConfig(const ScriptStream& s) : s_(s) {}
    HRESULT GetStreamType(GUID* type) override
    {
        *type = s_.type;
        return S_OK;
    }
    HRESULT GetStreamNumber(WORD* number) override
    {
        *number = s_.number;
        return S_OK;
    }

private:
    ScriptStream s_;
};

// One object serves as sync reader, profile and header info. QueryInterface hands out the
// requested interface of this same object, and all three share one reference count.
class FakeReader final : public IWMSyncReader, public IWMProfile, public IWMHeaderInfo {
public:
    FakeReader() { ++g_script->live_objects; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        if (riid == IID_IWMProfile) {
            // A failing profile_result refuses the profile interface, for the "no profile" failure
            // case.
            if (FAILED(g_script->profile_result)) return g_script->profile_result;
            *object = static_cast<IWMProfile*>(this);
        } else if (riid == IID_IWMHeaderInfo) {
            *object = static_cast<IWMHeaderInfo*>(this);
        } else if (riid == IID_IUnknown) {
            *object = static_cast<IWMSyncReader*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        const int left = --refs_;
        if (left == 0) {
            // Drops the stream reference taken in OpenStream, so the stream is not kept past the
            // reader's last release.
            if (stream_) stream_->Release();
            --g_script->live_objects;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // Reads the first four bytes of the stream before accepting it, so an unreadable stream fails
    // as a header read would.
    HRESULT OpenStream(IStream* stream) override
    {
        if (FAILED(g_script->open_result)) return g_script->open_result;
        // Reads the first bytes the way a runtime would read the header.
        uint8_t head[4];
        ULONG got = 0;
        if (FAILED(stream->Read(head, sizeof(head), &got))) return E_FAIL;
        // Keeps a reference to the stream for the reader's lifetime; it is dropped in Release.
        stream->AddRef();
        stream_ = stream;
        return S_OK;
    }
    HRESULT Close() override
    {
        ++g_script->closes;
        return S_OK;
    }
    // Output numbers are positions in the script's stream list, so outputs follow the profile
    // order even though the input puts video first.
    HRESULT GetOutputNumberForStream(WORD number, DWORD* output) override
    {
        for (size_t i = 0; i < g_script->streams.size(); ++i)
            if (g_script->streams[i].number == number) {
                *output = static_cast<DWORD>(i);
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT GetOutputProps(DWORD output, IWMOutputMediaProps** props) override
    {
        if (output >= g_script->streams.size()) return E_INVALIDARG;
        *props = new FakeProps(g_script->streams[output]);
        return S_OK;
    }
    // Records each selection in call order, for the tests to compare afterwards.
    HRESULT SetStreamsSelected(WORD count, WORD* numbers, WMT_STREAM_SELECTION* selections) override
    {
        for (WORD i = 0; i < count; ++i) g_script->selected.emplace_back(numbers[i], selections[i]);
        return S_OK;
    }
    HRESULT SetReadStreamSamples(WORD number, BOOL compressed) override
    {
        g_script->compressed.emplace_back(number, compressed);
        return S_OK;
    }
    // Serves only requests for stream 0 (any stream) and returns every scripted sample in order,
    // whichever streams were selected; the input therefore has to skip samples by their
    // sample_number.
    HRESULT GetNextSample(WORD number, INSSBuffer** sample, QWORD* time, QWORD* duration, DWORD* flags, DWORD* output,
                          WORD* sample_number) override
    {
        if (number != 0) return E_INVALIDARG;
        if (FAILED(g_script->sample_failure)) return g_script->sample_failure;
        // NS_E_NO_MORE_SAMPLES marks the end; the tests expect the input to turn it into
        // AVERROR_EOF every time it is asked again.
        if (next_ >= g_script->samples.size()) return NS_E_NO_MORE_SAMPLES;
        const ScriptSample& s = g_script->samples[next_++];
        *sample = new FakeBuffer(s.bytes);
        *time = s.time;
        *duration = s.duration;
        *flags = 0;
        *output = 0;
        *sample_number = s.number;
        return S_OK;
    }
    HRESULT SetRange(QWORD start, int64_t duration) override
    {
        // Seeks always ask for an open-ended range, that is, a duration of 0.
        EXPECT_EQ(duration, 0);
        g_script->ranges.push_back(start);
        // The start is recorded before range_result is returned, so a refused seek still appears
        // in ranges.
        return g_script->range_result;
    }
    HRESULT GetStreamCount(DWORD* count) override
    {
        *count = static_cast<DWORD>(g_script->streams.size());
        return S_OK;
    }
    HRESULT GetStream(DWORD index, IWMStreamConfig** config) override
    {
        if (index >= g_script->streams.size()) return E_INVALIDARG;
        *config = new FakeConfig(g_script->streams[index]);
        return S_OK;
    }
    // Stream attributes (nonzero number) are DWORDs taken from stream_dwords; file attributes
    // (number 0) offer only "Duration", a QWORD. A length below the value's size fails with
    // ASF_E_BUFFERTOOSMALL, and nothing is written.
    HRESULT GetAttributeByName(WORD* number, const char16_t* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                               WORD* length) override
    {
        if (*number != 0) {
            const auto found = g_script->stream_dwords.find({*number, std::u16string(name)});
            if (found == g_script->stream_dwords.end()) return ASF_E_NOTFOUND;
            if (*length < 4) return ASF_E_BUFFERTOOSMALL;
            *type = WMT_TYPE_DWORD;
            std::memcpy(value, &found->second, 4);
            *length = 4;
            return S_OK;
        }
        if (std::u16string(name) != u"Duration" || !g_script->duration) return ASF_E_NOTFOUND;
        if (*length < 8) return ASF_E_BUFFERTOOSMALL;
        *type = WMT_TYPE_QWORD;
        std::memcpy(value, &*g_script->duration, 8);
        *length = 8;
        return S_OK;
    }

private:
    // Private, so the reader is deleted only by its last Release.
    ~FakeReader() = default;
    std::atomic<int> refs_{1};
    IStream* stream_ = nullptr;
    // Index of the next scripted sample; SetRange leaves it alone, so seeks on this reader only
    // record their range.
    size_t next_ = 0;
};

// Installed as the sync reader factory: it expects no certificate and no rights, and a failing
// create_result stops reader creation.
HRESULT FakeFactory(IUnknown* cert, DWORD rights, IWMSyncReader** reader)
{
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(rights, 0u);
    if (FAILED(g_script->create_result)) return g_script->create_result;
    *reader = new FakeReader();
    return S_OK;
}

// Copies a value's bytes into a vector followed by extra zero bytes; Bytes(vih) gives exactly
// sizeof(VIDEOINFOHEADER) bytes.
template <class T>
std::vector<uint8_t> Bytes(const T& value, size_t extra = 0)
{
    std::vector<uint8_t> bytes(sizeof(T) + extra);
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Builds an uncompressed video stream whose profile and output both say video. frame_time is
// AvgTimePerFrame in 100-ns units, so the default of 400000 is 25 fps. A positive height means
// rows stored bottom up, as BITMAPINFOHEADER defines.
ScriptStream Video(WORD number, int width, int height, int bits, int64_t frame_time = 400000, DWORD compression = 0)
{
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = frame_time;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biBitCount = static_cast<WORD>(bits);
    vih.bmiHeader.biCompression = compression;
    return {number, WMMEDIATYPE_Video, WMMEDIATYPE_Video, WMFORMAT_VideoInfo, Bytes(vih)};
}

// Builds a 16-bit PCM stream; 2 channels at 44100 Hz give a block align of 4 and 176400 bytes per
// second.
ScriptStream Audio(WORD number, int channels = 2, int rate = 44100, std::vector<uint8_t> extra = {},
                   int claimed_extra = -1)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = static_cast<WORD>(channels * 2);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    // cbSize normally counts the extra bytes appended; claimed_extra lets a test declare more
    // bytes than follow the header.
    wfx.cbSize = static_cast<WORD>(claimed_extra >= 0 ? claimed_extra : static_cast<int>(extra.size()));
    std::vector<uint8_t> format = Bytes(wfx);
    format.insert(format.end(), extra.begin(), extra.end());
    return {number, WMMEDIATYPE_Audio, WMMEDIATYPE_Audio, WMFORMAT_WaveFormatEx, format};
}

// Each test gets its own Script, a replaced factory and a small file on disk for the input to
// open. TearDown closes the source, then checks that every runtime object was released and the
// descriptor count is back to its value at SetUp.
class WmvInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_script = &script_;
        // The previous factory is kept so TearDown can put it back, leaving other tests with their
        // own reader creation.
        previous_ = WMSetSyncReaderFactory(&FakeFactory);
        path_ = ::testing::TempDir() + "kivo_wmv_input_" + std::to_string(::getpid()) + ".wmv";
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The content only has to be readable, since OpenStream reads just its first four bytes.
        std::fputs("not read by the fake", f);
        std::fclose(f);
        // Counted after the file is closed, so the baseline includes no descriptor of the test's
        // own.
        descriptors_ = OpenDescriptorCount();
    }
    void TearDown() override
    {
        // Closes first, since an open source still holds reader objects and the file when the
        // counts are checked.
        SourceClose(&src_);
        // Every runtime object and the file were given up.
        EXPECT_EQ(script_.live_objects.load(), 0);
        EXPECT_EQ(OpenDescriptorCount(), descriptors_);
        WMSetSyncReaderFactory(previous_);
        g_script = nullptr;
        ::unlink(path_.c_str());
    }
    // Passes wmv_iformat directly, so the source is opened by the wmv input without choosing among
    // formats.
    int Open() { return SourceOpen(&src_, path_.c_str(), &wmv_iformat); }
    const AVCodecParameters* Par(int index) const { return src_->ic->streams[index]->codecpar; }

    Script script_;
    WMSyncReaderFactory previous_ = nullptr;
    std::string path_;
    int descriptors_ = 0;
    SourceFile* src_ = nullptr;
};

TEST_F(WmvInputTest, VideoAndAudioBecomeRawPicturesAndPcm)
{
    // Audio comes first in the profile here, to show the input reorders the streams.
    script_.streams = {Audio(1), Video(2, 320, 240, 24)};
    script_.duration = 123456789;
    ASSERT_EQ(Open(), 0);
    const AVFormatContext* ic = src_->ic;
    ASSERT_EQ(ic->nb_streams, 2u);
    // Video comes first whatever the profile order.
    EXPECT_EQ(Par(0)->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(Par(0)->codec_id, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(Par(0)->format, AV_PIX_FMT_BGR24);
    EXPECT_EQ(Par(0)->width, 320);
    EXPECT_EQ(Par(0)->height, 240);
    EXPECT_EQ(Par(1)->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(Par(1)->codec_id, AV_CODEC_ID_PCM_S16LE);
    // Tag 1 is WAVE_FORMAT_PCM, carried over from the format block.
    EXPECT_EQ(Par(1)->codec_tag, 1u);
    EXPECT_EQ(Par(1)->ch_layout.nb_channels, 2);
    EXPECT_EQ(Par(1)->sample_rate, 44100);
    // 44100 Hz times a block align of 4 bytes times 8 bits gives 1411200 bits per second,
    // nAvgBytesPerSec times 8.
    EXPECT_EQ(Par(1)->bit_rate, 44100 * 4 * 8);
    EXPECT_EQ(Par(1)->block_align, 4);
    EXPECT_EQ(Par(1)->bits_per_coded_sample, 16);
    EXPECT_EQ(Par(1)->extradata_size, 0);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(ic->streams[i]->time_base.num, 1);
        EXPECT_EQ(ic->streams[i]->time_base.den, 10000000);
    }
    // 123456789 ticks of 100 ns make 12345678.9 µs, stored as 12345678.
    EXPECT_EQ(ic->start_time, 0);
    EXPECT_EQ(ic->duration, 12345678);  // 100-ns units to microseconds, truncated
    const auto* ctx = static_cast<const WmvReaderContext*>(src_->priv_data);
    EXPECT_EQ(ctx->video_stream_number, 2);
    EXPECT_EQ(ctx->audio_stream_number, 1);
    // Row bytes are width times bytes per pixel: 320 * 24 / 8 = 960.
    EXPECT_EQ(ctx->row_bytes, 960);
    EXPECT_EQ(ctx->height, 240);
    // Both streams were turned on and asked for decompressed samples.
    using Sel = std::pair<WORD, WMT_STREAM_SELECTION>;
    // Selection and sample requests follow video then audio, by stream numbers 2 and 1.
    EXPECT_EQ(script_.selected, (std::vector<Sel>{{2, WMT_ON}, {1, WMT_ON}}));
    EXPECT_EQ(script_.compressed, (std::vector<std::pair<WORD, BOOL>>{{2, 0}, {1, 0}}));
}

TEST_F(WmvInputTest, PacketsCarryTopDownPicturesAndRuntimeTimes)
{
    script_.streams = {Video(2, 320, 240, 24), Audio(1)};
    // 320 * 240 * 3 = 230400 bytes, one BGR24 picture.
    std::vector<uint8_t> picture(230400);
    // Each stored row is filled with its own index, so the flip can be seen: stored row 0, the
    // bottom, must end up as the packet's last row.
    for (size_t row = 0; row < 240; ++row) std::memset(&picture[row * 960], static_cast<int>(row), 960);
    const std::vector<uint8_t> sound = {1, 2, 3, 4, 5, 6, 7, 8};
    script_.samples = {
        {2, 0, 400000, picture},
        {1, 0, 230000, sound},
        {2, 400000, 400000, picture},
        {1, 230000, (QWORD{1} << 32) + 5, sound},
    };
    ASSERT_EQ(Open(), 0);
    AVPacket* pkt = av_packet_alloc();

    // A sample at time 0 carries no time.
    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->stream_index, 0);
    ASSERT_EQ(pkt->size, 230400);
    // The packet's row r holds stored row 239 - r, i.e. the picture arrives top down.
    for (int row = 0; row < 240; ++row) ASSERT_EQ(pkt->data[row * 960], 239 - row) << row;
    EXPECT_EQ(pkt->data[230399], 0);
    EXPECT_EQ(pkt->pts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt->dts, AV_NOPTS_VALUE);
    EXPECT_EQ(pkt->duration, 0);
    // Packets carry no file position.
    EXPECT_EQ(pkt->pos, -1);
    // No packet is marked as a key frame.
    EXPECT_EQ(pkt->flags & AV_PKT_FLAG_KEY, 0);
    av_packet_unref(pkt);

    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->stream_index, 1);
    ASSERT_EQ(pkt->size, 8);
    EXPECT_EQ(std::memcmp(pkt->data, sound.data(), 8), 0);
    EXPECT_EQ(pkt->pts, AV_NOPTS_VALUE);
    av_packet_unref(pkt);

    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->stream_index, 0);
    EXPECT_EQ(pkt->pts, 400000);
    EXPECT_EQ(pkt->dts, AV_NOPTS_VALUE);
    // A sample's duration of 400000 ticks passes on unchanged.
    EXPECT_EQ(pkt->duration, 400000);
    av_packet_unref(pkt);

    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->stream_index, 1);
    EXPECT_EQ(pkt->pts, 230000);
    EXPECT_EQ(pkt->duration, 5);  // the low 32 bits of the sample's duration
    av_packet_unref(pkt);

    // The end stays the end.
    EXPECT_EQ(wmv_read_packet(src_, pkt), AVERROR_EOF);
    // After the first end, a second read also reports the end rather than an error.
    EXPECT_EQ(wmv_read_packet(src_, pkt), AVERROR_EOF);
    av_packet_free(&pkt);
}

TEST_F(WmvInputTest, AudioOnlySourceHasItsStreamAtIndexZero)
{
    // Two audio streams: the last in the profile is read, and samples of the
    // other one, which the runtime still delivers, are skipped.
    script_.streams = {Audio(1, 1, 22050), Audio(3, 2, 48000)};
    script_.samples = {{1, 0, 10, {9, 9}}, {3, 100, 10, {1, 2, 3, 4}}, {1, 200, 10, {9, 9}}};
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(src_->ic->nb_streams, 1u);
    EXPECT_EQ(Par(0)->sample_rate, 48000);
    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->stream_index, 0);
    // The first packet is stream 3's sample at time 100; the stream 1 samples before and after it
    // are dropped.
    EXPECT_EQ(pkt->pts, 100);
    EXPECT_EQ(pkt->size, 4);
    av_packet_unref(pkt);
    EXPECT_EQ(wmv_read_packet(src_, pkt), AVERROR_EOF);
    av_packet_free(&pkt);
}

TEST_F(WmvInputTest, VideoSampleOfTheWrongSize)
{
    // A 4x2 picture of 24 bits has 12 bytes per row, 24 bytes in all.
    script_.streams = {Video(1, 4, 2, 24)};
    // 29 bytes, five more than one picture; the second sample holds 23, one short.
    std::vector<uint8_t> longer(4 * 3 * 2 + 5, 7);
    script_.samples = {{1, 0, 1, longer}, {1, 1, 1, std::vector<uint8_t>(4 * 3 * 2 - 1, 7)}};
    ASSERT_EQ(Open(), 0);
    AVPacket* pkt = av_packet_alloc();
    // Bytes past the picture are not passed on.
    ASSERT_EQ(wmv_read_packet(src_, pkt), 0);
    EXPECT_EQ(pkt->size, 24);
    av_packet_unref(pkt);
    // A sample that cannot hold a picture is refused, never read past its end.
    EXPECT_EQ(wmv_read_packet(src_, pkt), AVERROR_INVALIDDATA);
    av_packet_free(&pkt);
}

TEST_F(WmvInputTest, AudioExtraBytesAreCopied)
{
    // Five bytes after WAVEFORMATEX, with cbSize 5.
    script_.streams = {Audio(1, 2, 44100, {10, 20, 30, 40, 50})};
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Par(0)->extradata_size, 5);
    EXPECT_EQ(std::vector<uint8_t>(Par(0)->extradata, Par(0)->extradata + 5),
              (std::vector<uint8_t>{10, 20, 30, 40, 50}));
}

TEST_F(WmvInputTest, MissingDurationLeavesItUnset)
{
    script_.streams = {Audio(1)};
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(src_->ic->duration, AV_NOPTS_VALUE);
}

TEST_F(WmvInputTest, SeekSetsTheRuntimesRangeIn100NsUnits)
{
    script_.streams = {Video(1, 4, 2, 24), Audio(2)};
    ASSERT_EQ(Open(), 0);
    // 100000000 in a stream's 1/10000000 time base is 10 s and is passed on as it is.
    EXPECT_EQ(SourceSeek(src_, 0, 100000000, 0), 0);  // stream time base
    EXPECT_EQ(SourceSeek(src_, 1, 5, AVSEEK_FLAG_BACKWARD), 0);
    // Stream -1 takes microseconds: 10 * AV_TIME_BASE = 10000000 µs, times 10 gives 100000000
    // ticks of 100 ns.
    EXPECT_EQ(SourceSeek(src_, -1, 10 * AV_TIME_BASE, 0), 0);  // microseconds
    EXPECT_EQ(script_.ranges, (std::vector<QWORD>{100000000, 5, 100000000}));
    // A seek the runtime refuses is reported, not taken for done.
    script_.range_result = E_FAIL;
    // With range_result failing, the seek returns a negative code.
    EXPECT_LT(SourceSeek(src_, 0, 0, 0), 0);
}

TEST_F(WmvInputTest, CloseReleasesWithoutClosingTheRuntimeReader)
{
    script_.streams = {Audio(1)};
    ASSERT_EQ(Open(), 0);
    EXPECT_GT(script_.live_objects.load(), 0);
    SourceClose(&src_);
    // Closing the source only releases references: the runtime reader's Close is never called, yet
    // every object ends.
    EXPECT_EQ(script_.closes, 0);
    EXPECT_EQ(script_.live_objects.load(), 0);
}

TEST_F(WmvInputTest, ProbeScoresWhatTheRuntimeOpens)
{
    // wmv_probe scores 100 for a file that a reader opens, and closes that reader once, which
    // counts one Close.
    EXPECT_EQ(wmv_probe(path_.c_str()), 100);
    EXPECT_EQ(script_.closes, 1);
    // A missing file and a refused open both score 0.
    EXPECT_EQ(wmv_probe((path_ + ".missing").c_str()), 0);
    script_.open_result = E_FAIL;
    EXPECT_EQ(wmv_probe(path_.c_str()), 0);
}

// One uncompressed video header and the outcome expected from opening it.
struct VideoFormatCase {
    const char* label;
    int bits;
    int64_t frame_time;
    DWORD compression;
    int height;
    bool opens;
    AVPixelFormat pix_fmt;
    AVRational rate;  // r_frame_rate; {0, 0} unset
};
std::ostream& operator<<(std::ostream& os, const VideoFormatCase& c) { return os << c.label; }

// The rows fit a rate of 10^10 / frame time truncated, over 1000: 400000 gives 25000, 333667 gives
// 29970, 417083 gives 23976 and 400001 gives 24999.
const VideoFormatCase kVideoFormatCases[] = {
    {"24 bits, 25 fps", 24, 400000, 0, 240, true, AV_PIX_FMT_BGR24, {25000, 1000}},
    {"32 bits", 32, 400000, 0, 240, true, AV_PIX_FMT_RGB32, {25000, 1000}},
    {"NTSC frame time", 24, 333667, 0, 240, true, AV_PIX_FMT_BGR24, {29970, 1000}},
    {"film frame time", 24, 417083, 0, 240, true, AV_PIX_FMT_BGR24, {23976, 1000}},
    {"just above 25 fps truncates", 24, 400001, 0, 240, true, AV_PIX_FMT_BGR24, {24999, 1000}},
    {"no frame time", 24, 0, 0, 240, true, AV_PIX_FMT_BGR24, {0, 0}},
    {"16 bits", 16, 400000, 0, 240, false, AV_PIX_FMT_NONE, {0, 0}},
    {"compressed", 24, 400000, MKTAG('W', 'M', 'V', '3'), 240, false, AV_PIX_FMT_NONE, {0, 0}},
    {"top-down rows", 24, 400000, 0, -240, false, AV_PIX_FMT_NONE, {0, 0}},
};

class WmvVideoFormatTest : public WmvInputTest, public ::testing::WithParamInterface<VideoFormatCase> {};

TEST_P(WmvVideoFormatTest, OpensOnlyUncompressedRgbOf24Or32Bits)
{
    const VideoFormatCase& c = GetParam();
    script_.streams = {Video(1, 320, c.height, c.bits, c.frame_time, c.compression)};
    // Opening must fail with a negative code for 16-bit, compressed or top-down pictures.
    if (!c.opens) {
        EXPECT_LT(Open(), 0);
        return;
    }
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Par(0)->format, c.pix_fmt);
    EXPECT_EQ(src_->ic->streams[0]->r_frame_rate.num, c.rate.num);
    EXPECT_EQ(src_->ic->streams[0]->r_frame_rate.den, c.rate.den);
    // 320 * 24 / 8 = 960 bytes or 320 * 32 / 8 = 1280 bytes per row.
    EXPECT_EQ(static_cast<const WmvReaderContext*>(src_->priv_data)->row_bytes, 320 * c.bits / 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, WmvVideoFormatTest, ::testing::ValuesIn(kVideoFormatCases));

// VIDEOINFOHEADER2 places bmiHeader at a different offset than VIDEOINFOHEADER; width and height
// of 64x48 must come from that offset.
TEST_F(WmvInputTest, Mpeg2VideoFormatIsReadAtItsOwnLayout)
{
    VIDEOINFOHEADER2 vih2{};
    vih2.AvgTimePerFrame = 400000;
    vih2.dwPictAspectRatioX = 4;
    vih2.dwPictAspectRatioY = 3;
    vih2.bmiHeader.biWidth = 64;
    vih2.bmiHeader.biHeight = 48;
    vih2.bmiHeader.biBitCount = 24;
    script_.streams = {{1, WMMEDIATYPE_Video, WMMEDIATYPE_Video, WMFORMAT_MPEG2Video, Bytes(vih2)}};
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Par(0)->width, 64);
    EXPECT_EQ(Par(0)->height, 48);
}

struct PixelShapeCase {
    const char* label;
    DWORD x, y;              // the stream's AspectRatioX and AspectRatioY; 0: absent
    DWORD picture_x, picture_y;  // picture aspect of an MPEG-2 format block; 0: a plain one
    AVRational sar;
};
std::ostream& operator<<(std::ostream& os, const PixelShapeCase& c) { return os << c.label; }

// 20:10 reduces to 2:1. A 64x48 picture shown at 16:9 has pixels of 16*48 / (9*64) = 768/576 =
// 4/3.
const PixelShapeCase kPixelShapeCases[] = {
    {"nothing said: square", 0, 0, 0, 0, {1, 1}},
    {"the header's 16:9 pixels of 208x160", 160, 117, 0, 0, {160, 117}},
    {"header ratio reduced", 20, 10, 0, 0, {2, 1}},
    {"only one of the two: square", 160, 0, 0, 0, {1, 1}},
    {"MPEG-2 block shown 16:9", 0, 0, 16, 9, {4, 3}},
    {"the header wins over the block", 10, 11, 16, 9, {10, 11}},
};

class WmvPixelShapeTest : public WmvInputTest, public ::testing::WithParamInterface<PixelShapeCase> {};

// The runtime gives pictures at their coded size; how wide a pixel is shown
// comes from the stream's header, so a 16:9 film is not squashed to 4:3.
TEST_P(WmvPixelShapeTest, VideoStreamHasThePixelShapeTheFileGives)
{
    const PixelShapeCase& c = GetParam();
    if (c.picture_x) {
        VIDEOINFOHEADER2 vih2{};
        vih2.AvgTimePerFrame = 400000;
        vih2.dwPictAspectRatioX = c.picture_x;
        vih2.dwPictAspectRatioY = c.picture_y;
        vih2.bmiHeader.biWidth = 64;
        vih2.bmiHeader.biHeight = 48;
        vih2.bmiHeader.biBitCount = 24;
        script_.streams = {{2, WMMEDIATYPE_Video, WMMEDIATYPE_Video, WMFORMAT_MPEG2Video, Bytes(vih2)}};
    } else {
        script_.streams = {Video(2, 64, 48, 24)};
    }
    // Only nonzero values are set, so 0 leaves the attribute unfound.
    if (c.x) script_.stream_dwords[{2, u"AspectRatioX"}] = c.x;
    if (c.y) script_.stream_dwords[{2, u"AspectRatioY"}] = c.y;
    // Another stream's attributes are not the video's.
    script_.stream_dwords[{1, u"AspectRatioX"}] = 3;
    script_.stream_dwords[{1, u"AspectRatioY"}] = 1;
    ASSERT_EQ(Open(), 0);
    const AVStream* st = src_->ic->streams[0];
    EXPECT_EQ(st->sample_aspect_ratio.num, c.sar.num);
    EXPECT_EQ(st->sample_aspect_ratio.den, c.sar.den);
    // The stream and its codec parameters carry the same pixel shape.
    EXPECT_EQ(av_cmp_q(st->codecpar->sample_aspect_ratio, c.sar), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WmvPixelShapeTest, ::testing::ValuesIn(kPixelShapeCases));

// Each case breaks one step of opening; the open fails and releases all.
struct FailureCase {
    const char* label;
    // Breaks one thing in the default script, whose streams[0] is video and streams[1] is audio.
    void (*arrange)(Script&);
};
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.label; }

const FailureCase kFailureCases[] = {
    {"no reader can be made", [](Script& s) { s.create_result = E_FAIL; }},
    {"not a file of the runtime's", [](Script& s) { s.open_result = NS_E_INVALID_INPUT_FORMAT; }},
    {"no profile", [](Script& s) { s.profile_result = E_NOINTERFACE; }},
    {"media type unreadable", [](Script& s) { s.media_type_result = E_FAIL; }},
    {"media type larger than the buffer",
     [](Script& s) { s.streams[0].format.resize(16384); }},
    {"video output of another major type", [](Script& s) { s.streams[0].major = WMMEDIATYPE_Audio; }},
    {"video format block too short", [](Script& s) { s.streams[0].format.resize(40); }},
    {"audio output not WAVEFORMATEX", [](Script& s) { s.streams[1].format_type = WMFORMAT_VideoInfo; }},
    {"audio extra bytes beyond the format block",
     [](Script& s) { s.streams[1] = Audio(2, 2, 44100, {1, 2, 3, 4}, 100); }},
    {"audio without channels", [](Script& s) { s.streams[1] = Audio(2, 0); }},
};

class WmvOpenFailureTest : public WmvInputTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WmvOpenFailureTest, FailsAndReleasesEverything)
{
    script_.streams = {Video(1, 320, 240, 24), Audio(2)};
    GetParam().arrange(script_);
    EXPECT_LT(Open(), 0);
    // A failed open leaves the caller's pointer null.
    EXPECT_EQ(src_, nullptr);
    // TearDown checks that no runtime object and no file stays open.
}

INSTANTIATE_TEST_SUITE_P(Cases, WmvOpenFailureTest, ::testing::ValuesIn(kFailureCases));

TEST_F(WmvInputTest, FailedSampleReadIsAnErrorNotTheEnd)
{
    script_.streams = {Audio(1)};
    ASSERT_EQ(Open(), 0);
    // Set after opening, so only the sample read fails.
    script_.sample_failure = E_FAIL;
    AVPacket* pkt = av_packet_alloc();
    const int ret = wmv_read_packet(src_, pkt);
    EXPECT_LT(ret, 0);
    // The read must report an error code other than the end of the file.
    EXPECT_NE(ret, AVERROR_EOF);
    av_packet_free(&pkt);
}

// The frame rate of generated Windows Media files, read through the "wmv"
// input and our reader: the frame time is truncated, so whole rates stay
// whole (24 fps is 24000/1000, not 23999/1000).
struct RateCase {
    const char* file;
    int rate;  // over 1000
};
std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.file; }

class WmvRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(WmvRateTest, RateComesFromTheTruncatedFrameTime)
{
    const RateCase& c = GetParam();
    SourceFile* src = nullptr;
    // Opens a generated file directly through wmv_iformat, with whatever reader factory is
    // installed at the time.
    ASSERT_EQ(SourceOpen(&src, MediaPath(c.file).c_str(), &wmv_iformat), 0);
    ASSERT_GE(src->ic->nb_streams, 1u);
    EXPECT_EQ(src->ic->streams[0]->r_frame_rate.num, c.rate);
    EXPECT_EQ(src->ic->streams[0]->r_frame_rate.den, 1000);
    SourceClose(&src);
}

INSTANTIATE_TEST_SUITE_P(Generated, WmvRateTest,
                         ::testing::Values(RateCase{"wmv2_24fps_two_audio.wmv", 24000},
                                           RateCase{"wmv2_ntsc.wmv", 29970}, RateCase{"wmv2_wma2.wmv", 25000}));

TEST(WmvInputTwoSoundsTest, OnlyTheLastSoundStreamIsReadAndDecoded)
{
    // Video, then sound streams of 22050 Hz and 44100 Hz: the last one is
    // chosen, and only its samples arrive.
    SourceFile* src = nullptr;
    ASSERT_EQ(SourceOpen(&src, MediaPath("wmv2_24fps_two_audio.wmv").c_str(), &wmv_iformat), 0);
    ASSERT_EQ(src->ic->nb_streams, 2u);
    // Stream 1 is the 44100 Hz sound stream, the last of the two.
    EXPECT_EQ(src->ic->streams[1]->codecpar->sample_rate, 44100);
    AVPacket* pkt = av_packet_alloc();
    size_t sound_bytes = 0;
    int pictures = 0;
    while (SourceReadPacket(src, pkt) == 0) {
        if (pkt->stream_index == 0) ++pictures;
        else sound_bytes += static_cast<size_t>(pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    SourceClose(&src);
    EXPECT_EQ(pictures, 24);
    // Half the byte count lies near 44100, within 2048; that is the amount of sound the 44100 Hz
    // stream gives, not the 22050 Hz one.
    EXPECT_NEAR(static_cast<double>(sound_bytes) / 2, 44100.0, 2048.0);
}

// The real runtime on the shared samples, through source opening.
struct SampleCase {
    const char* file;
    int width, height;
    int audio_rate, audio_channels;  // 0: no audio
    double seconds;                  // play length
    int pictures;                    // pictures the file holds
    float aspect;                    // display aspect the job takes
};
std::ostream& operator<<(std::ostream& os, const SampleCase& c) { return os << c.file; }

const SampleCase kSampleCases[] = {
    // Variable-rate pictures over 30 s; the sound track ends at 19.7 s.
    // The WMV3 sample says nothing of its pixels (square); the VC-1 one has
    // square pixels at 16:9.
    {kWmv3Sample, 208, 160, 44100, 2, 30.0, 601, 208.0f / 160},
    {kVc1Sample, 1280, 720, 0, 0, 2.0, 60, 16.0f / 9},
};

class WmvSampleTest : public ::testing::TestWithParam<SampleCase> {
protected:
    void SetUp() override
    {
        // Registers the wmv input before opening, since an earlier test may have removed it.
        RegisterWmvInputFormat();
        job_ = OpenSourceAsJob(&presenter_, SharedMediaPath(GetParam().file).c_str());
        ASSERT_NE(job_, nullptr);
        src_ = job_->input_files[0];
    }
    void TearDown() override
    {
        if (job_) DeleteJob(job_);
    }
    RecordingPresenter presenter_;
    ConvertJob* job_ = nullptr;
    SourceFile* src_ = nullptr;
};

TEST_P(WmvSampleTest, OpensAsAJobThroughTheWmvInput)
{
    const SampleCase& c = GetParam();
    EXPECT_TRUE(presenter_.shown.empty());
    // The source was reopened through the wmv input.
    EXPECT_EQ(src_->own, &wmv_iformat);
    EXPECT_EQ(job_->video_stream_choice, 1);
    // Audio, when present, is choice 2, right after the video.
    EXPECT_EQ(job_->audio_stream_choice, c.audio_rate ? 2 : 0);
    EXPECT_EQ(job_->frame_width, c.width);
    EXPECT_EQ(job_->frame_height, c.height);
    EXPECT_EQ(job_->frame_pix_fmt, AV_PIX_FMT_BGR24);
    // Both samples report 30000/1000.
    EXPECT_EQ(job_->frame_rate, 30000);
    EXPECT_EQ(job_->frame_rate_base, 1000);
    EXPECT_NEAR(job_->frame_aspect_ratio, c.aspect, 1e-4);
    if (c.audio_rate) {
        EXPECT_EQ(job_->audio_sample_rate, c.audio_rate);
        EXPECT_EQ(job_->audio_channels, c.audio_channels);
        EXPECT_EQ(src_->ic->streams[1]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    }
    EXPECT_EQ(src_->ic->nb_streams, c.audio_rate ? 2u : 1u);
    EXPECT_NEAR(static_cast<double>(src_->ic->duration) / AV_TIME_BASE, c.seconds, 0.1);
    // The wmv input starts at time 0, so no offset is needed.
    EXPECT_EQ(job_->input_ts_offsets[0], 0);
}

TEST_P(WmvSampleTest, ReadsEveryPictureAndTheSound)
{
    const SampleCase& c = GetParam();
    AVPacket* pkt = av_packet_alloc();
    int pictures = 0;
    int64_t last_pts = 0;
    size_t sound_bytes = 0;
    int ret;
    while ((ret = SourceReadPacket(src_, pkt)) == 0) {
        if (pkt->stream_index == 0) {
            // A BGR24 picture without row padding: 208 * 3 * 160 = 99840 bytes for the WMV3
            // sample.
            ASSERT_EQ(pkt->size, c.width * 3 * c.height);
            // Only timed pictures are compared, since a picture at time 0 carries no time; those
            // that are timed must strictly increase.
            if (pkt->pts != AV_NOPTS_VALUE) {
                EXPECT_GT(pkt->pts, last_pts);
                last_pts = pkt->pts;
            }
            ++pictures;
        } else {
            ASSERT_EQ(pkt->stream_index, 1);
            sound_bytes += static_cast<size_t>(pkt->size);
        }
        av_packet_unref(pkt);
    }
    EXPECT_EQ(ret, AVERROR_EOF);
    EXPECT_NEAR(pictures, c.pictures, 2);
    // Times are in 100-ns units, so dividing by 1e7 gives seconds.
    EXPECT_NEAR(static_cast<double>(last_pts) / 1e7, c.seconds, 0.1);
    if (c.audio_rate) {
        // Bytes divided by rate, 2 bytes per value and channels give seconds of sound; 44100 * 2 *
        // 2 = 176400 bytes a second, and about 19.69 s is expected.
        EXPECT_NEAR(static_cast<double>(sound_bytes) / (c.audio_rate * 2.0 * c.audio_channels), 19.69, 0.1);
    }
    av_packet_free(&pkt);
}

// Decodes one packet of the source's video stream with the rawvideo decoder
// the converter uses, and compares it with FFmpeg's own first picture.
double FirstPicturePsnr(SourceFile* src, const std::string& path)
{
    const AVCodecParameters* par = src->ic->streams[0]->codecpar;
    AVPacket* pkt = av_packet_alloc();
    while (SourceReadPacket(src, pkt) == 0 && pkt->stream_index != 0) av_packet_unref(pkt);
    // The decoder chosen from the input's own parameters, rawvideo for these sources.
    const AVCodec* raw = avcodec_find_decoder(par->codec_id);
    AVCodecContext* raw_dec = avcodec_alloc_context3(raw);
    avcodec_parameters_to_context(raw_dec, par);
    EXPECT_EQ(avcodec_open2(raw_dec, raw, nullptr), 0);
    AVFrame* ours = av_frame_alloc();
    EXPECT_EQ(avcodec_send_packet(raw_dec, pkt), 0);
    EXPECT_EQ(avcodec_receive_frame(raw_dec, ours), 0);

    AVFormatContext* ic = nullptr;
    // The same file opened by FFmpeg's own demuxer and decoder gives the reference picture.
    EXPECT_EQ(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
    EXPECT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVFrame* theirs = av_frame_alloc();
    bool got = false;
    AVPacket* in = av_packet_alloc();
    // Keeps reading until one frame is decoded, since a decoder may need several packets before
    // its first picture.
    while (!got && av_read_frame(ic, in) >= 0) {
        if (in->stream_index == index && avcodec_send_packet(dec, in) >= 0)
            got = avcodec_receive_frame(dec, theirs) == 0;
        av_packet_unref(in);
    }
    EXPECT_TRUE(got);
    // Compare luma: ours is BGR, so bring it to the decoder's YUV.
    SwsContext* sws = sws_getContext(ours->width, ours->height, static_cast<AVPixelFormat>(ours->format), theirs->width,
                                     theirs->height, static_cast<AVPixelFormat>(theirs->format), SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    // Target frame with the reference decoder's format and size, so the converted luma plane lines
    // up with it.
    AVFrame* converted = av_frame_alloc();
    converted->format = theirs->format;
    converted->width = theirs->width;
    converted->height = theirs->height;
    av_frame_get_buffer(converted, 0);
    sws_scale(sws, ours->data, ours->linesize, 0, ours->height, converted->data, converted->linesize);
    // Squared error over the luma plane only, stepping rows by each frame's own linesize.
    double squared = 0;
    for (int y = 0; y < theirs->height; ++y)
        for (int x = 0; x < theirs->width; ++x) {
            const int d = converted->data[0][y * converted->linesize[0] + x] - theirs->data[0][y * theirs->linesize[0] + x];
            squared += d * d;
        }
    const double mse = squared / (static_cast<double>(theirs->width) * theirs->height);
    sws_freeContext(sws);
    av_frame_free(&converted);
    av_frame_free(&theirs);
    av_frame_free(&ours);
    av_packet_free(&in);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avcodec_free_context(&raw_dec);
    avformat_close_input(&ic);
    // PSNR is 10 * log10(255² / MSE); an MSE of 65.025 gives 30 dB, and identical pictures give 99
    // instead of infinity.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_P(WmvSampleTest, FirstPictureIsTheSourcesUpright)
{
    // More than 30 dB shows that the bottom-up rows were turned upright, since a flipped picture
    // would not match that closely.
    EXPECT_GT(FirstPicturePsnr(src_, SharedMediaPath(GetParam().file)), 30.0);
}

TEST_P(WmvSampleTest, SeekStartsReadingThere)
{
    const SampleCase& c = GetParam();
    const int64_t target = static_cast<int64_t>(c.seconds / 3 * AV_TIME_BASE);  // 10 s, or 0.67 s
    // Stream -1 takes the target in microseconds, and AVSEEK_FLAG_BACKWARD is passed along.
    ASSERT_EQ(SourceSeek(src_, -1, target, AVSEEK_FLAG_BACKWARD), 0);
    AVPacket* pkt = av_packet_alloc();
    bool video = false;
    for (int i = 0; i < 10 && SourceReadPacket(src_, pkt) == 0; ++i) {
        ASSERT_NE(pkt->pts, AV_NOPTS_VALUE);
        // Packet times are in 100-ns units, so target * 10 converts the microsecond target; each
        // of the first ten packets must end after it.
        EXPECT_GT(pkt->pts + pkt->duration, target * 10);
        if (pkt->stream_index == 0 && !video) {
            // The first picture after the seek lies within 0.07 s of the target.
            EXPECT_NEAR(static_cast<double>(pkt->pts) / 1e7, c.seconds / 3, 0.07);
            video = true;
        }
        av_packet_unref(pkt);
    }
    EXPECT_TRUE(video);
    av_packet_free(&pkt);
}

INSTANTIATE_TEST_SUITE_P(Samples, WmvSampleTest, ::testing::ValuesIn(kSampleCases));

}  // namespace
