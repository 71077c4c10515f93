// Filter texts of the Open and Save dialogs: exact texts, selections by
// flags, and the size rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_modules.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace {

// An expected filter given as 8-bit text with embedded NULs.
template <size_t N>
std::vector<VKR_WCHAR> W(const char (&s)[N]) {
  // N counts the terminator that the compiler adds to the literal, so N - 1 drops it and keeps the
  // NULs written out in the text. W("R1\0*.r1\0") has N = 9 and gives 8 units, the last of them
  // the NUL that ends the pattern.
  return std::vector<VKR_WCHAR>(s, s + N - 1);
}

// Returns the filter cut to the length that BuildOpenFilter reports, so a wrong length shows up as
// a wrong vector. On failure the full 1024 units come back and the code is in *result.
std::vector<VKR_WCHAR> Open(const FormatRegistry& r, uint32_t flags, uint32_t* result) {
  // The filler differs from NUL, so a unit that was counted in the result but not written shows in
  // the comparison.
  std::vector<VKR_WCHAR> out(1024, 0x7777);
  *result = BuildOpenFilter(r, flags, out.data(), static_cast<uint32_t>(out.size()));
  if (!VKR_FAILED(*result)) out.resize(*result);
  return out;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0u, builtins_.RegisterBuiltin(FakeBuiltinsEntry)); }
  FormatRegistry builtins_;
};

// One entry for everything, one for each class, one for each format in registration order, then
// the catch-all. The array stays unsized so that sizeof gives the text plus one NUL, which
// OpenFilterSizeQueryMayExceedTheFill uses as the filled length.
const char kAllBuiltins[] =
    "All supported files\0*.bmp;*.dib;*.rle;*.wmf;*.apm;*.emf\0"
    "Raster images\0*.bmp;*.dib;*.rle\0"
    "Vector images\0*.wmf;*.apm;*.emf\0"
    "BMP - Windows Bitmap\0*.bmp;*.dib;*.rle\0"
    "Standard Windows metafile\0*.wmf\0"
    "Placeable Aldus metafile\0*.apm\0"
    "Enhanced Windows metafile\0*.emf\0"
    "All files\0*.*\0";

TEST_F(FilterTest, OpenFilterTextsByFlags) {
  // Flag 1 drops the raster formats, 2 drops the vector formats and 4 drops the "All files" entry,
  // so 6 leaves raster formats without the catch-all. A class left without formats loses its own
  // entry too.
  struct {
    uint32_t flags;
    std::vector<VKR_WCHAR> text;
  } const cases[] = {
      {0, W(kAllBuiltins)},
      {16, W(kAllBuiltins)},  // every built-in format is single-page
      {1, W("All supported files\0*.wmf;*.apm;*.emf\0"
            "Vector images\0*.wmf;*.apm;*.emf\0"
            "Standard Windows metafile\0*.wmf\0"
            "Placeable Aldus metafile\0*.apm\0"
            "Enhanced Windows metafile\0*.emf\0"
            "All files\0*.*\0")},
      {2, W("All supported files\0*.bmp;*.dib;*.rle\0"
            "Raster images\0*.bmp;*.dib;*.rle\0"
            "BMP - Windows Bitmap\0*.bmp;*.dib;*.rle\0"
            "All files\0*.*\0")},
      {6, W("All supported files\0*.bmp;*.dib;*.rle\0"
            "Raster images\0*.bmp;*.dib;*.rle\0"
            "BMP - Windows Bitmap\0*.bmp;*.dib;*.rle\0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    uint32_t result = 0;
    std::vector<VKR_WCHAR> got = Open(builtins_, c.flags, &result);
    std::vector<VKR_WCHAR> want = c.text;
    // The text already ends with the NUL of its last pattern. The list needs a second one to mark
    // its end.
    want.push_back(0);  // the final NUL
    EXPECT_EQ(want.size(), result);
    EXPECT_EQ(want, got);
  }
}

TEST_F(FilterTest, OpenFilterRefusesContradictionsAndEmptySelections) {
  VKR_WCHAR buffer[512];
  // 3 drops both classes, and 24 asks for multi-page only (8) and single-page only (16) at once. 8
  // alone is no contradiction, but it selects nothing because the built-in formats are
  // single-page. Adding 4 to 24 changes nothing.
  for (uint32_t flags : {3u, 24u, 8u, 8u | 1u, 24u | 4u}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(IMG_E_INVALIDARG, BuildOpenFilter(builtins_, flags, buffer, 512));
    // The size query must refuse the same flags as the fill, or a caller would allocate a buffer
    // for a filter that cannot be built.
    EXPECT_EQ(IMG_E_INVALIDARG, BuildOpenFilter(builtins_, flags, nullptr, 0));
  }
  FormatRegistry empty;
  EXPECT_EQ(IMG_E_INVALIDARG, BuildOpenFilter(empty, 0, buffer, 512));
}

// The query is an upper bound. Extensions count three times because they stand in the "All
// supported files" entry, the class entry and the format's own entry. The sum is 64 + 75 + 44 + 43
// + 44 = 270, while the text with its final NUL takes 269.
TEST_F(FilterTest, OpenFilterSizeQueryMayExceedTheFill) {
  // 36 + 14 + 14 + per format (name + 3 x extensions + 4).
  const uint32_t query = 36 + 14 + 14 + (20 + 3 * 17 + 4) + (25 + 3 * 5 + 4) + (24 + 3 * 5 + 4) + (25 + 3 * 5 + 4);
  const uint32_t written = static_cast<uint32_t>(sizeof kAllBuiltins);  // text plus the final NUL
  EXPECT_EQ(query, BuildOpenFilter(builtins_, 0, nullptr, 0));
  VKR_WCHAR one[1];
  // A buffer of one unit is answered like a query, not refused as too small.
  EXPECT_EQ(query, BuildOpenFilter(builtins_, 0, one, 1));
  EXPECT_GT(query, written);
  // Flag 4 takes 15 off the query, though the "All files" entry is only 14 units long (10 + 4).
  // That one unit is the surplus of the query over the fill.
  EXPECT_EQ(query - 15, BuildOpenFilter(builtins_, 4, nullptr, 0));

  std::vector<VKR_WCHAR> buffer(query);
  EXPECT_EQ(written, BuildOpenFilter(builtins_, 0, buffer.data(), query));
  EXPECT_EQ(written, BuildOpenFilter(builtins_, 0, buffer.data(), written));
  // Room for the whole text without its final NUL is still a failure, not a truncated success.
  EXPECT_EQ(IMG_E_BUFFERTOOSMALL, BuildOpenFilter(builtins_, 0, buffer.data(), written - 1));
  // Sizes from 2 up are real buffers. 20 holds exactly the first label with its NUL, 21 one unit
  // more, 60 ends inside the second entry and 200 inside the Aldus entry.
  for (uint32_t size : {2u, 20u, 21u, 60u, 200u})
    EXPECT_EQ(IMG_E_BUFFERTOOSMALL, BuildOpenFilter(builtins_, 0, buffer.data(), size)) << size;
}

TEST_F(FilterTest, SaveFilterAndItsIds) {
  VKR_WCHAR buffer[256];
  // The last argument has two roles: with a null buffer it receives the number of formats, with a
  // real buffer it receives one id per format.
  uint32_t ids[8] = {};
  uint32_t count = 0;
  // The size query leaves out the final NUL.
  EXPECT_EQ(39u, BuildSaveFilter(builtins_, 0, nullptr, 0, &count));
  EXPECT_EQ(1u, count);
  // 39 is what the query answered (21 + 18), yet it is too small as a buffer size. The caller has
  // to add one for the final NUL.
  EXPECT_EQ(IMG_E_BUFFERTOOSMALL, BuildSaveFilter(builtins_, 0, buffer, 39, ids));
  ASSERT_EQ(40u, BuildSaveFilter(builtins_, 0, buffer, 40, ids));
  std::vector<VKR_WCHAR> want = W("BMP - Windows Bitmap\0*.bmp;*.dib;*.rle\0");
  want.push_back(0);
  EXPECT_EQ(want, std::vector<VKR_WCHAR>(buffer, buffer + 40));
  EXPECT_EQ(0x424D5020u, ids[0]);
  // Vector formats only: nothing is writable, the filter is just its NUL.
  EXPECT_EQ(0u, BuildSaveFilter(builtins_, 1, nullptr, 0, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(1u, BuildSaveFilter(builtins_, 1, buffer, 256, ids));
  // Contradicting flags fail here as they do for the open filter, but a selection that is merely
  // empty succeeds, as the lines above show.
  EXPECT_EQ(IMG_E_INVALIDARG, BuildSaveFilter(builtins_, 3, buffer, 256, ids));
  EXPECT_EQ(IMG_E_INVALIDARG, BuildSaveFilter(builtins_, 24, nullptr, 0, &count));
}

// Raster single-page, raster multi-page, vector single-page, one that only
// writes, and one that only reads.
class MixedFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because g_fake keeps a pointer to the table after SetUp has returned.
    static const FakeFormat formats[] = {
        {0x52310000, kSlotDecodePage | kSlotPrepareSave | kSlotWritePages, 16, 0, T16("R1"), T16("*.r1"), nullptr,
         nullptr, 0, nullptr, 0},
        {0x52320000, kSlotDecodePages | kSlotPrepareSave | kSlotWritePages, 16, 0, T16("R2"), T16("*.r2"),
         nullptr, nullptr, 0, nullptr, 0},
        {0x56310000, kSlotDecodePage | kSlotVector8 | kSlotVector16, 0, 0, T16("V1"), T16("*.v1"), nullptr,
         nullptr, 0, nullptr, 0},
        {0x57310000, kSlotPrepareSave | kSlotWritePages | kSlotVector8 | kSlotVector16, 0x8000, 0, T16("W1"),
         T16("*.w1"), nullptr, nullptr, 0, nullptr, 0},
    };
    g_fake = FakeModuleConfig();
    g_fake.formats = formats;
    g_fake.count = 4;
    ASSERT_EQ(0u, r_.RegisterBuiltin(FakeTableEntry));
    // Stops the test here if a format was refused; otherwise that would look like a mistake in the
    // filter texts.
    ASSERT_EQ(4u, r_.Count());
  }
  FormatRegistry r_;
};

TEST_F(MixedFilterTest, OpenFilterSelections) {
  // W1 has no decoder, so it is missing here even with flags 0. Flag 8 leaves R2 alone, and the
  // "Vector images" entry goes because nothing is left in it.
  struct {
    uint32_t flags;
    std::vector<VKR_WCHAR> text;
  } const cases[] = {
      {8, W("All supported files\0*.r2\0Raster images\0*.r2\0R2\0*.r2\0All files\0*.*\0")},
      {16, W("All supported files\0*.r1;*.v1\0Raster images\0*.r1\0Vector images\0*.v1\0"
             "R1\0*.r1\0V1\0*.v1\0All files\0*.*\0")},
      {0, W("All supported files\0*.r1;*.r2;*.v1\0Raster images\0*.r1;*.r2\0Vector images\0*.v1\0"
            "R1\0*.r1\0R2\0*.r2\0V1\0*.v1\0All files\0*.*\0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    uint32_t result = 0;
    std::vector<VKR_WCHAR> got = Open(r_, c.flags, &result);
    std::vector<VKR_WCHAR> want = c.text;
    want.push_back(0);
    EXPECT_EQ(want.size(), result);
    EXPECT_EQ(want, got);
    EXPECT_GE(BuildOpenFilter(r_, c.flags, nullptr, 0), result);
  }
}

TEST_F(MixedFilterTest, SaveFilterSelections) {
  // V1 cannot save and never appears. W1 counts as a vector format through its two vector slots,
  // so flag 1 keeps it and flag 2 removes it.
  struct {
    uint32_t flags;
    std::vector<VKR_WCHAR> text;
    std::vector<uint32_t> ids;
  } const cases[] = {
      {0, W("R1\0*.r1\0R2\0*.r2\0W1\0*.w1\0"), {0x52310000, 0x52320000, 0x57310000}},
      {1, W("W1\0*.w1\0"), {0x57310000}},
      {2, W("R1\0*.r1\0R2\0*.r2\0"), {0x52310000, 0x52320000}},
      {8, W("R2\0*.r2\0"), {0x52320000}},
      {16 | 2, W("R1\0*.r1\0"), {0x52310000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // A start value that matches no case, so a query that leaves the count unset is noticed.
    uint32_t count = 99;
    uint32_t need = BuildSaveFilter(r_, c.flags, nullptr, 0, &count);
    EXPECT_EQ(c.text.size(), need);
    EXPECT_EQ(c.ids.size(), count);
    // The query leaves out the final NUL, hence the extra unit. With flags 0 the three entries of
    // 8 units need 24, and the buffer has 25.
    std::vector<VKR_WCHAR> buffer(need + 1, 0x7777);
    std::vector<uint32_t> ids(count, 0);
    ASSERT_EQ(need + 1, BuildSaveFilter(r_, c.flags, buffer.data(), need + 1, ids.data()));
    std::vector<VKR_WCHAR> want = c.text;
    want.push_back(0);
    EXPECT_EQ(want, buffer);
    EXPECT_EQ(c.ids, ids);
  }
}

}  // namespace
