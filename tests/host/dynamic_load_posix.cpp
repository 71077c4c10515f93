// Loading the native library at run time and calling it through dlsym.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include "vkrlib30.h"

namespace {

using ErrorCodeFn = int32_t (*)(uint32_t, char*, uint32_t);
using ToneFn = uint32_t (*)(double, double, double, uint8_t*);

TEST(DynamicLoad, FunctionsByName) {
  Dl_info info;
  // The address of a linked function leads to the file that holds it, so dlopen needs no path
  // written into the test.
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&VKR_Alloc), &info));
  void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();

  auto errorCode = reinterpret_cast<ErrorCodeFn>(dlsym(lib, "IMG_Err_FormatErrorCode"));
  ASSERT_NE(errorCode, nullptr);
  char text[64];
  // The returned count includes the terminating NUL: 22 characters plus 1 gives 23, the same as
  // sizeof the literal.
  ASSERT_EQ(errorCode(0x82032716u, text, sizeof text), static_cast<int32_t>(sizeof("Page DC already in use")));
  EXPECT_STREQ(text, "Page DC already in use");

  // Natively the ordinal-only functions are exported by name.
  auto tone = reinterpret_cast<ToneFn>(dlsym(lib, "BuildToneTable"));
  ASSERT_NE(tone, nullptr);
  uint8_t table[256];
  EXPECT_EQ(tone(0.0, 1.0, 2.0, table), 0u);
  EXPECT_EQ(table[0], 0);
  // Fits a square-root curve: sqrt(64 / 255) * 255 is about 127.75, which rounds to 128.
  EXPECT_EQ(table[64], 128);
  EXPECT_EQ(table[255], 255);

  EXPECT_EQ(dlsym(lib, "IMG_NoSuchFunction"), nullptr);
  // Gives back the reference taken by dlopen above; 0 means success.
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
