// The thread count setting and the pool of band workers (band_pool.h).
//
// A run is a job: its bands in groups, claimed one group at a time by the
// caller's thread and by helpers of the pool (a ticket each in the pool's
// queue).  The caller reports each band's status and ticks in band order
// as the groups are done, and before it returns takes its unclaimed
// tickets back and waits until no helper is left in the job.  Workers are
// started when a run needs them and leave after a while without work, so
// a host that stops using threads keeps none.  The pool's state is made
// on first use and freed at unload once its workers have left; at process
// exit it stays (a worker may still be waiting in it).
#include "core/ops/band_pool.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/ops/scoped.h"
#include "vkrlib30.h"

namespace {

// ---- the setting --------------------------------------------------------------

// 0 until first read or set.
std::atomic<uint32_t> g_threads{0};

uint32_t Processors() {
  const uint32_t n = std::thread::hardware_concurrency();
  if (n == 0) return 1;
  return n > kMaxBandThreads ? kMaxBandThreads : n;
}

// VKR_THREADS: a count 0 .. kMaxBandThreads (0: one per processor);
// anything else, or nothing, is 1.
uint32_t FromEnvironment() {
  const char* v = getenv("VKR_THREADS");
  if (!v || !*v) return 1;
  uint32_t n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return 1;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
    if (n > kMaxBandThreads) return 1;
  }
  return n == 0 ? Processors() : n;
}

// VKR_BAND_MIN_BYTES: a decimal count up to 2^32 - 1; anything else, or
// nothing, is the default.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
std::atomic<uint32_t> g_minBytes{kUnset};

uint32_t MinBytesFromEnvironment() {
  const char* v = getenv("VKR_BAND_MIN_BYTES");
  if (!v || !*v) return kBandMinBytes;
  uint64_t n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return kBandMinBytes;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
    if (n >= kUnset) return kBandMinBytes;
  }
  return static_cast<uint32_t>(n);
}

// ---- jobs ---------------------------------------------------------------------------

thread_local std::mutex* t_gate = nullptr;

struct Job {
  BandFn fn;
  void* context;
  uint32_t first, end, bandSize;
  uint32_t bands, groupSize, groups;
  uint32_t* status;                // per band, written before its group is done
  std::atomic<uint8_t>* done;      // per group
  std::atomic<uint32_t> nextGroup{0};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> units{0};
  std::atomic<uint32_t> helpers{0};  // raised under the pool's mutex
  std::mutex gate;                   // frame-buffer locks of the job's bands
  std::mutex m;
  std::condition_variable cv;
};

// Runs group g of the job on this thread; a band is left out when the job
// stops (the caller stops a job only past the bands it has reported, so
// those left out are never reported).
void RunGroup(Job* j, uint32_t g) {
  std::mutex* const outer = t_gate;
  t_gate = &j->gate;
  const uint32_t k0 = g * j->groupSize;
  const uint32_t k1 = k0 + j->groupSize < j->bands ? k0 + j->groupSize : j->bands;
  uint32_t units = 0;
  for (uint32_t k = k0; k < k1; ++k) {
    if (j->stop.load(std::memory_order_acquire)) break;
    const uint32_t b = j->first + k * j->bandSize;
    const uint32_t e = j->end - b > j->bandSize ? b + j->bandSize : j->end;
    const uint32_t st = j->fn(j->context, b, e);
    j->status[k] = st;
    if (!IMG_FAILED(st)) units += e - b;
  }
  t_gate = outer;
  j->units.fetch_add(units, std::memory_order_relaxed);
  j->done[g].store(1, std::memory_order_release);
  std::lock_guard<std::mutex> guard(j->m);
  j->cv.notify_all();
}

// A helper claims and runs groups until none is left or the job stops.
void RunGroups(Job* j) {
  for (;;) {
    if (j->stop.load(std::memory_order_acquire)) break;
    const uint32_t g = j->nextGroup.fetch_add(1, std::memory_order_relaxed);
    if (g >= j->groups) break;
    RunGroup(j, g);
  }
}

// ---- the pool ----------------------------------------------------------------------

struct Pool {
  std::mutex m;
  std::condition_variable work;  // tickets queued, or quit
  std::condition_variable left;  // a worker left
  std::deque<Job*> tickets;
  uint32_t live = 0;
  bool quit = false;
};

std::atomic<Pool*> g_pool{nullptr};

// Made on first use; freed by BandPoolStop once no worker is left.
Pool& ThePool() {
  Pool* pool = g_pool.load(std::memory_order_acquire);
  if (pool) return *pool;
  Pool* made = new Pool;
  if (g_pool.compare_exchange_strong(pool, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *pool;
}

void WorkerLoop() {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> lk(pool.m);
  for (;;) {
    if (pool.quit) break;
    if (!pool.tickets.empty()) {
      Job* j = pool.tickets.front();
      pool.tickets.pop_front();
      j->helpers.fetch_add(1, std::memory_order_relaxed);
      lk.unlock();
      RunGroups(j);
      {
        // Notified under the job's mutex: once it is released the caller
        // may end the job.
        std::lock_guard<std::mutex> guard(j->m);
        j->helpers.fetch_sub(1, std::memory_order_relaxed);
        j->cv.notify_all();
      }
      lk.lock();
      continue;
    }
    if (pool.work.wait_for(lk, std::chrono::seconds(2)) == std::cv_status::timeout && pool.tickets.empty())
      break;
  }
  --pool.live;
  pool.left.notify_all();
}

// Starts workers up to want (under the pool's mutex); false when none can
// be started.
void Grow(Pool& pool, uint32_t want) {
  while (pool.live < want) {
    try {
      std::thread(WorkerLoop).detach();
    } catch (...) {
      return;  // the bands run on the threads there are
    }
    ++pool.live;
  }
}

}  // namespace

uint32_t BandThreadCount() {
  uint32_t n = g_threads.load(std::memory_order_relaxed);
  if (n == 0) {
    uint32_t expected = 0;
    g_threads.compare_exchange_strong(expected, FromEnvironment(), std::memory_order_relaxed);
    n = g_threads.load(std::memory_order_relaxed);
  }
  return n;
}

bool SetBandThreadCount(uint32_t count) {
  if (count > kMaxBandThreads) return false;
  g_threads.store(count == 0 ? Processors() : count, std::memory_order_relaxed);
  return true;
}

uint32_t BandMinBytes() {
  uint32_t n = g_minBytes.load(std::memory_order_relaxed);
  if (n == kUnset) {
    uint32_t expected = kUnset;
    g_minBytes.compare_exchange_strong(expected, MinBytesFromEnvironment(), std::memory_order_relaxed);
    n = g_minBytes.load(std::memory_order_relaxed);
  }
  return n;
}

uint32_t SetBandMinBytes(uint32_t bytes) {
  const uint32_t old = BandMinBytes();
  g_minBytes.store(bytes == kUnset ? kUnset - 1 : bytes, std::memory_order_relaxed);
  return old;
}

uint32_t BandWorkThreads(uint32_t threads, uint64_t bytes) {
  if (threads < 2) return 1;
  const uint32_t least = BandMinBytes();
  if (least == 0) return threads;
  const uint64_t worth = bytes / least;
  if (worth < 2) return 1;
  return worth < threads ? static_cast<uint32_t>(worth) : threads;
}

uint32_t RunBandsOnPool(uint32_t first, uint32_t end, uint32_t bandSize, uint32_t threads, ProgressRun* progress,
                        BandFn fn, void* context, uint32_t* unitsDone, bool unitTicks, bool ticksStop) {
  if (unitsDone) *unitsDone = 0;
  if (bandSize == 0) bandSize = 1;
  if (end <= first) return IMG_OK;
  const uint32_t bands = (end - first - 1) / bandSize + 1;
  if (threads > kMaxBandThreads) threads = kMaxBandThreads;
  if (threads > bands) threads = bands;
  // About eight groups a thread: small enough to share the work out evenly,
  // few enough that handing them out costs nothing.
  uint32_t groupSize = bands / (threads * 8u);
  if (groupSize == 0) groupSize = 1;
  const uint32_t groups = (bands - 1) / groupSize + 1;

  ScratchBuffer statusMemory, doneMemory;
  if (!statusMemory.Zeroed(static_cast<size_t>(bands) * sizeof(uint32_t)) ||
      !doneMemory.Zeroed(static_cast<size_t>(groups) * sizeof(std::atomic<uint8_t>)))
    return IMG_E_OUTOFMEMORY;
  Job job;
  job.fn = fn;
  job.context = context;
  job.first = first;
  job.end = end;
  job.bandSize = bandSize;
  job.bands = bands;
  job.groupSize = groupSize;
  job.groups = groups;
  job.status = statusMemory.as<uint32_t>();
  job.done = doneMemory.as<std::atomic<uint8_t>>();
  for (uint32_t g = 0; g < groups; ++g) new (&job.done[g]) std::atomic<uint8_t>(0);

  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.m);
    const uint32_t helpers = (threads < groups ? threads : groups) - 1;
    Grow(pool, helpers);
    for (uint32_t i = 0; i < helpers; ++i) pool.tickets.push_back(&job);
    pool.work.notify_all();
  }

  uint32_t result = IMG_OK;
  uint32_t reported = 0;
  while (reported < bands) {
    const uint32_t g =
        job.nextGroup.load(std::memory_order_relaxed) < groups ? job.nextGroup.fetch_add(1, std::memory_order_relaxed)
                                                                : groups;
    if (g < groups) {
      RunGroup(&job, g);
    } else {
      std::unique_lock<std::mutex> lk(job.m);
      const uint32_t w = reported / groupSize;
      job.cv.wait(lk, [&] { return job.done[w].load(std::memory_order_acquire) != 0; });
    }
    bool stopped = false;
    while (reported < bands && job.done[reported / groupSize].load(std::memory_order_acquire)) {
      const uint32_t k = reported;
      const uint32_t st = job.status[k];
      if (IMG_FAILED(st)) {
        result = st;
        stopped = true;
        break;
      }
      if (st != IMG_OK) result = st;
      ++reported;
      if (progress) {
        const uint32_t b = first + k * bandSize;
        const uint32_t e = end - b > bandSize ? b + bandSize : end;
        uint32_t stop = IMG_OK;
        if (unitTicks) {
          for (uint32_t u = b; u < e && (stop == IMG_OK || !ticksStop); ++u) stop = progress->Tick(1);
        } else {
          stop = progress->Tick(e - b);
        }
        if (stop != IMG_OK && ticksStop) {
          result = stop;
          stopped = true;
          break;
        }
      }
    }
    if (stopped) break;
  }

  job.stop.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(pool.m);
    for (auto it = pool.tickets.begin(); it != pool.tickets.end();)
      it = *it == &job ? pool.tickets.erase(it) : it + 1;
  }
  {
    std::unique_lock<std::mutex> lk(job.m);
    job.cv.wait(lk, [&] { return job.helpers.load(std::memory_order_relaxed) == 0; });
  }
  if (unitsDone) *unitsDone = job.units.load(std::memory_order_relaxed);
  return result;
}

BandGateHold::BandGateHold() : gate_(t_gate) {
  if (gate_) static_cast<std::mutex*>(gate_)->lock();
}

BandGateHold::~BandGateHold() {
  if (gate_) static_cast<std::mutex*>(gate_)->unlock();
}

void BandPoolStop() {
  Pool* pool = g_pool.load(std::memory_order_acquire);
  if (!pool) return;
  bool empty;
  {
    std::unique_lock<std::mutex> lk(pool->m);
    pool->quit = true;
    pool->work.notify_all();
    // Bounded: under the system's loader lock a worker started a moment ago
    // may not reach its loop until the unload is over.
    empty = pool->left.wait_for(lk, std::chrono::seconds(2), [&] { return pool->live == 0; });
    pool->quit = false;
  }
  if (!empty) return;  // a worker still holds it: kept (see the top)
  g_pool.store(nullptr, std::memory_order_release);
  delete pool;
}

// ---- the exported setting -------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_SetThreadCount(uint32_t count) {
  return SetBandThreadCount(count) ? IMG_OK : IMG_E_INVALIDARG;
}

IMG_API IMG_STATUS VKR_CALL IMG_GetThreadCount(uint32_t* count) {
  if (!count) return IMG_E_INVALIDARG;
  *count = BandThreadCount();
  return IMG_OK;
}
