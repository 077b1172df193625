// A monotonic millisecond clock (what the program uses in place of a tick
// count); injectable where an outcome depends on it.
#pragma once

#include <cstdint>
#include <functional>

using TickSource = std::function<uint32_t()>;

// Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
uint32_t GetTickCount();
