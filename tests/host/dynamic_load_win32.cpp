// Loading vkrlib30.dll at run time and calling it through GetProcAddress, by
// name and, for the ordinal-only functions, by ordinal.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

namespace {

using ErrorCodeFn = int32_t(__cdecl*)(uint32_t, char*, uint32_t);
using ToneFn = uint32_t(__cdecl*)(double, double, double, uint8_t*);

TEST(DynamicLoad, FunctionsByNameAndOrdinal) {
  HMODULE lib = LoadLibraryW(L"vkrlib30.dll");
  ASSERT_NE(lib, nullptr) << GetLastError();

  auto errorCode = reinterpret_cast<ErrorCodeFn>(
      reinterpret_cast<void*>(GetProcAddress(lib, "IMG_Err_FormatErrorCode")));
  ASSERT_NE(errorCode, nullptr);
  char text[64];
  ASSERT_EQ(errorCode(0x82032716u, text, sizeof text), static_cast<int32_t>(sizeof("Page DC already in use")));
  EXPECT_STREQ(text, "Page DC already in use");

  auto tone = reinterpret_cast<ToneFn>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(198))));
  ASSERT_NE(tone, nullptr);
  uint8_t table[256];
  EXPECT_EQ(tone(0.0, 1.0, 2.0, table), 0u);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[64], 128);
  EXPECT_EQ(table[255], 255);
  // Ordinal only: no name in the export table.
  EXPECT_EQ(GetProcAddress(lib, "BuildToneTable"), nullptr);

  EXPECT_EQ(GetProcAddress(lib, "IMG_NoSuchFunction"), nullptr);
  EXPECT_TRUE(FreeLibrary(lib));
}

}  // namespace
