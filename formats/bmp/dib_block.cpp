// Packed DIB blocks (see dib_block.h): header to memory layout type, with
// every claimed size checked against the block.
#include "formats/bmp/dib_block.h"

#include <string.h>

namespace {

constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; the larger headers start with it
constexpr uint32_t kMasksInHeader = 52;   // headers from this size on hold the masks at byte 40
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Memory type of a bit count and compression, or 0 when the pair is not a DIB's.
uint32_t MemoryTypeOf(uint32_t bits, uint32_t compression) {
  switch (bits) {
    case 1:
      return compression == kBiRgb ? 1 : 0;
    case 4:
      return compression == kBiRgb ? 2 : compression == kBiRle4 ? 7 : 0;
    case 8:
      return compression == kBiRgb ? 3 : compression == kBiRle8 ? 8 : 0;
    case 16:
      return compression == kBiRgb || compression == kBiBitfields ? 4 : 0;
    case 24:
      return compression == kBiRgb ? 5 : 0;
    case 32:
      return compression == kBiRgb || compression == kBiBitfields ? 6 : 0;
    default:
      return 0;
  }
}

}  // namespace

uint32_t DibBlockParse(const uint8_t* block, size_t blockSize, DibBlockLayout* layout) {
  if (!layout) return IMG_E_INVALIDARG;
  memset(layout, 0, sizeof *layout);
  // A block of 40 bytes or less holds no pixel after a BITMAPINFOHEADER.
  if (!block || blockSize <= kInfoHeaderSize || static_cast<uint64_t>(blockSize) > UINT32_MAX) return IMG_E_NODATA;
  const uint64_t size = blockSize;
  const uint32_t headerSize = Get32(block);
  if (headerSize < kInfoHeaderSize || headerSize >= size) return IMG_E_NODATA;
  const int32_t width = static_cast<int32_t>(Get32(block + 4));
  const int32_t height = static_cast<int32_t>(Get32(block + 8));
  const uint32_t bits = Get16(block + 14);
  const uint32_t compression = Get32(block + 16);
  const uint32_t clrUsed = Get32(block + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN) return IMG_E_NODATA;
  const uint32_t type = MemoryTypeOf(bits, compression);
  if (type == 0) return IMG_E_NODATA;
  const bool topDown = height < 0;
  const uint32_t rows = static_cast<uint32_t>(topDown ? -static_cast<int64_t>(height) : height);
  const bool rle = compression == kBiRle8 || compression == kBiRle4;

  // Colour table or masks right after the header.
  uint64_t offset = headerSize;
  if (compression == kBiBitfields) {
    const uint8_t* at = block + kInfoHeaderSize;
    if (headerSize < kMasksInHeader) {
      if (offset + 12 > size) return IMG_E_NODATA;
      offset += 12;
    }
    for (uint32_t k = 0; k < 3; ++k) layout->masks[k] = Get32(at + 4 * k);
    layout->palette = reinterpret_cast<const VKR_RGBQUAD*>(layout->masks);
    layout->paletteCount = 3;
  }
  // The table's entries: the used-colour count, or for up to 8 bits all
  // 2^bits when it is 0.  Above 8 bits a non-zero count is a table the
  // pixels follow; it is stepped over.
  const uint64_t entries = clrUsed ? clrUsed : bits <= 8 ? (1u << bits) : 0u;
  if (offset + entries * 4 > size) return IMG_E_NODATA;
  if (bits <= 8) {
    layout->palette = reinterpret_cast<const VKR_RGBQUAD*>(block + offset);
    layout->paletteCount = static_cast<uint32_t>(entries > 256 ? 256 : entries);
  }
  offset += entries * 4;
  if (offset >= size) return IMG_E_NODATA;

  // The pixel array: every row for the width, height and bit count, the
  // last one without its padding; run-length data is what remains.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (stride > INT32_MAX) return IMG_E_NODATA;
  const uint64_t available = size - offset;
  if (!rle && static_cast<uint64_t>(rows - 1) * stride + rowBytes > available) return IMG_E_NODATA;
  // Run-length codes reach at most 255 pixels of a row per 2 bytes (a run)
  // and 255 rows per 4 bytes (a delta): a picture larger than its data can
  // reach does not hold what its header claims.
  if (rle && (static_cast<uint64_t>(width) > 128 * available || rows - 1 > 64 * available)) return IMG_E_NODATA;

  layout->width = static_cast<uint32_t>(width);
  layout->height = rows;
  layout->memoryType = type;
  layout->bitsSize = static_cast<uint32_t>(available);
  layout->stride = static_cast<int32_t>(stride);
  layout->bitsOffset = static_cast<uint32_t>(offset);
  if (topDown) {
    // IMG_PageCreateFromMemory reads top-down rows from the first stored
    // row (the highest address, the picture's bottom) downwards;
    // run-length data starts where it starts whatever the order.
    layout->stride = -layout->stride;
    if (!rle) layout->bitsOffset = static_cast<uint32_t>(offset + static_cast<uint64_t>(rows - 1) * stride);
  }
  return IMG_OK;
}

uint32_t DibBlockToPage(const uint8_t* block, size_t blockSize, IMG_PAGE* out) {
  if (!out) return IMG_E_INVALIDARG;
  *out = nullptr;
  DibBlockLayout l;
  const uint32_t st = DibBlockParse(block, blockSize, &l);
  if (st != IMG_OK) return st;
  return IMG_PageCreateFromMemory(l.width, l.height, l.memoryType, block + l.bitsOffset, l.stride, l.bitsSize,
                                  l.paletteCount, l.palette, out);
}
