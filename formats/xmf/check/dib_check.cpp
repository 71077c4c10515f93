// Embedded bitmaps of metafile records (see dib_check.h).
#include "formats/xmf/check/dib_check.h"

#include "formats/xmf/check/metafile_bytes.h"

namespace {

using metafilebytes::I32;
using metafilebytes::U16;
using metafilebytes::U32;

// Run-length bitmaps are expanded by the platform to their full size: one
// larger than this many bytes is refused even when its data is small.
constexpr uint64_t kMaxExpandedDib = 0x10000000u;  // 256 MiB

}  // namespace

// Gathers the header's geometry as 64-bit values, then sizes the colour table and last the pixel
// data, whose rule depends on the compression. *tableBytes is stored before its limit is tested,
// so the outputs count only when true is returned.
bool DibNeeds(const uint8_t* info, uint64_t avail, uint32_t usage, uint32_t rows, uint64_t* tableBytes,
              uint64_t* pixelBytes) {
  if (avail < 4 || usage > 1) return false;
  const uint32_t headerSize = U32(info);
  uint64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = 0, sizeImage = 0, colorsUsed = 0;
  bool core = false, topDown = false;
  if (headerSize == 12) {
    if (avail < 12) return false;
    core = true;
    width = U16(info + 4);
    height = U16(info + 6);
    planes = U16(info + 8);
    bits = U16(info + 10);
  } else {
    if (headerSize < 40 || headerSize > avail) return false;
    const int32_t w = I32(info + 4), h = I32(info + 8);
    // A negative height marks a top-down bitmap. INT32_MIN is refused since its magnitude does not
    // fit 32 bits.
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    width = static_cast<uint64_t>(w);
    topDown = h < 0;
    height = static_cast<uint64_t>(topDown ? -static_cast<int64_t>(h) : h);
    planes = U16(info + 12);
    bits = U16(info + 14);
    compression = U32(info + 16);
    sizeImage = U32(info + 20);
    colorsUsed = U32(info + 32);
  }
  if (width == 0 || height == 0 || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  uint64_t fixed = headerSize;
  switch (compression) {
    case 0:
      break;
    case 1:  // run-length, 8 bits
    case 2:  // run-length, 4 bits
      if (bits != (compression == 1 ? 8u : 4u) || topDown) return false;
      break;
    case 3:  // bit fields: three masks after a 40-byte header
      if (bits != 16 && bits != 32) return false;
      if (fixed < 52) fixed = 52;
      break;
    default:
      return false;
  }
  // Up to 8 bits, a zero count means a full table: 4 bits after a 40-byte header with 4-byte
  // entries need 40 + 16 * 4 = 104 bytes.
  const uint64_t colors = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : colorsUsed;
  const uint64_t entry = usage == 1 ? 2 : core ? 3 : 4;
  *tableBytes = fixed + colors * entry;
  if (*tableBytes > avail) return false;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 = 32 bytes.
  const uint64_t stride = ((width * bits + 31) / 32) * 4;
  if (compression == 1 || compression == 2) {
    // Dimensions do not tell the compressed length, so the header must state it. Dividing the
    // limit avoids an overflowing product: a stride of 16384 passes with 16384 rows but not with
    // 16385.
    if (sizeImage == 0 || stride > kMaxExpandedDib / height) return false;
    *pixelBytes = sizeImage;
    return true;
  }
  const uint64_t held = rows < height ? rows : height;
  if (held != 0 && stride > UINT64_MAX / held) return false;
  *pixelBytes = stride * held;
  return true;
}
