/*
 * Opens a source for reading, through libavformat or through an input format registered by name,
 * and keeps with it a key of the file actually opened, a description, and a record of its first
 * packet. SourceOpen holds a descriptor while the reader opens the name, then describes the
 * source; SourceFindStreamInfo refreshes that description. SourceReadPacket records the first
 * packet read after opening; SourceRewind seeks back and keeps one read-ahead packet only when it
 * matches that record, and the next read hands it out. SourceSeek drops the read-ahead, and
 * SourceClose frees along the path the source was opened with.
 */
#include "engine/source.h"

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

// Guards the registry of input formats; only register, find and unregister take it.
std::mutex g_formats_lock;
std::vector<const SourceInputFormat*>& Formats()
{
    static std::vector<const SourceInputFormat*> formats;
    return formats;
}

// The whitelist lets the open use only the file protocol, whatever the name holds.
int OpenWithLibavformat(SourceFile* src, const char* filename)
{
    // "file:" keeps a name with a colon from being read as another protocol.
    const std::string url = std::string("file:") + filename;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int ret = avformat_open_input(&src->ic, url.c_str(), nullptr, &options);
    // Options avformat_open_input did not use stay in the dictionary, so it is freed on every
    // path.
    av_dict_free(&options);
    return ret;
}

// A failure partway leaves what was built in src for SourceClose to free. The url is stored
// without the "file:" prefix.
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
    // Unknown until read_header sets them.
    src->ic->duration = AV_NOPTS_VALUE;
    src->ic->start_time = AV_NOPTS_VALUE;
    return format->read_header(src);
}

// Only an allocation failure in DescribeSource becomes false; other exceptions pass on.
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

// A format whose name is already registered takes the earlier one's place; otherwise it is
// appended. Only the pointer is kept, so the format must stay alive while registered.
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

// Exact name match; nullptr when none is registered.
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

bool IsRegularFile(const char* path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int SourceOpen(SourceFile** out, const char* filename, const SourceInputFormat* forced)
{
    // Folders, devices, FIFOs and missing names all give ENOENT before anything is opened.
    if (!filename || !IsRegularFile(filename)) return AVERROR(ENOENT);

    // The file is held from before the reader opens the name until after,
    // so that what the source knows itself by is the file read, not a name
    // that a rename or a replacement moves elsewhere.
    const int held = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (held < 0) return AVERROR(errno);
    auto* src = new (std::nothrow) SourceFile{};
    if (!src) {
        close(held);
        return AVERROR(ENOMEM);
    }
    const int ret = forced ? OpenWithOwnFormat(src, filename, forced) : OpenWithLibavformat(src, filename);
    // The key comes from the held descriptor, and only when the reader opened the name.
    if (ret >= 0) src->file_key = FileKeyOfOpen(held, filename);
    close(held);
    if (ret < 0) {
        // A failed read_header has released its own state.
        if (forced) src->own = nullptr;
        SourceClose(&src);
        return ret;
    }
    // A source that read but whose file has no valid key is refused with EAGAIN.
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
    const int ret = avformat_find_stream_info(src->ic, nullptr);
    if (ret < 0) return ret;
    // The description is taken again so it includes what the stream probe found; a non-negative
    // ret passes through.
    return Describe(src) ? ret : AVERROR(ENOMEM);
}

namespace {

int ReadNextPacket(SourceFile* src, AVPacket* pkt)
{
    if (src->own) return src->own->read_packet(src, pkt);
    return av_read_frame(src->ic, pkt);
}

bool IsFirstPacket(const SourceFile* src, const AVPacket* pkt)
{
    // A packet counts as the first only when all six recorded fields match.
    return src->first_known && pkt->stream_index == src->first_stream && pkt->size == src->first_size &&
           pkt->pos == src->first_pos && pkt->dts == src->first_dts && pkt->pts == src->first_pts;
}

}  // namespace

int SourceReadPacket(SourceFile* src, AVPacket* pkt)
{
    // A read-ahead left by SourceRewind is handed over first, without reading.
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
    // at_open goes false even when the first read fails, so first_known then stays false and
    // SourceRewind cannot rewind.
    src->at_open = false;
    return ret;
}

bool SourceRewind(SourceFile* src, int64_t start)
{
    // Nothing read since the open, or since a rewind that got back.
    if (src->at_open || src->read_ahead) return true;
    if (!src->first_known) return false;  // sought before the first read: where the start lies is unknown

    // Seek by time first; if that fails on a libavformat input that allows byte seeks, seek to the
    // first packet's byte position.
    bool sought = SourceSeek(src, -1, start, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!sought && !src->own && src->first_pos >= 0 &&
        !(src->ic->iformat && (src->ic->iformat->flags & AVFMT_NO_BYTE_SEEK)))
        sought = av_seek_frame(src->ic, -1, src->first_pos, AVSEEK_FLAG_BYTE) >= 0;
    if (!sought) return false;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    // The rewind only counts when the next packet is the recorded first one; it is kept as
    // read-ahead so it is not lost.
    if (ReadNextPacket(src, pkt) >= 0 && IsFirstPacket(src, pkt)) {
        src->read_ahead = pkt;
        return true;
    }
    av_packet_free(&pkt);
    return false;
}

// Never returns null: a missing source or url gives "". Only libavformat urls carry the "file:"
// prefix stripped here.
const char* SourceFileName(const SourceFile* src)
{
    const char* url = src && src->ic ? src->ic->url : nullptr;
    if (!url) return "";
    if (!src->own && std::strncmp(url, "file:", 5) == 0) url += 5;
    return url;
}

// Opens the same name again with the same forced format; the fresh source must have as many
// streams, in order, with the same types and codec ids, or AVERROR_INVALIDDATA. src itself is left
// as it was.
int SourceReopen(const SourceFile* src, SourceFile** out)
{
    const std::string name = SourceFileName(src);
    SourceFile* fresh = nullptr;
    int ret = SourceOpen(&fresh, name.c_str(), src->own);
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
    // Any seek ends the at-open state and drops the read-ahead, so the first-packet record is not
    // overwritten and the next read comes from the new position.
    src->at_open = false;
    av_packet_free(&src->read_ahead);
    if (src->own) {
        // An own format without read_seek cannot seek: ENOSYS.
        if (!src->own->read_seek) return AVERROR(ENOSYS);
        return src->own->read_seek(src, stream_index, timestamp, flags);
    }
    return av_seek_frame(src->ic, stream_index, timestamp, flags);
}

void SourceClose(SourceFile** psrc)
{
    // A null source is ignored; the caller's pointer is cleared before anything is freed.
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
    delete src;
}
