// ExactColorTable: blue -> green -> red -> index, for palettes taken over
// exactly.
#ifndef VKR_COLOR_EXACT_TABLE_H
#define VKR_COLOR_EXACT_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "color/quantize_base.h"
#include "vkrsdk30.h"

// ---- ExactColorTable --------------------------------------------------------

class ExactColorTable {
 public:
  ExactColorTable() = default;
  ExactColorTable(const ExactColorTable&) = delete;
  ExactColorTable& operator=(const ExactColorTable&) = delete;
  ~ExactColorTable();
  uint32_t Build(const VKR_RGBQUAD* palette, uint32_t count);
  // 255 for a colour that is not in the table.
  uint32_t Find(uint32_t b, uint32_t g, uint32_t r) const {
    uint8_t** second = first_[b];
    if (!second) return 255;
    const uint8_t* third = second[g];
    return third ? third[r] : 255u;
  }
  bool Built() const { return built_; }

 private:
  uint8_t** first_[256] = {};
  bool built_ = false;
};

#endif
