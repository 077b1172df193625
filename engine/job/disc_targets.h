// The twelve disc targets: a norm prefix ("pal-", "ntsc-", "film-") and a disc
// ("vcd", "svcd", "dvd", "dv") set a job's codecs, format, size, rate and rate
// control for that disc. UI thread only (profile presets, option page "Video").
#pragma once

#include "engine/job/job.h"

// Runs the setters (video codec, audio codec, output format, frame size,
// frame rate, group size), then stores the target's fields; SVCD also adds the
// codec-option pair "scan_offset". Does not clear the setter error first.
// Any other text changes nothing and reports "Unknown target: %s\n".
void ApplyTarget(ConvertJob* job, const char* target);
