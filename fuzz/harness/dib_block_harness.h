// Packed DIB blocks as the clipboard hands them (formats/bmp/dib_block.h):
// the fuzzer's bytes are the block, in an allocation of exactly that size,
// so a read past the block is caught.  Promises checked:
//   - the parser answers 0 or 0x82030002 ("not usable"), nothing else;
//   - on 0 the layout lies inside the block: a memory type 1..8, a size,
//     a colour table inside the block, and for uncompressed types every
//     row for the width and bit count between the pixel array's start and
//     the block's end;
//   - making the page gives a page of the layout's size with a success
//     status, or a failure and no page.
#ifndef VKR_FUZZ_DIB_BLOCK_HARNESS_H
#define VKR_FUZZ_DIB_BLOCK_HARNESS_H

#include <memory>

#include "formats/bmp/dib_block.h"
#include "fuzz/harness/fuzz_support.h"
#include "vkrlib30.h"

inline void RunDibBlock(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
  if (size) memcpy(block.get(), data, size);
  const uint8_t* begin = block.get();
  const uint8_t* end = begin + size;
  DibBlockLayout l;
  const uint32_t parsed = DibBlockParse(begin, size, &l);
  FUZZ_CHECK(parsed == IMG_OK || parsed == IMG_E_NODATA);
  if (parsed == IMG_OK) {
    FUZZ_CHECK(l.memoryType >= 1 && l.memoryType <= 8);
    FUZZ_CHECK(l.width > 0 && l.height > 0);
    const bool rle = l.memoryType == 7 || l.memoryType == 8;
    const bool masks = reinterpret_cast<const void*>(l.palette) == reinterpret_cast<const void*>(l.masks);
    if (l.palette && !masks) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(l.palette);
      FUZZ_CHECK(p >= begin && p + 4 * size_t(l.paletteCount) <= end);
    }
    if (!rle) {
      static const uint32_t kBits[9] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
      const uint64_t step = l.stride < 0 ? uint64_t(-int64_t(l.stride)) : uint64_t(l.stride);
      const uint64_t rowBytes = (uint64_t(l.width) * kBits[l.memoryType] + 7) / 8;
      const uint64_t low = l.stride < 0 ? l.bitsOffset - uint64_t(l.height - 1) * step : l.bitsOffset;
      FUZZ_CHECK(l.stride < 0 ? l.bitsOffset >= uint64_t(l.height - 1) * step : true);
      FUZZ_CHECK(low + uint64_t(l.height - 1) * step + rowBytes <= size);
      FUZZ_CHECK(low + l.bitsSize == size);
    } else {
      FUZZ_CHECK(uint64_t(l.bitsOffset) + l.bitsSize == size);
    }
  }
  IMG_PAGE page = nullptr;
  const uint32_t st = DibBlockToPage(begin, size, &page);
  if (IMG_FAILED(st)) {
    FUZZ_CHECK(page == nullptr);
    return;
  }
  FUZZ_CHECK(parsed == IMG_OK && page != nullptr);
  uint32_t w = 0, h = 0;
  FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == IMG_OK && w == l.width && h == l.height);
  IMG_PageDestroy(page);
}

#endif
