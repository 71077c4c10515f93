// ft30png: the PNG format plug-in, on libpng, written against the plug-in
// SDK (vkrsdk30.h) alone.
//
// Contents
//   reading     header (the page's format from colour type, depth and tRNS),
//               pixels (interlaced images in their seven passes over the
//               page's rows)
//   writing     the eight image types, compression level 'ZLEV', resolution
//   entry point parameters, GetFormat, fmt_GetDllInfo
//
// Pages: 1-bit gray and palettes of up to 2 colours as 1-bit pages, other
// palettes as 8-bit indexed pages, gray of 2 to 16 bits as 8-bit gray (16
// bits reduced to their high byte), gray with alpha, RGB as 24-bit and RGBA
// as 32-bit pages; a tRNS chunk becomes an alpha channel (gray with alpha, or
// 32 bits).  pHYs in pixels per metre becomes 'DPIX' / 'DPIY'.
//
// libpng reports errors by longjmp: every function that calls it keeps no
// object with a destructor between its setjmp and the calls.
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "../common/plugin_util.h"

namespace ft30png {
namespace {

// Both the status codes and the registration of their texts in InitModule and TermModule depend on
// this number.
constexpr plugin::Statuses kStatus{111};
constexpr uint32_t kFormatId = VKR_FOURCC('P', 'N', 'G', ' ');
constexpr uint32_t kZlev = VKR_FOURCC('Z', 'L', 'E', 'V');
// 1 << 20 is 1048576 pixels. libpng raises an error for a larger side while it reads the header,
// which OpenHeader turns into a failed open.
constexpr uint32_t kMaxSide = 1u << 20;  // user limits of width and height
// Deflate gives at most about 1032:1; with the filter byte of each row a
// page cannot hold more than 2048 times its file.
constexpr uint64_t kMaxRatio = 2048;

// ---- libpng on streams ---------------------------------------------------------------

struct ReadContext {
  DSIO* stream;
};

// libpng expects all n bytes or an error, so the loop gathers short reads. Each request is capped
// at 0x40000000 bytes to fit the 32-bit length of Read. png_error does not return: it ends in
// Fail, which jumps to the last setjmp.
void ReadData(png_structp png, png_bytep data, size_t n) {
  DSIO* s = static_cast<DSIO*>(png_get_io_ptr(png));
  while (n > 0) {
    const uint32_t chunk = n > 0x40000000u ? 0x40000000u : uint32_t(n);
    const int64_t got = s->Read(data, chunk);
    if (got <= 0) png_error(png, "read past the end of the data");
    data += got;
    n -= size_t(got);
  }
}

// The mirror of ReadData. A write that makes no progress raises the error at once, so WritePages
// learns of it through the jump.
void WriteData(png_structp png, png_bytep data, size_t n) {
  DSIO* s = static_cast<DSIO*>(png_get_io_ptr(png));
  while (n > 0) {
    const uint32_t chunk = n > 0x40000000u ? 0x40000000u : uint32_t(n);
    const int64_t put = s->Write(data, chunk);
    if (put <= 0) png_error(png, "write failed");
    data += put;
    n -= size_t(put);
  }
}

// libpng would fall back to a flush on a FILE pointer if no function were given together with
// WriteData.
void Flush(png_structp) {}
void Quiet(png_structp, png_const_charp) {}
// Replaces libpng's default handler, which prints the message first. png_longjmp uses the buffer
// behind png_jmpbuf, so that must have been set by a function that is still running.
void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Plain pointers without a destructor, as a longjmp may pass over them; the owner calls FreeReader
// on every path.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// May fail with png already created, so the caller must call FreeReader after a false result too.
bool CreateReader(Reader* r, DSIO* s) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
  if (!r->png) return false;
  r->info = png_create_info_struct(r->png);
  if (!r->info) return false;
  png_set_read_fn(r->png, s, ReadData);
  png_set_user_limits(r->png, kMaxSide, kMaxSide);
  // These two calls bound what the optional chunks of a file can cost: at most 1000 are kept, and
  // a single one may take 16 MiB.
  png_set_chunk_cache_max(r->png, 1000);
  png_set_chunk_malloc_max(r->png, 16u << 20);
  return true;
}

// Accepts a Reader at any stage, even one that was never created, and clears both pointers so that
// a second call does nothing.
void FreeReader(Reader* r) {
  if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
  r->png = nullptr;
  r->info = nullptr;
}

// What the header says, and the page it becomes.
struct Header {
  uint32_t width, height;
  // The depth as the file states it, before any transformation; GetPageInfo reports it as bits per
  // sample, so a 16-bit file shows 16 although its page has 8.
  int depth, colourType, interlace;
  bool trns;
  // The page format (1 one-bit, 2 indexed, 3 gray, 4 gray with alpha, 5 24-bit, 6 32-bit), the
  // number of palette entries or gray levels, and the image type in the numbering of the save
  // choices.
  uint32_t format, colours, type;
  VKR_RGBQUAD palette[256];
  uint32_t dpix, dpiy;
};

// Reads the header and sets the transformations that give the page's rows.
// Called after setjmp.
void ReadHeader(Reader* r, Header* h) {
  png_read_info(r->png, r->info);
  png_uint_32 w = 0, hh = 0;
  png_get_IHDR(r->png, r->info, &w, &hh, &h->depth, &h->colourType, &h->interlace, nullptr, nullptr);
  h->width = w;
  h->height = hh;
  h->trns = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
  h->colours = 0;
  h->dpix = h->dpiy = 0;
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  // A pHYs chunk without a unit gives only an aspect ratio and is ignored. 0.0254 metres make an
  // inch: 11811 per metre gives 299.9994, which rounds to 300.
  if (png_get_pHYs(r->png, r->info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER) {
    h->dpix = uint32_t(px * 0.0254 + 0.5);
    h->dpiy = uint32_t(py * 0.0254 + 0.5);
  }
  // This and the calls in the switch only register transformations; png_read_update_info at the
  // end puts them into effect for all rows.
  if (h->depth == 16) png_set_strip_16(r->png);
  switch (h->colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp pal = nullptr;
      int n = 0;
      png_get_PLTE(r->png, r->info, &pal, &n);
      // Transparency belongs to single palette entries, which an indexed page here has no place
      // for, so the picture is expanded to four bytes a pixel in the order blue, green, red,
      // alpha.
      if (h->trns) {
        png_set_palette_to_rgb(r->png);
        png_set_tRNS_to_alpha(r->png);
        png_set_bgr(r->png);
        h->format = 6, h->type = 21;
        break;
      }
      for (int i = 0; i < n && i < 256; ++i) h->palette[i] = {pal[i].blue, pal[i].green, pal[i].red, 0};
      if (h->depth == 1 && n <= 2) {
        h->format = 1, h->type = 2, h->colours = 2;
        // A file may carry a palette of one colour, yet the page has two entries; repeating the
        // first gives index 1 a defined colour.
        if (n < 2) h->palette[1] = h->palette[0];
      } else {
        // Spreads 2-bit and 4-bit indexes to one byte each, as the 8-bit page needs. The values
        // are not scaled, so they still point into the palette. The type keeps the distinction: 5
        // up to 4 bits, 9 for 8 bits.
        if (h->depth < 8) png_set_packing(r->png);
        h->format = 2, h->type = h->depth <= 4 ? 5 : 9, h->colours = uint32_t(n);
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (h->trns) {
        // Scales gray to the full range, unlike packing: a 2-bit sample 2 becomes 170. The alpha
        // byte then follows each gray byte.
        png_set_expand_gray_1_2_4_to_8(r->png);
        png_set_tRNS_to_alpha(r->png);
        h->format = 4, h->type = 11, h->colours = 256;
      } else if (h->depth == 1) {
        h->format = 1, h->type = 1, h->colours = 2;
        // In a PNG of 1-bit gray, 0 is black and 1 is white, so the packed bits go into the page
        // unchanged with this palette.
        h->palette[0] = {0, 0, 0, 0};
        h->palette[1] = {255, 255, 255, 0};
      } else {
        if (h->depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
        h->format = 3, h->type = 10, h->colours = 256;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      h->format = 4, h->type = 11, h->colours = 256;
      break;
    case PNG_COLOR_TYPE_RGB:
      // PNG stores red first, while the page's rows begin with blue.
      png_set_bgr(r->png);
      if (h->trns) {
        png_set_tRNS_to_alpha(r->png);
        h->format = 6, h->type = 21;
      } else {
        h->format = 5, h->type = 16;
      }
      break;
    default:  // RGB with alpha
      png_set_bgr(r->png);
      h->format = 6, h->type = 21;
      break;
  }
  // Must be requested before png_read_update_info, so that libpng spreads the pixels of each pass
  // over full-width rows.
  if (h->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(r->png);
  // Call once, after the last transformation: it fixes the row layout that png_read_row then
  // writes.
  png_read_update_info(r->png, r->info);
}

// ---- reading slots ---------------------------------------------------------------------

struct Handle {
  uint32_t mode;
};

uint32_t VKR_CALL Recognize(DSIO* s) {
  uint8_t b[8];
  if (!s || !plugin::ReadAll(s, b, 8)) return VKR_RANK_NONE;
  // Compares all eight signature bytes, which include line-end characters, so a file damaged by a
  // text-mode transfer is not recognized.
  return png_sig_cmp(b, 0, 8) == 0 ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

uint32_t VKR_CALL Open(uint32_t mode, void** out) {
  if (!out) return kStatus.BadArgument();
  *out = calloc(1, sizeof(Handle));
  if (!*out) return kStatus.OutOfMemory();
  static_cast<Handle*>(*out)->mode = mode;
  return 0;
}

uint32_t VKR_CALL Close(void* handle) {
  free(handle);
  return 0;
}

uint32_t VKR_CALL GetPageCount(void* handle, DSIO* s, uint32_t* count) {
  if (!handle || !s || !count) return kStatus.BadArgument();
  *count = 1;
  return 0;
}

// Reads the header of the stream into h (the reader stays open for the
// pixels when r is given).
uint32_t OpenHeader(DSIO* s, Reader* r, Header* h) {
  if (s->Seek(0, VKR_SEEK_SET) != 0) return kStatus.BadData();
  if (!CreateReader(r, s)) return kStatus.OutOfMemory();
  // Valid only until this function returns, so a caller that goes on to read pixels sets the jump
  // again. Whatever the result, the caller frees the reader.
  if (setjmp(png_jmpbuf(r->png))) return kStatus.OpenFailed();
  ReadHeader(r, h);
  // Comes before any page store is allocated, so a header that claims far more than the file can
  // hold costs nothing.
  if (plugin::TooLarge(h->width, h->height, h->format, s->GetDataSize(), kMaxRatio)) return kStatus.TooLarge();
  return 0;
}

uint32_t VKR_CALL GetPageInfo(void* handle, uint32_t page, DSIO* s, PageDescriptor* d) {
  if (!handle || !s || !d) return kStatus.BadArgument();
  if (page != 0) return kStatus.BadPage();
  Reader r;
  // Zeroed on allocation, so palette entries that the file does not define are black.
  Header* h = static_cast<Header*>(calloc(1, sizeof(Header)));
  if (!h) return kStatus.OutOfMemory();
  uint32_t st = OpenHeader(s, &r, h);
  FreeReader(&r);
  if (!VKR_FAILED(st)) {
    plugin::SetHeader(d, h->format, h->width, h->height, h->colours);
    // Formats 1 and 2 are the ones whose colours come from the palette in h.
    if (h->format <= 2) memcpy(d->palette, h->palette, sizeof(VKR_RGBQUAD) * (h->colours ? h->colours : 1));
    // The DPI pairs come last, so a count of 3 drops them when the file has no usable pHYs chunk.
    const uint32_t pairs[][2] = {{VKR_FOURCC('F', 'M', 'T', ' '), kFormatId},
                                 {VKR_FOURCC('I', 'T', 'Y', 'P'), h->type},
                                 {VKR_FOURCC('B', 'P', 'P', ' '), uint32_t(h->depth)},
                                 {VKR_FOURCC('D', 'P', 'I', 'X'), h->dpix},
                                 {VKR_FOURCC('D', 'P', 'I', 'Y'), h->dpiy}};
    if (!plugin::SetLongs(d, pairs, h->dpix ? 5 : 3)) st = kStatus.OutOfMemory();
  }
  free(h);
  return st;
}

// Rows of every pass into the frame buffer; after setjmp.
uint32_t ReadRows(Reader* r, const Header* h, DFrameBuffer* fb, DCallback* progress, volatile uint32_t* locked,
                  DBitsData* bits) {
  // Returns 7 for an interlaced image; repeating the request made in ReadHeader does no harm. The
  // progress total counts every pass, so 100 rows announce 700 ticks.
  const int passes = h->interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(r->png) : 1;
  if (progress) progress->Start(h->height * uint32_t(passes));
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < h->height; ++y) {
      uint32_t st = 0;
      // Each pass of an interlaced image adds its pixels to what earlier passes left in the row,
      // so the old contents must be readable. With a single pass the row is simply overwritten.
      uint8_t* row = fb->LockRow(y, passes > 1 ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE, bits, &st);
      if (!row) return VKR_FAILED(st) ? st : kStatus.BadData();
      *locked = 1;
      // The one call in the loop that can jump out. locked is 1 around it so that DecodePage knows
      // whether to release the row.
      png_read_row(r->png, row, nullptr);
      *locked = 0;
      st = fb->UnlockRow(bits);
      if (VKR_FAILED(st)) return st;
      if (progress && !progress->Tick(1)) return plugin::kCancelled;
    }
  }
  if (progress) progress->Finish();
  return 0;
}

uint32_t VKR_CALL DecodePage(void* handle, uint32_t page, DSIO* s, PageDescriptor* d, ConversionStepList*,
                             DCallback* progress) {
  if (!handle || !s || !d || !d->frameBuffer) return kStatus.BadArgument();
  if (page != 0) return kStatus.BadPage();
  Reader r;
  Header* h = static_cast<Header*>(calloc(1, sizeof(Header)));
  if (!h) return kStatus.OutOfMemory();
  uint32_t st = OpenHeader(s, &r, h);
  DFrameBuffer* fb = d->frameBuffer;
  const uint32_t bpp = plugin::BitsOfFormat(h->format);
  // Width 0 means the frame buffer has no store yet. An existing store must match exactly, as
  // png_read_row fills a row of the size the header dictates.
  if (!VKR_FAILED(st) && fb->GetWidth() == 0) st = fb->InitStore(h->width, h->height, bpp, 4);
  if (!VKR_FAILED(st) && (fb->GetWidth() != h->width || fb->GetHeight() != h->height || fb->GetBPP() != bpp))
    st = kStatus.BadArgument();
  if (!VKR_FAILED(st)) {
    // Volatile so that its value survives the longjmp; r and h are not changed after the setjmp
    // and need no such care.
    volatile uint32_t locked = 0;
    DBitsData bits;
    if (setjmp(png_jmpbuf(r.png))) {
      if (locked) fb->UnlockRow(&bits);
      st = kStatus.BadData();
    } else {
      st = ReadRows(&r, h, fb, progress, &locked, &bits);
    }
  }
  FreeReader(&r);
  free(h);
  return st;
}

// ---- writing ---------------------------------------------------------------------------

uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor**, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t* statuses) {
  if (!pageCount || !prepared || !statuses) return kStatus.BadArgument();
  // One page a file.
  if (pageCount > 1) statuses[1] = VKR_SAVE_STOP_HERE;
  PageDescriptor* d = prepared[0];
  if (!d) return kStatus.BadArgument();
  uint32_t st = 0;
  if (!plugin::PrepareTarget(d, plugin::GetLong(d, VKR_FOURCC('I', 'T', 'Y', 'P'), 16), steps ? steps[0] : nullptr,
                             &st))
    return kStatus.BadType();
  return st;
}

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// The whole file; after setjmp.
uint32_t WriteImage(Writer* w, PageDescriptor* d, FMT_RowSourceProc source, void* context, DCallback* progress,
                    uint8_t* row) {
  const uint32_t width = uint32_t(d->bitmapInfo.biWidth), height = uint32_t(d->bitmapInfo.biHeight);
  int colourType = PNG_COLOR_TYPE_RGB, depth = 8;
  switch (d->pixelFormat) {
    case 1: {
      const VKR_RGBQUAD* p = d->palette;
      // Index 0 black and index 1 white is just what 1-bit gray means in PNG, so no palette is
      // needed. Any other pair, including white before black, is written as a palette with the
      // bits unchanged.
      const bool bw = p[0].rgbRed == 0 && p[0].rgbGreen == 0 && p[0].rgbBlue == 0 && p[1].rgbRed == 255 &&
                      p[1].rgbGreen == 255 && p[1].rgbBlue == 255;
      colourType = bw ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE, depth = 1;
      break;
    }
    case 2:
      // Up to 16 colours go out as 4 bits a pixel and the rows are packed below; more take a byte
      // each.
      colourType = PNG_COLOR_TYPE_PALETTE, depth = d->bitmapInfo.biClrUsed <= 16 ? 4 : 8;
      break;
    case 3: colourType = PNG_COLOR_TYPE_GRAY; break;
    case 4: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 5: colourType = PNG_COLOR_TYPE_RGB; break;
    case 6: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: return kStatus.BadType();
  }
  png_set_IHDR(w->png, w->info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[256];
    // Writes the full table for the depth, 16 or 256 entries, even if fewer are in use: 10 colours
    // still give 16 entries. d->palette must therefore hold that many.
    const uint32_t n = d->pixelFormat == 1 ? 2 : (1u << depth);
    for (uint32_t i = 0; i < n; ++i) pal[i] = {d->palette[i].rgbRed, d->palette[i].rgbGreen, d->palette[i].rgbBlue};
    png_set_PLTE(w->png, w->info, pal, int(n));
  }
  const uint32_t dpix = plugin::GetLong(d, VKR_FOURCC('D', 'P', 'I', 'X'), 0);
  const uint32_t dpiy = plugin::GetLong(d, VKR_FOURCC('D', 'P', 'I', 'Y'), dpix);
  // A missing direction takes the other. 96 DPI gives 3779.53 per metre, stored as 3780, and
  // ReadHeader turns that back into 96.
  if (dpix || dpiy)
    png_set_pHYs(w->png, w->info, png_uint_32((dpix ? dpix : dpiy) / 0.0254 + 0.5),
                 png_uint_32((dpiy ? dpiy : dpix) / 0.0254 + 0.5), PNG_RESOLUTION_METER);
  const uint32_t level = plugin::GetLong(d, kZlev, 6);
  // 0 is a valid level and stores without compression; anything above 9 falls back to 6. The level
  // must be set before the first data is compressed.
  png_set_compression_level(w->png, level > 9 ? 6 : int(level));
  png_write_info(w->png, w->info);
  // The page holds blue first and the file red first; this has to be set before the first row.
  // Alpha stays in fourth place.
  if (d->pixelFormat >= 5) png_set_bgr(w->png);
  if (progress) progress->Start(height);
  // Two indexes per byte, the left pixel in the high half. Packing in place works because byte x /
  // 2 is written after pixels x and x + 1 have been read. For a width of 5, the indexes 1 2 3 4 5
  // become 12 34 50 in hex, the last half byte being filled with 0.
  const bool pack4 = d->pixelFormat == 2 && depth == 4;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t st = plugin::NextRow(d, source, context, y, row, kStatus.BadData());
    if (VKR_FAILED(st)) return st;
    if (pack4)
      for (uint32_t x = 0; x < width; x += 2)
        row[x / 2] = uint8_t((row[x] & 15) << 4 | (x + 1 < width ? row[x + 1] & 15 : 0));
    png_write_row(w->png, row);
    // A cancel or a failed row returns without png_write_end; what has been written so far stays
    // in the stream, and WritePages frees the writer.
    if (progress && !progress->Tick(1)) return plugin::kCancelled;
  }
  png_write_end(w->png, w->info);
  if (progress) progress->Finish();
  return 0;
}

uint32_t VKR_CALL WritePages(void* handle, DSIO* s, PageDescriptor** prepared, FMT_RowSourceProc* sources,
                             void** contexts, uint32_t pageCount, DCallback* progress) {
  if (!handle || !s || !prepared || !pageCount || !prepared[0]) return kStatus.BadArgument();
  PageDescriptor* d = prepared[0];
  if (d->bitmapInfo.biWidth <= 0 || d->bitmapInfo.biHeight <= 0) return kStatus.BadArgument();
  // Allocated before the setjmp and left alone afterwards, so the free at the end sees the right
  // pointer after a jump too.
  uint8_t* row = static_cast<uint8_t*>(malloc(plugin::PaddedRow(d) + 8));
  if (!row) return kStatus.OutOfMemory();
  Writer w;
  uint32_t st = 0;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    st = kStatus.OutOfMemory();
  } else if (setjmp(png_jmpbuf(w.png))) {
    st = kStatus.WriteFailed();
  } else {
    png_set_write_fn(w.png, s, WriteData, Flush);
    st = WriteImage(&w, d, sources ? sources[0] : nullptr, contexts ? contexts[0] : nullptr, progress, row);
  }
  if (w.png) png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
  free(row);
  return st;
}

// ---- parameters and entry point ---------------------------------------------------------

const uint32_t kDitherDefault = 1;
const FormatNamedChoice kDitherChoices[] = {{0, PLUGIN_W("No")}, {1, PLUGIN_W("Yes")}};
// Offered as a sub-parameter of the four types with a palette, where reducing the colours can need
// dithering.
const FormatParameter kPaletteSub[] = {
    {VKR_FOURCC('D', 'I', 'T', 'H'), 2, VKR_PARAMKIND_NAMED, &kDitherDefault, kDitherChoices, PLUGIN_W("Dither")},
};
// These ids are the same types that ReadHeader assigns, so a page read from a PNG can be saved
// again with its own type.
const FormatNamedSubChoice kTypeChoices[] = {
    {1, 1, kPaletteSub, PLUGIN_W("1 (Mono)")},         {2, 1, kPaletteSub, PLUGIN_W("1 (Indexed)")},
    {5, 1, kPaletteSub, PLUGIN_W("4 (Indexed)")},      {9, 1, kPaletteSub, PLUGIN_W("8 (Indexed)")},
    {10, 0, nullptr, PLUGIN_W("8 (Gray)")},            {11, 0, nullptr, PLUGIN_W("16 (Gray with alpha)")},
    {16, 0, nullptr, PLUGIN_W("24 (True-Color)")},     {21, 0, nullptr, PLUGIN_W("32 (True-Color)")},
};
const uint32_t kTypeDefault = 16;
// Equal to the fallback in WriteImage, so a page without the value is compressed as the list
// promises.
const uint32_t kLevelDefault = 6;
const FormatLongRange kLevelRange[] = {{0, 9}};
const uint32_t kDpiDefault = 96;
// Wider than a 16-bit field would allow: pHYs holds 31 bits, and 100000 DPI is about 3.9 million
// per metre.
const FormatLongRange kDpiRange[] = {{1, 100000}};
const FormatParameter kSaveParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), sizeof kTypeChoices / sizeof kTypeChoices[0], VKR_PARAMKIND_NAMED_SUB,
     &kTypeDefault, kTypeChoices, PLUGIN_W("Image type")},
    {kZlev, 1, VKR_PARAMKIND_LONG_RANGES, &kLevelDefault, kLevelRange, PLUGIN_W("Compression level")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI y")},
};
const uint32_t kOpenTypes[] = {1, 2, 5, 9, 10, 11, 16, 21};
const FormatLongRange kAnyRange[] = {{0, 0x7FFFFFFF}};
// Describes the values that GetPageInfo sets on a page; they have no defaults, hence the null
// pointers.
const FormatParameter kOpenParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), sizeof kOpenTypes / sizeof kOpenTypes[0], VKR_PARAMKIND_U32, nullptr, kOpenTypes,
     PLUGIN_W("Image type")},
    {VKR_FOURCC('B', 'P', 'P', ' '), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("Bits per sample")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI y")},
};

uint32_t VKR_CALL GetParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  return plugin::FillParams(buffer, size, forOpen, kOpenParams, kSaveParams);
}

// Pairs of page format and image type. Each of the six formats has a type that keeps its layout,
// so gray with alpha (4) goes to 11 and 32-bit (6) to 21.
const FormatDefaultType kDefaultTypes[] = {{1, 1}, {2, 9}, {3, 10}, {4, 11}, {5, 16}, {6, 21}};
const FormatTypeMapEntry kTypeMap[] = {{19, 16}, {20, 16}};

const plugin::FormatDescription kFormat = plugin::Describe(
    kFormatId, PLUGIN_W("PNG - Portable Network Graphics"), PLUGIN_W("*.png"),
    PLUGIN_W("PNG Files"), PLUGIN_W("image/png"), kDefaultTypes, kTypeMap, 16, GetParams,
    {0, 0, Recognize, Open, Close, GetPageCount, GetPageInfo, DecodePage,
     nullptr, PrepareSave, WritePages, nullptr, nullptr, nullptr});

uint32_t VKR_CALL GetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions* vec) {
  return plugin::DescribeFormat(kFormat, kStatus, index, info, fn, vec);
}

uint32_t VKR_CALL InitModule(FormatDllInfo*) {
  plugin::RegisterTexts(kStatus.facility, "FormatPng");
  return 0;
}

uint32_t VKR_CALL TermModule(FormatDllInfo*) {
  UnRegisterFacilityErrorInfo(kStatus.facility);
  return 0;
}

}  // namespace
}  // namespace ft30png

VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info) {
  return plugin::DescribeModule(info, ft30png::kStatus, PLUGIN_W("PNG (libpng)"),
                                ft30png::InitModule, ft30png::TermModule, ft30png::GetFormat);
}
