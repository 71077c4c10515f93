// Quarter turns, half turns and flips of frame buffers: small cases by
// hand, every bits per pixel against the mapping of each turn on random
// pixels, tiling within small lock limits and swap files, 1-bit padding,
// failures and progress.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/cpu.h"
#include "core/runtime/fault.h"
#include "core/runtime/progress.h"
#include "geometry/turn.h"
#include "vkrlib30.h"
#include "unit/scale/geometry_test_util.h"

using geotest::Fb;
using geotest::MemFb;
using geotest::ReadPixels;
using geotest::SpanBytes;
using geotest::SwapFb;
using geotest::WritePixels;

namespace {

const uint32_t kAllBpp[] = {1, 8, 16, 24, 32};

// Pixel (x, y) of rows read by ReadPixels, as an integer.
uint32_t Pixel(const std::vector<uint8_t>& px, uint32_t w, uint32_t bpp, uint32_t x, uint32_t y) {
  const size_t span = SpanBytes(w, bpp);
  if (bpp == 1) return (px[y * span + x / 8] >> (7 - x % 8)) & 1;
  uint32_t v = 0;
  for (uint32_t c = 0; c < bpp / 8; ++c) v |= static_cast<uint32_t>(px[y * span + x * (bpp / 8) + c]) << (8 * c);
  return v;
}

enum class Turn { kCcw, kCw, kHalf, kMirror, kUpsideDown };

// Where the turn puts source pixel (x, y) of a w x h frame buffer.
void Target(Turn t, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* tx, uint32_t* ty) {
  *tx = x;
  *ty = y;
  switch (t) {
    case Turn::kCcw: *tx = y; *ty = w - 1 - x; break;
    case Turn::kCw: *tx = h - 1 - y; *ty = x; break;
    case Turn::kHalf: *tx = w - 1 - x; *ty = h - 1 - y; break;
    case Turn::kMirror: *tx = w - 1 - x; *ty = y; break;
    case Turn::kUpsideDown: *tx = x; *ty = h - 1 - y; break;
  }
}

void ExpectTurned(Turn t, const std::vector<uint8_t>& before, uint32_t w, uint32_t h,
                  const std::vector<uint8_t>& after, uint32_t bpp) {
  const bool quarter = t == Turn::kCcw || t == Turn::kCw;
  const uint32_t aw = quarter ? h : w;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t tx, ty;
      Target(t, w, h, x, y, &tx, &ty);
      ASSERT_EQ(Pixel(after, aw, bpp, tx, ty), Pixel(before, w, bpp, x, y))
          << "bpp " << bpp << " " << w << "x" << h << " pixel " << x << "," << y;
    }
}

uint32_t Apply(Turn t, DFrameBuffer* fb, Fb* out, DCallback* cb = nullptr) {
  switch (t) {
    case Turn::kCcw:
    case Turn::kCw: {
      *out = MemFb(fb->GetHeight(), fb->GetWidth(), fb->GetBPP());
      return TurnQuarter(fb, out->get(), cb, t == Turn::kCw);
    }
    case Turn::kHalf: return TurnHalf(fb, cb);
    case Turn::kMirror: return FlipLeftRight(fb, cb);
    case Turn::kUpsideDown: return FlipUpsideDown(fb, cb);
  }
  return 0;
}

TEST(TurnQuarter, ThreeByTwoByHand) {
  Fb src = MemFb(3, 2, 8);
  WritePixels(src.get(), {1, 2, 3, 4, 5, 6});
  Fb ccw = MemFb(2, 3, 8), cw = MemFb(2, 3, 8);
  ASSERT_EQ(TurnQuarter(src.get(), ccw.get(), nullptr, false), 0u);
  ASSERT_EQ(TurnQuarter(src.get(), cw.get(), nullptr, true), 0u);
  // Counter-clockwise the top-right pixel comes to the top left; clockwise
  // the bottom-left one.
  EXPECT_EQ(ReadPixels(ccw.get()), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(ReadPixels(cw.get()), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
}

TEST(TurnHalfAndFlips, SmallCasesByHand) {
  Fb fb = MemFb(3, 3, 8);
  WritePixels(fb.get(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(TurnHalf(fb.get(), nullptr), 0u);  // the middle row is reversed too
  EXPECT_EQ(ReadPixels(fb.get()), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  ASSERT_EQ(FlipLeftRight(fb.get(), nullptr), 0u);
  EXPECT_EQ(ReadPixels(fb.get()), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
  ASSERT_EQ(FlipUpsideDown(fb.get(), nullptr), 0u);
  EXPECT_EQ(ReadPixels(fb.get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Pixels of several bytes keep their byte order.
  Fb c = MemFb(2, 1, 24);
  WritePixels(c.get(), {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(FlipLeftRight(c.get(), nullptr), 0u);
  EXPECT_EQ(ReadPixels(c.get()), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

// The last one crosses the 256-pixel blocks inside a tile both ways.
const uint32_t kSizes[][2] = {{1, 1}, {3, 2}, {17, 9}, {9, 17}, {64, 31}, {130, 7}, {33, 129}, {533, 261}};

// With the plain kernels and with the vector ones.
TEST(TurnProperties, EveryTurnMovesEveryPixelWhereItBelongs) {
  for (bool plain : {true, false}) {
    const CpuLevel old = CpuForceLevel(plain ? kCpuPlain : CpuDetectedLevel());
    for (uint32_t bpp : kAllBpp) {
      for (const auto& sz : kSizes) {
        for (Turn t : {Turn::kCcw, Turn::kCw, Turn::kHalf, Turn::kMirror, Turn::kUpsideDown}) {
          Fb fb = MemFb(sz[0], sz[1], bpp);
          geotest::FillRandom(fb.get(), sz[0] * 131 + bpp);
          const std::vector<uint8_t> before = ReadPixels(fb.get());
          Fb out;
          ASSERT_EQ(Apply(t, fb.get(), &out), 0u);
          ExpectTurned(t, before, sz[0], sz[1], ReadPixels(out.get() ? out.get() : fb.get()), bpp);
        }
      }
    }
    CpuForceLevel(old);
  }
}

// Every whole line of fb (pixels and the bytes after them), row after row.
std::vector<uint8_t> ReadLines(DFrameBuffer* fb) {
  const uint32_t line = fb->GetLineByteWidth();
  std::vector<uint8_t> out;
  const VKR_RECT all = {0, 0, static_cast<int32_t>(fb->GetWidth()), static_cast<int32_t>(fb->GetHeight())};
  DBitsData b = {};
  EXPECT_EQ(fb->LockRect(&all, VKR_ACCESS_READ, &b), 0u);
  for (uint32_t y = 0; y < fb->GetHeight(); ++y)
    out.insert(out.end(), b.bits + static_cast<ptrdiff_t>(y) * b.stride,
               b.bits + static_cast<ptrdiff_t>(y) * b.stride + line);
  EXPECT_EQ(fb->UnlockRect(&b), 0u);
  return out;
}

void WriteLines(DFrameBuffer* fb, const std::vector<uint8_t>& lines) {
  const uint32_t line = fb->GetLineByteWidth();
  const VKR_RECT all = {0, 0, static_cast<int32_t>(fb->GetWidth()), static_cast<int32_t>(fb->GetHeight())};
  DBitsData b = {};
  ASSERT_EQ(fb->LockRect(&all, VKR_ACCESS_WRITE, &b), 0u);
  for (uint32_t y = 0; y < fb->GetHeight(); ++y)
    memcpy(b.bits + static_cast<ptrdiff_t>(y) * b.stride, lines.data() + static_cast<size_t>(y) * line, line);
  ASSERT_EQ(fb->UnlockRect(&b), 0u);
}

// Mirrors of every width from 1 to 33 pixels and a few longer rows (the
// vector mirrors work on runs of 16 bytes or five 3-byte pixels from both
// ends, then pixel by pixel in the middle), plain and vector: every pixel
// where it belongs and the bytes after each row's pixels as they were (the
// bits after a 1-bit row's last pixel 0), alone and with three more threads.
TEST(TurnProperties, MirrorOfEveryWidthKeepsTheRowEnds) {
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 33; ++w) widths.push_back(w);
  for (uint32_t w : {47u, 48u, 64u, 65u, 127u, 160u, 161u, 1001u}) widths.push_back(w);
  for (bool plain : {true, false}) {
    const CpuLevel old = CpuForceLevel(plain ? kCpuPlain : CpuDetectedLevel());
    for (uint32_t threads : {1u, 4u}) {
      ASSERT_EQ(IMG_SetThreadCount(threads), 0u);
      for (uint32_t bpp : kAllBpp) {
        for (uint32_t w : widths) {
          SCOPED_TRACE(testing::Message() << (plain ? "plain " : "vector ") << threads << " threads, bpp " << bpp
                                          << ", width " << w);
          const uint32_t h = 5;
          Fb fb = MemFb(w, h, bpp);
          const uint32_t line = fb->GetLineByteWidth();
          WriteLines(fb.get(), geotest::RandomBytes(static_cast<size_t>(line) * h, w * 7 + bpp));
          const std::vector<uint8_t> lines = ReadLines(fb.get());
          const std::vector<uint8_t> before = ReadPixels(fb.get());
          ASSERT_EQ(FlipLeftRight(fb.get(), nullptr), 0u);
          ExpectTurned(Turn::kMirror, before, w, h, ReadPixels(fb.get()), bpp);
          const std::vector<uint8_t> after = ReadLines(fb.get());
          const size_t span = SpanBytes(w, bpp);
          for (uint32_t y = 0; y < h; ++y) {
            const size_t row = static_cast<size_t>(y) * line;
            if (bpp == 1 && w % 8) {
              EXPECT_EQ(after[row + span - 1] & (0xFF >> (w % 8)), 0) << "padding bits, row " << y;
            }
            for (size_t x = span; x < line; ++x) ASSERT_EQ(after[row + x], lines[row + x]) << "row " << y << " byte " << x;
          }
        }
      }
    }
    ASSERT_EQ(IMG_SetThreadCount(1), 0u);
    CpuForceLevel(old);
  }
}

// Quarter turns of every width from 1 to 33 and heights around the groups
// of four source rows and the 16-byte loads, plain and vector: every pixel
// where it belongs, and the bytes after each destination row's pixels as
// they were (a vector store that writes a register's worth must not reach
// them).
TEST(TurnProperties, QuarterTurnsOfEveryWidthKeepTheRowEnds) {
  for (bool plain : {true, false}) {
    const CpuLevel old = CpuForceLevel(plain ? kCpuPlain : CpuDetectedLevel());
    for (uint32_t bpp : kAllBpp) {
      for (uint32_t w = 1; w <= 33; ++w) {
        for (uint32_t h : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 33u}) {
          for (bool clockwise : {false, true}) {
            SCOPED_TRACE(testing::Message() << (plain ? "plain" : "vector") << ", bpp " << bpp << ", " << w << "x"
                                            << h << (clockwise ? " clockwise" : " counter-clockwise"));
            Fb src = MemFb(w, h, bpp);
            geotest::FillRandom(src.get(), w * 37 + h + bpp);
            const std::vector<uint8_t> before = ReadPixels(src.get());
            Fb dst = MemFb(h, w, bpp);
            const uint32_t line = dst->GetLineByteWidth();
            WriteLines(dst.get(), geotest::RandomBytes(static_cast<size_t>(line) * w, h * 11 + bpp));
            const std::vector<uint8_t> lines = ReadLines(dst.get());
            ASSERT_EQ(TurnQuarter(src.get(), dst.get(), nullptr, clockwise), 0u);
            ExpectTurned(clockwise ? Turn::kCw : Turn::kCcw, before, w, h, ReadPixels(dst.get()), bpp);
            const std::vector<uint8_t> after = ReadLines(dst.get());
            const size_t span = SpanBytes(h, bpp);
            for (uint32_t y = 0; y < w; ++y)
              for (size_t x = span; x < line; ++x)
                ASSERT_EQ(after[static_cast<size_t>(y) * line + x], lines[static_cast<size_t>(y) * line + x])
                    << "row " << y << " byte " << x;
          }
        }
      }
    }
    CpuForceLevel(old);
  }
}

TEST(TurnProperties, FourQuarterTurnsGiveTheStart) {
  for (uint32_t bpp : kAllBpp) {
    for (const auto& sz : kSizes) {
      for (bool clockwise : {false, true}) {
        Fb fb = MemFb(sz[0], sz[1], bpp);
        geotest::FillRandom(fb.get(), sz[1] * 7 + bpp);
        const std::vector<uint8_t> start = ReadPixels(fb.get());
        for (int i = 0; i < 4; ++i) {
          Fb next = MemFb(fb->GetHeight(), fb->GetWidth(), bpp);
          ASSERT_EQ(TurnQuarter(fb.get(), next.get(), nullptr, clockwise), 0u);
          fb = std::move(next);
        }
        EXPECT_EQ(ReadPixels(fb.get()), start) << "bpp " << bpp;
      }
    }
  }
}

// Tiles within small lock limits: never a lock beyond them, temporary
// buffers taken and given back, and the same pixels as without limits.
TEST(TurnTiles, SmallLimitsAndSwapFiles) {
  for (uint32_t bpp : kAllBpp) {
    for (uint32_t square : {5u, 16u, 130u}) {
      // 1-bit bands hold whole bytes of rows: at least 8 rows of 2048 columns.
      if (bpp == 1 && square < 130) continue;
      for (bool clockwise : {false, true}) {
        const uint32_t w = 203, h = 77;
        Fb plain = MemFb(w, h, bpp);
        geotest::FillRandom(plain.get(), square + bpp);
        const std::vector<uint8_t> before = ReadPixels(plain.get());
        geotest::LimitedFb src(MemFb(w, h, bpp).release(), square);
        WritePixels(&src, before);
        geotest::LimitedFb dst(MemFb(h, w, bpp).release(), square + 3);
        ASSERT_EQ(TurnQuarter(&src, &dst, nullptr, clockwise), 0u);
        EXPECT_EQ(src.refused + dst.refused, 0u);
        EXPECT_EQ(src.open + dst.open, 0);
        EXPECT_EQ(src.tempAllocs, 1u);
        EXPECT_EQ(src.tempFrees, 1u);
        EXPECT_EQ(dst.tempFrees, 1u);
        ExpectTurned(clockwise ? Turn::kCw : Turn::kCcw, before, w, h, ReadPixels(&dst), bpp);
      }
    }
    // A swap file with a small view, in both directions of the turn.
    const uint32_t w = 700, h = 300;
    Fb src = SwapFb(w, h, bpp, 0x10000);
    geotest::FillRandom(src.get(), bpp);
    const std::vector<uint8_t> before = ReadPixels(src.get());
    Fb dst = SwapFb(h, w, bpp, 0x10000);
    ASSERT_EQ(TurnQuarter(src.get(), dst.get(), nullptr, true), 0u);
    ExpectTurned(Turn::kCw, before, w, h, ReadPixels(dst.get()), bpp);
    Fb back = MemFb(w, h, bpp);
    ASSERT_EQ(TurnQuarter(dst.get(), back.get(), nullptr, false), 0u);
    EXPECT_EQ(ReadPixels(back.get()), before);
    // In place on the swap file.
    for (Turn t : {Turn::kHalf, Turn::kMirror, Turn::kUpsideDown}) {
      const std::vector<uint8_t> b = ReadPixels(src.get());
      Fb unused;
      ASSERT_EQ(Apply(t, src.get(), &unused), 0u);
      ExpectTurned(t, b, w, h, ReadPixels(src.get()), bpp);
    }
  }
}

// One frame buffer in memory and the other in a swap file: each can lock
// the tiles it is handed.
TEST(TurnTiles, FrameBuffersOfDifferentLimits) {
  for (uint32_t bpp : {8u, 32u}) {
    const uint32_t w = 90, h = 60;
    geotest::LimitedFb small(MemFb(w, h, bpp).release(), 7);
    geotest::FillRandom(&small, 3);
    const std::vector<uint8_t> before = ReadPixels(&small);
    geotest::LimitedFb large(MemFb(h, w, bpp).release(), 1000);
    ASSERT_EQ(TurnQuarter(&small, &large, nullptr, false), 0u);
    EXPECT_EQ(small.refused + large.refused, 0u);
    geotest::LimitedFb back(MemFb(w, h, bpp).release(), 7);
    ASSERT_EQ(TurnQuarter(&large, &back, nullptr, true), 0u);
    EXPECT_EQ(large.refused + back.refused, 0u);
    EXPECT_EQ(ReadPixels(&back), before);
  }
}

// 1-bit rows whose width is not a multiple of 8 end with zero bits.
TEST(TurnBits, PaddingBitsEndAsZero) {
  for (Turn t : {Turn::kCcw, Turn::kCw, Turn::kHalf, Turn::kMirror}) {
    const uint32_t w = 13, h = 21;
    Fb fb = MemFb(w, h, 1);
    WritePixels(fb.get(), std::vector<uint8_t>(SpanBytes(w, 1) * h, 0xFF));
    Fb out;
    if (t == Turn::kCcw || t == Turn::kCw) {
      out = MemFb(h, w, 1);
      WritePixels(out.get(), std::vector<uint8_t>(SpanBytes(h, 1) * w, 0xFF));
      ASSERT_EQ(TurnQuarter(fb.get(), out.get(), nullptr, t == Turn::kCw), 0u);
    } else {
      ASSERT_EQ(Apply(t, fb.get(), &out), 0u);
    }
    DFrameBuffer* r = out.get() ? out.get() : fb.get();
    const uint32_t rw = r->GetWidth();
    const std::vector<uint8_t> px = ReadPixels(r, true);
    const size_t span = SpanBytes(rw, 1);
    for (uint32_t y = 0; y < r->GetHeight(); ++y) {
      EXPECT_EQ(px[y * span + span - 1], static_cast<uint8_t>(0xFF00u >> (rw % 8))) << "row " << y;
    }
  }
}

TEST(TurnFailures, LockFailuresEndWithTheirStatus) {
  for (uint32_t bpp : {1u, 24u}) {
    for (uint32_t which : {1u, 2u, 5u}) {
      for (bool onSource : {true, false}) {
        geotest::LimitedFb src(MemFb(64, 40, bpp).release(), 16);
        geotest::LimitedFb dst(MemFb(40, 64, bpp).release(), 16);
        (onSource ? src : dst).failLock = which;
        EXPECT_EQ(TurnQuarter(&src, &dst, nullptr, true), 0x8203ABCDu);
        EXPECT_EQ(src.open + dst.open, 0);
        EXPECT_EQ(src.tempFrees, 1u);
        EXPECT_EQ(dst.tempFrees, 1u);
      }
      for (Turn t : {Turn::kHalf, Turn::kMirror, Turn::kUpsideDown}) {
        geotest::LimitedFb fb(MemFb(64, 40, bpp).release(), 16);
        fb.failLock = which;
        Fb unused;
        EXPECT_EQ(Apply(t, &fb, &unused), 0x8203ABCDu);
        EXPECT_EQ(fb.open, 0);
      }
    }
  }
}

TEST(TurnFailures, ShortScratchMemory) {
  for (uint32_t bpp : {1u, 8u}) {
    for (Turn t : {Turn::kHalf, Turn::kUpsideDown}) {
      Fb fb = MemFb(20, 10, bpp);
      const std::vector<uint8_t> before = ReadPixels(fb.get());
      Fb unused;
      VkrFaultArm(1);
      EXPECT_EQ(Apply(t, fb.get(), &unused), IMG_E_OUTOFMEMORY);
      VkrFaultArm(0);
      EXPECT_EQ(ReadPixels(fb.get()), before);
    }
  }
  Fb fb = MemFb(20, 10, 1);
  VkrFaultArm(1);
  EXPECT_EQ(FlipLeftRight(fb.get(), nullptr), IMG_E_OUTOFMEMORY);
  VkrFaultArm(0);
  Fb a = MemFb(20, 10, 8), b = MemFb(10, 20, 8);
  EXPECT_EQ(TurnQuarter(a.get(), b.get(), nullptr, false), 0u);
  Fb c = MemFb(10, 10, 8);
  EXPECT_EQ(TurnQuarter(a.get(), c.get(), nullptr, false), IMG_E_INVALIDARG);  // wrong size
}

// One Tick per tile (total 0 for a single tile), per row pair or per row;
// a zero Tick does not stop a turn.
TEST(TurnProgress, TicksAndNoStop) {
  struct Case {
    Turn t;
    uint32_t square;
    uint32_t ticks, total;
  } cases[] = {
      {Turn::kCcw, 1000, 1, 0},   // one tile
      {Turn::kCw, 10, 15, 15},    // 3 x 5 tiles of 10 for 45 x 30
      {Turn::kHalf, 1000, 15, 15},
      {Turn::kMirror, 1000, 30, 30},
      {Turn::kUpsideDown, 1000, 15, 15},
  };
  for (const Case& c : cases) {
    geotest::LimitedFb fb(MemFb(45, 30, 24).release(), c.square);
    geotest::FillRandom(&fb, 1);
    const std::vector<uint8_t> before = ReadPixels(&fb);
    geotest::ProgressProbe probe;
    probe.stopAt = 1;
    DCallbackImpl cb;
    cb.SetExtCallBack(geotest::ProgressProbe::Proc, reinterpret_cast<int64_t>(&probe));
    uint32_t st;
    geotest::LimitedFb out(MemFb(30, 45, 24).release(), c.square);
    if (c.t == Turn::kCcw || c.t == Turn::kCw) {
      st = TurnQuarter(&fb, &out, &cb, c.t == Turn::kCw);
      ExpectTurned(c.t, before, 45, 30, ReadPixels(&out), 24);
    } else {
      Fb unused;
      st = Apply(c.t, &fb, &unused, &cb);
      ExpectTurned(c.t, before, 45, 30, ReadPixels(&fb), 24);
    }
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(probe.ticks, c.ticks);
    EXPECT_EQ(probe.lastTotal, c.total);
  }
}

}  // namespace
