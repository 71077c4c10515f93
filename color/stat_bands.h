// Counts on several threads: blocks of whole rows of a rectangle handed to
// the band pool (core/ops/band_pool.h), each counted into a partial result
// of its own, the partial results merged by the caller.  Counts and colour
// sets merge by sums and unions, which do not depend on which rows went to
// which partial result, so the merged result is the one of one thread.
//
// Contents
//   PartialSlots     which partial results are free; a band takes one for
//                    as long as it runs
//   CountRowBlocks   rows of a page read block by block, one lock a block,
//                    on the pool when the thread count allows
#ifndef VKR_COLOR_STAT_BANDS_H
#define VKR_COLOR_STAT_BANDS_H

#include <stdint.h>

#include <atomic>

#include "core/ops/band_pool.h"
#include "core/ops/drivers.h"
#include "core/ops/scoped.h"

// The partial results of a run: at most as many bands run at once as the
// run has threads, so that many slots are enough; Take hands out a free
// one and Give puts it back.
class PartialSlots {
 public:
  explicit PartialSlots(uint32_t count)
      : free_(count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1) {}
  PartialSlots(const PartialSlots&) = delete;
  PartialSlots& operator=(const PartialSlots&) = delete;

  // Index of a free slot, now taken; kNone when none is free (more bands
  // at once than slots: a fault of the caller).
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t Take() {
    uint64_t f = free_.load(std::memory_order_acquire);
    while (f) {
      const uint64_t low = f & (~f + 1);
      if (free_.compare_exchange_weak(f, f & ~low, std::memory_order_acq_rel)) return Index(low);
    }
    return kNone;
  }
  void Give(uint32_t slot) { free_.fetch_or(uint64_t{1} << slot, std::memory_order_acq_rel); }

 private:
  static uint32_t Index(uint64_t bit) { return static_cast<uint32_t>(__builtin_ctzll(bit)); }
  std::atomic<uint64_t> free_;
};

// The threads and the rows of a block for a count over `rows` rows of
// `width` columns of fb: more than one thread only when the setting allows
// it, fb may be locked from several threads and a block of several whole
// rows fits its lock limits (else 1 and 0).
inline uint32_t CountThreads(DFrameBuffer* fb, uint32_t width, uint32_t rows, uint32_t* blockRows) {
  *blockRows = 0;
  uint32_t threads = BandThreadCount();
  if (threads < 2 || rows < 2 || !BandsCanSplit(&fb, 1)) return 1;
  const uint32_t columns = fb->GetMaxColumns(1);
  if (columns != 0 && columns < width) return 1;  // rows cut into pieces
  const uint32_t block = BandRows(&fb, 1, width, 256u * 1024u);
  if (block < 2) return 1;
  const uint32_t blocks = (rows + block - 1) / block;
  if (blocks < 2) return 1;
  if (threads > blocks) threads = blocks;
  *blockRows = block;
  return threads;
}

// Runs count(slot, bits, bitOffset, n) over the rows of r (clipped) of fb,
// read in blocks of blockRows whole rows (CountThreads), on `threads`
// threads; slot is the partial result (0 .. threads - 1) the row goes to.
// One tick a row on progress (may be null), in row order, on the caller's
// thread; a failed lock or a stop request ends the run with its status.
template <typename Count>
uint32_t CountRowBlocks(DFrameBuffer* fb, const VKR_RECT& r, uint32_t threads, uint32_t blockRows,
                        DCallback* progress, Count&& count) {
  struct Run {
    DFrameBuffer* fb;
    const VKR_RECT* r;
    bool mono;
    PartialSlots* slots;
    Count* count;
  };
  PartialSlots slots(threads);
  Run run = {fb, &r, fb->GetBPP() == 1, &slots, &count};
  ProgressRun ticks(progress, static_cast<uint32_t>(r.bottom - r.top));
  return RunBandsOnPool(
      static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom), blockRows, threads, &ticks,
      [](void* c, uint32_t y0, uint32_t y1) -> uint32_t {
        Run& run = *static_cast<Run*>(c);
        const uint32_t slot = run.slots->Take();
        if (slot == PartialSlots::kNone) return IMG_E_WRONGSTATE;
        ScopedLock lock;
        uint32_t st = lock.Lock(
            run.fb, VKR_RECT{run.r->left, static_cast<int32_t>(y0), run.r->right, static_cast<int32_t>(y1)},
            VKR_ACCESS_READ);
        if (!IMG_FAILED(st)) {
          const uint32_t n = static_cast<uint32_t>(run.r->right - run.r->left);
          for (uint32_t y = y0; y < y1; ++y)
            (*run.count)(slot, static_cast<const uint8_t*>(lock.row(y - y0)), run.mono ? lock.bitOffset() : 0u, n);
          st = lock.Unlock();
        }
        run.slots->Give(slot);
        return st;
      },
      &run, nullptr, true);
}

#endif
