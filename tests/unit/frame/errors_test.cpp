// Status texts, facilities and the capability query of the call frame.
#include <gtest/gtest.h>

#include <string>

#include "core/capability.h"
#include "vkrlib30.h"

namespace {

std::string Text(int32_t (*fn)(uint32_t, char*, uint32_t), uint32_t status) {
  // The first call, without a buffer, only asks for the size, which includes the terminating zero.
  int32_t n = fn(status, nullptr, 0);
  // A negative count must not reach the cast below, where it would turn into a huge size.
  if (n < 0) return "<negative>";
  std::string s(static_cast<size_t>(n), '\0');
  int32_t m = fn(status, &s[0], static_cast<uint32_t>(n));
  EXPECT_EQ(m, n);
  // Drops the terminating zero, so that the string compares equal to a plain literal.
  s.resize(static_cast<size_t>(n) - 1);
  return s;
}

TEST(ErrorTexts, CoreMessageTwoCallProtocol) {
  int32_t n = IMG_Err_FormatErrorCode(0x82032716u, nullptr, 0);
  // sizeof of the literal counts its terminating zero: 22 characters give 23.
  EXPECT_EQ(n, static_cast<int32_t>(sizeof("Page DC already in use")));
  EXPECT_EQ(Text(IMG_Err_FormatErrorCode, 0x82032716u), "Page DC already in use");
}

TEST(ErrorTexts, FacilityNames) {
  // The codes differ only in bits 16 to 23 (0x03, 0x64, 0x67), and that byte picks the name.
  struct Case {
    uint32_t status;
    const char* name;
  } cases[] = {{0x82030001u, "Rasterix"}, {0x82640001u, "FormatBmp"}, {0x82670001u, "FormatxMF"}};
  for (const Case& c : cases) EXPECT_EQ(Text(IMG_Err_FormatFacility, c.status), c.name) << std::hex << c.status;
}

TEST(ErrorTexts, UnknownFacilityTakesTheNegativePath) {
  EXPECT_LT(IMG_Err_FormatFacility(0x82990001u, nullptr, 0), 0);
  EXPECT_LT(IMG_Err_FormatErrorCode(0x82990001u, nullptr, 0), 0);
}

TEST(ErrorTexts, SeverityAndTruncation) {
  EXPECT_EQ(Text(IMG_Err_FormatSeverity, 0x4203271Du), "Warning");
  EXPECT_EQ(Text(IMG_Err_FormatSeverity, 0xC20303E8u), "Failure");
  // Room for four characters and the terminator. The fill with 'x' makes sure that the zero ending
  // "Page" was written by the call.
  char small[5];
  memset(small, 'x', sizeof small);
  IMG_Err_FormatErrorCode(0x82032713u, small, sizeof small);
  EXPECT_STREQ(small, "Page");
}

// Selector for the query: it sets the preferred format only when it refuses the one asked for.
bool OnlyGray(uint32_t format, uint32_t* preferred) {
  if (format == 3) return true;
  *preferred = 3;
  return false;
}

TEST(CapabilityQuery, SelectorAndRangeAnswers) {
  struct Case {
    uint32_t in;
    uint32_t status;
    uint32_t out;
  } cases[] = {{3, IMG_OK, 3}, {0, IMG_W_CONVERSION_NEEDED, 3}, {7, IMG_W_CONVERSION_NEEDED, 3},
               {65536, IMG_E_INVALIDARG, 65536}};
  // 65536 is refused with its value left alone, whereas 0 and 7 are replaced by the selector's 3.
  for (const Case& c : cases) {
    uint32_t v = c.in;
    EXPECT_EQ(AnswerCapabilityQuery(&v, OnlyGray), c.status) << c.in;
    EXPECT_EQ(v, c.out);
  }
  // The same query driven by a range instead of a selector: 0 lies below 1, so the answer is the
  // third number, 5.
  const CapabilityRange reduce = {1, 6, 5};
  uint32_t v = 0;
  EXPECT_EQ(AnswerCapabilityQuery(&v, reduce), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(v, 5u);
}

}  // namespace
