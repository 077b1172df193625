// Output set-up: builds a job's output container (format, one video and one
// audio stream with their encoder settings, titles, the file the run writes
// beside the output, mux settings) and seeks the job's source to its start
// offset (opening it again when it cannot go back there); at the end of a
// run, puts the written file in place. Runs on the conversion thread, before
// and after Transcode; touches the job's snapshot only. Also the one table of
// a job's result codes and their texts.
#pragma once

#include <string>
#include <vector>

#include "engine/job/job.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Result codes of a conversion run (ConvertJob.result_code).
enum ResultCode : int {
    kResultOk = 0,
    kResultEmptyOutputName = 1,
    kResultNoOutputFormat = 2,
    kResultNoStream = 3,
    kResultBadRcOverride = 4,
    kResultNoStreams = 5,
    kResultNeedsNumberPattern = 6,
    kResultCannotOpenOutput = 7,
    kResultBadParameters = 8,
    kResultStreamMapCount = 9,
    kResultNoInputStream = 10,
    kResultNoSyncStream = 11,
    kResultMapTypeMismatch = 12,
    kResultNoMatchingInput = 13,
    kResultPassLogName = 14,
    kResultPassLogBuffer = 15,
    kResultNoEncoder = 16,
    kResultEncoderOpen = 17,
    kResultNoDecoder = 18,
    kResultDecoderOpen = 19,
    kResultBadMetaOutput = 20,
    kResultBadMetaInput = 21,
    kResultWriteHeader = 22,
    kResultCancelled = 30,
    kResultCannotResample = 33,
    // Failures of this engine beyond the classic table.
    kResultNoMemory = 40,
    kResultWriteFailed = 41,    // a packet, the trailer or the file itself could not be written
    kResultEncodeFailed = 42,   // an encoder reported an error
    kResultBadBands = 43,       // crop or pad bands that do not fit the picture
    kResultScalerFailed = 44,   // no scaler or audio format converter could be made
    kResultNothingWritten = 45, // the run ended without writing a single picture or sound
    kResultSourceReopen = 46,   // the source could not be taken back to its start nor opened again
    kResultPutInPlace = 47,     // the finished file could not be renamed to the output's name
    kResultPassLogWrite = 48,   // the first pass could not write or close its statistics log
    kResultCodecNotCarried = 50,  // the output format cannot carry a chosen codec so that it reads back
    kResultTooLargeForFormat = 52,  // the finished file is larger than its format's header can count
    kResultSourceGone = 53,         // at the run's start the source was removed or no longer opened
    kResultSourceChanged = 54,      // the source was cut short, written to or removed during the run
};

constexpr char kUnknownErrorText[] = "Unknown Error.";

// Whether files of fmt carry codec id so that it reads back: 1 yes, 0 no, -1
// not known. Formats with a codec table answer by it, but for the pairs it
// lists that were found to read back broken (AAC in RealMedia, E-AC-3, Speex,
// Vorbis and others in AVI, FLAC in ASF): no. QuickTime's no is not trusted,
// its writer takes more. Raw one-codec streams (MPEG audio, AC-3, ...) take
// only their own kind of codec; Ogg and MP3 files, which have no table, the
// few codecs their writers take.
int FormatCarriesCodec(const AVOutputFormat* fmt, AVCodecID id);

// After the sound encoder of the job opened: writes to the codec log each
// rate, channel count or bit rate the job asked for that the encoder does not
// take, with the one it got instead.
void NoteTakenSoundFormat(const ConvertJob* job, AVCodecContext* enc);

// The text of a result code; codes without a text of their own (0 and 6
// included) give "Unknown Error.". The longest text has 112 characters.
const char* GetErrorText(int code);

// What a failed run of the job says: its code's text, then the reasons the
// run noted (the failing file and the system's word for it) in brackets.
std::string GetRunFailureText(const ConvertJob* job);

// Closes and deletes the files a failed run created: a partial output must
// not pass for a result (nor keep a full disk full). The output that was
// there before stays. The output contexts stay with the job until
// CloseOutputFiles.
void RemovePartialOutputs(ConvertJob* job);

// The end of a run that wrote its output (a stopped one included): closes the
// file the run wrote under its own name and puts it in place of the output
// name, replacing what was there. A file that cannot be closed (code 41) or
// put in place (code 47) is removed, with its reason noted.
void PutOutputsInPlace(ConvertJob* job);

// The largest file, in bytes, whose size the header of oc's format counts:
// 4 GiB + 7 for formats that keep the size after the first 8 bytes in 32
// bits and have no larger form (AIFF, and WAV unless it turns into RF64),
// else no limit (INT64_MAX). A reader of a larger file stops short or
// refuses it. Asked before the trailer, which frees the muxer's settings.
int64_t HeaderSizeLimit(const AVFormatContext* oc);

// After the trailer: whether the finished output is within the limit its
// header had (HeaderSizeLimit); notes the reason when it is not.
bool CheckFinishedSize(ConvertJob* job, AVFormatContext* oc, int64_t limit);

// Notes why the run failed, in words the user reads (the failing file and the
// system's reason): the job's log lines, shown with its result.
void NoteRunFailure(ConvertJob* job, const std::string& reason);

// Builds the job's output (see the header comment). On failure stores a code
// of 1 to 8 in job->result_code; otherwise leaves the code as it found it.
// The output container is stored in job->output_files and released by
// CloseOutputFiles, whatever the outcome.
void OpenOutputFile(ConvertJob* job);

// Whether any stream of the job's sources is video, respectively audio.
// Attached pictures (cover art) are not video streams of a job.
void CheckInputStreams(const ConvertJob* job, bool* has_video, bool* has_audio);

// Add one stream to oc and fill its encoder settings from the job; set
// result codes 3 (no stream) and, for video, 4 (bad rate-control override).
void AddVideoStream(ConvertJob* job, AVFormatContext* oc);
void AddAudioStream(ConvertJob* job, AVFormatContext* oc);

// Encoder settings of an output container's streams, made by the set-up and
// taken over by the transcoder. FFmpeg streams carry no codec context, so the
// set-up keeps one here per stream (oc->opaque points at the record).
struct OutputStreamSettings {
    AVCodecContext* enc = nullptr;        // settings (encoded streams: opened by Transcode)
    AVDictionary* enc_options = nullptr;  // encoder-private options for avcodec_open2
    bool stream_copy = false;
    float quality = 0;                    // lambda of a fixed-quality stream, else 0
};
struct OutputSettings {
    std::vector<OutputStreamSettings> streams;  // index = stream index in oc
};

// The settings record of oc (nullptr when it has none).
OutputSettings* GetOutputSettings(const AVFormatContext* oc);
// Frees what is left of oc's settings; safe to call more than once.
void ReleaseOutputSettings(AVFormatContext* oc);
