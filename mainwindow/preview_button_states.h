// Which preview controls are enabled, from the player's and the conversion's
// state (UpdatePreviewButtons' table), and the time label's text. Plain
// functions (no widgets), UI thread.
#pragma once

#include <QString>
#include <cstdint>

struct PreviewButtonStates {
    bool play;      // PlayBtn, PlayVideo1
    bool controls;  // Pause, Stop, the jumps, the slider, their menu entries
    bool timer;     // VideoRefreshTimer runs
    bool remove;    // DeleteBtn, Delete1, Delete2
};

PreviewButtonStates ComputePreviewButtonStates(bool preview_open, bool paused, bool conversion_running,
                                               bool has_current_job, bool current_job_converting);

// "%02d:%02d:%02d/%02d:%02d:%02d" of the position and the duration.
QString FormatPreviewTime(int position, int duration);

// The once-per-run notice before the first preview (tests reset it).
uint8_t PreviewNoticeShown();
void ResetPreviewNoticeForTests();
