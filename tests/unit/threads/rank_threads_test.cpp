// The rank filters on several threads: median, despeckle and dust and
// scratch with the rings of radius 1 and 2, the strips of larger radii and
// the plain rows, byte for byte and tick for tick against one thread on
// every format they take, in memory and in swap files with small views.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/page_fixture.h"
#include "unit/filters/filter_test_util.h"
#include "unit/threads/thread_count.h"

using namespace fixture;

namespace {

struct RankCase {
  const char* name;
  uint32_t radius, threshold, flags;  // radius 0: despeckle
};

// Radius 1 and 2 go through rings of rows, 3 and more through strips of
// columns (or plain rows); a window of radius 15 over the whole width of
// the wider pages needs more than a swap file's view, so those go in
// column blocks.
const RankCase kCases[] = {
    {"median r1", 1, 0, 0},
    {"despeckle", 0, 32, 0},
    {"median r2 with alpha", 2, 0, IMG_FILTER_ALPHA},
    {"dust r3 t9", 3, 9, 0},
    {"median r7 with alpha", 7, 0, IMG_FILTER_ALPHA},
    {"dust r5 t40", 5, 40, IMG_FILTER_ALPHA},
    {"median r15", 15, 0, 0},
};

uint32_t Run(IMG_PAGE p, const RankCase& c) {
  if (c.radius == 0) return IMG_PageFilterDespeckle(p, c.flags);
  if (c.threshold == 0) return IMG_PageFilterMedian(p, c.radius, c.flags);
  return IMG_PageFilterDustScratch(p, c.radius, static_cast<uint8_t>(c.threshold), c.flags);
}

struct Recorder {
  std::vector<uint32_t> positions;
  std::vector<std::thread::id> threads;
  size_t stopAt = 0;  // 0: never
};

int VKR_CALL Record(uint32_t position, uint32_t, int64_t user) {
  Recorder* r = reinterpret_cast<Recorder*>(static_cast<intptr_t>(user));
  r->positions.push_back(position);
  r->threads.push_back(std::this_thread::get_id());
  return r->stopAt && r->positions.size() == r->stopAt ? 0 : 1;
}

struct Outcome {
  uint32_t status = 0;
  Snapshot page;
  std::vector<uint32_t> positions;
  bool callbackOnCaller = true;
};

// Pages of 1100 x 161 pixels (three strips of columns, many bands of rows)
// and 2300 x 30 (in a swap file, 64 KiB views hold fewer rows of it than a
// band has, or fewer than a window of radius 3 and more).
struct Size {
  uint32_t w, h;
};
const Size kSizes[] = {{1100, 161}, {2300, 30}};

Outcome RunCase(const RankCase& c, const Size& size, uint32_t format, bool swapped, uint32_t threads, size_t stopAt) {
  ThreadCount t(threads);
  Outcome out;
  Page page(NewNoisePage(size.w, size.h, format, 5 + c.radius));
  // Ties and runs of equal samples, as in photographs.
  std::vector<uint8_t> px = ReadPixels(page);
  for (size_t i = 0; i < px.size(); ++i)
    if (i % 3) px[i] = static_cast<uint8_t>(px[i] & 0xF0);
  WritePixels(page, px);
  if (swapped) MoveToSwapFile(page);
  Rec(page)->d.changeFlags = 0;
  Recorder rec;
  rec.stopAt = stopAt;
  EXPECT_EQ(IMG_PageSetCallback(page, Record, static_cast<int64_t>(reinterpret_cast<intptr_t>(&rec))), IMG_OK);
  out.status = Run(page, c);
  out.page = Take(page);
  out.positions = rec.positions;
  for (const std::thread::id& id : rec.threads)
    out.callbackOnCaller = out.callbackOnCaller && id == std::this_thread::get_id();
  return out;
}

class RankByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(RankByFormat, FourThreadsGiveTheBytesOfOne) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  filtertest::KernelModes::Each([&](bool plain) {
    for (const Size& size : kSizes)
      for (const RankCase& c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", " << size.w << "x" << size.h << (plain ? ", plain rows" : ""));
        const Outcome one = RunCase(c, size, format, swapped, 1, 0);
        const Outcome four = RunCase(c, size, format, swapped, 4, 0);
        ASSERT_EQ(one.status, IMG_OK);
        EXPECT_EQ(four.status, IMG_OK);
        EXPECT_TRUE(one.page == four.page);
        EXPECT_EQ(one.positions, four.positions);
        EXPECT_TRUE(four.callbackOnCaller);
      }
  });
}

// A stop request: the same status and the same positions as on one thread.
TEST_P(RankByFormat, StopsAsOnOneThread) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (const RankCase& c : kCases)
    for (size_t stopAt : {size_t{1}, size_t{150}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", stop at " << stopAt);
      const Outcome one = RunCase(c, kSizes[0], format, swapped, 1, stopAt);
      const Outcome four = RunCase(c, kSizes[0], format, swapped, 4, stopAt);
      EXPECT_EQ(one.status, IMG_E_CANCELLED);
      EXPECT_EQ(four.status, one.status);
      EXPECT_EQ(four.positions, one.positions);
    }
}

std::string RankFormatName(const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
  return "format" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_swapped" : "_memory");
}

INSTANTIATE_TEST_SUITE_P(RankFormats, RankByFormat,
                         ::testing::Combine(::testing::ValuesIn(filtertest::kFilterFormats), ::testing::Bool()),
                         RankFormatName);

}  // namespace
