// ExactColorTable: blue -> green -> red -> index, for palettes taken over
// exactly.
#include "color/exact_table.h"

#include <string.h>

#include "color/quantize_detail.h"
#include "core/arith.h"
#include "vkrlib30.h"

using namespace quantize_detail;

// ---- ExactColorTable --------------------------------------------------------

ExactColorTable::~ExactColorTable() {
  for (uint32_t b = 0; b < 256; ++b) {
    if (!first_[b]) continue;
    for (uint32_t g = 0; g < 256; ++g) MKfree(first_[b][g]);
    MKfree(first_[b]);
  }
}

// Tables exist only for blues and blue-green pairs that occur. On a failed allocation those
// already linked stay in first_ for the destructor to free.
uint32_t ExactColorTable::Build(const VKR_RGBQUAD* palette, uint32_t count) {
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    const uint32_t b = palette[i].rgbBlue, g = palette[i].rgbGreen, r = palette[i].rgbRed;
    if (!first_[b]) {
      first_[b] = AllocArray<uint8_t*>(256);
      if (!first_[b]) return IMG_E_OUTOFMEMORY;
      // Null marks a green without a table, which Find and the loop above test for.
      memset(first_[b], 0, 256 * sizeof(uint8_t*));
    }
    // A reference, so the allocation below lands in the blue's table.
    uint8_t*& third = first_[b][g];
    if (!third) {
      third = AllocArray<uint8_t>(256);
      if (!third) return IMG_E_OUTOFMEMORY;
      memset(third, 255, 256);
    }
    // Of duplicate colours the last wins: equal entries 3 and 9 give 9.
    third[r] = static_cast<uint8_t>(i);
  }
  built_ = true;
  return IMG_OK;
}
