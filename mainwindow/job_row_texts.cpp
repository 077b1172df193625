#include "mainwindow/job_row_texts.h"

#include <cinttypes>
#include <cstdio>

#include "engine/job.h"
#include "engine/source.h"
#include "engine/source_open.h"

std::string FormatSourceDuration(int64_t duration_us)
{
    if (duration_us == AV_NOPTS_VALUE) return "N/A";
    const int64_t s = duration_us / 1000000;
    const int64_t f = duration_us % 1000000;
    char text[kJobTextSize];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%01d", static_cast<int>(s / 3600),
                  static_cast<int>((s / 60) % 60), static_cast<int>(s % 60), static_cast<int>(f * 10 / 1000000));
    return text;
}

JobRowTexts MakeJobRowTexts(const ConvertJob* job)
{
    JobRowTexts texts;
    texts.target = job->profile_name;
    texts.output_file = job->output_filename;
    const SourceFile* src = job->input_file_count > 0 ? job->input_files[0] : nullptr;
    if (!src || !src->ic) return texts;
    const AVFormatContext* ic = src->ic;

    // The source layer opens names as "file:" URLs; the row shows the name.
    std::string name = ic->url ? ic->url : "";
    if (name.rfind("file:", 0) == 0) name.erase(0, 5);
    texts.name = name;
    if (ic->iformat && ic->iformat->name)
        texts.type = ic->iformat->name;
    else if (src->own && src->own->name)
        texts.type = src->own->name;
    texts.duration = FormatSourceDuration(ic->duration);
    char size[kJobTextSize];
    // The size is the picture the job converts: its chosen video stream
    // (a cover picture stored as a second video track has a size of its own),
    // else the last video stream.
    const int chosen = job->video_stream_choice - 1;
    const bool has_chosen = chosen >= 0 && static_cast<unsigned>(chosen) < ic->nb_streams &&
                            ic->streams[chosen]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        // Cover art is not a video stream of the job (the source opener skips
        // it too), so an audio file with a picture shows no size.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (has_chosen && static_cast<int>(i) != chosen) continue;
        int width = 0, height = 0;
        SourcePictureSize(st, &width, &height);  // as shown: a phone clip's turn included
        if (width != 0) {
            std::snprintf(size, sizeof(size), "%dx%d", width, height);
            texts.size = size;
        } else {
            texts.size = "N/A";
        }
    }
    return texts;
}
