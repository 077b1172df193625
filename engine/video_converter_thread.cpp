#include "engine/video_converter_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/job/codec_options.h"
#include "engine/job/job_snapshot.h"
#include "engine/output/output_setup.h"
#include "engine/output/thumbnail.h"
#include "engine/shared/codec_log.h"
#include "engine/source/file_identity.h"
#include "engine/source/source.h"
#include "engine/source/source_change.h"

extern "C" {
#include <libavutil/mem.h>
}


void PadColorToYuv(int rgb, int yuv[3])
{
    const int r = rgb & 0xFF;
    const int g = (rgb >> 8) & 0xFF;
    const int b = (rgb >> 16) & 0xFF;
    // >> of a negative int is an arithmetic shift (C++20).
    yuv[0] = (306 * r + 601 * g + 117 * b + 512) >> 10;
    yuv[1] = ((-173 * r - 339 * g + 512 * b + 511) >> 10) + 128;
    yuv[2] = ((512 * r - 429 * g - 83 * b + 511) >> 10) + 128;
}

TVideoConverterThread::TVideoConverterThread(ConverterHost* form, UiDispatcher* ui, ConversionSteps steps,
                                             bool create_suspended)
    : TThread(ui, "kivo-convert"),
      Form(form),
      RowIndex(0),
      CurrentJob(nullptr),
      StatusTextBuffer(kStatusTextSize),
      StopRequestedFlag(0),
      PauseRequestedFlag(0),
      steps_(std::move(steps))
{
    StatusTextBuffer.get()[0] = '\0';
    if (!create_suspended) Start();
}

TVideoConverterThread::~TVideoConverterThread()
{
    StopRequestedFlag = 1;
    CancelSynchronize();
    WaitFor();
}

void TVideoConverterThread::Execute()
{
    if (!Form) return;
    RowIndex = 0;
    while (StopRequestedFlag.load() == 0) {
        if (PauseRequestedFlag.load() == 1) {
            if (steps_.pause_wait)
                steps_.pause_wait();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }

        bool found = false;
        if (!Synchronize([&] {
                PickNextJob();
                found = CurrentJob != nullptr;
            }) ||
            !found)
            break;

        ConvertJob* run = nullptr;
        if (!Synchronize([&] {
                PrepareJob();
                run = run_job_;
            }))
            break;

        // The worker sees only the snapshot from here to FinishJob.
        if (run) {
            if (steps_.open_output) steps_.open_output(run);
            if (run->result_code == 0 && steps_.transcode) steps_.transcode(run, this);
        }
        // The transcoder puts the saved routine back itself, except when its
        // set-up failed half-way.
        RestoreSavedLogCallback();

        if (!Synchronize([this] { FinishJob(); })) {
            DiscardRun();
            break;
        }
        ++RowIndex;
    }
}

void TVideoConverterThread::PickNextJob()
{
    CurrentJob = nullptr;
    CurrentJobFinished = false;
    const int rows = Form->RowCount();
    for (; RowIndex < rows; ++RowIndex) {
        if (!Form->RowChecked(RowIndex)) continue;
        if (ConvertJob* job = Form->RowJob(RowIndex)) {
            CurrentJob = job;
            return;
        }
    }
}

namespace {

// Makes a matrix anew from its text; a text that does not parse leaves no
// matrix and no message (the encoder keeps its own).
void MakeMatrix(ConvertJob* job, uint16_t** matrix, const char* text)
{
    av_freep(matrix);
    if (!text) return;
    *matrix = static_cast<uint16_t*>(av_mallocz(64 * sizeof(uint16_t)));
    if (!*matrix) return;
    JobClearError(job);
    if (ParseMatrix(job, *matrix, text) < 0 || job->error_flag) {
        JobClearError(job);
        av_freep(matrix);
    }
}

}  // namespace

void PrepareJobForRun(ConvertJob* job, int pad_rgb)
{
    job->result_code = 0;
    if (job->log_lines) job->log_lines->clear();

    PadColorToYuv(pad_rgb, job->pad_color_yuv);

    MakeMatrix(job, &job->intra_matrix, job->intra_matrix_text);
    MakeMatrix(job, &job->inter_matrix, job->inter_matrix_text);
    if (job->codec_options) {
        for (int i = 0; i < job->codec_options->Count; ++i) {
            const _OPT_BLOCK& pair = job->codec_options->Items[i];
            ApplyCodecOption(job, pair.name, pair.value);  // a refusal is logged; the rest still apply
        }
    }

    job->video_size = job->audio_size = job->extra_size = 0;
    job->frames_dup = job->frames_drop = 0;
    job->seconds_done = 0;
    job->state = kJobConverting;
}

std::string TVideoConverterThread::OtherRowsSourceWritten(const ConvertJob* job) const
{
    if (job->output_filename[0] == '\0') return {};
    // The output set-up says so when it is the job's own source.
    FileSet own;
    own.AddSourcesOf(job);
    if (own.Holds(job->output_filename)) return {};
    FileSet sources;
    const int rows = Form->RowCount();
    for (int row = 0; row < rows; ++row) {
        const ConvertJob* other = Form->RowJob(row);
        if (other != job) sources.AddSourcesOf(other);
    }
    if (!sources.Holds(job->output_filename)) return {};
    return std::string(job->output_filename) + " is the source file of another row";
}

void TVideoConverterThread::PrepareJob()
{
    ConvertJob* job = CurrentJob;
    // The run reads the job from here on: nothing typed for it may be left behind.
    Form->StorePendingEdits(job);
    // A source changed on disk since it was described is described anew
    // first: the run converts what the row shows. No run reads it meanwhile.
    std::string source_note;
    const SourceRefresh refresh = DescribeChangedSourceAgain(job, &source_note);
    if (refresh == SourceRefresh::kDescribedAgain) {
        CodecLogLines().Append(source_note + "\n");
        Form->SourceDescribedAgain(job);
    }
    PrepareJobForRun(job, Form->ColorToRGB(job->pad_color));

    FreeJobSnapshot(run_job_);
    run_job_ = nullptr;
    // Nothing runs without a snapshot: the job finishes with the code set here.
    if (refresh == SourceRefresh::kRefused) {
        NoteRunFailure(job, source_note);
        job->result_code = kResultSourceGone;
    } else if (const std::string reason = OtherRowsSourceWritten(job); !reason.empty()) {
        NoteRunFailure(job, reason);
        job->result_code = kResultCannotOpenOutput;
    } else if (!(run_job_ = MakeJobSnapshot(job))) {
        job->result_code = kResultNoMemory;
    }

    ShowProgress();
}

void TVideoConverterThread::FinishJob()
{
    ConvertJob* job = CurrentJob;
    if (!job) return;

    // What the run wrote reaches the real job here, the worker waiting.
    const bool make_thumbnail = run_job_ ? run_job_->make_thumbnail : job->make_thumbnail;
    char written[kJobTextSize];
    std::snprintf(written, sizeof(written), "%s", run_job_ ? run_job_->output_filename : job->output_filename);
    if (run_job_) CopyRunResults(job, run_job_);
    FreeJobSnapshot(run_job_);
    run_job_ = nullptr;

    job->start_time = 0;
    CloseOutputFiles(job);
    // The thumbnail is of the file this run wrote, even if the output name
    // was edited meanwhile. A failed run put no file in place: the output
    // and the thumbnail of the run before stay as they were.
    const bool written_in_place = job->result_code == kResultOk || job->result_code == kResultCancelled;
    // One that cannot be written leaves the earlier thumbnail and says why.
    std::string thumbnail_failure;
    if (make_thumbnail && written_in_place &&
        !MakeThmThumbnail(written, nullptr, kThumbnailWidth, kThumbnailHeight, nullptr, &thumbnail_failure) &&
        !thumbnail_failure.empty())
        CodecLogLines().Append(ThmThumbnailName(written) + ": Could not write the thumbnail (" + thumbnail_failure +
                               ")\n");
    // A failure says why in the codec log, which the user opens to see it.
    if (job->result_code != kResultOk)
        CodecLogLines().Append((written[0] ? std::string(written) + ": " : std::string()) + GetRunFailureText(job) + "\n");
    job->state = kJobFinished;
    CurrentJobFinished = true;
    if (job->list_item) {
        Form->SetRowImage(job->list_item, kRowImageIdle);
        Form->RedrawRow(job->list_item);
    }
    ShowProgress();

    // Rows inserted or deleted above while the job converted have moved it:
    // go on after the row that now holds it.
    const int rows = Form->RowCount();
    for (int row = 0; row < rows; ++row) {
        if (Form->RowJob(row) == job) {
            RowIndex = row;
            break;
        }
    }
}

void TVideoConverterThread::DiscardRun()
{
    // The UI side is gone, so nothing else touches the snapshot any more.
    FreeJobSnapshot(run_job_);
    run_job_ = nullptr;
}

void TVideoConverterThread::ShowProgress()
{
    ConvertJob* job = CurrentJob;
    if (!job) {
        Form->SetGaugeMinValue(0);
        Form->SetGaugeMaxValue(100);
        Form->SetGaugeValue(0);
        Form->SetGaugeShowPercent(false);
        return;
    }

    Form->SetGaugeShowPercent(true);
    const SourceFile* src = job->input_files[0];
    // The length as the source was opened (measured when its timestamps
    // restart), which is what the run's seconds done count towards.
    const int64_t duration = src && src->ic ? src->description.duration : AV_NOPTS_VALUE;
    if (duration != AV_NOPTS_VALUE && duration >= 0) {
        // A source shorter than a second still gets a gauge whose maximum
        // lies above its minimum.
        const int max_value = std::max(1, static_cast<int>(duration / 1000000));
        Form->SetGaugeMinValue(0);
        Form->SetGaugeMaxValue(max_value);
        Form->SetGaugeValue(std::clamp(job->seconds_done, 0, max_value));
        // The gauge rests with its progress text on; a text would hide the
        // percentage.
        Form->SetGaugeShowProgressText(false);
    } else {
        const int seconds = std::max(0, job->seconds_done);
        char text[32];
        std::snprintf(text, sizeof(text), "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
        Form->SetGaugeMinValue(0);
        Form->SetGaugeMaxValue(100);
        Form->SetGaugeValue(0);
        Form->SetGaugeShowProgressText(true);
        Form->SetGaugeShowPercent(false);
        Form->SetGaugeProgressText(text);
    }

    if (job->state == kJobConverting) {
        if (job->list_item) {
            Form->SetRowImage(job->list_item, kRowImageConverting + job->row_frame % kRowImageFrames);
            Form->RedrawRow(job->list_item);
        }
        job->row_frame = (job->row_frame + 1) % kRowImageFrames;
        Form->SetStatusFontColor(0x000000);
        Form->SetStatusCaption(StatusTextBuffer.get());
    } else if (job->list_item) {
        Form->SetRowImage(job->list_item, kRowImageIdle);
    }
}

void TVideoConverterThread::SynchronizeShowProgress()
{
    Synchronize([this] {
        if (CurrentJob && run_job_) CopyRunProgress(CurrentJob, run_job_);
        ShowProgress();
    });
}
