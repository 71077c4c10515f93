// Format changes through the conversion engine: the row kernels of every
// kind on pixels worked out by hand, the engine's steps, IMG_PageToGrayscale,
// the argument and state checks, and pages in swap files.
#include <gtest/gtest.h>

#include <vector>

#include "color/convert.h"
#include "color/gray_rows.h"
#include "common/page_fixture.h"
#include "core/cpu.h"
#include "unit/convert/two_pixels.h"

using namespace fixture;

namespace {

// One conversion and the result it must give. The source is the two-pixel page P, Q that
// TwoPixelPage builds in format src, and row holds only the bytes those two pixels fill, without
// row padding. The palette is left empty for targets 3 to 6, which RowsByHand checks by other
// means.
struct KindCase {
  uint32_t src, dst;
  std::vector<uint8_t> row;      // first row, packed
  std::vector<uint32_t> palette;  // targets 1 and 2: B | G << 8 | R << 16 | reserved << 24
};

// As a little-endian word the low byte is blue, so P is blue 200, green 100, red 50 and Q below is
// blue 10, green 20, red 30. Colours taken over from a source palette carry reserved 0 in the
// table instead, so the top byte tells the two ways of getting a palette apart.
const uint32_t kPQ = 0xFF326400u | 200u;  // P with reserved 255 (chosen by the quantiser)
const uint32_t kQQ = 0xFF1E140Au;         // Q with reserved 255

// Gray is (117 B + 601 G + 306 R) >> 10: P gives 98800 >> 10 = 96 and Q gives 22370 >> 10 = 21.
// Gray sources hold the levels 200 and 21 directly. P's alpha 77 survives only between formats 4
// and 6; other sources yield 255. In indexed results Q is entry 0 and P entry 1, so the row is {1,
// 0}, or 0x80 in a 1-bit page, whose leftmost pixel is the top bit.
const KindCase kKinds[] = {
    // into gray
    {1, 3, {96, 21}, {}}, {2, 3, {96, 21}, {}}, {4, 3, {200, 21}, {}},
    {5, 3, {96, 21}, {}}, {6, 3, {96, 21}, {}},
    // into gray + alpha
    {1, 4, {96, 255, 21, 255}, {}}, {2, 4, {96, 255, 21, 255}, {}}, {3, 4, {200, 255, 21, 255}, {}},
    {5, 4, {96, 255, 21, 255}, {}}, {6, 4, {96, 77, 21, 255}, {}},
    // into 24-bit
    {1, 5, {200, 100, 50, 10, 20, 30}, {}}, {2, 5, {200, 100, 50, 10, 20, 30}, {}},
    {3, 5, {200, 200, 200, 21, 21, 21}, {}}, {4, 5, {200, 200, 200, 21, 21, 21}, {}},
    {6, 5, {200, 100, 50, 10, 20, 30}, {}},
    // into 32-bit
    {1, 6, {200, 100, 50, 255, 10, 20, 30, 255}, {}}, {2, 6, {200, 100, 50, 255, 10, 20, 30, 255}, {}},
    {3, 6, {200, 200, 200, 255, 21, 21, 21, 255}, {}}, {4, 6, {200, 200, 200, 77, 21, 21, 21, 255}, {}},
    {5, 6, {200, 100, 50, 255, 10, 20, 30, 255}, {}},
    // into indexed: few colours are taken over as they are
    {1, 2, {1, 0}, {0x001E140Au, 0x003264C8u}},        // the source's two entries, map (0, 1)
    {3, 2, {1, 0}, {0x00151515u, 0x00C8C8C8u}},        // used gray levels 21 and 200
    {4, 1, {0x80}, {0x00151515u, 0x00C8C8C8u}},
    {5, 2, {1, 0}, {kQQ, kPQ}},                        // octree: Q's octant 0 before P's octant 4
    {6, 1, {0x80}, {kQQ, kPQ}},
    {2, 1, {0x80}, {0x001E140Au, 0x003264C8u}},
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

// Converts the page in place, then checks format, depth, flags, both rows and the palette. What is
// expected of the palette depends on the target: the exact entries for indexed pages, a 256-entry
// gray ramp for 3 and 4, and none for 5 and 6.
TEST_P(Kinds, RowsByHand) {
  const KindCase& c = GetParam();
  {
    Page p(TwoPixelPage(c.src));
    ASSERT_NE(p.get(), nullptr);
    ASSERT_EQ(IMG_PageConvertToFormat(p, c.dst), IMG_OK) << c.src << "->" << c.dst;
    EXPECT_EQ(p.d()->pixelFormat, c.dst);
    EXPECT_EQ(PageBpp(p.d()), Bpp(c.dst));
    EXPECT_EQ(p.d()->changeFlags & 3u, 3u);
    std::vector<uint8_t> px = ReadPixels(p);
    std::vector<uint8_t> first(px.begin(), px.begin() + c.row.size());
    EXPECT_EQ(first, c.row) << c.src << "->" << c.dst;
    // The second row starts RowBytes(p) further on, not c.row.size(), because rows can be padded.
    // It must equal the first, so a kernel that is right only on row 0 fails here.
    std::vector<uint8_t> second(px.begin() + RowBytes(p), px.begin() + RowBytes(p) + c.row.size());
    EXPECT_EQ(second, c.row);
    if (c.dst <= 2) {
      // This must stop the test on a mismatch, since the loop below runs over the expected count
      // and would otherwise compare entries the page does not use.
      ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, c.palette.size());
      for (size_t i = 0; i < c.palette.size(); ++i) {
        uint32_t e;
        // Copying all four bytes compares the reserved byte too, which is where quantised entries
        // (255) and copied ones (0) differ.
        memcpy(&e, &p.d()->palette[i], 4);
        EXPECT_EQ(e, c.palette[i]) << i;
      }
    } else if (c.dst <= 4) {
      EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 256u);
      EXPECT_EQ(p.d()->palette[77].rgbRed, 77);
    } else {
      EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Convert, Kinds, ::testing::ValuesIn(kKinds));

// The weights 117, 601 and 306 add up to 1024, so white gives exactly 255. The shift truncates:
// green is 601 * 255 = 153255, and 153255 >> 10 is 149 although the quotient is 149.66. A kernel
// that rounds would give 150.
TEST(Convert, GrayValuesOfPrimaries) {
  // White stays 255 from every format; pure blue is 29, red 76, green 149.
  struct Case {
    uint8_t b, g, r, want;
  } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 29}, {0, 0, 255, 76}, {0, 255, 0, 149}, {10, 20, 30, 21}};
  for (const Case& c : cases) {
    for (uint32_t src : {5u, 6u}) {
      IMG_PAGE raw = nullptr;
      // The fill colour has red in the low byte, the reverse of the byte order in the pixels, so b
      // goes into bits 16 to 23.
      ASSERT_EQ(IMG_PageCreateNew(3, 1, src, c.r | (c.g << 8) | (c.b << 16), &raw), IMG_OK);
      Page p(raw);
      ASSERT_EQ(IMG_PageConvertToFormat(p, 3), IMG_OK);
      EXPECT_EQ(ReadPixels(p), std::vector<uint8_t>(3, c.want)) << int(c.b) << " " << src;
    }
  }
}

// With white as entry 0, a clear bit must become 255 and a set bit 0. This fails if the conversion
// takes the bits as gray levels without looking at the palette. Ten pixels reach into a second
// byte, of which only the top two bits count: 0x40 gives 255, 0.
TEST(Convert, MonoWhiteBlackToGray) {
  IMG_PAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(10, 1, 1, 0xFFFFFF, &raw), IMG_OK);
  Page p(raw);
  p.d()->palette[0] = {255, 255, 255, 0};
  p.d()->palette[1] = {0, 0, 0, 0};
  p.d()->bitmapInfo.biClrUsed = 2;
  WritePixels(p, {0x5A, 0x40});  // 0101 1010 01
  ASSERT_EQ(IMG_PageConvertToFormat(p, 3), IMG_OK);
  EXPECT_EQ(ReadPixels(p), (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255, 255, 0}));
}

TEST(Convert, MonoIntoGivenPaletteInvertsWhenCrossed) {
  // Source (white, black) into a given (black, white): the crossed distance
  // sum is 0, so the bits are inverted.
  IMG_PAGE raw = nullptr;
  // Twelve pixels end in the middle of the second byte.
  ASSERT_EQ(IMG_PageCreateNew(12, 1, 1, 0xFFFFFF, &raw), IMG_OK);
  Page p(raw);
  p.d()->palette[0] = {255, 255, 255, 0};
  p.d()->palette[1] = {0, 0, 0, 0};
  p.d()->bitmapInfo.biClrUsed = 2;
  WritePixels(p, {0x5A, 0x30});
  const uint32_t bw[2] = {0x000000u, 0xFFFFFFu};
  // Keeping the bits would pair white with black twice, the largest possible distance. Inverting
  // them keeps each pixel's colour while the page takes the palette in the order given.
  ASSERT_EQ(IMG_PageReduceColors(p, 2, bw, 0), IMG_OK);
  std::vector<uint8_t> px = ReadPixels(p);
  EXPECT_EQ(px[0], 0xA5);
  // Only the upper four bits belong to the row: 0x3 inverted is 0xC. The mask leaves the unused
  // low bits out of the comparison.
  EXPECT_EQ(px[1] & 0xF0, 0xC0);
  EXPECT_EQ(p.d()->palette[0].rgbRed, 0);
  EXPECT_EQ(p.d()->palette[1].rgbRed, 255);
}

// Converting to the present format succeeds and changes nothing. 0 and 7 are the neighbours of the
// valid range 1 to 6. The two state helpers live in separate blocks, so each one's lifetime ends
// before the next check, and the last snapshot is taken after both are gone.
TEST(Convert, SameFormatAndBadArguments) {
  Page p(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(p);
  EXPECT_EQ(IMG_PageConvertToFormat(p, 5), IMG_OK);
  EXPECT_TRUE(Take(p) == before);
  EXPECT_EQ(IMG_PageConvertToFormat(p, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageConvertToFormat(p, 7), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageConvertToFormat(nullptr, 3), IMG_E_INVALIDARG);
  NotAPage image;
  EXPECT_EQ(IMG_PageConvertToFormat(AsPage(&image), 3), IMG_E_INVALIDARG);
  {
    NotDecoded nd(p);
    EXPECT_EQ(IMG_PageConvertToFormat(p, 3), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(p);
    EXPECT_EQ(IMG_PageConvertToFormat(p, 3), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(p) == before);
}

// Target 2 needs a pass over the colours before any row is written, while target 3 goes straight
// to the rows, so the two calls cover cancelling on both routes. The second call also runs on the
// page the first one left.
TEST(Convert, CancelledConversionLeavesThePage) {
  Page p(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(p);
  ASSERT_EQ(IMG_PageSetCallback(p, &StopAtOnce, 0), IMG_OK);
  EXPECT_EQ(IMG_PageConvertToFormat(p, 2), IMG_E_CANCELLED);
  EXPECT_EQ(IMG_PageConvertToFormat(p, 3), IMG_E_CANCELLED);
  EXPECT_EQ(p.d()->pixelFormat, 5u);
  EXPECT_TRUE(Take(p) == before);
}

// ---- the engine's steps ---------------------------------------------------

TEST(Engine, StepsAreTakenFromTheListAndApplied) {
  IMG_PAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(2, 1, 5, 0x40140A, &raw), IMG_OK);  // (B 64, G 20, R 10)
  Page p(raw);
  // Setup takes out the steps it handles itself and leaves the rest at the front of the list, with
  // count lowered to match. Here four of five are taken, and only the one of kind 5 remains.
  ConversionStep steps[5] = {};
  steps[0].kind = 5;  // another kind: stays
  steps[1].kind = kStepSwapRedBlue;
  steps[2].kind = kStepComputePalette;
  steps[2].argument.value = 0;
  steps[3].kind = kStepGamma;
  steps[3].argument.real = 2.0;
  steps[4].kind = kStepDither;
  steps[4].argument.value = 0;
  uint32_t count = 5;
  PageDescriptor target = {};
  target.pixelFormat = 6;
  ColorConverter cc;
  // Both switches are passed as 1 while the steps for palette and dithering carry 0; the converter
  // must report both as off.
  ASSERT_EQ(cc.Setup(p.d(), &target, steps, &count, 1, 1), kConvertNoPass);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(steps[0].kind, 5u);
  EXPECT_FALSE(cc.ComputesPalette());
  EXPECT_FALSE(cc.Dithering());
  // Prepare has to come between Setup and the first ConvertRow.
  ASSERT_EQ(cc.Prepare(nullptr), IMG_OK);
  uint8_t out[8];
  ASSERT_EQ(cc.ConvertRow(out), IMG_OK);
  // (B 64, G 20, R 10) swapped to (10, 20, 64), then gamma 2:
  // 255 (v / 255)^0.5 rounds to 50, 71, 128.
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 71);
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(cc.ConvertRow(out), IMG_E_WRONGSTATE);  // one row only
}

// A pass over the pixels is needed only when a palette must be computed from a source without one,
// as in 5 to 2. Indexed and gray sources already have a limited set of colours, so a palette pass
// is enough, even for 2 to 2. With a target that has no computed palette, or with computePalette
// 0, there is no pass.
TEST(Engine, SetupAnswersThePasses) {
  struct Case {
    uint32_t src, dst, computePalette, want;
  } cases[] = {{5, 2, 1, kConvertColorPass}, {6, 1, 1, kConvertColorPass}, {5, 2, 0, kConvertNoPass},
               {2, 2, 1, kConvertPalettePass}, {1, 1, 1, kConvertPalettePass}, {3, 1, 1, kConvertPalettePass},
               {2, 5, 1, kConvertNoPass}, {5, 3, 1, kConvertNoPass}};
  for (const Case& c : cases) {
    Page p(NewTestPage(c.src, false));
    PageDescriptor target = {};
    target.pixelFormat = c.dst;
    target.bitmapInfo.biClrUsed = c.dst == 1 ? 2 : 256;
    ColorConverter cc;
    EXPECT_EQ(cc.Setup(p.d(), &target, nullptr, nullptr, c.computePalette, 1), c.want) << c.src << "->" << c.dst;
  }
  Page p(NewTestPage(5, false));
  PageDescriptor target = {};
  target.pixelFormat = 7;
  ColorConverter cc;
  // Errors come back through the same return value as the pass answers, so a caller has to tell
  // them apart.
  EXPECT_EQ(cc.Setup(p.d(), &target, nullptr, nullptr, 1, 1), IMG_E_INVALIDFORMAT);
}

// Bands of rows under one lock give the rows converted one by one, error
// diffusion included; a band longer than the rows left is refused.
TEST(Engine, BandsGiveTheRowsOneByOne) {
  // Gray, quantised and direct targets. Only target 2 needs a computed palette, here limited to 16
  // colours, and it is the one where diffused error must carry over from one band to the next.
  for (uint32_t dst : {3u, 2u, 6u}) {
    Page p(NewNoisePage(50, 23, 5, 11));
    PageDescriptor t1 = {}, t2 = {};
    t1.pixelFormat = t2.pixelFormat = dst;
    t1.bitmapInfo.biClrUsed = t2.bitmapInfo.biClrUsed = dst <= 4 ? 16 : 0;
    ColorConverter one, bands;
    // The answer may be a pass code rather than IMG_OK, so only failure is tested.
    ASSERT_FALSE(IMG_FAILED(one.Setup(p.d(), &t1, nullptr, nullptr, 1, 1)));
    ASSERT_FALSE(IMG_FAILED(bands.Setup(p.d(), &t2, nullptr, nullptr, 1, 1)));
    ASSERT_EQ(one.Prepare(nullptr), IMG_OK);
    ASSERT_EQ(bands.Prepare(nullptr), IMG_OK);
    EXPECT_GE(bands.RowsPerLock(), 1u);
    // Three extra bytes make the stride differ from the row size, so ConvertRows must step by the
    // stride it is given. Both buffers start zeroed, which lets the final comparison cover the
    // gaps as well.
    const uint32_t rb = one.TargetRowBytes(), stride = rb + 3;
    std::vector<uint8_t> a(23 * stride, 0), b(23 * stride, 0);
    for (uint32_t y = 0; y < 23; ++y) ASSERT_EQ(one.ConvertRow(&a[y * stride]), IMG_OK);
    // A band of no rows is refused and must not use up a row: the bands below still start at row
    // 0.
    EXPECT_EQ(bands.ConvertRows(b.data(), static_cast<int32_t>(stride), 0), IMG_E_WRONGSTATE);
    uint32_t y = 0;
    // 5 + 1 + 9 + 8 = 23, exactly the rows of the page, so the call after the loop finds none
    // left. That call points at row 0 of b, and the comparison after it would show if it had
    // written there.
    for (uint32_t n : {5u, 1u, 9u, 8u}) {
      ASSERT_EQ(bands.ConvertRows(&b[y * stride], static_cast<int32_t>(stride), n), IMG_OK) << y;
      y += n;
    }
    EXPECT_EQ(bands.ConvertRows(b.data(), static_cast<int32_t>(stride), 1), IMG_E_WRONGSTATE);
    EXPECT_TRUE(a == b) << "target " << dst;
  }
}

// Whole pages with the plain rows forced give the bytes of the vector rows
// (pages wide enough for every vector block, odd widths).
TEST(Convert, PlainAndVectorRowsGiveTheSameBytes) {
  struct Pair {
    uint32_t src, dst;
  } pairs[] = {{5, 3}, {6, 3}, {5, 6}, {2, 5}, {2, 6}, {6, 5}, {5, 4}};
  for (const Pair& c : pairs) {
    // Equal arguments give both pages the same noise, so a difference in the results comes from
    // the rows. The CPU level is global: the value returned by the first CpuForceLevel is put back
    // at the end so that later tests run at their usual level.
    Page plain(NewNoisePage(211, 9, c.src, 3, 256)), vector(NewNoisePage(211, 9, c.src, 3, 256));
    const CpuLevel old = CpuForceLevel(kCpuPlain);
    ASSERT_EQ(IMG_PageConvertToFormat(plain, c.dst), IMG_OK);
    CpuForceLevel(CpuDetectedLevel());
    ASSERT_EQ(IMG_PageConvertToFormat(vector, c.dst), IMG_OK);
    CpuForceLevel(old);
    EXPECT_TRUE(ReadPixels(plain) == ReadPixels(vector)) << c.src << "->" << c.dst;
  }
  {
    // Large enough for the table of index pairs.
    Page plain(NewNoisePage(1031, 509, 2, 5, 256)), vector(NewNoisePage(1031, 509, 2, 5, 256));
    const CpuLevel old = CpuForceLevel(kCpuPlain);
    ASSERT_EQ(IMG_PageConvertToFormat(plain, 5), IMG_OK);
    CpuForceLevel(CpuDetectedLevel());
    ASSERT_EQ(IMG_PageConvertToFormat(vector, 5), IMG_OK);
    CpuForceLevel(old);
    EXPECT_TRUE(ReadPixels(plain) == ReadPixels(vector)) << "2->5, large page";
  }
  for (uint32_t f : {5u, 6u}) {
    Page plain(NewNoisePage(211, 9, f, 4)), vector(NewNoisePage(211, 9, f, 4));
    // The left edge at column 3 and a width of 197 pixels give the vector code an offset start and
    // a tail. Whole pages are compared, so bytes changed outside the rectangle count too.
    const VKR_RECT r = {3, 1, 200, 8};
    const CpuLevel old = CpuForceLevel(kCpuPlain);
    ASSERT_EQ(IMG_PageToGrayscale(plain, &r), IMG_OK);
    CpuForceLevel(CpuDetectedLevel());
    ASSERT_EQ(IMG_PageToGrayscale(vector, &r), IMG_OK);
    CpuForceLevel(old);
    EXPECT_TRUE(ReadPixels(plain) == ReadPixels(vector)) << "in place, format " << f;
  }
}

// ---- IMG_PageToGrayscale --------------------------------------------------

TEST(ToGrayscale, InPlaceInsideTheRectangle) {
  for (uint32_t f : {5u, 6u}) {
    Page p(NewTestPage(f, false));
    const std::vector<uint8_t> before = ReadPixels(p);
    // Right and bottom are exclusive: columns 2 to 6 and rows 1 to 3 change.
    VKR_RECT r = {2, 1, 7, 4};
    ASSERT_EQ(IMG_PageToGrayscale(p, &r), IMG_OK);
    const std::vector<uint8_t> after = ReadPixels(p);
    const uint32_t bpp = BytesPerPixel(f), rb = RowBytes(p);
    for (uint32_t y = 0; y < PageHeight(p.d()); ++y) {
      for (uint32_t x = 0; x < PageWidth(p.d()); ++x) {
        const uint8_t* a = &before[y * rb + x * bpp];
        const uint8_t* b = &after[y * rb + x * bpp];
        const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
        // The gray has to come from the copy taken before the call, as the page's own colour bytes
        // are overwritten by then. The sum is at most 1024 * 255, so the shifted value fits a
        // byte.
        const uint8_t g = static_cast<uint8_t>((117 * a[0] + 601 * a[1] + 306 * a[2]) >> 10);
        for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(b[k], inside ? g : a[k]) << x << "," << y;
        if (f == 6) {
          // Alpha stays as it was inside the rectangle as well as outside.
          ASSERT_EQ(b[3], a[3]);
        }
      }
    }
  }
}

// A rectangle that misses the page is a success that changes nothing, not an error. A page that is
// already gray is also left as it is.
TEST(ToGrayscale, EdgeCases) {
  Page rgb(NewTestPage(5, false));
  const Snapshot before = Take(rgb);
  VKR_RECT outside = {100, 100, 200, 200};
  EXPECT_EQ(IMG_PageToGrayscale(rgb, &outside), IMG_OK);
  EXPECT_TRUE(Take(rgb) == before);
  // Indexed pages become gray pages whole, whatever the rectangle.
  Page idx(NewTestPage(2, false));
  VKR_RECT small = {0, 0, 1, 1};
  ASSERT_EQ(IMG_PageToGrayscale(idx, &small), IMG_OK);
  EXPECT_EQ(idx.d()->pixelFormat, 3u);
  Page gray(NewTestPage(3, false));
  const Snapshot g0 = Take(gray);
  EXPECT_EQ(IMG_PageToGrayscale(gray, nullptr), IMG_OK);
  EXPECT_TRUE(Take(gray) == g0);
  // Capability answers: 1..6 answer 0, others ask for 6.
  auto call = [](IMG_PAGE h) { return IMG_PageToGrayscale(h, nullptr); };
  EXPECT_EQ(Ask(4, call).status, IMG_OK);
  EXPECT_EQ(Ask(4, call).code, 4u);
  EXPECT_EQ(Ask(7, call).status, IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(Ask(7, call).code, 6u);
  // 65536 is not answered as a format code but refused as a bad argument.
  EXPECT_EQ(Ask(65536, call).status, IMG_E_INVALIDARG);
}

// ---- swap files -----------------------------------------------------------

// Every conversion of a page in a swap file (views of 0x10000 bytes, new
// frame buffers in swap files too) gives the bytes of the same conversion
// in memory.
TEST(Convert, SwappedPagesGiveTheSameBytes) {
  // All 30 ordered pairs of different formats. Both pages start as the same swapped test page, and
  // one is then moved to memory to serve as the reference.
  for (uint32_t src = 1; src <= 6; ++src) {
    for (uint32_t dst = 1; dst <= 6; ++dst) {
      if (src == dst) continue;
      Page mem(NewTestPage(src, true));
      Page swp(NewTestPage(src, true));
      ASSERT_EQ(IMG_PageUnSwapToMemory(mem), IMG_OK);
      // Moving the page to memory covers its present frame buffer, but the conversion makes a new
      // one. Without the defaults that buffer could go to a swap file again, and the reference
      // would no longer be a memory page.
      ASSERT_EQ(IMG_PageSetSwapParamsW(mem, nullptr, 0, 0, 0), IMG_OK);  // the defaults: memory
      ASSERT_EQ(mem.d()->frameBuffer->GetType(), VKR_FB_MEMORY);
      ASSERT_EQ(IMG_PageConvertToFormat(mem, dst), IMG_OK);
      ASSERT_EQ(IMG_PageConvertToFormat(swp, dst), IMG_OK);
      // Mode 1 puts results of 64 KiB or more into swap files.
        if (uint64_t(RowBytes(swp)) * PageHeight(swp.d()) >= 0x10000) {
          EXPECT_EQ(swp.d()->frameBuffer->GetType(), VKR_FB_FILE);
        }
      ASSERT_TRUE(ReadPixels(mem) == ReadPixels(swp)) << src << "->" << dst;
      EXPECT_EQ(mem.d()->bitmapInfo.biClrUsed, swp.d()->bitmapInfo.biClrUsed);
      // The whole palette array is compared, including entries past biClrUsed.
      EXPECT_EQ(memcmp(mem.d()->palette, swp.d()->palette, sizeof mem.d()->palette), 0);
    }
  }
}

// Gray in place in bands of a swap file's views gives the bytes of the same
// rectangle in memory.
TEST(ToGrayscale, SwappedPagesGiveTheSameBytes) {
  for (uint32_t f : {5u, 6u}) {
    const int32_t h = static_cast<int32_t>(SwapSize(f).h);
    // The full page and then an inset rectangle, whose rows start at column 5 and leave pixels on
    // every side that must stay unchanged.
    for (VKR_RECT r : {VKR_RECT{0, 0, 211, h}, VKR_RECT{5, 3, 190, h - 2}}) {
      Page mem(NewTestPage(f, true));
      Page swp(NewTestPage(f, true));
      ASSERT_EQ(IMG_PageUnSwapToMemory(mem), IMG_OK);
      ASSERT_EQ(IMG_PageToGrayscale(mem, &r), IMG_OK);
      ASSERT_EQ(IMG_PageToGrayscale(swp, &r), IMG_OK);
      // Gray in place keeps the frame buffer, so the page must still be in its file afterwards.
      // For the same reason the memory page needs no reset of its swap settings here.
      EXPECT_EQ(swp.d()->frameBuffer->GetType(), VKR_FB_FILE);
      EXPECT_TRUE(ReadPixels(mem) == ReadPixels(swp)) << "format " << f;
    }
  }
}

}  // namespace
