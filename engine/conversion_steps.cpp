#include "engine/conversion_steps.h"

#include <chrono>
#include <cstdio>
#include <thread>

#if __has_include("engine/output_setup.h") && __has_include("engine/transcode.h")
#include "engine/output_setup.h"
#include "engine/transcode.h"
#define KIVO_HAVE_TRANSCODER 1
#endif

ConversionSteps DefaultConversionSteps()
{
    ConversionSteps steps;
#ifdef KIVO_HAVE_TRANSCODER
    steps.open_output = [](ConvertJob* job) { OpenOutputFile(job); };
    steps.transcode = [](ConvertJob* job, ConversionControl* control) { Transcode(job, control); };
#else
    // Built without the transcoder: every job fails loudly rather than "succeed".
    steps.open_output = [](ConvertJob* job) {
        std::fprintf(stderr, "%s: this build has no transcoder\n", job->output_filename);
        job->result_code = 1;
    };
#endif
    steps.pause_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    return steps;
}
