// Leaks one block of the library's allocator and nothing else.  Under the
// sanitizer build LeakSanitizer must report it and fail the process; the
// test check_leaks.cmake runs this program and requires both.
#include <stdio.h>

#include "vkrsdk30.h"

static void* volatile g_lost;

int main() {
  g_lost = MKallocI(77, 255);
  g_lost = nullptr;  // the only reference is gone
  puts("leaked one block");
  return 0;
}
