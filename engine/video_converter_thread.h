// TVideoConverterThread: the worker that converts the checked rows of the job
// list one after another. Its body runs on its own thread ("kivo-convert");
// PickNextJob, PrepareJob, FinishJob and ShowProgress run on the UI thread
// through synchronised calls while the worker waits. The worker touches no
// window and reads only the snapshot of the job taken in PrepareJob.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/conversion_control.h"
#include "engine/conversion_steps.h"
#include "engine/converter_host.h"
#include "engine/job/job.h"
#include "engine/shared/buffer_ptr.h"
#include "platform/thread.h"
#include "platform/ui_dispatcher.h"

constexpr int kStatusTextSize = 1024;  // bytes of the status line buffer
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;

// The pad colour (RGB, red in the low byte) as Y, U, V: full-range BT.601
// weights scaled by 1024, with arithmetic right shifts.
void PadColorToYuv(int rgb, int yuv[3]);

// What the conversion thread does to a job before each run, apart from the
// window: result code 0, log emptied, pad colour (pad_rgb: the job's colour
// as RGB) in Y, U, V, the quantiser matrices made anew from their texts, the
// codec option pairs applied to the option template in list order, counters
// zeroed and state converting. Headless drivers call it too.
void PrepareJobForRun(ConvertJob* job, int pad_rgb);

class TVideoConverterThread : public TThread, public ConversionControl {
public:
    // Starts the worker at once unless create_suspended (then Start() it).
    // form: the main window (nullptr: the body returns at once). ui: the UI
    // thread's dispatcher; it must outlive this object.
    TVideoConverterThread(ConverterHost* form, UiDispatcher* ui, ConversionSteps steps = DefaultConversionSteps(),
                          bool create_suspended = false);
    // Asks the body to stop, releases a pending synchronised call and joins.
    // The window destroys the object after its termination handler ran, so
    // this normally waits for nothing.
    ~TVideoConverterThread() override;

    // UI thread only (or inside a synchronised call).
    void ShowProgress();

    // --- ConversionControl (conversion thread)
    bool StopRequested() const override { return StopRequestedFlag.load() != 0; }
    bool PauseRequested() const override { return PauseRequestedFlag.load() != 0; }
    char* StatusText() override { return StatusTextBuffer.get(); }
    size_t StatusTextSize() const override { return static_cast<size_t>(StatusTextBuffer.Size); }
    void SynchronizeShowProgress() override;

    // --- the record. Form, RowIndex and CurrentJob belong to the worker and
    // to the synchronised steps; the window reads them only from there.
    ConverterHost* Form;
    int RowIndex;             // job-list row where the next search starts
    ConvertJob* CurrentJob;   // the real job being converted; none before the first pick
    // FinishJob is done with CurrentJob: until the next pick the run holds no
    // job (a finished row may be deleted, also while the run is paused).
    bool CurrentJobFinished = false;
    _bufferPtr<char> StatusTextBuffer;  // written by the worker, shown inside a synchronised call
    // 1 asks to stop (Stop button) / to pause (Pause; Convert clears it).
    // Written by the UI thread, polled by the worker before each job and by
    // the transcoder before each packet.
    std::atomic<uint8_t> StopRequestedFlag;
    std::atomic<uint8_t> PauseRequestedFlag;

protected:
    void Execute() override;

private:
    // Synchronised steps (UI thread, worker waiting).
    void PickNextJob();
    void PrepareJob();
    void FinishJob();
    // Why job's output may not be written: it leads to the source of another
    // row of the list (one added after the job was named, say); empty when
    // it does not. The job's own source is the output set-up's to refuse.
    std::string OtherRowsSourceWritten(const ConvertJob* job) const;
    // Worker: the UI side is gone; release what the run still holds.
    void DiscardRun();

    ConversionSteps steps_;
    ConvertJob* run_job_ = nullptr;  // the snapshot the worker converts; made and freed in synchronised steps
};
