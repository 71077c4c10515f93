// Colour counts, histograms and the three-page split on several threads:
// the row blocks of a count (every row once, in one partial count at a
// time, ticks in row order on the caller's thread) and the results of 4
// threads against those of 1 on every format, in memory and in swap files,
// on noise and on long runs of one value (runs across block edges, pair
// counters that wrap inside one thread's rows).
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "color/stat_bands.h"
#include "common/limited_frame_buffer.h"
#include "common/page_fixture.h"
#include "common/ticks.h"
#include "core/ops/ops.h"
#include "unit/threads/thread_count.h"

using namespace fixture;

namespace {

// ---- row blocks of a count ----------------------------------------------------

// Rows whose first byte is their number (mod 251): each row of the
// rectangle counted once, by a slot no other band holds at the time, on
// more than one thread; the ticks in row order; every lock within the
// limits and released.
TEST(CountRowBlocks, EveryRowOnceInASlotOfItsOwn) {
  ThreadCount four(4);
  DFrameBuffer* mem = DMemFrameBuffer_New();
  ASSERT_EQ(mem->InitStore(64, 300, 8, 4), IMG_OK);
  for (uint32_t y = 0; y < 300; ++y) {
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    const VKR_RECT row = {0, static_cast<int32_t>(y), 64, static_cast<int32_t>(y + 1)};
    ASSERT_EQ(mem->LockRect(&row, VKR_ACCESS_WRITE, &bits), IMG_OK);
    memset(bits.bits, static_cast<int>(y % 251), 64);
    mem->UnlockRect(&bits);
  }
  testfb::LimitedFb fb(mem, 64);
  const VKR_RECT r = {1, 3, 63, 297};
  uint32_t blockRows = 0;
  const uint32_t threads = CountThreads(&fb, 62, 294, &blockRows);
  ASSERT_EQ(threads, 4u);
  ASSERT_GE(blockRows, 2u);
  std::vector<std::atomic<int>> seen(251);
  std::atomic<int> busy[4] = {};
  std::atomic<bool> shared{false}, wide{false};
  // The first rows wait (up to 5 s) for a second thread, so that a loaded
  // machine cannot hide the helpers.
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> workers;
  testcb::Ticks progress;
  EXPECT_EQ(CountRowBlocks(&fb, r, threads, blockRows, &progress,
                           [&](uint32_t slot, const uint8_t* p, uint32_t, uint32_t n) {
                             if (slot >= 4) {
                               wide = true;
                               return;
                             }
                             if (busy[slot].fetch_add(1) != 0) shared = true;
                             if (n != 62) wide = true;
                             seen[p[0]].fetch_add(1);
                             {
                               std::unique_lock<std::mutex> lk(m);
                               workers.insert(std::this_thread::get_id());
                               cv.notify_all();
                               cv.wait_for(lk, std::chrono::seconds(5), [&] { return workers.size() > 1; });
                             }
                             busy[slot].fetch_sub(1);
                           }),
            IMG_OK);
  EXPECT_FALSE(shared.load());
  EXPECT_FALSE(wide.load());
  EXPECT_GT(workers.size(), 1u);
  for (uint32_t v = 0; v < 251; ++v) {
    int expected = 0;
    for (uint32_t y = 3; y < 297; ++y) expected += y % 251 == v ? 1 : 0;
    EXPECT_EQ(seen[v].load(), expected) << v;
  }
  EXPECT_EQ(progress.steps, std::vector<uint32_t>(294, 1u));
  EXPECT_EQ(fb.refused, 0u);
  EXPECT_EQ(fb.open, 0);
}

// Rows cut into pieces by the lock limits.
class NarrowFb : public testfb::LimitedFb {
 public:
  using testfb::LimitedFb::LimitedFb;
  uint32_t VKR_CALL GetMaxColumns(uint32_t) override { return 16; }
};

// One thread set, one row, rows cut into pieces: a count stays on the
// caller's thread.
TEST(CountRowBlocks, OneThreadWhenTheSettingOrTheLocksSaySo) {
  DFrameBuffer* mem = DMemFrameBuffer_New();
  ASSERT_EQ(mem->InitStore(64, 400, 8, 4), IMG_OK);
  testfb::LimitedFb fb(mem, 64);
  uint32_t blockRows = 7;
  {
    ThreadCount one(1);
    EXPECT_EQ(CountThreads(&fb, 64, 400, &blockRows), 1u);
    EXPECT_EQ(blockRows, 0u);
  }
  ThreadCount four(4);
  EXPECT_EQ(CountThreads(&fb, 64, 1, &blockRows), 1u);
  EXPECT_EQ(CountThreads(&fb, 64, 400, &blockRows), 4u);
  DFrameBuffer* inner = DMemFrameBuffer_New();
  ASSERT_EQ(inner->InitStore(64, 400, 8, 4), IMG_OK);
  NarrowFb narrow(inner, 64);
  EXPECT_EQ(CountThreads(&narrow, 64, 400, &blockRows), 1u);
  EXPECT_GT(CountThreads(&narrow, 16, 400, &blockRows), 1u);  // whole rows of 16 columns
}

// ---- results of 4 threads against 1 ------------------------------------------------

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8,
                             IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

const VKR_RECT kInner = {3, 2, 1000, 580};

// What a run gave: status, numbers (counts, histograms), output pages'
// pixels, progress positions.
struct Result {
  uint32_t status = 0;
  std::vector<uint32_t> numbers;
  std::vector<std::vector<uint8_t>> pages;
};

struct StatCase {
  const char* name;
  std::function<Result(IMG_PAGE)> run;
};

Result Count(IMG_PAGE p, const VKR_RECT* r) {
  Result out;
  uint32_t n = 0xDEAD;
  out.status = IMG_PageCountColors(p, r, &n);
  out.numbers.push_back(n);
  return out;
}

Result Histogram(IMG_PAGE p, const VKR_RECT* r, bool luminance) {
  Result out;
  std::vector<uint32_t> h(4 * 256, 0xDEAD);
  out.status = IMG_PageGetHistogramm(p, r, &h[0], &h[256], &h[512], luminance ? &h[768] : nullptr);
  out.numbers = h;
  return out;
}

Result Split(IMG_PAGE p, uint32_t model, uint32_t wanted) {
  Result out;
  IMG_PAGE parts[3] = {nullptr, nullptr, nullptr};
  out.status = IMG_PageSplit3(p, wanted & 1 ? &parts[0] : nullptr, wanted & 2 ? &parts[1] : nullptr,
                              wanted & 4 ? &parts[2] : nullptr, model);
  for (IMG_PAGE part : parts) {
    out.pages.push_back(part ? ReadPixels(part) : std::vector<uint8_t>());
    IMG_PageDestroy(part);
  }
  return out;
}

const StatCase kCases[] = {
    {"count, whole page", [](IMG_PAGE p) { return Count(p, nullptr); }},
    {"count, inner rectangle", [](IMG_PAGE p) { return Count(p, &kInner); }},
    {"histogram with luminance", [](IMG_PAGE p) { return Histogram(p, nullptr, true); }},
    {"histogram of a rectangle", [](IMG_PAGE p) { return Histogram(p, &kInner, false); }},
    {"split, RGB", [](IMG_PAGE p) { return Split(p, 0, 7); }},
    {"split, HLS", [](IMG_PAGE p) { return Split(p, 1, 7); }},
    {"split, YCbCr, second only", [](IMG_PAGE p) { return Split(p, 2, 2); }},
    {"split, YIQ, first and third", [](IMG_PAGE p) { return Split(p, 3, 5); }},
    {"split, XYZ", [](IMG_PAGE p) { return Split(p, 4, 7); }},
};

enum class Fill { kNoise, kRuns, kSolid };

// A 1100 x 620 page of the format (64 KiB or more: swapped in every
// format): noise, runs of one value 300 pixels long that cross the row
// blocks, or one value throughout (more than 65536 equal pixels in every
// thread's rows).
IMG_PAGE NewStatPage(uint32_t format, Fill fill) {
  IMG_PAGE p = NewNoisePage(1100, 620, format, 11);
  if (!p || fill == Fill::kNoise) return p;
  std::vector<uint8_t> bytes = ReadPixels(p);
  const uint32_t rb = RowBytes(p), bpp = Bpp(format);
  for (uint32_t y = 0; y < 620; ++y)
    for (uint32_t i = 0; i < rb; ++i) {
      const uint32_t x = bpp >= 8 ? i / (bpp / 8) : i * 8;
      const uint32_t v = fill == Fill::kSolid ? 0x5A : (x / 300 + y / 40) * 37 + (bpp >= 8 ? i % (bpp / 8) : 0) * 11;
      bytes[static_cast<size_t>(y) * rb + i] = static_cast<uint8_t>(format == IMG_PF_INDEX8 ? v % 16 : v);
    }
  WritePixels(p, bytes);
  return p;
}

struct Recorder {
  std::vector<uint32_t> positions;
  std::set<std::thread::id> threads;
};

int VKR_CALL Record(uint32_t position, uint32_t, int64_t user) {
  Recorder* r = reinterpret_cast<Recorder*>(static_cast<intptr_t>(user));
  r->positions.push_back(position);
  r->threads.insert(std::this_thread::get_id());
  return 1;
}

Result RunCase(const StatCase& c, uint32_t format, Fill fill, bool swapped, uint32_t threads,
               std::vector<uint32_t>* positions) {
  ThreadCount t(threads);
  Page page(NewStatPage(format, fill));
  if (swapped) MoveToSwapFile(page);
  Recorder rec;
  EXPECT_EQ(IMG_PageSetCallback(page, Record, static_cast<int64_t>(reinterpret_cast<intptr_t>(&rec))), IMG_OK);
  Result r = c.run(page);
  EXPECT_LE(rec.threads.size(), 1u);
  if (!rec.threads.empty()) {
    EXPECT_EQ(*rec.threads.begin(), std::this_thread::get_id());
  }
  *positions = rec.positions;
  return r;
}

class StatsByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(StatsByFormat, FourThreadsGiveTheResultsOfOne) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (Fill fill : {Fill::kNoise, Fill::kRuns, Fill::kSolid})
    for (const StatCase& c : kCases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", fill " << static_cast<int>(fill));
      std::vector<uint32_t> p1, p4;
      const Result one = RunCase(c, format, fill, swapped, 1, &p1);
      const Result four = RunCase(c, format, fill, swapped, 4, &p4);
      EXPECT_EQ(one.status, IMG_OK);
      EXPECT_EQ(four.status, one.status);
      EXPECT_EQ(four.numbers, one.numbers);
      EXPECT_TRUE(four.pages == one.pages);
      EXPECT_EQ(p4, p1);
    }
}

std::string FormatName(const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
  return "format" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_swapped" : "_memory");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, StatsByFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()), FormatName);

}  // namespace
