// Load and unload of the library, the composition root: the process-wide
// tables (arithmetic tables, swap defaults, error facilities) are made when
// the library is loaded and released when it is unloaded; the format
// registry is only told where the library lives and is built on its first
// use (formats/registry.h).  The shared library's entry point calls these;
// statically linked tests call them from main.
#ifndef VKR_EXPORTS_LIFECYCLE_H
#define VKR_EXPORTS_LIFECYCLE_H

// module: the library's own module (its folder is scanned for plug-ins when
// the registry is first used), or null to skip the plug-in scan.  Attach
// loads no library and runs no plug-in code, so it is safe under the
// system's loader lock.
void VkrLibraryAttach(void* module);
// Releases what Attach made and the format registry if it was built: the
// plug-ins are terminated and unloaded in registration order.  Not for
// process exit, where the entry points release nothing (the plug-ins are
// finalised before the library by then).
void VkrLibraryDetach();

#endif
