/*
 * Maps a target text such as "pal-dvd" to a norm and a disc through two tables, then sets the
 * job's codecs, container, picture size, rate and rate-control fields for that disc, through the
 * job setters and by writing fields directly. The norm decides frame size, frame rate and group
 * size; the disc decides the rest. The sample rate is marked as given for every target.
 */
#include "engine/job/disc_targets.h"

#include <cstring>

#include "engine/job/codec_options.h"
#include "engine/job/job_setters.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

enum class Norm { kPal, kNtsc, kFilm };
enum class Disc { kVcd, kSvcd, kDvd, kDv };

struct NormPrefix {
    const char* prefix;
    Norm norm;
    const char* frame_rate;
};

// Frame rates are rational texts handed to SetFrameRate; film shares the NTSC frame sizes but
// keeps its own rate.
const NormPrefix kNorms[] = {
    {"pal-", Norm::kPal, "25"},
    {"ntsc-", Norm::kNtsc, "30000/1001"},
    {"film-", Norm::kFilm, "24000/1001"},
};

struct DiscName {
    const char* name;
    Disc disc;
};

const DiscName kDiscs[] = {{"vcd", Disc::kVcd}, {"svcd", Disc::kSvcd}, {"dvd", Disc::kDvd}, {"dv", Disc::kDv}};

// Frame sizes by disc: PAL, then NTSC (which film shares).
const char* FrameSize(Disc disc, Norm norm)
{
    const bool pal = norm == Norm::kPal;
    switch (disc) {
    case Disc::kVcd: return pal ? "352x288" : "352x240";
    case Disc::kSvcd: return pal ? "480x576" : "480x480";
    case Disc::kDvd:
    case Disc::kDv: return pal ? "720x576" : "720x480";
    }
    return nullptr;
}

}  // namespace

void ApplyTarget(ConvertJob* job, const char* target)
{
    const NormPrefix* norm = nullptr;
    // Each prefix is compared over its own length only, so "pal-vcd" matches "pal-"; the three
    // prefixes differ in their first letter, so at most one entry matches.
    for (const NormPrefix& entry : kNorms)
        if (std::strncmp(target, entry.prefix, std::strlen(entry.prefix)) == 0) norm = &entry;
    const DiscName* disc = nullptr;
    if (norm)
        for (const DiscName& entry : kDiscs)
            if (std::strcmp(target + std::strlen(norm->prefix), entry.name) == 0) disc = &entry;
    // An unknown norm and an unknown disc both end here, with nothing stored but the error.
    if (!disc) {
        JobSetError(job, "Unknown target: %s\n", target);
        return;
    }

    const bool pal = norm->norm == Norm::kPal;
    switch (disc->disc) {
    case Disc::kVcd:
        SetVideoCodec(job, "mpeg1video");
        SetAudioCodec(job, "mp2");
        SetOutputFormat(job, "vcd");
        SetFrameSize(job, FrameSize(disc->disc, norm->norm));
        SetFrameRate(job, norm->frame_rate);
        // The group size is 15 frames for PAL and 18 for NTSC and film, alike on all three MPEG
        // discs.
        SetGopSize(job, pal ? "15" : "18");
        job->video_bit_rate = 1150000;
        job->rc_max_rate = 1150000;
        job->rc_min_rate = 1150000;
        // Buffer sizes are in bits: 40 * 1024 * 8 = 327680.
        job->rc_buffer_size = 40 * 1024 * 8;
        job->audio_bit_rate = 224000;
        job->audio_sample_rate = 44100;
        job->mux_packet_size = 2324;
        // 2352 * 75 * 8 = 1411200 bit/s.
        job->mux_rate = 2352 * 75 * 8;
        // Leaves room for the first audio packet: VCD players start on it.
        job->mux_preload = 0.44f;
        break;
    case Disc::kSvcd:
        SetVideoCodec(job, "mpeg2video");
        SetAudioCodec(job, "mp2");
        SetOutputFormat(job, "svcd");
        SetFrameSize(job, FrameSize(disc->disc, norm->norm));
        SetFrameRate(job, norm->frame_rate);
        SetGopSize(job, pal ? "15" : "18");
        job->video_bit_rate = 2040000;
        job->rc_max_rate = 2516000;
        job->rc_min_rate = 0;
        job->rc_buffer_size = 224 * 1024 * 8;
        // A nullptr value makes an on/off pair with an empty value; applying the target again
        // moves the pair to the end of the list.
        SetCodecOption(job, "scan_offset", nullptr);
        job->audio_bit_rate = 224000;
        job->audio_sample_rate = 44100;
        job->mux_packet_size = 2324;
        break;
    case Disc::kDvd:
        SetVideoCodec(job, "mpeg2video");
        SetAudioCodec(job, "ac3");
        SetOutputFormat(job, "dvd");
        SetFrameSize(job, FrameSize(disc->disc, norm->norm));
        SetFrameRate(job, norm->frame_rate);
        SetGopSize(job, pal ? "15" : "18");
        job->video_bit_rate = 6000000;
        job->rc_max_rate = 9000000;
        job->rc_min_rate = 0;
        job->rc_buffer_size = 224 * 1024 * 8;
        job->audio_bit_rate = 448000;
        job->audio_sample_rate = 48000;
        job->mux_packet_size = 2048;  // a DVD sector
        job->mux_rate = 10080000;
        break;
    // DV sets no codecs, only the format, size, rate, pixel format and audio fields.
    case Disc::kDv:
        SetOutputFormat(job, "dv");
        SetFrameSize(job, FrameSize(disc->disc, norm->norm));
        // 720x480 DV exists only as 4:1:1 at the NTSC rate: a film source is
        // carried at that rate too (the DV stream has no other).
        SetFrameRate(job, pal ? norm->frame_rate : "30000/1001");
        // NTSC and film DV get an explicit 4:1:1 format, marked as given so the encoder receives
        // it; PAL leaves the encoder's own choice.
        if (!pal) {
            job->frame_pix_fmt = AV_PIX_FMT_YUV411P;
            MarkFieldGiven(job, &job->frame_pix_fmt);
        }
        job->audio_sample_rate = 48000;
        job->audio_channels = 2;
        MarkFieldGiven(job, &job->audio_channels);
        break;
    }
    // Every disc has its sound rate: a stream chosen later keeps it.
    MarkFieldGiven(job, &job->audio_sample_rate);
}
