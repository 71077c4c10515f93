// Destination rows of a scale worker on the caller's thread, or as bands
// on the pool when the host allows more threads (IMG_SetThreadCount).
//
// A worker builds what every row only reads (weight and column tables),
// then hands ScaleRunBands a maker of band states: make() returns a state
// with
//     bool Init()                           its scratch memory; false: short
//     uint32_t Rows(j0, j1, ProgressRun* tick)
// Rows makes destination rows j0 .. j1 - 1 (relative to the rectangle's
// top) with what the state holds: its locks, its scratch rows, the source
// rows it keeps.  tick is the progress run to tick after every stored row,
// or null when the pool reports the band's rows (one tick each, in row
// order, on the caller's thread).  Every Rows call starts from nothing held
// (a state serves one band after another), so the bytes do not depend on
// where the bands are cut: the same on every thread count.  The states and
// their memory are made before progress starts, one for each thread that
// can be in a band at once.
//
// The bands go to the pool when more than one thread is allowed, there are
// at least two bands, source and destination are different frame buffers
// and both lock from several threads (memory and swap files,
// BandsCanSplit).  A failed band or a stop request ends the run with that
// status once the bands already started are done; rows of later bands may
// then be written too.
#ifndef VKR_GEOMETRY_SCALE_BANDS_H
#define VKR_GEOMETRY_SCALE_BANDS_H

#include <stdint.h>

#include <atomic>
#include <new>

#include "core/ops/band_pool.h"
#include "core/ops/drivers.h"
#include "core/ops/scoped.h"

// Rows of one band: about four bands a thread, at least minRows rows (the
// rows a band reads again at its top edge weigh less in larger bands).
inline uint32_t ScaleBandRows(uint32_t rows, uint32_t threads, uint32_t minRows) {
  const uint32_t parts = threads * 4u;
  uint32_t size = (rows + parts - 1) / parts;
  return size < minRows ? minRows : size;
}

// Band states made before a parallel run, one per thread that can be in a
// band at once; a band takes a free one and gives it back.
template <class Band>
class ScaleBandStates {
 public:
  ScaleBandStates() = default;
  ScaleBandStates(const ScaleBandStates&) = delete;
  ScaleBandStates& operator=(const ScaleBandStates&) = delete;
  ~ScaleBandStates() {
    for (uint32_t i = 0; i < made_; ++i) at(i)->~Band();
  }
  // count <= kMaxBandThreads states, each Init-ed; false when memory is short.
  template <class Maker>
  bool Make(uint32_t count, Maker& make) {
    if (!memory_.Alloc(static_cast<size_t>(count) * sizeof(Band))) return false;
    for (; made_ < count; ++made_) {
      Band* b = ::new (static_cast<void*>(at(made_))) Band(make());
      if (!b->Init()) {
        ++made_;
        return false;
      }
    }
    free_.store(count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1, std::memory_order_relaxed);
    return true;
  }
  Band* Take() {
    uint64_t m = free_.load(std::memory_order_acquire);
    for (;;) {
      if (m == 0) return nullptr;  // more bands at once than threads: not reached
      const uint64_t bit = m & (~m + 1);
      if (free_.compare_exchange_weak(m, m & ~bit, std::memory_order_acquire)) return at(Index(bit));
    }
  }
  void Give(Band* b) {
    free_.fetch_or(uint64_t{1} << (b - at(0)), std::memory_order_release);
  }

 private:
  static uint32_t Index(uint64_t bit) {
    uint32_t i = 0;
    while (bit > 1) {
      bit >>= 1;
      ++i;
    }
    return i;
  }
  Band* at(uint32_t i) const { return memory_.as<Band>() + i; }

  ScratchBuffer memory_;
  uint32_t made_ = 0;
  std::atomic<uint64_t> free_{0};
};

template <class Make>
uint32_t ScaleRunBands(DFrameBuffer* src, DFrameBuffer* dst, uint32_t rows, uint32_t minRows,
                       DCallback* progress, Make make) {
  typedef decltype(make()) Band;
  const uint32_t threads = BandThreadCount();
  DFrameBuffer* fbs[2] = {src, dst};
  if (threads > 1 && src != dst && rows >= 2 * minRows && BandsCanSplit(fbs, 2)) {
    const uint32_t size = ScaleBandRows(rows, threads, minRows);
    const uint32_t bands = (rows - 1) / size + 1;
    uint32_t count = threads < bands ? threads : bands;
    if (count > kMaxBandThreads) count = kMaxBandThreads;
    ScaleBandStates<Band> states;
    if (!states.Make(count, make)) return IMG_E_OUTOFMEMORY;
    ProgressRun run(progress, rows);
    auto fn = [&states](uint32_t j0, uint32_t j1) -> uint32_t {
      Band* band = states.Take();
      if (!band) return IMG_E_OUTOFMEMORY;
      const uint32_t st = band->Rows(j0, j1, nullptr);
      states.Give(band);
      return st;
    };
    return ops_detail::OnPool(fbs, 2, 0, rows, size, threads, &run, nullptr, true, fn);
  }
  auto band = make();
  if (!band.Init()) return IMG_E_OUTOFMEMORY;
  ProgressRun run(progress, rows);
  return band.Rows(0, rows, &run);
}

#endif
