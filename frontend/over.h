// The hair over the plate: a rendered frame composited over the layer it was grown from, so a
// compositor sees the result without a second tool.
#pragma once

#include <cstdint>

#include "owned_image.h"

namespace tressa {

// Puts `hair` over `plate` in place (same size and depth; straight colour). With S the full scale
// (255 or 32768) and h, i the hair and plate pixels:
//   alpha_o  = h_a + i_a (S - h_a) / S
//   colour_o = (h_c h_a + i_c i_a (S - h_a) / S) / alpha_o, 0 where alpha_o is 0
// both in double from the integer channels (colour with the unrounded alpha_o), each then
// rounded as floor(x + 0.5).
void CompositeOver(OwnedImage& hair, const OwnedImage& plate);
// The same for rows [first, last), so that threads can share a frame (four divisions a pixel: a 4K
// frame takes a tenth of a second on one thread).
void CompositeOverRows(OwnedImage& hair, const OwnedImage& plate, int32_t first, int32_t last);

}  // namespace tressa
