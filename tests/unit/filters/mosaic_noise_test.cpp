// IMG_PageFilterMosaic against cells worked out in the test, and
// IMG_PageFilterNoise against the first draws of a new thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "unit/filters/filter_test_util.h"

using namespace filtertest;

namespace {

// Checks the mosaic and noise filters by recomputing each result in the test and comparing whole
// pages byte for byte. MosaicReference and NoiseReference read the page as it stands and return
// the bytes it should hold afterwards, so both must run before the filter changes the page in
// place. The noise tests also depend on the generator's state, which belongs to a thread: a run
// that is compared with Draws goes through OnNewThread and so begins at the first draw. The other
// tests fix small worked results, the order of checks, the answers to format queries and what a
// cancelled run leaves behind.
constexpr uint32_t kAllFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24,
                                    IMG_PF_BGRA32};

// The mosaic as documented, on packed pixels: cells from the top-left
// corner in 64-bit positions, sample at (x0 + ceil(cw / 2), y0 + ceil(ch / 2))
// kept in the page, or the mean of every byte rounded half up.
std::vector<uint8_t> MosaicReference(IMG_PAGE page, uint32_t cw, uint32_t ch, bool average) {
  // Neither cw nor ch may be 0 here, or the loops below would never advance; the tests of size 0
  // compare snapshots instead.
  const uint32_t format = Rec(page)->d.pixelFormat;
  const uint64_t w = PageWidth(&Rec(page)->d), h = PageHeight(&Rec(page)->d);
  std::vector<uint8_t> before = ReadPixels(page), after = before;
  Packed in{before, RowBytes(page), Bpp(format)}, out{after, RowBytes(page), Bpp(format)};
  const uint32_t b = BytesPerPixel(format);
  // The 64-bit positions let a step of 0xFFFFFFFF run past the page and end the loop, where 32-bit
  // ones could wrap back into it.
  for (uint64_t y0 = 0; y0 < h; y0 += ch)
    for (uint64_t x0 = 0; x0 < w; x0 += cw) {
      // Cells at the right and bottom edges are cut to the page, so an average there divides by
      // the pixels really present.
      const uint64_t x1 = x0 + cw < w ? x0 + cw : w, y1 = y0 + ch < h ? y0 + ch : h;
      // The vector keeps at least one element for formats whose BytesPerPixel is 0; mono goes
      // through bit instead.
      std::vector<uint8_t> value(b ? b : 1);
      bool bit = false;
      if (average) {
        for (uint32_t k = 0; k < b; ++k) {
          uint64_t sum = 0;
          for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x) sum += in.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[k];
          const uint64_t count = (x1 - x0) * (y1 - y0);
          // Adding half the count before dividing rounds halves up: values 1 and 2 give (3 + 1) /
          // 2 = 2.
          value[k] = static_cast<uint8_t>((sum + count / 2) / count);
        }
      } else {
        // Half plus the low bit is the rounded-up half without computing cw + 1, which would wrap
        // for 0xFFFFFFFF. Width 2 gives x0 + 1 and width 3 gives x0 + 2, but width 1 also gives x0
        // + 1, so a one-pixel cell samples its right neighbour.
        uint64_t sx = x0 + (cw >> 1) + (cw & 1), sy = y0 + (ch >> 1) + (ch & 1);
        // Cut cells and huge sizes aim past the edge; they take the last column or row.
        if (sx > w - 1) sx = w - 1;
        if (sy > h - 1) sy = h - 1;
        if (format == IMG_PF_MONO)
          bit = in.bit(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
        else
          for (uint32_t k = 0; k < b; ++k) value[k] = in.at(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy))[k];
      }
      for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x) {
          if (format == IMG_PF_MONO)
            out.setBit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), bit);
          else
            for (uint32_t k = 0; k < b; ++k) out.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[k] = value[k];
        }
    }
  return after;
}

struct Cells {
  uint32_t cw, ch;
};

TEST(FilterMosaic, SampleAndAverageCellsOfEveryFormat) {
  // Sizes of 1 in one direction sample outside their own cell, odd sizes test the rounding, and
  // the huge ones cover the page in that direction with one cell and would wrap in 32-bit
  // arithmetic.
  const Cells cells[] = {{2, 2},  {3, 3},          {1, 2},          {2, 1},          {5, 5},
                         {4, 7},  {0xFFFFFFFFu, 3}, {3, 0xFFFFFFFFu}, {0x80000000u, 0x80000000u}};
  for (bool swapped : {false, true})
    for (uint32_t format : kAllFormats)
      for (bool average : {false, true}) {
        // Averaging needs samples that can be added up; the refusal for an indexed page is checked
        // in ChecksQueryAndCancellation.
        if (average && (format == IMG_PF_MONO || format == IMG_PF_INDEX8)) continue;
        for (const Cells& c : cells) {
          SCOPED_TRACE(::testing::Message() << "format " << format << (average ? " average " : " sample ") << c.cw
                                            << "x" << c.ch << (swapped ? " swapped" : ""));
          Page page(NewTestPage(format, swapped, c.cw + c.ch));
          // A swap view that cannot hold a band at full width takes chunks of
          // whole cells; a cell wider than that is refused.
          DFrameBuffer* fb = page.d()->frameBuffer;
          // A band is never taller than the page, so the view is asked about the capped height and
          // not about a huge ch.
          const uint32_t bandRows = c.ch < fb->GetHeight() ? c.ch : fb->GetHeight();
          if (fb->GetMaxColumns(bandRows) < fb->GetWidth() && fb->GetMaxColumns(bandRows) < c.cw) {
            // A refusal has to come before any write, hence the comparison of the whole snapshot.
            const Snapshot before = Take(page);
            EXPECT_EQ(IMG_PageFilterMosaic(page, c.cw, c.ch, average ? IMG_MOSAIC_AVERAGE : 0), IMG_E_INVALIDARG);
            EXPECT_TRUE(Take(page) == before);
            continue;
          }
          // Worked out before the call, since the filter overwrites the page it reads.
          const std::vector<uint8_t> expected = MosaicReference(page, c.cw, c.ch, average);
          ASSERT_EQ(IMG_PageFilterMosaic(page, c.cw, c.ch, average ? IMG_MOSAIC_AVERAGE : 0), IMG_OK);
          ASSERT_EQ(ReadPixels(page), expected);
          EXPECT_EQ(page.d()->changeFlags & 1u, 1u);
        }
      }
}

// Bands taller than a swap view holds at full width go in chunks of whole
// cells; a cell wider than any chunk is refused before anything changes.
TEST(FilterMosaic, ChunksOfWholeCellsOnSwappedPages) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_BGR24}) {
    for (bool average : {false, true}) {
      if (average && format == IMG_PF_MONO) continue;
      Page page(NewTestPage(format, true, 9));
      // Mono packs its pixels into bits and needs a much taller band before the view gets narrower
      // than the page; the assertion below confirms that the height chosen does this.
      const uint32_t ch = format == IMG_PF_MONO ? 1000 : 200;
      ASSERT_LT(page.d()->frameBuffer->GetMaxColumns(ch), PageWidth(page.d()));
      const std::vector<uint8_t> expected = MosaicReference(page, 7, ch, average);
      ASSERT_EQ(IMG_PageFilterMosaic(page, 7, ch, average ? IMG_MOSAIC_AVERAGE : 0), IMG_OK);
      EXPECT_EQ(ReadPixels(page), expected);
    }
    Page page(NewTestPage(format, true, 9));
    const Snapshot before = Take(page);
    const uint32_t ch = format == IMG_PF_MONO ? 1000 : 200;
    // One column more than the view holds is the smallest width that must be refused. It still
    // lies within the page, because the loop above asserted that the view is narrower than the
    // page.
    const uint32_t wide = page.d()->frameBuffer->GetMaxColumns(ch) + 1;
    EXPECT_EQ(IMG_PageFilterMosaic(page, wide, ch, 0), IMG_E_INVALIDARG);
    EXPECT_TRUE(Take(page) == before);
  }
}

TEST(FilterMosaic, WorkedExamples) {
  // Checks with EXPECT because a lambda that returns a value cannot use ASSERT, which returns
  // nothing.
  auto grayPage = [](uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    IMG_PAGE p = nullptr;
    EXPECT_EQ(IMG_PageCreateNew(w, h, IMG_PF_GRAY8, 0, &p), IMG_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(RowBytes(p)) * h);
    // px is tight while page rows lie RowBytes apart: with w = 4, value 5 goes to row 1, column 1.
    for (uint32_t i = 0; i < w * h; ++i) bytes[(i / w) * RowBytes(p) + i % w] = px[i];
    WritePixels(p, bytes);
    return p;
  };
  // 2 x 2 sample on 4 x 4: cell (0, 0) takes (1, 1), cell (2, 0) takes (3, 1).
  {
    std::vector<uint8_t> px(16);
    // Each value is ten times its index, so a result names its source: 50 is index 5, at (1, 1),
    // and 130 is index 13, at (1, 3).
    for (uint32_t i = 0; i < 16; ++i) px[i] = static_cast<uint8_t>(i * 10);
    Page page(grayPage(4, 4, px));
    ASSERT_EQ(IMG_PageFilterMosaic(page, 2, 2, 0), IMG_OK);
    const std::vector<uint8_t> got = ReadPixels(page);
    const uint32_t rb = RowBytes(page);
    EXPECT_EQ(got[0], 50);   // (1, 1)
    EXPECT_EQ(got[2], 70);   // (3, 1)
    EXPECT_EQ(got[rb + 1], 50);
    EXPECT_EQ(got[2 * rb], 130);  // (1, 3)
  }
  // Average of a 2 x 1 cell holding 1 and 2 is 2 for both.
  {
    Page page(grayPage(2, 1, {1, 2}));
    ASSERT_EQ(IMG_PageFilterMosaic(page, 2, 1, IMG_MOSAIC_AVERAGE), IMG_OK);
    EXPECT_EQ(ReadPixels(page)[0], 2);
    EXPECT_EQ(ReadPixels(page)[1], 2);
  }
  // Sizes 0 and 1 x 1 change nothing.
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(page);
  // A 1 x 1 cell has to be a special case: by the sampling rule it would take the pixel one to the
  // right and one below, shifting the picture.
  for (const Cells& c : {Cells{0, 3}, Cells{3, 0}, Cells{1, 1}, Cells{0, 0}}) {
    EXPECT_EQ(IMG_PageFilterMosaic(page, c.cw, c.ch, 0), IMG_OK);
    EXPECT_EQ(IMG_PageFilterMosaic(page, c.cw, c.ch, IMG_MOSAIC_AVERAGE), IMG_OK);
  }
  EXPECT_TRUE(Take(page) == before);
}

TEST(FilterMosaic, ChecksQueryAndCancellation) {
  EXPECT_EQ(IMG_PageFilterMosaic(nullptr, 2, 2, 0), IMG_E_INVALIDARG);
  Page page(NewTestPage(IMG_PF_BGR24, false));
  {
    // The block limits the guard's lifetime to this one check, so the page is usable again for the
    // next.
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageFilterMosaic(page, 2, 2, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageFilterMosaic(page, 2, 2, 1), IMG_E_DCINUSE);
  }
  Page indexed(NewTestPage(IMG_PF_INDEX8, false));
  EXPECT_EQ(IMG_PageFilterMosaic(indexed, 2, 2, IMG_MOSAIC_AVERAGE), IMG_E_INVALIDFORMAT);
  // When the status is IMG_OK the code repeats the format asked about, otherwise it is the format
  // to convert to. Format 2 with mode 5 is accepted where mode 1 wants a conversion, so 5 is not
  // taken as mode 1 with an extra bit.
  const struct {
    uint32_t format, mode, status, code;
  } cases[] = {{1, 0, IMG_OK, 1}, {2, 0, IMG_OK, 2}, {1, 1, IMG_W_CONVERSION_NEEDED, 5},
               {2, 1, IMG_W_CONVERSION_NEEDED, 5}, {3, 1, IMG_OK, 3}, {6, 1, IMG_OK, 6},
               {0, 0, IMG_W_CONVERSION_NEEDED, 6}, {7, 1, IMG_W_CONVERSION_NEEDED, 6}, {2, 5, IMG_OK, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " mode " << c.mode);
    const Answer a = Ask(c.format, [&](IMG_PAGE p) { return IMG_PageFilterMosaic(p, 2, 2, c.mode); });
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.code, c.code);
  }
  const Snapshot before = Take(page);
  IMG_PageSetCallback(page, StopAtOnce, 0);
  EXPECT_EQ(IMG_PageFilterMosaic(page, 2, 2, 0), IMG_E_CANCELLED);  // the first band stays done
  const Snapshot after = Take(page);
  const uint32_t rb = RowBytes(page);
  EXPECT_NE(after.pixels, before.pixels);
  // Cells are two rows high, so the first band is rows 0 and 1; everything from row 2 on must be
  // untouched.
  EXPECT_TRUE(std::equal(after.pixels.begin() + 2 * rb, after.pixels.end(), before.pixels.begin() + 2 * rb));
}

// ---- noise -----------------------------------------------------------------------------

// The generator as documented, from the state of a new thread.
struct Draws {
  // The state of a thread that has drawn nothing yet; a Draws object therefore matches only the
  // first noise call on a new thread.
  uint32_t s = 1;
  int32_t Next(int32_t a) {
    s = s * 214013u + 2531011u;
    // Fifteen bits are scaled to -0.5 to 0.5 and the cast cuts towards zero, so offsets stay
    // within half the amplitude. The first state is 2745024, draw 41: (41 / 32767 - 0.5) * 100 =
    // -49.87, giving -49.
    return static_cast<int32_t>((((s >> 16) & 0x7FFFu) / 32767.0 - 0.5) * a);
  }
};

// r must already be clipped to the page. Pixels are visited row by row and bytes in channel order,
// and this order is part of the expected result because every offset comes from one sequence.
std::vector<uint8_t> NoiseReference(IMG_PAGE page, const VKR_RECT& r, int32_t a, uint32_t flags) {
  const uint32_t format = Rec(page)->d.pixelFormat, b = BytesPerPixel(format);
  std::vector<uint8_t> px = ReadPixels(page);
  Packed p{px, RowBytes(page), Bpp(format)};
  Draws g;
  // The sum is formed as int, so it can leave 0 to 255 and be clamped instead of wrapping.
  auto add = [](uint8_t& v, int32_t d) { v = static_cast<uint8_t>(v + d < 0 ? 0 : v + d > 255 ? 255 : v + d); };
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint8_t* q = p.at(x, y);
      // One- and two-byte pixels draw once for the gray byte whatever the flags; a second byte,
      // the alpha, is neither changed nor given a draw.
      if (b <= 2) {
        add(q[0], g.Next(a));
      } else if (flags & IMG_NOISE_MONO) {
        const int32_t d = g.Next(a);
        for (uint32_t k = 0; k < 3; ++k) add(q[k], d);
      } else {
        for (uint32_t k = 0; k < 3; ++k) add(q[k], g.Next(a));
      }
    }
  return px;
}

// Runs fn on a thread of its own, so its generator starts at 1.
template <typename Fn>
void OnNewThread(Fn&& fn) {
  // Joined before returning, so the captured locals outlive the thread and the caller sees its
  // results.
  std::thread t(fn);
  t.join();
}

TEST(FilterNoise, FirstDrawsOfANewThread) {
  // Amplitude 100, one offset per pixel: the first pixel -49 (draw 41), the
  // second +6 (draw 18467); per channel the third draw (6334) gives -30.
  IMG_PAGE p = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(3, 1, IMG_PF_BGRA32, 0x80808080u, &p), IMG_OK);
  Page page(p);
  OnNewThread([&] { EXPECT_EQ(IMG_PageFilterNoise(page, nullptr, 100, IMG_NOISE_MONO), IMG_OK); });
  std::vector<uint8_t> px = ReadPixels(page);
  const uint8_t mono[12] = {128 - 49, 128 - 49, 128 - 49, 0x80, 128 + 6, 128 + 6, 128 + 6, 0x80};
  EXPECT_TRUE(std::equal(mono, mono + 8, px.begin()));
  // Back to 128 for the second run. The colour's top byte is 0, yet alpha is expected to be 0x80
  // at the end, so neither this fill nor the noise may touch it.
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0x808080u, 0), IMG_OK);
  OnNewThread([&] { EXPECT_EQ(IMG_PageFilterNoise(page, nullptr, 100, 0), IMG_OK); });
  px = ReadPixels(page);
  EXPECT_EQ(px[0], 128 - 49);
  EXPECT_EQ(px[1], 128 + 6);
  EXPECT_EQ(px[2], 128 - 30);
  EXPECT_EQ(px[3], 0x80);  // alpha
}

TEST(FilterNoise, EveryFormatRectanglesAndClamping) {
  const struct {
    int32_t a;
    // An amplitude of 600 gives offsets up to 300 either way, enough to clamp at both ends; a
    // negative one mirrors the offsets.
    uint32_t flags;
  } amounts[] = {{0, 0}, {40, 0}, {40, IMG_NOISE_MONO}, {-70, 0}, {600, 0}, {600, IMG_NOISE_MONO}};
  for (bool swapped : {false, true})
    for (uint32_t format : kFilterFormats)
      for (const auto& n : amounts)
        for (int rect = 0; rect < 3; ++rect) {
          SCOPED_TRACE(::testing::Message() << "format " << format << " a " << n.a << " flags " << n.flags
                                            << " rect " << rect << (swapped ? " swapped" : ""));
          Page page(NewTestPage(format, swapped, 4));
          // Entry 0 is a placeholder, as that round passes a null rectangle. The last one starts
          // above and to the left of the page, so it has to be clipped.
          const VKR_RECT given[3] = {{0, 0, 0, 0}, {3, 2, 11, 5}, {-4, -3, 8, 600}};
          const VKR_RECT* arg = rect == 0 ? nullptr : &given[rect];
          VKR_RECT r;
          ASSERT_TRUE(Clip(page, arg, &r));
          // The reference walks only the clipped rectangle, so the filter must not spend draws on
          // pixels outside the page.
          const std::vector<uint8_t> expected = NoiseReference(page, r, n.a, n.flags);
          OnNewThread([&] { EXPECT_EQ(IMG_PageFilterNoise(page, arg, n.a, n.flags), IMG_OK); });
          ASSERT_EQ(ReadPixels(page), expected);
        }
}

TEST(FilterNoise, OneThreadContinuesItsSequence) {
  IMG_PAGE p = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 1, IMG_PF_GRAY8, 0x808080u, &p), IMG_OK);
  Page page(p);
  std::vector<uint8_t> twice, once;
  OnNewThread([&] {
    // The halves take draws 1 and 2, then 3 and 4, just as one call over the row does. This holds
    // because the page has a single row; with more rows the two halves would visit the pixels in
    // another order.
    const VKR_RECT left = {0, 0, 2, 1}, right = {2, 0, 4, 1};
    IMG_PageFilterNoise(page, &left, 90, 0);
    IMG_PageFilterNoise(page, &right, 90, 0);
  });
  twice = ReadPixels(page);
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0x808080u, 0), IMG_OK);
  OnNewThread([&] { IMG_PageFilterNoise(page, nullptr, 90, 0); });
  once = ReadPixels(page);
  EXPECT_EQ(twice, once);
}

TEST(FilterNoise, ChecksAndQuery) {
  EXPECT_EQ(IMG_PageFilterNoise(nullptr, nullptr, 10, 0), IMG_E_INVALIDARG);
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(page);
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageFilterNoise(page, nullptr, 10, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageFilterNoise(page, nullptr, 10, 0), IMG_E_DCINUSE);
  }
  const VKR_RECT outside = {100, 100, 200, 200};
  // A rectangle that misses the page is a success with nothing to do, not an invalid argument.
  EXPECT_EQ(IMG_PageFilterNoise(page, &outside, 10, 0), IMG_OK);
  EXPECT_TRUE(Take(page) == before);
  Page mono(NewTestPage(IMG_PF_MONO, false));
  // A real call on a mono page fails outright, while the query below answers the same format with
  // the conversion it needs.
  EXPECT_EQ(IMG_PageFilterNoise(mono, nullptr, 10, 0), IMG_E_INVALIDFORMAT);
  for (uint32_t f : {1u, 2u}) {
    const Answer a = Ask(f, [](IMG_PAGE q) { return IMG_PageFilterNoise(q, nullptr, 10, 0); });
    EXPECT_EQ(a.status, IMG_W_CONVERSION_NEEDED);
    EXPECT_EQ(a.code, 5u);
  }
  const Answer a = Ask(4, [](IMG_PAGE q) { return IMG_PageFilterNoise(q, nullptr, 10, 0); });
  EXPECT_EQ(a.status, IMG_OK);
}

}  // namespace
