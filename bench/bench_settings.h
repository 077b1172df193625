// The job-settings part of kivo-bench: setter texts, plain fields, targets and
// codec-option pairs given on the command line, and a dump of the job's
// fields. Runs on the bench's main thread on a job of its own.
#pragma once

#include "engine/job/job.h"

// Handles one settings argument (argv[*i], and its value argv[*i + 1]) and
// advances *i past what it used. Returns -1 when argv[*i] is no settings
// argument, 0 when it was handled, 1 when the job refused it (the reason is
// printed to stderr), 2 for a malformed argument (printed to stderr).
int HandleSettingsArgument(ConvertJob* job, int argc, char** argv, int* i);

// Prints the job's settings as NAME=VALUE lines, fields in record order, then
// one codec_option=NAME=VALUE line per pair in list order.
void DumpJobSettings(const ConvertJob* job);
