// Writing TIFF pages: the target of each page from its image type, and the
// directories written from the converted rows.
//
// Image types: 1 bilevel (black and white), 2 1-bit palette, 5 4-bit
// palette, 9 8-bit palette, 10 8-bit gray, 11 gray with alpha, 16 RGB,
// 21 RGB with alpha.  'COMP' picks the compression (bilevel pages may take
// CCITT G3 and G4, the default; the others LZW, the default, Deflate,
// PackBits or none); LZW and Deflate of 8-bit samples use the horizontal
// predictor.  'DPIX' / 'DPIY' become the resolution in dots per inch.
#include <stdlib.h>
#include <string.h>

#include "tiff_module.h"

namespace ft30tif {
namespace {

constexpr uint32_t kItyp = VKR_FOURCC('I', 'T', 'Y', 'P');
constexpr uint32_t kComp = VKR_FOURCC('C', 'O', 'M', 'P');
constexpr uint32_t kDith = VKR_FOURCC('D', 'I', 'T', 'H');
constexpr uint32_t kDpix = VKR_FOURCC('D', 'P', 'I', 'X');
constexpr uint32_t kDpiy = VKR_FOURCC('D', 'P', 'I', 'Y');

// A missing parameter set and a failed lookup both give the fallback, so callers need not tell
// them apart.
uint32_t GetLong(PageDescriptor* d, uint32_t id, uint32_t fallback) {
  uint32_t v = fallback;
  if (!d->formatParams || VKR_FAILED(d->formatParams->GetLong(id, &v))) return fallback;
  return v;
}

// The image type used when the page names none. Format 2 becomes the 8-bit palette, which holds
// any index; unknown formats become RGB.
uint32_t TypeForFormat(uint32_t format) {
  static const uint32_t kTypes[7] = {kTypeRgb, kTypeMono, kTypeIndexed8, kTypeGray, kTypeGrayAlpha, kTypeRgb, kTypeRgba};
  return format <= 6 ? kTypes[format] : kTypeRgb;
}

// A null list is a success, so PrepareSave also works for callers that want no steps.
uint32_t AppendStep(ConversionStepList* list, uint32_t kind, uint32_t value) {
  if (!list) return 0;
  ConversionStep step;
  memset(&step, 0, sizeof step);
  step.kind = kind;
  step.argument.value = value;
  return list->Append(&step);
}

}  // namespace

// Writes each page's target format, depth and palette size into prepared[i], where SetTags and
// PackRow later find them. It stops at the first page it cannot take, with the earlier pages
// already changed.
uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor** sources, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t* statuses) {
  (void)sources;
  (void)statuses;
  if (pageCount && !prepared) return kBadArgument;
  for (uint32_t i = 0; i < pageCount; ++i) {
    PageDescriptor* d = prepared[i];
    if (!d) return kBadArgument;
    // Must be read before pixelFormat is overwritten below, since the fallback depends on the old
    // format.
    const uint32_t type = GetLong(d, kItyp, TypeForFormat(d->pixelFormat));
    ConversionStepList* list = steps ? steps[i] : nullptr;
    uint32_t format, colours = 0;
    switch (type) {
      case kTypeMono: format = 1, colours = 2; break;
      // Same format as kTypeMono, but the palette is not forced to black and white here.
      case 2: format = 1, colours = 2; break;
      // The two palette types share format 2; the count of 16 is what later makes SetTags choose
      // 4-bit indices.
      case kTypeIndexed4: format = 2, colours = 16; break;
      case kTypeIndexed8: format = 2, colours = 256; break;
      case kTypeGray: format = 3, colours = 256; break;
      case kTypeGrayAlpha: format = 4, colours = 256; break;
      case kTypeRgb: format = 5; break;
      case kTypeRgba: format = 6; break;
      default: return kBadType;
    }
    static const uint16_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
    d->pixelFormat = format;
    d->bitmapInfo.biBitCount = kBits[format];
    d->bitmapInfo.biClrUsed = colours;
    uint32_t st = 0;
    if (type == kTypeMono) {
      // Black first and white second makes SetTags write the page as min-is-black, which allows
      // the CCITT compressions.
      d->palette[0] = {0, 0, 0, 0};
      d->palette[1] = {255, 255, 255, 0};
      st = AppendStep(list, VKR_STEP_KEEP_PALETTE, 0);
    } else if (format == 3 || format == 4) {
      for (uint32_t k = 0; k < 256; ++k) d->palette[k] = {uint8_t(k), uint8_t(k), uint8_t(k), 0};
    }
    // Formats 1 and 2 get a dither step, with value 0 when 'DITH' is absent or 0.
    if (!VKR_FAILED(st) && format <= 2) st = AppendStep(list, VKR_STEP_DITHER, GetLong(d, kDith, 0) ? 1 : 0);
    if (VKR_FAILED(st)) return st;
  }
  return 0;
}

namespace {

// Compression of a page from 'COMP': what the page's kind can take.
uint16_t CompressionOf(PageDescriptor* d, bool bilevel) {
  const uint32_t c = GetLong(d, kComp, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PACKBITS:
      return uint16_t(c);
    // The older Deflate code is accepted but written as the Adobe one.
    case COMPRESSION_DEFLATE:
      return COMPRESSION_ADOBE_DEFLATE;
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // CCITT codes only black and white, so other pages fall back to LZW without an error, as
      // they do for unknown codes.
      return bilevel ? uint16_t(c) : uint16_t(COMPRESSION_LZW);
    default:
      return bilevel ? uint16_t(COMPRESSION_CCITTFAX4) : uint16_t(COMPRESSION_LZW);
  }
}

// Filled by SetTags for one page and then read by PackRow for each of its rows.
struct Target {
  uint16_t photometric, bits, samples, compression;
  bool pack4;        // 16-colour palette written with 4-bit indices
  uint32_t rowBytes; // bytes of a TIFF row
};

// The order of the tags matters: the compression comes before the codec's own tags, and the strip
// size last. The first tag libtiff refuses stops the rest and gives kWriteFailed.
uint32_t SetTags(TIFF* tif, PageDescriptor* d, uint32_t page, uint32_t pageCount, Target* t) {
  const uint32_t w = uint32_t(d->bitmapInfo.biWidth), h = uint32_t(d->bitmapInfo.biHeight);
  const uint32_t format = d->pixelFormat;
  memset(t, 0, sizeof *t);
  const VKR_RGBQUAD* pal = d->palette;
  auto isBlack = [](const VKR_RGBQUAD& q) { return q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0; };
  auto isWhite = [](const VKR_RGBQUAD& q) { return q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255; };
  switch (format) {
    case 1:
      t->bits = 1, t->samples = 1;
      // The palette decides how one-bit pages are stored. Black and white in either order needs no
      // colour map, only the matching polarity, so the bits can be copied as they are.
      if (isBlack(pal[0]) && isWhite(pal[1])) {
        t->photometric = PHOTOMETRIC_MINISBLACK;
      } else if (isWhite(pal[0]) && isBlack(pal[1])) {
        t->photometric = PHOTOMETRIC_MINISWHITE;
      } else {
        t->photometric = PHOTOMETRIC_PALETTE;
      }
      break;
    case 2:
      t->photometric = PHOTOMETRIC_PALETTE, t->samples = 1;
      t->pack4 = d->bitmapInfo.biClrUsed <= 16;
      t->bits = t->pack4 ? 4 : 8;
      break;
    case 3: t->photometric = PHOTOMETRIC_MINISBLACK, t->bits = 8, t->samples = 1; break;
    case 4: t->photometric = PHOTOMETRIC_MINISBLACK, t->bits = 8, t->samples = 2; break;
    case 5: t->photometric = PHOTOMETRIC_RGB, t->bits = 8, t->samples = 3; break;
    case 6: t->photometric = PHOTOMETRIC_RGB, t->bits = 8, t->samples = 4; break;
    default: return kBadType;
  }
  // A one-bit page with other colours does not count as bilevel and therefore gets no CCITT
  // compression.
  const bool bilevel = t->bits == 1 && t->photometric != PHOTOMETRIC_PALETTE;
  t->compression = CompressionOf(d, bilevel);
  // Packed size without row padding: 5 pixels of 4 bits are 20 bits and take 3 bytes.
  t->rowBytes = (w * t->bits * t->samples + 7) / 8;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t->bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t->samples) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t->photometric) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, t->compression);
  // libtiff knows the predictor tag only after LZW or Deflate has been set. Palette pages go
  // without it, since neighbouring indices need not be close in value.
  if (ok && (t->compression == COMPRESSION_LZW || t->compression == COMPRESSION_ADOBE_DEFLATE) && t->bits == 8 &&
      t->photometric != PHOTOMETRIC_PALETTE)
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // True for gray with 2 samples and RGB with 4, the two formats with alpha. The extra sample is
  // marked unassociated because the colours are written without multiplying them by alpha.
  if (ok && t->samples == 2 + (t->photometric == PHOTOMETRIC_RGB ? 2 : 0)) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (ok && t->photometric == PHOTOMETRIC_PALETTE) {
    uint16_t r[256], g[256], b[256];
    const uint32_t n = 1u << t->bits;
    for (uint32_t i = 0; i < n; ++i) {
      const VKR_RGBQUAD q = i < 256 ? pal[i] : VKR_RGBQUAD{0, 0, 0, 0};
      // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535. FillPageInfo keeps the
      // high byte, which returns the original value.
      r[i] = uint16_t(q.rgbRed * 257), g[i] = uint16_t(q.rgbGreen * 257), b[i] = uint16_t(q.rgbBlue * 257);
    }
    ok = TIFFSetField(tif, TIFFTAG_COLORMAP, r, g, b);
  }
  // Options of 0 select one-dimensional Group 3 coding.
  if (ok && t->compression == COMPRESSION_CCITTFAX3) ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  const uint32_t dpix = GetLong(d, kDpix, 0), dpiy = GetLong(d, kDpiy, 0);
  // One given value serves both directions; with neither, no resolution is written.
  if (ok && (dpix || dpiy)) {
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpix ? dpix : dpiy)) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiy ? dpiy : dpix)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // Page numbers count from 0. A single page gets neither tag.
  if (ok && pageCount > 1)
    ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
         TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
  const bool ccitt = t->compression == COMPRESSION_CCITTFAX3 || t->compression == COMPRESSION_CCITTFAX4;
  // CCITT pages become one strip. For the others libtiff derives the strip height from the row
  // size, so width, depth and samples must be set already.
  if (ok) ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ccitt ? h : TIFFDefaultStripSize(tif, 0));
  return ok ? 0 : kWriteFailed;
}

// A converted page row (the page's layout) to a TIFF row.
void PackRow(const Target& t, uint32_t format, uint32_t w, const uint8_t* src, uint8_t* dst) {
  switch (format) {
    case 1:
      memcpy(dst, src, t.rowBytes);  // white-black palettes are written min-is-white
      return;
    case 2:
      if (!t.pack4) {
        memcpy(dst, src, w);
        return;
      }
      // The first index goes into the high half: 3 and 10 give 0x3A. With an odd width the last
      // low half is 0.
      for (uint32_t x = 0; x < w; x += 2)
        dst[x / 2] = uint8_t((src[x] & 15) << 4 | (x + 1 < w ? src[x + 1] & 15 : 0));
      return;
    case 3:
    case 4:
      memcpy(dst, src, t.rowBytes);
      return;
    case 5:
      // Page rows hold blue first and TIFF red first. This undoes the swap ConvertRow makes when
      // reading.
      for (uint32_t x = 0; x < w; ++x) dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
      return;
    case 6:
      for (uint32_t x = 0; x < w; ++x)
        dst[4 * x] = src[4 * x + 2], dst[4 * x + 1] = src[4 * x + 1], dst[4 * x + 2] = src[4 * x],
                dst[4 * x + 3] = src[4 * x + 3];
      return;
  }
}

}  // namespace

uint32_t WritePagesTo(TIFF* tif, PageDescriptor** prepared, FMT_RowSourceProc* sources, void** contexts,
                      uint32_t pageCount, DCallback* progress) {
  uint64_t rows = 0;
  for (uint32_t i = 0; i < pageCount; ++i) {
    // All pages are checked before the first tag is set, so a bad size writes nothing.
    if (!prepared[i] || prepared[i]->bitmapInfo.biWidth <= 0 || prepared[i]->bitmapInfo.biHeight <= 0)
      return kBadArgument;
    rows += uint64_t(prepared[i]->bitmapInfo.biHeight);
  }
  if (progress) progress->Start(rows > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rows));
  uint32_t st = 0;
  for (uint32_t i = 0; i < pageCount && !VKR_FAILED(st); ++i) {
    PageDescriptor* d = prepared[i];
    Target t;
    st = SetTags(tif, d, i, pageCount, &t);
    if (VKR_FAILED(st)) break;
    const uint32_t w = uint32_t(d->bitmapInfo.biWidth), h = uint32_t(d->bitmapInfo.biHeight);
    // Size of a page row rounded up to 4 bytes: 10 pixels of 24 bits need 32. A row source gets a
    // buffer of this size.
    const uint32_t pageRow = ((w * d->bitmapInfo.biBitCount + 31) / 32) * 4;
    uint8_t* in = static_cast<uint8_t*>(malloc(pageRow));
    uint8_t* out = static_cast<uint8_t*>(malloc(t.rowBytes + 4));
    FMT_RowSourceProc source = sources ? sources[i] : nullptr;
    if (!in || !out) st = kOutOfMemory;
    for (uint32_t y = 0; y < h && !VKR_FAILED(st); ++y) {
      if (source) {
        // The source receives no row number, so it is called once per row and must deliver the
        // rows from top to bottom.
        st = source(in, contexts ? contexts[i] : nullptr);
      } else if (d->frameBuffer) {
        DBitsData bits;
        uint8_t* p = d->frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
        if (p) {
          memcpy(in, p, (w * d->bitmapInfo.biBitCount + 7) / 8);
          st = d->frameBuffer->UnlockRow(&bits);
        } else if (!VKR_FAILED(st)) {
          st = kBadData;
        }
      } else {
        st = kBadArgument;
      }
      if (VKR_FAILED(st)) break;
      // Clears success codes other than 0 that a source or the frame buffer may return.
      st = 0;
      PackRow(t, d->pixelFormat, w, in, out);
      // Rows go out in ascending order, as compressed strips cannot be written at random.
      if (TIFFWriteScanline(tif, out, y, 0) < 0) st = kWriteFailed;
      if (!VKR_FAILED(st) && progress && !progress->Tick(1)) st = kCancelled;
    }
    free(in);
    free(out);
    // Ends the page and starts an empty directory, which is why SetTags sets the full set of tags
    // for each page. A failed or cancelled page gets no directory here.
    if (!VKR_FAILED(st) && !TIFFWriteDirectory(tif)) st = kWriteFailed;
  }
  if (progress) progress->Finish();
  return st;
}

}  // namespace ft30tif
