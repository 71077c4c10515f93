// Gray value rows (see gray_rows.h).
#include "color/gray_rows.h"

template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x, s += BPP) d[x] = static_cast<uint8_t>(GrayValue(s[0], s[1], s[2]));
}

template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x, p += BPP) p[0] = p[1] = p[2] = static_cast<uint8_t>(GrayValue(p[0], p[1], p[2]));
}

template void GrayRow<3>(const uint8_t*, uint8_t*, uint32_t);
template void GrayRow<4>(const uint8_t*, uint8_t*, uint32_t);
template void GrayInPlace<3>(uint8_t*, uint32_t);
template void GrayInPlace<4>(uint8_t*, uint32_t);
