// Load and unload of the library: the process-wide tables (format registry,
// arithmetic tables, swap defaults, error facilities) are built here when the
// library is loaded and released when it is unloaded.  The shared library's
// entry point calls these; statically linked tests call them from main.
#ifndef VKR_CORE_LIFECYCLE_H
#define VKR_CORE_LIFECYCLE_H

// module: the library's own module (its folder is scanned for plug-ins), or
// null to skip the plug-in scan.
void VkrLibraryAttach(void* module);
void VkrLibraryDetach();

#endif
