// IMG_PageReduceColors on whole pages against the plain model of the
// quantiser: the library's shortcuts (cells of the fold planner, cell
// answers of the nearest-colour walk, the colour-row loop of the diffusion,
// rows mapped without a test per pixel) must give the model's palette and
// indices byte for byte.  Narrow pages (widths 1..17, odd heights) and pages
// large enough for the planner's cells, random and photo-like, with and
// without dither, 2 to 256 colours, computed and given palettes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/page_fixture.h"
#include "unit/quantize/reference_quantizer.h"
#include "unit/quantize/sample_pixels.h"

using namespace fixture;

namespace {

struct Source {
  uint32_t w, h;
  std::vector<uint8_t> px;  // packed blue, green, red
};

std::vector<ref::Rgb> Triples(const Source& s) {
  std::vector<ref::Rgb> out(size_t(s.w) * s.h);
  for (size_t i = 0; i < out.size(); ++i) out[i] = {s.px[3 * i], s.px[3 * i + 1], s.px[3 * i + 2]};
  return out;
}

IMG_PAGE ColorPage(const Source& s, uint32_t format) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(s.w, s.h, format, 0, &p), IMG_OK);
  if (!p) return nullptr;
  const uint32_t bpp = format == IMG_PF_BGRA32 ? 4 : 3;
  std::vector<uint8_t> bytes(size_t(RowBytes(p)) * s.h);
  for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
    uint8_t* q = &bytes[(i / s.w) * RowBytes(p) + (i % s.w) * bpp];
    q[0] = s.px[3 * i];
    q[1] = s.px[3 * i + 1];
    q[2] = s.px[3 * i + 2];
    if (bpp == 4) q[3] = static_cast<uint8_t>(i * 13);
  }
  WritePixels(p, bytes);
  return p;
}

// Reduces a page of the source to k colours (a computed palette, or the
// given one) and compares palette and indices with the model.
void ExpectModel(const Source& s, uint32_t format, uint32_t k, uint32_t dither,
                 const std::vector<ref::Rgb>* given, const std::string& what) {
  const std::vector<ref::Rgb> px = Triples(s);
  std::vector<ref::Rgb> pal;
  std::vector<uint32_t> want;
  if (given) {
    pal = *given;
    ref::SearchTree model(pal);
    auto find = [&](uint32_t b, uint32_t g, uint32_t r) { return model.Find(b, g, r); };
    if (dither)
      want = ref::Diffuse(px, s.w, s.h, find, pal);
    else
      for (const ref::Rgb& v : px) want.push_back(find(v.b, v.g, v.r));
  } else {
    ref::Octree model(k, uint64_t(s.w) * s.h);
    for (const ref::Rgb& v : px) model.Classify(v.b, v.g, v.r, 1);
    model.Reduce();
    pal = model.Assign();
    auto find = [&](uint32_t b, uint32_t g, uint32_t r) { return model.Closest(b, g, r); };
    if (dither && model.pruned())  // an exact palette maps without diffusion
      want = ref::Diffuse(px, s.w, s.h, find, pal);
    else
      for (const ref::Rgb& v : px) want.push_back(find(v.b, v.g, v.r));
  }
  Page p(ColorPage(s, format));
  std::vector<uint32_t> entries;
  for (const ref::Rgb& c : pal) entries.push_back(c.b | c.g << 8 | c.r << 16);
  ASSERT_EQ(IMG_PageReduceColors(p, k, given ? entries.data() : nullptr, dither), IMG_OK) << what;
  ASSERT_EQ(p.d()->pixelFormat, k == 2 ? 1u : 2u) << what;
  if (!given) {
    ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, pal.size()) << what;
    for (size_t i = 0; i < pal.size(); ++i) {
      const VKR_RGBQUAD& q = p.d()->palette[i];
      ASSERT_TRUE(q.rgbBlue == pal[i].b && q.rgbGreen == pal[i].g && q.rgbRed == pal[i].r) << what << " entry " << i;
    }
  }
  const std::vector<uint32_t> got = Indices(p);
  ASSERT_EQ(got.size(), want.size());
  size_t first = got.size();
  for (size_t i = 0; i < got.size() && first == got.size(); ++i)
    if (got[i] != want[i]) first = i;
  ASSERT_EQ(first, got.size()) << what << ": pixel " << first % s.w << "," << first / s.w;
}

Source Random(std::mt19937& rng, uint32_t w, uint32_t h, uint32_t distinct) {
  Source s{w, h, {}};
  if (!distinct) {
    s.px = sample::RandomBytes(rng, size_t(w) * h);
    return s;
  }
  std::vector<uint8_t> set = sample::RandomBytes(rng, distinct);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const size_t c = rng() % distinct;
    s.px.insert(s.px.end(), set.begin() + 3 * c, set.begin() + 3 * c + 3);
  }
  return s;
}

TEST(ReducePages, NarrowPagesMatchTheModel) {
  std::mt19937 rng(53);
  for (uint32_t w = 1; w <= 17; ++w)
    for (uint32_t h : {1u, 3u, 7u})
      for (int kind = 0; kind < 3; ++kind) {
        // random colours, a few repeated colours, photo-like
        const Source s = kind == 2 ? Source{w, h, sample::PhotoPixels(w, h, w * 7 + h)}
                                   : Random(rng, w, h, kind == 1 ? 5 : 0);
        for (uint32_t k : {2u, 16u, 255u, 256u})
          for (uint32_t dither : {0u, 1u}) {
            const uint32_t format = (w + k + dither) % 2 ? IMG_PF_BGR24 : IMG_PF_BGRA32;
            ExpectModel(s, format, k, dither, nullptr,
                        std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind) +
                            " k " + std::to_string(k) + " dither " + std::to_string(dither));
          }
      }
}

TEST(ReducePages, GivenPalettesMatchTheModel) {
  std::mt19937 rng(59);
  struct Case {
    uint32_t w, h, k;
    bool photo;
  } cases[] = {{1, 9, 2, false}, {13, 5, 16, true}, {17, 3, 255, false}, {601, 401, 256, true}, {333, 201, 2, true}};
  for (const Case& c : cases) {
    const Source s = c.photo ? Source{c.w, c.h, sample::PhotoPixels(c.w, c.h, c.k)} : Random(rng, c.w, c.h, 0);
    std::vector<ref::Rgb> pal(c.k);
    for (auto& e : pal) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    for (uint32_t dither : {0u, 1u})
      ExpectModel(s, c.w % 2 ? IMG_PF_BGR24 : IMG_PF_BGRA32, c.k, dither, &pal,
                  std::to_string(c.w) + "x" + std::to_string(c.h) + " given " + std::to_string(c.k) +
                      " dither " + std::to_string(dither));
  }
}

// Pages from the planner's cell size on, one that the planner leaves deeper
// than its cells (read twice) and ones whose tree comes from the cells.
TEST(ReducePages, LargePagesMatchTheModel) {
  std::mt19937 rng(61);
  struct Case {
    uint32_t w, h, k, dither;
    bool photo;
  } cases[] = {{481, 301, 256, 1, true},   {1201, 999, 256, 1, true}, {1201, 999, 16, 0, true},
               {1000, 700, 256, 1, false}, {1000, 700, 2, 1, false},  {1000, 700, 255, 0, false}};
  for (const Case& c : cases) {
    const Source s = c.photo ? Source{c.w, c.h, sample::PhotoPixels(c.w, c.h, c.w)} : Random(rng, c.w, c.h, 0);
    ExpectModel(s, c.k % 2 ? IMG_PF_BGRA32 : IMG_PF_BGR24, c.k, c.dither, nullptr,
                std::to_string(c.w) + "x" + std::to_string(c.h) + " k " + std::to_string(c.k) + " dither " +
                    std::to_string(c.dither));
  }
}

}  // namespace
