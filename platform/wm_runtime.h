// The Windows Media runtime as the program sees it: a synchronous reader that
// opens a media file through an IStream, describes its streams, and hands out
// decompressed samples (pictures as bottom-up RGB rows, sound as PCM) with
// times in 100-ns units. Our own declarations, limited to what the "wmv"
// input uses. WMCreateSyncReader makes our FFmpeg-based reader unless a test
// installed a factory of its own. A reader is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/com.h"

// Result codes of the runtime.
inline constexpr HRESULT NS_E_NO_MORE_SAMPLES = static_cast<HRESULT>(0xC00D0BCFu);
inline constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07D2u);
inline constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);

inline constexpr GUID IID_IWMProfile = {0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr GUID IID_IWMHeaderInfo = {0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};

// Major types, format types and subtypes of media types.
inline constexpr GUID WMMEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID WMFORMAT_MPEG2Video = {0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID WMMEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID WMMEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID WMMEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

enum WMT_STREAM_SELECTION { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };
enum WMT_ATTR_DATATYPE {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// A media type as GetMediaType writes it: this record, then its format block
// (cbFormat bytes) inside the same caller's buffer, pbFormat pointing at it.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct RECT {
    int32_t left, top, right, bottom;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: rows bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;  // 0: uncompressed RGB
    DWORD biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    int64_t AvgTimePerFrame;  // 100-ns units, 0 when unknown
    BITMAPINFOHEADER bmiHeader;
};

// The picture part of an MPEG-2 video format block; its sequence header
// bytes follow and are not described here.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    int64_t AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

#pragma pack(push, 1)
// 18 fixed bytes; cbSize extra bytes of the format follow.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// One sample's bytes, owned by the buffer object.
class INSSBuffer : public IUnknown {
public:
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

protected:
    ~INSSBuffer() = default;
};

class IWMMediaProps : public IUnknown {
public:
    // type nullptr: *size := bytes needed. A *size too small for the record
    // and its format block gives ASF_E_BUFFERTOOSMALL and the size needed.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;

protected:
    ~IWMMediaProps() = default;
};

class IWMOutputMediaProps : public IWMMediaProps {
protected:
    ~IWMOutputMediaProps() = default;
};

class IWMStreamConfig : public IUnknown {
public:
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(WORD* number) = 0;  // 1-based

protected:
    ~IWMStreamConfig() = default;
};

class IWMProfile : public IUnknown {
public:
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    virtual HRESULT GetStream(DWORD index, IWMStreamConfig** config) = 0;

protected:
    ~IWMProfile() = default;
};

class IWMHeaderInfo : public IUnknown {
public:
    // stream_number 0 asks for a file-level attribute. value nullptr:
    // *length := bytes needed. "Duration" is a QWORD of 100-ns units;
    // "AspectRatioX" and "AspectRatioY" of a video stream are DWORDs, the
    // width and height of its pixels (absent when the file gives none).
    virtual HRESULT GetAttributeByName(WORD* stream_number, const char16_t* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                       WORD* length) = 0;

protected:
    ~IWMHeaderInfo() = default;
};

class IWMSyncReader : public IUnknown {
public:
    // The reader takes its own reference to the stream until Close or its end.
    virtual HRESULT OpenStream(IStream* stream) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetOutputNumberForStream(WORD stream_number, DWORD* output) = 0;
    virtual HRESULT GetOutputProps(DWORD output, IWMOutputMediaProps** props) = 0;
    // Only selected streams deliver samples; our reader starts with none.
    virtual HRESULT SetStreamsSelected(WORD count, WORD* stream_numbers, WMT_STREAM_SELECTION* selections) = 0;
    // compressed FALSE: the stream's samples come decompressed, in its
    // output's format.
    virtual HRESULT SetReadStreamSamples(WORD stream_number, BOOL compressed) = 0;
    // stream_number 0: the next sample of any selected stream. Times in
    // 100-ns units. NS_E_NO_MORE_SAMPLES after the last one.
    virtual HRESULT GetNextSample(WORD stream_number, INSSBuffer** sample, QWORD* time, QWORD* duration, DWORD* flags,
                                  DWORD* output, WORD* sample_stream_number) = 0;
    // Samples from start on (100-ns units); duration 0: to the end.
    virtual HRESULT SetRange(QWORD start, int64_t duration) = 0;

protected:
    ~IWMSyncReader() = default;
};

// Makes a new reader: cert must be nullptr and rights 0 here.
HRESULT WMCreateSyncReader(IUnknown* cert, DWORD rights, IWMSyncReader** reader);

using WMSyncReaderFactory = HRESULT (*)(IUnknown* cert, DWORD rights, IWMSyncReader** reader);
// Makes WMCreateSyncReader use factory (tests install scripted readers);
// nullptr restores the FFmpeg-based reader. Returns the factory it replaced.
WMSyncReaderFactory WMSetSyncReaderFactory(WMSyncReaderFactory factory);
