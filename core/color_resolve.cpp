// The colour rule (see core/color_resolve.h).
#include "core/color_resolve.h"

#include "core/arith.h"
#include "core/page.h"

namespace {

// The low byte is red, the reverse of the blue-first palette entries, so channels are matched by
// name and not by copying the word.
inline uint8_t Red(uint32_t c) { return static_cast<uint8_t>(c); }
inline uint8_t Green(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t Blue(uint32_t c) { return static_cast<uint8_t>(c >> 16); }

// Keeps the top byte and clears green and blue: 0x80030201 with value 5 becomes 0x80000005.
inline uint32_t WithValue(uint32_t color, uint32_t value) { return (color & 0xFF000000u) | value; }

// Last used entry with the colour's red, green and blue, or -1.
int32_t FindExact(const VKR_RGBQUAD* palette, uint32_t used, uint32_t color) {
  // Searching downward makes duplicates resolve to the highest index, whereas NearestPaletteEntry
  // takes the lowest: with equal entries 3 and 9, this gives 9 and the nearest policy 3.
  for (int32_t i = static_cast<int32_t>(used) - 1; i >= 0; --i) {
    const VKR_RGBQUAD& q = palette[i];
    if (q.rgbRed == Red(color) && q.rgbGreen == Green(color) && q.rgbBlue == Blue(color)) return i;
  }
  return -1;
}

}  // namespace

uint32_t ResolveColor(uint32_t* color, uint32_t flags, VKR_RGBQUAD* palette, uint32_t* paletteSize,
                      uint32_t capacity) {
  if (!color || !paletteSize) return IMG_E_INVALIDARG;
  const uint32_t c = *color;
  // A stored count above capacity is clamped, so the searches stay inside the palette and such a
  // palette counts as full.
  const uint32_t used = *paletteSize < capacity ? *paletteSize : capacity;
  const uint32_t policy = flags & kColorPolicyMask;

  // Here the red byte already is the index; green and blue are ignored and dropped.
  if (policy == kColorPolicyIndex) {
    if (Red(c) >= used) return IMG_E_INVALIDCOLOR;
    *color = WithValue(c, Red(c));
    return IMG_OK;
  }

  if (!palette) {  // gray values
    if (policy == kColorPolicyNearest) {
      *color = WithValue(c, GrayValue(Blue(c), Green(c), Red(c)));
      return IMG_OK;
    }
    // Without a palette nothing can be added, so both remaining policies accept only equal
    // channels.
    if (Red(c) != Green(c) || Red(c) != Blue(c)) return IMG_E_INVALIDCOLOR;
    *color = WithValue(c, Red(c));
    return IMG_OK;
  }

  if (policy == kColorPolicyNearest) {
    if (used == 0) return IMG_E_INVALIDCOLOR;
    *color = WithValue(c, NearestPaletteEntry(palette, used, Blue(c), Green(c), Red(c)));
    return IMG_OK;
  }
  int32_t found = FindExact(palette, used, c);
  if (found >= 0) {
    *color = WithValue(c, static_cast<uint32_t>(found));
    return IMG_OK;
  }
  // Every failure leaves color, palette and count as they were.
  if (policy != kColorPolicyExactOrAdd || used >= capacity) return IMG_E_INVALIDCOLOR;
  VKR_RGBQUAD& q = palette[used];
  q.rgbBlue = Blue(c);
  q.rgbGreen = Green(c);
  q.rgbRed = Red(c);
  q.rgbReserved = 0;
  *paletteSize = used + 1;
  *color = WithValue(c, used);
  return IMG_OK;
}

uint32_t ResolvePageColor(PageDescriptor* d, uint32_t* color, uint32_t flags) {
  switch (d->pixelFormat) {
    case IMG_PF_MONO:
      // Passing biClrUsed by address lets an added colour raise the page's own count.
      return ResolveColor(color, flags, d->palette, &d->bitmapInfo.biClrUsed, 2);
    case IMG_PF_INDEX8:
      return ResolveColor(color, flags, d->palette, &d->bitmapInfo.biClrUsed, 256);
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16: {
      // With 256 values, any red byte passes the index check.
      uint32_t count = 256;
      return ResolveColor(color, flags, nullptr, &count, 256);
    }
    default:
      // Other formats keep the colour unchanged, and flags are not examined.
      return IMG_OK;
  }
}
