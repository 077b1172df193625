// Video encoding of a run: dropping and duplicating pictures to follow the
// source clock, crop, pad, scale and pixel-format conversion, encoding, and
// the pad fill. Conversion thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/output/output_setup.h"
#include "engine/transcode/picture_turn.h"
#include "engine/transcode/transcode_internal.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Makes *picture one nobody else holds: when the encoder or the gap fill
// still holds it, it changes places with *spare (the picture before, which
// is free again by now), or else with a new one. Everything is drawn anew,
// so contents need not be kept.
bool MakeFresh(AVFrame** picture, AVFrame** spare)
{
    if (av_frame_is_writable(*picture)) return true;
    if (*spare && av_frame_is_writable(*spare)) {
        std::swap(*picture, *spare);
        return true;
    }
    AVFrame* fresh = AllocPicture(static_cast<AVPixelFormat>((*picture)->format), (*picture)->width, (*picture)->height);
    if (!fresh) return false;
    av_frame_free(spare);
    *spare = *picture;
    *picture = fresh;
    return true;
}

// How long a picture lasts, in microseconds: its own duration when the
// source says, else the stream's frame rate; 0 when neither is known.
int64_t PictureDuration(const InputStream* ist, const AVFrame* picture)
{
    if (picture->pkt_duration > 0) return av_rescale_q(picture->pkt_duration, ist->stream->time_base, AV_TIME_BASE_Q);
    AVRational rate = ist->stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = ist->stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return av_rescale(AV_TIME_BASE, rate.den, rate.num);
    return 0;
}

// The output slot a time falls in (microseconds on the output's clock):
// the nearest one, a time exactly between two going to the later one. The
// arithmetic is exact, so pictures of a constant-rate source that fall half
// a slot apart are placed the same way every time.
int64_t SlotAt(int64_t time, AVRational tb)
{
    return av_rescale_q_rnd(time, AV_TIME_BASE_Q, tb,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// A view of picture without its crop bands (no copy); nullptr when the bands
// do not fit this picture.
AVFrame* CroppedView(const OutputStream* ost, const AVFrame* picture)
{
    if (ost->crop_left + ost->crop_right >= picture->width || ost->crop_top + ost->crop_bottom >= picture->height)
        return nullptr;
    AVFrame* view = av_frame_clone(picture);
    if (!view) return nullptr;
    view->crop_top = static_cast<size_t>(ost->crop_top);
    view->crop_bottom = static_cast<size_t>(ost->crop_bottom);
    view->crop_left = static_cast<size_t>(ost->crop_left);
    view->crop_right = static_cast<size_t>(ost->crop_right);
    if (av_frame_apply_cropping(view, AV_FRAME_CROP_UNALIGNED) < 0) av_frame_free(&view);
    return view;
}

// The picture the encoder gets, made from the decoded one as the set-up
// decided. Returns a new reference (the caller frees it), or nullptr when
// the picture cannot be converted (it is then skipped).
AVFrame* PreparePicture(TranscodeRun* run, const InputStream* ist, OutputStream* ost, const AVFrame* picture)
{
    AVCodecContext* enc = ost->enc;
    const bool as_set_up =
        picture->width == ist->width && picture->height == ist->height && picture->format == ist->pix_fmt;
    if (as_set_up && !ost->resample_video && !ost->pad_video && picture->format == enc->pix_fmt) {
        if (!ost->crop_video) return av_frame_clone(picture);
        return CroppedView(ost, picture);
    }

    // Everything else goes through the scaler: format conversion, crop, pad,
    // scale, and pictures whose size or format changed mid-stream.
    AVFrame* view = CroppedView(ost, picture);
    if (!view) return nullptr;
    const bool padded = ost->temp_picture != nullptr;
    if (!padded && !ost->enc_picture) ost->enc_picture = AllocPicture(enc->pix_fmt, enc->width, enc->height);
    AVFrame** slot = padded ? &ost->temp_picture : &ost->enc_picture;
    // The encoder (or the gap fill) may still hold the last picture: never
    // paint over it.
    if (!*slot || !MakeFresh(slot, padded ? &ost->temp_spare : &ost->enc_spare)) {
        av_frame_free(&view);
        return nullptr;
    }
    AVFrame* work = *slot;
    const auto work_format = static_cast<AVPixelFormat>(work->format);
    const int top = padded ? ost->pad_top : 0, bottom = padded ? ost->pad_bottom : 0;
    const int left = padded ? ost->pad_left : 0, right = padded ? ost->pad_right : 0;
    const int inner_w = enc->width - left - right;
    const int inner_h = enc->height - top - bottom;
    ost->scaler = sws_getCachedContext(ost->scaler, view->width, view->height,
                                       static_cast<AVPixelFormat>(view->format), inner_w, inner_h, work_format,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ost->scaler) {
        SetPictureFormatFailure(run, enc, static_cast<AVPixelFormat>(view->format));
        av_frame_free(&view);
        return nullptr;
    }
    uint8_t* dst[4] = {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(work_format);
    for (int p = 0; p < 4 && work->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int shift_w = chroma ? desc->log2_chroma_w : 0;
        const int shift_h = chroma ? desc->log2_chroma_h : 0;
        dst[p] = work->data[p] + static_cast<ptrdiff_t>(top >> shift_h) * work->linesize[p] + (left >> shift_w);
    }
    sws_scale(ost->scaler, view->data, view->linesize, 0, view->height, dst, work->linesize);
    av_frame_free(&view);
    if (top || bottom || left || right)
        FillPadRegion(run->job, work, run->job->pad_color_yuv, top, bottom, left, right, enc->width, enc->height);

    if (work_format != enc->pix_fmt) {
        if (!ost->enc_picture) ost->enc_picture = AllocPicture(enc->pix_fmt, enc->width, enc->height);
        if (!ost->enc_picture || !MakeFresh(&ost->enc_picture, &ost->enc_spare)) return nullptr;
        ost->converter = sws_getCachedContext(ost->converter, work->width, work->height, work_format, enc->width,
                                              enc->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!ost->converter) {
            SetPictureFormatFailure(run, enc, work_format);
            return nullptr;
        }
        sws_scale(ost->converter, work->data, work->linesize, 0, work->height, ost->enc_picture->data,
                  ost->enc_picture->linesize);
        work = ost->enc_picture;
    }
    return av_frame_clone(work);
}

}  // namespace

void FillPadRegion(const ConvertJob*, AVFrame* picture, const int color[3], int top, int bottom, int left, int right,
                   int width, int height)
{
    // Bands are placed by the picture's width, not by the line size, which
    // can be larger in aligned buffers.
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 1 : 0;
        const int w = width >> s, h = height >> s;
        const int t = top >> s, b = bottom >> s, l = left >> s, r = right >> s;
        const auto c = static_cast<uint8_t>(color[p] & 0xFF);
        uint8_t* plane = picture->data[p];
        const int ls = picture->linesize[p];
        for (int y = 0; y < h; ++y) {
            uint8_t* row = plane + static_cast<ptrdiff_t>(y) * ls;
            if (y < t || y >= h - b) {
                std::memset(row, c, static_cast<size_t>(w));
            } else {
                if (l) std::memset(row, c, static_cast<size_t>(l));
                if (r) std::memset(row + w - r, c, static_cast<size_t>(r));
            }
        }
    }
}

void EncodeVideoFrame(TranscodeRun* run, AVFormatContext*, int* frame_size, AVFrame* picture, InputStream* ist,
                      OutputStream* ost)
{
    ConvertJob* job = run->job;
    AVCodecContext* enc = ost->enc;
    *frame_size = 0;
    if (ost->finished) return;
    int copies = 1;    // slots written for this picture
    int previous = 0;  // of them, slots before its time, which show the previous picture
    const double tb = av_q2d(enc->time_base);
    if (job->video_sync_method) {
        // Each picture shows from the slot its time falls in up to the slot
        // its end falls in, and at least in its first slot: the first picture
        // of every slot is kept, however low the output rate.
        const InputStream* sync = ost->sync_input;
        const int64_t time = SyncTime(job, sync);
        int64_t duration = PictureDuration(ist, picture);
        if (duration > kTimestampJumpLimit) duration = 0;
        const int64_t first = SlotAt(time, enc->time_base);
        const int64_t end = std::max(SlotAt(SaturatingAdd(time, duration), enc->time_base), SaturatingAdd(first, 1));
        const int64_t far = std::max<int64_t>(av_rescale_q(kTimestampJumpLimit, AV_TIME_BASE_Q, enc->time_base), 2);
        // The slots it takes (engine/transcode/timeline.h): a gap the recording
        // went on over (the pictures dropped out, began late, or stopped
        // early in the piece before) is the recording's own and is filled
        // however long; a time far from the output's that nothing reached (a
        // damaged one) gets no burst of copies.
        const PictureSlots slots = PlaceStreamPicture(&run->files[static_cast<size_t>(ist->file_index)].clock,
                                                      ist->stream_index, ist->pts, first, end, ost->sync_pts, far);
        copies = static_cast<int>(std::min<int64_t>(slots.copies, INT32_MAX));
        previous = static_cast<int>(std::min<int64_t>(slots.previous, INT32_MAX));
        if (copies == 0)
            job->frames_drop++;
        else if (copies > 1)
            job->frames_dup += copies;
    } else {
        ost->sync_pts = std::llround(GetSyncPts(job, ost) / tb);
    }
    copies = std::min(copies, job->max_frames[0] - ost->frame_number);
    previous = std::min(previous, copies);
    if (copies <= 0) return;

    AVFrame* turned = ist->rotation ? TurnedPicture(picture, ist->rotation, &ost->turner) : nullptr;
    if (ist->rotation && !turned) return;
    AVFrame* final = PreparePicture(run, ist, ost, turned ? turned : picture);
    av_frame_free(&turned);
    if (!final) return;
    if (!ost->send_frame && !(ost->send_frame = av_frame_alloc())) {
        av_frame_free(&final);
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    // The duration limit ends this stream at its last slot before the limit.
    const int64_t slot_limit = job->recording_time > 0
                                   ? av_rescale_q_rnd(job->recording_time, AV_TIME_BASE_Q, enc->time_base, AV_ROUND_UP)
                                   : INT64_MAX;
    const int template_flags = job->codec_option_context ? job->codec_option_context->flags : 0;
    for (int i = 0; i < copies && !run->failed; ++i) {
        // Every picture is written once; a long run of copies yields to a
        // stop and to the size limit.
        if (i > 0 && (StopRequested(run) || SizeLimitReached(run))) break;
        // Rising pts for the encoder, whatever the sync did.
        const int64_t pts = std::max(ost->sync_pts, ost->next_frame_pts);
        if (pts >= slot_limit) {
            ost->finished = true;
            break;
        }
        const AVFrame* shown = (i < previous && ost->last_picture) ? ost->last_picture : final;
        AVFrame* f = ost->send_frame;
        if (av_frame_ref(f, shown) < 0) {
            SetRunFailure(run, kResultNoMemory);
            break;
        }
        f->interlaced_frame = picture->interlaced_frame;
        if (template_flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
            f->top_field_first = job->top_field_first == -1 ? picture->top_field_first : job->top_field_first;
        f->quality = static_cast<int>(job->same_quality ? ist->quality : ost->quality);
        if (!job->me_threshold) f->pict_type = AV_PICTURE_TYPE_NONE;
        f->pts = pts;
        ost->next_frame_pts = pts + 1;
        const int ret = avcodec_send_frame(enc, f);
        av_frame_unref(f);
        if (ret < 0) {
            SetRunFailure(run, kResultEncodeFailed, EncoderFailure(enc, ret));
            break;
        }
        const int size = DrainEncoder(run, ost);
        if (size > 0) *frame_size = size;
        ost->sync_pts++;
        ost->frame_number++;
    }
    // Kept for a gap before the next picture.
    av_frame_free(&ost->last_picture);
    ost->last_picture = final;
}

void FlushVideoEncoder(TranscodeRun* run, OutputStream* ost)
{
    if (avcodec_send_frame(ost->enc, nullptr) < 0) return;
    DrainEncoder(run, ost);
}
