// kivo-player-bench: plays one source headless (SDL's dummy video and sound
// drivers) for a number of seconds and reports how the pictures kept time:
// how many were shown, shown late (more than a frame period after they were
// due) or dropped, and the worst distance between a shown picture's time and
// the audio clock.
//   kivo-player-bench SOURCE [SECONDS]
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/wmv_input.h"
#include "player/player.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivo-player-bench SOURCE [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    player_set_window(0, 640, 480);
    if (!player_init()) {
        std::fprintf(stderr, "SDL could not start\n");
        return 1;
    }
    if (!player_open(argv[1], 0, 0) || !player_is_open()) {
        std::fprintf(stderr, "%s: could not be played\n", argv[1]);
        player_shutdown();
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PlayerStats s;
    const bool ok = player_get_stats(&s);
    const int position = player_position_seconds();
    player_stop();
    player_shutdown();
    if (!ok) {
        std::fprintf(stderr, "the preview closed before the end\n");
        return 1;
    }
    std::printf("source: %s\n", argv[1]);
    std::printf("played: %.2f s (position %d s), video %s, audio %s (%d channels)\n", elapsed, position,
                s.has_video ? "yes" : "no", s.has_audio ? "yes" : "no", s.audio_channels);
    std::printf("pictures shown: %lld\n", static_cast<long long>(s.pictures_shown));
    std::printf("pictures late: %lld\n", static_cast<long long>(s.pictures_late));
    std::printf("pictures dropped: %lld\n", static_cast<long long>(s.pictures_dropped));
    std::printf("worst A/V drift: %.1f ms\n", s.worst_av_drift * 1000.0);
    std::printf("after the first second: pictures late %lld, worst A/V drift %.1f ms\n",
                static_cast<long long>(s.pictures_late_steady), s.worst_av_drift_steady * 1000.0);
    const bool goal = s.pictures_dropped == 0 && s.worst_av_drift < 0.040;
    std::printf("goal (none dropped, drift < 40 ms): %s\n", goal ? "met" : "missed");
    return 0;
}
