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

struct CubicFilter {
  template <class Rows>
  static uint32_t Run(const ScaleSetup& s, Rows& rows, DFrameBuffer* dst, DCallback* progress,
                      WriteSpanFn write);
};

template <class Rows>
uint32_t CubicFilter::Run(const ScaleSetup& s, Rows& rows, DFrameBuffer* dst, DCallback* progress,
                          WriteSpanFn write) {
  const uint32_t C = rows.channels();
  const uint32_t n = s.dstWidth;
  const size_t span = static_cast<size_t>(s.hullWidth) * C;
  const size_t hLen = static_cast<size_t>(n) * C + 4;  // room for 16-byte stores
  Scratch<CubicWeight> htab, vtab;
  Scratch<uint8_t> line, out, row;
  Scratch<uint32_t> sums;
  if (!htab.Alloc(n) || !vtab.Alloc(s.dstHeight) || !line.Zeroed(span + kScaleRowSlack) ||
      !sums.Alloc(4 * hLen) || !out.Alloc(static_cast<size_t>(n) * C + kScaleRowSlack) ||
      (write && !row.Alloc(static_cast<size_t>(n) * (s.dstBpp / 8))))
    return IMG_E_OUTOFMEMORY;
  const CubicEdges edges =
      BuildCubicWeights(s.left, s.right, n, static_cast<int32_t>(C), htab.get());
  BuildCubicWeights(s.top, s.bottom, s.dstHeight, 1, vtab.get());
  const uint32_t lowEnd = edges.lowCount < n ? edges.lowCount : n;
  const uint32_t highBegin = edges.highStart > lowEnd ? edges.highStart : lowEnd;
  const ScaleKernels& k = ActiveScaleKernels();
  const int32_t lastRow = static_cast<int32_t>(s.hullHeight) - 1;

  int32_t held[4] = {-1, -1, -1, -1};  // hull row whose sums each slot holds
  ProgressRun run(progress, s.dstHeight);
  for (uint32_t j = 0; j < s.dstHeight; ++j) {
    const CubicWeight& e = vtab[j];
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
        const uint8_t* p;
        uint32_t st = rows.Lock(s.y0 + r[u], &p);
        if (VKR_FAILED(st)) return st;
        memcpy(line.get(), p, span);
        rows.Unlock();
        uint32_t* hs = sums.get() + slot * hLen;
        const int32_t lim = static_cast<int32_t>(s.hullWidth);
        CubicEdgeColumns(line.get(), htab.get(), 0, lowEnd, C, lim, hs);
        if (lowEnd < highBegin) k.cubicRow[C](line.get(), htab.get(), lowEnd, highBegin, hs);
        CubicEdgeColumns(line.get(), htab.get(), highBegin, n, C, lim, hs);
        held[slot] = r[u];
      }
      h[u] = sums.get() + slot * hLen;
    }
    for (int u = used; u < 4; ++u) {
      h[u] = h[0];
      w[u] = 0;
    }
    k.combine4(h[0], h[1], h[2], h[3], w, static_cast<size_t>(n) * C, out.get());
    if (write) write(out.get(), n, row.get());
    uint32_t st = ScaleStoreRow(dst, s, j, write ? row.get() : out.get());
    if (VKR_FAILED(st)) return st;
    if (run.Tick() != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

typedef FilterWorkers<CubicFilter> CubicWorkers;

}  // namespace

const SameWorkerTable kCubicSameWorkers = MakeSameWorkers<CubicWorkers>();
const CrossWorkerTable kCubicCrossWorkers = MakeCrossWorkers<CubicWorkers>();
