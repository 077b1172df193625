#include "engine/source/source_change.h"

#include "engine/source/source.h"
#include "engine/source/source_open.h"

namespace {

// Whether choice (1-based, 0 = none) names a stream of type in ic that the
// job may convert.
bool ChoiceFits(const AVFormatContext* ic, int choice, AVMediaType type)
{
    if (choice < 1 || choice > static_cast<int>(ic->nb_streams)) return false;
    const AVStream* st = ic->streams[choice - 1];
    return st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

}  // namespace

SourceRefresh DescribeChangedSourceAgain(ConvertJob* job, std::string* note)
{
    note->clear();
    SourceFile* src = job && job->input_file_count > 0 ? job->input_files[0] : nullptr;
    if (!src) return SourceRefresh::kUnchanged;
    std::string how;
    const SourceChange change = SourceChangedSinceOpen(src, &how);
    if (change == SourceChange::kNone) return SourceRefresh::kUnchanged;
    const std::string name = SourceFileName(src);
    if (change == SourceChange::kGone) {
        *note = name + ": " + how;
        return SourceRefresh::kRefused;
    }

    // Opened exactly as adding it opens it; the job takes the source. A file
    // replaced under the row's name is the new file of that name; a file
    // written to is the one the row holds, whatever it is named now (a
    // rename alone changes a file's time on some volumes).
    ConvertJob* fresh = change == SourceChange::kReplaced ? OpenSourceAsJob(nullptr, name.c_str())
                                                          : OpenHeldSourceAsJob(src);
    if (!fresh || fresh->input_file_count < 1 || !fresh->input_files[0]) {
        DeleteJob(fresh);
        *note = name + ": " + how + " since it was added, and does not open as a video file now";
        return SourceRefresh::kRefused;
    }
    SourceFile* now = fresh->input_files[0];
    fresh->input_files[0] = nullptr;
    fresh->input_file_count = 0;
    // A choice that still names a stream of its kind stays (the user may have
    // picked it); otherwise the one adding the file picks.
    if (!ChoiceFits(now->ic, job->video_stream_choice, AVMEDIA_TYPE_VIDEO))
        job->video_stream_choice = fresh->video_stream_choice;
    if (!ChoiceFits(now->ic, job->audio_stream_choice, AVMEDIA_TYPE_AUDIO))
        job->audio_stream_choice = fresh->audio_stream_choice;
    DeleteJob(fresh);

    SourceClose(&job->input_files[0]);
    job->input_files[0] = now;
    // The picture and sound values the old file gave follow the new one; what
    // a profile or the user set stays.
    PrepareInputStreams(nullptr, job, 1);
    *note = name + ": " + how + " since it was added; it is converted as it is now";
    return SourceRefresh::kDescribedAgain;
}
