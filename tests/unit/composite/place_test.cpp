// IMG_PagePlace: every pair of formats on two-pixel pages against the
// conversion table, composition under flag 4, palette destinations,
// clipping, swapped pages, the capability answers.
#include <gtest/gtest.h>

#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

// Two pixels of each format (1-bit: bits 1, 0; indexed: entries 5, 2).
std::vector<uint8_t> TwoPixels(uint32_t format) {
  // The alphas are 0 and 128 for gray with alpha, and 255 and 77 for 32-bit, so composition meets
  // transparent, partial and opaque pixels.
  switch (format) {
    case IMG_PF_MONO: return {0x80};
    case IMG_PF_INDEX8: return {5, 2};
    case IMG_PF_GRAY8: return {200, 7};
    case IMG_PF_GRAYA16: return {200, 0, 7, 128};
    case IMG_PF_BGR24: return {10, 20, 30, 250, 128, 1};
    default: return {10, 20, 30, 255, 250, 128, 1, 77};
  }
}

// The destination pixel after placing p over the destination bytes q.
std::vector<uint8_t> Want(uint32_t df, const Pixel& p, const uint8_t* q, bool compose) {
  // Weight 255 turns Over into a plain copy, since (255 f + 126) / 255 truncates to f. The formats
  // without alpha can therefore use one expression for both cases.
  const uint32_t a = compose ? p.a : 255;
  switch (df) {
    case IMG_PF_GRAY8: return {Over(p.y, q[0], a)};
    // When composing, the alpha byte is mixed by the same weight as the gray. Source alpha 128
    // over a destination alpha of 10 gives (128 * 128 + 127 * 10 + 126) / 255 = 69. Without
    // composing, both bytes are simply replaced.
    case IMG_PF_GRAYA16: return compose ? std::vector<uint8_t>{Over(p.y, q[0], a), Over(p.a, q[1], a)}
                                        : std::vector<uint8_t>{static_cast<uint8_t>(p.y), static_cast<uint8_t>(p.a)};
    case IMG_PF_BGR24: return {Over(p.b, q[0], a), Over(p.g, q[1], a), Over(p.r, q[2], a)};
    default:
      return compose ? std::vector<uint8_t>{Over(p.b, q[0], a), Over(p.g, q[1], a), Over(p.r, q[2], a),
                                            Over(p.a, q[3], a)}
                     : std::vector<uint8_t>{static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.g),
                                            static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.a)};
  }
}

TEST(Place, EveryFormatPairOnTwoPixels) {
  // Destinations start at 8-bit gray because 1-bit and indexed pages take their colours through a
  // palette and have their own test below.
  for (uint32_t df = IMG_PF_GRAY8; df <= IMG_PF_BGRA32; ++df) {
    for (uint32_t sf = IMG_PF_MONO; sf <= IMG_PF_BGRA32; ++sf) {
      for (uint32_t flags : {0u, 4u}) {
        Page src(MakePage(2, 1, sf, TwoPixels(sf)));
        const std::vector<uint8_t> d0 = fixture::Noise(fixture::BytesPerPixel(df) * 2, df);
        Page dst(MakePage(2, 1, df, d0));
        VKR_RECT r = {0, 0, 2, 1};
        ASSERT_EQ(IMG_PagePlace(dst, &r, src, 0, 0, flags), IMG_OK);
        const std::vector<uint8_t> out = ReadPixels(dst), s = ReadPixels(src);
        // Flag 4 changes the result just for the two source formats that carry alpha. With the
        // others the expected pixel is a straight conversion under either flag value.
        const bool compose = flags && (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32);
        const uint32_t n = fixture::BytesPerPixel(df);
        for (uint32_t x = 0; x < 2; ++x) {
          const std::vector<uint8_t> want = Want(df, ReadPixel(src, s, x, 0), &d0[x * n], compose);
          EXPECT_EQ(std::vector<uint8_t>(out.begin() + x * n, out.begin() + (x + 1) * n), want)
              << df << " <- " << sf << " flags " << flags << " pixel " << x;
        }
        // MakePage cleared changeFlags, so a nonzero value here would come from the placing
        // itself.
        EXPECT_EQ(Rec(dst)->d.changeFlags, 0u);
      }
    }
  }
}

TEST(Place, PaletteDestinations) {
  // An indexed source into an indexed destination: the colours used are
  // appended to the destination's palette.
  Page src(MakePage(2, 1, IMG_PF_INDEX8, {5, 2}));
  IMG_PAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(3, 1, IMG_PF_INDEX8, 0x00FFFFFFu, &raw), IMG_OK);
  Page dst(raw);
  VKR_RECT r = {1, 0, 3, 1};
  ASSERT_EQ(IMG_PagePlace(dst, &r, src, 0, 0, 0), IMG_OK);
  const PageDescriptor* d = &Rec(dst)->d;
  // The new page holds one colour, and source entries 5 and 2 add two more, which makes 3.
  ASSERT_EQ(d->bitmapInfo.biClrUsed, 3u);
  const std::vector<uint32_t> idx = fixture::Indices(dst);
  // The rectangle starts at x = 1, so pixel 0 keeps its index.
  EXPECT_EQ(idx[0], 0u);
  for (uint32_t x = 1; x < 3; ++x) {
    const VKR_RGBQUAD& got = d->palette[idx[x]];
    // Colours are compared rather than indices, because an appended entry need not sit at its
    // source position. Destination pixel 1 comes from source entry 5, pixel 2 from entry 2.
    const VKR_RGBQUAD& want = Rec(src)->d.palette[x == 1 ? 5 : 2];
    EXPECT_EQ(got.rgbBlue, want.rgbBlue);
    EXPECT_EQ(got.rgbGreen, want.rgbGreen);
    EXPECT_EQ(got.rgbRed, want.rgbRed);
  }
  // A full palette that lacks the colours: refused, nothing changed; flag 2
  // takes the nearest entries.
  IMG_PAGE rawFull = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(2, 1, IMG_PF_INDEX8, 0, &rawFull), IMG_OK);
  Page full(rawFull);
  // Every entry holds the same colour and all 256 count as used, so there is neither a match for
  // the source colours nor room to append them.
  for (uint32_t i = 0; i < 256; ++i) Rec(full)->d.palette[i] = {1, 1, 1, 0};
  Rec(full)->d.bitmapInfo.biClrUsed = 256;
  // Taken after the palette was edited by hand, so the comparison covers the refused call alone.
  const fixture::Snapshot before = fixture::Take(full);
  VKR_RECT r2 = {0, 0, 2, 1};
  EXPECT_EQ(IMG_PagePlace(full, &r2, src, 0, 0, 0), IMG_E_INVALIDCOLOR);
  EXPECT_TRUE(fixture::Take(full) == before);
  EXPECT_EQ(IMG_PagePlace(full, &r2, src, 0, 0, 2), IMG_OK);

  // 1-bit into 1-bit.
  Page m(MakePage(9, 1, IMG_PF_MONO, {0xA5, 0x80}));
  Page md(MakePage(9, 1, IMG_PF_MONO, {0x00, 0x00}));
  VKR_RECT r3 = {1, 0, 9, 1};
  ASSERT_EQ(IMG_PagePlace(md, &r3, m, 0, 0, 0), IMG_OK);
  // The eight source bits 10100101 land one pixel to the right. Behind the untouched 0 they read
  // 01010010 1, which packs to 0x52 and 0x80, so the copy has to shift bits across a byte border.
  EXPECT_EQ(ReadPixels(md), (std::vector<uint8_t>{0x52, 0x80}));
}

TEST(Place, ClippingAndSwappedPages) {
  for (bool swapped : {false, true}) {
    Page src(fixture::NewTestPage(IMG_PF_BGRA32, swapped, 31));
    const uint32_t sw = PageWidth(&Rec(src)->d), sh = PageHeight(&Rec(src)->d);
    const std::vector<uint8_t> s = ReadPixels(src);
    const int32_t w = static_cast<int32_t>(sw), h = static_cast<int32_t>(sh);
    // The first three cases run off the top left, run off the bottom right, and start inside the
    // source. The last three have nothing to copy: a rectangle right of the page, a source start
    // at the source's width, and a rectangle whose right edge is left of its left edge. They must
    // still return IMG_OK and leave the destination alone.
    struct Case {
      VKR_RECT r;
      uint32_t x, y;
    } cases[] = {{{-3, -2, 10, 5}, 0, 0}, {{5, 3, w + 10, h + 10}, 0, 0}, {{0, 0, w, h}, 7, 2},
                 {{w, 0, w + 4, 4}, 0, 0}, {{0, 0, 4, 4}, sw, 0}, {{2, 2, 1, 5}, 0, 0}};
    for (const Case& k : cases) {
      Page dst(fixture::NewTestPage(IMG_PF_BGR24, swapped, 32));
      const std::vector<uint8_t> d = ReadPixels(dst);
      ASSERT_EQ(IMG_PagePlace(dst, &k.r, src, k.x, k.y, 0), IMG_OK);
      const std::vector<uint8_t> out = ReadPixels(dst);
      const uint32_t drb = fixture::RowBytes(dst), srb = fixture::RowBytes(src);
      // w and h were read from the source but bound the destination as well, which relies on
      // NewTestPage giving both pages the same size.
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // Clipping at the left or top moves the source start along. With the rectangle at (-3,
          // -2), destination pixel (0, 0) reads source pixel (3, 2).
          const int32_t sx = x - k.r.left + static_cast<int32_t>(k.x), sy = y - k.r.top + static_cast<int32_t>(k.y);
          // sx and sy need no lower bound, since inside the rectangle neither can be negative.
          const bool in = x >= k.r.left && x < k.r.right && y >= k.r.top && y < k.r.bottom && sx < w && sy < h;
          for (uint32_t c = 0; c < 3; ++c) {
            // Source pixels are 4 bytes wide and destination pixels 3; the source's alpha is
            // dropped because flag 4 is not set.
            const uint8_t want = in ? s[sy * srb + 4 * sx + c] : d[y * drb + 3 * x + c];
            ASSERT_EQ(out[y * drb + 3 * x + c], want) << swapped << " case " << k.r.left << "," << k.r.top;
          }
        }
    }
  }
}

TEST(Place, CapabilityAndErrors) {
  // Codes passed in for destination and source, the codes expected back, and the status. The row
  // {1, 2, 5, 2} means that destination 1 with source 2 is answered by 5 for the destination, the
  // source staying as it is.
  struct Q {
    uint32_t d, s, nd, ns, status;
  } qs[] = {
      {1, 1, 1, 1, IMG_OK}, {1, 2, 5, 2, IMG_W_CONVERSION_NEEDED}, {2, 3, 5, 3, IMG_W_CONVERSION_NEEDED},
      {2, 4, 6, 4, IMG_W_CONVERSION_NEEDED}, {2, 2, 2, 2, IMG_OK}, {3, 9, 3, 6, IMG_W_CONVERSION_NEEDED},
      {1, 9, 5, 9, IMG_W_CONVERSION_NEEDED}, {9, 3, 6, 3, IMG_W_CONVERSION_NEEDED}, {5, 1, 5, 1, IMG_OK},
  };
  VKR_RECT r = {0, 0, 1, 1};
  for (const Q& q : qs) {
    // The call writes its answer through these variables, so each row works on fresh copies.
    uint32_t d = q.d, s = q.s;
    EXPECT_EQ(IMG_PagePlace(Code(&d), &r, Code(&s), 0, 0, 0), q.status) << q.d << " " << q.s;
    EXPECT_EQ(d, q.nd) << q.d << " " << q.s;
    EXPECT_EQ(s, q.ns) << q.d << " " << q.s;
  }
  Page a(MakePage(2, 1, IMG_PF_BGR24, {1, 2, 3, 4, 5, 6}));
  Page m(fixture::NewTestPage(IMG_PF_MONO, false));
  EXPECT_EQ(IMG_PagePlace(a, nullptr, a, 0, 0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PagePlace(a, &r, nullptr, 0, 0, 0), IMG_E_INVALIDARG);
  const fixture::Snapshot before = fixture::Take(m);
  // The 1-bit page refuses a 24-bit source, and the snapshot shows that it does so before writing.
  EXPECT_EQ(IMG_PagePlace(m, &r, a, 0, 0, 0), IMG_E_INVALIDFORMAT);
  EXPECT_TRUE(fixture::Take(m) == before);
}

// A page placed onto itself gives what placing from a copy of it gives,
// whichever way the areas overlap (rows and a row over itself once
// overlapped the copy they read from).
TEST(Place, OntoItselfOverlapping) {
  // The target area starts at (2, 1) and is 14 by 3 pixels, so these starts put the source on
  // either side of it, by rows, by columns or both. {1, 1} and {3, 1} shift a row over itself by
  // one pixel each way, where a wrong copy order would read pixels already overwritten. No start
  // is clipped: 5 + 14 is exactly the width 19, and 2 + 3 the height 5.
  const uint32_t starts[][2] = {{0, 0}, {4, 2}, {1, 1}, {3, 1}, {2, 0}, {2, 2}, {0, 1}, {5, 1}};
  for (uint32_t f = IMG_PF_MONO; f <= IMG_PF_BGRA32; ++f) {
    for (uint32_t flags : {0u, 4u}) {
      for (const auto& xy : starts) {
        // The same size, format and seed give three pages with equal pixels. dst reads from copy,
        // which is never written, so its result cannot depend on the order of rows or pixels.
        Page self(fixture::NewNoisePage(19, 5, f, 7)), dst(fixture::NewNoisePage(19, 5, f, 7)),
            copy(fixture::NewNoisePage(19, 5, f, 7));
        VKR_RECT r = {2, 1, 16, 4};
        ASSERT_EQ(IMG_PagePlace(self, &r, self, xy[0], xy[1], flags), IMG_OK);
        ASSERT_EQ(IMG_PagePlace(dst, &r, copy, xy[0], xy[1], flags), IMG_OK);
        EXPECT_EQ(ReadPixels(self), ReadPixels(dst)) << "format " << f << " flags " << flags << " from "
                                                     << xy[0] << ", " << xy[1];
      }
    }
  }
}

}  // namespace
