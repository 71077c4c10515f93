/* The matrix record as a C host sees it: the header's static assertions
 * hold in C too, and the offsets are handed to the C++ test. */
#include <stddef.h>

#include "vkrlib30.h"

_Static_assert(offsetof(IMG_FilterMatrix, size) == 0, "IMG_FilterMatrix layout in C");
_Static_assert(offsetof(IMG_FilterMatrix, coefficients) == 12, "IMG_FilterMatrix layout in C");

void FilterMatrixLayoutFromC(size_t out[5]);
void FilterMatrixLayoutFromC(size_t out[5]) {
  out[0] = offsetof(IMG_FilterMatrix, size);
  out[1] = offsetof(IMG_FilterMatrix, divisor);
  out[2] = offsetof(IMG_FilterMatrix, bias);
  out[3] = offsetof(IMG_FilterMatrix, coefficients);
  out[4] = sizeof(IMG_FilterMatrix);
}
