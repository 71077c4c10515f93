// Load and unload of the native shared library.
#include "exports/lifecycle.h"

namespace {
int g_self;  // an address inside this library, to find its folder
}

__attribute__((constructor)) static void VkrOnLoad() { VkrLibraryAttach(&g_self); }
__attribute__((destructor)) static void VkrOnUnload() { VkrLibraryDetach(); }
