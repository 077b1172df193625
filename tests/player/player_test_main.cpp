// main() of the player tests: SDL's dummy video and sound drivers unless the
// caller chose others, the "wmv" input registered, and SDL shut down once the
// tests are over.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "engine/source/wmv_input.h"
#include "player/player.h"

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    player_shutdown();
    return result;
}
