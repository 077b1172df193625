/*
 * Fills one option block, zeroing it first so both texts stay NUL-terminated and a refused pair
 * leaves the block empty; 49 characters fit a field, 50 do not.
 */
#include "engine/shared/opt_block.h"

#include <cstring>

bool MakeOptBlock(_OPT_BLOCK* block, const char* name, const char* value)
{
    std::memset(block, 0, sizeof(*block));
    if (!name) return false;
    if (!value) value = "";
    const size_t name_len = std::strlen(name);
    const size_t value_len = std::strlen(value);
    if (name_len >= kOptTextSize || value_len >= kOptTextSize) return false;
    std::memcpy(block->name, name, name_len);
    std::memcpy(block->value, value, value_len);
    return true;
}
