// The row kernels of the conversion engine (convert_kernels.cpp), by
// conversion kind (source - 1) * 6 + target - 1; null for the quantising
// kinds, whose rows go through ColorConverter::QuantizeRow.
#ifndef VKR_COLOR_CONVERT_KERNELS_H
#define VKR_COLOR_CONVERT_KERNELS_H

#include <stdint.h>

#include "color/convert.h"

using ConvertRowKernel = void (*)(const ColorConverter& c, const uint8_t* s, uint8_t* d, uint32_t w);
extern const ConvertRowKernel kConvertKernels[];

#endif
