// Quarter turns of decoded pictures.
#include "engine/transcode/picture_turn.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

AVFrame* AllocPicture(AVPixelFormat format, int width, int height)
{
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

namespace {

// Whether the turn can move this format's samples as they are: every plane
// halved (or not) alike in both directions, whole bytes per sample, no
// colour pattern that a turn would break.
bool TurnsDirectly(const AVPixFmtDescriptor* desc)
{
    constexpr uint64_t kNotMovable =
        AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER;
    if (!desc || (desc->flags & kNotMovable)) return false;
    return desc->log2_chroma_w == desc->log2_chroma_h;
}

// Copies one plane of w x h samples of the given byte size, turned clockwise.
// Size is the sample size when known while compiling (the copy of each
// sample is then a plain move), else 0.
template <int Size>
void TurnSamples(const uint8_t* src, int src_linesize, uint8_t* dst, int dst_linesize, int w, int h, int bytes,
                 int rotation)
{
    const size_t size = Size ? static_cast<size_t>(Size) : static_cast<size_t>(bytes);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(y) * src_linesize;
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            if (rotation == 90) {
                tx = h - 1 - y;
                ty = x;
            } else if (rotation == 180) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {  // 270
                tx = y;
                ty = w - 1 - x;
            }
            std::memcpy(dst + static_cast<ptrdiff_t>(ty) * dst_linesize + static_cast<ptrdiff_t>(tx) * bytes,
                        row + static_cast<ptrdiff_t>(x) * bytes, size);
        }
    }
}

void TurnPlane(const uint8_t* src, int src_linesize, uint8_t* dst, int dst_linesize, int w, int h, int bytes,
               int rotation)
{
    switch (bytes) {
    case 1: TurnSamples<1>(src, src_linesize, dst, dst_linesize, w, h, bytes, rotation); break;
    case 2: TurnSamples<2>(src, src_linesize, dst, dst_linesize, w, h, bytes, rotation); break;
    case 4: TurnSamples<4>(src, src_linesize, dst, dst_linesize, w, h, bytes, rotation); break;
    default: TurnSamples<0>(src, src_linesize, dst, dst_linesize, w, h, bytes, rotation); break;
    }
}

}  // namespace

// There is no turn in libavutil or libswscale, and the three quarter turns
// are plain copies, so they are done here rather than through a filter graph.
AVFrame* TurnedPicture(const AVFrame* picture, int rotation, SwsContext** converter)
{
    const AVFrame* source = picture;
    AVFrame* full = nullptr;
    if (!TurnsDirectly(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format)))) {
        full = AllocPicture(AV_PIX_FMT_YUV444P, picture->width, picture->height);
        *converter = sws_getCachedContext(*converter, picture->width, picture->height,
                                          static_cast<AVPixelFormat>(picture->format), picture->width,
                                          picture->height, AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!full || !*converter) {
            av_frame_free(&full);
            return nullptr;
        }
        sws_scale(*converter, picture->data, picture->linesize, 0, picture->height, full->data, full->linesize);
        source = full;
    }
    const auto format = static_cast<AVPixelFormat>(source->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool quarter = rotation % 180 == 90;
    AVFrame* out = AllocPicture(format, quarter ? source->height : source->width,
                                quarter ? source->width : source->height);
    if (out && av_frame_copy_props(out, picture) < 0) av_frame_free(&out);
    for (int p = 0; out && p < av_pix_fmt_count_planes(format); ++p) {
        int bytes = 0;
        for (int c = 0; c < desc->nb_components; ++c)
            if (desc->comp[c].plane == p) bytes = desc->comp[c].step;
        const bool chroma = p == 1 || p == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(source->width, desc->log2_chroma_w) : source->width;
        const int h = chroma ? AV_CEIL_RSHIFT(source->height, desc->log2_chroma_h) : source->height;
        TurnPlane(source->data[p], source->linesize[p], out->data[p], out->linesize[p], w, h, bytes, rotation);
    }
    av_frame_free(&full);
    return out;
}
