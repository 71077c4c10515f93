// The three-page split: the models' values (the kernels against the double
// evaluation over every colour), each source format, the outputs, and
// failures that leave no page behind.
#include <gtest/gtest.h>

#include "color/split.h"
#include "core/runtime/fault.h"
#include "unit/channels/limited_locks.h"

using namespace fixture;

namespace {

// The kernels of every model (the vector ones where the processor has them,
// and the plain ones) against the double evaluation over all 2^24 colours,
// in rows of 4-byte and of 3-byte pixels (lengths that end inside a vector
// step).
TEST(SplitModels, KernelsMatchTheDoubleEvaluationForEveryColour) {
  // Blue and green are fixed for a row and red runs along it, so 256 * 256 rows cover all colours.
  // The 253 pixels of the shorter row are no multiple of 4, 8 or 16.
  std::vector<uint8_t> row4(256 * 4), row3(253 * 3), c0(256), c1(256), c2(256);
  for (uint32_t model = 0; model < kSplitModels; ++model) {
    uint32_t mismatches = 0;
    // The index in the row is also the red value, so this fits only rows that start at red 0. It
    // reads the outputs the last kernel call left in c0, c1 and c2.
    auto check = [&](uint32_t b, uint32_t g, uint32_t count, const char* what) {
      for (uint32_t r = 0; r < count; ++r) {
        uint8_t want[3];
        SplitReference(model, b, g, r, want);
        if (c0[r] != want[0] || c1[r] != want[1] || c2[r] != want[2]) {
          // All mismatches are counted, but only the first four are printed, so that a broken
          // kernel does not fill the log with millions of lines.
          if (++mismatches < 5)
            ADD_FAILURE() << what << " model " << model << " B " << b << " G " << g << " R " << r << ": "
                          << int(c0[r]) << "," << int(c1[r]) << "," << int(c2[r]) << " want " << int(want[0])
                          << "," << int(want[1]) << "," << int(want[2]);
        }
      }
    };
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t g = 0; g < 256; ++g) {
        for (uint32_t r = 0; r < 256; ++r) {
          row4[4 * r] = static_cast<uint8_t>(b), row4[4 * r + 1] = static_cast<uint8_t>(g);
          // The fourth byte is not zero, so a kernel that lets it into the result gives a wrong
          // value.
          row4[4 * r + 2] = static_cast<uint8_t>(r), row4[4 * r + 3] = 0x5A;
        }
        SplitPixels(model, row4.data(), 4, 256, c0.data(), c1.data(), c2.data());
        check(b, g, 256, "4-byte");
        // For models other than 1 this skips both the plain row and the 3-byte row unless b + g is
        // a multiple of 16, which leaves 4096 of the 65536 pairs. Model 1 runs all of them.
        if (model != 1 && (b + g) % 16) continue;  // the linear models' plain rows: a sample
        SplitPlainPixels(model, row4.data(), 4, 256, c0.data(), c1.data(), c2.data());
        check(b, g, 256, "plain");
        // Reds 0..252 as 3-byte pixels (a length that ends inside a vector step).
        for (uint32_t k = 0; k < 253 * 3; ++k) row3[k] = row4[(k / 3) * 4 + k % 3];
        SplitPixels(model, row3.data(), 3, 253, c0.data(), c1.data(), c2.data());
        check(b, g, 253, "3-byte");
      }
    EXPECT_EQ(mismatches, 0u) << "model " << model;
  }
}

// Each vector kernel of HLS the processor has (not only the one chosen)
// against the double evaluation over all 2^24 colours, 4-byte rows of 256
// and 3-byte rows of 253; and rows of every length up to 40, whose tails
// pass from the wider steps to the narrower ones.
TEST(SplitModels, EachVectorHlsKernelMatchesForEveryColour) {
  std::vector<uint8_t> row4(256 * 4), row3(256 * 3), c0(256), c1(256), c2(256);
  // The number of kernels depends on the processor; where there are none, the loop does not run
  // and the test passes.
  for (uint32_t k = 0; k < SplitVectorKernelCount(); ++k) {
    SCOPED_TRACE(::testing::Message() << "vector kernel " << k);
    uint32_t mismatches = 0;
    // r0 is the red value of the first pixel handed to the kernel, since the short rows below
    // start in the middle of the full ones.
    auto check = [&](uint32_t b, uint32_t g, uint32_t count, uint32_t r0) {
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t want[3];
        SplitReference(1, b, g, r0 + i, want);
        if ((c0[i] != want[0] || c1[i] != want[1] || c2[i] != want[2]) && ++mismatches < 5)
          ADD_FAILURE() << "B " << b << " G " << g << " R " << r0 + i << ": " << int(c0[i]) << "," << int(c1[i])
                        << "," << int(c2[i]) << " want " << int(want[0]) << "," << int(want[1]) << ","
                        << int(want[2]);
      }
    };
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t g = 0; g < 256; ++g) {
        for (uint32_t r = 0; r < 256; ++r) {
          row4[4 * r] = static_cast<uint8_t>(b), row4[4 * r + 1] = static_cast<uint8_t>(g);
          row4[4 * r + 2] = static_cast<uint8_t>(r), row4[4 * r + 3] = 0xA5;
          row3[3 * r] = static_cast<uint8_t>(b), row3[3 * r + 1] = static_cast<uint8_t>(g);
          row3[3 * r + 2] = static_cast<uint8_t>(r);
        }
        SplitVectorPixels(k, 1, row4.data(), 4, 256, c0.data(), c1.data(), c2.data());
        check(b, g, 256, 0);
        SplitVectorPixels(k, 1, row3.data(), 3, 253, c0.data(), c1.data(), c2.data());
        check(b, g, 253, 0);
        // Keeps about one pair in 97, roughly 676 of 65536, because each of them costs 80 more
        // kernel calls.
        if ((b * 7 + g) % 97) continue;  // short rows: a sample
        // The two starts, red 100 and red 200, leave room for the longest row: 40 pixels end at
        // red 139 and 239.
        for (uint32_t n = 1; n <= 40; ++n) {
          SplitVectorPixels(k, 1, row3.data() + 3 * 100, 3, n, c0.data(), c1.data(), c2.data());
          check(b, g, n, 100);
          SplitVectorPixels(k, 1, row4.data() + 4 * 200, 4, n, c0.data(), c1.data(), c2.data());
          check(b, g, n, 200);
        }
      }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(SplitModels, ValuesOfKnownColours) {
  struct Case {
    uint32_t model;
    uint8_t b, g, r;
    uint8_t want[3];
  };
  // Hue is scaled from 360 degrees to 255 and cut, not rounded: 240 degrees gives 170, and red
  // with green, at 180 degrees, gives 127.5 and so 127. Lightness 127 is half of 255, cut in the
  // same way. Model 0 just returns red, green and blue, in the reverse of the stored order.
  const Case cases[] = {
      {1, 0, 255, 0, {170, 127, 255}},    // pure green: 240 degrees
      {1, 255, 0, 0, {85, 127, 255}},     // pure blue: 120 degrees
      {1, 0, 0, 255, {255, 127, 255}},    // pure red: 360 degrees, not above 360
      {1, 0, 255, 255, {127, 127, 255}},  // red and green both largest: green's formula
      {2, 0, 255, 0, {149, 43, 21}},
      {0, 1, 2, 3, {3, 2, 1}},
      {3, 0, 0, 255, {76, 255, 181}},
      {4, 0, 0, 0, {0, 0, 0}},
      {4, 255, 0, 0, {46, 18, 242}},
  };
  for (const Case& c : cases) {
    uint8_t px[3] = {c.b, c.g, c.r}, o[3];
    // A row of one pixel, so each output is a single byte.
    SplitPixels(c.model, px, 3, 1, &o[0], &o[1], &o[2]);
    EXPECT_EQ(o[0], c.want[0]) << c.model << " " << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(o[1], c.want[1]) << c.model << " " << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(o[2], c.want[2]) << c.model << " " << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
}

// Releases the three outputs.
struct Outputs {
  // The split hands its pages over to the caller. Holding them here releases them even when an
  // ASSERT leaves the test early.
  IMG_PAGE p[3] = {nullptr, nullptr, nullptr};
  ~Outputs() {
    for (IMG_PAGE q : p) IMG_PageDestroy(q);
  }
};

// What split pixel (x, y) of a page gives, from its bytes.
void ExpectedComponents(IMG_PAGE page, std::vector<uint8_t>& bytes, uint32_t x, uint32_t y, uint32_t model,
                        uint8_t out[3]) {
  const PageDescriptor* d = &Rec(page)->d;
  const uint32_t format = d->pixelFormat;
  Packed px{bytes, RowBytes(page), Bpp(format)};
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    // Gray pages are computed from the stored byte, not through the palette, and alpha is ignored.
    const uint32_t v = *px.at(x, y);
    switch (model) {
      case 0: out[0] = out[1] = out[2] = static_cast<uint8_t>(v); return;
      // A gray has no hue and no saturation, so only the middle output, the lightness, carries the
      // value.
      case 1: out[0] = 0, out[1] = static_cast<uint8_t>(v), out[2] = 0; return;
      case 2:
      // The two colour differences of a gray are zero, which is stored as 128, the middle of the
      // byte range.
      case 3: out[0] = static_cast<uint8_t>(v), out[1] = out[2] = 128; return;
      default: {
        // The factor is above 1, so the third component leaves the byte range from v = 235 on (235
        // * 1.088754 = 255.9) and has to be limited. The first cannot: 255 * 0.950456 is 242.4,
        // stored as 242.
        const double z = v * 1.088754;
        out[0] = static_cast<uint8_t>(v * 0.950456), out[1] = static_cast<uint8_t>(v);
        out[2] = static_cast<uint8_t>(z > 255 ? 255 : z);
        return;
      }
    }
  }
  uint32_t b, g, r;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    // A mono pixel is a bit that chooses entry 0 or 1; an indexed pixel is the number of the
    // entry.
    const VKR_RGBQUAD& q = d->palette[format == IMG_PF_MONO ? (px.bit(x, y) ? 1 : 0) : *px.at(x, y)];
    b = q.rgbBlue, g = q.rgbGreen, r = q.rgbRed;
  } else {
    b = px.at(x, y)[0], g = px.at(x, y)[1], r = px.at(x, y)[2];
  }
  SplitReference(model, b, g, r, out);
}

// The parameters are the source format and whether the page lives in a swap file.
class SplitByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(SplitByFormat, EveryModel) {
  const uint32_t format = std::get<0>(GetParam());
  Page page(NewTestPage(format, std::get<1>(GetParam())));
  const Snapshot before = Take(page);
  // A copy to work on, because Packed takes a vector that can be written, while the snapshot must
  // stay intact for the last check.
  std::vector<uint8_t> bytes = before.pixels;
  const uint32_t w = PageWidth(page.d()), h = PageHeight(page.d());
  for (uint32_t model = 0; model < kSplitModels; ++model) {
    SCOPED_TRACE(model);
    // Declared inside the loop, so the three pages of one model are released before the next one
    // runs.
    Outputs o;
    ASSERT_EQ(IMG_PageSplit3(page, &o.p[0], &o.p[1], &o.p[2], model), IMG_OK);
    std::vector<uint8_t> planes[3];
    for (uint32_t k = 0; k < 3; ++k) {
      ASSERT_NE(o.p[k], nullptr);
      const PageDescriptor* d = &Rec(o.p[k])->d;
      EXPECT_EQ(d->pixelFormat, IMG_PF_GRAY8);
      EXPECT_EQ(PageWidth(d), w);
      EXPECT_EQ(PageHeight(d), h);
      EXPECT_EQ(PagePaletteCount(d), 256u);
      // One entry checked as a sample of the gray ramp, in which entry i has the value i.
      EXPECT_EQ(d->palette[77].rgbGreen, 77);
      planes[k] = ReadPixels(o.p[k]);
    }
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t want[3];
        ExpectedComponents(page, bytes, x, y, model, want);
        // The outputs have one byte per pixel, and the index y * w + x relies on ReadPixels giving
        // rows without padding.
        for (uint32_t k = 0; k < 3; ++k)
          ASSERT_EQ(planes[k][static_cast<size_t>(y) * w + x], want[k]) << x << "," << y << " output " << k;
      }
  }
  EXPECT_TRUE(Take(page) == before);
}

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};
INSTANTIATE_TEST_SUITE_P(AllFormats, SplitByFormat, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

TEST(Split, GrayPageYiqPlanesAre128) {
  Page page(NewTestPage(IMG_PF_GRAY8, false));
  Outputs o;
  ASSERT_EQ(IMG_PageSplit3(page, &o.p[0], &o.p[1], &o.p[2], 3), IMG_OK);
  // The first plane must equal the gray bytes exactly, so no weighted sum with its rounding may
  // come in between.
  EXPECT_EQ(ReadPixels(o.p[0]), ReadPixels(page));
  for (uint32_t k = 1; k < 3; ++k)
    for (uint8_t v : ReadPixels(o.p[k])) ASSERT_EQ(v, 128);
}

TEST(Split, OutputsAndArguments) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  Outputs o;
  // Only the second output.
  ASSERT_EQ(IMG_PageSplit3(page, nullptr, &o.p[1], nullptr, 0), IMG_OK);
  ASSERT_NE(o.p[1], nullptr);
  std::vector<uint8_t> px = ReadPixels(page), g = ReadPixels(o.p[1]);
  for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(g[i], px[i * 3 + 1]);

  // The pointers start with an address that is no page, so that finding null afterwards proves the
  // call has cleared them.
  IMG_PAGE a = reinterpret_cast<IMG_PAGE>(&o), b = a, c = a;
  EXPECT_EQ(IMG_PageSplit3(page, nullptr, nullptr, nullptr, 0), IMG_E_INVALIDARG);
  // Model 5 is one past the last. The outputs are cleared even though the arguments are then
  // refused.
  EXPECT_EQ(IMG_PageSplit3(page, &a, &b, &c, 5), IMG_E_INVALIDARG);
  EXPECT_EQ(a, nullptr);  // outputs are cleared first
  EXPECT_EQ(b, nullptr);
  // Two components cannot go into the same variable, because the first page would be overwritten
  // and nobody could release it.
  EXPECT_EQ(IMG_PageSplit3(page, &a, &a, nullptr, 1), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageSplit3(page, &a, &b, &b, 1), IMG_E_INVALIDARG);
  EXPECT_EQ(a, nullptr);
  uint32_t code = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageSplit3(AsPage(&code), &a, nullptr, nullptr, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(code, IMG_PF_BGRA32);
  code = IMG_PF_MONO;
  // A mono page needs no conversion, since its colours are taken from the palette.
  EXPECT_EQ(IMG_PageSplit3(AsPage(&code), &a, nullptr, nullptr, 0), IMG_OK);
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageSplit3(page, &a, nullptr, nullptr, 0), IMG_E_NOTDECODED);
  }
}

TEST(Split, FailuresLeaveNoPage) {
  Page page(NewTestPage(IMG_PF_BGRA32, false));
  // Every allocation in turn.
  uint32_t requests = 0;
  {
    Outputs o;
    // A first run only counts: the number armed is far above what one split requests, so nothing
    // fails, and the count sets the range of the loop below.
    VkrFaultArm(0xFFFFFFFFu);
    const uint32_t st = IMG_PageSplit3(page, &o.p[0], &o.p[1], &o.p[2], 1);
    requests = VkrFaultRequests();
    VkrFaultArm(0);
    ASSERT_EQ(st, IMG_OK);
  }
  ASSERT_GT(requests, 0u);
  for (uint32_t k = 1; k <= requests; ++k) {
    Outputs o;
    VkrFaultArm(k);
    const uint32_t st = IMG_PageSplit3(page, &o.p[0], &o.p[1], &o.p[2], 1);
    VkrFaultArm(0);
    // A request whose failure the split can do without may still end in success; then o releases
    // the pages. If the call fails, the status must be IMG_E_OUTOFMEMORY and no output may be set.
    if (IMG_FAILED(st)) {
      EXPECT_EQ(st, IMG_E_OUTOFMEMORY) << k;
      for (IMG_PAGE q : o.p) EXPECT_EQ(q, nullptr) << k;
    }
  }
  // A source row that cannot be locked, and a stop request.
  Outputs o;
  // The first lock succeeds and the second fails, so the split stops after it has begun to read
  // the source. The failing lock's own status must come back, not a general one.
  const uint32_t st = WithLimits(page, 1000, 2, [](LimitedLocks& l) { l.failAt = 2; },
                                 [&] { return IMG_PageSplit3(page, &o.p[0], &o.p[1], &o.p[2], 2); });
  EXPECT_EQ(st, 0x8203ABCDu);
  for (IMG_PAGE q : o.p) EXPECT_EQ(q, nullptr);
  ASSERT_EQ(IMG_PageSetCallback(page, StopAtOnce, 0), IMG_OK);
  // o can be used again here, because the failed call above left its pointers null. The second
  // output is not asked for and must stay null too.
  EXPECT_EQ(IMG_PageSplit3(page, &o.p[0], nullptr, &o.p[2], 2), IMG_E_CANCELLED);
  for (IMG_PAGE q : o.p) EXPECT_EQ(q, nullptr);
}

}  // namespace
