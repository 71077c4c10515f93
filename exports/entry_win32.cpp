// Entry point of vkrlib30.dll.
#include <windows.h>

#include "core/lifecycle.h"

// Turns off thread notifications before attaching, so only process load and unload reach the
// library's attach and detach routines.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      VkrLibraryAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      VkrLibraryDetach();
      break;
    default:
      break;
  }
  return TRUE;  // always reports success
}
