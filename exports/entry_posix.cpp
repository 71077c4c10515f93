// Load and unload of the native shared library.
//
// A dlclose of the library releases everything, the plug-ins terminated and
// unloaded as registered.  At process exit the plug-ins' static destructors
// and their finalisation run before this library's destructor (they were
// loaded after it), so terminating them then would run code of finalised
// modules: as on Windows, nothing is released at exit.  The handler
// registered with atexit at load tells the two apart: at exit it runs
// before any library is finalised, on a dlclose after this library's
// destructor.
#include <stdlib.h>

#include "exports/lifecycle.h"

namespace {
int g_self;  // an address inside this library, to find its folder
bool g_processExit = false;
void VkrOnExit() { g_processExit = true; }
}  // namespace

__attribute__((constructor)) static void VkrOnLoad() {
  VkrLibraryAttach(&g_self);
  atexit(VkrOnExit);
}
__attribute__((destructor)) static void VkrOnUnload() {
  if (!g_processExit) VkrLibraryDetach();
}
