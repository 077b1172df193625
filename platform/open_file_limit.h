// The process's limit of open files. Every row of the job list holds its
// source open, so a long list needs more descriptors than the usual desktop
// soft limit of 1,024; the program takes what the hard limit allows at start.
#pragma once

// Raises the soft limit of open files to the hard one. Returns the soft limit
// in force afterwards (LONG_MAX: unlimited; -1 when it cannot be read).
long RaiseOpenFileLimit();

// The soft limit of open files now, as above.
long OpenFileLimit();

// Whether the process can still open count more files: false when the limit
// of open files (the process's or the system's) is reached before that.
bool DescriptorsLeft(int count);
