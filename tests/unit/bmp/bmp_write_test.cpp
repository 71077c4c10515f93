// The BMP module's writing side: run-length encoders, PrepareSave's targets
// and the files WritePages makes.
#include <gtest/gtest.h>

#include <random>

#include "bmp_test_util.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

// These tests check the BMP writer in layers: the two row encoders on their own, the save targets
// chosen per image type, and whole files. Encoder rows are compared with hand-worked codes and
// then sent back through the codec, so an encoder change has to satisfy both. The file tests skip
// PrepareSave: they build pages already in a storable format, set the image type parameter, call
// WritePages and read the bytes at fixed header offsets. Some of those files are loaded again to
// show that pixels and parameters survive.
constexpr uint32_t kItyp = 0x49545950u, kDpiX = 0x44504958u, kDpiY = 0x44504959u;

// ---- run-length encoders -------------------------------------------------------

Bytes Encode8(const Bytes& row) {
  // The buffer starts at the bound, because the encoder writes through a bare pointer, and is then
  // cut to the length the encoder returns.
  Bytes out(BmpRleRowBound(uint32_t(row.size())));
  out.resize(BmpEncodeRle8Row(row.data(), uint32_t(row.size()), out.data()));
  return out;
}
// Takes one pixel per byte, not packed nibbles; the encoder does the packing.
Bytes Encode4(const Bytes& row) {
  Bytes out(BmpRleRowBound(uint32_t(row.size())));
  out.resize(BmpEncodeRle4Row(row.data(), uint32_t(row.size()), out.data()));
  return out;
}

Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + from, b.end()); }
// The parentheses matter: braces would build a two-element list instead of n copies of v.
Bytes Repeat(uint32_t n, uint8_t v) { return Bytes(n, v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// With a period of 2 or more, neighbouring bytes differ as long as base + period stays within 256,
// so the row holds no run of equal pixels.
Bytes Cycle(uint32_t n, uint32_t period, uint32_t base = 0) {
  Bytes out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(base + i % period);
  return out;
}

// The code includes the closing 0, 0 that the encoder puts after each row; name only labels a
// failure.
struct RleCase {
  const char* name;
  Bytes row;
  Bytes code;
};

// The table fixes the encoder's choices, not just valid output. A literal needs at least three
// pixels, since counts 0 to 2 after a zero byte are escapes, so 1 2 becomes two runs of one. An
// odd literal gets a pad byte: 1 2 3 4 5 is 0, 5, the five values, 0, then the row end.
TEST(BmpRle, EightBitRows) {
  // Literals are cut at 254, an even count that needs no pad, so 300 pixels split into 254 and 46.
  // The period of 251 keeps neighbours different throughout.
  const Bytes literal300 = Cycle(300, 251);
  const RleCase cases[] = {
      {"7 7 7 7", {7, 7, 7, 7}, {4, 7, 0, 0}},
      {"1 2 3 4", {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4, 0, 0}},
      {"1 2", {1, 2}, {1, 1, 1, 2, 0, 0}},
      {"1 2 3 4 5", {1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0}},
      {"600 of one", Repeat(600, 9), {255, 9, 255, 9, 90, 9, 0, 0}},
      {"one pixel", {5}, {1, 5, 0, 0}},
      {"1 1 2", {1, 1, 2}, {2, 1, 1, 2, 0, 0}},
      {"1 2 2", {1, 2, 2}, {1, 1, 2, 2, 0, 0}},
      {"1 2 3 3", {1, 2, 3, 3}, {1, 1, 1, 2, 2, 3, 0, 0}},
      {"1 2 3 4 4", {1, 2, 3, 4, 4}, {0, 3, 1, 2, 3, 0, 2, 4, 0, 0}},
      {"255 of one, then another", Cat({Repeat(255, 3), {4}}), {255, 3, 1, 4, 0, 0}},
      {"300 different", literal300,
       Cat({{0, 254}, Bytes(literal300.begin(), literal300.begin() + 254), {0, 46},
            Bytes(literal300.begin() + 254, literal300.end()), {0, 0}})},
  };
  for (const RleCase& c : cases) EXPECT_EQ(c.code, Encode8(c.row)) << c.name;
}

// A 4-bit run repeats a pair of colours, so 1 2 1 2 1 2 is the single run 6, 0x12. Runs stop at
// 254 rather than 255, which keeps the pair in step: 600 pixels give 254, 254 and 92. Literals pad
// to an even byte count: five pixels take three bytes and a pad, three pixels take two bytes and
// none.
TEST(BmpRle, FourBitRows) {
  // The literal is cut at 252 pixels, which fill 126 bytes, an even number that needs no pad. Each
  // byte holds pixels 2i and 2i + 1, the first in the high nibble.
  Bytes packed126(126);
  for (uint32_t i = 0; i < 126; ++i) packed126[i] = uint8_t(((2 * i) % 3) << 4 | ((2 * i + 1) % 3));
  // The remaining 48 pixels start at index 252, so the packing continues from there; the colours
  // go on with the cycle because 252 is a multiple of 3.
  Bytes packed24(24);
  for (uint32_t i = 0; i < 24; ++i) packed24[i] = uint8_t(((252 + 2 * i) % 3) << 4 | ((253 + 2 * i) % 3));
  const RleCase cases[] = {
      {"one pixel", {5}, {1, 0x50, 0, 0}},
      {"two pixels", {5, 6}, {2, 0x56, 0, 0}},
      {"1 2 3", {1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {"1 2 3 4 5", {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"alternating", {1, 2, 1, 2, 1, 2}, {6, 0x12, 0, 0}},
      {"seven of one", Repeat(7, 3), {7, 0x33, 0, 0}},
      {"literal then run", {1, 2, 3, 4, 4, 4, 4, 4}, {0, 4, 0x12, 0x34, 4, 0x44, 0, 0}},
      {"literal to the end", {1, 1, 5, 5, 5}, {0, 5, 0x11, 0x55, 0x50, 0, 0, 0}},
      {"high nibbles ignored", {0x31, 0x42}, {2, 0x12, 0, 0}},
      {"600 of one", Repeat(600, 7), {254, 0x77, 254, 0x77, 92, 0x77, 0, 0}},
      {"300 without runs", Cycle(300, 3), Cat({{0, 252}, packed126, {0, 48}, packed24, {0, 0}})},
  };
  for (const RleCase& c : cases) EXPECT_EQ(c.code, Encode4(c.row)) << c.name;
}

// Decodes one row of run-length codes with the codec.
Bytes DecodeRow(const Bytes& code, uint32_t width, uint32_t bits) {
  // The target has 8 bits per pixel for both code kinds, so 4-bit codes also come back as one
  // index per byte and compare directly with the encoder's input.
  DFrameBuffer* fb = DMemFrameBuffer_New();
  EXPECT_EQ(0u, fb->InitStore(width, 1, 8, 4));
  Bytes data = code;
  MemStream stream(data);
  DCallbackImpl cb;
  // Compression 1 is RLE8 and 2 is RLE4, and each must match the bit count. The code holds one row
  // and its row end, with no end-of-bitmap escape after it.
  EXPECT_EQ(0u, BMPDecodeEx(bits, width, 1, stream.get(), 4, fb, bits == 8 ? 1 : 2, nullptr, cb, 0, nullptr));
  DBitsData b;
  memset(&b, 0, sizeof b);
  uint32_t st = 0;
  uint8_t* p = fb->LockRow(0, VKR_ACCESS_READ, &b, &st);
  // The row is copied out first, because p points into the frame buffer, which is unlocked and
  // released next.
  Bytes row(p, p + width);
  fb->UnlockRow(&b);
  fb->Release();
  return row;
}

// Whatever the row, decoding the code gives the row back and the code stays
// within the bound.
TEST(BmpRle, RowsComeBack) {
  // The fixed seed makes every run use the same rows, so a failing width can be reproduced.
  std::mt19937 rng(7);
  for (uint32_t bits : {8u, 4u}) {
    for (uint32_t trial = 0; trial < 400; ++trial) {
      // The first 80 trials cover widths 1 to 20 four times each, where short literals and row
      // ends matter most; the others range up to 700 and so cross the run and literal limits.
      const uint32_t width = trial < 80 ? trial / 4 + 1 : 1 + rng() % 700;
      // One to four colours make runs and alternating pairs common. About one pixel in eight is
      // then redrawn from 0 to 15 to break them up, and every value still fits in a nibble.
      const uint32_t alphabet = 1 + rng() % 4;
      Bytes row(width);
      for (uint32_t x = 0; x < width; ++x) {
        row[x] = uint8_t(rng() % alphabet);
        if (rng() % 8 == 0) row[x] = uint8_t(rng() % 16);
      }
      Bytes code = bits == 8 ? Encode8(row) : Encode4(row);
      ASSERT_LE(code.size(), BmpRleRowBound(width));
      ASSERT_EQ(row, DecodeRow(code, width, bits)) << bits << " bits, width " << width;
    }
  }
}

// ---- PrepareSave --------------------------------------------------------------

struct PrepareCase {
  // The first four fields are the parameters set on the page; the rest is what PrepareSave must
  // leave in the descriptor, the step list and the status.
  uint32_t ityp, gray, alfa, comp;  // comp 0: absent
  uint32_t format, bits, colors;
  std::vector<uint32_t> steps;  // kind << 8 | argument
  uint32_t status0;
};

// Both run-length rows, image types 5 and 9 with compression 32773, expect the whole-page status;
// with compression 1 the same types expect 0. Image types 16 and above expect no conversion steps,
// only a new pixel format, bit count and colour count.
TEST(BmpPrepareSave, TargetsByImageType) {
  const uint32_t W = VKR_SAVE_WHOLE_PAGE;
  const PrepareCase cases[] = {
      {1, 0, 0, 0, 1, 1, 2, {13 << 8, 14 << 8 | 1}, 0},
      {2, 1, 0, 0, 1, 1, 2, {14 << 8 | 1}, 0},
      {5, 0, 0, 1, 2, 8, 16, {14 << 8 | 1}, 0},
      {5, 1, 0, 32773, 2, 8, 16, {13 << 8, 14 << 8 | 1}, W},
      {9, 0, 0, 32773, 2, 8, 256, {14 << 8 | 1}, W},
      {9, 1, 0, 1, 3, 8, 256, {14 << 8 | 1}, 0},
      {16, 0, 0, 0, 5, 24, 0, {}, 0},
      {16, 1, 0, 0, 3, 8, 256, {}, 0},
      {19, 0, 0, 0, 5, 24, 0, {}, 0},
      {20, 1, 0, 0, 3, 8, 256, {}, 0},
      {21, 0, 1, 0, 6, 32, 0, {}, 0},
      {21, 1, 0, 0, 3, 8, 256, {}, 0},
      {21, 1, 1, 0, 4, 16, 256, {}, 0},
  };
  for (const PrepareCase& c : cases) {
    PageHolder p;
    // Every case starts from the same 24-bit 4 x 4 page, so a differing format or bit count
    // afterwards was set by PrepareSave.
    p.d()->pixelFormat = 5;
    p.d()->bitmapInfo.biWidth = 4;
    p.d()->bitmapInfo.biHeight = 4;
    p.d()->bitmapInfo.biBitCount = 24;
    ParameterSet* ps = p.d()->formatParams;
    ps->SetLong(kItyp, c.ityp);
    ps->SetLong(kBmpParamGray, c.gray);
    ps->SetLong(kBmpParamAlpha, c.alfa);
    // Dithering is 1 in all cases, and every expected step of kind 14 carries the argument 1.
    ps->SetLong(kBmpParamDither, 1);
    if (c.comp) ps->SetLong(kBmpParamComp, c.comp);
    PageDescriptor* prepared[1] = {p.d()};
    StepList steps;
    ConversionStepList* lists[1] = {&steps};
    uint32_t statuses[1] = {0};
    // On success the return value is the number of pages taken, here 1; the refusals below come
    // back through the same value.
    ASSERT_EQ(1u, Bmp().PrepareSave(1, nullptr, prepared, lists, statuses)) << c.ityp;
    EXPECT_EQ(c.format, p.d()->pixelFormat) << c.ityp;
    EXPECT_EQ(c.bits, p.d()->bitmapInfo.biBitCount) << c.ityp;
    EXPECT_EQ(c.colors, p.d()->bitmapInfo.biClrUsed) << c.ityp;
    EXPECT_EQ(c.status0, statuses[0]) << c.ityp;
    std::vector<uint32_t> got;
    // Packs a step as in the table, so kind 14 with argument 1 is 14 * 256 + 1 = 3585. An argument
    // above 255 would spill into the kind.
    for (size_t i = 0; i < steps.size(); ++i) got.push_back(steps[i].kind << 8 | steps[i].argument.value);
    EXPECT_EQ(c.steps, got) << c.ityp;
    // Two-colour targets get black at index 0 and white at index 1.
    if (c.ityp == 1) {
      EXPECT_EQ(0, p.d()->palette[0].rgbRed);
      EXPECT_EQ(255, p.d()->palette[1].rgbGreen);
    }
    // The 16-level gray ramp must reach full white at its last index.
    if (c.ityp == 5 && c.gray) {
      EXPECT_EQ(0xFF, p.d()->palette[15].rgbBlue);
    }
  }
}

// Image type 9 needs a compression parameter, so leaving it out is refused, while types such as 1
// and 16 are accepted without one in the table above.
TEST(BmpPrepareSave, Refusals) {
  struct Case {
    int32_t ityp;  // -1: absent
    int32_t comp;  // -1: absent
    uint32_t status;
  };
  const Case cases[] = {{-1, -1, kBmpBadImageType}, {0, -1, kBmpBadImageType}, {7, -1, kBmpBadImageType},
                        {22, -1, kBmpBadImageType}, {9, -1, kBmpBadCompression}, {5, 2, kBmpBadCompression}};
  for (const Case& c : cases) {
    PageHolder p;
    if (c.ityp >= 0) p.d()->formatParams->SetLong(kItyp, uint32_t(c.ityp));
    if (c.comp >= 0) p.d()->formatParams->SetLong(kBmpParamComp, uint32_t(c.comp));
    PageDescriptor* prepared[1] = {p.d()};
    StepList steps;
    ConversionStepList* lists[1] = {&steps};
    uint32_t statuses[1] = {0};
    EXPECT_EQ(c.status, Bmp().PrepareSave(1, nullptr, prepared, lists, statuses)) << c.ityp;
  }
  // Page b has no image type, yet the call succeeds: only the first page is taken, the return
  // value is 1, and the second page's status says to stop there. A count of zero is an error.
  PageHolder a, b;
  a.d()->formatParams->SetLong(kItyp, 16);
  PageDescriptor* two[2] = {a.d(), b.d()};
  StepList s0, s1;
  ConversionStepList* lists[2] = {&s0, &s1};
  uint32_t statuses[2] = {0, 0};
  EXPECT_EQ(kBmpBadPage, Bmp().PrepareSave(0, nullptr, two, lists, statuses));
  EXPECT_EQ(1u, Bmp().PrepareSave(2, nullptr, two, lists, statuses));
  EXPECT_EQ(0u, statuses[0]);
  EXPECT_EQ(VKR_SAVE_STOP_HERE, statuses[1]);
}

// ---- WritePages -------------------------------------------------------------------

// A page of the given format whose rows are given top first.
struct TestPage {
  // The handle owns the page, and page is only a view obtained from it, so the destructor destroys
  // the handle alone.
  IMG_PAGE handle = nullptr;
  PageRecord* page = nullptr;
  // Each row must already be packed in the page's format, for example blue, green, red for format
  // 5. Fewer rows than h may be given; the others keep what the new page had.
  TestPage(uint32_t format, uint32_t w, uint32_t h, const std::vector<Bytes>& rows, uint32_t ityp) {
    EXPECT_EQ(0u, IMG_PageCreateNew(w, h, format, 0, &handle));
    page = PageFromHandle(handle);
    for (uint32_t y = 0; y < rows.size(); ++y) {
      DFrameBuffer* fb = page->d.frameBuffer;
      DBitsData bits;
      memset(&bits, 0, sizeof bits);
      uint32_t st = 0;
      uint8_t* p = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
      memcpy(p, rows[y].data(), rows[y].size());
      fb->UnlockRow(&bits);
    }
    page->d.formatParams->SetLong(kItyp, ityp);
  }
  ~TestPage() { IMG_PageDestroy(handle); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;
  ParameterSet* params() const { return page->d.formatParams; }
};

// Three 24-bit pixels take 9 bytes, padded to 12, so the file is 54 + 2 * 12 = 78 bytes. The
// bottom row is stored first, and the image size field stays 0 for uncompressed data.
TEST(BmpWrite, TrueColorFile) {
  TestPage t(5, 3, 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}, 16);
  t.params()->SetLong(kDpiX, 300);
  OutStream out;
  ASSERT_EQ(0u, WritePage(t.page, out));
  Bytes f = out.Data();
  ASSERT_EQ(78u, f.size());
  EXPECT_EQ('B', f[0]);
  EXPECT_EQ('M', f[1]);
  EXPECT_EQ(78u, Get32(f, 2));
  EXPECT_EQ(0u, Get32(f, 6));
  EXPECT_EQ(54u, Get32(f, 10));
  EXPECT_EQ(40u, Get32(f, 14));
  EXPECT_EQ(3u, Get32(f, 18));
  EXPECT_EQ(2u, Get32(f, 22));
  EXPECT_EQ(1u, Get16(f, 26));
  EXPECT_EQ(24u, Get16(f, 28));
  EXPECT_EQ(0u, Get32(f, 30));
  EXPECT_EQ(0u, Get32(f, 34));
  // 300 dots per inch over 0.0254 m is 11811.02, stored as 11811 dots per metre; loading must
  // round it back to 300.
  EXPECT_EQ(11811u, Get32(f, 38));  // 'DPIY' absent: 'DPIX' for both
  EXPECT_EQ(11811u, Get32(f, 42));
  EXPECT_EQ(0u, Get32(f, 46));
  EXPECT_EQ(0u, Get32(f, 50));
  EXPECT_EQ((Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}), Bytes(f.begin() + 54, f.begin() + 66));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}), Bytes(f.begin() + 66, f.end()));
  Loaded back;
  LoadBmp(f, &back);
  ASSERT_EQ(0u, back.decodeStatus);
  EXPECT_EQ(300u, back.page.Long(kDpiX));
  EXPECT_EQ(300u, back.page.Long(kDpiY));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), back.page.Row(0));

  // The fallback works the other way too: with only the vertical value set, both fields take it.
  // 96 / 0.0254 is 3779.5, which must round up to 3780.
  t.params()->Remove(kDpiX);
  t.params()->SetLong(kDpiY, 96);
  OutStream out2;
  ASSERT_EQ(0u, WritePage(t.page, out2));
  EXPECT_EQ(3780u, Get32(out2.Data(), 38));
  EXPECT_EQ(3780u, Get32(out2.Data(), 42));
}

// Image type 20 writes 5-6-5 pixels with three masks after the header, so data starts at 54 + 12 =
// 66. Type 19 writes 5-5-5 without masks, with data at 54.
TEST(BmpWrite, HiColorFiles) {
  // Pure red, then (8, 130, 255) in blue, green, red.
  TestPage t(5, 2, 1, {{0, 0, 255, 8, 130, 255}}, 20);
  OutStream out;
  ASSERT_EQ(0u, WritePage(t.page, out));
  Bytes f = out.Data();
  ASSERT_EQ(70u, f.size());
  EXPECT_EQ(3u, Get32(f, 30));
  EXPECT_EQ(66u, Get32(f, 10));
  EXPECT_EQ(0xF800u, Get32(f, 54));
  EXPECT_EQ(0x07E0u, Get32(f, 58));
  EXPECT_EQ(0x001Fu, Get32(f, 62));
  EXPECT_EQ(0xF800u, Get16(f, 66));
  // Channels are scaled and truncated, not shifted: green 130 gives 32 and blue 8 gives 0, where 8
  // >> 3 would give 1. The expected pixel is 0xFC00.
  EXPECT_EQ(0xF800u | (130 * 63 / 255) << 5 | 8 * 31 / 255, Get16(f, 68));

  t.params()->SetLong(kItyp, 19);
  OutStream out2;
  ASSERT_EQ(0u, WritePage(t.page, out2));
  f = out2.Data();
  ASSERT_EQ(58u, f.size());
  EXPECT_EQ(0u, Get32(f, 30));
  EXPECT_EQ(54u, Get32(f, 10));
  EXPECT_EQ(16u, Get16(f, 28));
  EXPECT_EQ(0x7C00u, Get16(f, 54));

  TestPage gray(3, 1, 1, {{200}}, 19);
  OutStream out3;
  ASSERT_EQ(0u, WritePage(gray.page, out3));
  // Gray 200 scales to 24, which goes into all three fields and gives 0x6318.
  const uint32_t v = 200 * 31 / 255;
  EXPECT_EQ(v << 10 | v << 5 | v, Get16(out3.Data(), 54));
}

// The palette is written in full for the bit depth: biClrUsed is 6, yet 16 entries are stored, so
// pixels start at 54 + 64 = 118. The fourth byte of an entry is written as 0, whatever the page
// holds there.
TEST(BmpWrite, IndexedFiles) {
  TestPage t(2, 5, 1, {{1, 2, 3, 4, 5}}, 5);
  t.page->d.palette[3] = VKR_RGBQUAD{30, 20, 10, 99};
  t.page->d.bitmapInfo.biClrUsed = 6;
  t.params()->SetLong(kBmpParamComp, 1);
  OutStream out;
  ASSERT_EQ(0u, WritePage(t.page, out));
  Bytes f = out.Data();
  ASSERT_EQ(54u + 64 + 4, f.size());
  EXPECT_EQ(4u, Get16(f, 28));
  EXPECT_EQ(16u, Get32(f, 46));
  EXPECT_EQ(118u, Get32(f, 10));
  EXPECT_EQ((Bytes{30, 20, 10, 0}), Bytes(f.begin() + 54 + 12, f.begin() + 54 + 16));
  EXPECT_EQ((Bytes{0x12, 0x34, 0x50, 0}), Bytes(f.begin() + 118, f.end()));

  // Nine 1-bit pixels need two bytes, padded to four, and the two palette entries move the data to
  // 62.
  TestPage mono(1, 9, 2, {{0xFF, 0x80}, {0x55, 0x00}}, 2);
  mono.page->d.palette[1] = VKR_RGBQUAD{255, 255, 255, 0};
  OutStream out2;
  ASSERT_EQ(0u, WritePage(mono.page, out2));
  f = out2.Data();
  ASSERT_EQ(62u + 8, f.size());
  EXPECT_EQ(2u, Get32(f, 46));
  EXPECT_EQ((Bytes{0x55, 0x00, 0, 0, 0xFF, 0x80, 0, 0}), Bytes(f.begin() + 62, f.end()));
}

// Gray pages are widened while writing: the value is repeated in blue, green and red. In 32-bit
// files the fourth byte is the page's alpha, or 0 if it has none.
TEST(BmpWrite, FromGrayPages) {
  TestPage g(3, 2, 1, {{7, 200}}, 16);
  OutStream out;
  ASSERT_EQ(0u, WritePage(g.page, out));
  EXPECT_EQ((Bytes{7, 7, 7, 200, 200, 200, 0, 0}), Tail(out.Data(), 54));
  g.params()->SetLong(kItyp, 21);
  OutStream out2;
  ASSERT_EQ(0u, WritePage(g.page, out2));
  EXPECT_EQ((Bytes{7, 7, 7, 0, 200, 200, 200, 0}), Tail(out2.Data(), 54));
  TestPage ga(4, 2, 1, {{7, 1, 200, 2}}, 21);
  OutStream out3;
  ASSERT_EQ(0u, WritePage(ga.page, out3));
  EXPECT_EQ((Bytes{7, 7, 7, 1, 200, 200, 200, 2}), Tail(out3.Data(), 54));
  // 8-bit gray as 8-bit indices: the ramp is the palette.
  TestPage g8(3, 2, 1, {{7, 200}}, 9);
  g8.params()->SetLong(kBmpParamComp, 1);
  OutStream out4;
  ASSERT_EQ(0u, WritePage(g8.page, out4));
  const Bytes f4 = out4.Data();
  // Entry 200 lies 200 * 4 = 800 bytes into the palette; the 256 entries end at 54 + 1024 = 1078.
  EXPECT_EQ((Bytes{200, 200, 200, 0}), Bytes(f4.begin() + 54 + 800, f4.begin() + 54 + 804));
  EXPECT_EQ((Bytes{7, 200, 0, 0}), Tail(f4, 1078));
}

// Run-length files: rows from the prepared frame buffer, bottom row first,
// then the headers rewritten with the sizes the data took.
TEST(BmpWrite, RunLengthFiles) {
  for (uint32_t ityp : {9u, 5u}) {
    // All values are below 16, so the same rows serve both the 8-bit and the 4-bit files.
    std::vector<Bytes> rows = {{1, 1, 1, 1, 2, 3}, {4, 5, 6, 7, 8, 9}, {3, 3, 3, 3, 3, 3}};
    TestPage t(2, 6, 3, rows, ityp);
    t.page->d.bitmapInfo.biClrUsed = ityp == 9 ? 256 : 16;
    t.params()->SetLong(kBmpParamComp, kBmpCompRle);
    OutStream out;
    // Passing true leaves the row source null, so WritePages has to read the rows from the frame
    // buffer itself.
    ASSERT_EQ(0u, WritePage(t.page, out, true));
    Bytes f = out.Data();
    const uint32_t offset = 54 + (ityp == 9 ? 1024 : 64);
    EXPECT_EQ(offset, Get32(f, 10));
    EXPECT_EQ(f.size(), Get32(f, 2));
    EXPECT_EQ(f.size() - offset, Get32(f, 34));
    EXPECT_EQ(ityp == 9 ? 1u : 2u, Get32(f, 30));
    Bytes codes(f.begin() + offset, f.end());
    // The data is exactly the row codes, bottom row first, with no padding between rows and
    // nothing after the last one. For image type 9 it begins with 6, 3, 0, 0.
    Bytes expect = ityp == 9 ? Cat({Encode8(rows[2]), Encode8(rows[1]), Encode8(rows[0])})
                             : Cat({Encode4(rows[2]), Encode4(rows[1]), Encode4(rows[0])});
    EXPECT_EQ(expect, codes) << ityp;
    Loaded back;
    LoadBmp(f, &back);
    ASSERT_EQ(0u, back.decodeStatus);
    EXPECT_EQ(kBmpCompRle, back.page.Long(kBmpParamComp));
    // The 4-bit file also loads as one index per byte, so both kinds compare with the original
    // rows.
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(rows[y], back.page.Row(y)) << ityp;
  }
}

// The cases share one page and change its parameters in turn, so their order matters.
TEST(BmpWrite, Failures) {
  TestPage t(5, 4, 4, {}, 16);
  // Image type missing or unusable, compression unusable.
  t.params()->Remove(kItyp);
  OutStream o1;
  EXPECT_EQ(kBmpBadImageType, WritePage(t.page, o1));
  t.params()->SetLong(kItyp, 9);
  // WritePages reports an unusable compression as a bad image type, unlike PrepareSave, which has
  // its own status for it.
  t.params()->SetLong(kBmpParamComp, 7);
  OutStream o2;
  EXPECT_EQ(kBmpBadImageType, WritePage(t.page, o2));
  // The prepared page is not in a format the image type stores.
  t.params()->SetLong(kBmpParamComp, 1);
  OutStream o3;
  EXPECT_EQ(kBmpBadImageType, WritePage(t.page, o3));
  // Cancelled.
  t.params()->SetLong(kItyp, 16);
  // The first tick lets the write go on and the second asks to stop, so it ends partway.
  StopAt stop(2);
  OutStream o4;
  EXPECT_EQ(kBmpCancelled, WritePage(t.page, o4, false, &stop));
  // The stream cannot take the file.
  OutStream tiny(60);
  EXPECT_TRUE(VKR_FAILED(WritePage(t.page, tiny)));
  // Not a handle of the module.
  int notAHandle = 0;
  PageDescriptor* prepared[1] = {&t.page->d};
  EXPECT_EQ(kBmpBadHandle, Bmp().WritePages(&notAHandle, o4.get(), prepared, nullptr, nullptr, 1, nullptr));
}

}  // namespace
