// IMG_PageTile and IMG_PageAlphaTile: a destination rectangle filled with
// copies of a source rectangle laid side by side from a phase, converted on
// the fly by the rectangle copy's row kernels, optionally faded toward
// black (alpha tile) and composed by the source's own alpha (flag 4).
//
// Destination pixel (D.left + i, D.top + j) takes source pixel
// (S.left + (ox + i) mod Sw, S.top + (oy + j) mod Sh).  Each destination row
// gets one period converted from the source row (held in a scratch row,
// faded there); without composition the rest of the row is block copies of
// that period.  With composition every destination pixel is composed with
// its own destination value, period after period: a copied period would
// carry the destination it was composed with into places where the
// destination differs.
#include <string.h>

#include "color/copy_convert.h"
#include "core/arith.h"
#include "core/ops/ops.h"
#include "core/ops/row_pieces.h"

namespace {

constexpr uint32_t kComposeOwnAlpha = 4u;

constexpr uint32_t BytesOf(uint32_t f) {
  return f == IMG_PF_GRAYA16 ? 2 : f == IMG_PF_BGR24 ? 3 : f == IMG_PF_BGRA32 ? 4 : 1;
}

// formats[0] destination, formats[1] source.
bool TileRule(const uint32_t* formats, uint32_t* needed) {
  const uint32_t d = formats[0], s = formats[1];
  bool ok = true;
  if (d == IMG_PF_MONO || d == IMG_PF_INDEX8) {
    needed[0] = IMG_PF_BGR24;
    ok = false;
  } else if (d < IMG_PF_GRAY8 || d > IMG_PF_BGRA32) {
    needed[0] = IMG_PF_BGRA32;
    ok = false;
  }
  if (s < IMG_PF_MONO || s > IMG_PF_BGRA32) {
    needed[1] = IMG_PF_BGRA32;
    ok = false;
  }
  return ok;
}

inline uint8_t Fade(uint32_t fade, uint32_t b) { return g_arith.quotient[g_arith.product[fade][b]]; }

uint32_t Tile(IMG_PAGE destination, const VKR_RECT* destinationRect, IMG_PAGE source,
              const VKR_RECT* sourceRect, const VKR_POINT* phase, uint32_t fade, uint32_t flags) {
  OpSlot slots[2] = {MakeSlot(destination), MakeSlot(source)};
  uint32_t st;
  if (!OpEnterSlots(slots, 2, TileRule, &st)) return st;
  PageRecord* dst = slots[0].page;
  PageRecord* src = slots[1].page;
  const uint32_t df = dst->d.pixelFormat, sf = src->d.pixelFormat;
  const uint32_t formats[2] = {df, sf};
  uint32_t needed[2] = {df, sf};
  if (!TileRule(formats, needed)) return IMG_E_INVALIDFORMAT;
  VKR_RECT D, S;
  if (!ClipToPage(&dst->d, destinationRect, &D) || !ClipToPage(&src->d, sourceRect, &S)) return IMG_OK;
  const uint32_t sw = static_cast<uint32_t>(S.right - S.left), sh = static_cast<uint32_t>(S.bottom - S.top);
  const uint32_t ox = phase && phase->x >= 1 ? static_cast<uint32_t>(phase->x) % sw : 0;
  const uint32_t oy = phase && phase->y >= 1 ? static_cast<uint32_t>(phase->y) % sh : 0;
  // 1-bit sources are unpacked into one index per pixel and go through the
  // indexed kernels (a set bit takes entry 1).
  const uint32_t kf = sf == IMG_PF_MONO ? IMG_PF_INDEX8 : sf;
  const bool compose = (flags & kComposeOwnAlpha) && (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32);
  const CopyRowKernel kernel = SelectCopyRowKernel(df, kf, compose);
  if (!kernel) return IMG_E_INVALIDFORMAT;
  VKR_RGBQUAD palette[256];
  memcpy(palette, src->d.palette, sizeof palette);
  const bool faded = fade != 255;
  if (faded && sf <= IMG_PF_INDEX8) {
    for (VKR_RGBQUAD& q : palette) {
      q.rgbBlue = Fade(fade, q.rgbBlue);
      q.rgbGreen = Fade(fade, q.rgbGreen);
      q.rgbRed = Fade(fade, q.rgbRed);
    }
  }
  const CopySourcePalette pal(palette);
  const uint32_t sb = BytesOf(kf), db = BytesOf(df);
  ScratchBuffer row;
  if (!row.Alloc(static_cast<size_t>(sw) * sb)) return IMG_E_OUTOFMEMORY;
  uint8_t* srow = row.get();
  DFrameBuffer* sfb = src->d.frameBuffer;
  DFrameBuffer* dfb = dst->d.frameBuffer;
  const uint32_t access = compose ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE;
  const uint32_t rows = static_cast<uint32_t>(D.bottom - D.top);
  TempRows temp;
  temp.Add(dfb, static_cast<uint32_t>(D.right - D.left));
  temp.Add(sfb, sw);
  int32_t loaded = -1;
  ProgressRun run(&dst->callback, rows);
  for (uint32_t j = 0; j < rows; ++j) {
    const int32_t sy = S.top + static_cast<int32_t>((oy + j) % sh);
    if (sy != loaded) {
      loaded = -1;
      st = ForEachRowPiece(sfb, sy, S.left, S.right, VKR_ACCESS_READ,
                           [&](uint8_t* bits, uint32_t bit, uint32_t n, uint32_t off) {
                             if (sf == IMG_PF_MONO) {
                               for (uint32_t k = 0; k < n; ++k, ++bit)
                                 srow[off + k] = static_cast<uint8_t>((bits[bit >> 3] >> (7 - (bit & 7))) & 1u);
                             } else {
                               memcpy(srow + static_cast<size_t>(off) * sb, bits, static_cast<size_t>(n) * sb);
                             }
                           });
      if (IMG_FAILED(st)) return st;
      if (faded && sf > IMG_PF_INDEX8)
        for (size_t k = 0; k < static_cast<size_t>(sw) * sb; ++k) srow[k] = Fade(fade, srow[k]);
      loaded = sy;
    }
    st = ForEachRowPiece(dfb, D.top + static_cast<int32_t>(j), D.left, D.right, access,
                         [&](uint8_t* bits, uint32_t, uint32_t n, uint32_t off) {
                           uint32_t c = (ox + off) % sw;
                           if (compose) {
                             for (uint32_t pos = 0; pos < n; c = 0) {
                               const uint32_t k = sw - c < n - pos ? sw - c : n - pos;
                               kernel(bits + static_cast<size_t>(pos) * db, srow + static_cast<size_t>(c) * sb, 0, k,
                                      &pal);
                               pos += k;
                             }
                             return;
                           }
                           const uint32_t first = sw < n ? sw : n;
                           const uint32_t k1 = sw - c < first ? sw - c : first;
                           kernel(bits, srow + static_cast<size_t>(c) * sb, 0, k1, &pal);
                           if (first > k1) kernel(bits + static_cast<size_t>(k1) * db, srow, 0, first - k1, &pal);
                           // Whole periods double until the row is full.
                           for (uint32_t filled = first; filled < n;) {
                             const uint32_t m = filled < n - filled ? filled : n - filled;
                             memcpy(bits + static_cast<size_t>(filled) * db, bits, static_cast<size_t>(m) * db);
                             filled += m;
                           }
                         });
    if (IMG_FAILED(st)) return st;
    st = run.Tick();
    if (IMG_FAILED(st)) return st;
  }
  return IMG_OK;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageTile(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                         IMG_PAGE source, const VKR_RECT* sourceRect, const VKR_POINT* phase,
                                         uint32_t flags) {
  return Tile(destination, destinationRect, source, sourceRect, phase, 255, flags);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageAlphaTile(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                              IMG_PAGE source, const VKR_RECT* sourceRect,
                                              const VKR_POINT* phase, uint8_t fade, uint32_t flags) {
  return Tile(destination, destinationRect, source, sourceRect, phase, fade, flags);
}
