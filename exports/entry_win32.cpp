// Entry point of vkrlib30.dll.
//
// It runs under the system's loader lock, so it loads no library and runs
// no plug-in code: attaching makes the process-wide tables only, and the
// format registry with its plug-in scan is built on first use.  A
// FreeLibrary of the library (reserved null) releases everything, the
// plug-ins terminated and unloaded as registered.  At process exit
// (reserved not null) other threads are gone, possibly in the middle of a
// lock, and the plug-ins have had their own detach already: nothing is
// released then, the system takes the process's memory and modules back.
#include <windows.h>

#include "exports/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      VkrLibraryAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      if (!reserved) VkrLibraryDetach();
      break;
    default:
      break;
  }
  return TRUE;  // always reports success
}
