// What free rotation, shear and deskew share: the background pixel from
// the colour rule, the size of the rotated canvas, and the capability rule
// of their worker tables.
#include <math.h>
#include <string.h>

#include "color/resolve.h"
#include "geometry/free_rotate.h"

namespace {

constexpr uint32_t kColourPolicies = 3u;  // flags bits 0-1

}  // namespace

// Resolves the colour on a copy of the page palette, so the page itself stays unchanged until
// StoreResolvedPalette. *paletteCount is set for every format, palette is written only for 1-bit
// and indexed pages, and bg is left untouched when resolving fails.
uint32_t ResolveBackground(const PageDescriptor* d, uint32_t colour, uint32_t flags, RotateBackground* bg,
                           VKR_RGBQUAD* palette, uint32_t* paletteCount) {
  const uint32_t format = d->pixelFormat;
  // The top byte of colour counts only with the flag: 0x80112233 gives alpha 0x80 with it, 0xFF
  // without.
  const uint32_t alpha = (flags & kBackgroundAlphaFlag) ? colour >> 24 : 0xFFu;
  const uint32_t policy = flags & kColourPolicies;
  *paletteCount = PagePaletteCount(d);
  uint32_t value = colour;
  uint32_t st = IMG_OK;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    memcpy(palette, d->palette, 256 * sizeof(VKR_RGBQUAD));
    st = ResolveColor(&value, policy, palette, paletteCount, format == IMG_PF_MONO ? 2u : 256u);
  } else if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    // A local count keeps the gray limit out of the caller's *paletteCount.
    uint32_t count = 256;
    st = ResolveColor(&value, policy, nullptr, &count, 256);
  }
  if (IMG_FAILED(st)) return st;
  memset(bg, 0, sizeof *bg);
  // Red sits in the lowest byte: 0x00112233 splits into red 0x33, green 0x22, blue 0x11.
  const uint8_t red = static_cast<uint8_t>(value), green = static_cast<uint8_t>(value >> 8),
                blue = static_cast<uint8_t>(value >> 16);
  switch (format) {
    case IMG_PF_MONO:
    case IMG_PF_INDEX8:
    case IMG_PF_GRAY8:
      bg->bytesPerPixel = 1;
      bg->pixel[0] = red;  // the index or gray value
      break;
    case IMG_PF_GRAYA16:
      bg->bytesPerPixel = 2;
      bg->pixel[0] = red;
      bg->pixel[1] = static_cast<uint8_t>(alpha);
      break;
    case IMG_PF_BGR24:
      bg->bytesPerPixel = 3;
      bg->pixel[0] = blue;
      bg->pixel[1] = green;
      bg->pixel[2] = red;
      break;
    case IMG_PF_BGRA32:
      bg->bytesPerPixel = 4;
      bg->pixel[0] = blue;
      bg->pixel[1] = green;
      bg->pixel[2] = red;
      bg->pixel[3] = static_cast<uint8_t>(alpha);
      break;
    default:
      return IMG_E_INVALIDFORMAT;
  }
  // Repeats the pixel 32 times, filling 32 to 128 bytes of row depending on the format.
  for (uint32_t i = 0; i < 32; ++i) memcpy(bg->row + i * bg->bytesPerPixel, bg->pixel, bg->bytesPerPixel);
  return IMG_OK;
}

// The early return matters: for other formats ResolveBackground never filled palette.
void StoreResolvedPalette(PageDescriptor* d, const VKR_RGBQUAD* palette, uint32_t paletteCount) {
  if (d->pixelFormat != IMG_PF_MONO && d->pixelFormat != IMG_PF_INDEX8) return;
  memcpy(d->palette, palette, 256 * sizeof(VKR_RGBQUAD));
  d->bitmapInfo.biClrUsed = paletteCount;
}

// Bounding box of the turned page, rounded to nearest: 100 x 50 at 30 degrees gives 112.1 and
// 93.8, stored as 112 x 93.
bool RotateSize(uint32_t width, uint32_t height, double angle, uint32_t* outWidth, uint32_t* outHeight) {
  const double r = angle * 0.017453292519943295;
  const double s = fabs(sin(r)), c = fabs(cos(r));
  const double w = width * c + height * s + 0.5;
  const double h = width * s + height * c + 0.5;
  // Written as a negated conjunction so that a NaN from a non-finite angle fails too; the outputs
  // then stay unset.
  if (!(w >= 1.0 && h >= 1.0 && w < 2147483648.0 && h < 2147483648.0)) return false;
  *outWidth = static_cast<uint32_t>(w);
  *outHeight = static_cast<uint32_t>(h);
  return true;
}

// *preferred is written only when the result is false.
bool RotateHasWorker(uint32_t format, uint32_t interpolation, uint32_t* preferred) {
  switch (format) {
    case IMG_PF_MONO:
      *preferred = interpolation ? IMG_PF_BGR24 : IMG_PF_INDEX8;
      return false;
    case IMG_PF_INDEX8:
      // Palette indices can be copied but not blended, so interpolation needs real colour
      // channels.
      if (!interpolation) return true;
      *preferred = IMG_PF_BGR24;
      return false;
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16:
    case IMG_PF_BGR24:
    case IMG_PF_BGRA32:
      return true;
    default:
      *preferred = IMG_PF_BGRA32;
      return false;
  }
}
