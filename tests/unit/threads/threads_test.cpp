// Bands on several threads: the setting, the drivers' parallel forms (band
// order of statuses and ticks, the stop request, lock limits, the caller's
// thread for progress) and every operation family that splits its bands,
// byte for byte against one thread on every format, in memory and in swap
// files with small views.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "common/limited_frame_buffer.h"
#include "common/page_fixture.h"
#include "common/ticks.h"
#include "core/ops/band_pool.h"
#include "core/ops/ops.h"

using namespace fixture;

namespace {

// Sets the thread count for a scope and puts the old one back.
class Threads {
 public:
  explicit Threads(uint32_t n) {
    EXPECT_EQ(IMG_GetThreadCount(&old_), IMG_OK);
    EXPECT_EQ(IMG_SetThreadCount(n), IMG_OK);
  }
  ~Threads() { IMG_SetThreadCount(old_); }

 private:
  uint32_t old_ = 1;
};

// A LimitedFb that notes the threads its locks came from (the locks of a
// parallel run pass one at a time, so the notes need no lock of their own).
class ThreadNotingFb : public testfb::LimitedFb {
 public:
  using testfb::LimitedFb::LimitedFb;
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    threads.insert(std::this_thread::get_id());
    return testfb::LimitedFb::LockRect(r, access, bits);
  }
  std::set<std::thread::id> threads;
};

TEST(ThreadSetting, DefaultsToOneAndChecksItsArguments) {
  uint32_t n = 0, initial = 0;
  ASSERT_EQ(IMG_GetThreadCount(&initial), IMG_OK);
  const char* env = getenv("VKR_THREADS");
  if (!env || !*env) {
    EXPECT_EQ(initial, 1u);
  }
  EXPECT_EQ(IMG_GetThreadCount(nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_SetThreadCount(kMaxBandThreads + 1), IMG_E_INVALIDARG);
  ASSERT_EQ(IMG_GetThreadCount(&n), IMG_OK);
  EXPECT_EQ(n, initial);
  {
    Threads all(0);
    ASSERT_EQ(IMG_GetThreadCount(&n), IMG_OK);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, kMaxBandThreads);
  }
  {
    Threads some(3);
    ASSERT_EQ(IMG_GetThreadCount(&n), IMG_OK);
    EXPECT_EQ(n, 3u);
  }
}

// ---- the drivers ---------------------------------------------------------------

// Rows in place on 4 threads: every row once, the ticks in row order on the
// caller's thread, locks from several threads within the limits, all
// released; with the plain form, only the caller's thread locks.
TEST(ParallelBands, RowSpansVisitEachRowOnceAndTickInOrder) {
  for (bool independent : {false, true}) {
    Threads four(4);
    DFrameBuffer* mem = DMemFrameBuffer_New();
    ASSERT_EQ(mem->InitStore(64, 400, 8, 4), IMG_OK);
    ThreadNotingFb fb(mem, 16);
    const VKR_RECT r = {1, 3, 63, 397};
    std::vector<std::atomic<int>> seen(400);
    testcb::Ticks progress;
    uint32_t rows = 0;
    // On several threads the first rows wait (up to 5 s) for a second
    // thread to take a row, so that a loaded machine cannot hide the helpers.
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> workers;
    auto worker = [&](uint8_t* p, uint32_t, uint32_t n, uint32_t, uint32_t y) {
      for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(y);
      seen[y].fetch_add(1);
      if (!independent) return;
      std::unique_lock<std::mutex> lk(m);
      workers.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lk, std::chrono::seconds(5), [&] { return workers.size() > 1; });
    };
    const uint32_t st = independent ? ForEachRowSpanAt(BandsIndependent{}, &fb, r, VKR_ACCESS_READWRITE,
                                                       &progress, &rows, worker)
                                    : ForEachRowSpanAt(&fb, r, VKR_ACCESS_READWRITE, &progress, &rows, worker);
    EXPECT_EQ(st, IMG_OK);
    EXPECT_EQ(rows, 394u);
    EXPECT_EQ(progress.steps, std::vector<uint32_t>(394, 1u));
    for (uint32_t y = 0; y < 400; ++y) EXPECT_EQ(seen[y].load(), y >= 3 && y < 397 ? 1 : 0) << y;
    EXPECT_EQ(fb.refused, 0u);
    EXPECT_EQ(fb.open, 0);
    if (independent) {
      EXPECT_GT(fb.threads.size(), 1u);
    } else {
      EXPECT_EQ(fb.threads.size(), 1u);
    }
  }
}

// The status in band order: a later band's failure does not hide an earlier
// one's, warnings do not stop the run, a stop request ends it after as many
// ticks as on one thread.
TEST(ParallelBands, StatusesAndStopsAsOnOneThread) {
  struct Case {
    const char* name;
    uint32_t failBand;   // band that fails (~0u: none)
    uint32_t warnBand;   // band that warns
    size_t stopAt;       // tick that asks to stop (0: none)
  };
  const Case cases[] = {
      {"clean", ~0u, ~0u, 0},
      {"warning", ~0u, 17, 0},
      {"early failure", 5, ~0u, 0},
      {"failure after a warning", 90, 3, 0},
      {"stop", ~0u, ~0u, 40},
      {"stop before a failure", 60, ~0u, 20},
  };
  const uint32_t kWarn = 0x40030001u;
  for (const Case& c : cases) {
    std::vector<uint32_t> statuses, units;
    std::vector<std::vector<uint32_t>> ticks;
    for (uint32_t threads : {1u, 4u}) {
      Threads t(threads);
      DFrameBuffer* mem = DMemFrameBuffer_New();
      ASSERT_EQ(mem->InitStore(8, 500, 8, 4), IMG_OK);
      DFrameBuffer* fbs[1] = {mem};
      testcb::Ticks cb(c.stopAt);
      uint32_t done = 0;
      uint32_t st;
      {
        ProgressRun run(&cb, 500);
        st = RunBandsIf(true, fbs, 1, 0, 500, 5, &run, &done, [&](uint32_t b, uint32_t) -> uint32_t {
          const uint32_t band = b / 5;
          if (band == c.failBand) return IMG_E_OUTOFMEMORY;
          return band == c.warnBand ? kWarn : IMG_OK;
        });
      }
      mem->Release();
      statuses.push_back(st);
      ticks.push_back(cb.steps);
      units.push_back(done);
    }
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statuses[0], statuses[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
    if (c.failBand == ~0u && c.stopAt == 0) {
      EXPECT_EQ(units[1], 500u);
    }
    // Bands after the stopping point may have run on other threads.
    EXPECT_GE(units[1], units[0]);
  }
}

// Bands through a converter and in place on a swap file with small views:
// the same bytes as one thread, each lock within the frame buffer's limits.
TEST(ParallelBands, SwappedBandsGiveTheSameBytes) {
  std::vector<std::vector<uint8_t>> results;
  for (uint32_t threads : {1u, 4u}) {
    Threads t(threads);
    Page page(NewNoisePage(1500, 211, IMG_PF_BGR24, 7));
    MoveToSwapFile(page);
    DFrameBuffer* fb = page.d()->frameBuffer;
    const VKR_RECT r = {5, 2, 1498, 209};
    const uint32_t band = fb->GetMaxRows(1493);
    ASSERT_LT(band, 20u);
    const uint32_t st = ForEachBandInPlace(BandsIndependent{}, fb, r, band, VKR_ACCESS_READWRITE, nullptr,
                                           [](uint8_t* bits, int32_t stride, uint32_t n) {
                                             for (uint32_t i = 0; i < n; ++i)
                                               for (uint32_t x = 0; x < 1493 * 3; ++x)
                                                 bits[static_cast<ptrdiff_t>(i) * stride + x] ^= 0x5A;
                                           });
    EXPECT_EQ(st, IMG_OK);
    results.push_back(ReadPixels(page));
  }
  EXPECT_EQ(results[0], results[1]);
}

// ---- the operation families -------------------------------------------------------

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8,
                             IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

// One operation on a destination page and a source page (for the two-page
// operations; the same format as the destination unless the case says).
struct OpCase {
  const char* name;
  uint32_t sourceFormat;  // 0: the destination's
  std::function<uint32_t(IMG_PAGE dst, IMG_PAGE src)> run;
};

const VKR_RECT kInner = {3, 2, 1000, 580};

const OpCase kOps[] = {
    {"gamma", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageGammaCorrection(d, 2.0, 0.7, 1.3, nullptr); }},
    {"correction", 0,
     [](IMG_PAGE d, IMG_PAGE) { return IMG_PageCorrection(d, 10, -5, 3, 1.2, 0.8, 1, 1.1, 1, 0.9, &kInner); }},
    {"table", 0,
     [](IMG_PAGE d, IMG_PAGE) {
       uint8_t t[256];
       for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(255 - i / 2);
       return IMG_PageFilterTable(d, &kInner, t, t, t);
     }},
    {"balance", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageColorBalance(d, nullptr, 20, -10, 5); }},
    {"autocontrast", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageAutoContrast(d, nullptr); }},
    {"hls", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageAdjustHLS(d, nullptr, 30, 0.1, 0.2); }},
    {"hls lightness", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageAdjustHLS(d, &kInner, 0, -0.2, 0); }},
    {"grayscale", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageToGrayscale(d, &kInner); }},
    {"blend multiply", 0,
     [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageBlend(d, &kInner, s, 4, 1, 1, 0); }},
    {"blend screen", 0, [](IMG_PAGE d, IMG_PAGE s) {
       const VKR_RECT all = {0, 0, 1100, 620};
       return IMG_PageBlend(d, &all, s, 0, 0, 2, 0);
     }},
    {"alpha place", 0, [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaPlace(d, &kInner, s, 2, 3, 100, 0); }},
    {"alpha place own alpha", IMG_PF_BGRA32,
     [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaPlace(d, nullptr, s, 0, 0, 255, 4); }},
    {"free rotation, bilinear", 0,
     [](IMG_PAGE d, IMG_PAGE) { return IMG_PageFreeRotate(d, 30, 0x785028u, 1, 0); }},
    {"free rotation, nearest", 0,
     [](IMG_PAGE d, IMG_PAGE) { return IMG_PageFreeRotate(d, -117.5, 0x102030u, 0, 0); }},
    {"quarter turn clockwise", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageRotate(d, 2); }},
    {"quarter turn counter-clockwise", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageRotate(d, 0); }},
    {"sharpen 3x3", 0,
     [](IMG_PAGE d, IMG_PAGE) {
       static const int32_t sharpen[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
       const IMG_FilterMatrix m = {3, 1, 0, sharpen};
       return IMG_PageFilterMatrix(d, &m, 0);
     }},
    {"5x5 with a bias", 0,
     [](IMG_PAGE d, IMG_PAGE) {
       static const int32_t w[25] = {1, 0, 2, 0, 1, 0, 3, 0, 3, 0, 2, 0, -4, 0, 2, 0, 3, 0, 3, 0, 1, 0, 2, 0, 1};
       const IMG_FilterMatrix m = {5, 7, 19, w};
       return IMG_PageFilterMatrix(d, &m, 0);
     }},
    {"mean blur", 0, [](IMG_PAGE d, IMG_PAGE) { return IMG_PageFilterStdMatrix(d, 0); }},
    {"alpha place from gray", IMG_PF_GRAY8,
     [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaPlace(d, &kInner, s, 1, 1, 77, 0); }},
};

// What a run left: its status, the destination and the progress positions.
struct Outcome {
  uint32_t status = 0;
  Snapshot page;
  std::vector<uint32_t> positions;
  std::set<std::thread::id> callbackThreads;
};

struct Recorder {
  std::vector<uint32_t> positions;
  std::set<std::thread::id> threads;
  size_t stopAt = 0;  // 0: never
};

int VKR_CALL Record(uint32_t position, uint32_t, int64_t user) {
  Recorder* r = reinterpret_cast<Recorder*>(static_cast<intptr_t>(user));
  r->positions.push_back(position);
  r->threads.insert(std::this_thread::get_id());
  return r->stopAt && r->positions.size() == r->stopAt ? 0 : 1;
}

Outcome RunOp(const OpCase& op, uint32_t format, bool swapped, uint32_t threads, size_t stopAt) {
  Threads t(threads);
  Outcome out;
  Page dst(NewNoisePage(1100, 620, format, 11));  // 64 KiB or more: swapped in every format
  Page src(NewNoisePage(1040, 600, op.sourceFormat ? op.sourceFormat : format, 23));
  if (swapped) {
    MoveToSwapFile(dst);
    MoveToSwapFile(src);
  }
  Recorder rec;
  rec.stopAt = stopAt;
  EXPECT_EQ(IMG_PageSetCallback(dst, Record, static_cast<int64_t>(reinterpret_cast<intptr_t>(&rec))), IMG_OK);
  out.status = op.run(dst, src);
  out.page = Take(dst);
  out.positions = rec.positions;
  out.callbackThreads = rec.threads;
  return out;
}

class FamilyByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(FamilyByFormat, FourThreadsGiveTheBytesOfOne) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (const OpCase& op : kOps) {
    SCOPED_TRACE(op.name);
    const Outcome one = RunOp(op, format, swapped, 1, 0);
    const Outcome four = RunOp(op, format, swapped, 4, 0);
    EXPECT_EQ(one.status, four.status);
    EXPECT_TRUE(one.page.pixels == four.page.pixels);
    EXPECT_EQ(one.page.palette, four.page.palette);
    EXPECT_EQ(one.page.changeFlags, four.page.changeFlags);
    EXPECT_EQ(one.positions, four.positions);
    EXPECT_LE(four.callbackThreads.size(), 1u);
    if (!four.callbackThreads.empty()) {
      EXPECT_EQ(*four.callbackThreads.begin(), std::this_thread::get_id());
    }
  }
}

// A stop request from the callback: the same status and the same positions
// as on one thread.
TEST_P(FamilyByFormat, StopsAsOnOneThread) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (const OpCase& op : kOps) {
    SCOPED_TRACE(op.name);
    const Outcome one = RunOp(op, format, swapped, 1, 7);
    const Outcome four = RunOp(op, format, swapped, 4, 7);
    EXPECT_EQ(one.status, four.status);
    EXPECT_EQ(one.positions, four.positions);
  }
}

std::string FormatName(const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
  return "format" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_swapped" : "_memory");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FamilyByFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()), FormatName);

}  // namespace
