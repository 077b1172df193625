// Progress report and statistics of a running conversion: the status line,
// the whole seconds done, the byte totals on stderr and the optional
// per-picture statistics file. Conversion thread; each run throttles its own
// reports, the first one half a second after its first call.
#pragma once

#include <cstdint>

// Decibels of a mean squared error (d = error / scale); +infinity for 0.
double Psnr(double d);

// The clock the throttle reads (microseconds). Tests inject a fake one;
// nullptr restores the real clock.
using ProgressClock = int64_t (*)();
void SetProgressClock(ProgressClock clock);
