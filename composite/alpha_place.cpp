// IMG_PageAlphaPlace: a source area composed over a destination area with
// a constant opacity A, optionally multiplied by the source's own alpha.
//
// Same format (3..6): every byte, alpha included, takes the exact formula
// with A; with flag 4 a source with alpha (4, 6) weighs each pixel by
// e = quotient[product[A][alpha]] instead.  Other pairs: the cross-format
// kernels below, which never change the destination's alpha byte; they use
// the fast formula (a shift for the division) unless flag 4 asks for the
// per-pixel weight of a source with alpha.
#include "composite/compose_rows.h"
#include "core/arith.h"
#include "core/ops/ops.h"
#include "core/ops/overlap.h"

namespace {

constexpr uint32_t kComposeOwnAlpha = 4u;

constexpr uint32_t BytesOf(uint32_t f) {
  return f == IMG_PF_GRAYA16 ? 2 : f == IMG_PF_BGR24 ? 3 : f == IMG_PF_BGRA32 ? 4 : 1;
}

// Fast formula: (product[A][s] + product[255 - A][d]) >> 8.
inline uint8_t Fast(const uint16_t* pa, const uint16_t* pb, uint32_t s, uint32_t d) {
  return static_cast<uint8_t>((pa[s] + pb[d]) >> 8);
}

struct CrossArgs {
  uint32_t a;                // the constant opacity
  const uint8_t* palGray;    // gray of each palette entry (source 2)
  const VKR_RGBQUAD* pal;    // the source palette (source 2)
};

// One row of the cross-format worker: S source format (2..6), D
// destination format (3..6), P the per-pixel weight of a source with alpha.
template <uint32_t S, uint32_t D, bool P>
void CrossRow(uint8_t* d, const uint8_t* s, uint32_t count, const CrossArgs& args) {
  constexpr uint32_t sb = BytesOf(S), db = BytesOf(D);
  const uint16_t* pa = g_arith.product[args.a];
  const uint16_t* pb = g_arith.product[255 - args.a];
  for (uint32_t x = 0; x < count; ++x, s += sb, d += db) {
    uint32_t b, g, r, y = 0;
    if constexpr (S == 2) {
      const VKR_RGBQUAD& q = args.pal[s[0]];
      b = q.rgbBlue;
      g = q.rgbGreen;
      r = q.rgbRed;
      y = args.palGray[s[0]];
    } else if constexpr (S == 3 || S == 4) {
      b = g = r = y = s[0];
    } else {
      b = s[0];
      g = s[1];
      r = s[2];
      if constexpr (D <= 4) y = GrayValue(b, g, r);
    }
    if constexpr (P) {
      const uint32_t e = g_arith.quotient[pa[s[sb - 1]]];
      if constexpr (D <= 4) {
        d[0] = static_cast<uint8_t>(Compose(y, d[0], e));
      } else {
        d[0] = static_cast<uint8_t>(Compose(b, d[0], e));
        d[1] = static_cast<uint8_t>(Compose(g, d[1], e));
        d[2] = static_cast<uint8_t>(Compose(r, d[2], e));
      }
    } else {
      if constexpr (D <= 4) {
        d[0] = Fast(pa, pb, y, d[0]);
      } else {
        d[0] = Fast(pa, pb, b, d[0]);
        d[1] = Fast(pa, pb, g, d[1]);
        d[2] = Fast(pa, pb, r, d[2]);
      }
    }
  }
}

using CrossKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, const CrossArgs&);

#define K(s, d) &CrossRow<s, d, false>
// [source - 2][destination - 3]; null on the diagonal (same-format worker)
const CrossKernel kCrossFast[5][4] = {
    {K(2, 3), K(2, 4), K(2, 5), K(2, 6)},
    {nullptr, K(3, 4), K(3, 5), K(3, 6)},
    {K(4, 3), nullptr, K(4, 5), K(4, 6)},
    {K(5, 3), K(5, 4), nullptr, K(5, 6)},
    {K(6, 3), K(6, 4), K(6, 5), nullptr},
};
#undef K
#define K(s, d) &CrossRow<s, d, true>
// sources with alpha under flag 4: [source 4, 6][destination - 3]
const CrossKernel kCrossPixel[2][4] = {
    {K(4, 3), nullptr, K(4, 5), K(4, 6)},
    {K(6, 3), K(6, 4), K(6, 5), nullptr},
};
#undef K

// formats[0] destination, formats[1] source.
bool AlphaPlaceRule(const uint32_t* formats, uint32_t* needed) {
  const uint32_t d = formats[0], s = formats[1];
  if (d < IMG_PF_MONO || d > IMG_PF_BGRA32) return false;  // no worker; both answered as they are
  if (d <= IMG_PF_INDEX8) {
    if (s == IMG_PF_BGR24 || s == IMG_PF_BGRA32) {
      needed[0] = s;
    } else {
      needed[0] = needed[1] = IMG_PF_BGR24;
    }
    return false;
  }
  if (s == IMG_PF_MONO) {
    needed[1] = IMG_PF_INDEX8;
    return false;
  }
  if (s < IMG_PF_MONO || s > IMG_PF_BGRA32) {
    needed[1] = IMG_PF_BGRA32;
    return false;
  }
  return true;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageAlphaPlace(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                               IMG_PAGE source, uint32_t x, uint32_t y, uint8_t alpha,
                                               uint32_t flags) {
  OpSlot slots[2] = {MakeSlot(destination), MakeSlot(source)};
  uint32_t st;
  if (!OpEnterSlots(slots, 2, AlphaPlaceRule, &st)) return st;
  PageRecord* dst = slots[0].page;
  PageRecord* src = slots[1].page;
  const uint32_t formats[2] = {dst->d.pixelFormat, src->d.pixelFormat};
  uint32_t needed[2] = {formats[0], formats[1]};
  if (!AlphaPlaceRule(formats, needed)) return IMG_E_INVALIDFORMAT;
  if (x > 0x7FFFFFFFu || y > 0x7FFFFFFFu) return IMG_OK;
  VKR_RECT dr, sr;
  if (!ClipPair(&dst->d, &src->d, destinationRect, static_cast<int32_t>(x), static_cast<int32_t>(y), &dr, &sr))
    return IMG_OK;
  const uint32_t a = alpha;
  const uint32_t df = formats[0], sf = formats[1];
  const bool ownAlpha = (flags & kComposeOwnAlpha) && (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32);
  if (df == sf) {
    const uint32_t bpp = BytesOf(df);
    OverlapGuard guard;
    if (!guard.Reserve(dst == src, static_cast<size_t>(dr.right - dr.left) * bpp)) return IMG_E_OUTOFMEMORY;
    return ForEachRowPair(BandsIndependent{}, dst->d.frameBuffer, dr, VKR_ACCESS_READWRITE, src->d.frameBuffer, sr, nullptr,
                          [&](const RowPair& p) -> uint32_t {
                            const uint8_t* s = guard.Source(p.src, p.dst, static_cast<size_t>(p.count) * bpp);
                            if (ownAlpha)
                              ComposePixelRow(p.dst, s, p.count, bpp, a);
                            else
                              ComposeExactRow(p.dst, s, p.count * bpp, a);
                            return IMG_OK;
                          });
  }
  const CrossKernel kernel = ownAlpha ? kCrossPixel[sf == IMG_PF_BGRA32][df - IMG_PF_GRAY8]
                                      : kCrossFast[sf - IMG_PF_INDEX8][df - IMG_PF_GRAY8];
  if (!kernel) return IMG_E_INVALIDFORMAT;
  uint8_t palGray[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const VKR_RGBQUAD& q = src->d.palette[i];
    palGray[i] = static_cast<uint8_t>(GrayValue(q.rgbBlue, q.rgbGreen, q.rgbRed));
  }
  const CrossArgs args = {a, palGray, src->d.palette};
  return ForEachRowPair(BandsIndependent{}, dst->d.frameBuffer, dr, VKR_ACCESS_READWRITE, src->d.frameBuffer, sr, nullptr,
                        [&](const RowPair& p) -> uint32_t {
                          kernel(p.dst, p.src, p.count, args);
                          return IMG_OK;
                        });
}
