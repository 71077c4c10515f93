// The format modules built into the library on every platform, in
// registration order: BMP (format 0).  The metafile family (formats 1..3,
// 'WMF ', 'AMF ', 'EMF ') needs GDI: it is registered right after this list
// on Windows only (RegisterPlatformModules); the native library has no
// metafile module.  Each entry is the module's fmt_GetDllInfo; the list ends
// with a null entry.  A portable module adds its line here when it arrives.
#include "formats/bmp/bmp_module.h"
#include "formats/registry.h"

const FMT_GetDllInfoProc kBuiltinModules[] = {
    BmpGetDllInfo,
    nullptr,
};
