// Allocation failures during conversion, colour reduction and scaling.
//
// For every case the operation first runs without failures (counting its
// allocation requests and giving the reference result); then it runs once
// per request on a fresh page with that request failing.  A failed call
// answers 0xC20303E8 and leaves the page exactly as it was (record, frame
// buffer object, pixels, palette, parameters); a call that survives the
// failure (a frame buffer whose memory cannot be had goes to a swap file)
// gives the reference picture.  No swap file outlives its frame buffer.
// Leaks show in the sanitizer builds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/faults/faults_support.h"

namespace {

using namespace faults;

struct Case {
  std::string name;
  uint32_t format;
  std::function<uint32_t(IMG_PAGE)> op;
};

void RunCase(const Case& c, const SwapFolder& swap) {
  SCOPED_TRACE(c.name);
  PageHolder ref(PatternPage(c.format));
  ASSERT_NE(ref.p, nullptr);
  uint32_t refStatus = 0;
  const uint32_t requests = CountRequests([&] { refStatus = c.op(ref.p); });
  ASSERT_FALSE(IMG_FAILED(refStatus)) << std::hex << refStatus;
  const PageSnapshot want = TakeSnapshot(ref.p);
  uint32_t failures = 0;
  for (uint32_t k = 1; k <= requests; ++k) {
    PageHolder p(PatternPage(c.format));
    const PageSnapshot before = TakeSnapshot(p.p);
    const uint32_t st = WithFailure(k, [&] { return c.op(p.p); });
    if (IMG_FAILED(st)) {
      ++failures;
      EXPECT_EQ(st, kNoMemory) << "request " << k;
      EXPECT_EQ(SnapshotDifferences(TakeSnapshot(p.p), before), "") << "request " << k;
    } else {
      EXPECT_EQ(st, refStatus) << "request " << k;
      EXPECT_TRUE(TakeSnapshot(p.p).SamePicture(want)) << "request " << k;
    }
    EXPECT_EQ(swap.Files(), SwappedPages({p.p, ref.p})) << "request " << k;
  }
  // An operation that allocates can fail.
  if (requests > 0) {
    EXPECT_GT(failures, 0u);
  }
}

class PageOpFaults : public ::testing::Test {
 protected:
  SwapFolder swap;
};

TEST_F(PageOpFaults, Conversion) {
  std::vector<Case> cases;
  for (uint32_t from = 1; from <= 6; ++from)
    for (uint32_t to = 1; to <= 6; ++to)
      if (from != to)
        cases.push_back({"convert " + std::to_string(from) + " to " + std::to_string(to), from,
                         [to](IMG_PAGE p) { return IMG_PageConvertToFormat(p, to); }});
  cases.push_back({"gray of 1", 1, [](IMG_PAGE p) { return IMG_PageToGrayscale(p, nullptr); }});
  cases.push_back({"gray of 2", 2, [](IMG_PAGE p) { return IMG_PageToGrayscale(p, nullptr); }});
  for (const Case& c : cases) RunCase(c, swap);
}

TEST_F(PageOpFaults, Reduction) {
  static const uint32_t kPalette[4] = {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u};
  std::vector<Case> cases;
  for (uint32_t format : {2u, 3u, 5u, 6u})
    for (uint32_t colors : {2u, 16u, 256u})
      for (uint32_t dither : {0u, 1u}) {
        const std::string name = "reduce " + std::to_string(format) + " to " + std::to_string(colors) +
                                 (dither ? " dithered" : "");
        cases.push_back({name, format, [=](IMG_PAGE p) { return IMG_PageReduceColors(p, colors, nullptr, dither); }});
      }
  for (uint32_t format : {1u, 5u, 6u})
    cases.push_back({"reduce " + std::to_string(format) + " to a given palette", format,
                     [](IMG_PAGE p) { return IMG_PageReduceColors(p, 4, kPalette, 1); }});
  for (const Case& c : cases) RunCase(c, swap);
}

TEST_F(PageOpFaults, Scaling) {
  std::vector<Case> cases;
  for (uint32_t format = 1; format <= 6; ++format)
    for (int32_t mode = 0; mode <= 2; ++mode) {
      if (mode > 0 && format < 3) continue;  // modes 1 and 2 need formats 3..6
      for (const auto& size : {std::pair<uint32_t, uint32_t>{29, 11}, {5, 3}}) {
        const std::string name = "scale " + std::to_string(format) + " mode " + std::to_string(mode) + " to " +
                                 std::to_string(size.first) + "x" + std::to_string(size.second);
        cases.push_back({name, format, [=](IMG_PAGE p) { return IMG_PageScale(p, size.first, size.second, mode); }});
      }
    }
  // Into a rectangle of another page: the destination is what may change.
  PageHolder source(PatternPage(5, 31, 17));
  const IMG_PAGE from = source.p;
  for (int32_t mode = 0; mode <= 2; ++mode)
    cases.push_back({"scale from a page, mode " + std::to_string(mode), 5, [=](IMG_PAGE p) {
                       const VKR_RECT r = {2, 1, 11, 6};
                       return IMG_PageScaleFrom(p, &r, from, nullptr, mode);
                     }});
  for (const Case& c : cases) RunCase(c, swap);
}

}  // namespace
