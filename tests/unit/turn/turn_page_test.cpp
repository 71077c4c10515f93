// IMG_PageRotate and IMG_PageFlip on pages: checks, capability queries,
// sizes and change flags, failures that leave the page, swapped pages.
#include <gtest/gtest.h>

#include <vector>

#include "core/page.h"
#include "core/runtime/fault.h"
#include "unit/scale/geometry_test_util.h"
#include "vkrlib30.h"

using geotest::ReadPixels;

namespace {

// Runs the page calls for quarter turns, half turns and flips, and checks both the pixels and the
// page's bookkeeping. A Page owns one handle from constructor to destructor and fills it from a
// seed, so two pages of equal size, format and seed start with the same pixels and one can serve
// as reference for the other. Tests reach behind the handle to the PageRecord, either to clear the
// change flags or to put the page in a state the calls must refuse. A field changed to provoke a
// refusal is set back before the page is destroyed.
struct Page {
  IMG_PAGE h = nullptr;
  Page(uint32_t w, uint32_t ht, uint32_t format, uint32_t seed) {
    // A constructor cannot use the ASSERT macros, so a failed creation is only recorded and the
    // fill is skipped for a null handle.
    EXPECT_EQ(IMG_PageCreateNew(w, ht, format, 0, &h), 0u);
    if (h) geotest::FillRandom(fb(), seed);
  }
  ~Page() { IMG_PageDestroy(h); }
  // A copy would destroy the same handle a second time.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  PageRecord* rec() const { return reinterpret_cast<PageRecord*>(h); }
  DFrameBuffer* fb() const { return rec()->d.frameBuffer; }
  std::vector<uint8_t> pixels() const { return ReadPixels(fb()); }
  void size(uint32_t* w, uint32_t* ht) const { IMG_PageGetSize(h, w, ht); }
};

// For a capability query the address of a number takes the place of the page; the call reads the
// code there and may write another one back.
IMG_PAGE Code(uint32_t* c) { return reinterpret_cast<IMG_PAGE>(c); }

TEST(PageRotate, SizesAndChangeFlags) {
  // Directions 0 and 2 are the quarter turns, which exchange the sides; 1 is the half turn.
  for (uint32_t dir : {0u, 2u}) {
    Page p(7, 3, IMG_PF_BGR24, 1);
    // Cleared first, so that the value read afterwards comes from the turn alone.
    p.rec()->d.changeFlags = 0;
    ASSERT_EQ(IMG_PageRotate(p.h, dir), 0u);
    uint32_t w, h;
    p.size(&w, &h);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 7u);
    // A quarter turn sets both low bits, while the half turn and the flip below, which keep the
    // size, set only the lowest.
    EXPECT_EQ(p.rec()->d.changeFlags, 3u);
  }
  Page p(7, 3, IMG_PF_MONO, 2);
  p.rec()->d.changeFlags = 0;
  DFrameBuffer* fb = p.fb();
  ASSERT_EQ(IMG_PageRotate(p.h, 1), 0u);
  EXPECT_EQ(p.fb(), fb);  // in place
  EXPECT_EQ(p.rec()->d.changeFlags, 1u);
  p.rec()->d.changeFlags = 0;
  ASSERT_EQ(IMG_PageFlip(p.h, 0), 0u);
  EXPECT_EQ(p.rec()->d.changeFlags, 1u);
}

TEST(PageRotate, TwoQuarterTurnsAreAHalfTurn) {
  for (uint32_t f = 1; f <= 6; ++f) {
    Page a(33, 18, f, 3 + f), b(33, 18, f, 3 + f);
    // The size goes from 33 x 18 to 18 x 33 and back, so the rows can be compared directly with
    // those of b.
    ASSERT_EQ(IMG_PageRotate(a.h, 0), 0u);
    ASSERT_EQ(IMG_PageRotate(a.h, 0), 0u);
    ASSERT_EQ(IMG_PageRotate(b.h, 1), 0u);
    EXPECT_EQ(a.pixels(), b.pixels()) << "format " << f;
    // Pixel (x, y) now lies at (32 - x, 17 - y); flip 0 restores x and flip 1 restores y.
    ASSERT_EQ(IMG_PageFlip(a.h, 0), 0u);
    ASSERT_EQ(IMG_PageFlip(a.h, 1), 0u);  // a half turn undone
    Page c(33, 18, f, 3 + f);
    EXPECT_EQ(a.pixels(), c.pixels()) << "format " << f;
  }
}

TEST(PageRotate, ChecksAndUnknownDirections) {
  Page p(5, 4, IMG_PF_GRAY8, 5);
  const std::vector<uint8_t> before = p.pixels();
  EXPECT_EQ(IMG_PageRotate(p.h, 3), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(p.pixels(), before);
  uint32_t w, h;
  p.size(&w, &h);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(IMG_PageRotate(nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFlip(nullptr, 0), IMG_E_INVALIDARG);
  // A page index of 2 makes the page count as still waiting in its file; -1 below takes that back.
  p.rec()->d.filePageIndex = 2;
  EXPECT_EQ(IMG_PageRotate(p.h, 0), IMG_E_NOTDECODED);
  EXPECT_EQ(IMG_PageFlip(p.h, 1), IMG_E_NOTDECODED);
  p.rec()->d.filePageIndex = -1;
  // Any non-null value counts as a device context in use. This one is not a real handle, so it is
  // cleared again before the page is destroyed.
  p.rec()->dcHandle = reinterpret_cast<void*>(1);
  EXPECT_EQ(IMG_PageRotate(p.h, 0), IMG_E_DCINUSE);
  EXPECT_EQ(IMG_PageFlip(p.h, 0), IMG_E_DCINUSE);
  p.rec()->dcHandle = nullptr;
  p.rec()->d.pixelFormat = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageRotate(p.h, 1), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageFlip(p.h, 1), IMG_E_INVALIDFORMAT);
  p.rec()->d.pixelFormat = IMG_PF_GRAY8;
  // Compared once more at the end, since none of the refused calls may have touched the pixels.
  EXPECT_EQ(p.pixels(), before);
}

TEST(PageRotate, CapabilityQueries) {
  struct Case {
    uint32_t code, arg;
    bool flip;
    uint32_t status;
  } cases[] = {
      {1, 0, false, 0}, {6, 2, false, 0}, {3, 3, false, IMG_W_CONVERSION_NEEDED},
      {7, 0, false, IMG_W_CONVERSION_NEEDED}, {0x8000, 1, false, IMG_W_CONVERSION_NEEDED},
      {1, 0, true, 0}, {6, 0, true, 0}, {0, 0, true, IMG_W_CONVERSION_NEEDED},
      {7, 0, true, IMG_W_CONVERSION_NEEDED},
      // Upside down: every code but a vector page's.
      {0, 1, true, 0}, {7, 1, true, 0}, {65535, 5, true, 0}, {0x8000, 1, true, IMG_W_CONVERSION_NEEDED},
  };
  for (const Case& c : cases) {
    uint32_t v = c.code;
    const uint32_t st = c.flip ? IMG_PageFlip(Code(&v), c.arg) : IMG_PageRotate(Code(&v), c.arg);
    EXPECT_EQ(st, c.status) << c.code << " " << c.arg << (c.flip ? " flip" : " rotate");
    // An accepted code stays as it was, a refused one is replaced by 6: rotating code 7 returns
    // the conversion warning and leaves 6 in v.
    EXPECT_EQ(v, c.status ? 6u : c.code);
  }
  // One above 65535, which the table still accepts for a flip: larger numbers are an invalid
  // argument, not a request for conversion.
  uint32_t big = 65536;
  EXPECT_EQ(IMG_PageRotate(Code(&big), 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFlip(Code(&big), 1), IMG_E_INVALIDARG);
}

TEST(PageRotate, AFailedQuarterTurnLeavesThePage) {
  Page p(40, 30, IMG_PF_BGRA32, 6);
  const std::vector<uint8_t> before = p.pixels();
  DFrameBuffer* fb = p.fb();
  uint32_t failures = 0;
  // Each round lets the failure strike one step later, until the turn gets through and ends the
  // loop.
  for (uint32_t n = 1; n < 50; ++n) {
    VkrFaultArm(n);
    const uint32_t st = IMG_PageRotate(p.h, 2);
    // Disarmed before the checks, so that reading the pixels cannot run into the fault.
    VkrFaultArm(0);
    if (st == 0) break;
    EXPECT_EQ(st, IMG_E_OUTOFMEMORY);
    // The old frame buffer has to stay in place until the turned one is complete.
    EXPECT_EQ(p.fb(), fb);
    EXPECT_EQ(p.pixels(), before);
    ++failures;
  }
  // Without a single failure the loop would have proved nothing.
  EXPECT_GT(failures, 0u);
}

// A progress callback that asks to stop does not stop a turn.
TEST(PageRotate, StopRequestsAreNotExamined) {
  Page p(40, 30, IMG_PF_GRAY8, 7), q(40, 30, IMG_PF_GRAY8, 7);
  geotest::ProgressProbe probe;
  probe.stopAt = 1;
  IMG_PageSetCallback(p.h, geotest::ProgressProbe::Proc, reinterpret_cast<int64_t>(&probe));
  EXPECT_EQ(IMG_PageRotate(p.h, 1), 0u);
  EXPECT_EQ(IMG_PageFlip(p.h, 1), 0u);
  EXPECT_EQ(IMG_PageFlip(p.h, 0), 0u);  // together the identity
  EXPECT_EQ(p.pixels(), q.pixels());
  EXPECT_GT(probe.ticks, 1u);
}

TEST(PageRotate, SwappedPagesTurnLikePagesInMemory) {
  for (uint32_t f = 1; f <= 6; ++f) {
    for (uint32_t dir : {0u, 1u, 2u}) {
      Page mem(900, 700, f, 20 + f), swapped(900, 700, f, 20 + f);
      ASSERT_EQ(IMG_PageSetSwapParamsW(swapped.h, nullptr, 0x10000, 0x10000, 1), 0u);
      ASSERT_EQ(IMG_PageSwapToDisk(swapped.h, 0), 0u);
      ASSERT_EQ(IMG_PageRotate(mem.h, dir), 0u);
      ASSERT_EQ(IMG_PageRotate(swapped.h, dir), 0u);
      // A quarter turn changes the shape of the frame buffer, and the page must still be backed by
      // a swap file afterwards.
      EXPECT_EQ(swapped.fb()->GetType(), VKR_FB_FILE);
      EXPECT_EQ(swapped.pixels(), mem.pixels()) << "format " << f << " direction " << dir;
      // Direction 1 is followed by flip 1 and the other two by flip 0, so both flips also run on
      // swapped pages.
      ASSERT_EQ(IMG_PageFlip(mem.h, dir == 1), 0u);
      ASSERT_EQ(IMG_PageFlip(swapped.h, dir == 1), 0u);
      EXPECT_EQ(swapped.pixels(), mem.pixels()) << "format " << f << " flip " << (dir == 1);
    }
  }
}

}  // namespace
