// A packed DIB held in one block of memory (the clipboard's CF_DIB: a
// bitmap header, its colour table or masks, then the pixel array), read as
// outside input: every size the header claims is checked against the size
// of the block before a byte past the header is read.
//
//   DibBlockLayout layout;
//   uint32_t st = DibBlockParse(block, blockSize, &layout);
//   if (st == 0) IMG_PageCreateFromMemory(layout.width, layout.height,
//       layout.memoryType, block + layout.bitsOffset, layout.stride,
//       layout.bitsSize, layout.paletteCount, layout.palette, &page);
//   st = DibBlockToPage(block, blockSize, &page);   // the two steps in one
//
// Portable: plain bytes in, a status out; the clipboard glue (GlobalLock,
// GlobalSize) is the caller's.
#ifndef VKR_FORMATS_BMP_DIB_BLOCK_H
#define VKR_FORMATS_BMP_DIB_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "vkrlib30.h"

struct DibBlockLayout {
  uint32_t width;
  uint32_t height;
  uint32_t memoryType;     // layout type of IMG_PageCreateFromMemory, 1..8
  uint32_t bitsOffset;     // where IMG_PageCreateFromMemory's bits point, from the block's start
  int32_t stride;          // its signed row step (negative for top-down rows)
  uint32_t bitsSize;       // bytes of pixel data from the pixel array's start to the block's end
  uint32_t paletteCount;   // colour entries, or 3 masks (red, green, blue) for bit fields; 0: none
  const VKR_RGBQUAD* palette;  // inside the block (or masks), null when paletteCount is 0
  uint32_t masks[3];       // bit-field masks (red, green, blue) when compression is 3
};

// Reads the header of a packed DIB of blockSize bytes.  0 with *layout
// filled, or 0x82030002 ("not usable") when the block is too short for its
// header, its colour table or masks, or its rows; when the header size,
// bit count, compression or dimensions are not those of a DIB; when
// run-length data could not reach the claimed width (128 pixels a byte) or
// height (64 rows a byte); or when the block is larger than 4 GiB.
// Nothing past the block is read.
uint32_t DibBlockParse(const uint8_t* block, size_t blockSize, DibBlockLayout* layout);

// Parses the block and makes a page from it through IMG_PageCreateFromMemory
// (whose status is returned).  *out: the page, or null on failure.
uint32_t DibBlockToPage(const uint8_t* block, size_t blockSize, IMG_PAGE* out);

#endif
