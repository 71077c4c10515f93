// IMG_PageRop3: every one of the 256 codes against a bit-level evaluation
// on random operands (plain and vector kernels), the 0xFF and 0xAA rules,
// the alpha flag, operands of every format and constant colours, the
// geometry and the capability answers.
#include <gtest/gtest.h>

#include <string.h>

#include "composite/rop3.h"
#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

// Bit i of the result: bit (4 p_i + 2 s_i + d_i) of the code.
uint32_t Evaluate(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  if (code == 0xFF) return 0x00FFFFFFu;
  uint32_t r = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t k = 4 * ((p >> i) & 1) + 2 * ((s >> i) & 1) + ((d >> i) & 1);
    r |= ((code >> k) & 1u) << i;
  }
  return r;
}

uint32_t OperandValueOf(IMG_PAGE page, const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
  const Pixel p = ReadPixel(page, bytes, x, y);
  return p.b | p.g << 8 | p.r << 16 | p.a << 24;
}

std::vector<uint32_t> Values(IMG_PAGE p) {
  const std::vector<uint8_t> b = ReadPixels(p);
  std::vector<uint32_t> v(b.size() / 4);
  memcpy(v.data(), b.data(), b.size());
  return v;
}

// 37 x 3 pages of 32-bit operands (37: vector bodies and tails).
TEST(Rop3, EveryCodeAgainstItsBits) {
  const uint32_t w = 37, h = 3;
  Page src(MakePage(w, h, IMG_PF_BGRA32, fixture::Noise(w * h * 4, 71)));
  Page pat(MakePage(w, h, IMG_PF_BGRA32, fixture::Noise(w * h * 4, 72)));
  const std::vector<uint32_t> s = Values(src), p = Values(pat);
  const std::vector<uint8_t> d0 = fixture::Noise(w * h * 4, 73);
  for (bool plain : {false, true}) {
    const bool old = Rop3ForcePlainKernels(plain);
    for (uint32_t code = 0; code < 256; ++code) {
      for (uint32_t flags : {0u, 4u}) {
        Page dst(MakePage(w, h, IMG_PF_BGRA32, d0));
        const std::vector<uint32_t> d = Values(dst);
        ASSERT_EQ(IMG_PageRop3(dst, nullptr, src, 0, 0, 0, pat, 0, 0, 0, static_cast<uint8_t>(code), flags), IMG_OK);
        const std::vector<uint32_t> out = Values(dst);
        for (size_t i = 0; i < out.size(); ++i) {
          uint32_t want = code == 0xAA ? d[i] : Evaluate(code, p[i], s[i], d[i]);
          if (!flags) want = (want & 0x00FFFFFFu) | (d[i] & 0xFF000000u);
          ASSERT_EQ(out[i], want) << "code " << code << " flags " << flags << " plain " << plain << " at " << i;
        }
      }
    }
    Rop3ForcePlainKernels(old);
  }
}

// 24-bit destinations: the three bytes of the result; 24-bit pages and a
// constant pattern (alpha 0x80) as operands, and a gray source, whose
// values are built first.
TEST(Rop3, EveryCodeOnTwentyFourBitRows) {
  const uint32_t w = 37, h = 2;
  Page src(MakePage(w, h, IMG_PF_BGR24, fixture::Noise(w * h * 3, 74)));
  Page gray(MakePage(w, h, IMG_PF_GRAY8, fixture::Noise(w * h, 77)));
  Page pat(MakePage(w, h, IMG_PF_BGR24, fixture::Noise(w * h * 3, 75)));
  const std::vector<uint8_t> sb = ReadPixels(src), gb = ReadPixels(gray), pb = ReadPixels(pat);
  const std::vector<uint8_t> d0 = fixture::Noise(w * h * 3, 76);
  const uint32_t constant = 0x80C0FF01u;  // red 0x01, green 0xFF, blue 0xC0: the value 0x8001FFC0
  for (bool plain : {false, true}) {
    const bool old = Rop3ForcePlainKernels(plain);
    for (uint32_t code = 0; code < 256; ++code) {
      for (uint32_t kind = 0; kind < 3; ++kind) {  // page pattern, constant pattern, gray source
        Page dst(MakePage(w, h, IMG_PF_BGR24, d0));
        const std::vector<uint8_t> d = ReadPixels(dst);
        IMG_PAGE s = kind == 2 ? gray.get() : src.get();
        ASSERT_EQ(IMG_PageRop3(dst, nullptr, s, 0, 0, 0, kind == 1 ? nullptr : pat.get(), 0, 0, constant,
                               static_cast<uint8_t>(code), 4),
                  IMG_OK);
        const std::vector<uint8_t> out = ReadPixels(dst);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sv = kind == 2 ? OperandValueOf(gray, gb, x, y) : OperandValueOf(src, sb, x, y);
            const uint32_t pv = kind == 1 ? 0x8001FFC0u : OperandValueOf(pat, pb, x, y);
            const size_t i = fixture::RowBytes(dst) * y + 3 * x;
            const uint32_t dv = d[i] | d[i + 1] << 8 | d[i + 2] << 16;
            const uint32_t want = code == 0xAA ? dv : Evaluate(code, pv, sv, dv);
            for (uint32_t k = 0; k < 3; ++k)
              ASSERT_EQ(out[i + k], (want >> (8 * k)) & 0xFF)
                  << "code " << code << " kind " << kind << " plain " << plain << " at " << x << "," << y;
          }
      }
    }
    Rop3ForcePlainKernels(old);
  }
}

// The value of pixel x of an operand page as the operation reads it.
uint32_t OperandValue(IMG_PAGE page, const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
  const Pixel p = ReadPixel(page, bytes, x, y);
  return p.b | p.g << 8 | p.r << 16 | p.a << 24;
}

// Code 0xCC (source) and 0xF0 (pattern) from pages of every format, at an
// unaligned column, into 24 and 32-bit destinations; constants otherwise.
TEST(Rop3, OperandsOfEveryKind) {
  for (uint32_t df : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
    for (uint32_t of = IMG_PF_MONO; of <= IMG_PF_BGRA32; ++of) {
      for (bool swapped : {false, true}) {
        Page op(fixture::NewTestPage(of, swapped, 81));
        const std::vector<uint8_t> ob = ReadPixels(op);
        for (uint32_t code : {0xCCu, 0xF0u}) {
          Page dst(fixture::NewTestPage(df, false, 82));
          const std::vector<uint8_t> d = ReadPixels(dst);
          // The 1-bit page (21 wide) is read from column 13, the others
          // from 3; the area is cut at the operand's right edge.
          const int32_t x0 = of == IMG_PF_MONO ? 13 : 3;
          const int32_t opw = static_cast<int32_t>(PageWidth(&Rec(op)->d));
          const VKR_RECT given = {2, 1, 13, 5};
          const VKR_RECT r = {2, 1, std::min(13, 2 + opw - x0), 5};
          const bool asSource = code == 0xCC;
          ASSERT_EQ(IMG_PageRop3(dst, &given, asSource ? op.get() : nullptr, x0, 1, 0x11223344u,
                                 asSource ? nullptr : op.get(), x0, 1, 0x55667788u, static_cast<uint8_t>(code), 4),
                    IMG_OK);
          const std::vector<uint8_t> out = ReadPixels(dst);
          const uint32_t n = fixture::BytesPerPixel(df), rb = fixture::RowBytes(dst);
          for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 13; ++x) {
              uint32_t want = 0;
              if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                want = OperandValue(op, ob, x0 + (x - r.left), 1 + (y - r.top));
              else
                memcpy(&want, &d[y * rb + x * n], n);
              for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(out[y * rb + x * n + k], (want >> (8 * k)) & 0xFF)
                    << df << " operand " << of << " code " << code << " swapped " << swapped << " at " << x << "," << y;
            }
        }
      }
    }
  }
}

TEST(Rop3, ConstantsAndTheAlphaRules) {
  // COLORREF 0xAABBGGRR: 0x11223344 is red 0x44, green 0x33, blue 0x22, alpha 0x11.
  const std::vector<uint8_t> d0 = {1, 2, 3, 40, 5, 6, 7, 80};
  struct Case {
    uint8_t code;
    uint32_t flags;
    std::vector<uint8_t> want;
  } cases[] = {
      {0xCC, 4, {0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11}},
      {0xF0, 0, {0x55, 0x66, 0x77, 40, 0x55, 0x66, 0x77, 80}},
      {0x5A, 0, {1 ^ 0x55, 2 ^ 0x66, 3 ^ 0x77, 40, 5 ^ 0x55, 6 ^ 0x66, 7 ^ 0x77, 80}},
      {0x00, 0, {0, 0, 0, 40, 0, 0, 0, 80}},
      {0x00, 4, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFF, 4, {255, 255, 255, 0, 255, 255, 255, 0}},
      {0xFF, 0, {255, 255, 255, 40, 255, 255, 255, 80}},
      {0xAA, 4, d0},
  };
  for (const Case& k : cases) {
    Page dst(MakePage(2, 1, IMG_PF_BGRA32, d0));
    ASSERT_EQ(IMG_PageRop3(dst, nullptr, nullptr, 0, 0, 0x11223344u, nullptr, 0, 0, 0x88556677u, k.code, k.flags),
              IMG_OK);
    EXPECT_EQ(ReadPixels(dst), k.want) << int(k.code) << " " << k.flags;
  }
  // 24-bit destinations take three bytes.
  Page c(MakePage(2, 1, IMG_PF_BGR24, {1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(IMG_PageRop3(c, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0xFF0000FFu, 0x5A, 4), IMG_OK);
  EXPECT_EQ(ReadPixels(c), (std::vector<uint8_t>{1, 2, 3 ^ 0xFF, 4, 5, 6 ^ 0xFF}));
  EXPECT_EQ(Rec(c)->d.changeFlags & 1u, 1u);
}

TEST(Rop3, GeometryAndErrors) {
  // A source area near the source's edge shrinks the rectangle.
  Page src(MakePage(4, 2, IMG_PF_GRAY8, {10, 20, 30, 40, 50, 60, 70, 80}));
  Page dst(MakePage(4, 2, IMG_PF_BGR24, std::vector<uint8_t>(24, 1)));
  ASSERT_EQ(IMG_PageRop3(dst, nullptr, src, 2, 1, 0, nullptr, 0, 0, 0, 0xCC, 0), IMG_OK);
  std::vector<uint8_t> want(24, 1);
  for (uint32_t k = 0; k < 3; ++k) want[k] = 70, want[3 + k] = 80;
  EXPECT_EQ(ReadPixels(dst), want);

  const fixture::Snapshot before = fixture::Take(dst);
  EXPECT_EQ(IMG_PageRop3(dst, nullptr, src, -1, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageRop3(dst, nullptr, nullptr, 0, 0, 0, src, 0, -3, 0, 0xF0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageRop3(dst, nullptr, src, 4, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), IMG_E_INVALIDARG);
  const VKR_RECT outside = {9, 9, 12, 12};
  EXPECT_EQ(IMG_PageRop3(dst, &outside, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x00, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageRop3(src, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x00, 0), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageRop3(nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x00, 0), IMG_E_INVALIDARG);
  EXPECT_TRUE(fixture::Take(dst) == before);

  // Capability: {destination, pattern, source} codes; a missing operand is not answered.
  struct Q {
    uint32_t d, s, p, nd, ns, np, status;
  } qs[] = {
      {3, 3, 3, 5, 3, 3, IMG_W_CONVERSION_NEEDED}, {4, 1, 9, 6, 1, 6, IMG_W_CONVERSION_NEEDED},
      {9, 9, 2, 6, 6, 2, IMG_W_CONVERSION_NEEDED}, {5, 1, 6, 5, 1, 6, IMG_OK}, {6, 4, 3, 6, 4, 3, IMG_OK},
  };
  for (const Q& q : qs) {
    uint32_t d = q.d, s = q.s, p = q.p;
    EXPECT_EQ(IMG_PageRop3(Code(&d), nullptr, Code(&s), 0, 0, 0, Code(&p), 0, 0, 0, 0xCC, 0), q.status) << q.d;
    EXPECT_EQ(d, q.nd) << q.d << " " << q.s << " " << q.p;
    EXPECT_EQ(s, q.ns) << q.d << " " << q.s << " " << q.p;
    EXPECT_EQ(p, q.np) << q.d << " " << q.s << " " << q.p;
  }
  uint32_t d = IMG_PF_GRAY8;
  EXPECT_EQ(IMG_PageRop3(Code(&d), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(d, IMG_PF_BGR24);
}

}  // namespace
