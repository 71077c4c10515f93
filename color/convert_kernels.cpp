// The row kernels of the conversion engine: one template over the format
// pair, a table by conversion kind ((source - 1) * 6 + target - 1).
#include "color/convert_kernels.h"

#include <string.h>

#include "color/gray_rows.h"
#include "core/arith.h"
#include "core/pixel_format.h"
#include "vkrlib30.h"

namespace {


inline uint32_t MonoBit(const uint8_t* s, uint32_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1u; }

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void StoreU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Writes a 3-byte pixel from the low bytes of v.  All but the row's last
// pixel are written as 4 bytes (the fourth is overwritten by the next pixel).
inline void Store3(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// Pixels from a palette colour table c (B | G << 8 | R << 16 | 255 << 24).
template <uint32_t D>
inline void StoreColor(uint8_t* d, uint32_t x, uint32_t color, bool last) {
  if constexpr (D == 5) {
    if (last)
      Store3(d + 3 * x, color);
    else
      StoreU32(d + 3 * x, color);
  } else {
    StoreU32(d + 4 * x, color);
  }
}

// The kernels of every non-quantising kind.  S, D: source and target formats.
template <uint32_t S, uint32_t D>
void Kernel(const ColorConverter& c, const uint8_t* s, uint8_t* d, uint32_t w) {
  const uint8_t* map = c.Map();
  const uint32_t* colors = c.SourceColors();
  if constexpr (S == D) {
    if constexpr (S == 1) {
      const uint32_t n = (w + 7) / 8;
      if (c.Inverted())
        for (uint32_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~s[i]);
      else
        memcpy(d, s, n);
    } else {
      memcpy(d, s, static_cast<size_t>(w) * (S == 2 || S == 3 ? 1 : S == 4 ? 2 : S == 5 ? 3 : 4));
    }
  } else if constexpr (S == 1) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t b = MonoBit(s, x);
      if constexpr (D == 2 || D == 3) {
        d[x] = map[b];
      } else if constexpr (D == 4) {
        d[2 * x] = map[b];
        d[2 * x + 1] = 255;
      } else {
        StoreColor<D>(d, x, colors[b], x + 1 == w);
      }
    }
  } else if constexpr (S == 2 && D == 5) {
    RowIndexTo24(s, d, w, colors, c.IndexPairs());
  } else if constexpr (S == 2) {  // D is 3, 4 or 6 here
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = s[x];
      if constexpr (D == 3) {
        d[x] = map[i];
      } else if constexpr (D == 4) {
        d[2 * x] = map[i];
        d[2 * x + 1] = 255;
      } else {
        StoreColor<D>(d, x, colors[i], x + 1 == w);
      }
    }
  } else if constexpr (S == 3 || S == 4) {  // D is 3..6, not S
    constexpr uint32_t sb = S == 3 ? 1 : 2;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = s[sb * x];
      if constexpr (D == 3) {
        d[x] = static_cast<uint8_t>(v);
      } else if constexpr (D == 4) {
        d[2 * x] = static_cast<uint8_t>(v);
        d[2 * x + 1] = 255;
      } else if constexpr (D == 5) {
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<uint8_t>(v);
      } else {
        const uint32_t a = S == 4 ? s[2 * x + 1] : 255u;
        StoreU32(d + 4 * x, v * 0x010101u | (a << 24));
      }
    }
  } else {  // S is 5 or 6, D is 3..6, not S
    constexpr uint32_t sb = S == 5 ? 3 : 4;
    if constexpr (D == 3) {
      GrayRow<sb>(s, d, w);
    } else if constexpr (D == 4) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = s + sb * x;
        d[2 * x] = static_cast<uint8_t>(GrayValue(p[0], p[1], p[2]));
        d[2 * x + 1] = S == 6 ? p[3] : 255;
      }
    } else if constexpr (D == 6) {  // 5 -> 6
      Row24To32(s, d, w);
    } else {  // 6 -> 5
      uint32_t x = 0;
      for (; x + 1 < w; ++x) StoreU32(d + 3 * x, LoadU32(s + 4 * x));
      if (x < w) Store3(d + 3 * x, LoadU32(s + 4 * x));
    }
  }
}

// Quantising kinds have no entry; their rows go through QuantizeRow.
#define K(s, d) &Kernel<s, d>
}  // namespace

const ConvertRowKernel kConvertKernels[] = {
    // target:  1          2          3          4          5          6
    K(1, 1),   K(1, 2),   K(1, 3),   K(1, 4),   K(1, 5),   K(1, 6),    // source 1
    nullptr,   nullptr,   K(2, 3),   K(2, 4),   K(2, 5),   K(2, 6),    // source 2
    nullptr,   nullptr,   K(3, 3),   K(3, 4),   K(3, 5),   K(3, 6),    // source 3
    nullptr,   nullptr,   K(4, 3),   K(4, 4),   K(4, 5),   K(4, 6),    // source 4
    nullptr,   nullptr,   K(5, 3),   K(5, 4),   K(5, 5),   K(5, 6),    // source 5
    nullptr,   nullptr,   K(6, 3),   K(6, 4),   K(6, 5),   K(6, 6),    // source 6
};
#undef K
