// Load and unload, in the library's fixed order.
//
// Load:   1. process-wide tables (arithmetic tables, swap defaults), and
//            the image container's part in emptying a page,
//         2. error facilities,
//         3. the library's module noted for the plug-in scan; the format
//            registry (built-in modules, then the plug-ins of the library's
//            folder) is built on its first use, outside the loader lock.
// Unload: the band workers (they leave their loop), the facilities, the registry if it was built (formats freed,
//         modules terminated and unloaded in registration order), the swap
//         defaults, the store blocks kept for reuse.
#include "exports/lifecycle.h"

#include "core/arith.h"
#include "core/ops/band_pool.h"
#include "core/facilities.h"
#include "core/page_life.h"
#include "core/runtime/framebuffer.h"
#include "core/swap.h"
#include "formats/registry.h"
#include "image/image.h"

namespace {
bool g_attached = false;
}

void VkrLibraryAttach(void* module) {
  if (g_attached) return;
  g_attached = true;
  ArithTablesInit();
  SwapDefaultsInit();
  PageSetOwnerDetach(ImageRemovePageEntry);  // kept after unload: pages may outlive it
  RegisterFacilities();
  FormatRegistryPrepare(module);
}

void VkrLibraryDetach() {
  if (!g_attached) return;
  g_attached = false;
  BandPoolStop();
  UnregisterFacilities();
  FormatRegistryRelease();
  FormatRegistryPrepare(nullptr);
  SwapDefaultsFree();
  VkrStoreCacheRelease();  // the large store blocks kept for reuse
}
