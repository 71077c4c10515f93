// Built-in modules of the Windows library: the metafile family, formats 1
// 'WMF ', 2 'AMF ' and 3 'EMF ', right after BMP.
#include "formats/registry.h"
#include "formats/xmf/xmf_module.h"

void RegisterPlatformModules(FormatRegistry& registry) { registry.RegisterBuiltin(XmfGetDllInfo); }
