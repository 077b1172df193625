// kivo-player-bench: plays sources headless (SDL's dummy video and sound
// drivers) through the player's control interface, as the window does, and
// measures what is seen and heard: the wall time each picture is presented,
// the wall time each piece of sound is heard (handed to the device plus the
// device's own buffer), and from these the offset of every flash (a white
// picture) from its beep.
//   kivo-player-bench FLASH_BEEP_SOURCE SHORT_SOUND_SOURCE
// FLASH_BEEP_SOURCE: a white picture and a beep at the start of every second,
// at least 25 s long. SHORT_SOUND_SOURCE: the same whose sound ends early.
// Prints one table row per scenario; exits 1 when a goal is missed.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/player_trace.h"
#include "engine/wmv_input.h"
#include "player/player.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

using namespace std::chrono_literals;

// The viewer notices sound more than 45 ms early or 125 ms late; the goal is
// tighter: every flash within one frame period of its beep.
constexpr double kFramePeriod = 0.040;

struct Scenario {
    const char* name;
    int source;  // 0: flash-and-beep, 1: its sound ends early
    // Drives the preview once it is open.
    std::function<void()> drive;
};

void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// A jump or slider seek made while paused: the window resumes for 100 ms at
// the new place and pauses again.
void PausedStep()
{
    player_toggle_pause();
    Sleep(100ms);
    player_toggle_pause();
}

struct Result {
    size_t shown = 0;
    int late = 0;
    size_t pairs = 0;
    double median = 0;
    double worst = 0;
    int position = 0;
};

bool Run(const Scenario& sc, const char* source, Result* out)
{
    PlayerTraceRecorder trace;
    trace.Start();
    if (!player_open(source, 0, 0) || !player_is_open()) {
        PlayerTraceRecorder::Stop();
        std::fprintf(stderr, "%s: could not be played\n", source);
        return false;
    }
    const int64_t opened = av_gettime();
    sc.drive();
    out->position = player_position_seconds();
    player_stop();
    PlayerTraceRecorder::Stop();

    const std::vector<PlayerTraceRecorder::Picture> pictures = trace.Pictures();
    const std::vector<double> offsets = trace.FlashOffsets();
    out->shown = pictures.size();
    // The first second after opening is start-up.
    out->late = PlayerTraceRecorder::LatePictures(pictures, trace.Sounds(), kFramePeriod,
                                                  pictures.empty() ? opened : pictures.front().presented_us + 1000000);
    out->pairs = offsets.size();
    out->median = MedianOf(offsets);
    out->worst = WorstOf(offsets);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kivo-player-bench FLASH_BEEP_SOURCE SHORT_SOUND_SOURCE\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    player_set_window(0, 640, 360);
    if (!player_init()) {
        std::fprintf(stderr, "SDL could not start\n");
        return 1;
    }
    const Scenario scenarios[] = {
        {"plain play 20 s", 0, [] { Sleep(20s); }},
        {"pause 5 s at 5 s, then Play", 0,
         [] {
             Sleep(5s);
             player_toggle_pause();
             Sleep(5s);
             player_toggle_pause();
             Sleep(10s);
         }},
        {"jump +15 s while paused, then Play", 0,
         [] {
             Sleep(3s);
             player_toggle_pause();
             Sleep(1s);
             player_forward();
             PausedStep();
             Sleep(2s);
             player_toggle_pause();
             Sleep(6s);
         }},
        {"sound ends at 8 s of 20 s", 1, [] { Sleep(21s); }},
    };
    std::printf("| scenario | pictures shown | late after 1 s | flash/beep pairs | median offset | worst offset | "
                "position at end |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const Scenario& sc : scenarios) {
        Result r;
        if (!Run(sc, argv[1 + sc.source], &r)) {
            met = false;
            continue;
        }
        std::printf("| %s | %zu | %d | %zu | %+.1f ms | %+.1f ms | %d s |\n", sc.name, r.shown, r.late, r.pairs,
                    r.median * 1000, r.worst * 1000, r.position);
        std::fflush(stdout);
        met = met && r.late == 0 && r.pairs > 0 && std::abs(r.worst) <= kFramePeriod;
    }
    player_shutdown();
    std::printf("\ngoal (every flash within %.0f ms of its beep, no late pictures after the first second): %s\n",
                kFramePeriod * 1000, met ? "met" : "missed");
    return met ? 0 : 1;
}
