// IMG_PageBlend: a source area combined byte by byte into a destination
// area of the same pixel format with one of ten blend modes, or copied.
//
// Every byte of a pixel, alpha included, takes mode(d, s) with d the
// destination byte and s the source byte.  Multiply, screen, darken and
// exclusive or have vector rows (composite/compose_rows.h); the other modes
// go through a 256 x 256 table built once per call over large areas.
#include <math.h>
#include <string.h>

#include "color/copy_convert.h"
#include "composite/compose_rows.h"
#include "core/arith.h"
#include "core/ops/ops.h"
#include "core/ops/overlap.h"

namespace {

constexpr uint32_t kModeCopy = 0, kModeMax = 10;

// ---- the modes (d destination byte, s source byte; integer divisions truncate)

inline uint32_t Multiply(uint32_t d, uint32_t s) { return g_arith.quotient[g_arith.product[d][s]]; }
inline uint32_t Screen(uint32_t d, uint32_t s) { return 255 - ((255 - d) * (255 - s) + 63) / 255; }
inline uint32_t Darken(uint32_t d, uint32_t s) { return d < s ? d : s; }
inline uint32_t Dodge(uint32_t d, uint32_t s) {
  if (s == 255) return 255;
  const uint32_t v = d * 255 / (255 - s);
  return v < 255 ? v : 255;
}
inline uint32_t Burn(uint32_t d, uint32_t s) {
  if (s == 0) return 0;
  const int32_t v = 255 - static_cast<int32_t>((255 - d) * 255 / s);
  return v > 0 ? static_cast<uint32_t>(v) : 0;
}
inline uint32_t Exclusion(uint32_t d, uint32_t s) { return s + d - 2 * s * d / 255; }
inline uint32_t Overlay(uint32_t d, uint32_t s) {
  return d < 128 ? 2 * d * s / 255 : 255 - 2 * (255 - d) * (255 - s) / 255;
}
inline uint32_t HardLight(uint32_t d, uint32_t s) {
  return s < 128 ? 2 * d * s / 255 : 255 - 2 * (255 - d) * (255 - s) / 255;
}
inline uint32_t SoftLight(uint32_t d, uint32_t s) {
  const double a = d / 255.0, b = s / 255.0;
  const double r = (1 - (1 - a) * (1 - b)) * b + (1 - b) * b * a;
  return static_cast<uint32_t>(r * 255 + 0.5);
}
inline uint32_t Xor(uint32_t d, uint32_t s) { return d ^ s; }

// count bytes of d combined with s by the mode.
using ModeRow = void (*)(uint8_t* d, const uint8_t* s, uint32_t count);

template <uint32_t (*F)(uint32_t, uint32_t)>
void Row(uint8_t* d, const uint8_t* s, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(F(d[i], s[i]));
}

// [mode - 1]
const ModeRow kModeRows[kModeMax] = {
    Row<Multiply>, Row<Screen>, Row<Darken>, Row<Dodge>, Row<Burn>,
    Row<Exclusion>, Row<Overlay>, Row<HardLight>, Row<SoftLight>, Row<Xor>,
};

// ---- dispatch -------------------------------------------------------------------

// Destination and source formats each cell requires (0 0: the worker).
struct BlendCell {
  uint8_t dest, src;
};
// [destination - 1][source - 1]
const BlendCell kBlendCells[6][6] = {
    {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {6, 6}},
    {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {6, 6}},
    {{5, 5}, {5, 5}, {0, 0}, {4, 4}, {5, 5}, {6, 6}},
    {{6, 6}, {6, 6}, {4, 4}, {0, 0}, {5, 5}, {6, 6}},
    {{5, 5}, {5, 5}, {6, 6}, {6, 6}, {0, 0}, {6, 6}},
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {0, 0}},
};

// formats[0] source, formats[1] destination.
bool BlendRule(const uint32_t* formats, uint32_t* needed) {
  const uint32_t s = formats[0], d = formats[1];
  if (d < IMG_PF_MONO || d > IMG_PF_BGRA32) {
    needed[0] = needed[1] = IMG_PF_BGR24;
    return false;
  }
  if (s < IMG_PF_MONO || s > IMG_PF_BGRA32) {
    needed[0] = needed[1] = d == IMG_PF_GRAY8 || d == IMG_PF_GRAYA16 ? IMG_PF_BGRA32 : IMG_PF_BGR24;
    return false;
  }
  const BlendCell c = kBlendCells[d - IMG_PF_MONO][s - IMG_PF_MONO];
  if (c.dest == 0) return true;
  needed[0] = c.src;
  needed[1] = c.dest;
  return false;
}

// Large areas take the 64 KB table of the mode.
bool UsesTable(uint32_t width, uint32_t height, uint32_t bpp) {
  return width > 65536 || height > 65536 ||
         static_cast<uint64_t>(bpp) * width * height > 524288u;
}

// table[d * 256 + s] = mode(d, s): rows of 256 equal destination bytes
// combined with the bytes 0..255.
void BuildTable(ModeRow row, uint8_t* table) {
  uint8_t ramp[256];
  for (uint32_t s = 0; s < 256; ++s) ramp[s] = static_cast<uint8_t>(s);
  for (uint32_t d = 0; d < 256; ++d) {
    memset(table + d * 256, static_cast<int>(d), 256);
    row(table + d * 256, ramp, 256);
  }
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageBlend(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                          IMG_PAGE source, uint32_t x, uint32_t y, uint32_t mode,
                                          uint32_t reserved) {
  (void)reserved;
  OpSlot slots[2] = {MakeSlot(source), MakeSlot(destination)};
  uint32_t st;
  if (!OpEnterSlots(slots, 2, BlendRule, &st)) return st;
  if (!destinationRect) return IMG_E_INVALIDARG;
  PageRecord* dst = slots[1].page;
  PageRecord* src = slots[0].page;
  uint32_t needed[2];
  const uint32_t formats[2] = {src->d.pixelFormat, dst->d.pixelFormat};
  if (!BlendRule(formats, needed)) return IMG_E_INVALIDFORMAT;
  if (mode == kModeCopy)
    return CopyWithConversion(&dst->d, &src->d, destinationRect, x, y, 0, &dst->callback);
  if (mode > kModeMax) return IMG_E_NOTFORPAGEKIND;
  VKR_RECT dr, sr;
  if (x > 0x7FFFFFFFu || y > 0x7FFFFFFFu) return IMG_OK;
  if (!ClipPair(&dst->d, &src->d, destinationRect, static_cast<int32_t>(x), static_cast<int32_t>(y), &dr, &sr))
    return IMG_OK;
  const uint32_t width = static_cast<uint32_t>(dr.right - dr.left);
  const uint32_t height = static_cast<uint32_t>(dr.bottom - dr.top);
  const uint32_t bytesPerPixel = PageBpp(&dst->d) / 8;
  const ModeRow row = kModeRows[mode - 1];
  // Modes with a vector row take it; the others go through the table over
  // large areas.
  const bool vector = BlendHasVectorRow(mode);
  ScratchBuffer table;
  if (!vector && UsesTable(width, height, PageBpp(&dst->d)) && table.Alloc(65536)) BuildTable(row, table.get());
  const uint8_t* t = table.get();
  OverlapGuard guard;
  if (!guard.Reserve(dst == src, static_cast<size_t>(width) * bytesPerPixel)) return IMG_E_OUTOFMEMORY;
  return ForEachRowPair(BandsIndependent{}, dst->d.frameBuffer, dr, VKR_ACCESS_READWRITE, src->d.frameBuffer, sr, &dst->callback,
                        [&](const RowPair& p) -> uint32_t {
                          const uint32_t n = p.count * bytesPerPixel;
                          const uint8_t* s = guard.Source(p.src, p.dst, n);
                          if (vector) {
                            BlendVectorRow(mode, p.dst, s, n);
                          } else if (t) {
                            for (uint32_t i = 0; i < n; ++i) p.dst[i] = t[p.dst[i] * 256u + s[i]];
                          } else {
                            row(p.dst, s, n);
                          }
                          return IMG_OK;
                        });
}
