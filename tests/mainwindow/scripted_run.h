// A stand-in for the transcoder that a window test drives: each job
// "converts" until the test releases it or a stop is asked (then result 30,
// as the real transcoder reports a stop).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_steps.h"
#include "engine/job/job.h"

class ScriptedRun {
public:
    ConversionSteps Steps()
    {
        ConversionSteps steps;
        steps.open_output = [](ConvertJob*) {};
        steps.transcode = [this](ConvertJob* job, ConversionControl* control) {
            {
                std::lock_guard lock(lock_);
                started_.push_back(job->output_filename);
            }
            while (released_.load() < Started() && !control->StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (control->StopRequested()) job->result_code = 30;
        };
        steps.pause_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        return steps;
    }
    int Started() const
    {
        std::lock_guard lock(lock_);
        return static_cast<int>(started_.size());
    }
    std::vector<std::string> StartedNames() const
    {
        std::lock_guard lock(lock_);
        return started_;
    }
    void ReleaseOne() { ++released_; }

private:
    mutable std::mutex lock_;
    std::vector<std::string> started_;  // output names, in the order they ran
    std::atomic<int> released_{0};
};
