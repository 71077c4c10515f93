// 16-bit <-> system code page on Windows: the same text as the system's own
// conversion, truncation, and non-ASCII file names through the 8-bit form.
#include <windows.h>

#include "runtime_test.h"

namespace {

// Characters of the Latin-1 range, present in the usual Western code pages,
// and one (the euro sign) that most single-byte code pages also have.
const wchar_t kWide[] = L"Gr\u00FC\u00DFe \u20AC \u00E9t\u00E9";

TEST(StringsWindows, SameAsTheSystemConversion) {
  char expect[64] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, kWide, -1, expect, 64, nullptr, nullptr);
  ASSERT_GT(n, 1);
  char narrow[64];
  EXPECT_EQ(ds_WideToMulti(nullptr, 0, kWide, -1), n - 1);
  EXPECT_EQ(ds_WideToMulti(narrow, 64, kWide, -1), n - 1);
  EXPECT_STREQ(narrow, expect);
  wchar_t back[64] = {};
  int m = MultiByteToWideChar(CP_ACP, 0, expect, -1, back, 64);
  wchar_t wide[64];
  EXPECT_EQ(ds_MultiToWide(wide, 64, expect, -1), m - 1);
  EXPECT_EQ(wcscmp(wide, back), 0);
  // Truncation.
  EXPECT_EQ(ds_WideToMulti(narrow, 3, kWide, -1), 2);
  EXPECT_STREQ(narrow, "Gr");
  EXPECT_EQ(ds_MultiToWide(wide, 3, expect, -1), 2);
  EXPECT_EQ(wcscmp(wide, L"Gr"), 0);
}

TEST(StringsWindows, NonAsciiFileNamesThroughTheCodePage) {
  char narrowName[64];
  ASSERT_GT(ds_WideToMulti(narrowName, 64, L"vkr-gr\u00FC\u00DFe.bin", -1), 0);
  wchar_t roundTrip[64];
  ds_MultiToWide(roundTrip, 64, narrowName, -1);
  if (wcscmp(roundTrip, L"vkr-gr\u00FC\u00DFe.bin") != 0) GTEST_SKIP() << "code page lacks the characters";
  WString path = TempFolder() + roundTrip;
  DSIO* s = nullptr;
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_WRITE), 0);
  s->Release();
  char narrowPath[600];
  ASSERT_GT(ds_WideToMulti(narrowPath, 600, path.c_str(), -1), 0);
  ASSERT_EQ(DMappedFile_CreateA(&s, narrowPath, VKR_OPEN_EXISTING, VKR_ACCESS_READ), 0);
  s->Release();
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

}  // namespace
