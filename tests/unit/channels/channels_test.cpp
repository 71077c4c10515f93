// Channel operations: what each one takes per format and channel, single
// channel values, fills and inversions of a channel, copies between pages,
// and permutations of the colour bytes; in memory, in swap files and
// behind narrow locks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "unit/channels/limited_locks.h"

using namespace fixture;

namespace {

// The order follows the codes 1 to 6 that the table tests count through, and the suite below runs
// each entry twice, in memory and in a swap file, which gives 12 runs per test.
const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

// The byte of channel c inside a pixel of the format (3: alpha).
uint32_t ChannelByte(uint32_t format, uint32_t c) { return format == IMG_PF_GRAYA16 && c == 3 ? 1 : c; }

// What a channel reads as, by the stored bytes and the palette.
uint32_t ChannelValue(IMG_PAGE p, std::vector<uint8_t>& bytes, uint32_t x, uint32_t y, uint32_t c) {
  const PageDescriptor* d = &Rec(p)->d;
  const uint32_t format = d->pixelFormat;
  Packed px{bytes, RowBytes(p), Bpp(format)};
  // A palette entry is read as four bytes in the order blue, green, red, reserved, so the channel
  // number is also the byte's index in the entry.
  auto entry = [&](uint32_t i) { return reinterpret_cast<const uint8_t*>(&d->palette[i])[c]; };
  if (format == IMG_PF_MONO) return entry(px.bit(x, y) ? 1 : 0);
  if (format == IMG_PF_INDEX8) return entry(*px.at(x, y));
  // Gray pixels store no green or red byte. Without this line ChannelByte would return 1 or 2 as
  // it is, which is the alpha byte of a GRAYA16 pixel for channel 1 and lies past the single byte
  // of a GRAY8 pixel. Channel 0 does not go through the palette; it is the stored byte itself.
  if ((format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) && (c == 1 || c == 2)) return entry(*px.at(x, y));
  return px.at(x, y)[ChannelByte(format, c)];
}

// ---- what each operation takes ------------------------------------------------

// Per format 1..6 and channel 0..3: "-" a worker, else the format asked for.
struct NeedCase {
  const char* name;
  // Gets the page, or a format code standing in the page's place, and the channel; the remaining
  // arguments are fixed by each case.
  std::function<uint32_t(IMG_PAGE, uint32_t)> op;
  const char* table[6];  // one string of four per format
};

// Each combination is tried twice, once as a query with a bare format code and once on a real
// page, so that the answer to the query and the behaviour of the worker cannot drift apart.
TEST(ChannelCapabilities, PerFormatAndChannel) {
  // Example: the third string of "get" is "---4", so blue, green and red of a GRAY8 page can be
  // read, while its alpha asks for format 4, GRAYA16. "set" is stricter than "fill" on palette
  // pages, because one pixel has no colour of its own there, while a fill can go into the palette.
  const NeedCase cases[] = {
      {"get", [](IMG_PAGE p, uint32_t c) { uint32_t v; return IMG_PageGetChannel(p, 0, 0, c, &v); },
       {"---6", "---6", "---4", "----", "---6", "----"}},
      {"set", [](IMG_PAGE p, uint32_t c) { return IMG_PageSetChannel(p, 0, 0, c, 1); },
       {"5556", "5556", "-554", "-55-", "---6", "----"}},
      {"fill", [](IMG_PAGE p, uint32_t c) { return IMG_PageFillChannel(p, nullptr, c, 1); },
       {"---6", "---6", "-554", "-66-", "---6", "----"}},
      {"invert", [](IMG_PAGE p, uint32_t c) { return IMG_PageInvertChannel(p, c, nullptr); },
       {"---6", "---6", "-554", "-66-", "---6", "----"}},
  };
  for (const NeedCase& nc : cases) {
    for (uint32_t f = 1; f <= 6; ++f)
      for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(std::string(nc.name) + " format " + std::to_string(f) + " channel " + std::to_string(c));
        const char want = nc.table[f - 1][c];
        // The query writes its answer over the code it was given. After IMG_OK the code must still
        // be f; after IMG_W_CONVERSION_NEEDED it holds the format to convert to, so '6' in the
        // table stands for code 6.
        const Answer a = Ask(f, [&](IMG_PAGE q) { return nc.op(q, c); });
        if (want == '-') {
          EXPECT_EQ(a.status, IMG_OK);
          EXPECT_EQ(a.code, f);
        } else {
          EXPECT_EQ(a.status, IMG_W_CONVERSION_NEEDED);
          EXPECT_EQ(a.code, static_cast<uint32_t>(want - '0'));
        }
        // A real page of that format: refused exactly where the query asks.
        Page page(NewTestPage(f, false));
        // Taken before the call, so that a refusal can be shown to leave the page as it was.
        const Snapshot before = Take(page);
        const uint32_t st = nc.op(page, c);
        if (want == '-') {
          EXPECT_EQ(st, IMG_OK);
        } else {
          // A real page cannot carry an answer back as a code does, so the same refusal comes as
          // an error instead of a conversion request.
          EXPECT_EQ(st, IMG_E_INVALIDFORMAT);
          EXPECT_TRUE(Take(page) == before);
        }
      }
    // Vector pages and unknown codes are sent to format 6; channel 4 is no channel.
    const Answer v = Ask(IMG_PF_VECTOR, [&](IMG_PAGE q) { return nc.op(q, 0); });
    EXPECT_EQ(v.status, IMG_W_CONVERSION_NEEDED) << nc.name;
    EXPECT_EQ(v.code, IMG_PF_BGRA32) << nc.name;
    Page page(NewTestPage(IMG_PF_BGRA32, false));
    // BGRA32 takes channels 0 to 3 in all four operations, so the refusal here can only come from
    // the channel number.
    EXPECT_EQ(nc.op(page, 4), IMG_E_INVALIDARG) << nc.name;
  }
}

TEST(ChannelCapabilities, PageChecks) {
  Page page(NewTestPage(IMG_PF_BGRA32, false));
  uint32_t v = 0;
  NotAPage notPage;
  EXPECT_EQ(IMG_PageFillChannel(nullptr, nullptr, 0, 1), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetChannel(AsPage(&notPage), 0, 0, 0, &v), IMG_E_INVALIDARG);
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageInvertChannel(page, 0, nullptr), IMG_E_NOTDECODED);
    EXPECT_EQ(IMG_PageSwapChannels(page, 2), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageSetChannel(page, 0, 0, 0, 1), IMG_E_DCINUSE);
    Page other(NewTestPage(IMG_PF_BGRA32, false));
    // A copy involves two pages, and the one with its DC in use must be refused both as the source
    // and as the destination.
    EXPECT_EQ(IMG_PageCopyChannel(other, 0, page, 0, nullptr, nullptr), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageCopyChannel(page, 0, other, 0, nullptr, nullptr), IMG_E_DCINUSE);
  }
  EXPECT_EQ(IMG_PageGetChannel(page, 0, 0, 0, nullptr), IMG_E_INVALIDARG);
}

// ---- single values ---------------------------------------------------------------

class ChannelsByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(ChannelsByFormat, GetReadsEveryPixelAndChannel) {
  const uint32_t format = std::get<0>(GetParam());
  Page page(NewTestPage(format, std::get<1>(GetParam())));
  std::vector<uint8_t> bytes = ReadPixels(page);
  const uint32_t w = PageWidth(page.d()), h = PageHeight(page.d());
  // Alpha is read only from the two formats that store it; the others would answer with
  // IMG_E_INVALIDFORMAT and stop the test.
  const uint32_t channels = format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32 ? 4 : 3;
  // Pages higher than 20 rows are sampled at every 97th row to keep the run short; smaller ones
  // are read completely.
  for (uint32_t y = 0; y < h; y += (h > 20 ? 97 : 1))
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        uint32_t v = 0;
        ASSERT_EQ(IMG_PageGetChannel(page, x, y, c, &v), IMG_OK);
        ASSERT_EQ(v, ChannelValue(page, bytes, x, y, c)) << x << "," << y << " channel " << c;
      }
  // Outside the page: nothing read, 255.
  for (const auto& at : {std::make_pair(w, 0u), std::make_pair(0u, h), std::make_pair(0xFFFFFFFFu, 0u)}) {
    // Starts at 7 so that the 255 must have been written by the call. The third position, x =
    // 0xFFFFFFFF, would be -1 as a signed number and would wrap to 0 if one were added to it.
    uint32_t v = 7;
    EXPECT_EQ(IMG_PageGetChannel(page, at.first, at.second, 0, &v), IMG_OK);
    EXPECT_EQ(v, 255u);
  }
}

TEST_P(ChannelsByFormat, SetWritesOneByte) {
  const uint32_t format = std::get<0>(GetParam());
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) return;  // refused: see the table test
  Page page(NewTestPage(format, std::get<1>(GetParam())));
  const uint32_t w = PageWidth(page.d()), h = PageHeight(page.d());
  std::vector<uint8_t> want = ReadPixels(page);
  // px works on want itself, so each write through px below changes the expected bytes.
  Packed px{want, RowBytes(page), Bpp(format)};
  const uint32_t channels[] = {0, 1, 2, 3};
  for (uint32_t c : channels) {
    // Set anew for each channel, because a refused query overwrites it. By the capability table
    // GRAY8 keeps channel 0 only, GRAYA16 channels 0 and 3, BGR24 channels 0 to 2, and BGRA32 all
    // four.
    uint32_t probe = format;
    if (IMG_PageSetChannel(AsPage(&probe), 0, 0, c, 0) != IMG_OK) continue;
    // The position moves with the channel: channel 0 aims at (3, 1) and channel 2 at (13, 15),
    // each taken modulo the page size so that it stays inside.
    const uint32_t x = (c * 5 + 3) % w, y = (c * 7 + 1) % h;
    ASSERT_EQ(IMG_PageSetChannel(page, x, y, c, static_cast<uint8_t>(0xA0 + c)), IMG_OK);
    px.at(x, y)[ChannelByte(format, c)] = static_cast<uint8_t>(0xA0 + c);
  }
  EXPECT_EQ(IMG_PageSetChannel(page, w, 0, 0, 1), IMG_OK);  // outside: ignored
  EXPECT_EQ(IMG_PageSetChannel(page, 0, h, 0, 1), IMG_OK);
  // Comparing the whole page also finds a write that hit a neighbouring byte or came from one of
  // the two calls outside the page.
  EXPECT_EQ(ReadPixels(page), want);
}

// ---- fill and invert -------------------------------------------------------------

TEST_P(ChannelsByFormat, FillAndInvertInRectangles) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) return;  // palette pages: below
  // The size is needed before any page exists, since two of the rectangles are built from it.
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  const int32_t w = static_cast<int32_t>(g.w), h = static_cast<int32_t>(g.h);
  // In order: the whole page; a part inside; one over the top left corner, of which 3 by 3 pixels
  // remain; one over the bottom right corner, of which 3 columns and 2 rows remain; and an empty
  // one, whose left equals its right.
  const VKR_RECT rects[] = {{0, 0, w, h}, {3, 1, 10, 4}, {-4, -4, 3, 3}, {w - 3, h - 2, w + 5, h + 5}, {4, 4, 4, 5}};
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t probe = format;
    // The fill query decides for the inversion too, which works because both have the same rows in
    // the capability table.
    if (IMG_PageFillChannel(AsPage(&probe), nullptr, c, 0) != IMG_OK) continue;
    for (const VKR_RECT& given : rects)
      for (bool invert : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "channel " << c << (invert ? " invert " : " fill ") << given.left
                                          << "," << given.top << "," << given.right << "," << given.bottom);
        // A new page for each case, so that neither the pixels nor the change flag carry over from
        // the one before.
        Page page(NewTestPage(format, swapped));
        const Snapshot before = Take(page);
        const uint32_t st = invert ? IMG_PageInvertChannel(page, c, &given) : IMG_PageFillChannel(page, &given, c, 0x5A);
        ASSERT_EQ(st, IMG_OK);
        std::vector<uint8_t> want = before.pixels;
        Packed px{want, RowBytes(page), Bpp(format)};
        VKR_RECT r;
        // When Clip leaves nothing, r is not used and the expected bytes stay those of the
        // untouched page.
        if (Clip(page, &given, &r))
          for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
              uint8_t& b = px.at(x, y)[ChannelByte(format, c)];
              // The complement is computed as an int and must be cut back to a byte: 0x12 becomes
              // 0xED.
              b = invert ? static_cast<uint8_t>(~b) : 0x5A;
            }
        EXPECT_EQ(ReadPixels(page), want);
        // Bit 0 of the change flags must be set exactly when some pixel lay inside the rectangle;
        // the empty one still returns IMG_OK but marks nothing.
        EXPECT_EQ(page.d()->changeFlags & 1u, Clip(page, &given, &r) ? 1u : 0u);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ChannelsByFormat,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

TEST(ChannelFill, PalettePagesThroughTheirPalette) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    SCOPED_TRACE(format);
    Page page(NewTestPage(format, false));
    const Snapshot before = Take(page);
    const VKR_RECT part = {0, 0, 2, 2};
    // Pixels in different places share a palette entry, so a fill of one part cannot be done
    // through the palette and is refused before anything changes.
    EXPECT_EQ(IMG_PageFillChannel(page, &part, 0, 0x33), IMG_E_INVALIDARG);
    EXPECT_TRUE(Take(page) == before);
    const VKR_RECT whole = {0, 0, static_cast<int32_t>(PageWidth(page.d())), static_cast<int32_t>(PageHeight(page.d()))};
    // A rectangle that covers the whole page counts like a null one. Green is filled before blue,
    // so the checks below also show that the second fill keeps the first.
    ASSERT_EQ(IMG_PageFillChannel(page, &whole, 1, 0x44), IMG_OK);
    ASSERT_EQ(IMG_PageFillChannel(page, nullptr, 0, 0x33), IMG_OK);
    // A fill changes only the entries a pixel can refer to: 2 on a one-bit page, 256 on an indexed
    // one. The mono entries from 2 on must keep their old bytes.
    const uint32_t filled = format == IMG_PF_MONO ? 2 : 256;
    for (uint32_t i = 0; i < 256; ++i) {
      const VKR_RGBQUAD& q = page.d()->palette[i];
      // The snapshot holds the palette as plain bytes, four to an entry, so entry 3 starts at byte
      // 12.
      const uint8_t* was = &before.palette[i * 4];
      EXPECT_EQ(q.rgbBlue, i < filled ? 0x33 : was[0]) << i;
      EXPECT_EQ(q.rgbGreen, i < filled ? 0x44 : was[1]) << i;
      EXPECT_EQ(q.rgbRed, was[2]) << i;
    }
    EXPECT_EQ(ReadPixels(page), before.pixels);
  }
}

TEST(ChannelInvert, PalettePagesTwiceRestore) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    Page page(NewTestPage(format, false));
    const Snapshot before = Take(page);
    const VKR_RECT part = {0, 0, 1, 1};  // not used on palette pages
    ASSERT_EQ(IMG_PageInvertChannel(page, 2, &part), IMG_OK);
    // Unlike the fill, the inversion goes through all 256 entries on mono pages as well.
    for (uint32_t i = 0; i < 256; ++i) {
      EXPECT_EQ(page.d()->palette[i].rgbRed, static_cast<uint8_t>(~before.palette[i * 4 + 2])) << i;
      EXPECT_EQ(page.d()->palette[i].rgbBlue, before.palette[i * 4]) << i;
    }
    // Complementing a byte twice gives it back, so the second call must restore the palette; the
    // first call's rectangle and this null one have to act alike for that.
    ASSERT_EQ(IMG_PageInvertChannel(page, 2, nullptr), IMG_OK);
    Snapshot again = Take(page);
    EXPECT_EQ(again.palette, before.palette);
    EXPECT_EQ(again.pixels, before.pixels);
  }
}

TEST(ChannelFill, NarrowLocksAndAFailedRow) {
  Page page(NewNoisePage(40, 5, IMG_PF_BGRA32, 3));
  const Snapshot before = Take(page);
  // A row of 40 pixels needs six locks of at most 7 columns, five of 7 and one of 5. WithLimits
  // also expects that no lock was refused, so a worker that ignores the limits fails here even if
  // the pixels come out right.
  ASSERT_EQ(WithLimits(page, 7, 1, [&] { return IMG_PageFillChannel(page, nullptr, 3, 0x80); }), IMG_OK);
  std::vector<uint8_t> want = before.pixels;
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 0x80;
  EXPECT_EQ(ReadPixels(page), want);
  // The 9th lock (the second row's third piece) fails: the first row stays
  // changed, as the header says, and the lock's status comes back.
  Page other(NewNoisePage(40, 5, IMG_PF_BGRA32, 3));
  // Six locks cover the first row, so lock 9 is the third in the second row. The setup function
  // arms this before the wrapper takes the frame buffer's place.
  const uint32_t st = WithLimits(other, 7, 1, [](LimitedLocks& l) { l.failAt = 9; },
                                 [&] { return IMG_PageInvertChannel(other, 0, nullptr); });
  EXPECT_EQ(st, 0x8203ABCDu);
  const std::vector<uint8_t> px = ReadPixels(other);
  // A row is 40 * 4 = 160 bytes, and blue is the first byte of each pixel.
  for (size_t i = 0; i < 40 * 4; i += 4) EXPECT_EQ(px[i], static_cast<uint8_t>(~before.pixels[i])) << i;
  // The comparison starts at the third row. The second is left out, because the failure falls in
  // the middle of it and its first pieces may already be inverted.
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 2 * 160, px.end()),
            std::vector<uint8_t>(before.pixels.begin() + 2 * 160, before.pixels.end()));
}

// ---- copy ------------------------------------------------------------------------

struct CopyCombo {
  uint32_t df, dc, sf, sc;
};

// Every accepted (destination format, channel, source format, channel).
std::vector<CopyCombo> AcceptedCopies() {
  // The list comes from the queries and not from a table of its own. With the capability table
  // above, 10 destination pairs can be set and 20 source pairs can be read, which gives 200
  // combinations.
  std::vector<CopyCombo> out;
  for (uint32_t df = 1; df <= 6; ++df)
    for (uint32_t dc = 0; dc < 4; ++dc)
      for (uint32_t sf = 1; sf <= 6; ++sf)
        for (uint32_t sc = 0; sc < 4; ++sc) {
          // Both codes are set again in each round, since a refused query leaves the requested
          // format in the variable.
          uint32_t probe = df;
          if (IMG_PageSetChannel(AsPage(&probe), 0, 0, dc, 0) != IMG_OK) continue;
          probe = sf;
          uint32_t v;
          if (IMG_PageGetChannel(AsPage(&probe), 0, 0, sc, &v) != IMG_OK) continue;
          out.push_back({df, dc, sf, sc});
        }
  return out;
}

TEST(ChannelCopy, EveryAcceptedPairWithClipping) {
  const std::vector<CopyCombo> combos = AcceptedCopies();
  ASSERT_FALSE(combos.empty());
  struct Area {
    VKR_RECT dest;
    VKR_POINT src;
    // When false, a null pointer is passed in place of the rectangle or the point, and the values
    // in dest and src play no part.
    bool hasRect, hasPoint;
  };
  const Area areas[] = {
      {{0, 0, 0, 0}, {0, 0}, false, false},   // whole destination from (0, 0)
      {{2, 1, 9, 5}, {4, 0}, true, true},     // inside both
      {{-5, 0, 6, 3}, {0, 2}, true, true},    // left edge outside: the source start moves by 5
      {{3, 2, 40, 30}, {6, 1}, true, true},   // cut by both pages
      {{0, 0, 5, 5}, {-1, 0}, true, true},    // negative source start: nothing
  };
  for (const CopyCombo& cc : combos)
    for (const Area& a : areas) {
      SCOPED_TRACE(::testing::Message() << "dst " << cc.df << "/" << cc.dc << " src " << cc.sf << "/" << cc.sc
                                        << " area " << a.dest.left << "," << a.dest.top);
      Page dst(NewTestPage(cc.df, false, 11));
      // The size 17 by 7 is repeated as plain numbers in the clipping below, so the two must be
      // changed together.
      Page src(NewNoisePage(17, 7, cc.sf, 23));
      const Snapshot before = Take(dst);
      std::vector<uint8_t> srcBytes = ReadPixels(src);
      ASSERT_EQ(IMG_PageCopyChannel(dst, cc.dc, src, cc.sc, a.hasRect ? &a.dest : nullptr,
                                    a.hasPoint ? &a.src : nullptr),
                IMG_OK);
      // Reference: the clipping rule, then one channel value per pixel.
      std::vector<uint8_t> want = before.pixels;
      const int32_t dw = static_cast<int32_t>(PageWidth(dst.d())), dh = static_cast<int32_t>(PageHeight(dst.d()));
      VKR_RECT d = a.hasRect ? a.dest : VKR_RECT{0, 0, dw, dh};
      VKR_POINT s = a.hasPoint ? a.src : VKR_POINT{0, 0};
      // A negative source start is not clipped but makes the whole copy empty, and want stays
      // equal to the page before the call.
      if (s.x >= 0 && s.y >= 0) {
        // The source start has to move before left is set to 0, while the distance is still known:
        // for left = -5 and s.x = 0 it becomes 5. The limits of the source are applied last,
        // because they depend on this moved start.
        if (d.left < 0) s.x -= d.left, d.left = 0;
        if (d.top < 0) s.y -= d.top, d.top = 0;
        if (d.right > dw) d.right = dw;
        if (d.bottom > dh) d.bottom = dh;
        // Example with the area {3, 2, 40, 30} and the start (6, 1): the source has 17 - 6 = 11
        // columns and 7 - 1 = 6 rows left, so right is at most 14 and bottom at most 8.
        if (s.x + (d.right - d.left) > 17) d.right = d.left + 17 - s.x;
        if (s.y + (d.bottom - d.top) > 7) d.bottom = d.top + 7 - s.y;
        Packed px{want, RowBytes(dst), Bpp(cc.df)};
        for (int32_t y = d.top; y < d.bottom; ++y)
          for (int32_t x = d.left; x < d.right; ++x)
            px.at(x, y)[ChannelByte(cc.df, cc.dc)] =
                static_cast<uint8_t>(ChannelValue(src, srcBytes, s.x + x - d.left, s.y + y - d.top, cc.sc));
      }
      ASSERT_EQ(ReadPixels(dst), want);
    }
}

// Areas at the ends of the int32 range (found by the channel fuzzer: the
// source's end was added up in 32 bits and wrapped): nothing to copy, or the
// whole destination.
TEST(ChannelCopy, AreasAtTheEndsOfInt32) {
  // The expected result is not computed with the clipping above, which adds in int32 itself. A
  // page either stays as it was or equals a copy made without a rectangle or point. In the first
  // case the source would end at 2147483644 + 6, which is above INT32_MAX.
  struct Case {
    VKR_RECT dest;
    VKR_POINT src;
    bool whole;
  } cases[] = {
      {{2, 1, 8, 5}, {INT32_MAX - 3, 0}, false},
      {{0, 0, 5, 5}, {0, INT32_MAX}, false},
      {{INT32_MIN, 0, INT32_MAX, 4}, {0, 0}, false},  // the source start moves by 2^31
      {{0, INT32_MIN, 3, INT32_MAX}, {1, 1}, false},
      {{0, 0, INT32_MAX, INT32_MAX}, {0, 0}, true},
  };
  for (const Case& c : cases) {
    Page dst(NewNoisePage(9, 6, IMG_PF_BGR24, 3)), src(NewNoisePage(17, 7, IMG_PF_BGR24, 4));
    // Made with the same size, format and seed as dst, so without the copy below it stands for an
    // unchanged destination.
    Page want(NewNoisePage(9, 6, IMG_PF_BGR24, 3));
    // The last rectangle is cut to the 9 by 6 destination, which fits into the 17 by 7 source, so
    // it must match the plain copy.
    if (c.whole) {
      ASSERT_EQ(IMG_PageCopyChannel(want, 1, src, 0, nullptr, nullptr), IMG_OK);
    }
    EXPECT_EQ(IMG_PageCopyChannel(dst, 1, src, 0, &c.dest, &c.src), IMG_OK) << c.dest.left << " " << c.src.x;
    EXPECT_EQ(ReadPixels(dst), ReadPixels(want)) << c.dest.left << " " << c.src.x;
  }
}

TEST(ChannelCopy, CapabilityInEitherSlot) {
  Page p24(NewTestPage(IMG_PF_BGR24, false));
  Page p8(NewTestPage(IMG_PF_INDEX8, false));
  // Each variable can take the place of a page, and the answer is written into the slot that
  // asked. The other argument may be a real page at the same time.
  uint32_t d = IMG_PF_INDEX8, s = IMG_PF_BGR24;
  // An indexed destination needs format 5 for a colour channel, a 24-bit
  // source format 6 for alpha.
  EXPECT_EQ(IMG_PageCopyChannel(AsPage(&d), 1, p24, 3, nullptr, nullptr), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(d, IMG_PF_BGR24);
  EXPECT_EQ(IMG_PageCopyChannel(p24, 0, AsPage(&s), 3, nullptr, nullptr), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(s, IMG_PF_BGRA32);
  // Both slots hold codes and both need a conversion, so a single call must answer in both.
  d = IMG_PF_GRAY8, s = IMG_PF_GRAY8;
  EXPECT_EQ(IMG_PageCopyChannel(AsPage(&d), 3, AsPage(&s), 3, nullptr, nullptr), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(d, IMG_PF_GRAYA16);
  EXPECT_EQ(s, IMG_PF_GRAYA16);
  d = IMG_PF_BGRA32, s = IMG_PF_MONO;
  EXPECT_EQ(IMG_PageCopyChannel(AsPage(&d), 3, AsPage(&s), 2, nullptr, nullptr), IMG_OK);
  // With two real pages there is no code to answer through, so an unsuitable destination is an
  // error.
  EXPECT_EQ(IMG_PageCopyChannel(p8, 0, p24, 0, nullptr, nullptr), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageCopyChannel(p24, 0, p24, 4, nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageCopyChannel(p24, 0, nullptr, 0, nullptr, nullptr), IMG_E_INVALIDARG);
}

TEST(ChannelCopy, WithinOnePageAndThroughSwapFiles) {
  // Red into blue of the same page, and a channel between two swapped pages
  // behind narrow locks.
  Page page(NewTestPage(IMG_PF_BGR24, true));
  std::vector<uint8_t> want = ReadPixels(page);
  // Source and destination are the same pixels, so each blue byte takes the red byte two places
  // further on; red itself is never written and the order of the pixels does not matter.
  for (size_t i = 0; i + 2 < want.size(); i += 3) want[i] = want[i + 2];
  ASSERT_EQ(IMG_PageCopyChannel(page, 0, page, 2, nullptr, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(page), want);

  Page dst(NewTestPage(IMG_PF_BGRA32, true, 3));
  Page src(NewTestPage(IMG_PF_GRAYA16, true, 4));
  std::vector<uint8_t> d = ReadPixels(dst);
  const std::vector<uint8_t> s = ReadPixels(src);
  // Alpha is byte 1 of a two-byte pixel and byte 3 of a four-byte one. Counting by pixel numbers
  // alone needs both pages to have the same size.
  for (size_t i = 0; i < d.size() / 4; ++i) d[i * 4 + 3] = s[i * 2 + 1];
  // Only the destination is limited, to 50 columns and one row. The source keeps its own limits,
  // so the worker has to respect two different sets.
  ASSERT_EQ(WithLimits(dst, 50, 1, [&] { return IMG_PageCopyChannel(dst, 3, src, 3, nullptr, nullptr); }), IMG_OK);
  EXPECT_EQ(ReadPixels(dst), d);
}

// ---- swap -------------------------------------------------------------------------

TEST(ChannelSwap, ModesOnOnePixel) {
  // New bytes 0, 1, 2 of (B 10, G 20, R 30) per mode.
  const uint8_t want[7][3] = {{10, 20, 30}, {10, 30, 20}, {30, 20, 10}, {30, 10, 20},
                              {20, 10, 30}, {20, 30, 10}, {10, 20, 30}};
  // Modes 0 and 6 leave the bytes alone, 1, 2 and 4 exchange two of them, and 3 and 5 rotate all
  // three in opposite directions. The mixture of both kinds shows a permutation applied the wrong
  // way round.
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32})
    for (uint32_t mode = 0; mode < 7; ++mode) {
      Page page(NewNoisePage(3, 2, format, 1));
      std::vector<uint8_t> px = ReadPixels(page);
      const uint32_t n = BytesPerPixel(format);
      // One row down and one pixel in, so an error in the row or pixel step would miss the marked
      // pixel.
      const size_t at = RowBytes(page) + n;  // pixel (1, 1)
      px[at] = 10, px[at + 1] = 20, px[at + 2] = 30;
      // Alpha takes no part in any mode and must come back as 40.
      if (n == 4) px[at + 3] = 40;
      WritePixels(page, px);
      ASSERT_EQ(IMG_PageSwapChannels(page, mode), IMG_OK);
      const std::vector<uint8_t> got = ReadPixels(page);
      EXPECT_EQ(got[at], want[mode][0]) << mode;
      EXPECT_EQ(got[at + 1], want[mode][1]) << mode;
      EXPECT_EQ(got[at + 2], want[mode][2]) << mode;
      if (n == 4) {
        EXPECT_EQ(got[at + 3], 40);
      }
    }
}

TEST(ChannelSwap, PalettesGrayPagesAndSwapFiles) {
  Page pal(NewTestPage(IMG_PF_INDEX8, false));
  const Snapshot before = Take(pal);
  ASSERT_EQ(IMG_PageSwapChannels(pal, 2), IMG_OK);
  // On an indexed page the entries are permuted and the pixel indices stay. Mode 2 exchanges blue
  // and red in each entry and leaves the reserved byte.
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pal.d()->palette[i].rgbBlue, before.palette[i * 4 + 2]);
    EXPECT_EQ(pal.d()->palette[i].rgbRed, before.palette[i * 4]);
    EXPECT_EQ(pal.d()->palette[i].rgbReserved, before.palette[i * 4 + 3]);
  }
  EXPECT_EQ(ReadPixels(pal), before.pixels);
  EXPECT_EQ(pal.d()->changeFlags & 1u, 1u);

  // A stop request while the palette is permuted leaves it whole.
  Page stopped(NewTestPage(IMG_PF_INDEX8, false));
  const Snapshot s0 = Take(stopped);
  ASSERT_EQ(IMG_PageSetCallback(stopped, StopAtOnce, 0), IMG_OK);
  EXPECT_EQ(IMG_PageSwapChannels(stopped, 3), IMG_E_CANCELLED);
  // Equality with the snapshot rules out a palette in which some entries are permuted and others
  // are not.
  EXPECT_TRUE(Take(stopped) == s0);

  Page gray(NewTestPage(IMG_PF_GRAYA16, false));
  const Snapshot g0 = Take(gray);
  // Exchanging the colours of a gray pixel has no effect, so the call succeeds without touching
  // the page.
  EXPECT_EQ(IMG_PageSwapChannels(gray, 2), IMG_OK);
  EXPECT_TRUE(Take(gray) == g0);

  Page big(NewTestPage(IMG_PF_BGRA32, true));
  std::vector<uint8_t> want = ReadPixels(big);
  for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 1]);
  ASSERT_EQ(IMG_PageSwapChannels(big, 4), IMG_OK);
  EXPECT_EQ(ReadPixels(big), want);

  // No pixels.
  Page empty(NewTestPage(IMG_PF_BGR24, false));
  DFrameBuffer* fb = empty.d()->frameBuffer;
  // The buffer is taken away for one call and put back afterwards; otherwise the page would end
  // without it and the buffer would be lost.
  empty.d()->frameBuffer = nullptr;
  EXPECT_EQ(IMG_PageSwapChannels(empty, 1), IMG_E_WRONGSTATE);
  empty.d()->frameBuffer = fb;

  uint32_t code = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageSwapChannels(AsPage(&code), 1), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(code, IMG_PF_BGRA32);
  code = IMG_PF_MONO;
  // Mono pages are accepted as they are, since their colours can be permuted in the palette.
  EXPECT_EQ(IMG_PageSwapChannels(AsPage(&code), 1), IMG_OK);
}

}  // namespace
