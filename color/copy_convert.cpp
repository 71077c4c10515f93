// Rectangle copy with conversion (see copy_convert.h).
//
// Contents
//   clipping and row locking shared by every worker
//   generic worker     destinations 3..6 from sources 1..6: one row kernel
//                      template over the format pair and composing
//   palette matching   MatchPaletteColors
//   indexed workers    1 <- 1 bits, 2 <- 1 bits to indices, 2 <- 2 indices
//   selector           SelectCopyWorker (a static table), CopyWithConversion
#include "color/copy_convert.h"

#include <string.h>

#include "core/arith.h"
#include "core/ops/clip.h"
#include "core/ops/scoped.h"
#include "core/page.h"
#include "vkrlib30.h"

namespace {

// ---- clipping and rows ------------------------------------------------------

struct CopyArea {
  VKR_RECT dest;  // in destination pixels
  VKR_RECT src;   // the same size in source pixels
  uint32_t width() const { return static_cast<uint32_t>(dest.right - dest.left); }
  uint32_t height() const { return static_cast<uint32_t>(dest.bottom - dest.top); }
};

// False when nothing is to be copied.  A source start beyond the source (or
// one that does not fit a signed coordinate) leaves nothing to copy.
bool ClipArea(const PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
              uint32_t sx, uint32_t sy, CopyArea* a) {
  if (sx > 0x7FFFFFFFu || sy > 0x7FFFFFFFu) return false;
  return ClipPair(dest, src, destRect, static_cast<int32_t>(sx), static_cast<int32_t>(sy), &a->dest, &a->src);
}

using SourcePalette = CopySourcePalette;

// Runs fn(destBits, srcBits, srcBitOffset, destBitOffset) for every row of
// the area, each under its own pair of locks.  A page copied onto itself:
// the rows go in the order that reads every source row before it is written
// over (bottom up when the destination lies lower), and each source row is
// copied aside first, since a row may overlap itself.
template <typename Fn>
uint32_t ForEachAreaRow(PageDescriptor* dest, const PageDescriptor* src, const CopyArea& a,
                        uint32_t destAccess, DCallback* progress, const Fn& fn) {
  DFrameBuffer* dfb = dest->frameBuffer;
  DFrameBuffer* sfb = src->frameBuffer;
  if (!dfb || !sfb) return IMG_E_WRONGSTATE;
  const bool monoSrc = src->pixelFormat == IMG_PF_MONO;
  const int32_t srcLeft = monoSrc ? a.src.left & ~7 : a.src.left;
  const uint32_t srcShift = static_cast<uint32_t>(a.src.left - srcLeft);
  const uint32_t h = a.height();
  const bool same = dfb == sfb;
  const bool upward = same && a.dest.top > a.src.top;
  const uint64_t spanBits = static_cast<uint64_t>(a.src.right - srcLeft) * sfb->GetBPP();
  ScratchBuffer aside;
  if (same && !aside.Alloc(static_cast<size_t>((spanBits + 14) / 8))) return IMG_E_OUTOFMEMORY;
  if (progress) progress->Start(h);
  uint32_t st = IMG_OK;
  for (uint32_t i = 0; i < h; ++i) {
    const uint32_t y = upward ? h - 1 - i : i;
    const int32_t dy = a.dest.top + static_cast<int32_t>(y);
    const int32_t sy = a.src.top + static_cast<int32_t>(y);
    VKR_RECT dr = {a.dest.left, dy, a.dest.right, dy + 1};
    VKR_RECT sr = {srcLeft, sy, a.src.right, sy + 1};
    DBitsData db, sb;
    st = sfb->LockRect(&sr, VKR_ACCESS_READ, &sb);
    if (IMG_FAILED(st)) break;
    st = dfb->LockRect(&dr, destAccess, &db);
    if (IMG_FAILED(st)) {
      sfb->UnlockRect(&sb);
      break;
    }
    const uint8_t* sbits = static_cast<const uint8_t*>(sb.bits);
    if (same) {
      const size_t bytes = static_cast<size_t>((sb.bitOffset + spanBits + 7) / 8);
      if (bytes > aside.size() && !aside.Alloc(bytes)) {
        dfb->UnlockRect(&db);
        sfb->UnlockRect(&sb);
        st = IMG_E_OUTOFMEMORY;
        break;
      }
      memcpy(aside.get(), sbits, bytes);
      sbits = aside.get();
    }
    fn(db.bits, sbits, srcShift + sb.bitOffset, db.bitOffset);
    st = dfb->UnlockRect(&db);
    const uint32_t su = sfb->UnlockRect(&sb);
    if (!IMG_FAILED(st)) st = su;
    if (IMG_FAILED(st)) break;
    if (progress && !progress->Tick(1)) {
      st = IMG_E_CANCELLED;
      break;
    }
  }
  if (progress) progress->Finish();
  return IMG_FAILED(st) ? st : IMG_OK;
}

inline uint32_t MonoBit(const uint8_t* s, uint32_t bit) { return (s[bit >> 3] >> (7 - (bit & 7))) & 1u; }

inline void SetMonoBit(uint8_t* d, uint32_t bit, uint32_t v) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
  d[bit >> 3] = static_cast<uint8_t>(v ? (d[bit >> 3] | m) : (d[bit >> 3] & ~m));
}

// ---- generic worker ---------------------------------------------------------

constexpr uint32_t BytesOf(uint32_t f) { return f == IMG_PF_GRAYA16 ? 2 : f == IMG_PF_BGR24 ? 3 : f == IMG_PF_BGRA32 ? 4 : 1; }

// One row of the generic worker.  S source format (1..6), D destination
// format (3..6), C compose (only for S 4 and 6).
template <uint32_t S, uint32_t D, bool C>
void GenericRow(uint8_t* d, const uint8_t* s, uint32_t off, uint32_t w, const SourcePalette* pal) {
  constexpr uint32_t sb = BytesOf(S), db = BytesOf(D);
  for (uint32_t x = 0; x < w; ++x) {
    // Source pixel as (b, g, r, a) and, where a gray suffices, y.
    uint32_t b, g, r, a = 255, y;
    if constexpr (S == 1 || S == 2) {
      const uint32_t i = S == 1 ? MonoBit(s, off + x) : s[x];
      const uint32_t c = pal->color[i];
      b = c & 0xFF;
      g = (c >> 8) & 0xFF;
      r = (c >> 16) & 0xFF;
      y = pal->gray[i];
    } else if constexpr (S == 3 || S == 4) {
      b = g = r = y = s[sb * x];
      if constexpr (S == 4) a = s[sb * x + 1];
    } else {
      const uint8_t* p = s + sb * x;
      b = p[0];
      g = p[1];
      r = p[2];
      if constexpr (S == 6) a = p[3];
      if constexpr (D <= 4) y = GrayValue(b, g, r);
      else y = 0;
    }
    uint8_t* q = d + db * x;
    if constexpr (C) {
      if constexpr (D == 3) {
        q[0] = static_cast<uint8_t>(Compose(y, q[0], a));
      } else if constexpr (D == 4) {
        q[0] = static_cast<uint8_t>(Compose(y, q[0], a));
        q[1] = static_cast<uint8_t>(Compose(a, q[1], a));
      } else {
        q[0] = static_cast<uint8_t>(Compose(b, q[0], a));
        q[1] = static_cast<uint8_t>(Compose(g, q[1], a));
        q[2] = static_cast<uint8_t>(Compose(r, q[2], a));
        if constexpr (D == 6) q[3] = static_cast<uint8_t>(Compose(a, q[3], a));
      }
    } else {
      if constexpr (D == 3) {
        q[0] = static_cast<uint8_t>(y);
      } else if constexpr (D == 4) {
        q[0] = static_cast<uint8_t>(y);
        q[1] = static_cast<uint8_t>(a);
      } else {
        q[0] = static_cast<uint8_t>(b);
        q[1] = static_cast<uint8_t>(g);
        q[2] = static_cast<uint8_t>(r);
        if constexpr (D == 6) q[3] = static_cast<uint8_t>(a);
      }
    }
  }
}

using GenericRowFn = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, const SourcePalette*);

// Same-format rows are plain copies (1-bit pages never reach here).
template <uint32_t F>
void CopyRow(uint8_t* d, const uint8_t* s, uint32_t, uint32_t w, const SourcePalette*) {
  memcpy(d, s, static_cast<size_t>(w) * BytesOf(F));
}

#define G(s, d) &GenericRow<s, d, false>
// [source - 1][destination - 3]
const GenericRowFn kGenericRows[6][4] = {
    {G(1, 3), G(1, 4), G(1, 5), G(1, 6)},
    {G(2, 3), G(2, 4), G(2, 5), G(2, 6)},
    {&CopyRow<3>, G(3, 4), G(3, 5), G(3, 6)},
    {G(4, 3), &CopyRow<4>, G(4, 5), G(4, 6)},
    {G(5, 3), G(5, 4), &CopyRow<5>, G(5, 6)},
    {G(6, 3), G(6, 4), G(6, 5), &CopyRow<6>},
};
#undef G
#define G(s, d) &GenericRow<s, d, true>
// composing rows for the alpha sources 4 and 6
const GenericRowFn kComposeRows[2][4] = {
    {G(4, 3), G(4, 4), G(4, 5), G(4, 6)},
    {G(6, 3), G(6, 4), G(6, 5), G(6, 6)},
};
#undef G

uint32_t GenericWorker(PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
                       uint32_t sx, uint32_t sy, uint32_t flags, DCallback* progress) {
  CopyArea a;
  if (!ClipArea(dest, src, destRect, sx, sy, &a)) return IMG_OK;
  const uint32_t s = src->pixelFormat, d = dest->pixelFormat;
  const bool compose = (flags & kCopyCompose) && (s == 4 || s == 6);
  const GenericRowFn fn = compose ? kComposeRows[s == 6][d - 3] : kGenericRows[s - 1][d - 3];
  SourcePalette pal(src->palette);
  const uint32_t w = a.width();
  return ForEachAreaRow(dest, src, a, compose ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE, progress,
                        [&](uint8_t* db, const uint8_t* sb, uint32_t off, uint32_t) {
                          fn(db, sb, off, w, &pal);
                        });
}

// ---- indexed destinations ---------------------------------------------------

// Every one of the 256 source entries found in the destination's palette
// (searched from its last used entry down, as MatchPaletteColors does): true
// with map filled and the destination's used count clamped as the matching
// leaves it; false, with nothing changed, when some colour is missing.
bool MapWholePalette(PageDescriptor* dest, const PageDescriptor* src, uint8_t* map) {
  const VKR_RGBQUAD* pal = dest->palette;
  const uint32_t size = dest->bitmapInfo.biClrUsed < 256 ? dest->bitmapInfo.biClrUsed : 256;
  uint8_t found[256];
  for (uint32_t k = 0; k < 256; ++k) {
    const VKR_RGBQUAD& c = src->palette[k];
    uint32_t j = size;
    while (j > 0 && !(pal[j - 1].rgbBlue == c.rgbBlue && pal[j - 1].rgbGreen == c.rgbGreen &&
                      pal[j - 1].rgbRed == c.rgbRed))
      --j;
    if (j == 0) return false;
    found[k] = static_cast<uint8_t>(j - 1);
  }
  memcpy(map, found, sizeof found);
  dest->bitmapInfo.biClrUsed = size;
  return true;
}

uint32_t PaletteWorker(PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
                       uint32_t sx, uint32_t sy, uint32_t flags, DCallback* progress) {
  CopyArea a;
  if (!ClipArea(dest, src, destRect, sx, sy, &a)) return IMG_OK;
  const bool monoSrc = src->pixelFormat == IMG_PF_MONO, monoDest = dest->pixelFormat == IMG_PF_MONO;
  const uint32_t w = a.width();
  uint8_t map[256] = {};
  // 8-bit to 8-bit where the destination already holds every colour of the
  // source's palette (a clone, a copy between pages of one palette): each
  // index takes the last entry of its colour, as the matching below would
  // give it, without the pass that finds the used indices; when that maps
  // every index to itself the rows are copied as they are.
  if (!monoSrc && !monoDest && !src->frameBuffer) return IMG_E_WRONGSTATE;
  if (!monoSrc && !monoDest && MapWholePalette(dest, src, map)) {
    bool same = true;
    for (uint32_t i = 0; i < 256 && same; ++i) same = map[i] == i;
    return ForEachAreaRow(dest, src, a, VKR_ACCESS_WRITE, progress,
                          [&](uint8_t* db, const uint8_t* sb, uint32_t, uint32_t) {
                            if (same) {
                              memcpy(db, sb, w);
                            } else {
                              for (uint32_t x = 0; x < w; ++x) db[x] = map[sb[x]];
                            }
                          });
  }
  // The source colours that occur: both palette entries of a 1-bit source,
  // the used indices of an 8-bit one (in increasing order).
  uint8_t indices[256];
  uint32_t n = 0;
  if (monoSrc) {
    indices[0] = 0;
    indices[1] = 1;
    n = 2;
  } else {
    bool used[256] = {};
    DFrameBuffer* sfb = src->frameBuffer;
    if (!sfb) return IMG_E_WRONGSTATE;
    for (int32_t y = a.src.top; y < a.src.bottom; ++y) {
      VKR_RECT sr = {a.src.left, y, a.src.right, y + 1};
      DBitsData sb;
      uint32_t st = sfb->LockRect(&sr, VKR_ACCESS_READ, &sb);
      if (IMG_FAILED(st)) return st;
      for (uint32_t x = 0; x < w; ++x) used[sb.bits[x]] = true;
      st = sfb->UnlockRect(&sb);
      if (IMG_FAILED(st)) return st;
    }
    for (uint32_t i = 0; i < 256; ++i)
      if (used[i]) indices[n++] = static_cast<uint8_t>(i);
  }
  VKR_RGBQUAD colors[256];
  for (uint32_t k = 0; k < n; ++k) colors[k] = src->palette[indices[k]];
  uint8_t matched[256];
  uint32_t st = MatchPaletteColors(dest, monoDest ? 2 : 256, colors, n, flags, matched);
  if (IMG_FAILED(st)) return st;
  for (uint32_t k = 0; k < n; ++k) map[indices[k]] = matched[k];
  // 1-bit destinations share bytes with their neighbours: read and write.
  const uint32_t access = monoDest ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE;
  return ForEachAreaRow(dest, src, a, access, progress,
                        [&](uint8_t* db, const uint8_t* sb, uint32_t off, uint32_t doff) {
                          if (monoDest) {
                            for (uint32_t x = 0; x < w; ++x)
                              SetMonoBit(db, doff + x, map[MonoBit(sb, off + x)] & 1u);
                          } else if (monoSrc) {
                            for (uint32_t x = 0; x < w; ++x) db[x] = map[MonoBit(sb, off + x)];
                          } else {
                            for (uint32_t x = 0; x < w; ++x) db[x] = map[sb[x]];
                          }
                        });
}

// ---- selector ---------------------------------------------------------------

// One cell per (destination, source) pair of formats 1..6: the worker, or
// the formats the destination and source must take (0: as they are).
struct CopyCell {
  CopyWorker worker;
  uint8_t needDest;
  uint8_t needSrc;
};

#define W(fn) {&fn, 0, 0}
#define D5 {nullptr, 5, 0}
#define D6 {nullptr, 6, 0}
const CopyCell kCopyCells[][kRasterFormatCount] = {
    // source:   1                  2                  3      4      5      6
    /* dest 1 */ {W(PaletteWorker), D5, D5, D5, D5, D5},
    /* dest 2 */ {W(PaletteWorker), W(PaletteWorker), D5, D6, D5, D6},
    /* dest 3 */ {W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker)},
    /* dest 4 */ {W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker)},
    /* dest 5 */ {W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker)},
    /* dest 6 */ {W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker), W(GenericWorker)},
};
#undef W
#undef D5
#undef D6
static_assert(IsPerRasterFormat(kCopyCells), "one row per destination format");

}  // namespace

CopySourcePalette::CopySourcePalette(const VKR_RGBQUAD* palette) {
  for (uint32_t i = 0; i < 256; ++i) {
    const VKR_RGBQUAD& q = palette[i];
    color[i] = q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
    gray[i] = static_cast<uint8_t>(GrayValue(q.rgbBlue, q.rgbGreen, q.rgbRed));
  }
}

CopyRowKernel SelectCopyRowKernel(uint32_t destFormat, uint32_t srcFormat, bool compose) {
  if (destFormat < 3 || destFormat > 6 || srcFormat < 1 || srcFormat > 6) return nullptr;
  if (compose && (srcFormat == 4 || srcFormat == 6)) return kComposeRows[srcFormat == 6][destFormat - 3];
  return kGenericRows[srcFormat - 1][destFormat - 3];
}

uint32_t MatchPaletteColors(PageDescriptor* dest, uint32_t capacity, const VKR_RGBQUAD* colors,
                            uint32_t count, uint32_t flags, uint8_t* map) {
  VKR_RGBQUAD* pal = dest->palette;
  uint32_t size = dest->bitmapInfo.biClrUsed < capacity ? dest->bitmapInfo.biClrUsed : capacity;
  struct Unmatched {
    uint32_t k;
    uint32_t distance;
  };
  Unmatched un[256];
  uint32_t unmatched = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const VKR_RGBQUAD& c = colors[k];
    bool found = false;
    for (uint32_t j = size; j-- > 0;) {
      if (pal[j].rgbBlue == c.rgbBlue && pal[j].rgbGreen == c.rgbGreen && pal[j].rgbRed == c.rgbRed) {
        map[k] = static_cast<uint8_t>(j);
        found = true;
        break;
      }
    }
    if (found) continue;
    const uint32_t near = NearestPaletteEntry(pal, size, c.rgbBlue, c.rgbGreen, c.rgbRed);
    const uint32_t dist =
        size ? ColorDistance(c.rgbBlue, c.rgbGreen, c.rgbRed, pal[near].rgbBlue, pal[near].rgbGreen,
                             pal[near].rgbRed)
             : 0u;
    un[unmatched++] = {k, dist};
  }
  if (unmatched + size > capacity && !(flags & kCopyApproximate)) return IMG_E_INVALIDCOLOR;
  // Largest distance first; equal distances keep their order (insertion sort).
  for (uint32_t i = 1; i < unmatched; ++i) {
    const Unmatched u = un[i];
    uint32_t j = i;
    while (j > 0 && un[j - 1].distance < u.distance) {
      un[j] = un[j - 1];
      --j;
    }
    un[j] = u;
  }
  for (uint32_t i = 0; i < unmatched; ++i) {
    const VKR_RGBQUAD& c = colors[un[i].k];
    if (size < capacity) {
      pal[size] = VKR_RGBQUAD{c.rgbBlue, c.rgbGreen, c.rgbRed, 0};
      map[un[i].k] = static_cast<uint8_t>(size++);
    } else {
      map[un[i].k] = static_cast<uint8_t>(NearestPaletteEntry(pal, size, c.rgbBlue, c.rgbGreen, c.rgbRed));
    }
  }
  dest->bitmapInfo.biClrUsed = size;
  return IMG_OK;
}

CopyWorker SelectCopyWorker(uint32_t destFormat, uint32_t* neededDest, uint32_t srcFormat,
                            uint32_t* neededSrc) {
  uint32_t nd = destFormat, ns = srcFormat;
  CopyWorker w = nullptr;
  if (!IsRasterFormat(destFormat)) {
    nd = 6;
  } else if (!IsRasterFormat(srcFormat)) {
    // Destinations 2..6 ask for a 32-bit source; 1-bit ones to become 24-bit.
    if (destFormat == IMG_PF_MONO)
      nd = 5;
    else
      ns = 6;
  } else {
    const CopyCell& c = kCopyCells[destFormat - 1][srcFormat - 1];
    w = c.worker;
    if (c.needDest) nd = c.needDest;
    if (c.needSrc) ns = c.needSrc;
  }
  if (neededDest) *neededDest = nd;
  if (neededSrc) *neededSrc = ns;
  return w;
}

uint32_t CopyWithConversion(PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
                            uint32_t sx, uint32_t sy, uint32_t flags, DCallback* progress) {
  CopyWorker w = SelectCopyWorker(dest->pixelFormat, nullptr, src->pixelFormat, nullptr);
  if (!w) return IMG_E_WRONGSTATE;
  return w(dest, src, destRect, sx, sy, flags, progress);
}
