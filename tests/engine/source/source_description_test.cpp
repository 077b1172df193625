// A source's description is what opening and probing found; reading the file
// further (a conversion run) may add streams to the demuxer's own table, but
// never to the description, and opening the file again compares with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/source/source.h"
#include "media.h"
#include "tests/engine/opened_source.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

std::string StreamsText(const SourceDescription& d)
{
    std::string text;
    for (const SourceStreamDescription& s : d.streams)
        text += std::string(av_get_media_type_string(s.type)) + " " + s.codec_name + " #" + std::to_string(s.id) + "; ";
    return text;
}

// A transport stream whose sound moves from PID 0x101 to 0x102 and 0x103 at
// the joins: opening finds pictures and the first sound only.
TEST(SourceDescriptionTest, ReadingOnAddsStreamsToTheDemuxerButNotToTheDescription)
{
    SourcePtr src = OpenAndProbe(MediaPath("sound_new_pids.ts"));
    ASSERT_TRUE(src);
    const SourceDescription& d = src->description;
    EXPECT_EQ(d.name, MediaPath("sound_new_pids.ts"));
    EXPECT_EQ(d.format_name, "mpegts");
    EXPECT_EQ(d.format_long_name, "MPEG-TS (MPEG-2 Transport Stream)");
    EXPECT_TRUE(d.shows_ids);
    const std::string opened = "video mpeg2video #256; audio mp2 #257; ";
    EXPECT_EQ(StreamsText(d), opened);
    ASSERT_EQ(d.streams.size(), 2u);
    EXPECT_EQ(d.streams[0].width, 160);
    EXPECT_EQ(d.streams[0].height, 120);
    EXPECT_EQ(d.streams[1].sample_rate, 48000);
    EXPECT_EQ(d.streams[1].channels, 1);

    AVPacket* pkt = av_packet_alloc();
    while (SourceReadPacket(src.get(), pkt) >= 0) av_packet_unref(pkt);
    av_packet_free(&pkt);
    EXPECT_EQ(src->ic->nb_streams, 4u) << "the sound of the middle pieces";
    EXPECT_EQ(StreamsText(src->description), opened);

    // Opened again, the file shows the streams it showed at first.
    SourceFile* fresh = nullptr;
    ASSERT_EQ(SourceReopen(src.get(), &fresh), 0);
    SourcePtr owned(fresh);
    EXPECT_EQ(StreamsText(fresh->description), opened);
}

}  // namespace
