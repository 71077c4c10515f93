// Cubic B-spline scale workers, same format (3 -> 3 .. 6 -> 6) and cross
// format (any source -> 3 .. 6).
//
// A destination sample is
//     (sum over m of vw_m * sum over n of hw_n * s[row_m][col_n]) >> 24
// over the 4 x 4 taps of its table entries, taps outside the hull standing
// for the nearest edge pixel.  Each axis's weights sum to at most 4098, so
// the sums are exact 32-bit integers.  Each needed source row is filtered
// horizontally once into one of four rows of sums and kept while later
// destination rows still use it; a destination row then combines its four
// rows.  The horizontal pass runs in three segments: the low edge and the
// high edge clamp their taps, the middle runs without tests; a middle whose
// table repeats every few pixels (a doubling, say) runs in blocks of
// precomputed byte picks and weights (CubicBlocks).  Same-format rows are
// combined where they lie in the destination, past the caches for very
// large destinations.
#include <stdint.h>
#include <string.h>

#include "geometry/scale_bands.h"
#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"

namespace {

// Source rows locked at a time where the band's rows are not held at once.
constexpr uint32_t kCubicWindowRows = 16;

// Clamped horizontal pass over destination columns [begin, end).
void CubicEdgeColumns(const uint8_t* s, const CubicWeight* tab, uint32_t begin, uint32_t end,
                      uint32_t C, int32_t lim, uint32_t* h) {
  for (uint32_t i = begin; i < end; ++i) {
    const int32_t t0 = tab[i].offset / static_cast<int32_t>(C);
    const uint8_t* p[4];
    for (int m = 0; m < 4; ++m) {
      int32_t t = t0 + m;
      if (t < 0) t = 0;
      if (t > lim - 1) t = lim - 1;
      p[m] = s + static_cast<size_t>(t) * C;
    }
    const uint32_t* w = tab[i].w;
    for (uint32_t c = 0; c < C; ++c)
      h[static_cast<size_t>(i) * C + c] =
          w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c];
  }
}

// What every band of destination rows reads: the tables, the row segments
// and the kernels.
struct CubicPlan {
  const ScaleSetup* s;
  uint32_t C;        // channels filtered
  size_t span;       // bytes of a source row's hull
  size_t hLen;       // values of a row of sums, with room for 16-byte stores
  WriteSpanFn write;
  const CubicWeight* htab;
  const CubicWeight* vtab;
  uint32_t lowEnd, highBegin;  // the middle segment of a row
  const ScaleKernels* k;
  const CubicBlocks* blocks;   // its repeating part, or null
  bool stream;                 // destination rows written past the caches
  bool oneBuffer;              // source and destination the same frame buffer
};

// One band: its source rows, the four rows of sums it keeps and the
// finished row.
template <class R>
struct CubicBand {
  const CubicPlan* p;
  DFrameBuffer* dst;
  const VKR_RGBQUAD* palette;
  R rows;
  Scratch<uint8_t> line, out;
  Scratch<uint32_t> sums;

  bool Init() {
    const uint32_t n = p->s->dstWidth;
    // Rows through a write kind are combined into out first.
    return rows.Init(palette) && line.Zeroed(p->span + kScaleRowSlack) && sums.Alloc(4 * p->hLen) &&
           (!p->write || out.Alloc(static_cast<size_t>(n) * p->C));
  }
  uint32_t Rows(uint32_t j0, uint32_t j1, ProgressRun* tick);
};

template <class R>
uint32_t CubicBand<R>::Rows(uint32_t j0, uint32_t j1, ProgressRun* tick) {
  const ScaleSetup& s = *p->s;
  const uint32_t C = p->C;
  const uint32_t n = s.dstWidth;
  const size_t hLen = p->hLen;
  const ScaleKernels& k = *p->k;
  const int32_t lastRow = static_cast<int32_t>(s.hullHeight) - 1;

  int32_t held[4] = {-1, -1, -1, -1};  // hull row whose sums each slot holds
  DestinationRows dest(dst, s, tick == nullptr);
  ReleaseAtExit<DestinationRows> releaseDest(dest);
  ReleaseAtExit<R> releaseRows(rows);
  if (!tick) {
    // The band's source rows in one lock where it can hold them.
    uint32_t st = rows.Hold(s.y0 + p->vtab[j0].offset, s.y0 + p->vtab[j1 - 1].offset + 4);
    if (VKR_FAILED(st)) return st;
  }
  // A frame buffer that is source and destination holds one lock at a time.
  rows.Window(p->oneBuffer ? 0 : kCubicWindowRows);
  for (uint32_t j = j0; j < j1; ++j) {
    const CubicWeight& e = p->vtab[j];
    // The four rows, clamped into the hull; a row named twice weighs twice.
    int32_t r[4];
    uint32_t w[4];
    int used = 0;
    for (int m = 0; m < 4; ++m) {
      int32_t y = e.offset + m;
      if (y < 0) y = 0;
      if (y > lastRow) y = lastRow;
      int u = 0;
      while (u < used && r[u] != y) ++u;
      if (u == used) {
        r[used] = y;
        w[used++] = 0;
      }
      w[u] += e.w[m];
    }
    const uint32_t* h[4];
    for (int u = 0; u < used; ++u) {
      int slot = 0;
      while (slot < 4 && held[slot] != r[u]) ++slot;
      if (slot == 4) {
        // A slot that no row of this destination row needs.
        for (slot = 0; slot < 4; ++slot) {
          bool needed = false;
          for (int q = 0; q < used; ++q) needed |= held[slot] == r[q];
          if (!needed) break;
        }
        const uint8_t* src;
        uint32_t st = rows.Lock(s.y0 + r[u], &src);
        if (VKR_FAILED(st)) return st;
        // The vector kernels read up to kScaleRowSlack bytes beyond the
        // row: the row is read where it lies when the rows after it are
        // locked with it, from a copy otherwise.
        if (!rows.Readable(s.y0 + r[u], kScaleRowSlack)) {
          memcpy(line.get(), src, p->span);
          src = line.get();
        }
        uint32_t* hs = sums.get() + slot * hLen;
        const int32_t lim = static_cast<int32_t>(s.hullWidth);
        CubicEdgeColumns(src, p->htab, 0, p->lowEnd, C, lim, hs);
        uint32_t rest = p->lowEnd;
        if (p->blocks) {
          k.cubicBlocks(src, *p->blocks, C, hs);
          rest = p->blocks->begin + p->blocks->blocks * p->blocks->pixels;
        }
        if (rest < p->highBegin) k.cubicRow[C](src, p->htab, rest, p->highBegin, hs);
        CubicEdgeColumns(src, p->htab, p->highBegin, n, C, lim, hs);
        rows.Unlock();
        held[slot] = r[u];
      }
      h[u] = sums.get() + slot * hLen;
    }
    for (int u = used; u < 4; ++u) {
      h[u] = h[0];
      w[u] = 0;
    }
    // The row is made where it lies (through the write kind from out).
    uint8_t* d;
    uint32_t st = dest.Row(j, j1, &d);
    if (VKR_FAILED(st)) return st;
    if (p->write) {
      k.combine4(h[0], h[1], h[2], h[3], w, static_cast<size_t>(n) * C, out.get());
      p->write(out.get(), n, d);
    } else {
      (p->stream ? k.combine4Stream : k.combine4)(h[0], h[1], h[2], h[3], w, static_cast<size_t>(n) * C, d);
    }
    if (TickStoredRow(dest, tick) != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

// The blocks of a middle segment [lo, hi) that repeats every P pixels
// (P = 1 .. 8; CubicBlocks), when a block fits the kernel: at most
// kCubicBlockRegs registers, each lane's taps within 16 bytes.
bool BuildCubicBlocks(const CubicWeight* tab, uint32_t C, uint32_t lo, uint32_t hi, CubicBlocks* b) {
  for (uint32_t P = 1; P <= 8 && lo + P < hi; ++P) {
    const int32_t D = tab[lo + P].offset - tab[lo].offset;
    bool repeats = true;
    for (uint32_t i = lo; i + P < hi && repeats; ++i)
      repeats = tab[i + P].offset == tab[i].offset + D && memcmp(tab[i + P].w, tab[i].w, sizeof tab[i].w) == 0;
    if (!repeats) continue;
    uint32_t values = P * C;  // the least multiple of both P C and 8
    while (values % 8) values += P * C;
    const uint32_t regs = values / 8, pixels = values / C;
    if (regs > kCubicBlockRegs || hi - lo < pixels) return false;
    b->regs = regs;
    b->pixels = pixels;
    b->blocks = (hi - lo) / pixels;
    b->begin = lo;
    b->advance = D * static_cast<int32_t>(pixels / P);
    for (uint32_t lane = 0; lane < 2 * regs; ++lane) {
      CubicBlockReg& g = b->reg[lane / 2];
      const uint32_t half = lane % 2;
      int32_t load = INT32_MAX;
      for (uint32_t v = 4 * lane; v < 4 * lane + 4; ++v) {
        const int32_t t0 = tab[lo + v / C].offset + static_cast<int32_t>(v % C);
        if (t0 < load) load = t0;
      }
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t v = 4 * lane + j;
        const CubicWeight& e = tab[lo + v / C];
        for (uint32_t m = 0; m < 4; ++m) {
          const int32_t t = e.offset + static_cast<int32_t>(m * C + v % C) - load;
          if (t < 0 || t > 15) return false;
          uint8_t* pair = &g.pairs[m / 2][half * 16 + 4 * j + 2 * (m % 2)];
          pair[0] = static_cast<uint8_t>(t);
          pair[1] = 0x80;  // the high byte of the 16-bit value: zero
          g.w[m / 2][half * 8 + 2 * j + m % 2] = static_cast<int16_t>(e.w[m]);
        }
      }
      g.load[half] = load;
    }
    return true;
  }
  return false;
}

// Destinations of this many bytes or more are written past the caches.
constexpr uint64_t kScaleStreamBytes = 64u << 20;

struct CubicFilter {
  template <class R>
  static uint32_t Run(const ScaleSetup& s, DFrameBuffer* src, const VKR_RGBQUAD* palette,
                      uint32_t C, DFrameBuffer* dst, DCallback* progress, WriteSpanFn write) {
    const uint32_t n = s.dstWidth;
    Scratch<CubicWeight> htab, vtab;
    if (!htab.Alloc(n) || !vtab.Alloc(s.dstHeight)) return IMG_E_OUTOFMEMORY;
    const CubicEdges edges =
        BuildCubicWeights(s.left, s.right, n, static_cast<int32_t>(C), htab.get());
    BuildCubicWeights(s.top, s.bottom, s.dstHeight, 1, vtab.get());
    const uint32_t lowEnd = edges.lowCount < n ? edges.lowCount : n;
    const uint32_t highBegin = edges.highStart > lowEnd ? edges.highStart : lowEnd;
    const ScaleKernels& k = ActiveScaleKernels();
    CubicBlocks blocks;
    const bool repeats = k.cubicBlocks && lowEnd < highBegin &&
                         BuildCubicBlocks(htab.get(), C, lowEnd, highBegin, &blocks);
    const CubicPlan plan = {&s, C, static_cast<size_t>(s.hullWidth) * C,
                            static_cast<size_t>(n) * C + 4, write, htab.get(), vtab.get(),
                            lowEnd, highBegin, &k, repeats ? &blocks : nullptr,
                            static_cast<uint64_t>(n) * C * s.dstHeight >= kScaleStreamBytes, src == dst};
    return ScaleRunBands(src, dst, s.dstHeight, 8, progress, [&] {
      return CubicBand<R>{&plan, dst, palette, R(src, s), {}, {}, {}};
    });
  }
};

typedef FilterWorkers<CubicFilter> CubicWorkers;

}  // namespace

const SameWorkerTable kCubicSameWorkers = MakeSameWorkers<CubicWorkers>();
const CrossWorkerTable kCubicCrossWorkers = MakeCrossWorkers<CubicWorkers>();
