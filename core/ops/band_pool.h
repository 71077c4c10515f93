// Bands on several threads: the process-wide thread count and the small
// pool of worker threads that the drivers of the operation kit hand
// independent bands to (core/ops/drivers.h, RunBandsParallel).
//
// Contents
//   BandThreadCount     the threads an operation may use (1: the caller's
//                       thread alone, the default)
//   SetBandThreadCount  the setting (IMG_SetThreadCount; VKR_THREADS in the
//                       environment until a host sets it)
//   RunBandsOnPool      one run of bands on the pool and the caller's thread
//   BandGateHold        frame-buffer locks of a parallel run, one at a time
//   BandPoolStop        the idle workers leave (library unload)
//
// The caller's thread takes part in the run and alone reports progress:
// bands are handed out in groups, each band's ticks reported in band order
// as the bands before it are done, so a progress callback sees the same
// steps as on one thread.  A failed band or a stop request ends the run
// once the bands already started are done.  Frame-buffer locks and unlocks
// of a run (ScopedLock) pass one at a time through the run's gate; the
// pixels of the locked blocks are then worked on at once.
#ifndef VKR_CORE_BAND_POOL_H
#define VKR_CORE_BAND_POOL_H

#include <stdint.h>

class ProgressRun;

// Most threads an operation may use.
constexpr uint32_t kMaxBandThreads = 64;

// The threads operations may use, at least 1.
uint32_t BandThreadCount();
// count 0: one per processor; 1 .. kMaxBandThreads as given.  false (the
// setting unchanged) above kMaxBandThreads.
bool SetBandThreadCount(uint32_t count);

// The least work worth a thread of its own, in bytes of pixels that a
// thread reads or writes: a run of less work for each thread takes fewer
// threads, or stays on the caller's.  Waking a thread and handing it bands
// costs tens of microseconds on a busy machine, in which one thread runs a
// tone table over about this much.  1 MiB, or VKR_BAND_MIN_BYTES from the
// environment (a decimal count; 0 splits any run, as the thread tests need
// for their small pages).
constexpr uint32_t kBandMinBytes = 1024u * 1024u;
uint32_t BandMinBytes();
// Sets it (tests); returns the old value.
uint32_t SetBandMinBytes(uint32_t bytes);
// The threads of at most `threads` for a run of `bytes` of work: at least
// 1, and no more than give each BandMinBytes.
uint32_t BandWorkThreads(uint32_t threads, uint64_t bytes);

// The band function of RunBandsOnPool: fn(context, first, end) -> status.
typedef uint32_t (*BandFn)(void* context, uint32_t first, uint32_t end);

// Runs fn over the bands [first, first + bandSize), ... up to end on up to
// threads threads (the caller's among them); progress (may be null) gets
// each band's size, in order, as that band and all before it are done.
// Returns as RunBands does: the first failed status in band order, or
// 0x820301F4 when the callback asks to stop, else the last warning of the
// bands in order, else 0.  *unitsDone (may be null): the units of the bands
// that ran to completion without failing, in any order.
// unitTicks: each unit of a band is a tick of its own (Tick(1) per unit),
// for drivers that lock several rows at once on several threads but tick
// once a row as they do on one thread.  ticksStop false: the callback's
// answers are not examined (operations that do not stop when asked).
uint32_t RunBandsOnPool(uint32_t first, uint32_t end, uint32_t bandSize, uint32_t threads, ProgressRun* progress,
                        BandFn fn, void* context, uint32_t* unitsDone, bool unitTicks = false,
                        bool ticksStop = true);

// Holds the calling thread's lock gate while it lives, when the thread runs
// bands of a parallel run; nothing otherwise.
class BandGateHold {
 public:
  BandGateHold();
  ~BandGateHold();
  BandGateHold(const BandGateHold&) = delete;
  BandGateHold& operator=(const BandGateHold&) = delete;

 private:
  void* gate_;
};

// Idle workers leave; returns when none is left in the pool's loop (library
// unload; no run may be under way).
void BandPoolStop();

#endif
