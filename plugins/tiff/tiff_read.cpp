// Reading TIFF pages: what a directory holds, its header, and its pixels.
//
// Contents
//   DescribePage   the page's layout from its tags, with the size limits
//   FillPageInfo   pixel format, size, palette and parameters of the page
//   band reader    strips or tiles of every sample plane, band by band
//   row workers    samples of one row to the page's pixels, per layout
//   DecodeCurrent  the direct layouts through the band reader, the others
//                  through libtiff's RGBA reader
#include <stdlib.h>
#include <string.h>

#include "tiff_module.h"
#include "tiff_stream.h"

namespace ft30tif {
namespace {

// Pixels of a page must fit 32-bit signed coordinates and 2^40 bytes; a
// page whose pixels are more than kMaxRatio times the file and larger than
// kBombFloor bytes is a decompression bomb (no real compression reaches it).
constexpr uint64_t kMaxSide = 0x7FFFFFFFu;
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 40;
constexpr uint64_t kMaxRatio = 4096;
constexpr uint64_t kBombFloor = uint64_t(64) << 20;

// The index is the page's pixel format, not the file's sample depth: format 2 takes 8 bits even
// for 2-bit and 4-bit palettes, because ConvertRow widens each index to a byte. A format above 6
// gives 0.
uint32_t BitsOfFormat(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format <= 6 ? kBits[format] : 0;
}

// Only the first extra sample counts, because ConvertRow takes alpha from the sample that directly
// follows the gray or colour samples. An extra sample of unspecified kind is not alpha.
bool HasAlphaExtra(TIFF* tif, bool* associated) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  *associated = false;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds) return false;
  if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) {
    *associated = true;
    return true;
  }
  return kinds[0] == EXTRASAMPLE_UNASSALPHA;
}

// The image type reported as 'ITYP'. A 2-bit palette page reports the 4-bit type and 16-bit
// samples report the 8-bit types, so the result describes the nearest listed type and not the
// exact depth in the file.
uint32_t TypeOfLayout(const PageLayout& l) {
  switch (l.layout) {
    case Layout::Bilevel: return kTypeMono;
    case Layout::Palette1: return 2;
    case Layout::Palette: return l.bits <= 4 ? kTypeIndexed4 : kTypeIndexed8;
    case Layout::Gray: return kTypeGray;
    case Layout::GrayAlpha: return kTypeGrayAlpha;
    case Layout::Rgb: return kTypeRgb;
    case Layout::Rgba: return kTypeRgba;
    case Layout::Generic: return l.alpha ? kTypeRgba : kTypeRgb;
  }
  return kTypeRgb;
}

}  // namespace

// Works on a local copy and assigns *out only at the end, so a failed call leaves the caller's
// layout untouched. The tags pick a direct layout first; what has none is offered to libtiff's
// RGBA reader, and the size limits are checked last because they depend on the chosen pixel
// format.
uint32_t DescribePage(TIFF* tif, int64_t fileSize, PageLayout* out) {
  PageLayout l;
  memset(&l, 0, sizeof l);
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return kUnsupported;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return kTooLarge;
  l.width = w;
  l.height = h;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  // The defaulted getters supply the TIFF defaults for absent tags, such as 1 bit and 1 sample, so
  // a sparse bilevel directory still gets a layout.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  // The photometric tag has no default to fall back on, so the sample count decides: three or more
  // samples are taken as RGB, fewer as gray with 0 as black.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (l.samples == 0 || l.bits == 0) return kUnsupported;
  // Signed, floating-point and complex samples stop here, since the row workers treat samples as
  // unsigned integers. Data of undefined format is read as unsigned.
  if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) return kUnsupported;
  // JPEG-compressed YCbCr comes out as RGB through the codec's own colour
  // conversion.
  if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
    // Set before any strip or tile size is asked for, so that the band reader gets full RGB
    // samples. Changing the photometric value then leads the page to the direct Rgb layout.
    if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return kUnsupported;
    l.photometric = PHOTOMETRIC_RGB;
  }
  // With one sample there is nothing to separate, so such a page counts as contiguous whatever its
  // planar tag says.
  const bool contig = l.planar == PLANARCONFIG_CONTIG || l.samples == 1;
  const bool alpha = HasAlphaExtra(tif, &l.associatedAlpha);
  const bool wide = l.bits == 8 || l.bits == 16;
  bool generic = false;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      l.minIsWhite = l.photometric == PHOTOMETRIC_MINISWHITE;
      if (l.samples == 1 && l.bits == 1) {
        l.layout = Layout::Bilevel;
      } else if (l.samples == 1 && (l.bits == 2 || l.bits == 4 || wide)) {
        l.layout = Layout::Gray;
      } else if (l.samples >= 2 && alpha && wide) {
        // Further extra samples are allowed, because ConvertRow steps over them. Gray with several
        // samples but no leading alpha sample, or with alpha at less than 8 bits, is refused
        // below.
        l.layout = Layout::GrayAlpha;
      } else {
        return kUnsupported;
      }
      break;
    case PHOTOMETRIC_PALETTE:
      if (l.samples != 1) return kUnsupported;
      if (l.bits == 1) l.layout = Layout::Palette1;
      else if (l.bits == 2 || l.bits == 4 || l.bits == 8) l.layout = Layout::Palette;
      else generic = true;
      break;
    case PHOTOMETRIC_RGB:
      // Alpha needs a fourth sample. RGB whose fourth sample is of unspecified kind becomes Rgb
      // and that sample is dropped; depths other than 8 and 16 bits go to the RGBA reader.
      if (l.samples >= 3 && wide) l.layout = alpha && l.samples >= 4 ? Layout::Rgba : Layout::Rgb;
      else generic = true;
      break;
    default:
      generic = true;
      break;
  }
  if (!generic && !contig && l.layout != Layout::Rgb && l.layout != Layout::Rgba && l.layout != Layout::GrayAlpha)
    generic = true;
  if (generic) {
    char message[1024];
    // Asks libtiff whether its RGBA reader takes this combination of tags, so that an unfit page
    // is reported as unsupported here and not in the middle of decoding.
    if (!TIFFRGBAImageOK(tif, message)) return kUnsupported;
    l.layout = Layout::Generic;
    l.alpha = alpha;
  }
  // Indexed by the order of the Layout enumerators, so a new or moved enumerator needs the same
  // change here. Generic starts as format 5 and the next lines raise it to 6 when alpha is kept.
  static const uint32_t kFormats[] = {1, 1, 2, 3, 4, 5, 6, 5};
  l.format = kFormats[static_cast<int>(l.layout)];
  if (l.layout == Layout::Generic && l.alpha) l.format = 6;
  l.paletteCount = 0;
  // The count follows the page's indices: 2 for one bit, 4 for a 2-bit palette (1 << 2), 16 for 4
  // bits. Gray formats get a full ramp of 256 because their samples are scaled to 8 bits.
  if (l.layout == Layout::Bilevel || l.layout == Layout::Palette1) l.paletteCount = 2;
  else if (l.layout == Layout::Palette) l.paletteCount = 1u << l.bits;
  else if (l.format == 3 || l.format == 4) l.paletteCount = 256;
  // Rows are rounded up to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
  // so 32 bytes. The sides were limited above, so the product stays within 64 bits.
  const uint64_t pixelBytes = (uint64_t(l.width) * BitsOfFormat(l.format) + 31) / 32 * 4 * l.height;
  if (pixelBytes > kMaxPixelBytes) return kTooLarge;
  // An unknown file size counts as 0, which makes the ratio test below refuse every page above the
  // floor.
  const uint64_t file = fileSize > 0 ? uint64_t(fileSize) : 0;
  // A page just over 64 MiB needs a file of at least 16 KiB (64 MiB / 4096). Smaller pages skip
  // the test, since a blank page can legitimately shrink to almost nothing.
  if (pixelBytes > kBombFloor && pixelBytes / kMaxRatio > file) return kTooLarge;
  *out = l;
  return 0;
}

// Expects the layout DescribePage made for the same current directory, since the colour map and
// resolution are read from tif again. Without a parameter set only the header and palette are
// filled, and that is a success.
uint32_t FillPageInfo(TIFF* tif, uint32_t page, const PageLayout& l, PageDescriptor* d) {
  d->pixelFormat = l.format;
  d->bitmapInfo.biSize = 40;
  d->bitmapInfo.biWidth = int32_t(l.width);
  d->bitmapInfo.biHeight = int32_t(l.height);
  d->bitmapInfo.biPlanes = 1;
  d->bitmapInfo.biBitCount = uint16_t(BitsOfFormat(l.format));
  d->bitmapInfo.biClrUsed = l.paletteCount;
  if (l.layout == Layout::Bilevel) {
    // The bits of a bilevel page are copied unchanged, so the polarity lives in the palette: for
    // min-is-white, entry 0 is white and entry 1 black.
    const uint8_t zero = l.minIsWhite ? 255 : 0;
    d->palette[0] = {zero, zero, zero, 0};
    d->palette[1] = {uint8_t(255 - zero), uint8_t(255 - zero), uint8_t(255 - zero), 0};
  } else if (l.layout == Layout::Palette1 || l.layout == Layout::Palette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // TIFF stores the map as three separate 16-bit arrays. The high byte of each value is kept, so
    // 65535 becomes 255.
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return kUnsupported;
    for (uint32_t i = 0; i < l.paletteCount; ++i)
      d->palette[i] = {uint8_t(b[i] >> 8), uint8_t(g[i] >> 8), uint8_t(r[i] >> 8), 0};
  } else if (l.paletteCount == 256) {
    // The ramp runs from black to white for min-is-white pages too, because ConvertRow inverts
    // their samples. Reversing it here as well would show them negative.
    for (uint32_t i = 0; i < 256; ++i) d->palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  }
  ParameterSet* ps = d->formatParams;
  if (!ps) return 0;
  uint32_t st = ps->SetLong(VKR_FOURCC('F', 'M', 'T', ' '), kFormatId);
  // The first failure sticks: each later SetLong is skipped once st holds an error, and the last
  // line turns it into kOutOfMemory.
  if (!VKR_FAILED(st)) st = ps->SetLong(VKR_FOURCC('I', 'T', 'Y', 'P'), TypeOfLayout(l));
  if (!VKR_FAILED(st)) st = ps->SetLong(VKR_FOURCC('P', 'A', 'G', 'E'), page);
  if (!VKR_FAILED(st)) st = ps->SetLong(VKR_FOURCC('C', 'O', 'M', 'P'), l.compression);
  // Bits per pixel as stored in the file, not in the page: 16-bit RGB gives 48 although the page
  // has 24.
  if (!VKR_FAILED(st)) st = ps->SetLong(VKR_FOURCC('B', 'P', 'P', ' '), uint32_t(l.bits) * l.samples);
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Without a usable horizontal resolution, or with a unit of none, 'DPIX' and 'DPIY' are not set
  // at all. A missing vertical value copies the horizontal one.
  if (!VKR_FAILED(st) && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0 && unit != RESUNIT_NONE) {
    if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) || yres <= 0) yres = xres;
    // Pixels per centimetre become pixels per inch: 100 gives 254. The added 0.5 rounds to the
    // nearest whole number.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    const double x = xres * scale + 0.5, y = yres * scale + 0.5;
    // A value beyond 32 bits is stored as 0, because converting such a double to uint32_t is
    // undefined.
    st = ps->SetLong(VKR_FOURCC('D', 'P', 'I', 'X'), x < 4e9 ? uint32_t(x) : 0);
    if (!VKR_FAILED(st)) st = ps->SetLong(VKR_FOURCC('D', 'P', 'I', 'Y'), y < 4e9 ? uint32_t(y) : 0);
  }
  return VKR_FAILED(st) ? kOutOfMemory : 0;
}

namespace {

// ---- band reader -------------------------------------------------------------------

// Bands of rows of every sample plane: a strip's rows, or a row of tiles.
class BandReader {
 public:
  // Also cleans up after an Init that failed halfway: pointers not yet allocated are null, and
  // free accepts null.
  ~BandReader() {
    for (uint8_t*& p : planes_) free(p);
    free(tile_);
  }
  // Must succeed once before Read or Row is used. It fixes the band height and allocates one band
  // buffer per plane, plus a scratch tile for tiled pages.
  uint32_t Init(TIFF* tif, const PageLayout& l) {
    tif_ = tif;
    height_ = l.height;
    width_ = l.width;
    // Contiguous pages use a single plane that holds all samples interleaved; separate pages use
    // one plane per sample, up to the 8 slots of planes_.
    planeCount_ = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1 ? l.samples : 1;
    if (planeCount_ > 8) return kUnsupported;
    const uint64_t samplesPerPlane = planeCount_ == 1 ? l.samples : 1;
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes. This is the
    // packed TIFF row, without the 4-byte rounding of the page's rows.
    rowBytes_ = (uint64_t(l.width) * samplesPerPlane * l.bits + 7) / 8;
    pixelBits_ = samplesPerPlane * l.bits;
    tiled_ = TIFFIsTiled(tif) != 0;
    if (tiled_) {
      if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows_) ||
          tileWidth_ == 0 || bandRows_ == 0)
        return kBadData;
      tileBytes_ = TIFFTileSize64(tif);
      tileRowBytes_ = TIFFTileRowSize64(tif);
      if (tileBytes_ == 0 || tileBytes_ > uint64_t(kMaxSingleAlloc)) return kTooLarge;
      tile_ = static_cast<uint8_t*>(malloc(size_t(tileBytes_)));
      if (!tile_) return kOutOfMemory;
    } else {
      uint32_t rps = 0;
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
      // An absent tag defaults to a huge value that means one strip for the whole page, so the
      // band is cut to the page height.
      bandRows_ = rps == 0 || rps > height_ ? height_ : rps;
    }
    const uint64_t bandBytes = rowBytes_ * bandRows_;
    if (bandBytes == 0 || bandBytes > uint64_t(kMaxSingleAlloc)) return kTooLarge;
    for (uint32_t p = 0; p < planeCount_; ++p) {
      planes_[p] = static_cast<uint8_t*>(calloc(1, size_t(bandBytes)));
      if (!planes_[p]) return kOutOfMemory;
    }
    return 0;
  }
  uint32_t bandRows() const { return bandRows_; }
  uint64_t rowBytes() const { return rowBytes_; }
  // The row counts from the top of the band, not of the page, and the pointer's contents last
  // until the next Read.
  const uint8_t* Row(uint32_t plane, uint32_t rowInBand) const { return planes_[plane] + rowBytes_ * rowInBand; }

  // Reads the band that starts at row top.
  uint32_t Read(uint32_t top) {
    // top must be a multiple of the band height. The last band may be short: 100 rows in bands of
    // 32 leave 4 rows at top 96.
    const uint32_t rows = height_ - top < bandRows_ ? height_ - top : bandRows_;
    for (uint32_t p = 0; p < planeCount_; ++p) {
      if (!tiled_) {
        const uint32_t strip = TIFFComputeStrip(tif_, top, uint16_t(p));
        const tmsize_t want = tmsize_t(rowBytes_ * rows);
        const tmsize_t got = TIFFReadEncodedStrip(tif_, strip, planes_[p], want);
        if (got < 0) return kBadData;
        // A strip that ends early is accepted and its missing rows become 0. Without the clearing,
        // rows of the previous band would show through.
        if (got < want) memset(planes_[p] + got, 0, size_t(want - got));
        continue;
      }
      for (uint32_t x = 0; x < width_; x += tileWidth_) {
        const uint32_t tile = TIFFComputeTile(tif_, x, top, 0, uint16_t(p));
        if (TIFFReadEncodedTile(tif_, tile, tile_, tmsize_t(tileBytes_)) < 0) return kBadData;
        // Byte offset of the tile's left edge in the row: x = 256 at 24 bits per pixel gives 768.
        const uint64_t at = uint64_t(x) * pixelBits_ / 8;
        // Cuts off the padding of the rightmost tile. A row 300 pixels wide at 24 bits has 900
        // bytes, so the second tile of 256 pixels copies only 132 of its 768. The loop over rows
        // drops the padding below the page in the same way.
        const uint64_t copy = rowBytes_ - at < tileRowBytes_ ? rowBytes_ - at : tileRowBytes_;
        for (uint32_t r = 0; r < rows; ++r)
          memcpy(planes_[p] + rowBytes_ * r + at, tile_ + tileRowBytes_ * r, size_t(copy));
      }
    }
    return 0;
  }

 private:
  TIFF* tif_ = nullptr;
  uint32_t width_ = 0, height_ = 0, planeCount_ = 1, bandRows_ = 0, tileWidth_ = 0;
  uint64_t rowBytes_ = 0, pixelBits_ = 0, tileBytes_ = 0, tileRowBytes_ = 0;
  bool tiled_ = false;
  uint8_t* planes_[8] = {};
  uint8_t* tile_ = nullptr;
};

// ---- row workers -------------------------------------------------------------------

// Sample i of a plane row of `bits`-bit samples (8 or 16).
inline uint32_t Sample8(const uint8_t* row, uint64_t i, uint16_t bits) {
  if (bits == 8) return row[i];
  uint16_t v;
  // libtiff has already put 16-bit samples into the machine's byte order, so the shift yields the
  // high byte: 0xABCD becomes 0xAB.
  memcpy(&v, row + 2 * i, 2);
  return v >> 8;
}

// Divides alpha out of a colour, rounded to nearest: c = 64 with a = 128 gives (16320 + 64) / 128
// = 128. A colour larger than its alpha is capped at 255, and full transparency gives 0 instead of
// a division by zero.
inline uint8_t Unpremultiply(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  const uint32_t v = (c * 255 + a / 2) / a;
  return uint8_t(v > 255 ? 255 : v);
}

// One row of the direct layouts into dst (the page's row).
void ConvertRow(const PageLayout& l, const BandReader& band, uint32_t r, uint8_t* dst) {
  const uint32_t w = l.width;
  const uint8_t* s = band.Row(0, r);
  switch (l.layout) {
    case Layout::Bilevel:
    case Layout::Palette1:
      memcpy(dst, s, (w + 7) / 8);
      return;
    case Layout::Palette: {
      const uint32_t bits = l.bits, perByte = 8 / bits, mask = (1u << bits) - 1;
      if (bits == 8) {
        memcpy(dst, s, w);
        return;
      }
      // The first pixel sits in the high bits. With 4 bits, x = 0 shifts by 4 and x = 1 by 0; with
      // 2 bits the shifts run 6, 4, 2, 0.
      for (uint32_t x = 0; x < w; ++x)
        dst[x] = uint8_t((s[x / perByte] >> (8 - bits - bits * (x % perByte))) & mask);
      return;
    }
    case Layout::Gray: {
      const uint8_t flip = l.minIsWhite ? 255 : 0;
      if (l.bits == 2 || l.bits == 4) {
        const uint32_t bits = l.bits, perByte = 8 / bits, mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < w; ++x) {
          // The sample is then stretched to the full 8-bit range: 5 of 15 becomes 85, and the XOR
          // with 255 turns that into 170 on a min-is-white page.
          const uint32_t v = (s[x / perByte] >> (8 - bits - bits * (x % perByte))) & mask;
          dst[x] = uint8_t((v * 255 / mask) ^ flip);
        }
        return;
      }
      for (uint32_t x = 0; x < w; ++x) dst[x] = uint8_t(Sample8(s, x, l.bits) ^ flip);
      return;
    }
    case Layout::GrayAlpha: {
      const uint8_t flip = l.minIsWhite ? 255 : 0;
      const bool planar = l.planar == PLANARCONFIG_SEPARATE;
      const uint8_t* a = planar ? band.Row(1, r) : s;
      // Contiguous rows step over further extra samples: with 3 samples, pixel 2 has its gray at
      // index 6 and its alpha at 7. Separate planes are read one sample per pixel from their own
      // rows.
      const uint32_t step = planar ? 1 : l.samples, aOff = planar ? 0 : 1;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t g = Sample8(s, uint64_t(x) * step, l.bits) ^ flip;
        const uint32_t al = Sample8(a, uint64_t(x) * step + aOff, l.bits);
        dst[2 * x] = l.associatedAlpha ? Unpremultiply(g, al) : uint8_t(g);
        dst[2 * x + 1] = uint8_t(al);
      }
      return;
    }
    case Layout::Rgb:
    case Layout::Rgba: {
      const bool planar = l.planar == PLANARCONFIG_SEPARATE;
      const bool withAlpha = l.layout == Layout::Rgba;
      const uint32_t out = withAlpha ? 4 : 3;
      // One loop serves both arrangements. Contiguous pages read the same row at offsets 0 to 3;
      // separate planes each get their own row, offset 0 and a step of 1.
      const uint8_t* p[4] = {s, s, s, s};
      uint32_t step = l.samples, off[4] = {0, 1, 2, 3};
      if (planar) {
        for (uint32_t k = 0; k < (withAlpha ? 4u : 3u); ++k) p[k] = band.Row(k, r), off[k] = 0;
        step = 1;
      }
      // Plain 8-bit RGB needs only its byte order reversed, since page rows hold blue first, so it
      // skips the per-sample work below.
      if (!planar && l.bits == 8 && !withAlpha && step == 3) {
        for (uint32_t x = 0; x < w; ++x) {
          dst[3 * x] = s[3 * x + 2];
          dst[3 * x + 1] = s[3 * x + 1];
          dst[3 * x + 2] = s[3 * x];
        }
        return;
      }
      for (uint32_t x = 0; x < w; ++x) {
        const uint64_t i = uint64_t(x) * step;
        uint32_t rr = Sample8(p[0], i + off[0], l.bits), gg = Sample8(p[1], i + off[1], l.bits),
                 bb = Sample8(p[2], i + off[2], l.bits);
        uint8_t* q = dst + out * x;
        if (withAlpha) {
          const uint32_t a = Sample8(p[3], i + off[3], l.bits);
          if (l.associatedAlpha) rr = Unpremultiply(rr, a), gg = Unpremultiply(gg, a), bb = Unpremultiply(bb, a);
          q[3] = uint8_t(a);
        }
        q[0] = uint8_t(bb);
        q[1] = uint8_t(gg);
        q[2] = uint8_t(rr);
      }
      return;
    }
    case Layout::Generic:
      return;
  }
}

// Holds one band in memory at a time. A row is unlocked before progress is reported, so a cancel
// leaves no row locked, and band releases its buffers on every return.
uint32_t DecodeDirect(TIFF* tif, const PageLayout& l, DFrameBuffer* fb, DCallback* progress) {
  BandReader band;
  uint32_t st = band.Init(tif, l);
  if (VKR_FAILED(st)) return st;
  for (uint32_t top = 0; top < l.height; top += band.bandRows()) {
    st = band.Read(top);
    if (VKR_FAILED(st)) return st;
    const uint32_t rows = l.height - top < band.bandRows() ? l.height - top : band.bandRows();
    for (uint32_t r = 0; r < rows; ++r) {
      DBitsData bits;
      uint8_t* row = fb->LockRow(top + r, VKR_ACCESS_WRITE, &bits, &st);
      // A null row with a success status must still end the decode, so it is reported as bad data.
      if (!row) return VKR_FAILED(st) ? st : kBadData;
      ConvertRow(l, band, r, row);
      st = fb->UnlockRow(&bits);
      if (VKR_FAILED(st)) return st;
      if (progress && !progress->Tick(1)) return kCancelled;
    }
  }
  return 0;
}

// Everything else through libtiff's RGBA reader, in bands of rows.
uint32_t DecodeGeneric(TIFF* tif, const PageLayout& l, DFrameBuffer* fb, DCallback* progress) {
  char message[1024];
  TIFFRGBAImage img;
  // The 0 tells the reader not to stop at decoding errors, so a page with damaged parts can still
  // yield the rest.
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) return kUnsupported;
  // The reader's usual raster starts at the bottom row. Asking for top-left makes raster row r the
  // page row top + r.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // The whole page at once when it fits one allocation, else bands of whole
  // strips or tile rows (the reader's subsampled and old-style JPEG paths
  // take nothing else).
  uint32_t bandRows = l.height;
  const uint64_t rowBytes = uint64_t(l.width) * 4;
  if (rowBytes * l.height > uint64_t(kMaxSingleAlloc)) {
    uint32_t unit = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit > l.height) unit = l.height;
    // Number of whole strips or tile rows that fit one allocation. At 20000 pixels a row takes
    // 80000 bytes, 3355 rows fit, and with strips of 16 rows that makes 209 strips, or 3344 rows.
    const uint64_t fit = uint64_t(kMaxSingleAlloc) / rowBytes / unit;
    bandRows = fit == 0 ? unit : uint32_t(fit * unit > l.height ? l.height : fit * unit);
  }
  const uint64_t bytes = uint64_t(l.width) * bandRows * 4;
  // When even a single strip or tile row exceeds the limit, no raster is allocated; the loop is
  // then skipped and kOutOfMemory returned.
  uint32_t* raster = bytes <= uint64_t(kMaxSingleAlloc) ? static_cast<uint32_t*>(malloc(size_t(bytes))) : nullptr;
  uint32_t st = raster ? 0 : kOutOfMemory;
  const bool alpha = l.format == 6;
  for (uint32_t top = 0; top < l.height && !VKR_FAILED(st); top += bandRows) {
    const uint32_t rows = l.height - top < bandRows ? l.height - top : bandRows;
    // The reader keeps no position between calls, so each band states its own first row.
    img.row_offset = int(top);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster, l.width, rows)) {
      st = kBadData;
      break;
    }
    for (uint32_t r = 0; r < rows && !VKR_FAILED(st); ++r) {
      DBitsData bits;
      uint8_t* row = fb->LockRow(top + r, VKR_ACCESS_WRITE, &bits, &st);
      if (!row) {
        if (!VKR_FAILED(st)) st = kBadData;
        break;
      }
      const uint32_t* src = raster + uint64_t(l.width) * r;
      for (uint32_t x = 0; x < l.width; ++x) {
        const uint32_t v = src[x];
        const uint32_t a = TIFFGetA(v);
        uint32_t rr = TIFFGetR(v), gg = TIFFGetG(v), bb = TIFFGetB(v);
        // The RGBA reader hands out colours multiplied by alpha.
        if (alpha) rr = Unpremultiply(rr, a), gg = Unpremultiply(gg, a), bb = Unpremultiply(bb, a);
        uint8_t* q = row + (alpha ? 4 : 3) * x;
        q[0] = uint8_t(bb);
        q[1] = uint8_t(gg);
        q[2] = uint8_t(rr);
        if (alpha) q[3] = uint8_t(a);
      }
      st = fb->UnlockRow(&bits);
      if (!VKR_FAILED(st) && progress && !progress->Tick(1)) st = kCancelled;
    }
  }
  // Errors and cancellation leave the loops through st, so that the raster and the reader's state
  // are released here in every case.
  free(raster);
  TIFFRGBAImageEnd(&img);
  return st;
}

}  // namespace

// The layout must come from DescribePage for the directory that is current now.
uint32_t DecodeCurrent(TIFF* tif, const PageLayout& l, PageDescriptor* d, DCallback* progress) {
  if (!d || !d->frameBuffer) return kBadArgument;
  DFrameBuffer* fb = d->frameBuffer;
  const uint32_t bits = BitsOfFormat(l.format);
  // A width of 0 means the frame buffer has no store yet, so it is created to fit. An existing
  // store must match size and depth exactly, since the row workers write full rows without
  // checking.
  if (fb->GetWidth() == 0) {
    const uint32_t st = fb->InitStore(l.width, l.height, bits, 4);
    if (VKR_FAILED(st)) return st;
  }
  if (fb->GetWidth() != l.width || fb->GetHeight() != l.height || fb->GetBPP() != bits) return kBadArgument;
  if (progress) progress->Start(l.height);
  const uint32_t st =
      l.layout == Layout::Generic ? DecodeGeneric(tif, l, fb, progress) : DecodeDirect(tif, l, fb, progress);
  // Reached after failure and cancellation too, so each Start has its Finish.
  if (progress) progress->Finish();
  return st;
}

}  // namespace ft30tif
