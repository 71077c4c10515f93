// The fixed checks of every exported page operation, from one table: a bad
// handle, a page that is not decoded, a page whose device context is handed
// out, and the capability query (a format code in place of the page).  A
// new operation adds a row.  Each case runs on a fresh page, and a page
// refused by a check must come out as it went in.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "common/page_fixture.h"
#include "core/pixel_format.h"

using fixture::Page;

namespace {

// One page operation: call runs it on subject (a page, a format code or a
// bad handle) with other, a usable BGR24 page, for the operations of two
// pages.  query: the operation answers the capability query for subject.
struct OpRow {
  const char* name;
  uint32_t (*call)(void* subject, IMG_PAGE other);
  bool query;
};

IMG_PAGE P(void* h) { return static_cast<IMG_PAGE>(h); }

uint32_t Clone(void* s, IMG_PAGE) {
  IMG_PAGE out = nullptr;
  const uint32_t st = IMG_PageClone(P(s), &out, nullptr);
  IMG_PageDestroy(out);
  return st;
}
uint32_t LockBlock(void* s, IMG_PAGE) {
  DBitsData bits;
  memset(&bits, 0, sizeof bits);
  const uint32_t st = IMG_PageLockBlock(P(s), nullptr, IMG_LOCK_READ, &bits);
  if (st == IMG_OK) IMG_PageUnlockBlock(P(s), &bits);
  return st;
}

const OpRow kOps[] = {
    {"Clone", Clone, false},
    {"Scale", [](void* s, IMG_PAGE) { return IMG_PageScale(P(s), 5, 3, 1); }, true},
    {"ScaleFrom destination", [](void* s, IMG_PAGE o) { return IMG_PageScaleFrom(P(s), nullptr, o, nullptr, 1); }, true},
    {"ScaleFrom source", [](void* s, IMG_PAGE o) { return IMG_PageScaleFrom(o, nullptr, P(s), nullptr, 1); }, true},
    {"ScaleFromF destination",
     [](void* s, IMG_PAGE o) { return IMG_PageScaleFromF(P(s), nullptr, o, 0, 0, 4.5, 4.5, 2); }, true},
    {"ScaleFromF source",
     [](void* s, IMG_PAGE o) { return IMG_PageScaleFromF(o, nullptr, P(s), 0, 0, 4.5, 4.5, 2); }, true},
    {"Rotate quarter", [](void* s, IMG_PAGE) { return IMG_PageRotate(P(s), 2); }, true},
    {"Rotate half", [](void* s, IMG_PAGE) { return IMG_PageRotate(P(s), 1); }, true},
    {"Flip", [](void* s, IMG_PAGE) { return IMG_PageFlip(P(s), 0); }, true},
    {"Flip upside down", [](void* s, IMG_PAGE) { return IMG_PageFlip(P(s), 1); }, true},
    {"GetPixel", [](void* s, IMG_PAGE) { uint32_t v; return IMG_PageGetPixel(P(s), 1, 1, &v); }, true},
    {"GetPixelIndex", [](void* s, IMG_PAGE) { uint32_t v; return IMG_PageGetPixelIndex(P(s), 1, 1, &v); }, true},
    {"SetPixel", [](void* s, IMG_PAGE) { return IMG_PageSetPixel(P(s), 1, 1, 0x00FF00u, 0); }, true},
    {"SetPixelIndex", [](void* s, IMG_PAGE) { return IMG_PageSetPixelIndex(P(s), 1, 1, 0); }, true},
    {"LockBlock", LockBlock, true},
    {"Fill", [](void* s, IMG_PAGE) { return IMG_PageFill(P(s), nullptr, 0x123456u, 0); }, true},
    {"Invert", [](void* s, IMG_PAGE) { return IMG_PageInvert(P(s), nullptr); }, true},
    {"ReplaceColor", [](void* s, IMG_PAGE) { return IMG_PageReplaceColor(P(s), 0, 0xFFFFFFu, nullptr, 0); }, true},
    {"MergeAlphaWithBgColor", [](void* s, IMG_PAGE) { return PageMergeAlphaWithBgColor(P(s)); }, false},
    {"ConvertToFormat", [](void* s, IMG_PAGE) { return IMG_PageConvertToFormat(P(s), IMG_PF_BGRA32); }, false},
    {"ToGrayscale", [](void* s, IMG_PAGE) { return IMG_PageToGrayscale(P(s), nullptr); }, true},
    {"ReduceColors", [](void* s, IMG_PAGE) { return IMG_PageReduceColors(P(s), 16, nullptr, 0); }, true},
    {"OptimizePalette", [](void* s, IMG_PAGE) { return IMG_PageOptimizePalette(P(s)); }, false},
};

IMG_PAGE NewSubject() { return fixture::NewNoisePage(9, 7, IMG_PF_BGR24, 11); }

TEST(FixedChecks, BadHandles) {
  Page other(NewSubject());
  uint32_t beyondEveryFormat = 70000;
  for (const OpRow& op : kOps) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(IMG_E_INVALIDARG, op.call(nullptr, other));
    // Not a page and not a format code.
    EXPECT_EQ(IMG_E_INVALIDARG, op.call(&beyondEveryFormat, other));
    EXPECT_EQ(70000u, beyondEveryFormat);
  }
}

TEST(FixedChecks, PageNotDecodedOrItsDeviceContextInUse) {
  Page other(NewSubject());
  for (const OpRow& op : kOps) {
    SCOPED_TRACE(op.name);
    for (int which = 0; which < 2; ++which) {
      Page p(NewSubject());
      const fixture::Snapshot before = fixture::Take(p);
      PageRecord* r = fixture::Rec(p);
      if (which == 0)
        r->d.filePageIndex = 0;
      else
        r->dcHandle = r;  // any non-null handle: handed out
      EXPECT_EQ(which == 0 ? IMG_E_NOTDECODED : IMG_E_DCINUSE, op.call(p.get(), other));
      r->d.filePageIndex = -1;
      r->dcHandle = nullptr;
      EXPECT_TRUE(before == fixture::Take(p)) << (which == 0 ? "not decoded" : "device context");
    }
  }
}

// The capability query: every raster format is either worked on (0, the
// code kept) or answered with a format that is itself worked on; an
// operation without the query refuses a code as a bad handle.
TEST(FixedChecks, CapabilityQuery) {
  Page other(NewSubject());
  for (const OpRow& op : kOps) {
    SCOPED_TRACE(op.name);
    for (uint32_t f = IMG_PF_MONO; f <= IMG_PF_BGRA32; ++f) {
      uint32_t code = f;
      const uint32_t st = op.call(&code, other);
      if (!op.query) {
        EXPECT_EQ(IMG_E_INVALIDARG, st) << f;
        EXPECT_EQ(f, code);
        continue;
      }
      if (st == IMG_OK) {
        EXPECT_EQ(f, code);
        continue;
      }
      ASSERT_EQ(IMG_W_CONVERSION_NEEDED, st) << f;
      ASSERT_TRUE(IsRasterFormat(code)) << f << " -> " << code;
      uint32_t again = code;
      EXPECT_EQ(IMG_OK, op.call(&again, other)) << f << " -> " << code;
      EXPECT_EQ(code, again);
    }
  }
}

}  // namespace
