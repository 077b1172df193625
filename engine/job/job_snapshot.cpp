#include "engine/job/job_snapshot.h"

#include <cstring>
#include <new>

#include "engine/source/source.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

constexpr size_t kMatrixBytes = 64 * sizeof(uint16_t);

// Each owned text of a job, as a member pointer, so copying and checking go
// through one list.
constexpr char* ConvertJob::*kOwnedTexts[] = {
    &ConvertJob::intra_matrix_text, &ConvertJob::inter_matrix_text, &ConvertJob::rc_override_text,
    &ConvertJob::rc_eq,             &ConvertJob::audio_language,    &ConvertJob::subtitle_language,
    &ConvertJob::title,             &ConvertJob::author,            &ConvertJob::copyright,
    &ConvertJob::comment,           &ConvertJob::pass_log_prefix,   &ConvertJob::video_device,
    &ConvertJob::grab_device,       &ConvertJob::audio_device,
};

// Makes every owned member of copy its own (copy starts as a bytewise copy of
// job). On failure the members not yet copied are nullptr, so FreeJob is safe.
bool CopyOwnedMembers(ConvertJob* copy, const ConvertJob* job)
{
    for (char* ConvertJob::*text : kOwnedTexts) copy->*text = nullptr;
    copy->intra_matrix = nullptr;
    copy->inter_matrix = nullptr;
    copy->opt_names = nullptr;
    copy->opt_name_count = 0;
    copy->codec_options = nullptr;
    copy->codec_option_context = nullptr;
    copy->codec_private_options = nullptr;
    copy->log_lines = nullptr;
    copy->given_fields = nullptr;

    for (char* ConvertJob::*text : kOwnedTexts) {
        if (job->*text && !(copy->*text = av_strdup(job->*text))) return false;
    }
    if (job->intra_matrix && !(copy->intra_matrix = static_cast<uint16_t*>(av_memdup(job->intra_matrix, kMatrixBytes))))
        return false;
    if (job->inter_matrix && !(copy->inter_matrix = static_cast<uint16_t*>(av_memdup(job->inter_matrix, kMatrixBytes))))
        return false;
    if (job->given_fields &&
        !(copy->given_fields = static_cast<uint32_t*>(av_memdup(job->given_fields, kGivenFieldsBytes))))
        return false;
    if (job->opt_names && job->opt_name_count > 0) {
        // The names themselves are the option table's constants.
        copy->opt_names = static_cast<const char**>(
            av_memdup(job->opt_names, sizeof(*job->opt_names) * static_cast<size_t>(job->opt_name_count)));
        if (!copy->opt_names) return false;
        copy->opt_name_count = job->opt_name_count;
    }

    try {
        copy->log_lines = new std::vector<std::string>();
        if (job->codec_options) {
            copy->codec_options = new _Array<_OPT_BLOCK>(job->codec_options->GrowBy);
            for (int i = 0; i < job->codec_options->Count; ++i)
                copy->codec_options->Insert(job->codec_options->Items[i], i);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (job->codec_option_context) {
        copy->codec_option_context = avcodec_alloc_context3(nullptr);
        if (!copy->codec_option_context) return false;
        if (av_opt_copy(copy->codec_option_context, job->codec_option_context) < 0) return false;
    }
    if (job->codec_private_options && av_dict_copy(&copy->codec_private_options, job->codec_private_options, 0) < 0)
        return false;
    return true;
}

}  // namespace

ConvertJob* MakeJobSnapshot(const ConvertJob* job)
{
    auto* copy = static_cast<ConvertJob*>(::operator new(sizeof(ConvertJob), std::nothrow));
    if (!copy) return nullptr;
    std::memcpy(static_cast<void*>(copy), job, sizeof(ConvertJob));

    // The run's own state starts empty.
    for (AVFormatContext*& oc : copy->output_files) oc = nullptr;
    copy->output_file_count = 0;
    copy->bit_buffer = nullptr;
    copy->list_item = nullptr;
    copy->source_shared = 1;

    if (!CopyOwnedMembers(copy, job)) {
        FreeJobSnapshot(copy);
        return nullptr;
    }
    return copy;
}

void CopyRunProgress(ConvertJob* job, const ConvertJob* snapshot)
{
    job->seconds_done = snapshot->seconds_done;
    job->video_size = snapshot->video_size;
    job->audio_size = snapshot->audio_size;
    job->extra_size = snapshot->extra_size;
    job->frames_dup = snapshot->frames_dup;
    job->frames_drop = snapshot->frames_drop;
}

void CopyRunResults(ConvertJob* job, ConvertJob* snapshot)
{
    CopyRunProgress(job, snapshot);
    job->result_code = snapshot->result_code;

    // The finish step closes the outputs on the real job.
    CloseOutputFiles(job);
    for (int i = 0; i < kMaxFiles; ++i) {
        job->output_files[i] = snapshot->output_files[i];
        snapshot->output_files[i] = nullptr;
    }
    job->output_file_count = snapshot->output_file_count;
    snapshot->output_file_count = 0;

    // A guessed format is kept for later runs, unless the user chose one meanwhile.
    if (!job->output_format) job->output_format = snapshot->output_format;
    job->input_ts_offsets[0] = snapshot->input_ts_offsets[0];

    // The run opened the source again (it could not go back to its start):
    // the job reads that one from now on.
    if (!snapshot->source_shared && snapshot->input_files[0] && snapshot->input_files[0] != job->input_files[0]) {
        SourceClose(&job->input_files[0]);
        job->input_files[0] = snapshot->input_files[0];
        snapshot->input_files[0] = nullptr;
    }

    if (job->log_lines && snapshot->log_lines)
        job->log_lines->insert(job->log_lines->end(), snapshot->log_lines->begin(), snapshot->log_lines->end());
}

void FreeJobSnapshot(ConvertJob* snapshot)
{
    if (!snapshot) return;
    // A shared source belongs to the real job; one the run opened itself is
    // closed with the snapshot.
    if (snapshot->source_shared)
        for (SourceFile*& src : snapshot->input_files) src = nullptr;
    FreeJob(snapshot);
    ::operator delete(snapshot);
}
