#include "bench/bench_profile.h"

#include <cstdio>
#include <cstring>

#include "engine/job/output_profiles.h"

int HandleProfileArgument(ConvertJob* job, int argc, char** argv, int* i)
{
    if (std::strcmp(argv[*i], "--profile") != 0) return -1;
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "--profile needs a profile name\n");
        return 2;
    }
    const char* name = argv[*i + 1];
    *i += 2;
    const OutputProfile* profile = FindProfileByName(name);
    if (!profile) {
        std::fprintf(stderr, "no output profile is named '%s'\n", name);
        return 2;
    }
    // No default folder: the output keeps the bare name the profile gives it
    // unless the caller names the output afterwards.
    ApplyProfileToJob("", profile, job);
    return 0;
}
