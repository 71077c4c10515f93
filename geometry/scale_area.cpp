// Area-average (box filter) scale workers, same format (3 -> 3 .. 6 -> 6)
// and cross format (any source -> 3 .. 6).
//
// A destination sample is
//     (sum over rows t of vw_t * sum over columns k of hw_k * s[t][k]) >> 24
// with the weights of the two tables (each axis summing to at most 4096,
// so every partial sum is an exact 32-bit integer).  The worker runs the
// vertical pass first: the source rows of the destination row's footprint
// are summed, weighted, over the hull's width (up to four rows locked as
// one block, within the source's lock limits), then each destination
// column weighs its footprint's columns of that sum.
// A destination row whose vertical entry equals the row before's is stored
// again without touching the source.
// Reductions by a whole factor on both axes (every entry of a table of
// the same width and weight) take a shorter road with the same integers:
// each footprint's samples are summed in 16 bits and the sum weighed once.
#include <string.h>

#include "geometry/scale_bands.h"
#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"

namespace {

bool SameEntry(const AreaWeight& a, const AreaWeight& b) {
  return a.first == b.first && a.count == b.count && a.wFirst == b.wFirst && a.wLast == b.wLast;
}

// The factor f of a table whose entries all cover f source indices (f >= 2)
// with one weight, full, from index f i on: a box reduction by a whole
// factor.  0 otherwise.
uint32_t WholeFactor(const AreaWeight* tab, uint32_t n, uint32_t full) {
  const int32_t count = tab[0].count;
  if (count < 1) return 0;
  const uint32_t f = static_cast<uint32_t>(count) + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const AreaWeight& e = tab[i];
    if (e.first != i * f || e.count != count || e.wFirst != full || e.wLast != full) return 0;
  }
  return f;
}

// What every band of destination rows reads: the tables and the kernels.
// Box reductions by whole factors (every weight of an axis the same) sum
// the samples of each footprint in 16 bits and weigh the sum once:
// (sum x hFull x vFull) >> 24 is the general path's integer.
struct AreaPlan {
  const ScaleSetup* s;
  uint32_t C;        // channels filtered
  size_t span;       // values of a vertical sum row: hull width x C
  WriteSpanFn write;
  const AreaWeight* htab;
  const AreaWeight* vtab;
  uint32_t hFull, vFull;
  const ScaleKernels* k;
  uint32_t boxF, boxG;  // whole factors across and down; 0: the general path
};

// One band: its source rows, the vertical sums and the finished row.
template <class R>
struct AreaBand {
  const AreaPlan* p;
  DFrameBuffer* dst;
  const VKR_RGBQUAD* palette;
  R rows;
  Scratch<uint32_t> v;
  Scratch<uint16_t> sums;
  Scratch<uint8_t> out;

  bool Init() {
    const uint32_t n = p->s->dstWidth;
    // Room for the vector kernels' whole-register loads and stores.
    const bool box = p->boxF != 0;
    return rows.Init(palette) && (box ? sums.Alloc(static_cast<size_t>(n) * 4 + 16) : v.Zeroed(p->span + 4)) &&
           out.Alloc(static_cast<size_t>(n) * p->C + 4);
  }
  uint32_t Rows(uint32_t j0, uint32_t j1, ProgressRun* tick);
  uint32_t BoxRows(uint32_t j0, uint32_t j1, ProgressRun* tick);
};

template <class R>
uint32_t AreaBand<R>::BoxRows(uint32_t j0, uint32_t j1, ProgressRun* tick) {
  const ScaleSetup& s = *p->s;
  const uint32_t n = s.dstWidth;
  const ScaleKernels& k = *p->k;
  const auto sum = k.boxSum[p->C][p->boxF];
  const uint32_t weight = p->hFull * p->vFull;
  DestinationRows dest(dst, s, tick == nullptr);
  ReleaseAtExit<DestinationRows> releaseDest(dest);
  ReleaseAtExit<R> releaseRows(rows);
  if (!tick) {
    // The band's source rows in one lock where it can hold them.
    uint32_t st = rows.Hold(s.y0 + static_cast<int32_t>(p->vtab[j0].first),
                            s.y0 + static_cast<int32_t>(p->vtab[j1 - 1].first + p->boxG));
    if (VKR_FAILED(st)) return st;
  }
  for (uint32_t j = j0; j < j1; ++j) {
    const int32_t top = s.y0 + static_cast<int32_t>(p->vtab[j].first);
    for (uint32_t t = 0; t < p->boxG;) {
      const uint8_t* r[4];
      uint32_t got = 0;
      uint32_t st = rows.LockRows(top + static_cast<int32_t>(t), p->boxG - t, r, &got);
      if (VKR_FAILED(st)) return st;
      for (uint32_t g = 0; g < got; ++g) sum(r[g], n, sums.get(), t + g > 0);
      rows.Unlock();
      t += got;
    }
    k.boxFinish[p->C](sums.get(), n, weight, out.get());
    uint32_t st = StoreFilteredRow(dest, j, j1, out.get(), n, p->C, p->write);
    if (VKR_FAILED(st)) return st;
    if (TickStoredRow(dest, tick) != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

template <class R>
uint32_t AreaBand<R>::Rows(uint32_t j0, uint32_t j1, ProgressRun* tick) {
  if (p->boxF) return BoxRows(j0, j1, tick);
  const ScaleSetup& s = *p->s;
  const uint32_t n = s.dstWidth;
  const ScaleKernels& k = *p->k;
  const AreaWeight* prev = nullptr;
  DestinationRows dest(dst, s, tick == nullptr);
  ReleaseAtExit<DestinationRows> releaseDest(dest);
  ReleaseAtExit<R> releaseRows(rows);
  if (!tick) {
    const AreaWeight& last = p->vtab[j1 - 1];
    uint32_t st = rows.Hold(s.y0 + static_cast<int32_t>(p->vtab[j0].first),
                            s.y0 + static_cast<int32_t>(last.first) + last.count + 1);
    if (VKR_FAILED(st)) return st;
  }
  for (uint32_t j = j0; j < j1; ++j) {
    const AreaWeight& e = p->vtab[j];
    if (!prev || !SameEntry(e, *prev)) {
      // The footprint's rows, up to four per lock and per pass over v.
      for (int32_t t = 0; t <= e.count;) {
        const uint8_t* r[4];
        uint32_t got = 0;
        uint32_t st = rows.LockRows(s.y0 + static_cast<int32_t>(e.first) + t,
                                    static_cast<uint32_t>(e.count - t + 1), r, &got);
        if (VKR_FAILED(st)) return st;
        uint32_t w[4];
        for (uint32_t g = 0; g < got; ++g) {
          const int32_t q = t + static_cast<int32_t>(g);
          w[g] = q == 0 ? e.wFirst : (q == e.count ? e.wLast : p->vFull);
        }
        k.mulRows(v.get(), r, w, got, p->span, t > 0);
        rows.Unlock();
        t += static_cast<int32_t>(got);
      }
      k.areaColumns[p->C](v.get(), p->htab, n, p->hFull, out.get());
      prev = &e;
    }
    uint32_t st = StoreFilteredRow(dest, j, j1, out.get(), n, p->C, p->write);
    if (VKR_FAILED(st)) return st;
    if (TickStoredRow(dest, tick) != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

struct AreaFilter {
  template <class R>
  static uint32_t Run(const ScaleSetup& s, DFrameBuffer* src, const VKR_RGBQUAD* palette,
                      uint32_t C, DFrameBuffer* dst, DCallback* progress, WriteSpanFn write) {
    Scratch<AreaWeight> htab, vtab;
    if (!htab.Alloc(s.dstWidth) || !vtab.Alloc(s.dstHeight)) return IMG_E_OUTOFMEMORY;
    AreaPlan plan = {&s, C, static_cast<size_t>(s.hullWidth) * C, write, htab.get(), vtab.get(),
                     0, 0, &ActiveScaleKernels(), 0, 0};
    plan.hFull = BuildAreaWeights(s.left, s.right, s.dstWidth, htab.get());
    plan.vFull = BuildAreaWeights(s.top, s.bottom, s.dstHeight, vtab.get());
    const uint32_t f = WholeFactor(htab.get(), s.dstWidth, plan.hFull);
    const uint32_t g = WholeFactor(vtab.get(), s.dstHeight, plan.vFull);
    // The 16-bit sums hold f g samples of 255 at most.
    if (f >= 2 && f <= 4 && g >= 2 && f * g <= 257 && plan.k->boxSum[C][f] && plan.k->boxFinish[C]) {
      plan.boxF = f;
      plan.boxG = g;
    }
    return ScaleRunBands(src, dst, s.dstHeight, 4, progress, [&] {
      return AreaBand<R>{&plan, dst, palette, R(src, s), {}, {}, {}};
    });
  }
};

typedef FilterWorkers<AreaFilter> AreaWorkers;

}  // namespace

const SameWorkerTable kAreaSameWorkers = MakeSameWorkers<AreaWorkers>();
const CrossWorkerTable kAreaCrossWorkers = MakeCrossWorkers<AreaWorkers>();
