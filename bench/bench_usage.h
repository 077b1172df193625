// The bench tools' answer to --help: their usage on standard output, exit 0.
// A wrong call prints the same text on standard error and exits 2.
#pragma once

#include <cstdio>
#include <cstring>

// True when any argument is "--help" or "-h".
inline bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// Prints usage to standard output (help) or standard error; the exit code.
inline int PrintUsage(const char* usage, bool help)
{
    std::fputs(usage, help ? stdout : stderr);
    return help ? 0 : 2;
}
