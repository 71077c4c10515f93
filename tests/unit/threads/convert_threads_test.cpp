// Format conversion and colour reduction without dithering on several
// threads: every source into every target, and the reductions whose rows do
// not depend on each other, byte for byte (pixels, palette, progress) as on
// one thread, with pages in memory and in swap files with small views.
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/page_fixture.h"
#include "core/ops/band_pool.h"
#include "unit/threads/thread_count.h"

using namespace fixture;

namespace {

struct Positions {
  std::vector<uint32_t> seen;
  size_t stopAt = 0;  // 0: never
};

int VKR_CALL NotePosition(uint32_t position, uint32_t, int64_t user) {
  Positions* p = reinterpret_cast<Positions*>(static_cast<intptr_t>(user));
  p->seen.push_back(position);
  return p->stopAt && p->seen.size() == p->stopAt ? 0 : 1;
}

struct Outcome {
  uint32_t status = 0;
  uint32_t format = 0;
  Snapshot page;
  std::vector<uint32_t> positions;
};

// A page of the format filled by make (null: noise), in memory or moved to
// a swap file, run through op on the given thread count.
Outcome RunOn(uint32_t format, uint32_t w, uint32_t h, bool swapped, uint32_t threads,
            const std::function<uint32_t(IMG_PAGE)>& op, size_t stopAt = 0,
            const std::function<void(IMG_PAGE)>& make = nullptr) {
  ThreadCount t(threads);
  Outcome out;
  Page page(NewNoisePage(w, h, format, 31, 200));
  if (make) make(page);
  if (swapped) MoveToSwapFile(page);
  Positions positions;
  positions.stopAt = stopAt;
  EXPECT_EQ(IMG_PageSetCallback(page, NotePosition, static_cast<int64_t>(reinterpret_cast<intptr_t>(&positions))),
            IMG_OK);
  out.status = op(page);
  out.format = Rec(page)->d.pixelFormat;
  out.page = Take(page);
  out.positions = positions.seen;
  return out;
}

void ExpectSame(const Outcome& one, const Outcome& four) {
  EXPECT_EQ(one.status, four.status);
  EXPECT_EQ(one.format, four.format);
  EXPECT_TRUE(one.page.pixels == four.page.pixels);
  EXPECT_EQ(one.page.palette, four.page.palette);
  EXPECT_EQ(one.page.used, four.page.used);
  EXPECT_EQ(one.positions, four.positions);
}

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8,
                             IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

// Pages of 1100 x 620 pixels: above the size from which colour pages are
// counted into cells, several views of a swap file in every format.
constexpr uint32_t kW = 1100, kH = 620;

class ConvertByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(ConvertByFormat, EveryTargetOnFourThreadsGivesTheBytesOfOne) {
  const uint32_t source = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  for (uint32_t target : kFormats) {
    SCOPED_TRACE("target " + std::to_string(target));
    auto op = [target](IMG_PAGE p) { return IMG_PageConvertToFormat(p, target); };
    const Outcome one = RunOn(source, kW, kH, swapped, 1, op);
    const Outcome four = RunOn(source, kW, kH, swapped, 4, op);
    EXPECT_EQ(one.status, IMG_OK);
    EXPECT_EQ(one.format, target);
    ExpectSame(one, four);
  }
}

// Reductions: computed palettes of 256, 16 and 2 colours, and given
// palettes, none dithered.
TEST_P(ConvertByFormat, ReductionsWithoutDitherOnFourThreadsGiveTheBytesOfOne) {
  const uint32_t source = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  static const uint32_t kGiven[4] = {0x000000u, 0xFFFFFFu, 0x2080C0u, 0xC04010u};
  struct Case {
    const char* name;
    uint32_t colors;
    const uint32_t* palette;
  };
  const Case cases[] = {
      {"256 computed", 256, nullptr}, {"16 computed", 16, nullptr}, {"2 computed", 2, nullptr},
      {"4 given", 4, kGiven},         {"2 given", 2, kGiven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = [&c](IMG_PAGE p) { return IMG_PageReduceColors(p, c.colors, c.palette, 0); };
    const Outcome one = RunOn(source, kW, kH, swapped, 1, op);
    const Outcome four = RunOn(source, kW, kH, swapped, 4, op);
    EXPECT_EQ(one.status, IMG_OK);
    ExpectSame(one, four);
  }
}

// A stop request from the progress callback: the same status, positions
// and (unchanged) page as on one thread.
TEST_P(ConvertByFormat, StopsAsOnOneThread) {
  const uint32_t source = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const uint32_t target = source == IMG_PF_BGR24 ? IMG_PF_GRAY8 : IMG_PF_BGR24;
  for (size_t stopAt : {size_t(1), size_t(9)}) {
    auto convert = [target](IMG_PAGE p) { return IMG_PageConvertToFormat(p, target); };
    auto reduce = [](IMG_PAGE p) { return IMG_PageReduceColors(p, 256, nullptr, 0); };
    for (const auto& op : {std::function<uint32_t(IMG_PAGE)>(convert), std::function<uint32_t(IMG_PAGE)>(reduce)}) {
      const Outcome one = RunOn(source, kW, kH, swapped, 1, op, stopAt);
      const Outcome four = RunOn(source, kW, kH, swapped, 4, op, stopAt);
      ExpectSame(one, four);
    }
  }
}

std::string FormatName(const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
  return "format" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_swapped" : "_memory");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ConvertByFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()), FormatName);

// Colour pages whose colours all fit the palette (the exact table), pages
// too small for the cells (one thread), and smooth gradients whose colour
// cells repeat along the rows.
TEST(ConvertThreads, ColorPagesOfEveryKindReduceAsOnOneThread) {
  auto fewColors = [](IMG_PAGE p) {
    std::vector<uint8_t> px = ReadPixels(p);
    for (uint8_t& b : px) b = static_cast<uint8_t>((b >> 6) * 85);
    WritePixels(p, px);
  };
  auto gradient = [](IMG_PAGE p) {
    const PageDescriptor* d = &Rec(p)->d;
    const uint32_t w = static_cast<uint32_t>(d->bitmapInfo.biWidth), h = static_cast<uint32_t>(d->bitmapInfo.biHeight);
    const uint32_t bpp = d->pixelFormat == IMG_PF_BGR24 ? 3 : 4;
    std::vector<uint8_t> px = ReadPixels(p);
    const size_t rb = RowBytes(p);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* q = &px[y * rb + x * bpp];
        q[0] = static_cast<uint8_t>(x * 255 / w);
        q[1] = static_cast<uint8_t>(y * 255 / h);
        q[2] = static_cast<uint8_t>((x + y) & 0xFF);
      }
    WritePixels(p, px);
  };
  struct Case {
    const char* name;
    uint32_t w, h;
    std::function<void(IMG_PAGE)> make;
  };
  const Case cases[] = {
      {"few colours", kW, kH, fewColors},
      {"small noise", 150, 90, nullptr},
      {"gradient", kW, kH, gradient},
  };
  for (const Case& c : cases) {
    for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
      for (uint32_t colors : {256u, 2u}) {
        SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format) + ", " + std::to_string(colors));
        auto op = [colors](IMG_PAGE p) { return IMG_PageReduceColors(p, colors, nullptr, 0); };
        const Outcome one = RunOn(format, c.w, c.h, false, 1, op, 0, c.make);
        const Outcome four = RunOn(format, c.w, c.h, false, 4, op, 0, c.make);
        EXPECT_EQ(one.status, IMG_OK);
        ExpectSame(one, four);
      }
    }
  }
}

}  // namespace
