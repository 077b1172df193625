// How far one resampler may change a sound's rate. libswresample sizes its
// filter bank by the ratio: going down by a factor of N it keeps N times the
// taps for each of its 1025 phases, so a damaged header that claims a rate of
// a gigahertz asks for gigabytes before a sample is read. Real rates run from
// 8 kHz to 768 kHz, under a hundredfold either way; past 256-fold the sound
// is refused (or left out) instead.
#pragma once

#include <cstdint>

constexpr int64_t kMaxResampleRatio = 256;

constexpr bool ResamplerTakes(int in_rate, int out_rate)
{
    if (in_rate <= 0 || out_rate <= 0) return false;
    const int64_t in = in_rate, out = out_rate;
    return in <= out * kMaxResampleRatio && out <= in * kMaxResampleRatio;
}
