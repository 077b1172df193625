/*
 * Makes a video's thumbnail. MakeThmThumbnail decodes the first key picture (DecodeFirstFrame,
 * which opens the source, feeds the first video stream's packets to a decoder and scales the key
 * picture with ToBitmap), picks the output name and hands the bitmap to SaveJpeg. SaveJpeg writes
 * it through WriteJpeg into a hidden working file beside the target, then flushes, syncs and
 * renames it over the target. Every FFmpeg and source object is held by a unique_ptr with one of
 * the deleters below, so each early return frees what was made so far. Calls share no state.
 */
#include "engine/output/thumbnail.h"

#include <jpeglib.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/job/job.h"
#include "engine/output/working_file.h"
#include "engine/source/file_identity.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Each deleter takes the object by value and passes its address, so the library's free-and-null
// functions can be used; SwsFree and AvFree need no address.
struct SourceCloser {
    void operator()(SourceFile* src) const { SourceClose(&src); }
};
struct CodecFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};
struct SwsFree {
    void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};
struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
};

// Opens a video the way a job's source opens: Windows Media video goes
// through our own input when it is there.
std::unique_ptr<SourceFile, SourceCloser> OpenVideo(const char* path)
{
    SourceFile* src = nullptr;
    // The first open lets the source layer probe the format; when that finds Windows Media video
    // and our own "wmv" input exists, the file is closed and opened again through it. Without that
    // input the first open is kept.
    if (SourceOpen(&src, path, nullptr) < 0) return nullptr;
    if (HasWindowsMediaVideo(src->ic)) {
        if (const SourceInputFormat* wmv = SourceFindInputFormat("wmv")) {
            SourceClose(&src);
            if (SourceOpen(&src, path, wmv) < 0) return nullptr;
        }
    }
    return std::unique_ptr<SourceFile, SourceCloser>(src);
}

// Pixel formats swscale wants named without the full-range "J" variants.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* full_range)
{
    switch (format) {
    // The "J" formats are full range by definition, so full_range is forced on even when the
    // frame's range tag says otherwise.
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

// Scales a decoded picture to exactly width x height as 24-bit BGR.
std::optional<Bitmap24> ToBitmap(const AVFrame* frame, int width, int height)
{
    // Starts from the frame's range tag; PlainFormat may then turn it on.
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat src_format = PlainFormat(static_cast<AVPixelFormat>(frame->format), &full_range);
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(frame->width, frame->height, src_format, width, height,
                                                            AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) return std::nullopt;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(src_format);
    // RGB sources and formats without a descriptor keep swscale's default conversion.
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        // YUV pictures: untagged ones take BT.601, as the converter always did.
        const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
        // Source coefficients and range, then BT.601 full-range output, brightness 0, contrast and
        // saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(colorspace), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    // swscale writes aligned rows fastest; the bitmap has none of the padding.
    const int row_bytes = width * 3;
    // Example: width 100 gives 300 bytes of pixels per row, padded to a stride of 320.
    const int stride = FFALIGN(row_bytes, 64);
    std::unique_ptr<uint8_t, AvFree> rows(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(stride) * height)));
    if (!rows) return std::nullopt;
    // Filled with 0xFF first, so any byte the scaler does not write reads as white rather than
    // unset memory.
    std::memset(rows.get(), 0xFF, static_cast<size_t>(stride) * height);
    uint8_t* dst[4] = {rows.get(), nullptr, nullptr, nullptr};
    int dst_linesize[4] = {stride, 0, 0, 0};
    // sws_scale returns the height it wrote; zero or less means no picture came out.
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dst_linesize) <= 0)
        return std::nullopt;

    Bitmap24 bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // Copied row by row to drop the stride's padding, giving the packed layout Bitmap24 promises.
    bitmap.bgr.resize(static_cast<size_t>(row_bytes) * height);
    for (int r = 0; r < height; ++r)
        std::memcpy(bitmap.bgr.data() + static_cast<size_t>(r) * row_bytes, rows.get() + static_cast<size_t>(r) * stride,
                    static_cast<size_t>(row_bytes));
    return bitmap;
}

// kNone: the decoder wants more input or has nothing left; kFailed: it reported an error.
enum class Take { kNone, kPicture, kFailed };

// Takes decoded pictures until a key picture comes out; the others are
// passed over.
Take ReceiveKeyPicture(AVCodecContext* dec, AVFrame* frame)
{
    for (;;) {
        const int ret = avcodec_receive_frame(dec, frame);
        // EAGAIN asks for more packets; EOF comes only after a drain.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Take::kNone;
        if (ret < 0) return Take::kFailed;
        if (frame->key_frame) return Take::kPicture;
        // Non-key pictures are released so the same frame can receive the next one.
        av_frame_unref(frame);
    }
}

}  // namespace

std::optional<Bitmap24> DecodeFirstFrame(int width, int height, const char* video_path, int* duration_out)
{
    // Bad arguments return before anything is opened, so duration_out stays untouched.
    if (width <= 0 || height <= 0 || !video_path) return std::nullopt;
    auto src = OpenVideo(video_path);
    if (!src) return std::nullopt;

    // Lets the demuxer fill in missing presentation timestamps.
    src->ic->flags |= AVFMT_FLAG_GENPTS;
    if (SourceFindStreamInfo(src.get()) < 0) return std::nullopt;
    if (duration_out) {
        const int64_t duration = src->ic->duration;
        *duration_out = duration == AV_NOPTS_VALUE || duration < 0 ? 0 : static_cast<int>(duration / 1000000);
    }
    // Starts streaming inputs playing; skipped when src->own is set.
    if (!src->own) av_read_play(src->ic);

    int video_index = -1;
    // Only the first video stream is used.
    for (unsigned i = 0; i < src->ic->nb_streams; ++i) {
        if (src->ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video_index = static_cast<int>(i);
            break;
        }
    }
    if (video_index < 0) return std::nullopt;

    const AVCodecParameters* par = src->ic->streams[video_index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(decoder));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) return std::nullopt;
    // Gives the decoder the stream's time base for the packet timestamps.
    dec->pkt_timebase = src->ic->streams[video_index]->time_base;
    if (avcodec_open2(dec.get(), decoder, nullptr) < 0) return std::nullopt;

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!frame || !pkt) return std::nullopt;

    // Decoders with reordering (B-pictures, H.264) hold their first picture
    // back until later packets arrive, so keep feeding, then drain; a bounded
    // read keeps a file without any key picture from being read to its end.
    Take take = Take::kNone;
    int video_packets = 0;
    // Two limits end the read: 2000 packets of any stream, or 600 video packets fed.
    for (int n = 0; n < kThumbnailMaxPackets && take == Take::kNone; ++n) {
        if (SourceReadPacket(src.get(), pkt.get()) < 0) break;  // end of file or unreadable: drain
        // Packets of other streams count towards the 2000 but are never decoded.
        if (pkt->stream_index != video_index) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int ret = avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (ret < 0 && ret != AVERROR(EAGAIN)) return std::nullopt;  // a decode error ends the attempt
        take = ReceiveKeyPicture(dec.get(), frame.get());
        // Only video packets count here.
        if (++video_packets >= kThumbnailMaxVideoPackets) break;
    }
    // A null packet puts the decoder into drain mode, releasing pictures it held back; this runs
    // only when no picture and no error came out, including after a read failure.
    if (take == Take::kNone && avcodec_send_packet(dec.get(), nullptr) >= 0)
        take = ReceiveKeyPicture(dec.get(), frame.get());
    if (take != Take::kPicture) return std::nullopt;
    // The picture is stretched from its own size to the requested one.
    return ToBitmap(frame.get(), width, height);
}

std::string ThmThumbnailName(const char* video_path)
{
    if (!video_path) return {};
    std::string name(video_path);
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot counts only inside the last path part: "/a.b/film" becomes "/a.b/film.thm", "clip.mp4"
    // becomes "clip.thm".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += ".thm";
    // A name of kJobTextSize characters or more gives an empty result, which callers take as no
    // name.
    if (name.size() >= kJobTextSize) return {};
    return name;
}

namespace {

// mgr must stay the first member: JpegErrorExit casts cinfo->err back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int system_error;  // errno when libjpeg gave up (a short write to the file)
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    // errno is saved before the jump, while it still holds the cause of a failed write.
    error->system_error = errno;
    std::longjmp(error->jump, 1);
}

// Keeps libjpeg from printing warnings and errors to stderr.
void JpegSilence(j_common_ptr) {}

// Only plain objects live across setjmp here: a longjmp skips no destructor.
// A failure stores the system's error (0 when libjpeg's own).
bool WriteJpeg(const Bitmap24* picture, FILE* file, int quality, uint8_t* row, int* system_error)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    error.system_error = 0;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    error.mgr.output_message = JpegSilence;
    // A nonzero return means JpegErrorExit jumped back here; the compressor is destroyed and the
    // saved error reported.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        *system_error = error.system_error;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(picture->width);
    cinfo.image_height = static_cast<JDIMENSION>(picture->height);
    cinfo.input_components = 3;
    // libjpeg takes RGB, so each BGR row is swapped into the caller's row buffer below.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);  // baseline, not progressive
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t row_bytes = static_cast<size_t>(picture->width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Example: width 100 and next_scanline 2 start at byte 600 of the bitmap.
        const uint8_t* bgr = picture->bgr.data() + cinfo.next_scanline * row_bytes;
        for (size_t i = 0; i < row_bytes; i += 3) {
            row[i] = bgr[i + 2];
            row[i + 1] = bgr[i + 1];
            row[i + 2] = bgr[i];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool SaveJpeg(const Bitmap24& picture, const char* path, int quality, std::string* reason)
{
    // A picture whose buffer does not match its size fails without a reason.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.bgr.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
    // Written beside under a hidden name and put in place whole: a full disk
    // leaves the picture that was there.
    std::string working;
    int error = 0;
    // Opens a new hidden file in the target's folder, so the rename below stays on one file
    // system.
    const int fd = CreateWorkingFile(path, &working, &error);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        // When fd is negative, CreateWorkingFile already filled error; otherwise fdopen failed and
        // its errno is used, and the empty working file is removed.
        if (fd >= 0) {
            error = errno;
            close(fd);
            unlink(working.c_str());
        }
        if (reason) *reason = std::string("cannot create a file beside it: ") + std::strerror(error);
        return false;
    }
    bool ok = WriteJpeg(&picture, file, quality, row.data(), &error);
    // Data is flushed and synced before the rename, so the target name never points at a file
    // still in the cache.
    if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        ok = false;
        error = errno;
    }
    // fclose also closes fd; its failure counts only when nothing failed before, keeping the first
    // error.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename replaces an existing target in one step; until then the old picture stays.
    if (ok && rename(working.c_str(), path) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(working.c_str());
        // An error of 0 means libjpeg itself failed, not the system.
        if (reason) *reason = error ? std::strerror(error) : "the picture could not be compressed";
    }
    return ok;
}

bool MakeThmThumbnail(const char* video_path, const char* thumbnail_path, int width, int height, int* duration_out,
                      std::string* reason)
{
    // No picture means false, with reason left untouched.
    std::optional<Bitmap24> picture = DecodeFirstFrame(width, height, video_path, duration_out);
    if (!picture) return false;
    const std::string name = thumbnail_path ? std::string(thumbnail_path) : ThmThumbnailName(video_path);
    // A video that itself ends in ".thm" would be overwritten by its picture.
    if (name.empty() || SameFile(name, video_path)) return false;
    // Thumbnails always use quality 90.
    return SaveJpeg(*picture, name.c_str(), 90, reason);
}
