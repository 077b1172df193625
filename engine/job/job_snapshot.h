// The copy of a job that one conversion run works on. The UI thread takes it
// when it prepares the job and brings the run's results back when it finishes
// the job (both inside synchronised calls, the worker waiting); in between
// the conversion thread reads and writes only the snapshot, so the option
// pages may edit the real job freely. The source (input_files) is shared:
// during the run only the worker uses it, and the window reads only its
// description (what it showed when it was opened and probed), never its
// format context, whose stream table the run's reading may grow. A run that
// cannot take the source back to its start opens the file again for itself
// (described before the run reads it); the finish step hands that source
// over to the job.
#pragma once

#include "engine/job/job.h"

// A deep copy of every setting of job: texts, matrices, option pairs and the
// option template. Outputs, the bit buffer and the log are the run's own
// (empty); list_item is cleared, so the run cannot reach the window. Returns
// nullptr when memory is exhausted.
ConvertJob* MakeJobSnapshot(const ConvertJob* job);

// What a running conversion shows: seconds_done and the byte and frame
// counters.
void CopyRunProgress(ConvertJob* job, const ConvertJob* snapshot);

// Everything the run wrote that outlives it: progress, result_code, the
// output containers (moved: the snapshot holds none afterwards), a guessed
// output format, the source's timestamp offset, a source the run opened
// again (it replaces the job's) and the log lines.
void CopyRunResults(ConvertJob* job, ConvertJob* snapshot);

// Frees a snapshot. The shared source stays open (a source of the run's own
// not handed over is closed); outputs it still holds are closed.
void FreeJobSnapshot(ConvertJob* snapshot);
