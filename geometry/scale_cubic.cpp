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
// high edge clamp their taps, the middle runs without tests.
#include <string.h>

#include "geometry/scale_bands.h"
#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"

namespace {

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
};

// One band: its source rows, the four rows of sums it keeps and the
// finished row.
template <class R>
struct CubicBand {
  const CubicPlan* p;
  DFrameBuffer* dst;
  const VKR_RGBQUAD* palette;
  R rows;
  Scratch<uint8_t> line, out, row;
  Scratch<uint32_t> sums;

  bool Init() {
    const uint32_t n = p->s->dstWidth;
    return rows.Init(palette) && line.Zeroed(p->span + kScaleRowSlack) && sums.Alloc(4 * p->hLen) &&
           out.Alloc(static_cast<size_t>(n) * p->C + kScaleRowSlack) &&
           (!p->write || row.Alloc(static_cast<size_t>(n) * (p->s->dstBpp / 8)));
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
        memcpy(line.get(), src, p->span);
        rows.Unlock();
        uint32_t* hs = sums.get() + slot * hLen;
        const int32_t lim = static_cast<int32_t>(s.hullWidth);
        CubicEdgeColumns(line.get(), p->htab, 0, p->lowEnd, C, lim, hs);
        if (p->lowEnd < p->highBegin) k.cubicRow[C](line.get(), p->htab, p->lowEnd, p->highBegin, hs);
        CubicEdgeColumns(line.get(), p->htab, p->highBegin, n, C, lim, hs);
        held[slot] = r[u];
      }
      h[u] = sums.get() + slot * hLen;
    }
    for (int u = used; u < 4; ++u) {
      h[u] = h[0];
      w[u] = 0;
    }
    k.combine4(h[0], h[1], h[2], h[3], w, static_cast<size_t>(n) * C, out.get());
    if (p->write) p->write(out.get(), n, row.get());
    uint32_t st = ScaleStoreRow(dst, s, j, p->write ? row.get() : out.get());
    if (VKR_FAILED(st)) return st;
    if (tick && tick->Tick() != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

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
    const CubicPlan plan = {&s, C, static_cast<size_t>(s.hullWidth) * C,
                            static_cast<size_t>(n) * C + 4, write, htab.get(), vtab.get(),
                            lowEnd, highBegin, &ActiveScaleKernels()};
    return ScaleRunBands(src, dst, s.dstHeight, 8, progress, [&] {
      return CubicBand<R>{&plan, dst, palette, R(src, s), {}, {}, {}, {}};
    });
  }
};

typedef FilterWorkers<CubicFilter> CubicWorkers;

}  // namespace

const SameWorkerTable kCubicSameWorkers = MakeSameWorkers<CubicWorkers>();
const CrossWorkerTable kCubicCrossWorkers = MakeCrossWorkers<CubicWorkers>();
