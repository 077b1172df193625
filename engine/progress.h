// Progress report and statistics of a running conversion: the status line,
// the whole seconds done, the byte totals on stderr and the optional
// per-picture statistics file. Conversion thread; process-wide throttle.
#pragma once

#include <cstdint>

// Decibels of a mean squared error (d = error / scale); +infinity for 0.
double Psnr(double d);

// The clock the throttle reads (microseconds). Tests inject a fake one;
// nullptr restores the real clock. Either way the last-report time is reset.
using ProgressClock = int64_t (*)();
void SetProgressClock(ProgressClock clock);
