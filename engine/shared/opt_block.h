// _OPT_BLOCK: one codec option given by name, as a job keeps it in its
// option-pair list. Both texts are bounded and always NUL-terminated.
#pragma once

#include <cstddef>

constexpr size_t kOptTextSize = 50;  // bytes of each field; at most 49 characters

struct _OPT_BLOCK {
    char name[kOptTextSize];
    char value[kOptTextSize];  // empty for an on/off option
};

// Fills a zeroed block with name and value (nullptr value = empty). Refuses,
// leaving the block zeroed, when either text has more than 49 characters.
bool MakeOptBlock(_OPT_BLOCK* block, const char* name, const char* value);
