// A job's source that changed on disk after it was added: before a run, it
// is opened and described anew (the job's per-source values follow, as when
// it was added), or the run is refused with the reason. A file replaced under
// the job's name is the new file of that name; a file written to is the one
// the job holds open, read through its descriptor, however it is named now. UI thread, on the real job, while no run reads its source (the
// conversion thread waits in its synchronised step, or none runs).
#pragma once

#include <string>

#include "engine/job/job.h"

enum class SourceRefresh {
    kUnchanged,       // the file is as it was opened
    kDescribedAgain,  // the job now holds the file as it is
    kRefused,         // gone, or it no longer opens: the run must not go on
};

// What *note says: kDescribedAgain, what changed and that the file is
// converted as it is now; kRefused, why. Both name the file.
SourceRefresh DescribeChangedSourceAgain(ConvertJob* job, std::string* note);
