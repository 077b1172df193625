/*
 * Creates ConvertJob records, gives them defaults and releases them, records which fields were
 * given a value, and stores owned texts and setter errors. NewJob takes raw memory and
 * InitJobDefaults zeroes it, sets the defaults and makes the owned objects, undoing its
 * allocations on failure. FreeJob releases those objects, closes the outputs and the source, and
 * DeleteJob then frees the record. MarkFieldGiven and FieldGiven find a field by its byte offset
 * in the record, one bit per 4-byte word.
 */
#include "engine/job/job.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/output/output_setup.h"
#include "engine/source/source.h"

extern "C" {
#include <libavutil/mem.h>
}

void InitJobDefaults(ConvertJob* job)
{
    // Zeroing first makes every pointer nullptr, so the cleanup paths below can free all owned
    // members whichever allocation failed.
    std::memset(static_cast<void*>(job), 0, sizeof(*job));

    // -1 leaves the pixel format to the encoder; zero would name a real format.
    job->frame_pix_fmt = -1;
    for (int& limit : job->max_frames) limit = kNoFrameLimit;
    job->frame_rate = 25;
    job->frame_rate_base = 1;

    job->video_bit_rate = 200000;
    job->video_bit_rate_tolerance = 4000000;
    job->video_qmin = 2;
    job->video_qmax = 31;
    // Lambda limits are the quantiser limits times 118: 2 * 118 = 236 and 31 * 118 = 3658,
    // matching qmin and qmax.
    job->video_lmin = 2 * 118;
    job->video_lmax = 31 * 118;
    job->video_mb_lmin = 2 * 118;
    job->video_mb_lmax = 31 * 118;
    job->video_qdiff = 3;
    job->video_qblur = 0.5f;
    job->video_qcomp = 0.5f;
    job->rc_buffer_aggressivity = 1.0f;
    job->b_qfactor = 1.25f;
    job->b_qoffset = 1.25f;
    job->i_qfactor = -0.8f;
    job->intra_quant_bias = kDefaultIntraQuantBias;
    job->inter_quant_bias = kDefaultIntraQuantBias;

    job->me_method = 5;  // epzs
    job->workaround_bugs = 1;
    job->top_field_first = -1;
    job->intra_dc_precision = 8;
    job->me_penalty_compensation = 256;
    job->loop_output = -1;
    job->gop_size = 12;

    job->audio_sample_rate = 44100;
    job->audio_bit_rate = 64000;
    job->audio_qscale = kNoAudioQScale;
    job->audio_channels = 2;

    job->mux_preload = 0.5f;
    job->mux_max_delay = 0.7f;

    job->video_sync_method = 1;

    // These point at string literals, which FreeJob does not free.
    job->video_grab_format = "video4linux";
    job->video_standard = "ntsc";
    job->audio_grab_format = "audio_device";

    job->audio_volume = 256;
    job->verbose = 1;
    job->thread_count = 1;
    job->bit_buffer_size = 1024 * 256;

    // The owned objects. On exhaustion release what was made and report it.
    job->rc_eq = av_strdup("tex^qComp");
    job->codec_option_context = avcodec_alloc_context3(nullptr);
    job->given_fields = static_cast<uint32_t*>(av_mallocz(kGivenFieldsBytes));
    // If any of the three fails, all are released; each of these library free calls accepts a null
    // member.
    if (!job->rc_eq || !job->codec_option_context || !job->given_fields) {
        av_freep(&job->rc_eq);
        avcodec_free_context(&job->codec_option_context);
    av_dict_free(&job->codec_private_options);
        av_freep(&job->given_fields);
        throw std::bad_alloc();
    }
    // The C++ allocations throw instead of returning null, so the catch undoes them and the
    // library allocations above before rethrowing.
    try {
        job->codec_options = new _Array<_OPT_BLOCK>(kCodecOptionGrowBy);
        job->log_lines = new std::vector<std::string>();
    } catch (...) {
        delete job->codec_options;
        job->codec_options = nullptr;
        av_freep(&job->rc_eq);
        avcodec_free_context(&job->codec_option_context);
    av_dict_free(&job->codec_private_options);
        av_freep(&job->given_fields);
        throw;
    }
}

namespace {

// Word index of a field inside the record, or -1 when field is not in it.
ptrdiff_t FieldWord(const ConvertJob* job, const void* field)
{
    const auto offset = static_cast<const char*>(field) - reinterpret_cast<const char*>(job);
    // An address outside the record gives a negative or too large offset and is ignored.
    if (offset < 0 || offset >= static_cast<ptrdiff_t>(sizeof(ConvertJob))) return -1;
    return offset / 4;
}

}  // namespace

void MarkFieldGiven(ConvertJob* job, const void* field)
{
    const ptrdiff_t word = FieldWord(job, field);
    // Example: byte offset 132 is word 33, stored as bit 1 of given_fields[1]. After FreeJob the
    // null given_fields makes the mark a no-op.
    if (word >= 0 && job->given_fields) job->given_fields[word / 32] |= 1u << (word % 32);
}

bool FieldGiven(const ConvertJob* job, const void* field)
{
    const ptrdiff_t word = FieldWord(job, field);
    return word >= 0 && job->given_fields && (job->given_fields[word / 32] & (1u << (word % 32)));
}

void CloseOutputFiles(ConvertJob* job)
{
    for (int i = 0; i < kMaxFiles; ++i) {
        AVFormatContext* oc = job->output_files[i];
        if (!oc) continue;
        job->output_files[i] = nullptr;
        ReleaseOutputSettings(oc);  // encoder settings a run did not take over
        if (oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE) && oc->pb) {
            // Still open: no run finished this file (a run closes what it
            // puts in place), so it is no output and goes.
            avio_closep(&oc->pb);
            // The partly written file is removed by its name; a format flagged AVFMT_NOFILE opened
            // no file and is only freed.
            if (oc->url) unlink(oc->url);
        }
        avformat_free_context(oc);
    }
    job->output_file_count = 0;
}

void FreeJob(ConvertJob* job)
{
    av_freep(&job->rc_eq);
    av_freep(&job->rc_override_text);
    av_freep(&job->intra_matrix);
    av_freep(&job->inter_matrix);
    av_freep(&job->intra_matrix_text);
    av_freep(&job->inter_matrix_text);
    av_freep(&job->audio_language);
    av_freep(&job->subtitle_language);
    av_freep(&job->title);
    av_freep(&job->author);
    av_freep(&job->copyright);
    av_freep(&job->comment);
    avcodec_free_context(&job->codec_option_context);
    av_dict_free(&job->codec_private_options);
    av_freep(&job->pass_log_prefix);
    av_freep(&job->video_device);
    av_freep(&job->grab_device);
    av_freep(&job->audio_device);
    av_freep(&job->opt_names);
    job->opt_name_count = 0;
    av_freep(&job->given_fields);
    av_freep(&job->bit_buffer);

    delete job->log_lines;
    job->log_lines = nullptr;
    delete job->codec_options;  // releases its storage
    job->codec_options = nullptr;

    CloseOutputFiles(job);

    for (int i = 0; i < kMaxFiles; ++i)
        if (job->input_files[i]) SourceClose(&job->input_files[i]);
    job->input_file_count = 0;
}

ConvertJob* NewJob()
{
    // Raw memory with no constructor run, since InitJobDefaults sets every byte; DeleteJob frees
    // it with the matching ::operator delete.
    auto* job = static_cast<ConvertJob*>(::operator new(sizeof(ConvertJob)));
    try {
        // On failure InitJobDefaults has already released its own objects, so only the raw block
        // is freed here.
        InitJobDefaults(job);
    } catch (...) {
        ::operator delete(job);
        throw;
    }
    return job;
}

void DeleteJob(ConvertJob* job)
{
    // A null job is accepted and ignored.
    if (!job) return;
    FreeJob(job);
    ::operator delete(job);
}

bool JobSetText(char** field, const char* value)
{
    if (!value) {
        av_freep(field);
        return true;
    }
    // The copy is made before the old text is freed, so when allocation fails the field keeps its
    // old text.
    char* copy = av_strdup(value);
    if (!copy) return false;
    av_free(*field);
    *field = copy;
    return true;
}

bool JobCopyText(char (&field)[kJobTextSize], const char* text)
{
    if (!text) text = "";
    const size_t len = std::strlen(text);
    // A text of 1024 characters needs 1025 bytes with its terminator, so it is refused rather than
    // cut.
    if (len >= kJobTextSize) return false;
    std::memcpy(field, text, len + 1);
    return true;
}

void JobSetError(ConvertJob* job, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to 1023 characters and always ends it with a terminator.
    std::vsnprintf(job->error_message, sizeof(job->error_message), format, args);
    va_end(args);
    job->error_flag = 1;
}

void JobClearError(ConvertJob* job)
{
    job->error_flag = 0;
    job->error_message[0] = '\0';
}
