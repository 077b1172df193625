// The worker-side steps of one conversion as the conversion thread calls
// them: output set-up, transcoding, and the wait while paused. The program
// uses DefaultConversionSteps(); tests put steps of their own in its place.
// Every step runs on the conversion thread and sees only the run's snapshot.
#pragma once

#include <functional>

#include "engine/conversion_control.h"
#include "engine/job/job.h"

struct ConversionSteps {
    std::function<void(ConvertJob*)> open_output;                       // sets result_code on failure
    std::function<void(ConvertJob*, ConversionControl*)> transcode;     // runs only when open_output gave 0
    std::function<void()> pause_wait;                                   // one wait while paused (100 ms)
};

// OpenOutputFile, Transcode and a 100 ms sleep.
ConversionSteps DefaultConversionSteps();
