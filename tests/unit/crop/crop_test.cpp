// Cropping and the crop-box search over every format, in memory, in swap
// files and behind small lock limits.
#include <gtest/gtest.h>

#include <tuple>

#include "core/runtime/fault.h"
#include "unit/channels/limited_locks.h"

using namespace fixture;

namespace {

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

// Packed rows of r cut out of a page's packed rows (1-bit: realigned, the
// padding bits of the last byte clear).
std::vector<uint8_t> CutOut(uint32_t format, uint32_t rowBytes, std::vector<uint8_t> bytes, const VKR_RECT& r) {
  const uint32_t bpp = Bpp(format);
  Packed src{bytes, rowBytes, bpp};
  const uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
  const uint32_t rb = (w * bpp + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rb) * h, 0);
  Packed dst{out, rb, bpp};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (format == IMG_PF_MONO)
        dst.setBit(x, y, src.bit(r.left + x, r.top + y));
      else
        memcpy(dst.at(x, y), src.at(r.left + x, r.top + y), bpp / 8);
    }
  return out;
}

// The rows of the page as the crop leaves them, padding bits of 1-bit rows
// cleared (the crop clears them; the reference cannot know them otherwise).
std::vector<uint8_t> CleanPixels(IMG_PAGE p) {
  std::vector<uint8_t> px = ReadPixels(p);
  const PageDescriptor* d = &Rec(p)->d;
  if (d->pixelFormat == IMG_PF_MONO && PageWidth(d) % 8) {
    const uint32_t rb = RowBytes(p);
    for (size_t i = rb - 1; i < px.size(); i += rb) px[i] &= static_cast<uint8_t>(0xFF00u >> (PageWidth(d) % 8));
  }
  return px;
}

class CropByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(CropByFormat, RectanglesInsideAndAcrossTheEdges) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  const int32_t w = static_cast<int32_t>(g.w), h = static_cast<int32_t>(g.h);
  const VKR_RECT rects[] = {{0, 0, w, h}, {3, 1, 10, 4}, {-4, -4, 11, 3}, {w - 3, h - 2, w + 5, h + 5},
                            {5, 2, w - 1, h}, {w - 1, 0, w, 1}};
  for (const VKR_RECT& given : rects) {
    SCOPED_TRACE(::testing::Message() << given.left << "," << given.top << "," << given.right << "," << given.bottom);
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    const uint32_t rowBytes = RowBytes(page);
    VKR_RECT r;
    ASSERT_TRUE(Clip(page, &given, &r));
    ASSERT_EQ(IMG_PageCrop(page, &given), IMG_OK);
    EXPECT_EQ(PageWidth(page.d()), static_cast<uint32_t>(r.right - r.left));
    EXPECT_EQ(PageHeight(page.d()), static_cast<uint32_t>(r.bottom - r.top));
    EXPECT_EQ(page.d()->frameBuffer->GetWidth(), static_cast<uint32_t>(r.right - r.left));
    EXPECT_EQ(page.d()->changeFlags & 3u, 3u);
    EXPECT_EQ(page.d()->pixelFormat, format);
    EXPECT_EQ(CleanPixels(page), CutOut(format, rowBytes, before.pixels, r));
    const Snapshot after = Take(page);
    EXPECT_EQ(after.palette, before.palette);
    EXPECT_EQ(after.used, before.used);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CropByFormat, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

TEST(Crop, MissingOutsideAndRefused) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(page);
  EXPECT_EQ(IMG_PageCrop(page, nullptr), IMG_OK);
  const VKR_RECT outside = {20, 0, 30, 3}, empty = {2, 2, 2, 5};
  EXPECT_EQ(IMG_PageCrop(page, &outside), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageCrop(page, &empty), IMG_E_INVALIDARG);
  EXPECT_TRUE(Take(page) == before);
  const VKR_RECT r = {1, 1, 3, 3};
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageCrop(page, nullptr), IMG_OK);  // nothing asked: nothing checked
    EXPECT_EQ(IMG_PageCrop(page, &r), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageCrop(page, &r), IMG_E_DCINUSE);
  }
  NotAPage notPage;
  EXPECT_EQ(IMG_PageCrop(AsPage(&notPage), &r), IMG_E_INVALIDARG);
  for (uint32_t f = 1; f <= 6; ++f) {
    const Answer a = Ask(f, [&](IMG_PAGE q) { return IMG_PageCrop(q, &r); });
    EXPECT_EQ(a.status, IMG_OK);
    const Answer b = Ask(f, [&](IMG_PAGE q) { VKR_RECT box; return IMG_PageFindCropBox(q, &box, 0, 0); });
    EXPECT_EQ(b.status, IMG_OK);
  }
  const Answer v = Ask(IMG_PF_VECTOR, [&](IMG_PAGE q) { return IMG_PageCrop(q, &r); });
  EXPECT_EQ(v.status, IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(v.code, IMG_PF_BGRA32);
  EXPECT_TRUE(Take(page) == before);
}

TEST(Crop, OneBitBandsRealignedBehindSmallLimits) {
  // Left edges off the byte grid; the source hands out 2 rows per lock.
  for (int32_t left : {1, 3, 7, 8, 13}) {
    SCOPED_TRACE(left);
    Page page(NewNoisePage(77, 9, IMG_PF_MONO, 5));
    const std::vector<uint8_t> before = ReadPixels(page);
    const uint32_t rowBytes = RowBytes(page);
    const VKR_RECT r = {left, 1, 70, 8};
    LockLog log;
    ASSERT_EQ(WithLimits(page, 77, 2, [](LimitedLocks&) {}, [&] { return IMG_PageCrop(page, &r); }, &log), IMG_OK);
    EXPECT_TRUE(log.released);  // the old frame buffer went
    EXPECT_EQ(PageWidth(page.d()), 70u - left);
    EXPECT_EQ(CleanPixels(page), CutOut(IMG_PF_MONO, rowBytes, before, r));
    // The first pixel of each row is the source's column r.left.
    std::vector<uint8_t> src = before;
    Packed sp{src, rowBytes, 1};
    uint32_t v = 0;
    ASSERT_EQ(IMG_PageGetPixelIndex(page, 0, 0, &v), IMG_OK);
    EXPECT_EQ(v, sp.bit(left, 1) ? 1u : 0u);
  }
}

TEST(Crop, AFailedLockLeavesThePage) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_BGR24}) {
    Page page(NewTestPage(format, false));
    const Snapshot before = Take(page);
    DFrameBuffer* fb = page.d()->frameBuffer;
    const VKR_RECT r = {1, 0, 9, 5};
    const uint32_t st = WithLimits(page, 1000, 1, [](LimitedLocks& l) { l.failAt = 3; },
                                   [&] { return IMG_PageCrop(page, &r); });
    EXPECT_EQ(st, 0x8203ABCDu);
    EXPECT_EQ(page.d()->frameBuffer, fb);
    EXPECT_TRUE(Take(page) == before);
  }
}

TEST(Crop, NoMemoryLeavesThePage) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_BGRA32}) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(::testing::Message() << format << (swapped ? " swapped" : ""));
      const VKR_RECT r = {3, 1, 11, 5};
      uint32_t requests = 0;
      {
        Page page(NewTestPage(format, swapped));
        VkrFaultArm(0xFFFFFFFFu);
        const uint32_t st = IMG_PageCrop(page, &r);
        requests = VkrFaultRequests();
        VkrFaultArm(0);
        ASSERT_EQ(st, IMG_OK);
      }
      for (uint32_t k = 1; k <= requests; ++k) {
        Page page(NewTestPage(format, swapped));
        const Snapshot before = Take(page);
        VkrFaultArm(k);
        const uint32_t st = IMG_PageCrop(page, &r);
        VkrFaultArm(0);
        if (IMG_FAILED(st)) {
          EXPECT_EQ(st, IMG_E_OUTOFMEMORY) << k;
          EXPECT_TRUE(Take(page) == before) << k;
        } else {
          EXPECT_EQ(PageWidth(page.d()), 8u) << k;
        }
      }
    }
  }
}

// ---- the crop-box search ------------------------------------------------------------

// The box of the pixels whose compared bytes differ from bg (format 1: the
// bit; 2, 3: the byte; 4: the gray byte; 5, 6: blue, green, red).
VKR_RECT ReferenceBox(IMG_PAGE p, const uint8_t* bg) {
  std::vector<uint8_t> bytes = ReadPixels(p);
  const uint32_t format = Rec(p)->d.pixelFormat;
  Packed px{bytes, RowBytes(p), Bpp(format)};
  const int32_t w = static_cast<int32_t>(PageWidth(&Rec(p)->d)), h = static_cast<int32_t>(PageHeight(&Rec(p)->d));
  VKR_RECT box = {w, h, 0, 0};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool differs;
      if (format == IMG_PF_MONO)
        differs = px.bit(x, y) != (bg[0] != 0);
      else if (format <= IMG_PF_GRAYA16)
        differs = *px.at(x, y) != bg[0];
      else
        differs = memcmp(px.at(x, y), bg, 3) != 0;
      if (!differs) continue;
      if (x < box.left) box.left = x;
      if (y < box.top) box.top = y;
      if (x + 1 > box.right) box.right = x + 1;
      if (y + 1 > box.bottom) box.bottom = y + 1;
    }
  if (box.right == 0) box = {0, 0, w, h};
  return box;
}

// A page of the background with content pixels at the given places (x, y):
// each gets the complement of the background; alpha bytes get noise.
void Paint(IMG_PAGE p, const uint8_t* bg, const std::vector<std::pair<int32_t, int32_t>>& content) {
  const uint32_t format = Rec(p)->d.pixelFormat;
  std::vector<uint8_t> bytes = ReadPixels(p);
  Packed px{bytes, RowBytes(p), Bpp(format)};
  const uint32_t w = PageWidth(&Rec(p)->d), h = PageHeight(&Rec(p)->d), n = BytesPerPixel(format);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (format == IMG_PF_MONO) {
        px.setBit(x, y, bg[0] != 0);
        continue;
      }
      const uint8_t alpha = px.at(x, y)[n - 1];
      memcpy(px.at(x, y), bg, n);
      if (format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32) px.at(x, y)[n - 1] = alpha;  // alpha: not compared
    }
  for (const auto& c : content) {
    if (format == IMG_PF_MONO)
      px.setBit(c.first, c.second, bg[0] == 0);
    else
      px.at(c.first, c.second)[(c.first + c.second) % (n > 2 ? 3 : 1)] ^= 0x81;
  }
  WritePixels(p, bytes);
}

class BoxByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(BoxByFormat, MatchesTheReference) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  const int32_t w = static_cast<int32_t>(g.w), h = static_cast<int32_t>(g.h);
  // Background bytes and how the call names them.
  uint8_t bg[4] = {0xC8, 0x64, 0x32, 0x00};
  uint32_t colour = 0x00C86432, flags = 0;  // COLORREF of blue 0xC8, green 0x64, red 0x32
  if (format == IMG_PF_MONO) bg[0] = 1, colour = 1, flags = 1;
  if (format >= IMG_PF_INDEX8 && format <= IMG_PF_GRAYA16) bg[0] = 9, colour = 9, flags = 1;
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> layouts = {
      {},
      {{w / 2, h / 2}},
      {{0, 0}},
      {{w - 1, h - 1}},
      {{3, 1}, {w - 2, h - 3}, {w / 3, h - 1}},
      {{5, 2}, {0, h / 2}, {w - 1, h / 2 + 1}, {7, h - 2}},  // the edges reached in middle rows
      {{9, 0}, {10, 0}, {w - 9, 0}},
      {{8, 3}, {15, 3}, {16, 4}, {w - 8, 2}},  // byte edges of 1-bit rows
  };
  for (size_t i = 0; i < layouts.size(); ++i) {
    SCOPED_TRACE(i);
    Page page(NewTestPage(format, swapped));
    Paint(page, bg, layouts[i]);
    const Snapshot before = Take(page);
    VKR_RECT box = {-1, -1, -1, -1};
    ASSERT_EQ(IMG_PageFindCropBox(page, &box, colour, flags), IMG_OK);
    const VKR_RECT want = ReferenceBox(page, bg);
    EXPECT_EQ(box.left, want.left);
    EXPECT_EQ(box.top, want.top);
    EXPECT_EQ(box.right, want.right);
    EXPECT_EQ(box.bottom, want.bottom);
    if (layouts[i].size() == 1) {  // one pixel: its own box
      EXPECT_EQ(box.left, layouts[i][0].first);
      EXPECT_EQ(box.bottom, layouts[i][0].second + 1);
    }
    // Narrow locks (pieces of 16 columns) find the same box.
    VKR_RECT narrow = {};
    ASSERT_EQ(WithLimits(page, 16, 1, [&] { return IMG_PageFindCropBox(page, &narrow, colour, flags); }), IMG_OK);
    EXPECT_EQ(memcmp(&narrow, &box, sizeof box), 0);
    EXPECT_TRUE(Take(page) == before);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BoxByFormat, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

TEST(CropBox, BackgroundFromThePalette) {
  Page page(NewNoisePage(30, 6, IMG_PF_INDEX8, 1, 16));
  // Entry 3 is (blue 12, green 24, red 48): all but one pixel use it.
  std::vector<uint8_t> px(30 * 6, 3);
  px[2 * 30 + 17] = 4;
  WritePixels(page, px);
  VKR_RECT box = {1, 1, 1, 1};
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0x000C1830, 0), IMG_OK);  // exact
  EXPECT_EQ(box.left, 17);
  EXPECT_EQ(box.top, 2);
  EXPECT_EQ(box.right, 18);
  EXPECT_EQ(box.bottom, 3);
  // Absent colour: refused, result zeros; nearest: entry 3 again.
  box = {1, 1, 1, 1};
  EXPECT_EQ(IMG_PageFindCropBox(page, &box, 0x000D1A31, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0x000D1A31, 2), IMG_OK);
  EXPECT_EQ(box.left, 17);
  // Direct values: an index above 255 (above 1 for 1-bit pages) is refused.
  EXPECT_EQ(IMG_PageFindCropBox(page, &box, 256, 1), IMG_E_INVALIDARG);
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 4, 1), IMG_OK);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 30);
  Page mono(NewTestPage(IMG_PF_MONO, false));
  EXPECT_EQ(IMG_PageFindCropBox(mono, &box, 2, 1), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFindCropBox(mono, &box, 0x00FFFFFF, 0), IMG_OK);  // white is entry 1
  EXPECT_EQ(IMG_PageFindCropBox(mono, nullptr, 1, 1), IMG_E_INVALIDARG);
}

TEST(CropBox, AlphaIsNotCompared) {
  Page page(NewNoisePage(12, 5, IMG_PF_BGRA32, 3));
  const uint8_t bg[4] = {1, 2, 3, 0};
  Paint(page, bg, {});
  VKR_RECT box;
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0x00030201, 0), IMG_OK);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 5);
  EXPECT_EQ(box.left | box.top, 0);
}

TEST(CropBox, StoppedAndFailedSearches) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const uint8_t bg[3] = {0, 0, 0};
  Paint(page, bg, {{3, 0}, {7, 4}});
  ASSERT_EQ(IMG_PageSetCallback(page, StopAtOnce, 0), IMG_OK);
  VKR_RECT box = {};
  EXPECT_EQ(IMG_PageFindCropBox(page, &box, 0, 0), IMG_E_CANCELLED);
  EXPECT_EQ(box.left, 3);  // the first row's box
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(box.bottom, 1);
  ASSERT_EQ(IMG_PageSetCallback(page, nullptr, 0), IMG_OK);
  const uint32_t st = WithLimits(page, 1000, 1, [](LimitedLocks& l) { l.failAt = 4; },
                                 [&] { return IMG_PageFindCropBox(page, &box, 0, 0); });
  EXPECT_EQ(st, 0x8203ABCDu);
}

TEST(CropBox, ReadsOnlyWhatItMust) {
  // Content fills (50..150) x (20..80) of a 200 x 100 page: the top scan
  // reads rows 0..20, the bottom scan rows 99..79, the rows between only
  // the 100 columns outside the box; the content rows' right ends from the
  // box on.
  Page page(NewNoisePage(200, 100, IMG_PF_BGR24, 1));
  const uint8_t bg[3] = {255, 255, 255};
  std::vector<std::pair<int32_t, int32_t>> content;
  for (int32_t y = 20; y < 80; ++y) content.push_back({50 + (y % 2) * 99, y});
  Paint(page, bg, content);
  LockLog log;
  VKR_RECT box;
  ASSERT_EQ(WithLimits(page, 1000, 1, [](LimitedLocks&) {},
                       [&] { return IMG_PageFindCropBox(page, &box, 0x00FFFFFF, 0); }, &log),
            IMG_OK);
  EXPECT_EQ(box.left, 50);
  EXPECT_EQ(box.right, 150);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.bottom, 80);
  // Row 20 holds its content pixel at 50: its right end is read from 50;
  // row 79 at 149: read from 149.
  const uint64_t want = 21 * 200 + 150 + 21 * 200 + 51 + 58 * 100;
  EXPECT_EQ(log.pixels, want);

  // A first content row that spans the whole width: no row between is read.
  Page wide(NewNoisePage(64, 40, IMG_PF_GRAY8, 1));
  const uint8_t g0[1] = {0};
  Paint(wide, g0, {{0, 5}, {63, 5}, {20, 30}});
  ASSERT_EQ(WithLimits(wide, 1000, 1, [](LimitedLocks&) {},
                       [&] { return IMG_PageFindCropBox(wide, &box, 0, 1); }, &log),
            IMG_OK);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.bottom, 31);
  EXPECT_EQ(log.rows.size(), 6u + 10u);  // rows 0..5 and 39..30
}

}  // namespace
