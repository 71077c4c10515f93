// What the six compositing operations share: the checks of each page slot
// (not a page, not decoded, device context in use) leave the destination
// as it was; a stop request ends them after the first row; swapped
// destinations.
#include <gtest/gtest.h>

#include <functional>

#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

using Call = std::function<uint32_t(IMG_PAGE dst, IMG_PAGE src)>;

// One operation with its extra arguments already bound, so each test can run all six on a plain
// pair of pages. The name goes into failure messages, and reportsProgress picks the operations
// that the stop test runs.
struct Op {
  const char* name;
  Call call;
  bool reportsProgress;
};

// Place and blend refuse a null rectangle, so they get one that reaches far past the test pages
// and is clipped to them.
const VKR_RECT kAll = {0, 0, 1000, 100000};
const VKR_POINT kPhase = {1, 1};

std::vector<Op> Ops() {
  return {
      {"place", [](IMG_PAGE d, IMG_PAGE s) { return IMG_PagePlace(d, &kAll, s, 0, 0, 4); }, true},
      {"blend", [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageBlend(d, &kAll, s, 0, 0, 2, 0); }, true},
      {"alpha place", [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaPlace(d, nullptr, s, 0, 0, 100, 4); }, false},
      {"tile", [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageTile(d, nullptr, s, nullptr, &kPhase, 4); }, true},
      {"alpha tile", [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaTile(d, nullptr, s, nullptr, &kPhase, 99, 4); },
       true},
      {"rop3",
       [](IMG_PAGE d, IMG_PAGE s) { return IMG_PageRop3(d, nullptr, s, 0, 0, 0, nullptr, 0, 0, 0x123456u, 0x96, 4); },
       true},
  };
}

TEST(CompositeEntry, RefusedPagesLeaveTheDestinationAsItWas) {
  for (const Op& op : Ops()) {
    Page dst(fixture::NewTestPage(IMG_PF_BGRA32, false, 91));
    Page src(fixture::NewTestPage(IMG_PF_BGRA32, false, 92));
    const fixture::Snapshot before = fixture::Take(dst);
    fixture::NotAPage notPage;
    // Slot 0 spoils the destination and slot 1 the source, while the other page stays usable. Each
    // state object has its own block, so the first state ends before the second is set on the same
    // page.
    for (int slot = 0; slot < 2; ++slot) {
      IMG_PAGE bad = slot == 0 ? dst.get() : src.get();
      {
        fixture::NotDecoded state(bad);
        EXPECT_EQ(op.call(dst, src), IMG_E_NOTDECODED) << op.name << " slot " << slot;
      }
      {
        fixture::DcInUse state(bad);
        EXPECT_EQ(op.call(dst, src), IMG_E_DCINUSE) << op.name << " slot " << slot;
      }
    }
    EXPECT_EQ(op.call(reinterpret_cast<IMG_PAGE>(&notPage), src), IMG_E_INVALIDARG) << op.name;
    // The snapshot is compared after all five refused calls, so a write by one of them shows up
    // here.
    EXPECT_TRUE(fixture::Take(dst) == before) << op.name;
  }
}

TEST(CompositeEntry, StopRequestEndsAfterTheFirstRow) {
  for (const Op& op : Ops()) {
    if (!op.reportsProgress) continue;
    // dst and ref share seed 93 and so start with the same bytes. ref runs without a callback and
    // shows what a full run writes, which makes the row finished before the stop checkable.
    Page dst(fixture::NewTestPage(IMG_PF_BGRA32, true, 93));
    Page src(fixture::NewTestPage(IMG_PF_BGRA32, true, 94));
    Page ref(fixture::NewTestPage(IMG_PF_BGRA32, true, 93));
    const std::vector<uint8_t> before = ReadPixels(dst);
    ASSERT_EQ(op.call(ref, src), IMG_OK) << op.name;
    const std::vector<uint8_t> whole = ReadPixels(ref);
    // The callback is set after ref has run and on dst alone. rb below is the length of one packed
    // row and splits the bytes into the finished row and the rest.
    ASSERT_EQ(IMG_PageSetCallback(dst, fixture::StopAtOnce, 0), IMG_OK);
    EXPECT_EQ(op.call(dst, src), IMG_E_CANCELLED) << op.name;
    const std::vector<uint8_t> after = ReadPixels(dst);
    const size_t rb = fixture::RowBytes(dst);
    // The first row as the whole run left it, the rest untouched.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + rb, whole.begin())) << op.name;
    EXPECT_TRUE(std::equal(after.begin() + rb, after.end(), before.begin() + rb)) << op.name;
  }
}

// Pages in swap files with small views give the bytes of the same pages
// in memory.
TEST(CompositeEntry, SwappedPagesGiveTheSameBytes) {
  for (const Op& op : Ops()) {
    for (uint32_t df : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
      Page mem(fixture::NewTestPage(df, true, 95));
      Page swapped(fixture::NewTestPage(df, true, 95));
      Page src(fixture::NewTestPage(df, true, 96));
      Page srcMem(fixture::NewTestPage(df, true, 96));
      // All four pages are created swapped, and two are then moved into memory. The seeds pair
      // them, 95 for the destinations and 96 for the sources, so storage is what differs between
      // the two calls.
      ASSERT_FALSE(IMG_FAILED(IMG_PageUnSwapToMemory(mem)));
      ASSERT_FALSE(IMG_FAILED(IMG_PageUnSwapToMemory(srcMem)));
      // Without this check the test could compare two swapped runs and still pass.
      ASSERT_EQ(Rec(mem)->d.frameBuffer->GetType(), VKR_FB_MEMORY);
      ASSERT_EQ(op.call(mem, srcMem), IMG_OK) << op.name;
      ASSERT_EQ(op.call(swapped, src), IMG_OK) << op.name;
      EXPECT_EQ(ReadPixels(mem), ReadPixels(swapped)) << op.name << " " << df;
    }
  }
}

}  // namespace
