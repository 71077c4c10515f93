// IMG_PageRop3: the 256 ternary raster operations on 32-bit operand values
// (byte 0 blue, 1 green, 2 red, 3 alpha) of a destination (24 or 32-bit),
// a source and a pattern, each of the two a page area of any format or a
// constant colour.  Bit 4p + 2s + d of the code is the result bit for
// pattern bit p, source bit s and destination bit d; code 0xFF gives
// blue, green and red 255 with alpha 0, code 0xAA leaves the destination
// as it is.
//
// The codes are compiled: RopRow<code> is one row kernel per code, the
// code split by the pattern bit into two functions of source and
// destination (each one of the 16 of two variables, written out), joined
// as lo ^ ((lo ^ hi) & p).  Two tables of 256 kernels are made from the
// template: plain loops and loops over vectors of four values.
// Operands are turned into rows of 32-bit values once per row; constant
// operands once per call; operands the code does not use are not read.
// A 24-bit destination with 24-bit or constant operands is combined byte
// for byte: the operation is bitwise, so the bytes stored are the same.
#include <string.h>

#include <array>
#include <utility>

#include "composite/rop3.h"
#include "core/kernels.h"
#include "core/ops/ops.h"
#include "core/ops/row_pieces.h"

namespace {

constexpr uint32_t kRopWholePixel = 4u;  // the result replaces all four bytes of a 32-bit destination

// ---- the codes -------------------------------------------------------------------

// Function F (4 bits: bit 2s + d is the result for source bit s and
// destination bit d) of s and d.
template <uint32_t F, typename T>
inline T Of2(T s, T d) {
  if constexpr (F == 0x0) return s & ~s;
  else if constexpr (F == 0x1) return ~(s | d);
  else if constexpr (F == 0x2) return ~s & d;
  else if constexpr (F == 0x3) return ~s;
  else if constexpr (F == 0x4) return s & ~d;
  else if constexpr (F == 0x5) return ~d;
  else if constexpr (F == 0x6) return s ^ d;
  else if constexpr (F == 0x7) return ~(s & d);
  else if constexpr (F == 0x8) return s & d;
  else if constexpr (F == 0x9) return ~(s ^ d);
  else if constexpr (F == 0xA) return d;
  else if constexpr (F == 0xB) return ~s | d;
  else if constexpr (F == 0xC) return s;
  else if constexpr (F == 0xD) return s | ~d;
  else if constexpr (F == 0xE) return s | d;
  else return s | ~s;
}

template <uint32_t Code, typename T>
inline T Rop(T p, T s, T d) {
  constexpr uint32_t hi = (Code >> 4) & 0xF, lo = Code & 0xF;
  if constexpr (hi == lo) {
    (void)p;
    return Of2<lo>(s, d);
  } else {
    const T l = Of2<lo>(s, d);
    return l ^ ((l ^ Of2<hi>(s, d)) & p);
  }
}

// One row: n destination values at d, source and pattern values at s and p
// (4 bytes each, any alignment); the result's bits in keep are the
// destination's own.
using RopKernel = void (*)(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n, uint32_t keep);

template <uint32_t Code>
void PlainRop(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n, uint32_t keep) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v, sv, pv;
    memcpy(&v, d + 4 * i, 4);
    memcpy(&sv, s + 4 * i, 4);
    memcpy(&pv, p + 4 * i, 4);
    uint32_t r = Code == 0xFF ? 0x00FFFFFFu : Rop<Code>(pv, sv, v);
    r = (r & ~keep) | (v & keep);
    memcpy(d + 4 * i, &r, 4);
  }
}

typedef uint32_t Vec4 __attribute__((vector_size(16)));

template <uint32_t Code>
void VectorRop(uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t n, uint32_t keep) {
  const Vec4 k = {keep, keep, keep, keep};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Vec4 vd, vs, vp;
    memcpy(&vd, d + 4 * i, sizeof vd);
    memcpy(&vs, s + 4 * i, sizeof vs);
    memcpy(&vp, p + 4 * i, sizeof vp);
    Vec4 r;
    if constexpr (Code == 0xFF) {
      constexpr uint32_t w = 0x00FFFFFFu;
      r = Vec4{w, w, w, w};
    } else {
      r = Rop<Code>(vp, vs, vd);
    }
    r = (r & ~k) | (vd & k);
    memcpy(d + 4 * i, &r, sizeof r);
  }
  PlainRop<Code>(d + 4 * i, s + 4 * i, p + 4 * i, n - i, keep);
}

template <size_t... I>
constexpr auto PlainTable(std::index_sequence<I...>) {
  return std::array<RopKernel, 256>{{&PlainRop<I>...}};
}
template <size_t... I>
constexpr auto VectorTable(std::index_sequence<I...>) {
  return std::array<RopKernel, 256>{{&VectorRop<I>...}};
}

const std::array<RopKernel, 256> kPlainRops = PlainTable(std::make_index_sequence<256>());
const std::array<RopKernel, 256> kVectorRops = VectorTable(std::make_index_sequence<256>());

bool g_plain = VkrPlainKernelsRequested();

// ---- operands ----------------------------------------------------------------------

// n pixels of a row of format F (1-bit from bit offset `bit`) as values;
// pal: the page's palette as values with alpha 0xFF.
template <uint32_t F>
void LoadValues(const uint8_t* b, uint32_t bit, uint32_t n, uint32_t* out, const uint32_t* pal) {
  for (uint32_t i = 0; i < n; ++i) {
    if constexpr (F == IMG_PF_MONO) {
      const uint32_t k = bit + i;
      out[i] = pal[(b[k >> 3] >> (7 - (k & 7))) & 1u];
    } else if constexpr (F == IMG_PF_INDEX8) {
      out[i] = pal[b[i]];
    } else if constexpr (F == IMG_PF_GRAY8) {
      out[i] = b[i] * 0x010101u | 0xFF000000u;
    } else if constexpr (F == IMG_PF_GRAYA16) {
      out[i] = b[2 * i] * 0x010101u | static_cast<uint32_t>(b[2 * i + 1]) << 24;
    } else if constexpr (F == IMG_PF_BGR24) {
      const uint8_t* q = b + 3 * i;
      out[i] = q[0] | q[1] << 8 | q[2] << 16 | 0xFF000000u;
    } else {
      memcpy(out + i, b + 4 * i, 4);
    }
  }
}

using Loader = void (*)(const uint8_t*, uint32_t, uint32_t, uint32_t*, const uint32_t*);
const Loader kLoaders[7] = {nullptr,          LoadValues<1>, LoadValues<2>, LoadValues<3>,
                            LoadValues<4>,    LoadValues<5>, LoadValues<6>};

// A source or pattern: a page area or a constant.  As values: a row of
// 32-bit values.  As bytes (24-bit destinations with 24-bit or constant
// operands, where every bit of a stored byte depends only on the same bit
// of the operands): the operand's blue, green, red bytes as they lie in a
// 24-bit row.
struct Operand {
  PageRecord* page;
  int32_t x, y;
  uint32_t colour;
  bool used;
  bool asBytes;
  uint32_t palette[256];
  ScratchBuffer row;

  // The constant as a value: COLORREF 0xAABBGGRR to blue, green, red, alpha.
  uint32_t Constant() const {
    return ((colour >> 16) & 0xFFu) | (colour & 0xFF00u) | ((colour & 0xFFu) << 16) | (colour & 0xFF000000u);
  }
  uint32_t Prepare(uint32_t width) {
    const size_t size = static_cast<size_t>(width) * 4 + 4;
    if (!row.Alloc(size)) return IMG_E_OUTOFMEMORY;
    uint8_t* b = row.get();
    memset(b, 0, size);
    if (!page) {
      const uint32_t c = Constant();
      if (asBytes) {
        for (size_t i = 0; i + 3 <= size; i += 3) memcpy(b + i, &c, 3);
      } else {
        for (uint32_t i = 0; i < width; ++i) memcpy(b + 4 * i, &c, 4);
      }
      return IMG_OK;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      const VKR_RGBQUAD& q = page->d.palette[i];
      palette[i] = q.rgbBlue | q.rgbGreen << 8 | q.rgbRed << 16 | 0xFF000000u;
    }
    return IMG_OK;
  }
  // Row j of the operand area into the row.
  uint32_t Load(uint32_t j, uint32_t width) {
    if (!page || !used) return IMG_OK;
    const Loader load = kLoaders[page->d.pixelFormat];
    uint8_t* b = row.get();
    const uint32_t* pal = palette;
    const bool bytes = asBytes;
    return ForEachRowPiece(page->d.frameBuffer, y + static_cast<int32_t>(j), x, x + static_cast<int32_t>(width),
                           VKR_ACCESS_READ, [&](uint8_t* bits, uint32_t bit, uint32_t n, uint32_t off) {
                             if (bytes) {
                               memcpy(b + static_cast<size_t>(off) * 3, bits, static_cast<size_t>(n) * 3);
                             } else {
                               uint32_t* v = reinterpret_cast<uint32_t*>(b);
                               load(bits, bit, n, v + off, pal);
                             }
                           });
  }
};

// Slots: 0 destination, 1 pattern, 2 source (a missing operand counts as 5).
bool Rop3Rule(const uint32_t* formats, uint32_t* needed) {
  bool ok = true;
  const uint32_t d = formats[0];
  if (d >= IMG_PF_MONO && d <= IMG_PF_GRAY8) {
    needed[0] = IMG_PF_BGR24;
    ok = false;
  } else if (d != IMG_PF_BGR24 && d != IMG_PF_BGRA32) {
    needed[0] = IMG_PF_BGRA32;
    ok = false;
  }
  for (uint32_t i = 1; i < 3; ++i) {
    if (formats[i] < IMG_PF_MONO || formats[i] > IMG_PF_BGRA32) {
      needed[i] = IMG_PF_BGRA32;
      ok = false;
    }
  }
  return ok;
}

// R cut to the operand area at (x, y) of the page's size: false when empty.
bool CutToOperand(const PageRecord* page, int32_t x, int32_t y, VKR_RECT* r) {
  const int32_t pw = static_cast<int32_t>(PageWidth(&page->d)), ph = static_cast<int32_t>(PageHeight(&page->d));
  const int64_t right = static_cast<int64_t>(x) + (r->right - r->left);
  const int64_t bottom = static_cast<int64_t>(y) + (r->bottom - r->top);
  const int64_t w = (right < pw ? right : pw) - x, h = (bottom < ph ? bottom : ph) - y;
  if (w <= 0 || h <= 0) return false;
  r->right = r->left + static_cast<int32_t>(w);
  r->bottom = r->top + static_cast<int32_t>(h);
  return true;
}

}  // namespace

bool Rop3ForcePlainKernels(bool plain) {
  const bool old = g_plain;
  g_plain = plain;
  return old;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageRop3(IMG_PAGE destination, const VKR_RECT* destinationRect, IMG_PAGE source,
                                         int32_t sourceX, int32_t sourceY, uint32_t sourceColour, IMG_PAGE pattern,
                                         int32_t patternX, int32_t patternY, uint32_t patternColour, uint8_t rop,
                                         uint32_t flags) {
  OpSlot slots[3] = {MakeSlot(destination), MakeSlot(pattern, true, IMG_PF_BGR24),
                     MakeSlot(source, true, IMG_PF_BGR24)};
  // A negative operand position with a page is refused before the operand
  // pages are tested.
  const bool negative = (source && (sourceX < 0 || sourceY < 0)) || (pattern && (patternX < 0 || patternY < 0));
  if (negative && destination && HasTag(destination, kPageTag) && PageCheck(destination) == IMG_OK &&
      (!source || HasTag(source, kPageTag)) && (!pattern || HasTag(pattern, kPageTag)))
    return IMG_E_INVALIDARG;
  uint32_t st;
  if (!OpEnterSlots(slots, 3, Rop3Rule, &st)) return st;
  if (negative) return IMG_E_INVALIDARG;
  PageRecord* dst = slots[0].page;
  const uint32_t df = dst->d.pixelFormat;
  const uint32_t formats[3] = {df, slots[1].page ? slots[1].format : df, slots[2].page ? slots[2].format : df};
  uint32_t needed[3] = {formats[0], formats[1], formats[2]};
  if (!Rop3Rule(formats, needed)) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!ClipToPage(&dst->d, destinationRect, &r)) return IMG_E_INVALIDARG;
  if (slots[2].page && !CutToOperand(slots[2].page, sourceX, sourceY, &r)) return IMG_E_INVALIDARG;
  if (slots[1].page && !CutToOperand(slots[1].page, patternX, patternY, &r)) return IMG_E_INVALIDARG;
  const uint32_t code = rop;
  if (code == 0xAA) return IMG_OK;
  const bool usesP = ((code >> 4) & 0x0F) != (code & 0x0F);
  const bool usesS = ((code >> 2) & 0x33) != (code & 0x33);
  const bool usesD = ((code >> 1) & 0x55) != (code & 0x55);
  const uint32_t width = static_cast<uint32_t>(r.right - r.left);
  Operand src, pat;
  src.page = slots[2].page;
  src.x = sourceX;
  src.y = sourceY;
  src.colour = sourceColour;
  src.used = usesS;
  pat.page = slots[1].page;
  pat.x = patternX;
  pat.y = patternY;
  pat.colour = patternColour;
  pat.used = usesP;
  // 24-bit destinations with 24-bit or constant operands work on the row
  // bytes as they are.
  const bool asBytes = df == IMG_PF_BGR24 && (!src.page || formats[2] == IMG_PF_BGR24) &&
                       (!pat.page || formats[1] == IMG_PF_BGR24);
  src.asBytes = pat.asBytes = asBytes;
  st = src.Prepare(width);
  if (!IMG_FAILED(st)) st = pat.Prepare(width);
  if (IMG_FAILED(st)) return st;
  const bool whole = df == IMG_PF_BGRA32 && (flags & kRopWholePixel);
  const uint32_t keep = whole ? 0u : 0xFF000000u;
  ScratchBuffer values;  // 24-bit destinations: the row as values
  if (df == IMG_PF_BGR24 && !asBytes) {
    if (!values.Alloc(static_cast<size_t>(width) * 4)) return IMG_E_OUTOFMEMORY;
    memset(values.get(), 0, values.size());
  }
  const bool readDest = usesD || (df == IMG_PF_BGRA32 && !whole);
  const uint32_t access = readDest ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE;
  const RopKernel kernel = (g_plain ? kPlainRops : kVectorRops)[code];
  const uint8_t* sv = src.row.get();
  const uint8_t* pv = pat.row.get();
  uint8_t* dv = values.get();
  // Rows of bytes: whole 4-byte words, then the last 1..3 bytes in a word
  // of their own.
  auto bytesRow = [&](uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t bytes) {
    if (code == 0xFF) {
      memset(d, 0xFF, bytes);
      return;
    }
    const uint32_t words = bytes / 4, rest = bytes % 4;
    kernel(d, s, p, words, 0);
    if (rest) {
      uint8_t td[4] = {0, 0, 0, 0}, ts[4] = {0, 0, 0, 0}, tp[4] = {0, 0, 0, 0};
      memcpy(td, d + 4 * words, rest);
      memcpy(ts, s + 4 * words, rest);
      memcpy(tp, p + 4 * words, rest);
      kernel(td, ts, tp, 1, 0);
      memcpy(d + 4 * words, td, rest);
    }
  };
  const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
  TempRows temp;
  temp.Add(dst->d.frameBuffer, width);
  if (src.page && usesS) temp.Add(src.page->d.frameBuffer, width);
  if (pat.page && usesP) temp.Add(pat.page->d.frameBuffer, width);
  ProgressRun run(&dst->callback, rows);
  uint32_t done = 0;
  for (uint32_t j = 0; j < rows; ++j) {
    st = src.Load(j, width);
    if (!IMG_FAILED(st)) st = pat.Load(j, width);
    if (!IMG_FAILED(st))
      st = ForEachRowPiece(dst->d.frameBuffer, r.top + static_cast<int32_t>(j), r.left, r.right, access,
                           [&](uint8_t* bits, uint32_t, uint32_t n, uint32_t off) {
                             if (df == IMG_PF_BGRA32) return kernel(bits, sv + 4 * off, pv + 4 * off, n, keep);
                             if (asBytes) return bytesRow(bits, sv + 3 * off, pv + 3 * off, 3 * n);
                             if (usesD)
                               for (uint32_t i = 0; i < n; ++i) {
                                 dv[4 * i] = bits[3 * i];
                                 dv[4 * i + 1] = bits[3 * i + 1];
                                 dv[4 * i + 2] = bits[3 * i + 2];
                               }
                             kernel(dv, sv + 4 * off, pv + 4 * off, n, 0);
                             for (uint32_t i = 0; i < n; ++i) {
                               bits[3 * i] = dv[4 * i];
                               bits[3 * i + 1] = dv[4 * i + 1];
                               bits[3 * i + 2] = dv[4 * i + 2];
                             }
                           });
    if (IMG_FAILED(st)) break;
    ++done;
    st = run.Tick();
    if (IMG_FAILED(st)) break;
  }
  if (done) dst->d.changeFlags |= 1u;
  return st;
}
