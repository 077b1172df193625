#include "mainwindow/job_row_texts.h"

#include <cinttypes>
#include <cstdio>

#include "engine/job/job.h"
#include "engine/source/source.h"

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
    // The description made when the source was opened: a run may be reading
    // the source meanwhile.
    const SourceDescription& d = src->description;

    texts.name = d.name;
    if (!d.format_name.empty()) texts.type = d.format_name;
    texts.duration = FormatSourceDuration(d.duration);
    char size[kJobTextSize];
    // The size is the picture the job converts: its chosen video stream
    // (a cover picture stored as a second video track has a size of its own),
    // else the last video stream.
    const int chosen = job->video_stream_choice - 1;
    const bool has_chosen = chosen >= 0 && static_cast<size_t>(chosen) < d.streams.size() &&
                            d.streams[static_cast<size_t>(chosen)].type == AVMEDIA_TYPE_VIDEO;
    for (size_t i = 0; i < d.streams.size(); ++i) {
        const SourceStreamDescription& st = d.streams[i];
        // Cover art is not a video stream of the job (the source opener skips
        // it too), so an audio file with a picture shows no size.
        if (st.type != AVMEDIA_TYPE_VIDEO || st.attached_picture) continue;
        if (has_chosen && static_cast<int>(i) != chosen) continue;
        // The size as shown: a phone clip's turn included.
        if (st.width != 0) {
            std::snprintf(size, sizeof(size), "%dx%d", st.width, st.height);
            texts.size = size;
        } else {
            texts.size = "N/A";
        }
    }
    return texts;
}
