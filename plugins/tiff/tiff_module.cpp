// ft30tif: the TIFF format plug-in, on libtiff, written against the plug-in
// SDK (vkrsdk30.h) alone.
//
// Contents
//   handle        one libtiff file per operation, opened on the stream
//   reading       Recognize, Open, Close, GetPageCount, GetPageInfo, DecodePage
//   writing       WritePages, InsertPages (PrepareSave: tiff_write.cpp)
//   editing       DeletePages, MovePages (the chain: tiff_edit.cpp)
//   parameters    the open and save descriptors
//   entry point   GetFormat, fmt_GetDllInfo
//
// Reads bilevel, 1/2/4/8-bit palette, 2/4/8/16-bit gray (16 bits reduced to
// 8), gray with alpha, RGB and RGBA of 8 and 16 bits, and through libtiff's
// RGBA reader every other kind it takes (CMYK, YCbCr, old-style JPEG, ...),
// with every compression libtiff is built with, strips or tiles, every page.
// Writes the image types of tiff_write.cpp, one directory per page.
#include <stdlib.h>
#include <string.h>

#include "tiff_module.h"
#include "tiff_stream.h"

namespace ft30tif {
namespace {

// ---- handle ------------------------------------------------------------------------

struct Handle {
  uint32_t mode;
  DSIO* stream;  // the stream tif reads, or null
  // Owned by the handle and opened on demand by Ensure; null until then and after CloseTiff.
  TIFF* tif;
};

// Clears both fields, so the next Ensure opens afresh and a second call does nothing.
void CloseTiff(Handle* h) {
  if (h->tif) TIFFClose(h->tif);
  h->tif = nullptr;
  h->stream = nullptr;
}

// libtiff open for reading on s (reopened when the stream changed).
uint32_t Ensure(Handle* h, DSIO* s) {
  // Only the stream pointer is compared, so successive calls on one stream share a single open
  // TIFF. If reopening fails, both fields stay null and the next call tries again.
  if (h->tif && h->stream == s) return 0;
  CloseTiff(h);
  h->tif = OpenOnStream(s, "r");
  if (!h->tif) return kOpenFailed;
  h->stream = s;
  return 0;
}

// Needs a successful Ensure first, as it uses both tif and stream. It makes the zero-based page
// libtiff's current directory, which is the one FillPageInfo and DecodeCurrent then work on. The
// limit is tested before the cast, so an oversized index is refused before it is converted to
// tdir_t.
uint32_t Select(Handle* h, uint32_t page, PageLayout* l) {
  if (page >= kMaxPages || !TIFFSetDirectory(h->tif, tdir_t(page))) return kBadPage;
  return DescribePage(h->tif, h->stream->GetDataSize(), l);
}

// ---- reading -------------------------------------------------------------------------

uint32_t VKR_CALL Recognize(DSIO* s) {
  // Reads from the current position without seeking, so the stream must stand at its start. The
  // version is 42 for classic TIFF and 43 for BigTIFF, stored in the order the first two letters
  // announce: "II" is followed by 42, 0 and "MM" by 0, 42. A stream shorter than four bytes is not
  // recognized.
  uint8_t b[4];
  if (!s || s->Read(b, 4) != 4) return VKR_RANK_NONE;
  const bool ii = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
  const bool mm = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return ii || mm ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

// No stream is involved yet; the reading calls each pass one, and Ensure opens it. The zeroed
// memory from calloc matters, because Ensure and CloseTiff take a null tif to mean that nothing is
// open. On failure *out is null, provided out itself was given.
uint32_t VKR_CALL Open(uint32_t mode, void** out) {
  if (!out) return kBadArgument;
  *out = nullptr;
  Handle* h = static_cast<Handle*>(calloc(1, sizeof(Handle)));
  if (!h) return kOutOfMemory;
  h->mode = mode;
  *out = h;
  return 0;
}

// A null handle is accepted and counts as success.
uint32_t VKR_CALL Close(void* handle) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h) return 0;
  CloseTiff(h);
  free(h);
  return 0;
}

// The count is capped at kMaxPages, the same limit Select applies, so no index below the reported
// count is refused for being too large. A file without directories is reported as kOpenFailed
// rather than as zero pages.
uint32_t VKR_CALL GetPageCount(void* handle, DSIO* s, uint32_t* count) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !count) return kBadArgument;
  uint32_t st = Ensure(h, s);
  if (VKR_FAILED(st)) return st;
  const tdir_t n = TIFFNumberOfDirectories(h->tif);
  *count = n > kMaxPages ? kMaxPages : uint32_t(n);
  return *count ? 0 : kOpenFailed;
}

// Each call selects its page again, so pages can be asked for in any order and mixed with
// DecodePage calls on the same handle.
uint32_t VKR_CALL GetPageInfo(void* handle, uint32_t page, DSIO* s, PageDescriptor* d) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !d) return kBadArgument;
  uint32_t st = Ensure(h, s);
  if (VKR_FAILED(st)) return st;
  PageLayout l;
  st = Select(h, page, &l);
  if (VKR_FAILED(st)) return st;
  return FillPageInfo(h->tif, page, l, d);
}

// The layout is worked out anew from the directory, so nothing is carried over from an earlier
// GetPageInfo. The conversion step list is not used.
uint32_t VKR_CALL DecodePage(void* handle, uint32_t page, DSIO* s, PageDescriptor* d, ConversionStepList*,
                             DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !d) return kBadArgument;
  uint32_t st = Ensure(h, s);
  if (VKR_FAILED(st)) return st;
  PageLayout l;
  st = Select(h, page, &l);
  if (VKR_FAILED(st)) return st;
  return DecodeCurrent(h->tif, l, d, progress);
}

// ---- writing -------------------------------------------------------------------------

// BigTIFF when the pixels of the pages come near the 4 GiB of classic TIFF.
const char* WriteMode(PageDescriptor** prepared, uint32_t count) {
  // The sum is a deliberate overestimate: biBitCount / 8 + 1 counts 4 bytes for a 24-bit pixel and
  // 1 byte for a 1-bit pixel. Sizes of zero or less add nothing, since a negative value cast to
  // uint64_t would become enormous. Null pages are skipped.
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (prepared[i])
      bytes += uint64_t(prepared[i]->bitmapInfo.biWidth > 0 ? prepared[i]->bitmapInfo.biWidth : 0) *
               uint64_t(prepared[i]->bitmapInfo.biHeight > 0 ? prepared[i]->bitmapInfo.biHeight : 0) *
               (prepared[i]->bitmapInfo.biBitCount / 8 + 1);
  // The limit of 3 GiB leaves room for directories and other overhead below the 4 GiB that 32-bit
  // offsets can reach. A 24-bit page of 30000 x 30000 counts as 3,600,000,000 bytes, above the
  // limit of 3,221,225,472, and selects "w8".
  return bytes > (uint64_t(3) << 30) ? "w8" : "w";
}

// Writes through a TIFF of its own; the handle is only checked for null, and its reading state is
// not used.
uint32_t VKR_CALL WritePages(void* handle, DSIO* s, PageDescriptor** prepared, FMT_RowSourceProc* sources,
                             void** contexts, uint32_t pageCount, DCallback* progress) {
  if (!handle || !s || !prepared || pageCount == 0) return kBadArgument;
  // Emptying the stream first keeps the tail of a longer old file from remaining behind the new
  // data.
  if (VKR_FAILED(s->SetDataSize(0))) return kWriteFailed;
  TIFF* tif = OpenOnStream(s, WriteMode(prepared, pageCount));
  if (!tif) return kWriteFailed;
  uint32_t st = WritePagesTo(tif, prepared, sources, contexts, pageCount, progress);
  // Closed whether or not the pages were written, and the result of WritePagesTo is what the
  // caller gets.
  TIFFClose(tif);
  return st;
}

// Works in three steps: record the existing chain, let libtiff append the new pages at its end,
// then read the chain again and relink it with the new directories at position. A position past
// the last page appends.
uint32_t VKR_CALL InsertPages(void* handle, uint32_t position, DSIO* s, PageDescriptor** prepared,
                              FMT_RowSourceProc* sources, void** contexts, uint32_t pageCount, DCallback* progress) {
  if (!handle || !s || !prepared || pageCount == 0) return kBadArgument;
  Chain before;
  uint32_t st = ReadChain(s, &before);
  // Added in 64 bits so that a huge pageCount cannot wrap round and pass the limit. The test comes
  // before anything is written.
  if (!VKR_FAILED(st) && uint64_t(before.count) + pageCount > kMaxPages) st = kBadArgument;
  if (VKR_FAILED(st)) {
    FreeChain(&before);
    return st;
  }
  // Append mode leaves the existing directories where they are, so the offsets in before.ifds
  // still hold afterwards.
  TIFF* tif = OpenOnStream(s, "a");
  if (!tif) {
    FreeChain(&before);
    return kWriteFailed;
  }
  st = WritePagesTo(tif, prepared, sources, contexts, pageCount, progress);
  // The file must be closed before the chain is read again, because libtiff may still hold data
  // that it writes only on closing.
  TIFFClose(tif);
  Chain after;
  if (!VKR_FAILED(st)) st = ReadChain(s, &after);
  // The relinking below takes the entries from before.count onward as the new pages, which holds
  // only if exactly pageCount directories were added.
  if (!VKR_FAILED(st) && after.count != before.count + pageCount) st = kBadChain;
  if (!VKR_FAILED(st)) {
    // The appended directories come last; link them in at the position.
    if (position > before.count) position = before.count;
    uint64_t* order = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * after.count));
    if (!order) {
      st = kOutOfMemory;
    } else {
      // With pages A B C, position 1 and new pages X Y, after.ifds holds A B C X Y and order
      // becomes A X Y B C. The three loops together fill exactly after.count entries.
      uint32_t k = 0;
      for (uint32_t i = 0; i < position; ++i) order[k++] = before.ifds[i];
      for (uint32_t i = 0; i < pageCount; ++i) order[k++] = after.ifds[before.count + i];
      for (uint32_t i = position; i < before.count; ++i) order[k++] = before.ifds[i];
      st = WriteChain(s, after, order, k);
      free(order);
    }
  }
  FreeChain(&before);
  FreeChain(&after);
  return st;
}

// ---- editing -------------------------------------------------------------------------

uint32_t VKR_CALL DeletePages(void* handle, uint32_t first, uint32_t count, DSIO* s, DCallback*) {
  if (!handle || !s) return kBadArgument;
  Chain c;
  uint32_t st = ReadChain(s, &c);
  // Testing first before the subtraction keeps c.count - first from wrapping. Of 5 pages, first 3
  // with count 3 fails because 3 > 2.
  if (!VKR_FAILED(st) && (first >= c.count || count > c.count - first || count == 0)) st = kBadPage;
  if (!VKR_FAILED(st)) {
    // The list is compacted in place; k never passes i, so no offset is overwritten before it is
    // read. Deleting all pages leaves k at 0, which WriteChain refuses with kBadPage before it
    // writes anything.
    uint32_t k = 0;
    for (uint32_t i = 0; i < c.count; ++i)
      if (i < first || i >= first + count) c.ifds[k++] = c.ifds[i];
    st = WriteChain(s, c, c.ifds, k);
  }
  FreeChain(&c);
  return st;
}

// Moves count pages starting at first so that they start at index target
// of the resulting file.
uint32_t VKR_CALL MovePages(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO* s, DCallback*) {
  if (!handle || !s) return kBadArgument;
  Chain c;
  uint32_t st = ReadChain(s, &c);
  // Valid even when ReadChain failed, since it clears the struct before anything else.
  const uint32_t n = c.count;
  // The target counts positions in the result, so its highest value is n - count, which puts the
  // block at the end. With 5 pages and 2 to move, targets 0 to 3 are allowed.
  if (!VKR_FAILED(st) && (first >= n || count == 0 || count > n - first || target > n - count)) st = kBadPage;
  uint64_t* order = nullptr;
  if (!VKR_FAILED(st)) {
    order = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * n));
    if (!order) st = kOutOfMemory;
  }
  if (!VKR_FAILED(st)) {
    // Here stayed counts the pages outside the block, and the block goes in just before the one
    // whose number equals target. Moving B C of A B C D E to target 2 writes A, D, then B C before
    // E, giving A D B C E with B at index 2.
    uint32_t k = 0, stayed = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (i >= first && i < first + count) continue;
      if (stayed++ == target)
        for (uint32_t j = 0; j < count; ++j) order[k++] = c.ifds[first + j];
      order[k++] = c.ifds[i];
    }
    // Entries are still missing only when no remaining page had the number target, that is when
    // the block belongs at the end. Target 3 in the same example gives A D E B C. Moving all pages
    // to target 0 also ends here, as every page was skipped above.
    if (k < n)
      for (uint32_t j = 0; j < count; ++j) order[k++] = c.ifds[first + j];
    st = WriteChain(s, c, order, n);
  }
  // Still null if a check or the allocation failed, which free accepts.
  free(order);
  FreeChain(&c);
  return st;
}

// ---- parameters -------------------------------------------------------------------

const uint32_t kMonoCompressionDefault = COMPRESSION_CCITTFAX4;
const uint32_t kCompressionDefault = COMPRESSION_LZW;
const uint32_t kDitherDefault = 1;
const FormatNamedChoice kMonoCompressions[] = {
    {COMPRESSION_NONE, PLUGIN_W("None")},          {COMPRESSION_PACKBITS, PLUGIN_W("PackBits")},
    {COMPRESSION_LZW, PLUGIN_W("LZW")},            {COMPRESSION_ADOBE_DEFLATE, PLUGIN_W("Deflate")},
    {COMPRESSION_CCITTFAX3, PLUGIN_W("CCITT G3")}, {COMPRESSION_CCITTFAX4, PLUGIN_W("CCITT G4")},
};
// The CCITT codings are left out because they can hold only bilevel images; they are offered
// through kMonoCompressions alone.
const FormatNamedChoice kCompressions[] = {
    {COMPRESSION_NONE, PLUGIN_W("None")},
    {COMPRESSION_PACKBITS, PLUGIN_W("PackBits")},
    {COMPRESSION_LZW, PLUGIN_W("LZW")},
    {COMPRESSION_ADOBE_DEFLATE, PLUGIN_W("Deflate")},
};
const FormatNamedChoice kDitherChoices[] = {{0, PLUGIN_W("No")}, {1, PLUGIN_W("Yes")}};
// The table argument must be a real array, since its length comes from sizeof, and dflt must be a
// named constant, since its address is stored.
#define TIF_COMP(table, dflt) \
  {VKR_FOURCC('C', 'O', 'M', 'P'), sizeof table / sizeof table[0], VKR_PARAMKIND_NAMED, &dflt, table, PLUGIN_W("Compression")}
// The 2 is the length of kDitherChoices and has to change with it.
#define TIF_DITH {VKR_FOURCC('D', 'I', 'T', 'H'), 2, VKR_PARAMKIND_NAMED, &kDitherDefault, kDitherChoices, PLUGIN_W("Dither")}
// Image types with a palette or only two colors offer compression and dithering, the others
// compression only. The bilevel list defaults to CCITT G4, the other two to LZW.
const FormatParameter kMonoSub[] = {TIF_COMP(kMonoCompressions, kMonoCompressionDefault), TIF_DITH};
const FormatParameter kIndexedSub[] = {TIF_COMP(kCompressions, kCompressionDefault), TIF_DITH};
const FormatParameter kPlainSub[] = {TIF_COMP(kCompressions, kCompressionDefault)};
// The second value is the number of entries in the sub-parameter array beside it: 2 for kMonoSub
// and kIndexedSub, 1 for kPlainSub. It must follow any change to those arrays, as a bare pointer
// carries no length.
const FormatNamedSubChoice kTypeChoices[] = {
    {kTypeMono, 2, kMonoSub, PLUGIN_W("1 (Mono)")},
    {2, 2, kMonoSub, PLUGIN_W("1 (Indexed)")},
    {kTypeIndexed4, 2, kIndexedSub, PLUGIN_W("4 (Indexed)")},
    {kTypeIndexed8, 2, kIndexedSub, PLUGIN_W("8 (Indexed)")},
    {kTypeGray, 1, kPlainSub, PLUGIN_W("8 (Gray)")},
    {kTypeGrayAlpha, 1, kPlainSub, PLUGIN_W("16 (Gray with alpha)")},
    {kTypeRgb, 1, kPlainSub, PLUGIN_W("24 (True-Color)")},
    {kTypeRgba, 1, kPlainSub, PLUGIN_W("32 (True-Color)")},
};
const uint32_t kTypeDefault = kTypeRgb;
const uint32_t kDpiDefault = 300;
const FormatLongRange kDpiRange[] = {{1, 100000}};
const FormatParameter kSaveParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), sizeof kTypeChoices / sizeof kTypeChoices[0], VKR_PARAMKIND_NAMED_SUB,
     &kTypeDefault, kTypeChoices, PLUGIN_W("Image type")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI y")},
};
// Lists the same type values as kTypeChoices, so a type added for saving that can also be read
// belongs in both.
const uint32_t kOpenTypes[] = {kTypeMono, 2, kTypeIndexed4, kTypeIndexed8, kTypeGray, kTypeGrayAlpha, kTypeRgb, kTypeRgba};
// Pages are numbered from zero, so the last valid index is kMaxPages - 1, in line with the test in
// Select.
const FormatLongRange kPageRange[] = {{0, int32_t(kMaxPages) - 1}};
const FormatLongRange kAnyRange[] = {{0, 0x7FFFFFFF}};
// These entries have no default, unlike the save parameters, and give only the values or ranges
// that can occur.
const FormatParameter kOpenParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), sizeof kOpenTypes / sizeof kOpenTypes[0], VKR_PARAMKIND_U32, nullptr, kOpenTypes,
     PLUGIN_W("Image type")},
    {VKR_FOURCC('P', 'A', 'G', 'E'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kPageRange, PLUGIN_W("Page")},
    {VKR_FOURCC('C', 'O', 'M', 'P'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("Compression")},
    {VKR_FOURCC('B', 'P', 'P', ' '), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("Bits per pixel")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI y")},
};

uint32_t VKR_CALL GetParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  return plugin::FillParams(buffer, size, forOpen, kOpenParams, kSaveParams);
}

// ---- entry point ----------------------------------------------------------------------

const FormatDefaultType kDefaultTypes[] = {{1, kTypeMono}, {2, kTypeIndexed8}, {3, kTypeGray},
                                           {4, kTypeGrayAlpha}, {5, kTypeRgb}, {6, kTypeRgba}};
const FormatTypeMapEntry kTypeMap[] = {{19, kTypeRgb}, {20, kTypeRgb}};

// The functions are matched by position, so the null slot between DecodePage and PrepareSave has
// to stay in place.
const plugin::FormatDescription kFormat = plugin::Describe(
    kFormatId, PLUGIN_W("TIFF - Tagged Image File Format"), PLUGIN_W("*.tif;*.tiff"),
    PLUGIN_W("TIFF Files"), PLUGIN_W("image/tiff"), kDefaultTypes, kTypeMap, kTypeRgb, GetParams,
    {0, 0, Recognize, Open, Close, GetPageCount, GetPageInfo, DecodePage,
     nullptr, PrepareSave, WritePages, InsertPages, DeletePages, MovePages});

uint32_t VKR_CALL GetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions* vec) {
  return plugin::DescribeFormat(kFormat, kStatus, index, info, fn, vec);
}

// The texts of the module's status codes (facility 110, "FormatTiff").
const FacilityErrorEntry kMessages[] = {
    {1, "Invalid argument"},
    {2, "The TIFF data could not be read"},
    {4, "The file has no such page"},
    {8, "No such format"},
    {13, "Not a readable TIFF file"},
    {14, "A TIFF page of a kind this module does not read"},
    {15, "The TIFF page is too large"},
    {16, "The TIFF file could not be written"},
    {17, "TIFF cannot store this image type"},
    {18, "The page chain of the TIFF file is damaged"},
    {1000, "Out of memory"},
};

uint32_t VKR_CALL InitModule(FormatDllInfo*) {
  // Messages of files opened before an open's own handlers take over.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  // The table has static storage, so it remains valid until TermModule removes the registration
  // under the same facility.
  RegisterFacilityErrorInfo(kFacility, kMessages, sizeof kMessages / sizeof kMessages[0], "FormatTiff");
  return 0;
}

uint32_t VKR_CALL TermModule(FormatDllInfo*) {
  UnRegisterFacilityErrorInfo(kFacility);
  return 0;
}

}  // namespace
}  // namespace ft30tif

// The host enters here and receives InitModule, TermModule and GetFormat; the reading, writing and
// editing functions are reached through GetFormat, which describes kFormat.
VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info) {
  return plugin::DescribeModule(info, ft30tif::kStatus, PLUGIN_W("TIFF (libtiff)"),
                                ft30tif::InitModule, ft30tif::TermModule, ft30tif::GetFormat);
}
