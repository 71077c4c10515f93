// The library as a host sees it: linked through its import library, called
// through the public header only.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "vkrlib30.h"

namespace {

using TextFn = int32_t(VKR_CALL*)(uint32_t, char*, uint32_t);

// The two-call pattern: ask the size, then fetch the text.
std::string Text(TextFn fn, uint32_t status) {
  int32_t n = fn(status, nullptr, 0);
  if (n <= 0) return "<" + std::to_string(n) + ">";
  std::string s(static_cast<size_t>(n), '\x7F');
  EXPECT_EQ(fn(status, &s[0], static_cast<uint32_t>(n)), n);
  EXPECT_EQ(s.back(), '\0');
  s.resize(strlen(s.c_str()));
  return s;
}

TEST(HostErrorTexts, SizeThenText) {
  EXPECT_EQ(IMG_Err_FormatErrorCode(0x82032716u, nullptr, 0),
            static_cast<int32_t>(sizeof("Page DC already in use")));
  EXPECT_EQ(Text(IMG_Err_FormatErrorCode, 0x82032716u), "Page DC already in use");
  EXPECT_EQ(Text(IMG_Err_FormatErrorCode, 0x8203271Cu), "Parameter not set");
  EXPECT_EQ(Text(IMG_Err_FormatSeverity, 0x82032716u), "Error");
}

TEST(HostErrorTexts, FacilitiesOfTheLoadedLibrary) {
  const struct {
    uint32_t status;
    const char* name;
  } cases[] = {{0x82032712u, "Rasterix"}, {0x82640001u, "FormatBmp"}, {0x82670001u, "FormatxMF"}};
  for (const auto& c : cases) EXPECT_EQ(Text(IMG_Err_FormatFacility, c.status), c.name) << std::hex << c.status;
  // A facility nobody registered cannot be interpreted.
  EXPECT_LT(IMG_Err_FormatFacility(0x82990001u, nullptr, 0), 0);
  EXPECT_LT(IMG_Err_FormatErrorCode(0x82990001u, nullptr, 0), 0);
}

TEST(HostAllocator, BlocksComeAndGo) {
  char* p = static_cast<char*>(VKR_Alloc(100));
  ASSERT_NE(p, nullptr);
  memset(p, 0x33, 100);  // the whole block is the caller's
  VKR_Free(p);
  VKR_Free(nullptr);
}

TEST(HostHandles, JunkIsRefused) {
  uint32_t junk[400];
  for (uint32_t i = 0; i < 400; ++i) junk[i] = 0x9E3779B9u * (i + 1);
  // Records that merely carry a tag are not live handles either.
  uint32_t pageLike[400] = {0x50414745u};
  uint32_t imageLike[64] = {0x4D494D47u};
  const void* handles[] = {nullptr, junk, pageLike, imageLike};
  for (const void* h : handles) {
    EXPECT_EQ(IMG_IsValidPageHandle(h), 0x82030001u) << h;
    EXPECT_EQ(IMG_IsValidImageHandle(h), 0x82030001u) << h;
  }
}

}  // namespace
