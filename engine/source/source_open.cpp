#include "engine/source/source_open.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "engine/source/source.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {

bool IsAttachedPicture(const AVStream* st)
{
    return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

void ShowError(MessagePresenter* owner, const char* text)
{
    if (owner) owner->ShowMessage(kErrorCaption, text);
}

}  // namespace

int SourceRotation(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* side = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!side || size < 9 * sizeof(int32_t)) return 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(side);
    // The matrix turns counter-clockwise; a mirrored one (negative
    // determinant) is not a plain turn.
    if (static_cast<int64_t>(matrix[0]) * matrix[4] - static_cast<int64_t>(matrix[1]) * matrix[3] < 0) return 0;
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 0;
    const long turn = ((std::lround(angle) % 360) + 360) % 360;
    return turn % 90 == 0 ? static_cast<int>(turn) : 0;
}

void SourcePictureSize(const AVStream* st, int* width, int* height)
{
    const bool quarter = SourceRotation(st) % 180 == 90;
    *width = quarter ? st->codecpar->height : st->codecpar->width;
    *height = quarter ? st->codecpar->width : st->codecpar->height;
}

bool GetStreamCodecName(const AVCodecParameters* par, char* name, size_t size)
{
    if (!name || size == 0) return false;
    if (avcodec_find_decoder(par->codec_id)) {
        // The codec's own name ("mp3", "h264"), not the decoder's variant name
        // ("mp3float"): this is what the user reads in the stream lists.
        std::snprintf(name, size, "%s", avcodec_get_name(par->codec_id));
        return true;
    }
    if (par->codec_id == AV_CODEC_ID_MPEG2TS) {
        std::snprintf(name, size, "%s", "mpeg2ts");
        return true;
    }
    const uint32_t tag = par->codec_tag;
    const unsigned char bytes[4] = {static_cast<unsigned char>(tag & 0xFF), static_cast<unsigned char>((tag >> 8) & 0xFF),
                                    static_cast<unsigned char>((tag >> 16) & 0xFF),
                                    static_cast<unsigned char>((tag >> 24) & 0xFF)};
    const bool printable = std::isprint(bytes[0]) && std::isprint(bytes[1]) && std::isprint(bytes[2]) &&
                           std::isprint(bytes[3]);
    char text[kCodecNameSize];
    if (printable)
        std::snprintf(text, sizeof(text), "Unknown Codec(%c%c%c%c / 0x%04X)", bytes[0], bytes[1], bytes[2], bytes[3],
                      tag);
    else
        std::snprintf(text, sizeof(text), "Unknown Codec(0x%04x)", tag);
    std::snprintf(name, size, "%s", text);
    return false;
}

void PreselectStreams(ConvertJob* job, const AVFormatContext* ic)
{
    char name[kCodecNameSize];
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && job->video_stream_choice == 0 && !IsAttachedPicture(st)) {
            if (GetStreamCodecName(st->codecpar, name, sizeof(name)))
                job->video_stream_choice = static_cast<int>(i) + 1;
        } else if (type == AVMEDIA_TYPE_AUDIO && job->audio_stream_choice == 0) {
            if (GetStreamCodecName(st->codecpar, name, sizeof(name)))
                job->audio_stream_choice = static_cast<int>(i) + 1;
        }
    }
}

bool HasWindowsMediaVideo(const AVFormatContext* ic)
{
    // Only Windows Media files proper: the same video in Matroska, AVI or a
    // transport stream is read by libavformat like any other source.
    const char* demuxer = ic->iformat ? ic->iformat->name : nullptr;
    if (!demuxer || (std::strcmp(demuxer, "asf") != 0 && std::strcmp(demuxer, "asf_o") != 0)) return false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (par->codec_id == AV_CODEC_ID_VC1 || par->codec_id == AV_CODEC_ID_WMV3))
            return true;
    }
    return false;
}

static int64_t SourceTimestampOffset(const AVFormatContext* ic)
{
    return ic->start_time == AV_NOPTS_VALUE ? 0 : -ic->start_time;
}

namespace {

// Stores value into field unless a profile, a target, a setter or a page
// gave the field a value of its own.
template <typename T>
void CopySourceValue(ConvertJob* job, T* field, T value)
{
    if (!FieldGiven(job, field)) *field = value;
}

// Copies a video stream's picture properties (size as shown, display
// aspect, pixel format, rate) or an audio stream's sound properties
// (channels, rate) into the job. A rate, size or channel count the stream
// reports as 0 leaves the job's value.
void CopyStreamProperties(ConvertJob* job, const AVFormatContext* ic, const AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        int width = 0, height = 0;
        SourcePictureSize(st, &width, &height);
        if (width > 0 && height > 0) {
            CopySourceValue(job, &job->frame_width, width);
            CopySourceValue(job, &job->frame_height, height);
        }
        // The container's pixel shape where it gives one (Matroska and MP4
        // can mark a picture for another display aspect), else the codec's; a
        // quarter turn turns the pixel shape too.
        AVRational sar = st->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) sar = par->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && SourceRotation(st) % 180 == 90) sar = av_inv_q(sar);
        CopySourceValue(job, &job->frame_aspect_ratio,
                        (sar.num > 0 && sar.den > 0 && height > 0) ? static_cast<float>(av_q2d(sar) * width / height)
                                                                   : 0.0f);
        if (par->format >= 0) CopySourceValue(job, &job->frame_pix_fmt, par->format);
        // The stream's real rate, unless it is the rate of its clock (a
        // phone's variable-rate clip on 90 kHz or 1 kHz timestamps reads 90000
        // or 1000 pictures a second): then the average rate, as the library
        // guesses it for the ffmpeg tool.
        const AVRational rate =
            av_guess_frame_rate(const_cast<AVFormatContext*>(ic), const_cast<AVStream*>(st), nullptr);
        if (rate.num > 0 && rate.den > 0 && !FieldGiven(job, &job->frame_rate) &&
            !FieldGiven(job, &job->frame_rate_base)) {
            job->frame_rate = rate.num;
            job->frame_rate_base = rate.den;
        }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (par->ch_layout.nb_channels > 0) CopySourceValue(job, &job->audio_channels, par->ch_layout.nb_channels);
        if (par->sample_rate > 0) CopySourceValue(job, &job->audio_sample_rate, par->sample_rate);
    }
}

const AVFormatContext* OpenedSource(const ConvertJob* job)
{
    if (!job || job->input_file_count < 1 || !job->input_files[0]) return nullptr;
    return job->input_files[0]->ic;
}

}  // namespace

void PrepareInputStreams(MessagePresenter*, ConvertJob* job, int copy_props)
{
    const AVFormatContext* ic = OpenedSource(job);
    if (!ic) return;

    // Decoder settings (thread_count, workaround_bugs) are applied by the
    // transcoder to the fresh decoder contexts it makes for every run. The
    // picture's and the sound's properties come from the streams the job
    // converts (a cover picture stored as another video stream has a size and
    // rate of its own; a second sound track, channels and a rate of its own).
    const int video = job->video_stream_choice - 1;
    const int audio = job->audio_stream_choice - 1;
    for (unsigned i = 0; i < ic->nb_streams && copy_props; ++i) {
        const AVStream* st = ic->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO && static_cast<int>(i) == video) ||
            (type == AVMEDIA_TYPE_AUDIO && static_cast<int>(i) == audio))
            CopyStreamProperties(job, ic, st);
    }
    job->input_ts_offsets[0] = SourceTimestampOffset(ic);
}

bool ChooseSourceStream(ConvertJob* job, int index)
{
    const AVFormatContext* ic = OpenedSource(job);
    if (!ic || index < 0 || index >= static_cast<int>(ic->nb_streams)) return false;
    const AVStream* st = ic->streams[index];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: job->video_stream_choice = index + 1; break;
    case AVMEDIA_TYPE_AUDIO: job->audio_stream_choice = index + 1; break;
    default: return false;
    }
    CopyStreamProperties(job, ic, st);
    return true;
}

namespace {

// A job for the source opener opens (SourceOpen or SourceOpenHeld), under
// filename; as OpenSourceAsJob.
ConvertJob* SourceAsJob(MessagePresenter* owner, const char* filename,
                        const std::function<int(SourceFile**, const SourceInputFormat*)>& opener)
{
    ConvertJob* job = nullptr;
    try {
        job = NewJob();
    } catch (const std::bad_alloc&) {
        ShowError(owner, kOpenFailedMessage);
        return nullptr;
    }

    SourceFile* src = nullptr;
    if (opener(&src, nullptr) < 0) {
        ShowError(owner, kOpenFailedMessage);
        DeleteJob(job);
        return nullptr;
    }

    // Windows Media (ASF) files with Windows Media video go through our "wmv"
    // input, as they would through the Windows Media runtime.
    if (HasWindowsMediaVideo(src->ic)) {
        SourceClose(&src);
        const SourceInputFormat* wmv = SourceFindInputFormat("wmv");
        if (!wmv || opener(&src, wmv) < 0) {
            ShowError(owner, kOpenFailedMessage);
            DeleteJob(job);
            return nullptr;
        }
    }

    if (SourceFindStreamInfo(src) < 0) {
        std::string text(std::strlen(filename) + sizeof(kNoCodecParametersFormat), '\0');
        std::snprintf(text.data(), text.size(), kNoCodecParametersFormat, filename);
        ShowError(owner, text.c_str());
        SourceClose(&src);
        DeleteJob(job);
        return nullptr;
    }

    PreselectStreams(job, src->ic);
    job->input_files[0] = src;
    job->input_ts_offsets[0] = SourceTimestampOffset(src->ic);
    job->input_file_count = 1;
    PrepareInputStreams(owner, job, 1);
    return job;
}

}  // namespace

ConvertJob* OpenSourceAsJob(MessagePresenter* owner, const char* filename)
{
    return SourceAsJob(owner, filename, [filename](SourceFile** out, const SourceInputFormat* forced) {
        return SourceOpen(out, filename, forced);
    });
}

ConvertJob* OpenHeldSourceAsJob(const SourceFile* held)
{
    const std::string name = SourceFileName(held);
    return SourceAsJob(nullptr, name.c_str(), [held](SourceFile** out, const SourceInputFormat* forced) {
        if (!forced) return SourceOpenHeld(out, held);
        // Our own inputs read by name: the name must still lead to the file held.
        const int ret = SourceOpen(out, SourceFileName(held), forced);
        if (ret >= 0 && !((*out)->file_key == held->file_key)) {
            SourceClose(out);
            return AVERROR(EAGAIN);
        }
        return ret;
    });
}
