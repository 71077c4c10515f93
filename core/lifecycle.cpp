// Load and unload, in the library's fixed order.
//
// Load:   1. process-wide tables (format registry with the arithmetic tables
//            and the swap defaults, built-in modules),
//         2. error facilities,
//         3. plug-in scan of the library's folder.
// Unload: the same in reverse.
#include "core/lifecycle.h"

#include "core/arith.h"
#include "core/facilities.h"
#include "core/swap.h"
#include "formats/registry.h"

namespace {
bool g_attached = false;
}

void VkrLibraryAttach(void* module) {
  if (g_attached) return;
  g_attached = true;
  ArithTablesInit();
  SwapDefaultsInit();
  FormatRegistryBuild();
  RegisterFacilities();
  FormatRegistryScanPlugins(module);
}

void VkrLibraryDetach() {
  if (!g_attached) return;
  g_attached = false;
  UnregisterFacilities();
  FormatRegistryRelease();
  SwapDefaultsFree();
}
