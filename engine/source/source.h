// The source layer: every source file the engine and the preview player read
// goes through here. It dispatches between libavformat's demuxers and the
// engine's own input formats (the "wmv" input, which libavformat 5 cannot
// register). Streams, durations and start times are always described by an
// AVFormatContext, so readers need not know which side demuxes.
//
// A SourceFile is used by one thread at a time; only its description, made
// when it is opened and probed and never changed afterwards, may be read by
// others meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "engine/source/fd_reader.h"
#include "engine/source/file_identity.h"
#include "engine/source/source_description.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct SourceFile;

// An input format of our own, shaped like a libavformat demuxer that opens no
// byte stream itself (the AVFMT_NOFILE kind): it reads its file by name and
// fills src->ic's streams in read_header. Routines return 0 or a negative
// AVERROR; read_packet returns AVERROR_EOF at the end. A failing read_header
// releases what it made itself; read_close runs only after a successful one.
struct SourceInputFormat {
    const char* name;
    int priv_data_size;  // bytes of zeroed state made for each open source
    int (*read_probe)(const char* filename);
    int (*read_header)(SourceFile* src);
    int (*read_packet)(SourceFile* src, AVPacket* pkt);
    int (*read_close)(SourceFile* src);
    int (*read_seek)(SourceFile* src, int stream_index, int64_t timestamp, int flags);
};

// What the file held when it was opened: which file (device and inode), how
// long it was and when it was last written.
struct SourceStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

struct SourceFile {
    AVFormatContext* ic;            // streams and timing; owned
    const SourceInputFormat* own;   // nullptr when libavformat demuxes
    void* priv_data;                // own input's state (priv_data_size bytes)
    // The file as it was opened. libavformat reads it through io, which
    // reads fd at reader's own position, so the file read is the one
    // stamped; our own inputs read it by name and fd only watches it.
    // reader.error: the system's error of a read that failed since the open
    // or the last seek (0: none), written by the reading thread only.
    int fd = -1;
    FdReader reader;
    AVIOContext* io = nullptr;
    SourceStamp stamp;
    bool read_by_run = false;       // a conversion run has read packets of it
    SourceDescription description;  // as opened and probed (see SourceOpen, SourceFindStreamInfo)
    // The file opened, by its device and inode, whatever its name becomes
    // (see SourceOpen); set once, like the description.
    FileKey file_key;

    // Where the reader stands: at_open until the first read or seek. The
    // first packet read from there is remembered, so a rewind can tell
    // whether it got back to it.
    bool at_open = true;
    bool first_known = false;
    int first_stream = -1;
    int first_size = 0;
    int64_t first_pos = -1, first_dts = AV_NOPTS_VALUE, first_pts = AV_NOPTS_VALUE;
    AVPacket* read_ahead = nullptr;  // the first packet again, read by a rewind; the next read returns it
};

// Makes an input format of ours known by name (once, at start-up); a later
// registration under the same name replaces the earlier one.
void SourceRegisterInputFormat(const SourceInputFormat* format);
const SourceInputFormat* SourceFindInputFormat(const char* name);
void SourceUnregisterInputFormat(const char* name);

// Opens filename for reading. Only existing regular files open (a FIFO or a
// device would block), and libavformat may use the "file" protocol only.
// forced: an input format of ours, or nullptr for libavformat's probing.
// Returns 0 or a negative AVERROR; *out is set only on success. The source's
// description is what the open found, its file_key the file it opened: a name
// that leads to another file by the end of the open fails with EAGAIN.
int SourceOpen(SourceFile** out, const char* filename, const SourceInputFormat* forced);

// Probes the streams and describes the source anew from what the probe found.
// When the first look leaves a picture or sound stream without its
// parameters (see SourceStreamLacks), the file is opened and probed once more
// with a further reach (60 s, 100 MB), and that look is kept when it found
// more; the source is then unread as before. src->ic is then another
// context (with the interrupt callback of the one before): a reader takes
// src->ic, its streams and its byte stream only after this call.
// A transport or program stream whose timestamps restart gets its length
// measured (see RestartedSourceLength) from the file the source holds open,
// without moving the source's reader.
int SourceFindStreamInfo(SourceFile* src);
int SourceReadPacket(SourceFile* src, AVPacket* pkt);

// What a conversion of st needs that probing did not find ("picture size",
// "sample rate", ...); "" when nothing is missing or the stream is neither
// pictures nor sound.
std::string SourceStreamLacks(const AVStream* st);
// timestamp in stream_index's time base, or AV_TIME_BASE units for -1.
int SourceSeek(SourceFile* src, int stream_index, int64_t timestamp, int flags);
// Puts the reader back at the source's first packet: a timestamp seek to
// start (AV_TIME_BASE units), else a byte seek to where the first packet lay.
// Returns true only when the next read gives that first packet again; false
// when the source cannot go back to it (no seek, no index, or a seek that
// lands past a packet), and the reader then stands anywhere.
bool SourceRewind(SourceFile* src, int64_t start);

// Opens the file held by held once more, through a duplicate of its
// descriptor (never by its name, which may lead elsewhere by now), under
// held's name, probing its format afresh; our own inputs, which read by
// name, open the name as SourceOpen does. Returns 0 or a negative AVERROR;
// *out is set only on success, not yet probed for its streams.
int SourceOpenHeld(SourceFile** out, const SourceFile* held);

// Opens src's file once more (SourceOpenHeld) and probes it; the fresh
// source must show the same streams (kind and codec of each) as src's
// description: streams a run's reading added to src do not count.
// Returns 0 or a negative AVERROR (AVERROR_INVALIDDATA: other streams now);
// *out is set only on success.
int SourceReopen(const SourceFile* src, SourceFile** out);

// What became of the source's file since it was opened. The file held open
// is the source; its name may have been given to another file since.
enum class SourceChange {
    kNone,       // unchanged; perhaps renamed or moved, still whole
    kRewritten,  // the file held open was written to: other length or time
    kReplaced,   // its name now leads to another file
    kGone,       // removed (no name leads to it), or no longer readable
};
// *how: what happened, in words that follow the file name ("was replaced by
// another file"). Any thread that may use src.
SourceChange SourceChangedSinceOpen(const SourceFile* src, std::string* how);

// After the reader met the end of the source (or a read error): whether what
// it read was the whole file as it was opened. False, with the reason naming
// the file, when a read failed, the file was removed or written to meanwhile
// (cut short, as a dropped device or share leaves it).
bool SourceReadWhole(const SourceFile* src, std::string* reason);

// The file name the source was opened with (without libavformat's "file:"
// prefix); "" when it has none.
const char* SourceFileName(const SourceFile* src);

// Closes and frees; *src := nullptr. Safe on nullptr.
void SourceClose(SourceFile** src);

// Whether path names an existing regular file (follows symbolic links).
bool IsRegularFile(const char* path);
