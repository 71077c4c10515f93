// The pixels both clipboard processes agree on: byte k (blue, green, red)
// of pixel (x, y).
#ifndef VKR_TESTS_UNIT_GDI_CLIP_PATTERN_H
#define VKR_TESTS_UNIT_GDI_CLIP_PATTERN_H

#include <stdint.h>

inline uint8_t ClipPattern(uint32_t x, uint32_t y, uint32_t k) {
  return uint8_t(k == 0 ? x * 7 + y : k == 1 ? x + y * 5 : 255 - x);
}

#endif
