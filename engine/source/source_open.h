// Opening a source file as a job: probe it, preselect its streams and copy its
// picture and sound properties into the job. UI thread (the job list adds a
// row for each job made here).
#pragma once

#include <cstddef>

#include "engine/job/job.h"
#include "engine/message_presenter.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
}

inline constexpr char kOpenFailedMessage[] = "Failed to open video file!";
inline constexpr char kNoCodecParametersFormat[] = "%s: could not find codec parameters\n";
inline constexpr char kErrorCaption[] = "ERROR";
inline constexpr size_t kCodecNameSize = 32;

// Creates a job for filename. On failure a box captioned "ERROR" has been
// shown through owner, nothing stays allocated and the result is nullptr.
ConvertJob* OpenSourceAsJob(MessagePresenter* owner, const char* filename);

// Creates a job for the file held open by held (a job's source), opened
// anew through a duplicate of its descriptor and named as held is: the file
// held is described as it is now, whatever its name leads to. Shows no
// message; nullptr when it does not open as a source.
ConvertJob* OpenHeldSourceAsJob(const SourceFile* held);

// Copies the chosen streams' picture and sound properties into the job (with
// copy_props 1) and sets the source's timestamp offset. Attached pictures
// (cover art) are not video streams of the job. A rate, size or channel
// count the source reports as 0 leaves the job's value; so does a field a
// profile, a target, a setter or a page gave a value (see FieldGiven).
void PrepareInputStreams(MessagePresenter* owner, ConvertJob* job, int copy_props);

// Makes the source's stream index (0-based among all its streams) the job's
// video or audio stream choice, by the stream's type, and copies that
// stream's properties into the job as opening the source does for the
// preselected ones: its picture size, display aspect, pixel format and rate,
// or its channels and sound rate; a value a profile, a target, a setter or a
// page gave stays. False, with nothing changed, when the job has no opened
// source or index names no video or audio stream of it.
bool ChooseSourceStream(ConvertJob* job, int index);

// How far a video stream's pictures are to be turned clockwise to stand as
// meant (the display matrix of phone and camera clips): 0, 90, 180 or 270
// degrees. Other angles and mirrored matrices give 0.
int SourceRotation(const AVStream* st);

// The picture size of a video stream as it is shown: width and height
// exchanged for a quarter turn.
void SourcePictureSize(const AVStream* st, int* width, int* height);

// Writes the codec's display name into name (size >= 32 bytes) and returns
// whether the codec library knows it.
bool GetStreamCodecName(const AVCodecParameters* par, char* name, size_t size);

// Picks the first video and audio streams with a known codec (1-based among
// all streams; 0 when there is none) into the job's stream choices.
void PreselectStreams(ConvertJob* job, const AVFormatContext* ic);

// Whether ic is a Windows Media (ASF) file with a VC-9 (VC-1) or WMV3 video
// stream: such sources are read through the "wmv" input. The same video in
// any other container is read by libavformat.
bool HasWindowsMediaVideo(const AVFormatContext* ic);
