// IMG_PageCreateFromMemory with fuzzed layout type, size, stride, data size,
// palette count and bytes.
//
// The pixel bytes and the palette sit in exactly sized blocks, so a read
// past what the caller declared is caught.  Promises checked:
//   - a failure leaves *out null; a success gives a page of the type's
//     format and the given size, with min(count, 2 | 16 | 256) palette
//     entries copied;
//   - uncompressed data that holds every row decodes (status 0) to exactly
//     the stored pixels (row y of the page is stored row height - 1 - y, at
//     bits + (height - 1 - y) x stride, for either sign of the stride);
//     data that ends before the last row gives 0x82032714;
//   - run-length data gives a page (status 0) when its codes end at the end
//     of bitmap, when they reach the picture's last row or when the data
//     ends between two codes (only a literal's pad byte may be missing);
//     data that ends inside a code, or holds no code, gives 0x82032714.
#ifndef VKR_FUZZ_PAGE_MEMORY_HARNESS_H
#define VKR_FUZZ_PAGE_MEMORY_HARNESS_H

#include <vector>

#include "fuzz/harness/fuzz_support.h"
#include "vkrlib30.h"

namespace fuzzmem {

struct Layout {
  uint32_t bits, colors, format;
  bool rle;
};
// By memory type 1..8 (0 and 9 are out of range).
const Layout kLayouts[10] = {{0, 0, 0, false}, {1, 2, 1, false},  {4, 16, 2, false}, {8, 256, 2, false},
                             {16, 0, 5, false}, {24, 0, 5, false}, {32, 0, 6, false}, {4, 16, 2, true},
                             {8, 256, 2, true}, {0, 0, 0, false}};

inline uint32_t Dimension(FuzzInput& in) {
  uint8_t pick = in.U8();
  if (pick < 8) return 0;
  if (pick < 0xE0) return 1 + pick % 40;
  return 1 + in.U16() % 2048;
}

// Expected value of page pixel (x, y) read from the stored row, as
// IMG_PageGetPixelIndex (types 1..3) or IMG_PageGetPixel (4..6) reports it.
inline uint32_t Expected(uint32_t type, const uint8_t* row, uint32_t x) {
  switch (type) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 2: return x % 2 ? row[x / 2] & 15u : row[x / 2] >> 4;
    case 3: return row[x];
    case 4: {
      const uint32_t p = row[2 * x] | (row[2 * x + 1] << 8);
      auto scale = [](uint32_t v) { return (v * 255 + 15) / 31; };
      return scale((p >> 10) & 31) | (scale((p >> 5) & 31) << 8) | (scale(p & 31) << 16) | 0xFF000000u;
    }
    case 5: return row[3 * x + 2] | (row[3 * x + 1] << 8) | (row[3 * x] << 16) | 0xFF000000u;
    default:
      return row[4 * x + 2] | (row[4 * x + 1] << 8) | (row[4 * x] << 16) | (static_cast<uint32_t>(row[4 * x + 3]) << 24);
  }
}

// How the run-length codes of data end for a picture of height rows: 0 at
// the end of bitmap or where the rows reach the picture's end, 1 between
// two codes, 2 inside a code or with no code at all.
inline int RleEnding(const uint8_t* p, size_t n, bool fourBit, uint32_t height) {
  if (n == 0) return 2;
  size_t pos = 0;
  uint64_t y = 0;
  while (y < height) {
    if (n - pos < 2) return n == pos ? 1 : 2;
    const uint32_t a = p[pos], b = p[pos + 1];
    pos += 2;
    if (a != 0) continue;
    if (b == 0) {
      ++y;
    } else if (b == 1) {
      return 0;
    } else if (b == 2) {
      if (n - pos < 2) return 2;
      y += p[pos + 1];
      pos += 2;
    } else {
      const size_t bytes = fourBit ? (b + 1) / 2 : b;
      if (n - pos < bytes) return 2;
      if (n - pos < bytes + (bytes & 1)) return 1;
      pos += bytes + (bytes & 1);
    }
  }
  return 0;
}

}  // namespace fuzzmem

inline void RunPageFromMemory(const uint8_t* data, size_t size) {
  using namespace fuzzmem;
  FuzzInput in(data, size);
  const uint32_t width = Dimension(in), height = Dimension(in);
  if (static_cast<uint64_t>(width) * height > (1u << 20)) return;  // keeps each run short
  const uint32_t type = in.Below(10);
  const Layout& t = kLayouts[type];

  // Palette (or masks): null, or exactly count entries.
  static const uint32_t kCounts[8] = {0, 1, 2, 3, 16, 256, 300, 17};
  uint32_t count = kCounts[in.Below(8)];
  const bool nullPalette = in.U8() < 0x18;
  std::vector<VKR_RGBQUAD> palette(count);
  for (VKR_RGBQUAD& q : palette) {
    q.rgbBlue = in.U8();
    q.rgbGreen = in.U8();
    q.rgbRed = in.U8();
    q.rgbReserved = in.U8();
  }
  const VKR_RGBQUAD* pal = nullPalette || count == 0 ? nullptr : palette.data();

  // Stride: the padded row, the bare row, extra padding, either sign, junk.
  const int64_t rowBytes = (static_cast<int64_t>(width) * t.bits + 7) / 8;
  const int64_t padded = (rowBytes + 3) & ~int64_t{3};
  int64_t stride;
  const uint8_t how = in.U8();
  switch (how % 8) {
    case 0: case 1: stride = padded; break;
    case 2: stride = rowBytes; break;
    case 3: stride = padded + in.Below(9); break;
    case 4: case 5: stride = -padded; break;
    case 6: stride = -rowBytes; break;
    default: stride = static_cast<int8_t>(in.U8()); break;
  }

  // The rest is pixel data, in a block of its own size.
  size_t available = 0;
  const uint8_t* rest = in.Rest(&available);
  std::vector<uint8_t> block(rest, rest + available);
  block.push_back(0);  // a valid address for empty data; not counted
  uint8_t* base = block.data();
  // How much of it the caller declares: all, or a part cut off at the end.
  uint32_t declared = static_cast<uint32_t>(available);
  if (how & 0x80) declared = static_cast<uint32_t>(available * (how & 0x70) / 0x80);

  // bits addresses the first stored row; with a negative stride the rows
  // lie below it, and the stream starts (height - 1) steps down.
  const uint8_t* bits = base;
  if (!t.rle && stride < 0 && height > 0) {
    const uint64_t below = static_cast<uint64_t>(height - 1) * static_cast<uint64_t>(-stride);
    if (below > declared) stride = -stride;  // the rows would start before the block
    else bits = base + below;
  }
  const int32_t stride32 = static_cast<int32_t>(stride);

  IMG_PAGE page = reinterpret_cast<IMG_PAGE>(static_cast<uintptr_t>(1));  // must be overwritten
  const uint32_t st =
      IMG_PageCreateFromMemory(width, height, type, bits, stride32, declared, count, pal, &page);
  if (IMG_FAILED(st)) {
    FUZZ_CHECK(page == nullptr);
    if (type < 1 || type > 8) FUZZ_CHECK(st == 0x82030001u);
  } else {
    FUZZ_CHECK(page != nullptr);
  }

  // What a well-formed uncompressed call must give.
  const bool paletteOk = t.colors == 0 || (pal && count > 0);
  const bool masks = (t.bits == 16 || t.bits == 32) && pal && count > 0;
  const uint64_t step = stride < 0 ? static_cast<uint64_t>(-stride) : static_cast<uint64_t>(stride);
  const bool wellFormed = type >= 1 && type <= 8 && !t.rle && paletteOk && !(masks && count < 3) &&
                          width > 0 && height > 0 && step >= static_cast<uint64_t>(rowBytes);
  if (type >= 7 && type <= 8 && paletteOk && width > 0 && height > 0) {
    const int ending = RleEnding(bits, declared, type == 7, height);
    FUZZ_CHECK(st == (ending == 2 ? IMG_E_BADFILEDATA : 0u));
  }
  if (wellFormed) {
    const uint64_t need = static_cast<uint64_t>(height - 1) * step + static_cast<uint64_t>(rowBytes);
    if (need <= declared) {
      FUZZ_CHECK(st == 0);
    } else {
      FUZZ_CHECK(st == 0x82032714u);
    }
  }
  if (!page) return;

  uint32_t w = 0, h = 0, format = 0;
  FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == 0 && w == width && h == height);
  FUZZ_CHECK(IMG_PageGetFormat(page, &format) == 0 && format == t.format);
  if (t.colors) {
    VKR_RGBQUAD got[256];
    uint32_t room = 256;
    FUZZ_CHECK(IMG_PageGetPalette(page, got, &room) == 0);
    const uint32_t used = count < t.colors ? count : t.colors;
    for (uint32_t i = 0; i < used; ++i)
      FUZZ_CHECK(memcmp(&got[i], &palette[i], 3) == 0);
  }
  // Pixels of uncompressed data without bit fields, checked on a grid.
  if (wellFormed && !masks && st == 0) {
    const uint32_t dx = width > 64 ? width / 61 : 1, dy = height > 64 ? height / 59 : 1;
    for (uint32_t y = 0; y < height; y += dy) {
      const uint8_t* row = bits + static_cast<int64_t>(height - 1 - y) * stride;
      for (uint32_t x = 0; x < width; x += dx) {
        uint32_t v = 0;
        if (type <= 3)
          FUZZ_CHECK(IMG_PageGetPixelIndex(page, static_cast<int32_t>(x), static_cast<int32_t>(y), &v) == 0);
        else
          FUZZ_CHECK(IMG_PageGetPixel(page, static_cast<int32_t>(x), static_cast<int32_t>(y), &v) == 0);
        FUZZ_CHECK(v == Expected(type, row, x));
      }
    }
  }
  FUZZ_CHECK(IMG_PageDestroy(page) == 0);
}

#endif
