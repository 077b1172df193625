// What a running transcode needs of the thread that runs it: the stop and
// pause requests, the status line buffer, and a way to have the progress shown
// on the UI thread. Implemented by TVideoConverterThread (and by the bench
// driver); called only on the conversion thread.
#pragma once

#include <cstddef>

class ConversionControl {
public:
    virtual ~ConversionControl() = default;
    virtual bool StopRequested() const = 0;
    virtual bool PauseRequested() const = 0;
    // The 1024-byte status text the progress report writes before ShowProgress.
    virtual char* StatusText() = 0;
    virtual size_t StatusTextSize() const = 0;
    // Shows the current job's progress on the UI thread; the caller waits.
    virtual void SynchronizeShowProgress() = 0;
};
