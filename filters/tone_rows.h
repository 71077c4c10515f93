// Vector row kernel of the table worker: 256-byte lookups with the byte
// permutes of AVX-512 VBMI, 64 bytes at a time, when the processor has
// them.  The plain kernels of filters/tone_apply.cpp give the same bytes.
#ifndef VKR_FILTERS_TONE_ROWS_H
#define VKR_FILTERS_TONE_ROWS_H

#include <stdint.h>

// Per-call state of the vector kernel: the tables of one pixel size.
struct TableRowKernel {
  // true when the vector kernel serves pixels of n bytes (1..4) with these
  // tables (byte order) on this processor, unless the plain loops are
  // asked for (VKR_PLAIN_KERNELS, TablesForcePlain).
  bool Init(uint32_t n, const uint8_t* const* tables);
  // count pixels at p through the tables (bytes 0..2, or byte 0 on gray
  // pages; byte 3 and the gray alpha kept).
  void Map(uint8_t* p, uint32_t count) const;

  uint32_t n = 0;
  uint32_t tables = 0;  // distinct tables looked up: 1 (all the same) or 3
  uint32_t phases = 1;  // block phases: 3 for 3-byte pixels
  const uint8_t* t[3] = {nullptr, nullptr, nullptr};
  uint64_t masks[3][3] = {};  // [phase][table]: the bytes table maps
  uint64_t keep[3] = {};      // [phase]: the bytes that keep their value
};

// Forces the plain loops (true) or lets the vector kernel be used again
// (false); returns the previous setting.
bool TablesForcePlain(bool plain);

#endif
