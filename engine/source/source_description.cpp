/*
 * DescribeSource copies what a source's format context shows into a plain SourceDescription: file
 * name, container names, duration, bit rate and, for each stream, its codec, picture size, frame
 * rate and sound parameters. The format names come from libavformat's demuxer when there is one,
 * else from the engine's own input.
 */
#include "engine/source/source_description.h"

#include "engine/source/source.h"
#include "engine/source/source_open.h"

#include <utility>

SourceDescription DescribeSource(const SourceFile* src)
{
    SourceDescription d;
    const AVFormatContext* ic = src ? src->ic : nullptr;
    // A source without a context gives the default description: empty names, no streams, duration
    // AV_NOPTS_VALUE.
    if (!ic) return d;
    d.name = SourceFileName(src);
    if (ic->iformat) {
        d.format_name = ic->iformat->name ? ic->iformat->name : "";
        d.format_long_name = ic->iformat->long_name ? ic->iformat->long_name : "";
        d.shows_ids = (ic->iformat->flags & AVFMT_SHOW_IDS) != 0;
    } else {
        // Our own inputs ("wmv") are named "<name> format" at length.
        const char* name = src->own && src->own->name ? src->own->name : "";
        d.format_name = name;
        d.format_long_name = std::string(name) + " format";
    }
    d.duration = ic->duration;
    d.bit_rate = ic->bit_rate;

    // One entry per stream, in ic->streams order, so a description index is a stream index.
    d.streams.reserve(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        SourceStreamDescription s;
        s.type = par->codec_type;
        s.codec_id = par->codec_id;
        s.codec_tag = par->codec_tag;
        char name[kCodecNameSize];
        s.codec_known = GetStreamCodecName(par, name, sizeof(name));
        s.codec_name = name;
        s.id = st->id;
        s.attached_picture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        // Only picture streams get a size; the others keep 0 by 0.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) SourcePictureSize(st, &s.width, &s.height);
        s.frame_rate = st->r_frame_rate;
        s.bit_rate = par->bit_rate;
        s.sample_rate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        d.streams.push_back(std::move(s));
    }
    return d;
}
