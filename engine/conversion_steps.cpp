/*
 * The real steps: opening the output and transcoding call the engine functions directly, and each
 * pause wait sleeps 100 ms.
 */
#include "engine/conversion_steps.h"

#include <chrono>
#include <thread>

#include "engine/output/output_setup.h"
#include "engine/transcode/transcode.h"

ConversionSteps DefaultConversionSteps()
{
    ConversionSteps steps;
    steps.open_output = [](ConvertJob* job) { OpenOutputFile(job); };
    steps.transcode = [](ConvertJob* job, ConversionControl* control) { Transcode(job, control); };
    steps.pause_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    return steps;
}
