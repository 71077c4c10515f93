/* The plug-in SDK compiles as C as well: records and their layouts. */
#include "vkrsdk30.h"

_Static_assert(sizeof(FormatDllInfo) == 72, "FormatDllInfo");
_Static_assert(sizeof(FormatInfo) == 96, "FormatInfo");
_Static_assert(sizeof(FormatFunctions) == 104, "FormatFunctions");
_Static_assert(sizeof(VectorFunctions) == 80, "VectorFunctions");
_Static_assert(sizeof(ConversionStep) == 16, "ConversionStep");
_Static_assert(sizeof(PageDescriptor) == 1144, "PageDescriptor");

/* Something to link: the id of the flags copy's first format. */
uint32_t VkrTestPluginCId(void) { return VKR_FOURCC('V', 'K', 'F', '1'); }
