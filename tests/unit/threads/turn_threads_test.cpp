// Quarter turns, half turns and flips on four threads against one: every
// format, odd sizes, pages in memory and in swap files with small views,
// the same bytes.  The thread binary splits even small runs (the least work
// a thread is given set to 0 for it here), so that its small pages reach
// the pool; one case checks that setting.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/page_fixture.h"
#include "core/ops/band_pool.h"
#include "core/ops/drivers.h"
#include "vkrlib30.h"
#include "unit/threads/thread_count.h"

using namespace fixture;

namespace {

class SplitEveryRun : public ::testing::Environment {
 public:
  void SetUp() override { SetBandMinBytes(0); }
};
::testing::Environment* const kSplitEveryRun = ::testing::AddGlobalTestEnvironment(new SplitEveryRun);

}  // namespace

namespace {

struct TurnCase {
  const char* name;
  bool rotate;
  uint32_t value;  // direction or axis
};
const TurnCase kTurns[] = {
    {"quarter turn counter-clockwise", true, 0}, {"half turn", true, 1}, {"quarter turn clockwise", true, 2},
    {"mirror left-right", false, 0},            {"upside down", false, 1},
};

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

struct Size {
  uint32_t w, h;
};
// Odd sizes: rows that end inside a byte or a 16-byte run, an odd count of
// rows (a middle row), more rows than columns and the other way round, all
// above the 64 KiB from which a page in swap mode 1 is put in a swap file
// (1-bit pages eight times as wide, plus one).
const Size kSizes[] = {{1101, 613}, {133, 1207}, {2049, 67}};
Size SizeFor(uint32_t format, Size s) { return format == IMG_PF_MONO ? Size{8 * s.w + 1, s.h} : s; }

Snapshot TurnOnThreads(const TurnCase& t, uint32_t format, Size size, bool swapped, uint32_t threads, uint32_t* status) {
  ThreadCount count(threads);
  Page page(NewNoisePage(size.w, size.h, format, size.w + format));
  if (swapped) MoveToSwapFile(page);
  *status = t.rotate ? IMG_PageRotate(page, t.value) : IMG_PageFlip(page, t.value);
  Snapshot s = Take(page);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(IMG_PageGetSize(page, &w, &h), IMG_OK);
  // The bits after the last pixel of a 1-bit row: a row the swap file hands
  // out in a buffer takes back only its pixels, so with the noise pages'
  // padding they depend on how the rows were locked; not compared.
  if (format == IMG_PF_MONO && w % 8) {
    const size_t rb = (w + 7) / 8;
    for (size_t y = 0; y < h; ++y) s.pixels[y * rb + rb - 1] &= static_cast<uint8_t>(0xFFu << (8 - w % 8));
  }
  s.used ^= w * 0x10000u + h;  // the size the turn left, compared with the rest
  return s;
}

class TurnThreads : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(TurnThreads, FourThreadsGiveTheBytesOfOne) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (const TurnCase& t : kTurns) {
    for (const Size& base : kSizes) {
      const Size size = SizeFor(format, base);
      SCOPED_TRACE(testing::Message() << t.name << ", " << size.w << "x" << size.h);
      uint32_t st1 = 1, st4 = 1;
      const Snapshot one = TurnOnThreads(t, format, size, swapped, 1, &st1);
      const Snapshot four = TurnOnThreads(t, format, size, swapped, 4, &st4);
      EXPECT_EQ(st1, IMG_OK);
      EXPECT_EQ(st4, IMG_OK);
      EXPECT_TRUE(one.pixels == four.pixels);
      EXPECT_TRUE(one == four);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TurnThreads, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

// The threads a run of some bytes of work gets: none beyond the one that
// each thread's share keeps at the least work, at least one.
TEST(BandWork, FewerThreadsForLittleWork) {
  struct Case {
    uint32_t least, threads;
    uint64_t bytes;
    uint32_t expected;
  };
  const uint32_t k = kBandMinBytes;
  const Case cases[] = {
      {k, 1, 100ull * k, 1},   {k, 8, 0, 1},          {k, 8, 2ull * k - 1, 1},  {k, 8, 2ull * k, 2},
      {k, 8, 5ull * k + 7, 5}, {k, 8, 8ull * k, 8},   {k, 8, 1000ull * k, 8},   {0, 8, 1, 8},
      {0, 1, 1, 1},            {100, 64, 6400, 64},    {100, 64, 6399, 63},
  };
  const uint32_t old = SetBandMinBytes(0);
  for (const Case& c : cases) {
    SetBandMinBytes(c.least);
    EXPECT_EQ(BandWorkThreads(c.threads, c.bytes), c.expected) << c.least << " " << c.threads << " " << c.bytes;
  }
  SetBandMinBytes(old);
  EXPECT_EQ(BandMinBytes(), old);
}


// With the least work a thread is given in force, a run of rows too small
// to share stays on the caller's thread, and one large enough is shared.
TEST(BandWork, SmallRunsStayOnTheCallersThread) {
  ThreadCount four(4);
  const uint32_t old = SetBandMinBytes(kBandMinBytes);
  struct Case {
    uint32_t w, h;
    bool shared;
  };
  // 32-bit rows: 4 w bytes each.
  const Case cases[] = {{64, 64, false}, {256, 1023, false}, {1024, 1024, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    DFrameBuffer* fb = DMemFrameBuffer_New();
    ASSERT_EQ(fb->InitStore(c.w, c.h, 32, 4), IMG_OK);
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> workers;
    const VKR_RECT r = {0, 0, static_cast<int32_t>(c.w), static_cast<int32_t>(c.h)};
    // A shared run's first rows wait (up to 5 s) for a second thread, so
    // that a loaded machine cannot hide the helpers.
    const uint32_t st = ForEachRowSpanAt(BandsIndependent{}, fb, r, VKR_ACCESS_READWRITE, nullptr, nullptr,
                                         [&](uint8_t* p, uint32_t, uint32_t n, uint32_t, uint32_t y) {
                                           for (uint32_t i = 0; i < 4 * n; ++i) p[i] = static_cast<uint8_t>(y);
                                           std::unique_lock<std::mutex> lk(m);
                                           workers.insert(std::this_thread::get_id());
                                           cv.notify_all();
                                           if (c.shared)
                                             cv.wait_for(lk, std::chrono::seconds(5), [&] { return workers.size() > 1; });
                                         });
    EXPECT_EQ(st, IMG_OK);
    if (c.shared) {
      EXPECT_GT(workers.size(), 1u);
    } else {
      EXPECT_EQ(workers, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    fb->Release();
  }
  SetBandMinBytes(old);
}

}  // namespace
