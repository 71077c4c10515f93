// The operation kit: entry checks with capability rules, the pair clipping,
// the new-frame-buffer owner and the drivers' walks over pages in memory and
// in swap files whose views hold less than a row.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "common/limited_frame_buffer.h"
#include "common/page_fixture.h"
#include "common/ticks.h"
#include "core/ops/ops.h"

using fixture::Page;

namespace {

// Formats 1..4 work as they are, everything else asks for 6.
bool LowFormats(uint32_t f, uint32_t* preferred) {
  // An accepted code leaves preferred unwritten; only a refusal fills it in. That is why GRAY8
  // keeps its value in the cases below while BGR24 turns into BGRA32.
  if (f >= 1 && f <= 4) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

// OpEnter takes either a page or a pointer to a format code. For a code it returns null even when
// the answer is IMG_OK, so callers have to read the status to tell a supported format from a
// refusal. Code 0 still reaches the rule and gets its preferred format, while 70000 is rejected
// and left as it was.
TEST(OpEnter, AnswersWithTheOperationsRule) {
  uint32_t st = 0;
  EXPECT_EQ(OpEnter(nullptr, LowFormats, &st), nullptr);
  EXPECT_EQ(st, IMG_E_INVALIDARG);
  struct Case {
    uint32_t code, status, after;
  } cases[] = {
      {IMG_PF_GRAY8, IMG_OK, IMG_PF_GRAY8},
      {IMG_PF_BGR24, IMG_W_CONVERSION_NEEDED, IMG_PF_BGRA32},
      {0, IMG_W_CONVERSION_NEEDED, IMG_PF_BGRA32},
      {70000, IMG_E_INVALIDARG, 70000},
  };
  for (const Case& c : cases) {
    uint32_t code = c.code;
    EXPECT_EQ(OpEnter(&code, LowFormats, &st), nullptr);
    EXPECT_EQ(st, c.status) << c.code;
    EXPECT_EQ(code, c.after) << c.code;
  }
  // A rule that depends on an argument, and an operation without the query.
  uint32_t direction = 3;  // an argument of the operation
  uint32_t code = IMG_PF_GRAY8;
  // The rule may be a lambda that captures an argument of the operation. With direction 3 the test
  // direction < 3 fails, so GRAY8 is refused and the slot receives the BGR24 written through p.
  OpEnter(&code, [direction](uint32_t, uint32_t* p) { *p = IMG_PF_BGR24; return direction < 3; }, &st);
  EXPECT_EQ(st, IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(code, IMG_PF_BGR24);
  code = IMG_PF_GRAY8;
  // With NoQuery() a format code is an invalid argument, and the slot must keep its value because
  // no rule proposed another one.
  OpEnter(&code, NoQuery(), &st);
  EXPECT_EQ(st, IMG_E_INVALIDARG);
  EXPECT_EQ(code, IMG_PF_GRAY8);
}

TEST(OpEnter, ChecksThePage) {
  Page p(fixture::NewNoisePage(5, 3, IMG_PF_BGR24, 1));
  uint32_t st = 1;
  EXPECT_EQ(OpEnter(p.get(), LowFormats, &st), p.rec());
  EXPECT_EQ(st, IMG_OK);
  // An index of 0 puts the page into the not-decoded state, which OpEnter refuses with its own
  // status. The test sets -1 again before the fixture destroys the page.
  p.rec()->d.filePageIndex = 0;
  EXPECT_EQ(OpEnter(p.get(), LowFormats, &st), nullptr);
  EXPECT_EQ(st, IMG_E_NOTDECODED);
  p.rec()->d.filePageIndex = -1;
}

// Destination must be 5 or 6, source anything but 1.
bool PairRule(const uint32_t* f, uint32_t* needed) {
  // Both slots are tested without an early return, so that one call reports each format that has
  // to change. GRAY8 to MONO fails twice and yields BGRA32 and BGR24; an entry of needed that
  // passes is not written.
  bool ok = true;
  if (f[0] != IMG_PF_BGR24 && f[0] != IMG_PF_BGRA32) ok = false, needed[0] = IMG_PF_BGRA32;
  if (f[1] == IMG_PF_MONO) ok = false, needed[1] = IMG_PF_BGR24;
  return ok;
}

TEST(OpEnterSlots, WritesNeededFormatsIntoCodeSlotsOnly) {
  Page page(fixture::NewNoisePage(4, 4, IMG_PF_MONO, 2));
  struct Case {
    bool destIsCode;
    uint32_t dest;
    bool srcIsCode;
    uint32_t src;
    uint32_t status, destAfter, srcAfter;
  } cases[] = {
      {true, IMG_PF_GRAY8, true, IMG_PF_MONO, IMG_W_CONVERSION_NEEDED, IMG_PF_BGRA32, IMG_PF_BGR24},
      {true, IMG_PF_BGR24, true, IMG_PF_INDEX8, IMG_OK, IMG_PF_BGR24, IMG_PF_INDEX8},
      {true, IMG_PF_BGR24, false, 0, IMG_W_CONVERSION_NEEDED, IMG_PF_BGR24, 0},  // the page is 1-bit
      {true, 65536, true, IMG_PF_MONO, IMG_E_INVALIDARG, 65536, IMG_PF_MONO},
  };
  for (const Case& c : cases) {
    uint32_t dest = c.dest, src = c.src;
    // The slots hold the addresses of the local codes, so needed formats come back through dest
    // and src. These must be fresh copies for each case, or a rewritten code would leak into the
    // next one.
    OpSlot slots[2] = {MakeSlot(&dest), MakeSlot(c.srcIsCode ? static_cast<void*>(&src) : page.get())};
    uint32_t st = 0;
    // The result is false in each of these cases, including the one with IMG_OK: a format code in
    // one slot makes the call a query, and there is nothing to process even if the other slot
    // holds a page.
    EXPECT_FALSE(OpEnterSlots(slots, 2, PairRule, &st));
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(dest, c.destAfter);
    // When the source is a page, src was never handed over. The rule's wish for BGR24 then shows
    // only in the status, as a page cannot be rewritten like a code.
    if (c.srcIsCode) {
      EXPECT_EQ(src, c.srcAfter);
    }
  }
  // Pages in every slot, an optional slot left out.
  Page dest(fixture::NewNoisePage(4, 4, IMG_PF_BGR24, 3));
  // The 1-bit page passes here because NoQuery() sets no format condition on pages. The left-out
  // optional slot still reports the format given to MakeSlot, so later code can read a format from
  // it without a page.
  OpSlot slots[3] = {MakeSlot(dest.get()), MakeSlot(page.get()), MakeSlot(nullptr, true, IMG_PF_BGR24)};
  uint32_t st = 1;
  EXPECT_TRUE(OpEnterSlots(slots, 3, NoQuery(), &st));
  EXPECT_EQ(st, IMG_OK);
  EXPECT_EQ(slots[1].page, page.rec());
  EXPECT_EQ(slots[2].format, IMG_PF_BGR24);
  // The same null without the optional flag makes the whole call fail.
  OpSlot missing[2] = {MakeSlot(dest.get()), MakeSlot(nullptr)};
  EXPECT_FALSE(OpEnterSlots(missing, 2, NoQuery(), &st));
  EXPECT_EQ(st, IMG_E_INVALIDARG);
}

// Cutting one rectangle has to cut the other by the same amount. For {-3, -2, 4, 4} the
// destination loses 3 columns and 2 rows, so the source starts at 3, 2; of the 6 x 5 source only 3
// x 3 pixels remain there, which shrinks the destination to {0, 0, 3, 3}.
TEST(ClipPair, FollowsTheSharedRule) {
  Page dest(fixture::NewNoisePage(10, 8, IMG_PF_GRAY8, 1));
  Page src(fixture::NewNoisePage(6, 5, IMG_PF_GRAY8, 2));
  struct Case {
    VKR_RECT in;
    int32_t sx, sy;
    bool any;
    VKR_RECT d, s;
  } cases[] = {
      {{2, 1, 9, 4}, 0, 0, true, {2, 1, 8, 4}, {0, 0, 6, 3}},    // source narrower than the area
      {{-3, -2, 4, 4}, 0, 0, true, {0, 0, 3, 3}, {3, 2, 6, 5}},   // negative position moves the source
      {{0, 0, 10, 8}, 6, 0, false, {}, {}},                       // source start past its width
      {{3, 3, 3, 6}, 0, 0, false, {}, {}},                        // empty
      {{0, 0, 4, 4}, -1, 0, false, {}, {}},                       // negative source start
      // the widest rectangle and a far source start: nothing may overflow
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, false, {}, {}},
      {{-4, -3, INT32_MAX, INT32_MAX}, 0, 0, true, {0, 0, 2, 2}, {4, 3, 6, 5}},
      {{0, 0, 10, 8}, INT32_MAX, 0, false, {}, {}},
  };
  for (const Case& c : cases) {
    VKR_RECT d, s;
    const bool any = ClipPair(dest.d(), src.d(), &c.in, c.sx, c.sy, &d, &s);
    ASSERT_EQ(any, c.any) << c.in.left << "," << c.in.top;
    // Without a common area the output rectangles carry no expectation, so they are not compared.
    if (!any) continue;
    EXPECT_EQ(memcmp(&d, &c.d, sizeof d), 0) << d.left << " " << d.top << " " << d.right << " " << d.bottom;
    EXPECT_EQ(memcmp(&s, &c.s, sizeof s), 0) << s.left << " " << s.top << " " << s.right << " " << s.bottom;
  }
}

TEST(ReplacePixels, InstallsOnSuccessOnly) {
  Page p(fixture::NewNoisePage(7, 5, IMG_PF_BGR24, 4));
  const fixture::Snapshot before = fixture::Take(p);
  // The pointer shows that the page kept the same buffer object, and the snapshot that its content
  // did not change either. A failing callback must leave both alone.
  DFrameBuffer* old = p.d()->frameBuffer;
  EXPECT_EQ(ReplacePixels(p.rec(), 3, 9, 24, [](DFrameBuffer*) { return IMG_E_CANCELLED; }), IMG_E_CANCELLED);
  EXPECT_EQ(p.d()->frameBuffer, old);
  EXPECT_TRUE(fixture::Take(p) == before);
  // The callback records the buffer it is given, so the test can check that the page ends up with
  // this very object and not with a copy.
  DFrameBuffer* made = nullptr;
  EXPECT_EQ(ReplacePixels(p.rec(), 3, 9, 24, [&made](DFrameBuffer* fb) { made = fb; return IMG_OK; }), IMG_OK);
  EXPECT_EQ(p.d()->frameBuffer, made);
  EXPECT_EQ(PageWidth(p.d()), 3u);
  EXPECT_EQ(PageHeight(p.d()), 9u);
  EXPECT_EQ(p.d()->changeFlags & 3u, 3u);
}

// A page whose rows are wider than a swap view (rows delivered through the
// frame buffer's row buffer).
IMG_PAGE WideSwappedPage(uint32_t format, uint32_t seed) {
  // Each width gives rows of more than 0x10000 bytes: 65869 for GRAY8, 22178 * 3 = 66534 for BGR24
  // and 65546 for MONO. The extra 77 pixels of MONO also make the row end inside a byte.
  const uint32_t w = format == IMG_PF_MONO ? 0x10000u * 8u + 77u : 0x10000u / fixture::BytesPerPixel(format) + 333u;
  IMG_PAGE p = fixture::NewNoisePage(w, 4, format, seed);
  fixture::MoveToSwapFile(p);
  return p;
}

TEST(ForEachRowPair, OverlappingMoveWithinOnePageActsAsMemmove) {
  for (bool swapped : {false, true}) {
    for (int32_t dx : {-5, 0, 7}) {
      for (int32_t dy : {-1, 1}) {
        Page p(swapped ? WideSwappedPage(IMG_PF_GRAY8, 5) : fixture::NewNoisePage(300, 4, IMG_PF_GRAY8, 5));
        const uint32_t w = PageWidth(p.d());
        // The expected picture is built from an untouched copy, as if all rows moved at once.
        // Pixels outside the destination keep their old values in want, so a stray write fails the
        // comparison too.
        std::vector<uint8_t> want = fixture::ReadPixels(p);
        const std::vector<uint8_t> orig = want;
        const uint32_t rb = fixture::RowBytes(p);
        // Source: columns 10 .. w - 10 of rows 1..2; destination shifted.
        VKR_RECT s = {10, 1, static_cast<int32_t>(w) - 10, 3};
        // The margins keep each shift inside the page. With dy = 1 row 2 is both source and
        // destination, so it must be copied to row 3 before row 1 overwrites it; dy = -1 needs the
        // opposite order.
        VKR_RECT d = {s.left + dx, s.top + dy, s.right + dx, s.bottom + dy};
        for (int32_t y = 0; y < 2; ++y)
          memcpy(&want[(d.top + y) * rb + d.left], &orig[(s.top + y) * rb + s.left], s.right - s.left);
        DFrameBuffer* fb = p.d()->frameBuffer;
        uint32_t pieces = 0;
        EXPECT_EQ(ForEachRowPair(fb, d, VKR_ACCESS_WRITE, fb, s, nullptr,
                                 [&pieces](const RowPair& r) {
                                   // GRAY8 has one byte per pixel, so count can serve directly as
                                   // the length. A wide row may arrive in several pieces, each
                                   // with its own count.
                                   memmove(r.dst, r.src, r.count);
                                   ++pieces;
                                   return IMG_OK;
                                 }),
                  IMG_OK);
        EXPECT_EQ(fixture::ReadPixels(p), want) << swapped << " " << dx << " " << dy;
      }
    }
  }
}

TEST(ForEachRowPair, OneBitDestinationPiecesStartOnBytes) {
  Page dest(WideSwappedPage(IMG_PF_MONO, 6));
  Page src(fixture::NewNoisePage(PageWidth(dest.d()), 4, IMG_PF_GRAY8, 7));
  const VKR_RECT d = {3, 0, static_cast<int32_t>(PageWidth(dest.d())), 4};
  const VKR_RECT s = {0, 0, d.right - 3, 4};
  uint32_t pieces = 0;
  // The destination starts at column 3 and ends inside a byte, so its edge bytes also hold pixels
  // that do not belong to the rectangle. Read access lets an operation keep them.
  EXPECT_EQ(ForEachRowPair(dest.d()->frameBuffer, d, VKR_ACCESS_READWRITE, src.d()->frameBuffer, s, nullptr,
                           [&](const RowPair& r) {
                             // r.x counts from the left edge of the rectangle, hence the 3 added
                             // to get the page column. Only the first piece of a row may start
                             // inside a byte; a later one at x = 5 would be column 8, a byte
                             // boundary, so no two pieces share a byte.
                             if (r.x > 0) {
                               EXPECT_EQ((3 + r.x) % 8, 0u);
                             }
                             ++pieces;
                             return IMG_OK;
                           }),
            IMG_OK);
  // Four rows give at least one piece each; how often a row is cut is left open.
  EXPECT_GE(pieces, 4u);
}

TEST(ForEachBand, InPlaceBandsMatchOnEveryStore) {
  for (bool swapped : {false, true}) {
    Page p(swapped ? WideSwappedPage(IMG_PF_BGR24, 8) : fixture::NewNoisePage(500, 4, IMG_PF_BGR24, 8));
    std::vector<uint8_t> want = fixture::ReadPixels(p);
    for (uint8_t& b : want) b = static_cast<uint8_t>(~b);
    const VKR_RECT all = {0, 0, static_cast<int32_t>(PageWidth(p.d())), 4};
    const uint32_t bytes = fixture::RowBytes(p);
    EXPECT_EQ(ForEachBand(p.d()->frameBuffer, all, p.d()->frameBuffer, all, 0, nullptr,
                          [bytes](const BandPair& b) {
                            EXPECT_EQ(b.src, b.dst);
                            // Inversion undoes itself, so a row visited twice would return to its
                            // old value and a skipped one would keep it. Both show up in the
                            // comparison with want.
                            for (uint32_t y = 0; y < b.rows; ++y)
                              for (uint32_t i = 0; i < bytes; ++i) b.dst->row(y)[i] = static_cast<uint8_t>(~b.src->row(y)[i]);
                            return IMG_OK;
                          }),
              IMG_OK);
    EXPECT_EQ(fixture::ReadPixels(p), want);
  }
}

struct CountingProgress : DCallback {
  uint32_t ticks = 0, stopAt = 0xFFFFFFFFu, starts = 0, finishes = 0;
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC*, int64_t*) override {}
  void VKR_CALL Start(uint32_t) override { ++starts; }
  int VKR_CALL Tick(uint32_t step) override {
    // Steps are added up instead of calls, so ticks counts rows whatever the band height.
    // Returning 0 asks for a stop: with stopAt 4 and bands of 2, the second call does so.
    ticks += step;
    return ticks < stopAt;
  }
  void VKR_CALL Finish() override { ++finishes; }
};

TEST(RunBands, StopsOnFailureOrRequestAndKeepsWarnings) {
  CountingProgress cb;
  uint32_t visited = 0;
  {
    // The inner block ends the ProgressRun before the finish count is read.
    ProgressRun run(&cb, 10);
    // The bands are 0-3, 3-6, 6-9 and 9-10. The warning from the second neither ends the walk nor
    // gets lost behind the later IMG_OK results.
    EXPECT_EQ(RunBands(0, 10, 3, &run, [&](uint32_t a, uint32_t b) {
                visited += b - a;
                return a == 3 ? IMG_W_CONVERSION_NEEDED : IMG_OK;
              }),
              IMG_W_CONVERSION_NEEDED);
  }
  EXPECT_EQ(visited, 10u);
  EXPECT_EQ(cb.ticks, 10u);
  EXPECT_EQ(cb.finishes, 1u);
  CountingProgress stop;
  stop.stopAt = 4;
  visited = 0;
  {
    ProgressRun run(&stop, 10);
    EXPECT_EQ(RunBands(0, 10, 2, &run, [&](uint32_t a, uint32_t b) { visited += b - a; return IMG_OK; }),
              IMG_E_CANCELLED);
  }
  // Bands 0-2 and 2-4 are done when the stop request comes, and no further band starts.
  EXPECT_EQ(visited, 4u);
  visited = 0;
  EXPECT_EQ(RunBands(0, 10, 4, nullptr, [&](uint32_t a, uint32_t b) {
              visited += b - a;
              return a == 4 ? IMG_E_OUTOFMEMORY : IMG_OK;
            }),
            IMG_E_OUTOFMEMORY);
  // The failing band 4-8 adds its rows before it returns the error, so 8 rows count and band 8-10
  // is never reached.
  EXPECT_EQ(visited, 8u);
}

}  // namespace


// Bands in place: every row of the rectangle once, within the frame
// buffer's lock limits, one temporary buffer for the run, every lock
// released, also when the caller stops the run.
TEST(ForEachBandInPlace, VisitsEachRowOnceWithinTheLimits) {
  for (uint32_t stop : {0u, 2u}) {
    DFrameBuffer* mem = DMemFrameBuffer_New();
    ASSERT_EQ(mem->InitStore(40, 30, 8, 4), IMG_OK);
    testfb::LimitedFb fb(mem, 12);
    const VKR_RECT r = {3, 2, 38, 29};
    const uint32_t band = fb.GetMaxRows(35);
    std::vector<int> seen(30, 0);
    // The row number runs on across the callbacks, so the bands must come from top to bottom,
    // starting at r.top.
    uint32_t y = 2;
    testcb::Ticks progress(stop);
    const uint32_t st = ForEachBandInPlace(&fb, r, band, VKR_ACCESS_READWRITE, &progress,
                                           [&](uint8_t* bits, int32_t stride, uint32_t n) {
                                             for (uint32_t i = 0; i < n; ++i, ++y) {
                                               // The cast matters: i is unsigned, and multiplying
                                               // it by a negative stride in 32 bits would wrap to a
                                               // large positive offset.
                                               bits[static_cast<ptrdiff_t>(i) * stride] = 1;
                                               ++seen[y];
                                             }
                                           });
    EXPECT_EQ(st, stop ? IMG_E_CANCELLED : IMG_OK);
    EXPECT_EQ(fb.refused, 0u);
    EXPECT_EQ(fb.open, 0);
    EXPECT_EQ(fb.tempAllocs, 1u);
    EXPECT_EQ(fb.tempFrees, 1u);
    // A stop at the second tick leaves two full bands done; otherwise all 29 - 2 = 27 rows are.
    const uint32_t done = stop ? stop * band : 27u;
    for (uint32_t row = 0; row < 30; ++row)
      EXPECT_EQ(seen[row], row >= 2 && row < 2 + done ? 1 : 0) << "row " << row << ", stop " << stop;
  }
}
