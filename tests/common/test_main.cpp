// Test entry point shared by every test binary.  Unit-test binaries link the
// library's code statically, so they run its load and unload steps here the
// way the shared library's entry point does.
#include <gtest/gtest.h>

#ifndef VKR_HOST_TEST
#include "exports/lifecycle.h"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifndef VKR_HOST_TEST
  VkrLibraryAttach(nullptr);
#endif
  int rc = RUN_ALL_TESTS();
#ifndef VKR_HOST_TEST
  VkrLibraryDetach();
#endif
  return rc;
}
