// The conversion run of one job: sets up decoders, encoders and picture and
// sound conversion, reads the source packet by packet and writes the output
// that OpenOutputFile prepared. Runs on the conversion thread over a snapshot
// of the job; one run at a time. Touches no window: progress goes through
// the ConversionControl.
#pragma once

#include "engine/conversion_control.h"
#include "engine/job/job.h"

// Transcodes job->input_files[0] into job->output_files[0]. The outcome is
// job->result_code: unchanged 0 on success, 30 after a stop (the output is
// still flushed and closed properly), another code after a failure. control
// may be nullptr (never stops, shows no progress). All run state is freed
// before it returns, whatever the outcome.
void Transcode(ConvertJob* job, ConversionControl* control);
