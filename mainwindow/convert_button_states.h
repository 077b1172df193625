// Which of Convert, Pause and Stop are enabled, from whether a conversion
// thread exists and its two request flags. Plain function, UI thread.
#pragma once

struct ConvertButtonStates {
    bool convert;
    bool pause;
    bool stop;
};

// Without a thread only Convert. With one: Pause while not paused, Stop while
// no stop was asked, Convert (which then resumes) while paused.
ConvertButtonStates ComputeConvertButtonStates(bool has_thread, bool pause_requested, bool stop_requested);
