/*
 * Routes reader creation through one atomically swappable factory pointer that starts as the
 * FFmpeg-based reader with default options; WMCreateSyncReader calls whichever factory is
 * installed when it runs.
 */
#include "platform/wm_runtime.h"

#include <atomic>

#include "platform/ffmpeg_sync_reader.h"

namespace {

HRESULT CreateDefaultReader(IUnknown*, DWORD, IWMSyncReader** reader)
{
    return CreateFfmpegSyncReader(FfmpegSyncReaderOptions{}, reader);
}

std::atomic<WMSyncReaderFactory> g_factory{&CreateDefaultReader};

}  // namespace

HRESULT WMCreateSyncReader(IUnknown* cert, DWORD rights, IWMSyncReader** reader)
{
    // The reader is cleared before the factory runs, so a factory that fails without writing
    // leaves nullptr.
    if (!reader) return E_POINTER;
    *reader = nullptr;
    return g_factory.load()(cert, rights, reader);
}

WMSyncReaderFactory WMSetSyncReaderFactory(WMSyncReaderFactory factory)
{
    // A null factory is replaced by the default, so the stored pointer is never null.
    return g_factory.exchange(factory ? factory : &CreateDefaultReader);
}
