#pragma once
// Lays a transparent drawing over a screenshot.

#include "exchange/annotate/image.hpp"

namespace wynd::annotate {

// Stretches `drawing` to the screenshot's size with a triangle (bilinear)
// filter when the sizes differ (the aspect ratio is not kept), then blends
// it over `screenshot` pixel by pixel, source over. The screenshot keeps its
// size. The stretched drawing is made a few rows at a time, never whole.
void composite(Image& screenshot, const Image& drawing);

}  // namespace wynd::annotate
