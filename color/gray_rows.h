// Hot rows of the format changes: gray values of 24- and 32-bit pixels
// (Y = (117 B + 601 G + 306 R) >> 10), 24-bit to 32-bit, indexed to 24-bit.
//
// Each row has a plain loop and faster ones (SSSE3, AVX2; indexed rows
// through a table of index pairs) giving the same bytes.  The entry points
// use the best set the processor has, or the plain one when VKR_PLAIN_KERNELS
// asks for the plain loops or a test forces the level (core/cpu.h).
//
// All rows read and write only the pixels they are given: no byte before
// s or d, none past the last pixel of the row (source or target).  Source
// and target rows must not overlap (the vector rows may write a target
// byte twice, reading the source again).
#ifndef VKR_COLOR_GRAY_ROWS_H
#define VKR_COLOR_GRAY_ROWS_H

#include <stdint.h>

#include "core/arith.h"

// d[x] = Y of the BPP-byte pixel s + BPP x (BPP 3 or 4).
template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w);
// Every pixel's blue, green and red become its Y (alpha stays).
template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w);
// (B, G, R) -> (B, G, R, 255).
void Row24To32(const uint8_t* s, uint8_t* d, uint32_t w);
// Index -> its colour's blue, green, red (colours[i] = B | G << 8 | R << 16,
// the top byte ignored).  pairs may be null, or the table BuildIndexPairs
// made of the same colours, through which the vector sets take two pixels
// at a time (the plain loop never reads it).
void RowIndexTo24(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors, const uint64_t* pairs);

// The colours of two neighbouring indices i, j as the 6 bytes they become:
// pairs[i | j << 8] = colour i | colour j << 24 (kIndexPairs entries).  Its
// 512 KiB pay off on large pages only.
constexpr uint32_t kIndexPairs = 65536;
void BuildIndexPairs(const uint32_t* colors, uint64_t* pairs);

// One set of the rows above.
struct ConvertRowKernels {
  void (*gray24)(const uint8_t* s, uint8_t* d, uint32_t w);
  void (*gray32)(const uint8_t* s, uint8_t* d, uint32_t w);
  void (*grayInPlace24)(uint8_t* p, uint32_t w);
  void (*grayInPlace32)(uint8_t* p, uint32_t w);
  void (*row24To32)(const uint8_t* s, uint8_t* d, uint32_t w);
  void (*rowIndexTo24)(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors, const uint64_t* pairs);
};

// The set of a level (0 plain, 1 SSSE3, 2 AVX2), or null when this
// processor cannot run it.  Tests compare every level with level 0.
const ConvertRowKernels* ConvertRowKernelSet(int level);
// The set the entry points use.
const ConvertRowKernels& ActiveConvertRowKernels();
// (The set follows the processor level of core/cpu.h; CpuForceLevel
// switches it for tests.)

// The plain loops (level 0).
template <uint32_t BPP>
void GrayRowPlain(const uint8_t* s, uint8_t* d, uint32_t w);
template <uint32_t BPP>
void GrayInPlacePlain(uint8_t* p, uint32_t w);
void Row24To32Plain(const uint8_t* s, uint8_t* d, uint32_t w);
void RowIndexTo24Plain(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors,
                       const uint64_t* pairs = nullptr);

#endif
