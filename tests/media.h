// Paths of the test media: generated fixtures (build folder) and the real
// Windows Media samples kept in tests/fixtures.
#pragma once

#include <string>

inline std::string MediaPath(const std::string& name)
{
    return std::string(KIVO_FIXTURE_DIR) + "/" + name;
}

inline std::string SharedMediaPath(const std::string& name)
{
    return std::string(KIVO_SHARED_FIXTURE_DIR) + "/" + name;
}

inline constexpr char kWmv3Sample[] = "wmv3-wmav2-208x160-30s.wmv";
inline constexpr char kVc1Sample[] = "vc1-advanced-1280x720-2s.wmv";
