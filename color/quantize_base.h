// What every class of the quantiser's headers shares.
#ifndef VKR_COLOR_QUANTIZE_BASE_H
#define VKR_COLOR_QUANTIZE_BASE_H

#include <stdint.h>

#include "core/arith.h"
#include "vkrsdk30.h"

// Loops over the three channels that the compiler would otherwise pack into
// two-lane vectors, which costs more instructions than it saves there.
#if defined(__GNUC__) && !defined(__clang__)
#define VKR_QUANT_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define VKR_QUANT_SCALAR
#endif

#endif
