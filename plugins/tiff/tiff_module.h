// The TIFF plug-in's shared pieces: status codes, the per-operation handle,
// the page layouts the reader knows, and the slots of each part.
#ifndef FT30TIF_TIFF_MODULE_H
#define FT30TIF_TIFF_MODULE_H

#include <stdint.h>

#include <tiffio.h>

#include "../common/plugin_util.h"
#include "vkrsdk30.h"

namespace ft30tif {

// ---- status codes ------------------------------------------------------------

constexpr uint32_t kFacility = 110;
constexpr plugin::Statuses kStatus{kFacility};
constexpr uint32_t kBadArgument = kStatus.BadArgument();
constexpr uint32_t kBadData = kStatus.BadData();          // libtiff could not read the data
constexpr uint32_t kBadPage = kStatus.BadPage();          // no such page
constexpr uint32_t kNoFormat = kStatus.NoFormat();
constexpr uint32_t kOpenFailed = kStatus.OpenFailed();    // the file is no readable TIFF: ends a load
constexpr uint32_t kUnsupported = kStatus.Unsupported();  // a page of a kind the reader does not take: skipped
constexpr uint32_t kTooLarge = kStatus.TooLarge();        // a page whose pixels would not fit the limits
constexpr uint32_t kWriteFailed = kStatus.WriteFailed();
constexpr uint32_t kBadType = kStatus.BadType();          // saving with an image type TIFF cannot store
constexpr uint32_t kBadChain = kStatus.Error(18);         // page chain damaged (loop, offset outside the file)
constexpr uint32_t kOutOfMemory = kStatus.OutOfMemory();
constexpr uint32_t kCancelled = plugin::kCancelled;

constexpr uint32_t kFormatId = VKR_FOURCC('T', 'I', 'F', 'F');
constexpr uint32_t kMaxPages = 65535;

// Image types ('ITYP') the module reads and writes.
constexpr uint32_t kTypeMono = 1;      // bilevel
constexpr uint32_t kTypeIndexed4 = 5;  // 4-bit palette
constexpr uint32_t kTypeIndexed8 = 9;  // 8-bit palette
constexpr uint32_t kTypeGray = 10;     // 8-bit gray
constexpr uint32_t kTypeGrayAlpha = 11;
constexpr uint32_t kTypeRgb = 16;
constexpr uint32_t kTypeRgba = 21;

// ---- reading ---------------------------------------------------------------------

// How a page's samples reach the page's pixel format.
enum class Layout {
  Bilevel,    // 1 bit gray: rows as they are (format 1)
  Palette1,   // 1-bit palette: rows as they are (format 1)
  Palette,    // 2, 4, 8-bit palette: indices (format 2)
  Gray,       // 2, 4, 8, 16-bit gray (format 3)
  GrayAlpha,  // 8, 16-bit gray + alpha (format 4)
  Rgb,        // 8, 16-bit RGB, contiguous, extra samples dropped (format 5)
  Rgba,       // 8, 16-bit RGB + alpha, contiguous (format 6)
  Generic,    // anything else libtiff's RGBA reader takes: format 5, or 6 with alpha
};

struct PageLayout {
  Layout layout;
  uint32_t width, height;
  uint16_t bits, samples, photometric, compression, planar;
  bool minIsWhite;
  bool associatedAlpha;
  bool alpha;        // Generic: the page keeps an alpha channel
  uint32_t format;   // pixel format of the page
  uint32_t paletteCount;
};

// Reads the current directory's tags.  kUnsupported for pages the reader
// does not take, kTooLarge for pages beyond the limits.
uint32_t DescribePage(TIFF* tif, int64_t fileSize, PageLayout* out);
// Header of the current directory into the page descriptor (format, size,
// palette, parameters).
uint32_t FillPageInfo(TIFF* tif, uint32_t page, const PageLayout& l, PageDescriptor* d);
// Pixels of the current directory into the descriptor's frame buffer.
uint32_t DecodeCurrent(TIFF* tif, const PageLayout& l, PageDescriptor* d, DCallback* progress);

// ---- writing ---------------------------------------------------------------------

uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor** sources, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t* statuses);
// Writes the prepared pages as directories of tif, each ended with TIFFWriteDirectory.
uint32_t WritePagesTo(TIFF* tif, PageDescriptor** prepared, FMT_RowSourceProc* sources, void** contexts,
                      uint32_t pageCount, DCallback* progress);

// ---- editing in the file -----------------------------------------------------------

// The page chain: offsets of the first-level directories in file order.
struct Chain {
  bool big;          // BigTIFF (8-byte offsets)
  bool bigEndian;
  uint64_t* ifds;
  uint32_t count;
};
uint32_t ReadChain(DSIO* s, Chain* c);
void FreeChain(Chain* c);
// Rewrites the links so that the directories follow in order[0..count).
uint32_t WriteChain(DSIO* s, const Chain& c, const uint64_t* order, uint32_t count);

}  // namespace ft30tif

#endif
