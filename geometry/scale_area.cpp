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
#include <string.h>

#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"

namespace {

bool SameEntry(const AreaWeight& a, const AreaWeight& b) {
  return a.first == b.first && a.count == b.count && a.wFirst == b.wFirst && a.wLast == b.wLast;
}

struct AreaFilter {
  template <class Rows>
  static uint32_t Run(const ScaleSetup& s, Rows& rows, DFrameBuffer* dst, DCallback* progress,
                      WriteSpanFn write);
};

template <class Rows>
uint32_t AreaFilter::Run(const ScaleSetup& s, Rows& rows, DFrameBuffer* dst, DCallback* progress,
                       WriteSpanFn write) {
  const uint32_t C = rows.channels();
  const uint32_t n = s.dstWidth;
  const size_t span = static_cast<size_t>(s.hullWidth) * C;
  Scratch<AreaWeight> htab, vtab;
  Scratch<uint32_t> v;
  Scratch<uint8_t> out, row;
  // Room for the vector kernels' whole-register loads and stores.
  if (!htab.Alloc(n) || !vtab.Alloc(s.dstHeight) || !v.Zeroed(span + 4) ||
      !out.Alloc(static_cast<size_t>(n) * C + 4) ||
      (write && !row.Alloc(static_cast<size_t>(n) * (s.dstBpp / 8))))
    return IMG_E_OUTOFMEMORY;
  const uint32_t hFull = BuildAreaWeights(s.left, s.right, n, htab.get());
  const uint32_t vFull = BuildAreaWeights(s.top, s.bottom, s.dstHeight, vtab.get());
  const ScaleKernels& k = ActiveScaleKernels();

  ProgressRun run(progress, s.dstHeight);
  const AreaWeight* prev = nullptr;
  for (uint32_t j = 0; j < s.dstHeight; ++j) {
    const AreaWeight& e = vtab[j];
    if (!prev || !SameEntry(e, *prev)) {
      // The footprint's rows, up to four per lock and per pass over v.
      for (int32_t t = 0; t <= e.count;) {
        const uint8_t* p[4];
        uint32_t got = 0;
        uint32_t st = rows.LockRows(s.y0 + static_cast<int32_t>(e.first) + t,
                                    static_cast<uint32_t>(e.count - t + 1), p, &got);
        if (VKR_FAILED(st)) return st;
        uint32_t w[4];
        for (uint32_t g = 0; g < got; ++g) {
          const int32_t r = t + static_cast<int32_t>(g);
          w[g] = r == 0 ? e.wFirst : (r == e.count ? e.wLast : vFull);
        }
        k.mulRows(v.get(), p, w, got, span, t > 0);
        rows.Unlock();
        t += static_cast<int32_t>(got);
      }
      k.areaColumns[C](v.get(), htab.get(), n, hFull, out.get());
      if (write) write(out.get(), n, row.get());
      prev = &e;
    }
    uint32_t st = ScaleStoreRow(dst, s, j, write ? row.get() : out.get());
    if (VKR_FAILED(st)) return st;
    if (run.Tick() != IMG_OK) return IMG_E_CANCELLED;
  }
  return IMG_OK;
}

typedef FilterWorkers<AreaFilter> AreaWorkers;

}  // namespace

const SameWorkerTable kAreaSameWorkers = MakeSameWorkers<AreaWorkers>();
const CrossWorkerTable kAreaCrossWorkers = MakeCrossWorkers<AreaWorkers>();
