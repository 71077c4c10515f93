// The built-in metafile module (Windows): formats 1 'WMF ' (standard
// metafiles), 2 'AMF ' (placeable metafiles, the 22-byte placeable header
// followed by a standard metafile) and 3 'EMF ' (enhanced metafiles), read
// into vector pages.  The module cannot write.
//
// Contents
//   XmfGetDllInfo        the module's entry point (registered right after BMP)
//   statuses             the module's failures (facility 103)
//   module slots         for the registry records and the tests
//
// A vector page holds an enhanced metafile (the page descriptor's
// enhMetafile), whatever the file's kind: standard metafiles are converted
// when the page is described.  Every file is walked record by record
// (check/metafile_check.h) before its bytes reach GDI.  The page's vector
// functions are the library's vector-page table (vector_page.h).
#ifndef VKR_FORMATS_XMF_XMF_MODULE_H
#define VKR_FORMATS_XMF_XMF_MODULE_H

#include <stdint.h>

#include "vkrsdk30.h"

constexpr uint32_t kWmfFormatId = 0x574D4620u;  // 'WMF '
constexpr uint32_t kApmFormatId = 0x414D4620u;  // 'AMF '
constexpr uint32_t kEmfFormatId = 0x454D4620u;  // 'EMF '
constexpr uint32_t kParamDescription = 0x54583032u;  // 'TX02': an EMF's description

// Statuses of the module (facility 103).
constexpr uint32_t kXmfBadRecord = 0x82670001u;      // null or too small info record, null argument
constexpr uint32_t kXmfBadPicture = 0x82670002u;     // the picture cannot be built, or has no size
constexpr uint32_t kXmfBadPage = 0x82670004u;        // page index other than 0
constexpr uint32_t kXmfBadFormatIndex = 0x82670008u;
constexpr uint32_t kXmfOutOfMemory = 0x826703E8u;

// Placeable header key and sizes.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kPlaceableHeaderSize = 22;

uint32_t VKR_CALL XmfGetDllInfo(FormatDllInfo* info);

// ---- module slots ---------------------------------------------------------------

uint32_t VKR_CALL XmfGetFormat(uint32_t index, FormatInfo* info, FormatFunctions* functions,
                               VectorFunctions* vector);
uint32_t VKR_CALL WmfRecognize(DSIO* stream);
uint32_t VKR_CALL ApmRecognize(DSIO* stream);
uint32_t VKR_CALL EmfRecognize(DSIO* stream);
uint32_t VKR_CALL WmfGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d);
uint32_t VKR_CALL ApmGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d);
uint32_t VKR_CALL EmfGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d);

#endif
