// The format modules built into the library, in registration order: BMP
// (format 0), then the metafile family (formats 1..3, Windows).  Each entry
// is the module's fmt_GetDllInfo; the list ends with a null entry.  A module
// adds its line here when it arrives.
#include "formats/bmp/bmp_module.h"
#include "formats/registry.h"

const FMT_GetDllInfoProc kBuiltinModules[] = {
    BmpGetDllInfo,
    nullptr,
};
