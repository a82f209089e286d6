#pragma once
// SVGA 2 animations the platform server draws for gifts with an effect and
// for cars: a zlib-compressed protobuf movie (view box, fps, frames, one PNG
// image and sprites with per-frame alpha, layout and transform), the format
// the client's animation page plays.

#include <QByteArray>
#include <QImage>

namespace platform_web {

// A movie of `frames` frames at `fps` in which `picture` grows, turns and
// fades in and out over a view box of width x height.
QByteArray DrawSvga(const QImage& picture, int width, int height, int fps, int frames);

} // namespace platform_web
