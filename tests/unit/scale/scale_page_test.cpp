// IMG_PageScale, IMG_PageScaleFrom and IMG_PageScaleFromF on pages: the
// checks in their order, the capability queries, what happens to the page
// on success and on failure, palettes, snapping, one page as source and
// destination, and swapped pages.
#include <gtest/gtest.h>

#include <vector>

#include "core/page.h"
#include "core/runtime/fault.h"
#include "unit/scale/geometry_test_util.h"
#include "vkrlib30.h"

using geotest::ReadPixels;
using geotest::WritePixels;

namespace {

// Runs the scale calls on real pages, which this wrapper creates and destroys. The tests use the
// public functions, then treat the handle as a PageRecord to force states such as a DC in use and
// to inspect the result. An unchanged frame buffer pointer shows that the store was not replaced,
// and the pixels show what was written. Fields forced to provoke an error are put back before
// later checks or the page's destruction depend on them.
struct Page {
  IMG_PAGE h = nullptr;
  Page(uint32_t w, uint32_t ht, uint32_t format, uint32_t seed = 0) {
    EXPECT_EQ(IMG_PageCreateNew(w, ht, format, 0, &h), 0u);
    // EXPECT does not stop the constructor, so a failed creation must not reach fb(). Seed 0 skips
    // the random fill.
    if (h && seed) geotest::FillRandom(fb(), seed);
  }
  ~Page() { IMG_PageDestroy(h); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  PageRecord* rec() const { return reinterpret_cast<PageRecord*>(h); }
  // Read from the record on each call, so it shows a frame buffer exchanged by the call under
  // test.
  DFrameBuffer* fb() const { return rec()->d.frameBuffer; }
  std::vector<uint8_t> pixels() const { return ReadPixels(fb()); }
};

// Disguises the address of a format code as a page handle. The scale calls answer such a query by
// status and may overwrite the code with the format to convert to.
IMG_PAGE Code(uint32_t* c) { return reinterpret_cast<IMG_PAGE>(c); }

TEST(PageScale, SameSizeDoesNothing) {
  Page p(20, 10, IMG_PF_BGR24, 3);
  DFrameBuffer* before = p.fb();
  // Cleared first, so that a flag seen afterwards can only come from the scale.
  p.rec()->d.changeFlags = 0;
  EXPECT_EQ(IMG_PageScale(p.h, 20, 10, 2), 0u);
  EXPECT_EQ(p.fb(), before);
  EXPECT_EQ(p.rec()->d.changeFlags, 0u);
}

TEST(PageScale, ReplacesThePixelsAndTheSize) {
  Page p(2, 2, IMG_PF_BGR24);
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  WritePixels(p.fb(), px);
  p.rec()->d.changeFlags = 0;
  ASSERT_EQ(IMG_PageScale(p.h, 4, 4, 0), 0u);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(p.h, &w, &h);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(p.rec()->d.changeFlags & 3u, 3u);
  const std::vector<uint8_t> out = p.pixels();
  // Mode 0 turns each source pixel into a 2 x 2 block. For i = 6, row 1 and column 2 map to source
  // row 0 and column 1, so the bytes are 4, 5, 6.
  for (uint32_t i = 0; i < 16; ++i)
    for (uint32_t c = 0; c < 3; ++c)
      EXPECT_EQ(out[i * 3 + c], px[(((i / 4) / 2) * 2 + (i % 4) / 2) * 3 + c]);
}

TEST(PageScale, ChecksInOrder) {
  Page p(8, 8, IMG_PF_GRAY8, 1);
  EXPECT_EQ(IMG_PageScale(nullptr, 4, 4, 0), IMG_E_INVALIDARG);
  // Too large a mode and a negative one give different statuses, as the -1 case below shows.
  EXPECT_EQ(IMG_PageScale(p.h, 4, 4, 3), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageScale(p.h, 0, 4, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageScale(p.h, 4, 0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageScale(p.h, 4, 4, -1), IMG_E_INVALIDFORMAT);  // passes the first test
  // Any non-null value marks the DC as in use here. It is cleared again so that the next status
  // comes from filePageIndex alone.
  p.rec()->dcHandle = reinterpret_cast<void*>(1);
  EXPECT_EQ(IMG_PageScale(p.h, 4, 4, 0), IMG_E_DCINUSE);
  p.rec()->dcHandle = nullptr;
  p.rec()->d.filePageIndex = 0;
  EXPECT_EQ(IMG_PageScale(p.h, 4, 4, 0), IMG_E_NOTDECODED);
  p.rec()->d.filePageIndex = -1;
  Page mono(8, 8, IMG_PF_MONO, 2);
  // Mode 1 refuses a mono page, and the refusal must come before any pixel is touched.
  const std::vector<uint8_t> before = mono.pixels();
  EXPECT_EQ(IMG_PageScale(mono.h, 4, 4, 1), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(mono.pixels(), before);
}

// Status 0 leaves the code as it was, while a needed conversion replaces it. Code 1 passes in mode
// 0 but becomes 5 in mode 1. Mode 5, which a real page would not accept, still gets an answer, and
// so does the unknown code 0x8000: both are given 6.
TEST(PageScale, CapabilityQuery) {
  struct Case {
    uint32_t code;
    int32_t mode;
    uint32_t status, written;
  } cases[] = {
      {1, 1, IMG_W_CONVERSION_NEEDED, 5}, {1, 0, 0, 1}, {2, 2, IMG_W_CONVERSION_NEEDED, 5},
      {4, 2, 0, 4},                       {6, 1, 0, 6}, {7, 0, IMG_W_CONVERSION_NEEDED, 6},
      {3, 5, IMG_W_CONVERSION_NEEDED, 6}, {0x8000, 0, IMG_W_CONVERSION_NEEDED, 6},
  };
  for (const Case& c : cases) {
    uint32_t v = c.code;
    EXPECT_EQ(IMG_PageScale(Code(&v), 1, 1, c.mode), c.status) << c.code << " mode " << c.mode;
    EXPECT_EQ(v, c.written) << c.code << " mode " << c.mode;
  }
  // One more than 16 bits can hold is refused, and the variable is not written.
  uint32_t big = 65536;
  EXPECT_EQ(IMG_PageScale(Code(&big), 1, 1, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(big, 65536u);
}

// A failure or a stop leaves the page exactly as it was.
TEST(PageScale, FailuresLeaveThePage) {
  Page p(30, 20, IMG_PF_BGRA32, 4);
  const std::vector<uint8_t> before = p.pixels();
  DFrameBuffer* fb = p.fb();
  geotest::ProgressProbe probe;
  // The fifth tick returns 0, which cancels the scale partway.
  probe.stopAt = 5;
  IMG_PageSetCallback(p.h, geotest::ProgressProbe::Proc, reinterpret_cast<int64_t>(&probe));
  EXPECT_EQ(IMG_PageScale(p.h, 50, 40, 2), IMG_E_CANCELLED);
  // The probe keeps returning 0 once it has reached stopAt, so leaving it installed would cancel
  // the scales below before they could report a lack of memory.
  IMG_PageSetCallback(p.h, nullptr, 0);
  auto unchanged = [&] {
    EXPECT_EQ(p.fb(), fb);
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(p.h, &w, &h);
    EXPECT_EQ(w, 30u);
    EXPECT_EQ(h, 20u);
    EXPECT_EQ(p.pixels(), before);
  };
  unchanged();
  // Every allocation in turn, until the scale gets through.
  uint32_t failures = 0;
  // Moves the failure one allocation further each round, and the first success ends the loop.
  for (uint32_t n = 1; n < 50; ++n) {
    VkrFaultArm(n);
    const uint32_t st = IMG_PageScale(p.h, 50, 40, 1);
    // Disarmed at once, so that the checks run with no failure pending.
    VkrFaultArm(0);
    if (st == 0) break;
    EXPECT_EQ(st, IMG_E_OUTOFMEMORY) << n;
    unchanged();
    ++failures;
  }
  // Without this, a scale that succeeds in the first round would pass having tested no failure.
  EXPECT_GT(failures, 0u);
}

// Goes through three stages: no function table, a table without SetPictureSize, and one with it.
// In the last, the handler receives the requested size and its status comes back unaltered.
TEST(PageScale, VectorPagesGoToTheirHandler) {
  Page p(10, 10, IMG_PF_GRAY8);
  PageRecord* r = p.rec();
  r->d.pixelFormat = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageScale(p.h, 5, 5, 0), IMG_E_WRONGSTATE);
  VectorFunctions vf = {};
  vf.size = sizeof(vf);
  r->vectorFunctions = &vf;
  EXPECT_EQ(IMG_PageScale(p.h, 5, 5, 0), 0x820304B1u);
  // Static, because a lambda that converts to a plain function pointer cannot capture locals.
  static uint32_t seen[2];
  vf.SetPictureSize = [](PageDescriptor*, uint32_t w, uint32_t h) -> uint32_t {
    seen[0] = w;
    seen[1] = h;
    return 0x12345u;
  };
  EXPECT_EQ(IMG_PageScale(p.h, 7, 9, 1), 0x12345u);
  EXPECT_EQ(seen[0], 7u);
  EXPECT_EQ(seen[1], 9u);
  // vf is destroyed before the page, so the record must let go of it first.
  r->vectorFunctions = nullptr;
  r->d.pixelFormat = IMG_PF_GRAY8;
}

TEST(PageScaleFrom, OnePageDisjointAndOverlapping) {
  Page p(40, 20, IMG_PF_GRAY8, 5);
  const std::vector<uint8_t> before = p.pixels();
  VKR_RECT from = {0, 0, 10, 10}, to = {20, 5, 30, 15};
  ASSERT_EQ(IMG_PageScaleFrom(p.h, &to, p.h, &from, 0), 0u);
  const std::vector<uint8_t> after = p.pixels();
  // Equal window sizes in mode 0 give an exact copy: source byte 0 lands at 5 * 40 + 20 = 220.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(after[(y + 5) * 40 + x + 20], before[y * 40 + x]);
  VKR_RECT touching = {10, 0, 20, 10};  // shares an edge only: disjoint
  EXPECT_EQ(IMG_PageScaleFrom(p.h, &touching, p.h, &from, 1), 0u);
  // The two windows share the single pixel at (9, 9), which is enough to be refused.
  VKR_RECT overlap = {9, 9, 19, 19};
  EXPECT_EQ(IMG_PageScaleFrom(p.h, &overlap, p.h, &from, 0), IMG_E_INVALIDARG);
  // A fractional window's hull counts.
  EXPECT_EQ(IMG_PageScaleFromF(p.h, &touching, p.h, 0, 0, 10.5, 10, 0), IMG_E_INVALIDARG);
}

TEST(PageScaleFrom, SnapsAHairOutsideTheSource) {
  Page src(100, 10, IMG_PF_GRAY8, 6), dst(100, 10, IMG_PF_GRAY8);
  // A start this close to 0 counts as 0, so the result is an exact copy, while -0.01 below is a
  // real overshoot.
  ASSERT_EQ(IMG_PageScaleFromF(dst.h, nullptr, src.h, -1e-13, 0, 100, 10, 0), 0u);
  EXPECT_EQ(dst.pixels(), src.pixels());
  EXPECT_EQ(IMG_PageScaleFromF(dst.h, nullptr, src.h, -0.01, 0, 100, 10, 0), IMG_E_INVALIDARG);
  // Doubles near 100 are about 1.4e-14 apart, so the added 1e-13 is not lost in rounding and the
  // far edge is really tested.
  EXPECT_EQ(IMG_PageScaleFromF(dst.h, nullptr, src.h, 0, 0, 100 + 1e-13, 10, 1), 0u);
}

TEST(PageScaleFrom, ChecksInOrder) {
  // Both pages are 10 x 10, so a coordinate of 11 or below 0 in the table leaves the page.
  Page src(10, 10, IMG_PF_BGR24, 7), dst(10, 10, IMG_PF_BGR24);
  VKR_RECT in = {0, 0, 10, 10};
  struct Case {
    VKR_RECT from, to;
    int32_t mode;
    uint32_t status;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 3, IMG_E_INVALIDARG},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, -1, IMG_E_INVALIDFORMAT},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, 0, IMG_E_INVALIDARG},
      {{0, 0, 10, 10}, {3, 3, 3, 8}, 0, IMG_E_INVALIDARG},
      {{0, 0, 11, 10}, {0, 0, 10, 10}, 0, IMG_E_INVALIDARG},
      {{-1, 0, 10, 10}, {0, 0, 10, 10}, 0, IMG_E_INVALIDARG},
      {{0, 0, 10, 10}, {0, 0, 10, 11}, 0, IMG_E_INVALIDARG},
      {{0, 0, 10, 10}, {-2, 0, 5, 5}, 0, IMG_E_INVALIDARG},
      {{5, 0, 2, 10}, {0, 0, 10, 10}, 0, IMG_E_INVALIDARG},  // reversed
  };
  for (const Case& c : cases)
    EXPECT_EQ(IMG_PageScaleFrom(dst.h, &c.to, src.h, &c.from, c.mode), c.status)
        << c.from.left << "," << c.from.right << " -> " << c.to.left << "," << c.to.right;
  EXPECT_EQ(IMG_PageScaleFrom(nullptr, &in, src.h, &in, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageScaleFrom(dst.h, &in, nullptr, &in, 0), IMG_E_INVALIDARG);
  // The source is tested before the destination.
  src.rec()->d.filePageIndex = 0;
  // Both pages are now unusable for different reasons, so the status tells which one was examined
  // first.
  dst.rec()->dcHandle = reinterpret_cast<void*>(1);
  EXPECT_EQ(IMG_PageScaleFrom(dst.h, &in, src.h, &in, 0), IMG_E_NOTDECODED);
  src.rec()->d.filePageIndex = -1;
  EXPECT_EQ(IMG_PageScaleFrom(dst.h, &in, src.h, &in, 0), IMG_E_DCINUSE);
  dst.rec()->dcHandle = nullptr;
  Page mono(10, 10, IMG_PF_MONO);
  EXPECT_EQ(IMG_PageScaleFrom(mono.h, &in, src.h, &in, 0), IMG_E_INVALIDFORMAT);
}

TEST(PageScaleFrom, LeavesTheDestinationsSizeFormatAndFlags) {
  Page src(16, 16, IMG_PF_GRAY8, 8), dst(30, 30, IMG_PF_BGRA32, 9);
  dst.rec()->d.changeFlags = 0;
  DFrameBuffer* fb = dst.fb();
  VKR_RECT to = {2, 3, 25, 20};
  // The null source window takes the whole 16 x 16 page into a window of 23 x 17, with gray
  // converted to the destination's format.
  ASSERT_EQ(IMG_PageScaleFrom(dst.h, &to, src.h, nullptr, 2), 0u);
  EXPECT_EQ(dst.fb(), fb);
  // Unlike IMG_PageScale, which sets the two low flags, writing into a window reports no change.
  EXPECT_EQ(dst.rec()->d.changeFlags, 0u);
  EXPECT_EQ(dst.rec()->d.pixelFormat, IMG_PF_BGRA32);
}

TEST(PageScaleFrom, IndexedSourcesReadTheirPalette) {
  Page src(2, 1, IMG_PF_INDEX8), dst(2, 1, IMG_PF_BGRA32);
  src.rec()->d.palette[0] = {1, 2, 3, 0};
  src.rec()->d.palette[7] = {200, 150, 100, 0};
  // Makes index 7 the last colour in use.
  src.rec()->d.bitmapInfo.biClrUsed = 8;
  WritePixels(src.fb(), {7, 0});
  ASSERT_EQ(IMG_PageScaleFrom(dst.h, nullptr, src.h, nullptr, 1), 0u);
  // The alpha is 255 although the fourth byte of both palette entries is 0.
  EXPECT_EQ(dst.pixels(), (std::vector<uint8_t>{200, 150, 100, 255, 1, 2, 3, 255}));
  // A gray page's bytes are its gray levels.
  Page gray(2, 1, IMG_PF_GRAY8), rgb(2, 1, IMG_PF_BGR24);
  WritePixels(gray.fb(), {7, 0});
  ASSERT_EQ(IMG_PageScaleFrom(rgb.h, nullptr, gray.h, nullptr, 0), 0u);
  EXPECT_EQ(rgb.pixels(), (std::vector<uint8_t>{7, 7, 7, 0, 0, 0}));
}

// Codes may stand in for both pages or for just one beside a real page. In these cases a needed
// conversion is reported by changing the destination's code, and the source's code stays as given.
TEST(PageScaleFrom, CapabilityQueryInEitherSlot) {
  Page gray(4, 4, IMG_PF_GRAY8);
  uint32_t d = 1, s = 3;
  EXPECT_EQ(IMG_PageScaleFrom(Code(&d), nullptr, Code(&s), nullptr, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(d, 3u);
  EXPECT_EQ(s, 3u);
  d = 1;
  EXPECT_EQ(IMG_PageScaleFromF(Code(&d), nullptr, gray.h, 0, 0, 1, 1, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(d, 3u);
  uint32_t s2 = 1;
  EXPECT_EQ(IMG_PageScaleFrom(gray.h, nullptr, Code(&s2), nullptr, 2), 0u);
  EXPECT_EQ(s2, 1u);
  uint32_t s3 = 4, d3 = 2;
  EXPECT_EQ(IMG_PageScaleFrom(Code(&d3), nullptr, Code(&s3), nullptr, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(s3, 4u);
  EXPECT_EQ(d3, 6u);
  uint32_t big = 70000;
  EXPECT_EQ(IMG_PageScaleFrom(gray.h, nullptr, Code(&big), nullptr, 0), IMG_E_INVALIDARG);
}

// A page whose pixels live in a swap file scales to the bytes of one in
// memory, for every format and mode it takes.
TEST(PageScale, SwappedPagesGiveTheBytesOfMemory) {
  for (uint32_t f = 1; f <= 6; ++f) {
    for (int32_t mode = 0; mode <= 2; ++mode) {
      // Formats 1 and 2 are compared in mode 0 only.
      if (mode > 0 && f < 3) continue;
      Page mem(800, 700, f, 10 + f), swapped(800, 700, f);
      WritePixels(swapped.fb(), geotest::ReadPixels(mem.fb(), true));
      ASSERT_EQ(IMG_PageSetSwapParamsW(swapped.h, nullptr, 0x10000, 0x10000, 1), 0u);
      ASSERT_EQ(IMG_PageSwapToDisk(swapped.h, 0), 0u);
      // Stops here if the page is not in a file, since the comparison would then be between two
      // pages in memory.
      ASSERT_EQ(swapped.fb()->GetType(), VKR_FB_FILE);
      // The new size is wider but lower, so one call enlarges across and shrinks down.
      ASSERT_EQ(IMG_PageScale(mem.h, 1100, 500, mode), 0u);
      ASSERT_EQ(IMG_PageScale(swapped.h, 1100, 500, mode), 0u);
      // The result must stay in a file and not move into memory.
      EXPECT_EQ(swapped.fb()->GetType(), VKR_FB_FILE);
      EXPECT_EQ(swapped.pixels(), mem.pixels()) << "format " << f << " mode " << mode;
    }
  }
}

}  // namespace
