// Shared pixel arithmetic: table construction, palette search, clipping.
#include "core/arith.h"

#include <string.h>

ArithTables g_arith;

namespace {
bool g_built = false;
}

void ArithTablesInit() {
  if (g_built) return;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t v = 0; v < 256; ++v) g_arith.product[a][v] = static_cast<uint16_t>(63 + a * v);
  // s / 255 exceeds a byte only from 65280 on, beyond every index the
  // lookups form (at most 126 + 255 * 255); those entries hold 255.
  for (uint32_t s = 0; s < 65536; ++s) g_arith.quotient[s] = static_cast<uint8_t>(s < 65280 ? s / 255 : 255);

  // For each alpha, the samples 0..255 fall into runs that share one
  // premultiplied value r; r maps back to the middle of its run (rounded
  // down).  Values no sample produces stay 0.
  memset(g_arith.unpremultiply, 0, sizeof g_arith.unpremultiply);
  for (uint32_t a = 0; a < 256; ++a) {
    uint32_t first = 0;
    while (first < 256) {
      uint32_t r = Premultiply(first, a);
      uint32_t next = first + 1;
      while (next < 256 && Premultiply(next, a) == r) ++next;
      g_arith.unpremultiply[a][r] = static_cast<uint8_t>((first + next) >> 1);
      first = next;
    }
  }

  for (int32_t d = -255; d <= 255; ++d) g_arith.squares[d + 255] = static_cast<uint32_t>(d * d);
  g_built = true;
}

uint32_t NearestPaletteEntry(const VKR_RGBQUAD* palette, uint32_t count, uint32_t b, uint32_t g,
                             uint32_t r) {
  uint32_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const VKR_RGBQUAD& p = palette[i];
    uint32_t d = ColorDistance(p.rgbBlue, p.rgbGreen, p.rgbRed, b, g, r);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

bool ClipDestAndSource(VKR_RECT* dest, int32_t destWidth, int32_t destHeight, VKR_RECT* src,
                       int32_t srcWidth, int32_t srcHeight) {
  // 64-bit throughout: moving the source start by a far negative destination
  // edge must not wrap.
  int64_t rl = dest->left, rt = dest->top, rr = dest->right, rb = dest->bottom;
  int64_t sl = src->left, st = src->top;
  if (!(rl < destWidth && rr > 0 && rt < destHeight && rb > 0 && sl < srcWidth && st < srcHeight))
    return false;
  if (rl < 0) {
    sl -= rl;
    rl = 0;
  }
  if (rt < 0) {
    st -= rt;
    rt = 0;
  }
  if (rr > destWidth) rr = destWidth;
  if (rb > destHeight) rb = destHeight;
  int64_t sr = sl + (rr >= rl ? rr - rl : rl - rr);
  int64_t sb = st + (rb >= rt ? rb - rt : rt - rb);
  if (sr > srcWidth) {
    rr -= sr - srcWidth;
    sr = srcWidth;
  }
  if (sb > srcHeight) {
    rb -= sb - srcHeight;
    sb = srcHeight;
  }
  if (rr <= rl || rb <= rt) return false;
  dest->left = static_cast<int32_t>(rl);
  dest->top = static_cast<int32_t>(rt);
  dest->right = static_cast<int32_t>(rr);
  dest->bottom = static_cast<int32_t>(rb);
  src->left = static_cast<int32_t>(sl);
  src->top = static_cast<int32_t>(st);
  src->right = static_cast<int32_t>(sr);
  src->bottom = static_cast<int32_t>(sb);
  return true;
}
