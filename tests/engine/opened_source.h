// A source opened and probed for a test, closed when it goes out of scope.
#pragma once

#include <memory>
#include <string>

#include "engine/source/source.h"

struct SourceCloser {
    void operator()(SourceFile* src) const { SourceClose(&src); }
};
using SourcePtr = std::unique_ptr<SourceFile, SourceCloser>;

// nullptr when the file does not open or its streams cannot be found.
inline SourcePtr OpenAndProbe(const std::string& path)
{
    SourceFile* src = nullptr;
    if (SourceOpen(&src, path.c_str(), nullptr) < 0) return nullptr;
    SourcePtr owned(src);
    if (SourceFindStreamInfo(src) < 0) return nullptr;
    return owned;
}
