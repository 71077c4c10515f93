// Built-in modules of the native library: none.  The metafile family (WMF,
// APM, EMF) is drawn by GDI and exists in the Windows library only; natively
// the formats after BMP are the plug-ins the scan finds.
#include "formats/registry.h"

void RegisterPlatformModules(FormatRegistry&) {}
