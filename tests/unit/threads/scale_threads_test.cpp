// Scaling on several threads: every mode and format pair gives the bytes of
// one thread, in memory and in swap files with small views, with the same
// progress positions on the caller's thread; a stop request returns the
// stop status and leaves the page as it was; the bands really run on more
// than one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/limited_frame_buffer.h"
#include "common/page_fixture.h"
#include "geometry/scale.h"
#include "unit/threads/thread_count.h"

using namespace fixture;

namespace {

struct Positions {
  std::vector<uint32_t> seen;
  std::set<std::thread::id> threads;
  size_t stopAt = 0;  // 0: never
};

int VKR_CALL Note(uint32_t position, uint32_t, int64_t user) {
  Positions* p = reinterpret_cast<Positions*>(static_cast<intptr_t>(user));
  p->seen.push_back(position);
  p->threads.insert(std::this_thread::get_id());
  return p->stopAt && p->seen.size() == p->stopAt ? 0 : 1;
}

void Watch(IMG_PAGE page, Positions* p) {
  EXPECT_EQ(IMG_PageSetCallback(page, Note, static_cast<int64_t>(reinterpret_cast<intptr_t>(p))), IMG_OK);
}

struct Result {
  uint32_t status = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> positions;
  std::set<std::thread::id> callbackThreads;
  bool operator==(const Result& o) const {
    return status == o.status && width == o.width && height == o.height && pixels == o.pixels &&
           positions == o.positions;
  }
};

// In-place scales: enlarging and reducing on both axes, and one axis each
// way (odd sizes, so vector loops end inside a register; the swapped pages
// are larger, so some of these reduce them).
struct Size {
  uint32_t w, h;
};
const Size kInPlaceSizes[] = {{263, 171}, {61, 47}, {130, 301}};

Result ScaleInPlace(uint32_t format, bool swapped, int32_t mode, Size to, uint32_t threads) {
  ThreadCount t(threads);
  Result r;
  const Geometry g = swapped ? SwapSize(format) : Geometry{157, 113};
  Page page(NewNoisePage(g.w, g.h, format, 5));
  if (swapped) MoveToSwapFile(page);
  Positions pos;
  Watch(page, &pos);
  r.status = IMG_PageScale(page, to.w, to.h, mode);
  IMG_PageGetSize(page, &r.width, &r.height);
  r.pixels = ReadPixels(page);
  r.positions = pos.seen;
  r.callbackThreads = pos.threads;
  return r;
}

class ScaleThreadsByFormat : public ::testing::TestWithParam<bool> {};

TEST_P(ScaleThreadsByFormat, InPlaceFourThreadsGiveTheBytesOfOne) {
  const bool swapped = GetParam();
  for (uint32_t format = IMG_PF_MONO; format <= IMG_PF_BGRA32; ++format) {
    for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
      if (mode != kScaleNearest && format < IMG_PF_GRAY8) continue;  // no worker: convert first
      for (const Size& to : kInPlaceSizes) {
        SCOPED_TRACE(testing::Message() << "format " << format << " mode " << mode << " to " << to.w << "x"
                                        << to.h);
        const Result one = ScaleInPlace(format, swapped, mode, to, 1);
        const Result four = ScaleInPlace(format, swapped, mode, to, 4);
        EXPECT_EQ(one.status, IMG_OK);
        EXPECT_EQ(one.width, to.w);
        EXPECT_TRUE(one == four);
        EXPECT_EQ(four.positions.size(), to.h);
        ASSERT_EQ(four.callbackThreads.size(), 1u);
        EXPECT_EQ(*four.callbackThreads.begin(), std::this_thread::get_id());
      }
    }
  }
}

// Scale-from between formats (the cross-format workers, palettes of 1-bit
// and indexed sources included) into a rectangle of a larger page, from a
// fractional window: the pixels around the rectangle stay.
Result ScaleAcross(uint32_t sf, uint32_t df, bool swapped, int32_t mode, uint32_t threads) {
  ThreadCount t(threads);
  Result r;
  const Geometry g = swapped ? SwapSize(sf) : Geometry{120, 90};
  Page src(NewNoisePage(g.w, g.h, sf, 9));
  Page dst(NewNoisePage(swapped ? 400 : 150, 260, df, 13));
  if (swapped) {
    MoveToSwapFile(src);
    MoveToSwapFile(dst);
  }
  Positions pos;
  Watch(dst, &pos);
  const VKR_RECT rc = {3, 5, swapped ? 391 : 141, 251};
  r.status = IMG_PageScaleFromF(dst, &rc, src, 1.25, 0.5, g.w - 3.25, g.h - 1.75, mode);
  IMG_PageGetSize(dst, &r.width, &r.height);
  r.pixels = ReadPixels(dst);
  r.positions = pos.seen;
  return r;
}

TEST_P(ScaleThreadsByFormat, AcrossFormatsFourThreadsGiveTheBytesOfOne) {
  const bool swapped = GetParam();
  for (uint32_t sf = IMG_PF_MONO; sf <= IMG_PF_BGRA32; ++sf) {
    for (uint32_t df = IMG_PF_GRAY8; df <= IMG_PF_BGRA32; ++df) {
      for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
        SCOPED_TRACE(testing::Message() << "from " << sf << " to " << df << " mode " << mode);
        const Result one = ScaleAcross(sf, df, swapped, mode, 1);
        const Result four = ScaleAcross(sf, df, swapped, mode, 4);
        EXPECT_EQ(one.status, IMG_OK);
        EXPECT_TRUE(one == four);
        EXPECT_EQ(four.positions.size(), 246u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndSwapped, ScaleThreadsByFormat, ::testing::Bool());

// A stop request midway: the stop status, the page as it was (size, frame
// buffer, pixels), and no tick after the stopping one.
TEST(ScaleThreads, AStopMidwayLeavesThePageAsItWas) {
  ThreadCount t(4);
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_BGR24, IMG_PF_BGRA32}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " mode " << mode);
      Page page(NewNoisePage(157, 113, format, 3));
      const std::vector<uint8_t> before = ReadPixels(page);
      DFrameBuffer* fb = page.d()->frameBuffer;
      Positions pos;
      pos.stopAt = 100;
      Watch(page, &pos);
      EXPECT_EQ(IMG_PageScale(page, 300, 200, mode), IMG_E_CANCELLED);
      EXPECT_EQ(pos.seen.size(), 100u);
      uint32_t w = 0, h = 0;
      IMG_PageGetSize(page, &w, &h);
      EXPECT_EQ(w, 157u);
      EXPECT_EQ(h, 113u);
      EXPECT_EQ(page.d()->frameBuffer, fb);
      EXPECT_EQ(page.d()->changeFlags, 0u);
      EXPECT_TRUE(ReadPixels(page) == before);
    }
  }
}

// A destination frame buffer that notes the threads its locks come from
// (the locks of a parallel run pass one at a time; the notes are read by
// the progress callback on the caller's thread, hence the mutex).
class NotingFb : public testfb::LimitedFb {
 public:
  using testfb::LimitedFb::LimitedFb;
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    {
      std::lock_guard<std::mutex> g(m);
      threads.insert(std::this_thread::get_id());
    }
    cv.notify_all();
    return testfb::LimitedFb::LockRect(r, access, bits);
  }
  size_t Seen() {
    std::lock_guard<std::mutex> g(m);
    return threads.size();
  }
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> threads;
};

// The first tick (on the caller's thread, outside the locks) waits up to
// 5 s for a second thread to lock the destination, so that a loaded
// machine cannot hide the helpers.
struct WaitForHelpers final : public DCallback {
  NotingFb* fb = nullptr;
  bool waited = false;
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* user) override {
    if (proc) *proc = nullptr;
    if (user) *user = 0;
  }
  void VKR_CALL Start(uint32_t) override {}
  int VKR_CALL Tick(uint32_t) override {
    if (!waited) {
      waited = true;
      std::unique_lock<std::mutex> lk(fb->m);
      fb->cv.wait_for(lk, std::chrono::seconds(5), [&] { return fb->threads.size() > 1; });
    }
    return 1;
  }
  void VKR_CALL Finish() override {}
};

TEST(ScaleThreads, BandsRunOnSeveralThreads) {
  ThreadCount t(4);
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Page src(NewNoisePage(90, 70, IMG_PF_BGR24, 1));
    DFrameBuffer* inner = DMemFrameBuffer_New();
    ASSERT_NE(inner, nullptr);
    NotingFb dst(inner, 1u << 20);
    ASSERT_EQ(dst.InitStore(180, 400, 24, 4), IMG_OK);
    WaitForHelpers progress;
    progress.fb = &dst;
    const VKR_RECT rc = {0, 0, 180, 400};
    ScaleWorker w = SelectScaleWorker(IMG_PF_BGR24, nullptr, IMG_PF_BGR24, nullptr, mode);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w(src.d()->frameBuffer, 0, 0, 90, 70, &dst, &rc, &progress, nullptr), IMG_OK);
    EXPECT_GT(dst.Seen(), 1u);
  }
}

}  // namespace
