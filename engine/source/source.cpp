#include "engine/source/source.h"

#include "engine/source/source_length.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

std::mutex g_formats_lock;
std::vector<const SourceInputFormat*>& Formats()
{
    static std::vector<const SourceInputFormat*> formats;
    return formats;
}

// How far the second look at a source's streams reads, when the first
// (libavformat's 5 s and 5 MB) left a stream without its parameters.
constexpr int64_t kFurtherAnalyzeDuration = 60 * int64_t{AV_TIME_BASE};
constexpr int64_t kFurtherProbeSize = 100 << 20;

int Stamp(SourceFile* src);

// Opens the file itself and stamps it: what is read later is this file,
// whatever its name comes to lead to.
int OpenAndStamp(SourceFile* src, const char* filename)
{
    // No wait on a FIFO put in the file's place since it was looked at.
    src->fd = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (src->fd < 0) return AVERROR(errno);
    const int flags = fcntl(src->fd, F_GETFL);
    if (flags >= 0) fcntl(src->fd, F_SETFL, flags & ~O_NONBLOCK);
    return Stamp(src);
}

// Stamps the file src->fd holds; only a regular file is a source.
int Stamp(SourceFile* src)
{
    src->reader.fd = src->fd;
    struct stat st {};
    if (fstat(src->fd, &st) != 0) return AVERROR(errno);
    if (!S_ISREG(st.st_mode)) return AVERROR(ENOENT);
    src->stamp.device = st.st_dev;
    src->stamp.inode = st.st_ino;
    src->stamp.size = st.st_size;
    src->stamp.modified = st.st_mtim;
    return 0;
}

// format: nullptr to probe. further: the second look's reach. interrupt:
// the caller's test that ends a blocking read, kept by a context opened
// afresh.
int OpenWithLibavformat(SourceFile* src, const char* filename, const AVInputFormat* format, bool further,
                        const AVIOInterruptCB& interrupt = {})
{
    src->reader.at = 0;
    src->io = NewFdReaderContext(&src->reader);
    if (!src->io) return AVERROR(ENOMEM);
    src->ic = avformat_alloc_context();
    if (!src->ic) return AVERROR(ENOMEM);
    src->ic->pb = src->io;
    src->ic->interrupt_callback = interrupt;
    // "file:" keeps a name with a colon from being read as another protocol;
    // files a demuxer opens itself (references of a playlist) are files too.
    const std::string url = std::string("file:") + filename;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (further) {
        av_dict_set_int(&options, "analyzeduration", kFurtherAnalyzeDuration, 0);
        av_dict_set_int(&options, "probesize", kFurtherProbeSize, 0);
    }
    // A failure frees the context (not our io).
    int ret = avformat_open_input(&src->ic, url.c_str(), format, &options);
    av_dict_free(&options);
    return ret;
}

// Pictures without a size, sound without a rate or channel count: what a
// conversion of the stream needs and the probe did not find.
int CountLacking(const AVFormatContext* ic)
{
    int lacking = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (!SourceStreamLacks(ic->streams[i]).empty()) ++lacking;
    return lacking;
}

bool LacksParameters(const AVFormatContext* ic) { return CountLacking(ic) > 0; }

int OpenWithOwnFormat(SourceFile* src, const char* filename, const SourceInputFormat* format)
{
    src->ic = avformat_alloc_context();
    if (!src->ic) return AVERROR(ENOMEM);
    src->ic->url = av_strdup(filename);
    if (!src->ic->url) return AVERROR(ENOMEM);
    src->own = format;
    if (format->priv_data_size > 0) {
        src->priv_data = av_mallocz(static_cast<size_t>(format->priv_data_size));
        if (!src->priv_data) return AVERROR(ENOMEM);
    }
    src->ic->duration = AV_NOPTS_VALUE;
    src->ic->start_time = AV_NOPTS_VALUE;
    return format->read_header(src);
}

// Closes what OpenWithLibavformat opened, leaving the file open.
void CloseLibavformat(SourceFile* src)
{
    avformat_close_input(&src->ic);
    FreeFdReaderContext(&src->io);
}

bool Describe(SourceFile* src)
{
    try {
        src->description = DescribeSource(src);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

void SourceRegisterInputFormat(const SourceInputFormat* format)
{
    std::lock_guard lock(g_formats_lock);
    auto& formats = Formats();
    for (auto& f : formats) {
        if (std::strcmp(f->name, format->name) == 0) {
            f = format;
            return;
        }
    }
    formats.push_back(format);
}

const SourceInputFormat* SourceFindInputFormat(const char* name)
{
    std::lock_guard lock(g_formats_lock);
    for (const auto* f : Formats())
        if (std::strcmp(f->name, name) == 0) return f;
    return nullptr;
}

void SourceUnregisterInputFormat(const char* name)
{
    std::lock_guard lock(g_formats_lock);
    auto& formats = Formats();
    std::erase_if(formats, [name](const SourceInputFormat* f) { return std::strcmp(f->name, name) == 0; });
}

std::string SourceStreamLacks(const AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_id == AV_CODEC_ID_NONE) return {};
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        (par->width <= 0 || par->height <= 0))
        return "picture size";
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (par->sample_rate <= 0 && par->ch_layout.nb_channels <= 0) return "sample rate and channel count";
        if (par->sample_rate <= 0) return "sample rate";
        if (par->ch_layout.nb_channels <= 0) return "channel count";
    }
    return {};
}

bool IsRegularFile(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int SourceOpen(SourceFile** out, const char* filename, const SourceInputFormat* forced)
{
    if (!filename || !IsRegularFile(filename)) return AVERROR(ENOENT);

    auto* src = new (std::nothrow) SourceFile{};
    if (!src) return AVERROR(ENOMEM);
    int ret = OpenAndStamp(src, filename);
    if (ret >= 0) ret = forced ? OpenWithOwnFormat(src, filename, forced) : OpenWithLibavformat(src, filename, nullptr, false);
    // What the source knows itself by is the file it holds, not a name that a
    // rename or a replacement moves elsewhere; a name that already leads to
    // another file by the end of the open (our own inputs read by name) is
    // refused rather than guessed at.
    if (ret >= 0) src->file_key = FileKeyOfOpen(src->fd, filename);
    if (ret < 0) {
        // A failed read_header has released its own state.
        if (forced) src->own = nullptr;
        SourceClose(&src);
        return ret;
    }
    if (!src->file_key.valid) {
        SourceClose(&src);
        return AVERROR(EAGAIN);
    }
    if (!Describe(src)) {
        SourceClose(&src);
        return AVERROR(ENOMEM);
    }
    *out = src;
    return 0;
}

int SourceFindStreamInfo(SourceFile* src)
{
    // Our own inputs describe their streams completely in read_header.
    if (src->own) return 0;
    int ret = avformat_find_stream_info(src->ic, nullptr);
    if (ret < 0) return ret;
    if (LacksParameters(src->ic)) {
        // A stream that starts late (pictures that begin seconds into a
        // recording) shows no size or rate in the first look: look again,
        // further, from the start of the same open file. The further look
        // reads what the first did and more; should it fail, the first look
        // is taken again.
        const std::string name = SourceFileName(src);
        const AVInputFormat* format = src->ic->iformat;
        const int lacking = CountLacking(src->ic);
        const AVIOInterruptCB interrupt = src->ic->interrupt_callback;
        for (const bool further : {true, false}) {
            CloseLibavformat(src);
            ret = OpenWithLibavformat(src, name.c_str(), format, further, interrupt);
            if (ret >= 0) ret = avformat_find_stream_info(src->ic, nullptr);
            if (ret >= 0 && (!further || CountLacking(src->ic) <= lacking)) break;
        }
        if (ret < 0) return ret;
    }
    if (!Describe(src)) return AVERROR(ENOMEM);
    // The demuxer reads the length from the first and last timestamps; when
    // they restart in between, that is only the last piece's.
    const int64_t length = RestartedSourceLength(src->ic, src->fd);
    if (length != AV_NOPTS_VALUE && length > 0) {
        SourceDescription& d = src->description;
        d.duration = length;
        const int64_t size = src->ic->pb ? avio_size(src->ic->pb) : -1;
        d.bit_rate = size > 0 ? av_rescale(size, 8 * AV_TIME_BASE, length) : 0;
        d.length_measured = true;
    }
    return ret;
}

namespace {

int ReadNextPacket(SourceFile* src, AVPacket* pkt)
{
    if (src->own) return src->own->read_packet(src, pkt);
    return av_read_frame(src->ic, pkt);
}

bool IsFirstPacket(const SourceFile* src, const AVPacket* pkt)
{
    return src->first_known && pkt->stream_index == src->first_stream && pkt->size == src->first_size &&
           pkt->pos == src->first_pos && pkt->dts == src->first_dts && pkt->pts == src->first_pts;
}

}  // namespace

int SourceReadPacket(SourceFile* src, AVPacket* pkt)
{
    if (src->read_ahead) {
        av_packet_move_ref(pkt, src->read_ahead);
        av_packet_free(&src->read_ahead);
        return 0;
    }
    const int ret = ReadNextPacket(src, pkt);
    if (ret >= 0 && src->at_open) {
        src->first_known = true;
        src->first_stream = pkt->stream_index;
        src->first_size = pkt->size;
        src->first_pos = pkt->pos;
        src->first_dts = pkt->dts;
        src->first_pts = pkt->pts;
    }
    src->at_open = false;
    return ret;
}

bool SourceRewind(SourceFile* src, int64_t start)
{
    // A read error of an earlier pass says nothing of the next one.
    src->reader.error = 0;
    // Nothing read since the open, or since a rewind that got back.
    if (src->at_open || src->read_ahead) return true;
    if (!src->first_known) return false;  // sought before the first read: where the start lies is unknown

    bool sought = SourceSeek(src, -1, start, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!sought && !src->own && src->first_pos >= 0 &&
        !(src->ic->iformat && (src->ic->iformat->flags & AVFMT_NO_BYTE_SEEK)))
        sought = av_seek_frame(src->ic, -1, src->first_pos, AVSEEK_FLAG_BYTE) >= 0;
    if (!sought) return false;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    if (ReadNextPacket(src, pkt) >= 0 && IsFirstPacket(src, pkt)) {
        src->read_ahead = pkt;
        return true;
    }
    av_packet_free(&pkt);
    return false;
}

const char* SourceFileName(const SourceFile* src)
{
    const char* url = src && src->ic ? src->ic->url : nullptr;
    if (!url) return "";
    if (!src->own && std::strncmp(url, "file:", 5) == 0) url += 5;
    return url;
}

int SourceOpenHeld(SourceFile** out, const SourceFile* held)
{
    const std::string name = SourceFileName(held);
    if (held->own) return SourceOpen(out, name.c_str(), held->own);
    auto* src = new (std::nothrow) SourceFile{};
    if (!src) return AVERROR(ENOMEM);
    src->fd = fcntl(held->fd, F_DUPFD_CLOEXEC, 0);
    int ret = src->fd < 0 ? AVERROR(errno) : Stamp(src);
    if (ret >= 0) ret = OpenWithLibavformat(src, name.c_str(), nullptr, false);
    if (ret >= 0) {
        try {
            src->file_key = held->file_key;
        } catch (const std::bad_alloc&) {
            ret = AVERROR(ENOMEM);
        }
    }
    if (ret >= 0 && !Describe(src)) ret = AVERROR(ENOMEM);
    if (ret < 0) {
        SourceClose(&src);
        return ret;
    }
    *out = src;
    return 0;
}

int SourceReopen(const SourceFile* src, SourceFile** out)
{
    SourceFile* fresh = nullptr;
    int ret = SourceOpenHeld(&fresh, src);
    if (ret >= 0) ret = SourceFindStreamInfo(fresh);
    const std::vector<SourceStreamDescription>& was = src->description.streams;
    if (ret >= 0 && fresh->description.streams.size() != was.size()) ret = AVERROR_INVALIDDATA;
    for (size_t i = 0; ret >= 0 && i < was.size(); ++i) {
        const SourceStreamDescription& now = fresh->description.streams[i];
        if (was[i].type != now.type || was[i].codec_id != now.codec_id) ret = AVERROR_INVALIDDATA;
    }
    if (ret < 0) {
        SourceClose(&fresh);
        return ret;
    }
    *out = fresh;
    return 0;
}

int SourceSeek(SourceFile* src, int stream_index, int64_t timestamp, int flags)
{
    src->at_open = false;
    src->reader.error = 0;
    av_packet_free(&src->read_ahead);
    if (src->own) {
        if (!src->own->read_seek) return AVERROR(ENOSYS);
        return src->own->read_seek(src, stream_index, timestamp, flags);
    }
    return av_seek_frame(src->ic, stream_index, timestamp, flags);
}

void SourceClose(SourceFile** psrc)
{
    SourceFile* src = *psrc;
    if (!src) return;
    *psrc = nullptr;
    av_packet_free(&src->read_ahead);
    if (src->own) {
        src->own->read_close(src);
        av_freep(&src->priv_data);
        avformat_free_context(src->ic);
    } else if (src->ic && src->ic->iformat) {
        avformat_close_input(&src->ic);
    } else {
        av_freep(&src->priv_data);
        avformat_free_context(src->ic);
    }
    // Ours, not the format context's: it was handed in.
    FreeFdReaderContext(&src->io);
    if (src->fd >= 0) close(src->fd);
    delete src;
}

namespace {

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string SizeText(off_t size)
{
    return std::to_string(static_cast<long long>(size)) + " bytes";
}

}  // namespace

SourceChange SourceChangedSinceOpen(const SourceFile* src, std::string* how)
{
    how->clear();
    if (!src || src->fd < 0) return SourceChange::kNone;
    struct stat held {};
    if (fstat(src->fd, &held) != 0) {
        *how = std::string("can no longer be read (") + std::strerror(errno) + ")";
        return SourceChange::kGone;
    }
    struct stat named {};
    const char* name = SourceFileName(src);
    const bool has_name = stat(name, &named) == 0;
    if (has_name && (named.st_dev != src->stamp.device || named.st_ino != src->stamp.inode)) {
        *how = "was replaced by another file";
        return SourceChange::kReplaced;
    }
    if (!has_name && held.st_nlink == 0) {
        *how = "no longer exists";
        return SourceChange::kGone;
    }
    if (held.st_size != src->stamp.size || !SameTime(held.st_mtim, src->stamp.modified)) {
        *how = held.st_size == src->stamp.size ? "was written to"
                                               : "was written to (" + SizeText(src->stamp.size) + ", now " +
                                                     SizeText(held.st_size) + ")";
        return SourceChange::kRewritten;
    }
    return SourceChange::kNone;
}

bool SourceReadWhole(const SourceFile* src, std::string* reason)
{
    reason->clear();
    if (!src || src->fd < 0) return true;
    const std::string name = SourceFileName(src);
    if (src->reader.error != 0) {
        *reason = name + ": could not be read to its end (" + std::strerror(src->reader.error) + ")";
        return false;
    }
    struct stat held {};
    if (fstat(src->fd, &held) != 0) {
        *reason = name + ": could not be read to its end (" + std::strerror(errno) + ")";
        return false;
    }
    if (held.st_size != src->stamp.size || !SameTime(held.st_mtim, src->stamp.modified)) {
        *reason = name + (held.st_size < src->stamp.size ? ": was cut short" : ": was written to") +
                  " while it was converted (" + SizeText(src->stamp.size) + ", now " + SizeText(held.st_size) + ")";
        return false;
    }
    // Put aside by a file renamed over its name, the file read is still whole.
    struct stat named {};
    if (held.st_nlink == 0 && stat(name.c_str(), &named) != 0) {
        *reason = name + ": was removed while it was converted";
        return false;
    }
    return true;
}
