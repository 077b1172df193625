// The output-profile part of kivo-bench: "--profile NAME" applies the profile
// with that display name to the bench's job, as the window does when the user
// picks it. Runs on the bench's main thread.
#pragma once

#include "engine/job/job.h"

// Handles "--profile NAME" at argv[*i] and advances *i past it. Returns -1
// when argv[*i] is not that argument, 0 when the profile was applied, 2 when
// the name is missing or names no profile (printed to stderr).
int HandleProfileArgument(ConvertJob* job, int argc, char** argv, int* i);
