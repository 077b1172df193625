// Copy routine benchmark: copies one large file with the PSP window's copy
// routine and with `cp`, alternating, on the same disk, and prints the
// throughput of each, their ratio and how often the routine reported
// progress. A program to run by hand, not a test:
//
//   kivo-psp-copy-bench [folder] [megabytes] [rounds]
//
// folder defaults to the current one, megabytes to 500, rounds to 3. The
// routine syncs its copy before it reports success and cp does not, so `cp`
// followed by `sync FILE` is timed as well.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_usage.h"
#include "psp/file_copy.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeSource(const std::string& path, long megabytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::vector<uint32_t> block(1 << 18);  // 1 MiB of noise, changed per block
    std::mt19937 random(42);
    for (long i = 0; i < megabytes; ++i) {
        for (uint32_t& word : block) word = random();
        if (std::fwrite(block.data(), 4, block.size(), file) != block.size()) {
            std::fclose(file);
            return false;
        }
    }
    return std::fclose(file) == 0 && Run({"sync", path});
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr char kUsage[] =
    "usage: kivo-psp-copy-bench [FOLDER] [MEGABYTES] [ROUNDS]\n"
    "Copies a file of MEGABYTES (default 500) made in FOLDER (default the current one)\n"
    "with the PSP window's copy routine and with cp, ROUNDS times each (default 3),\n"
    "and prints the throughput of each and their ratio.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (AsksForHelp(argc, argv)) return PrintUsage(kUsage, true);
    if (argc > 4) return PrintUsage(kUsage, false);
    const std::string folder = argc > 1 ? argv[1] : ".";
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (megabytes <= 0 || rounds <= 0) return PrintUsage(kUsage, false);
    const std::string source = folder + "/kivo-copy-bench.src";
    const std::string target = folder + "/kivo-copy-bench.dst";
    std::printf("making %ld MB source in %s\n", megabytes, folder.c_str());
    if (!MakeSource(source, megabytes)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    const double bytes = static_cast<double>(megabytes) * 1024 * 1024;

    std::vector<double> ours, cp, cp_sync;
    double worst_gap = 0;
    double lowest_rate = 1e9;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // Ours: progress times recorded on the copying thread.
        std::atomic<uint8_t> cancel{0};
        std::vector<Clock::time_point> reports;
        unlink(target.c_str());
        const Clock::time_point start = Clock::now();
        const CopyResult result = CopyFileWithProgress(source, target, CopyTargetMode::kNewFile, cancel,
                                                       [&](uint64_t, uint64_t) { reports.push_back(Clock::now()); });
        const Clock::time_point end = Clock::now();
        if (result != CopyResult::kCopied) {
            std::fprintf(stderr, "copy routine failed\n");
            ok = false;
            break;
        }
        ours.push_back(bytes / Seconds(start, end) / 1e6);
        Clock::time_point previous = start;
        for (const Clock::time_point& at : reports) {
            worst_gap = std::max(worst_gap, Seconds(previous, at));
            previous = at;
        }
        // The last stretch covers the closing sync, which reports nothing.
        worst_gap = std::max(worst_gap, Seconds(previous, end));
        const double duration = Seconds(start, end);
        if (duration > 0) lowest_rate = std::min(lowest_rate, static_cast<double>(reports.size()) / duration);

        unlink(target.c_str());
        const Clock::time_point cp_start = Clock::now();
        ok = Run({"cp", source, target});
        const Clock::time_point cp_end = Clock::now();
        ok = ok && Run({"sync", target});
        const Clock::time_point sync_end = Clock::now();
        cp.push_back(bytes / Seconds(cp_start, cp_end) / 1e6);
        cp_sync.push_back(bytes / Seconds(cp_start, sync_end) / 1e6);
        std::printf("round %d: routine %.0f MB/s (%zu progress reports), cp %.0f MB/s, cp+sync %.0f MB/s\n",
                    round + 1, ours.back(), reports.size(), cp.back(), cp_sync.back());
    }
    unlink(target.c_str());
    unlink(source.c_str());
    if (!ok) return 1;

    const double ratio = Median(ours) / Median(cp);
    const double ratio_synced = Median(ours) / Median(cp_sync);
    std::printf("median: routine %.0f MB/s, cp %.0f MB/s, cp+sync %.0f MB/s\n", Median(ours), Median(cp),
                Median(cp_sync));
    std::printf("throughput ratio vs cp: %.2f (vs cp+sync: %.2f), goal >= 0.90\n", ratio, ratio_synced);
    std::printf("progress: %.1f reports/s at least, longest gap %.0f ms (goal: at least 2/s)\n", lowest_rate,
                worst_gap * 1000);
    return 0;
}
