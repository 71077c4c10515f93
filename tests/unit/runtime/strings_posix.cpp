// 16-bit <-> UTF-8 on POSIX systems: exact bytes, truncation on character
// boundaries, malformed input, and non-ASCII file names.
#include "runtime_test.h"

namespace {

// "Grüße € 𝄞" (the last is outside the basic plane: a surrogate pair).
const VKR_WCHAR kWide[] = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x20AC, ' ', 0xD834, 0xDD1E, 0};
const char kUtf8[] = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E";

TEST(StringsNative, Utf8BothWays) {
  EXPECT_EQ(ds_WideToMulti(nullptr, 0, kWide, -1), 16);
  char narrow[32];
  EXPECT_EQ(ds_WideToMulti(narrow, 32, kWide, -1), 16);
  EXPECT_STREQ(narrow, kUtf8);
  EXPECT_EQ(ds_MultiToWide(nullptr, 0, kUtf8, -1), 10);
  VKR_WCHAR wide[16];
  EXPECT_EQ(ds_MultiToWide(wide, 16, kUtf8, -1), 10);
  EXPECT_EQ(WString(wide), WString(kWide));

  // Truncation keeps whole characters.
  EXPECT_EQ(ds_WideToMulti(narrow, 4, kWide, -1), 2);  // "Gr": ü needs two bytes
  EXPECT_EQ(ds_WideToMulti(narrow, 5, kWide, -1), 4);
  EXPECT_EQ(ds_WideToMulti(narrow, 15, kWide, -1), 12);  // the 4-byte character does not fit
  EXPECT_EQ(ds_MultiToWide(wide, 10, kUtf8, -1), 8);     // nor its surrogate pair
  EXPECT_EQ(wide[8], 0);
  EXPECT_EQ(ds_MultiToWide(wide, 16, kUtf8, 3), 3);  // a cut sequence: U+FFFD
  EXPECT_EQ(wide[2], 0xFFFD);

  // Malformed input becomes U+FFFD.
  EXPECT_EQ(ds_MultiToWide(wide, 16, "a\xFF" "b\xC0\xAF", -1), 5);
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(wide[3], 0xFFFD);  // overlong form, one unit per byte
  const VKR_WCHAR lone[] = {'x', 0xD800, 'y', 0};
  EXPECT_EQ(ds_WideToMulti(narrow, 32, lone, -1), 5);
  EXPECT_STREQ(narrow, "x\xEF\xBF\xBDy");

  DStringW w;
  ASSERT_TRUE(w.Append(kUtf8, -1));
  EXPECT_EQ(w.size(), 10u);
  DString back;
  ASSERT_TRUE(w.ToMulti(back));
  EXPECT_STREQ(back.c_str(), kUtf8);
}

TEST(StringsNative, NonAsciiFileNames) {
  WString path = TempFolder() + T16("vkr-") + WString(kWide) + T16(".bin");
  DSIO* s = nullptr;
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_WRITE), 0);
  EXPECT_EQ(s->Write("ok", 2), 2);
  s->Release();
  char buffer[512];
  ASSERT_GT(ds_WideToMulti(buffer, 512, path.c_str(), -1), 0);
  ASSERT_EQ(DMappedFile_CreateA(&s, buffer, VKR_OPEN_EXISTING, VKR_ACCESS_READ), 0);
  EXPECT_EQ(s->GetDataSize(), 2);
  s->Release();
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

}  // namespace
