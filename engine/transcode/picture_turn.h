// Turning decoded pictures upright by the quarter turns of a source's display
// matrix (see SourceRotation): shared by the conversion and the preview.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

// A new picture: picture turned clockwise by rotation degrees (90, 180 or
// 270), with width and height exchanged for a quarter turn and the other
// properties of picture copied. Pictures whose chroma is halved in one
// direction only are made 4:4:4 first, through *converter (cached there; the
// caller frees it with sws_freeContext). nullptr on failure.
AVFrame* TurnedPicture(const AVFrame* picture, int rotation, SwsContext** converter);

// A picture of this format and size with buffers of its own; nullptr on
// failure.
AVFrame* AllocPicture(AVPixelFormat format, int width, int height);
