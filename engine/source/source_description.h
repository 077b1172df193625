// A plain copy of what a source showed when it was opened and probed: its
// name, container and streams, as the window's job list, source summary and
// stream lists show them. The source layer makes it on the thread that opens
// the source, before any other thread can see the source, and never changes
// it afterwards; so the window may read it while a conversion run reads
// packets of the source, when the demuxer may add streams to its own table
// (a transport stream whose sound moves to a new PID) and move that table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

struct SourceFile;

struct SourceStreamDescription {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec_id = AV_CODEC_ID_NONE;
    uint32_t codec_tag = 0;
    std::string codec_name;  // as GetStreamCodecName gives it
    bool codec_known = false;
    int id = 0;  // the container's own number (a transport stream's PID)
    bool attached_picture = false;  // cover art
    int width = 0, height = 0;      // as shown: a quarter turn exchanges them
    AVRational frame_rate{0, 0};    // the real frame rate (r_frame_rate)
    int64_t bit_rate = 0;           // bit/s; 0 = not known
    int sample_rate = 0;
    int channels = 0;
};

struct SourceDescription {
    std::string name;              // the file name the source was opened with
    std::string format_name;       // short name of its demuxer or our own input; "" = none
    std::string format_long_name;  // the demuxer's long name; our own inputs' "<name> format"
    bool shows_ids = false;        // the demuxer numbers its streams (AVFMT_SHOW_IDS)
    int64_t duration = AV_NOPTS_VALUE;  // microseconds
    int64_t bit_rate = 0;               // bit/s; 0 = not known
    // The timestamps restart (pieces joined end to end): duration and
    // bit_rate are measured from the file's bytes, and a run's progress is
    // told by the bytes read rather than by its timestamps.
    bool length_measured = false;
    std::vector<SourceStreamDescription> streams;
};

// Describes src as it stands now. Throws std::bad_alloc only when memory is
// exhausted.
SourceDescription DescribeSource(const SourceFile* src);
