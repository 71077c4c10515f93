// The BMP module: its records, parameter tables and reading side.
//
// Contents
//   parameter tables   save and open descriptors (GetParams)
//   records            fmt_GetDllInfo, GetFormat
//   handle             Open, Close, the per-operation state
//   classification     BmpClassify, Recognize
//   GetPageCount, GetPageInfo, DecodePage
//
// The writing side (PrepareSave, WritePages, the run-length encoders) is in
// bmp_write.cpp.
#include "formats/bmp/bmp_module.h"

#include <string.h>

#include "core/handles.h"
#include "core/parameter_set.h"
#include "core/runtime/progress.h"

#if defined(_WIN32)
// Windows has a 16-bit wchar_t, so L literals serve there; elsewhere u literals give 16-bit units
// whatever the width of wchar_t.
#define BMP_TEXT(s) L##s
#else
#define BMP_TEXT(s) u##s
#endif

namespace {

// ---- parameter tables ---------------------------------------------------------

const uint32_t kDefaultYes = 1, kDefaultNo = 0, kDefaultComp = kBmpCompNone;
// 19 is the "15 (Hi-Color)" entry of kImageTypes. The tables hold pointers to these defaults, so
// they must stay namespace-scope constants.
const uint32_t kDefaultDpi = 96, kDefaultImageType = 19;

const FormatNamedChoice kNoYes[2] = {{0, BMP_TEXT("No")}, {1, BMP_TEXT("Yes")}};
const FormatNamedChoice kCompChoices[2] = {{kBmpCompNone, BMP_TEXT("No Compressed")},
                                           {kBmpCompRle, BMP_TEXT("Run-Length")}};
const FormatLongRange kDpiRange[1] = {{50, 19200}};

// The second field is the length of the choice array named later in the row. The two have to
// change together, here and in the tables below.
const FormatParameter kDither = {kBmpParamDither, 2, VKR_PARAMKIND_NAMED, &kDefaultYes, kNoYes,
                                 BMP_TEXT("Dither")};
const FormatParameter kGray = {kBmpParamGray, 2, VKR_PARAMKIND_NAMED, &kDefaultNo, kNoYes,
                               BMP_TEXT("Grayscale")};
const FormatParameter kAlpha = {kBmpParamAlpha, 2, VKR_PARAMKIND_NAMED, &kDefaultNo, kNoYes,
                                BMP_TEXT("Alpha")};
const FormatParameter kComp = {kBmpParamComp, 2, VKR_PARAMKIND_NAMED, &kDefaultComp, kCompChoices,
                               BMP_TEXT("Compression")};

const FormatParameter kSubMono[1] = {kDither};
const FormatParameter kSubIndexed1[2] = {kDither, kGray};
const FormatParameter kSubIndexed[3] = {kComp, kDither, kGray};
const FormatParameter kSubGray[1] = {kGray};
const FormatParameter kSubTrue32[2] = {kAlpha, kGray};

// Each row gives an image type id, the number of sub-parameters, their array and the label.
// BitsOfImageType in bmp_write.cpp must know each id offered here, because PrepareSave refuses a
// type for which it returns 0.
const FormatNamedSubChoice kImageTypes[8] = {
    {1, 1, kSubMono, BMP_TEXT("1 (Mono)")},
    {2, 2, kSubIndexed1, BMP_TEXT("1 (Indexed)")},
    {5, 3, kSubIndexed, BMP_TEXT("4 (Indexed)")},
    {9, 3, kSubIndexed, BMP_TEXT("8 (Indexed)")},
    {19, 1, kSubGray, BMP_TEXT("15 (Hi-Color)")},
    {20, 1, kSubGray, BMP_TEXT("16 (Hi-Color)")},
    {16, 1, kSubGray, BMP_TEXT("24 (True-Color)")},
    {21, 2, kSubTrue32, BMP_TEXT("32 (True-Color)")},
};

const FormatParameter kSaveParams[3] = {
    {kParamImageType, 8, VKR_PARAMKIND_NAMED_SUB, &kDefaultImageType, kImageTypes,
     BMP_TEXT("Image type")},
    {kParamDpiX, 1, VKR_PARAMKIND_LONG_RANGES, &kDefaultDpi, kDpiRange, BMP_TEXT("X-DPI")},
    {kParamDpiY, 1, VKR_PARAMKIND_LONG_RANGES, &kDefaultDpi, kDpiRange, BMP_TEXT("Y-DPI")},
};

const FormatNamedChoice kOpenImageTypes[8] = {
    {1, BMP_TEXT("1 (Mono)")},         {2, BMP_TEXT("1 (Indexed)")},
    {5, BMP_TEXT("4 (Indexed)")},      {9, BMP_TEXT("8 (Indexed)")},
    {19, BMP_TEXT("15 (Hi-Color)")},   {20, BMP_TEXT("16 (Hi-Color)")},
    {16, BMP_TEXT("24 (True-Color)")}, {21, BMP_TEXT("32 (True-Color)")},
};
const uint32_t kBitDepths[6] = {1, 4, 8, 16, 24, 32};
const FormatNamedChoice kVariants[3] = {{kBmpCore, BMP_TEXT("Windows 2.x")},
                                        {kBmpWindows, BMP_TEXT("Windows 3.x+")},
                                        {kBmpOs2v2, BMP_TEXT("OS/2 v.2.x+")}};

// These describe what GetPageInfo reports about a file, so no entry has a default. The DPI rows
// have no choice list either, since a file can hold resolutions outside kDpiRange.
const FormatParameter kOpenParams[6] = {
    {kParamImageType, 8, VKR_PARAMKIND_NAMED, nullptr, kOpenImageTypes, BMP_TEXT("Image Type")},
    {kBmpParamComp, 2, VKR_PARAMKIND_NAMED, nullptr, kCompChoices, BMP_TEXT("Compression")},
    {kBmpParamBpp, 6, VKR_PARAMKIND_U32, nullptr, kBitDepths, BMP_TEXT("Bits Per Pixel")},
    {kParamDpiX, 0, VKR_PARAMKIND_U32, nullptr, nullptr, BMP_TEXT("X-DPI")},
    {kParamDpiY, 0, VKR_PARAMKIND_U32, nullptr, nullptr, BMP_TEXT("Y-DPI")},
    {kBmpParamType, 3, VKR_PARAMKIND_NAMED, nullptr, kVariants, BMP_TEXT("Type")},
};

// ---- records ------------------------------------------------------------------

const VKR_WCHAR kEmptyText[] = {0};
// BmpGetFormat publishes the lengths of this table and of kTypeMap as the literals 6 and 10, which
// must follow any change here.
const FormatDefaultType kDefaultTypes[6] = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
const FormatTypeMapEntry kTypeMap[10] = {{3, 5},   {4, 5},   {6, 9},   {7, 9},   {8, 9},
                                         {10, 9},  {11, 9},  {12, 9},  {17, 16}, {18, 16}};

uint32_t VKR_CALL NoWork(FormatDllInfo*) { return 0; }

// ---- handle -----------------------------------------------------------------------

// The per-operation state (one load or one save).
struct BmpState {
  uint32_t tag;  // kBmpHandleTag
  // Cleared when GetPageInfo starts and set only near its end, so DecodePage cannot run on a
  // header from a failed call.
  uint32_t haveHeader;  // GetPageInfo succeeded
  BmpHeader header;
  // May exceed 256 when the file claims more colours than its depth can address. DataOffset needs
  // the stored count to step over the whole palette.
  uint32_t paletteCount;  // entries stored in the file (colours used or the default)
  uint64_t dataOffset;    // from the file start
  // Stream position at which GetPageInfo was called. Offsets in the headers count from here, so
  // the bitmap need not begin at stream position 0.
  int64_t fileStart;
  DSIO* stream;
  DCallback* progress;
};
static_assert(sizeof(BmpState) <= 128, "the module's state is 128 bytes");

// Turns a caller's handle into the state, or null when it is not a live handle with this module's
// tag. The slots that take a handle on the reading side begin with this check.
BmpState* StateOf(void* handle) {
  return BmpIsHandle(handle) ? static_cast<BmpState*>(handle) : nullptr;
}

// ---- classification ------------------------------------------------------------

uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Bytes
// 28 00 00 00 (hex) give 40.
uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }
// A height field of FF FF FF FF becomes -1, which is how a top-down image shows itself.
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Reads exactly size bytes; false on a short read or a failure.
bool ReadAll(DSIO* stream, void* buffer, uint32_t size) {
  // Read answers with a signed 64-bit count, so a negative status can never equal size and needs
  // no test of its own.
  return stream->Read(buffer, size) == static_cast<int64_t>(size);
}

// Pairs of depth and compression accepted behind Windows headers: 1 is RLE8, 2 is RLE4, 3 is bit
// fields, 4 and 5 are embedded JPEG and PNG. The embedded kinds go with a depth of 0 and pass here
// so that the page can be described; DecodePage then answers kBmpNotDecodable.
bool WindowsVariantSupported(uint32_t bits, uint32_t compression) {
  switch (bits) {
    case 0: return compression == 4 || compression == 5;
    case 1: return compression == 0;
    case 4: return compression == 0 || compression == 2;
    case 8: return compression == 0 || compression == 1;
    case 16: case 24: case 32: return compression == 0 || compression == 3;
    default: return false;
  }
}

// Narrower than the Windows list: 16 and 32 bits, bit fields and embedded images are refused for
// the 64-byte header.
bool Os2VariantSupported(uint32_t bits, uint32_t compression) {
  switch (bits) {
    case 1: case 24: return compression == 0;
    case 4: return compression == 0 || compression == 2;
    case 8: return compression == 0 || compression == 1;
    default: return false;
  }
}

// Default number of palette entries for a bit depth up to 8.
uint32_t DefaultColors(uint32_t bits) { return bits == 1 ? 2u : bits == 4 ? 16u : 256u; }

// Reports the type a file of this depth is closest to. One-bit files count as indexed (2), not
// mono (1), because they carry their own palette, and 16-bit files report 20 whatever their masks.
// Embedded data, with depth 0, gives 0.
uint32_t ImageTypeOfBits(uint32_t bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 5;
    case 8: return 9;
    case 16: return 20;
    case 24: return 16;
    case 32: return 21;
    default: return 0;
  }
}

// Pixels per metre to dots per inch, rounded by adding a half before the cast cuts the fraction.
// 3780 x 0.0254 = 96.012, plus 0.5 is 96.512, so 96. An unset resolution counts as 72.
uint32_t DpiOf(int32_t pelsPerMeter) {
  if (pelsPerMeter == 0) return 72;
  const double v = static_cast<double>(pelsPerMeter) * 0.0254 + 0.5;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Source row stride of the stored pixels (row bytes rounded up to 4).
uint64_t StoredStride(uint32_t width, uint32_t bits) {
  // Five pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes for 15 bytes of
  // pixels. The product is taken in 64 bits because width x bits can pass 32.
  return ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
}

// Offset of the pixel data from the file start: the file header's field;
// when it does not point into the data, its low 16 bits; when neither does
// (or it is 0), right after the headers and the palette.
uint64_t DataOffset(const BmpState& s, uint64_t available) {
  // Bytes 10 to 13 of the file header hold the offset of the pixels.
  uint64_t offset = U32(s.header.fileHeader + 10);
  if (offset >= available) offset &= 0xFFFFu;
  if (offset >= available || offset == 0) {
    uint64_t entries = s.paletteCount;
    // Bit-field files have three 4-byte masks after a 40-byte header, while longer headers contain
    // them. This replaces the palette count.
    if (s.header.compression == 3) entries = s.header.headerSize == 40 ? 3 : 0;  // masks after the header
    // An 8-bit Windows file with a full palette gives 14 + 40 + 256 x 4 = 1078; a 24-bit one gives
    // 54.
    offset = 14 + static_cast<uint64_t>(s.header.headerSize) +
             entries * (s.header.variant == kBmpCore ? 3u : 4u);
  }
  return offset;
}

// Bytes of data from the file start to the end of the stream, or 0.
uint64_t AvailableFrom(DSIO* stream, int64_t start) {
  // A negative size, meaning a failure, is not above a start of 0 or more and so also comes out as
  // 0 bytes.
  int64_t size = stream->GetDataSize();
  return size > start ? static_cast<uint64_t>(size - start) : 0;
}

// Depth of the decoded page, not of the file: 4-bit indices are widened to one per byte and 16-bit
// pixels to 24. PageFormatOf groups the depths the same way, and the two must stay in step because
// the page descriptor carries both answers.
uint32_t PageBitsOf(uint32_t fileBits) {
  switch (fileBits) {
    case 1: return 1;
    case 4: case 8: return 8;
    case 32: return 32;
    default: return 24;  // 16, 24; 0 (embedded data) is described as 24-bit
  }
}

uint32_t PageFormatOf(uint32_t fileBits) {
  switch (fileBits) {
    case 1: return 1;
    case 4: case 8: return 2;
    case 32: return 6;
    default: return 5;
  }
}

}  // namespace

bool BmpIsHandle(const void* handle) { return HandleIsLive(handle, kBmpHandleTag); }

// ---- records ----------------------------------------------------------------------

uint32_t VKR_CALL BmpGetDllInfo(FormatDllInfo* info) {
  // The caller fills in size before the call; a record too small for the fields written below is
  // refused untouched.
  if (!info || info->size < sizeof(FormatDllInfo)) return kBmpBadHandle;
  info->version = VKR_FMT_INTERFACE_VERSION;
  info->formatCount = 1;
  info->text = kEmptyText;
  info->InitModule = NoWork;
  info->TermModule = NoWork;
  info->GetFormat = BmpGetFormat;
  return 0;
}

// Describes format 0. Each record pointer may be null to skip that part, and the sizes of the
// records given are checked before any is written, so a refused call changes nothing.
uint32_t VKR_CALL BmpGetFormat(uint32_t index, FormatInfo* info, FormatFunctions* functions,
                               VectorFunctions* vector) {
  if (index != 0) return kBmpBadFormatIndex;
  if ((info && info->size < sizeof(FormatInfo)) || (functions && functions->size < sizeof(FormatFunctions)) ||
      (vector && vector->size < sizeof(VectorFunctions)))
    return kBmpRecordTooSmall;
  if (info) {
    info->id = kBmpFormatId;
    info->name = BMP_TEXT("BMP - Windows Bitmap");
    info->extensions = BMP_TEXT("*.bmp;*.dib;*.rle");
    info->description = BMP_TEXT("Windows Bitmap Files");
    info->mimeType = BMP_TEXT("image/bmp");
    info->defaultTypeCount = 6;
    info->defaultTypes = kDefaultTypes;
    info->typeMapCount = 10;
    info->typeMap = kTypeMap;
    info->defaultImageType = 21;
    info->GetParams = BmpGetParams;
  }
  if (functions) {
    functions->Recognize = BmpRecognize;
    functions->Open = BmpOpen;
    functions->Close = BmpClose;
    functions->GetPageCount = BmpGetPageCount;
    functions->GetPageInfo = BmpGetPageInfo;
    functions->DecodePage = BmpDecodePage;
    functions->PrepareSave = BmpPrepareSave;
    functions->WritePages = BmpWritePages;
  }
  return 0;  // vector: a raster format leaves it as handed
}

// Offers the open or the save table to Fill_FormatParameters and passes its answer back. The
// counts must equal the lengths of kOpenParams and kSaveParams.
uint32_t VKR_CALL BmpGetParams(FormatParameterList* buffer, uint32_t bufferSize, uint32_t forOpen) {
  const FormatParameter* table = forOpen ? kOpenParams : kSaveParams;
  const uint32_t count = forOpen ? 6u : 3u;
  return static_cast<uint32_t>(Fill_FormatParameters(buffer, table, count, bufferSize));
}

// ---- handle -----------------------------------------------------------------------

uint32_t VKR_CALL BmpOpen(uint32_t mode, void** handle) {
  (void)mode;
  if (!handle) return kBmpBadHandle;
  *handle = nullptr;
  BmpState* s = static_cast<BmpState*>(MKallocI(sizeof(BmpState), 255));
  if (!s) return 0;  // the next call answers kBmpBadHandle
  // Zeroing leaves haveHeader at 0, so a DecodePage call before GetPageInfo is refused.
  memset(s, 0, sizeof *s);
  s->tag = kBmpHandleTag;
  // If registration fails the state could not be recognised by later calls, so it is freed and
  // *handle stays null, just as when memory runs out.
  if (!HandleRegister(s)) {
    MKfree(s);
    return 0;
  }
  *handle = s;
  return 0;
}

uint32_t VKR_CALL BmpClose(void* handle) {
  BmpState* s = StateOf(handle);
  if (!s) return kBmpBadHandle;
  // The handle leaves the live table before its memory is freed, so StateOf cannot hand out a
  // freed state.
  HandleUnregister(s);
  s->tag = 0;
  MKfree(s);
  return 0;
}

// ---- classification ------------------------------------------------------------

BmpClass BmpClassify(DSIO* stream, BmpHeader* h) {
  // Fields not reached by a short read stay 0, and core headers rely on this for compression,
  // resolution and colorsUsed, which they do not store.
  memset(h, 0, sizeof *h);
  if (!stream || !ReadAll(stream, h->fileHeader, 14) || h->fileHeader[0] != 'B' || h->fileHeader[1] != 'M')
    return BmpClass::kNoMatch;
  // Holds the rest of a 40-byte header once its 4-byte size field has been read.
  uint8_t b[36];
  if (!ReadAll(stream, b, 4)) return BmpClass::kNoMatch;
  h->headerSize = U32(b);
  // The core header has only four 16-bit fields after its size. Width and height are unsigned
  // there, so a core file cannot be top-down.
  if (h->headerSize == 12) {
    // From here on the signature and header size fit a BMP, so a truncated header counts as
    // unsupported rather than as some other format.
    if (!ReadAll(stream, b, 8)) return BmpClass::kUnsupported;
    h->variant = kBmpCore;
    h->width = static_cast<int32_t>(U16(b));
    h->height = static_cast<int32_t>(U16(b + 2));
    h->planes = U16(b + 4);
    h->bits = U16(b + 6);
    if (h->planes != 1) return BmpClass::kUnsupported;
    const uint32_t bits = h->bits;
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 ? BmpClass::kSupported : BmpClass::kUnsupported;
  }
  if (h->headerSize < 40 && h->headerSize != 12) return BmpClass::kNoMatch;
  // Offsets into b are 4 less than those in the header, since the size field is already consumed.
  // Only 36 bytes are read even for longer headers; whoever needs the rest must seek.
  if (!ReadAll(stream, b, 36)) return BmpClass::kUnsupported;
  // Only a size of exactly 64 selects the OS/2 rules. Any other size from 40 up, known or not, is
  // read as a Windows header.
  h->variant = h->headerSize == 64 ? kBmpOs2v2 : kBmpWindows;
  h->width = I32(b);
  h->height = I32(b + 4);
  h->planes = U16(b + 8);
  h->bits = U16(b + 10);
  h->compression = U32(b + 12);
  h->xPelsPerMeter = I32(b + 20);
  h->yPelsPerMeter = I32(b + 24);
  h->colorsUsed = U32(b + 28);
  if (h->planes != 1) return BmpClass::kUnsupported;
  const bool ok = h->variant == kBmpOs2v2 ? Os2VariantSupported(h->bits, h->compression)
                                          : WindowsVariantSupported(h->bits, h->compression);
  return ok ? BmpClass::kSupported : BmpClass::kUnsupported;
}

// A supported file gets the first rank; one that looks like a BMP but has a layout not handled
// here gets the third. The stream is left where classification stopped reading.
uint32_t VKR_CALL BmpRecognize(DSIO* stream) {
  BmpHeader h;
  switch (BmpClassify(stream, &h)) {
    case BmpClass::kSupported: return VKR_RANK_FIRST;
    case BmpClass::kUnsupported: return VKR_RANK_THIRD;
    default: return VKR_RANK_NONE;
  }
}

// The count is fixed at one, so nothing is read and a damaged file is noticed only by GetPageInfo.
// Success is answered with 1, not 0.
uint32_t VKR_CALL BmpGetPageCount(void* handle, DSIO* stream, uint32_t* count) {
  BmpState* s = StateOf(handle);
  if (!s) return kBmpBadHandle;
  s->stream = stream;
  if (count) *count = 1;
  return 1;
}

// ---- GetPageInfo ------------------------------------------------------------------

uint32_t VKR_CALL BmpGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d) {
  BmpState* s = StateOf(handle);
  if (!s) return kBmpBadHandle;
  if (page != 0) return kBmpBadPage;
  if (!stream || !d || !d->formatParams) return kBmpBadHandle;
  // A failure below must also cancel the result of an earlier successful call, because s->header
  // is about to be overwritten.
  s->haveHeader = 0;
  const int64_t p = stream->Seek(0, VKR_SEEK_CUR);
  if (p < 0) return VKR_STATUS_FROM_I64(p);
  BmpHeader& h = s->header;
  if (BmpClassify(stream, &h) != BmpClass::kSupported) return kBmpNotBmp;
  // A page needs a size: no empty or negative width, no empty height.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return kBmpNotBmp;
  const uint32_t width = static_cast<uint32_t>(h.width);
  // The negation cannot overflow, since INT32_MIN was refused above.
  const uint32_t height = static_cast<uint32_t>(h.height < 0 ? -h.height : h.height);
  s->fileStart = p;

  // Palette: the stored entries (colours used, or the default count), of
  // which the page keeps as many as the bit depth can address.
  VKR_RGBQUAD palette[256];
  memset(palette, 0, sizeof palette);
  uint32_t pageColors = 0;
  s->paletteCount = 0;
  // The lower bound keeps embedded data out: DefaultColors would answer 256 for a depth of 0.
  if (h.bits >= 1 && h.bits <= 8) {
    const uint32_t limit = DefaultColors(h.bits);
    // With 8 bits and colorsUsed 300, stored is 300 but pageColors becomes 256: the page gets what
    // an index can reach, while DataOffset can still count 300 entries.
    const uint32_t stored = h.variant == kBmpCore || h.colorsUsed == 0 ? limit : h.colorsUsed;
    s->paletteCount = stored;
    pageColors = stored < limit ? stored : limit;
    // The palette follows the whole header, which may be longer than the part BmpClassify read.
    if (stream->Seek(p + 14 + static_cast<int64_t>(h.headerSize), VKR_SEEK_SET) < 0) return kBmpNotBmp;
    // Core headers store 3-byte entries; Windows and OS/2 2.x headers 4-byte ones.
    const uint32_t entryBytes = h.variant == kBmpCore ? 3u : 4u;
    uint8_t raw[256 * 4];
    // pageColors is at most 256 and entries at most 4 bytes, so the read cannot exceed raw.
    if (!ReadAll(stream, raw, pageColors * entryBytes)) return kBmpNotBmp;
    for (uint32_t i = 0; i < pageColors; ++i) {
      palette[i].rgbBlue = raw[i * entryBytes];
      palette[i].rgbGreen = raw[i * entryBytes + 1];
      palette[i].rgbRed = raw[i * entryBytes + 2];
      palette[i].rgbReserved = entryBytes == 4 ? raw[i * entryBytes + 3] : 0;
    }
  }

  // Uncompressed rows must all be in the data (the last one's padding may
  // be missing): refused here, before anyone sizes a frame buffer for them.
  const uint64_t available = AvailableFrom(stream, p);
  // Must follow the palette step, because the fallback offset is computed from paletteCount.
  s->dataOffset = DataOffset(*s, available);
  // Run-length and embedded data have no length that follows from width and height, so they are
  // not measured here.
  if (h.compression == 0 || h.compression == 3) {
    const uint64_t stride = StoredStride(width, h.bits);
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * h.bits + 7) / 8;
    // Also keeps the subtraction below from wrapping around.
    if (s->dataOffset >= available) return kBmpNotBmp;
    const uint64_t room = available - s->dataOffset;
    // Dividing avoids a product of height and stride that might overflow. With width 5, 24 bits
    // and height 3, rowBytes is 15 and stride 16: room 47 gives (47 - 15) / 16 = 2 and passes,
    // room 46 gives 1 and is refused.
    if (rowBytes > room || static_cast<uint64_t>(height - 1) > (room - rowBytes) / stride) return kBmpNotBmp;
  }

  ParameterSet* params = d->formatParams;
  // The first failing status is kept in st and skips the remaining calls.
  uint32_t st = params->SetLong(kParamFormat, kBmpFormatId);
  if (!st) st = params->SetLong(kBmpParamType, h.variant);
  if (!st) st = params->SetLong(kBmpParamBpp, h.bits);
  // Core headers store no resolution and no compression, so the DPI is given as 72 and 'COMP' is
  // not set.
  if (h.variant == kBmpCore) {
    if (!st) st = params->SetLong(kParamDpiX, 72);
    if (!st) st = params->SetLong(kParamDpiY, 72);
  } else {
    if (!st) st = params->SetLong(kParamDpiX, DpiOf(h.xPelsPerMeter));
    if (!st) st = params->SetLong(kParamDpiY, DpiOf(h.yPelsPerMeter));
    const bool rle = h.compression == 1 || h.compression == 2;
    if (!st) st = params->SetLong(kBmpParamComp, rle ? kBmpCompRle : kBmpCompNone);
  }
  if (!st) st = params->SetLong(kParamImageType, ImageTypeOfBits(h.bits));
  if (st) return st;

  d->pixelFormat = PageFormatOf(h.bits);
  VKR_BITMAPINFOHEADER& bi = d->bitmapInfo;
  memset(&bi, 0, sizeof bi);
  bi.biSize = 40;
  bi.biWidth = static_cast<int32_t>(width);
  // The height is given as positive even for top-down files; the row order is handled by the sign
  // of the stride in DecodePage.
  bi.biHeight = static_cast<int32_t>(height);
  bi.biPlanes = 1;
  bi.biBitCount = static_cast<uint16_t>(PageBitsOf(h.bits));
  bi.biXPelsPerMeter = 72;
  bi.biYPelsPerMeter = 72;
  bi.biClrUsed = pageColors;
  // The full 256 entries are copied; those beyond pageColors are zero.
  memcpy(d->palette, palette, sizeof palette);
  s->haveHeader = 1;
  // Returns to the start of the bitmap, so that another GetPageInfo call on this stream finds the
  // same headers.
  int64_t back = stream->Seek(p, VKR_SEEK_SET);
  return back < 0 ? VKR_STATUS_FROM_I64(back) : 0;
}

// ---- DecodePage -------------------------------------------------------------------

uint32_t VKR_CALL BmpDecodePage(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d,
                                ConversionStepList* steps, DCallback* progress) {
  (void)steps;
  BmpState* s = StateOf(handle);
  if (!s) return kBmpBadHandle;
  if (page != 0) return kBmpBadPage;
  // The size, depth and offsets used below come from the last successful GetPageInfo, not from the
  // stream.
  if (!s->haveHeader) return kBmpNotBmp;
  if (!stream || !d || !d->frameBuffer) return kBmpBadHandle;
  // Stands in for a missing callback, so the code below and the decoder can report progress
  // without null tests.
  DCallbackImpl quiet;
  DCallback& cb = progress ? *progress : quiet;
  const BmpHeader& h = s->header;
  const uint32_t width = static_cast<uint32_t>(h.width);
  const uint32_t height = static_cast<uint32_t>(h.height < 0 ? -h.height : h.height);
  s->progress = &cb;
  cb.Start(height);

  // Embedded JPEG or PNG data is not decoded here; saying so beats a blank page.
  if (h.compression == 4 || h.compression == 5) return kBmpNotDecodable;

  uint32_t masks[3] = {0, 0, 0};
  if (h.compression == 3) {
    // The masks follow a 40-byte header and are part of the longer ones, at
    // the same place either way.
    uint8_t raw[12];
    if (stream->Seek(s->fileStart + 54, VKR_SEEK_SET) < 0 || !ReadAll(stream, raw, 12)) return kBmpNotBmp;
    for (int i = 0; i < 3; ++i) masks[i] = U32(raw + 4 * i);
  }
  // Seeks from the recorded start, so the position in which the caller left the stream does not
  // matter.
  int64_t at = stream->Seek(s->fileStart + static_cast<int64_t>(s->dataOffset), VKR_SEEK_SET);
  if (at < 0) return VKR_STATUS_FROM_I64(at);
  // Rows stored top-down (negative height) are handed on as a negative
  // stride.  Run-length data only needs its sign; uncompressed rows that
  // long were refused by GetPageInfo unless the data holds them.
  uint64_t stride = StoredStride(width, h.bits);
  if (stride > 0x7FFFFFFFu) {
    if (h.compression == 0 || h.compression == 3) return kBmpNotBmp;
    stride = 0x7FFFFFFFu;
  }
  // Negated in 64 bits before narrowing; the limit of 0x7FFFFFFF above makes both signs fit an
  // int32_t.
  const int32_t signedStride = static_cast<int32_t>(h.height < 0 ? -static_cast<int64_t>(stride)
                                                                 : static_cast<int64_t>(stride));
  uint32_t st = BMPDecodeEx(h.bits, width, height, stream, signedStride, d->frameBuffer, h.compression,
                            masks, cb, 0, nullptr);
  if (VKR_FAILED(st)) return st;

  // 32-bit pixels are opaque (bit-field pixels are made so by the decoder).
  if (h.bits == 32 && h.compression == 0) {
    DFrameBuffer* fb = d->frameBuffer;
    uint32_t rows = fb->GetMaxRows(0);
    // At least one row per band, or n would stay 0 and the loop would not end.
    if (rows == 0) rows = 1;
    // Works in bands from the bottom up. A height of 10 with 4 rows per lock covers rows 6 to 9,
    // then 2 to 5, then 0 and 1.
    for (uint32_t bottom = height; bottom > 0;) {
      const uint32_t n = bottom < rows ? bottom : rows;
      VKR_RECT r = {0, static_cast<int32_t>(bottom - n), static_cast<int32_t>(width), static_cast<int32_t>(bottom)};
      DBitsData bits;
      memset(&bits, 0, sizeof bits);
      st = fb->LockRect(&r, VKR_ACCESS_READWRITE, &bits);
      if (VKR_FAILED(st)) return st;
      for (uint32_t y = 0; y < n; ++y) {
        // The fourth byte of each pixel is the alpha. The row offset is computed as a signed
        // value, so a buffer with a negative stride works too.
        uint8_t* px = bits.bits + static_cast<ptrdiff_t>(y) * bits.stride + 3;
        for (uint32_t x = 0; x < width; ++x) px[4 * x] = 255;
      }
      st = fb->UnlockRect(&bits);
      if (VKR_FAILED(st)) return st;
      bottom -= n;
    }
  }
  cb.Finish();
  return 0;
}
