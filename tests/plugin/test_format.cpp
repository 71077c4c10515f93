// Test plug-in: a small multi-page format of its own, written the way a third
// party writes a format module, from vkrsdk30.h alone (plus the codec
// component for its parameter lists).  It is not part of the product.
//
// Contents
//   file layout        the "VKRT" test format
//   variants           what the build definitions change
//   log                what the scan tests observe
//   reading            Recognize, Open, GetPageCount, GetPageInfo, decoders
//   writing            PrepareSave, WritePages, InsertPages, DeletePages, MovePages
//   formats            the table GetFormat answers from
//   entry point        fmt_GetDllInfo
//
// File layout (little-endian):
//   0   "VKRT"
//   4   u8 rank[3]      Recognize answer of formats VKT1, VKT2, VKT3
//   7   u8 reserved
//   8   u8 behaviour    bit 0  Open fails (for the stream Recognize saw last)
//                       bit 1  GetPageInfo of page failPage fails with code 13
//                       bit 2  GetPageInfo of page failPage fails with code 14
//                       bit 3  decoding page failPage fails
//                       bit 4  decoders append the steps below to each page
//                       bit 5  GetPageCount fails
//   9   u8 failPage
//   10  u8 reserved[2]
//   12  u8 steps[4]     step kinds, 0xFF ends the list (kind 12: gamma 2.0)
//   16  u32 pageCount
//   20  pages: u32 width, u32 height, u32 pixelFormat (1..6),
//       u32 paletteCount, paletteCount RGBQUADs, then height rows of
//       (bits * width + 7) / 8 bytes each, top row first, no padding.
//
// Formats (registration order of what the library keeps):
//   VKT1  every slot: both decoders, save, insert, delete, move
//   VKT2  decodes only all pages at once (no DecodePage); saves new files
//   VKT3  decodes; its saver has defaultImageType 25, so it is not writable
// and formats the library must refuse, between them: a vector table with
// only its first slot, a saver with defaultImageType 25 and no decoder, one
// GetFormat refuses, one without GetParams.
//
// Variants (VKR_TP_VARIANT): 0 normal; 1 reports version 0x30000; 2 has no
// fmt_GetDllInfo; 3 InitModule fails; 4 reports no formats; 5 InitModule
// starts a thread that loads a library and waits for it to end (it fails
// when the thread has not ended within 20 s, as under a loader lock).  The copy built
// with other compiler flags uses VKR_TP_IDCHAR 'F' (ids VKF1...).
//
// Log: when the environment variable VKR_TESTPLUGIN_LOG names a file, the
// plug-in appends a line per event: "attach <name>", "info <name>",
// "init <name>", "thread <name>" (variant 5), "term <name>", "detach <name>".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vkrsdk30.h"

#ifndef VKR_TP_VARIANT
#define VKR_TP_VARIANT 0
#endif
#if VKR_TP_VARIANT == 5
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif
#endif

#ifndef VKR_TP_IDCHAR
#define VKR_TP_IDCHAR 'T'
#endif
#ifndef VKR_TP_NAME
#define VKR_TP_NAME "ft30test"
#endif

namespace {

// ---- status codes ---------------------------------------------------------

constexpr uint32_t kFacility = 120;
constexpr uint32_t Error(uint32_t code) { return VKR_MAKE_STATUS(VKR_SEVERITY_ERROR, kFacility, code); }
constexpr uint32_t kBadArgument = Error(1);
constexpr uint32_t kBadData = Error(2);
constexpr uint32_t kBadPage = Error(4);
constexpr uint32_t kNoFormat = Error(8);
constexpr uint32_t kHeaderFatal = Error(13);  // ends a load
constexpr uint32_t kHeaderBad = Error(14);    // skips the page
constexpr uint32_t kOpenFails = Error(16);
constexpr uint32_t kDecodeFails = Error(32);
constexpr uint32_t kCountFails = Error(33);
constexpr uint32_t kOutOfMemory = VKR_MAKE_STATUS(VKR_SEVERITY_FAILURE, kFacility, 1000);
constexpr uint32_t kCancelled = 0x820301F4u;

// ---- log ------------------------------------------------------------------

void Log(const char* event) {
  const char* path = getenv("VKR_TESTPLUGIN_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s %s\n", event, VKR_TP_NAME);
  fclose(f);
}

struct AttachLog {
  AttachLog() { Log("attach"); }
  ~AttachLog() { Log("detach"); }
};
AttachLog g_attachLog;

// ---- file layout ----------------------------------------------------------

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kPageHeaderSize = 16;
constexpr uint32_t kMaxPages = 4096;
constexpr uint32_t kMaxSide = 1u << 16;

enum : uint8_t {
  kOpenFail = 1,
  kInfoFatal = 2,
  kInfoBad = 4,
  kDecodeFail = 8,
  kSteps = 16,
  kCountFail = 32,
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format >= 1 && format <= 6 ? kBits[format] : 0;
}
uint32_t RowBytes(uint32_t format, uint32_t width) { return (BitsOf(format) * width + 7) / 8; }

struct PageHeader {
  uint32_t width, height, format, paletteCount;
  uint64_t paletteOffset;  // from the start of the file
  uint64_t pixelOffset;
};

struct FileHeader {
  uint8_t rank[3];
  uint8_t behaviour;
  uint8_t failPage;
  uint8_t steps[4];
  uint32_t pageCount;
};

bool ReadAt(DSIO* s, uint64_t offset, void* buffer, uint32_t size) {
  if (s->Seek(int64_t(offset), VKR_SEEK_SET) != int64_t(offset)) return false;
  return s->Read(buffer, size) == int64_t(size);
}
bool WriteAll(DSIO* s, const void* buffer, uint32_t size) { return s->Write(buffer, size) == int64_t(size); }

bool ReadFileHeader(DSIO* s, FileHeader* h) {
  uint8_t b[kHeaderSize];
  if (!ReadAt(s, 0, b, sizeof b) || memcmp(b, "VKRT", 4) != 0) return false;
  memcpy(h->rank, b + 4, 3);
  h->behaviour = b[8];
  h->failPage = b[9];
  memcpy(h->steps, b + 12, 4);
  h->pageCount = Le32(b + 16);
  return h->pageCount <= kMaxPages;
}

// Walks the page headers; pages receives up to pageCount entries.
uint32_t ReadPageTable(DSIO* s, const FileHeader& h, PageHeader* pages) {
  int64_t size = s->GetDataSize();
  if (size < 0) return kBadData;
  uint64_t at = kHeaderSize;
  for (uint32_t i = 0; i < h.pageCount; ++i) {
    uint8_t b[kPageHeaderSize];
    if (!ReadAt(s, at, b, sizeof b)) return kBadData;
    PageHeader& p = pages[i];
    p.width = Le32(b);
    p.height = Le32(b + 4);
    p.format = Le32(b + 8);
    p.paletteCount = Le32(b + 12);
    if (p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide ||
        BitsOf(p.format) == 0 || p.paletteCount > 256 || (p.format == 1 && p.paletteCount > 2))
      return kBadData;
    p.paletteOffset = at + kPageHeaderSize;
    p.pixelOffset = p.paletteOffset + 4ull * p.paletteCount;
    at = p.pixelOffset + uint64_t(RowBytes(p.format, p.width)) * p.height;
    if (at > uint64_t(size)) return kBadData;
  }
  return 0;
}

// ---- per-format state -----------------------------------------------------

// Set by Recognize from the stream it saw, read by Open (which does not see
// the stream): lets a test file ask for a failing Open.
bool g_openFails[3];

struct Handle {
  uint32_t slot;  // 0 VKT1, 1 VKT2, 2 VKT3
  uint32_t mode;
  bool haveTable;
  FileHeader header;
  PageHeader* pages;
};

uint32_t Recognize(uint32_t slot, DSIO* s) {
  FileHeader h;
  if (!s || !ReadFileHeader(s, &h)) return VKR_RANK_NONE;
  g_openFails[slot] = (h.behaviour & kOpenFail) != 0;
  return h.rank[slot];
}

uint32_t Open(uint32_t slot, uint32_t mode, void** out) {
  if (!out) return kBadArgument;
  *out = nullptr;
  if (g_openFails[slot] && mode == VKR_FMT_OPEN_READ) return kOpenFails;
  Handle* h = static_cast<Handle*>(calloc(1, sizeof(Handle)));
  if (!h) return kOutOfMemory;
  h->slot = slot;
  h->mode = mode;
  *out = h;
  return 0;
}

uint32_t VKR_CALL Close(void* handle) {
  Handle* h = static_cast<Handle*>(handle);
  if (h) free(h->pages);
  free(h);
  return 0;
}

uint32_t LoadTable(Handle* h, DSIO* s) {
  if (h->haveTable) return 0;
  if (!ReadFileHeader(s, &h->header)) return kBadData;
  free(h->pages);
  h->pages = static_cast<PageHeader*>(calloc(h->header.pageCount + 1, sizeof(PageHeader)));
  if (!h->pages) return kOutOfMemory;
  uint32_t st = ReadPageTable(s, h->header, h->pages);
  if (VKR_FAILED(st)) return st;
  h->haveTable = true;
  return 0;
}

uint32_t VKR_CALL GetPageCount(void* handle, DSIO* s, uint32_t* count) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !count) return kBadArgument;
  uint32_t st = LoadTable(h, s);
  if (VKR_FAILED(st)) return st;
  if (h->header.behaviour & kCountFail) return kCountFails;
  *count = h->header.pageCount;
  return 0;
}

uint32_t FormatId(uint32_t slot) {
  static const char kDigit[3] = {'1', '2', '3'};
  return VKR_FOURCC('V', 'K', VKR_TP_IDCHAR, kDigit[slot]);
}

// Image types of the test format by pixel format.
uint32_t ImageTypeOf(uint32_t format) {
  static const uint32_t kTypes[7] = {0, 1, 9, 10, 11, 16, 21};
  return format <= 6 ? kTypes[format] : 0;
}

uint32_t VKR_CALL GetPageInfo(void* handle, uint32_t page, DSIO* s, PageDescriptor* d) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !d) return kBadArgument;
  uint32_t st = LoadTable(h, s);
  if (VKR_FAILED(st)) return st;
  if (page >= h->header.pageCount) return kBadPage;
  if (page == h->header.failPage) {
    if (h->header.behaviour & kInfoFatal) return kHeaderFatal;
    if (h->header.behaviour & kInfoBad) return kHeaderBad;
  }
  const PageHeader& p = h->pages[page];
  d->pixelFormat = p.format;
  d->bitmapInfo.biSize = 40;
  d->bitmapInfo.biWidth = int32_t(p.width);
  d->bitmapInfo.biHeight = int32_t(p.height);
  d->bitmapInfo.biPlanes = 1;
  d->bitmapInfo.biBitCount = uint16_t(BitsOf(p.format));
  d->bitmapInfo.biClrUsed = p.paletteCount;
  if (p.paletteCount && !ReadAt(s, p.paletteOffset, d->palette, 4 * p.paletteCount)) return kBadData;
  if (d->formatParams) {
    ParameterSet* ps = d->formatParams;
    if (VKR_FAILED(ps->SetLong(VKR_FOURCC('F', 'M', 'T', ' '), FormatId(h->slot))) ||
        VKR_FAILED(ps->SetLong(VKR_FOURCC('I', 'T', 'Y', 'P'), ImageTypeOf(p.format))) ||
        VKR_FAILED(ps->SetLong(VKR_FOURCC('P', 'A', 'G', 'E'), page)))
      return kOutOfMemory;
  }
  return 0;
}

uint32_t AppendSteps(const FileHeader& fh, ConversionStepList* steps) {
  if (!(fh.behaviour & kSteps) || !steps) return 0;
  for (uint8_t kind : fh.steps) {
    if (kind == 0xFF) break;
    ConversionStep step;
    memset(&step, 0, sizeof step);
    step.kind = kind;
    if (kind == VKR_STEP_GAMMA) step.argument.real = 2.0;
    uint32_t st = steps->Append(&step);
    if (VKR_FAILED(st)) return st;
  }
  return 0;
}

uint32_t DecodeOne(Handle* h, uint32_t page, DSIO* s, PageDescriptor* d, ConversionStepList* steps,
                   DCallback* progress) {
  if (!d || !d->frameBuffer) return kBadArgument;
  if (page >= h->header.pageCount) return kBadPage;
  if ((h->header.behaviour & kDecodeFail) && page == h->header.failPage) return kDecodeFails;
  const PageHeader& p = h->pages[page];
  DFrameBuffer* fb = d->frameBuffer;
  if (fb->GetWidth() == 0) {
    uint32_t st = fb->InitStore(p.width, p.height, BitsOf(p.format), 4);
    if (VKR_FAILED(st)) return st;
  }
  if (fb->GetWidth() != p.width || fb->GetHeight() != p.height || fb->GetBPP() != BitsOf(p.format))
    return kBadArgument;
  if (s->Seek(int64_t(p.pixelOffset), VKR_SEEK_SET) != int64_t(p.pixelOffset)) return kBadData;
  uint32_t rowBytes = RowBytes(p.format, p.width);
  if (progress) progress->Start(p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    DBitsData bits;
    uint32_t st = 0;
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
    if (!row) return VKR_FAILED(st) ? st : kBadData;
    bool ok = s->Read(row, rowBytes) == int64_t(rowBytes);
    fb->UnlockRow(&bits);
    if (!ok) return kBadData;
    if (progress && !progress->Tick(1)) return kCancelled;
  }
  if (progress) progress->Finish();
  return AppendSteps(h->header, steps);
}

uint32_t VKR_CALL DecodePage(void* handle, uint32_t page, DSIO* s, PageDescriptor* d,
                             ConversionStepList* steps, DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s) return kBadArgument;
  uint32_t st = LoadTable(h, s);
  if (VKR_FAILED(st)) return st;
  return DecodeOne(h, page, s, d, steps, progress);
}

uint32_t VKR_CALL DecodePages(void* handle, uint32_t pageCount, DSIO* s, PageDescriptor** d,
                              ConversionStepList** steps, DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || (pageCount && !d)) return kBadArgument;
  uint32_t st = LoadTable(h, s);
  if (VKR_FAILED(st)) return st;
  for (uint32_t i = 0; i < pageCount; ++i) {
    if (!d[i]) return kBadArgument;
    uint32_t page = d[i]->filePageIndex >= 0 ? uint32_t(d[i]->filePageIndex) : i;
    st = DecodeOne(h, page, s, d[i], steps ? steps[i] : nullptr, progress);
    if (VKR_FAILED(st)) return st;
  }
  return 0;
}

// ---- writing --------------------------------------------------------------

// Pixel format a page is saved in: from its 'ITYP' when the test format
// offers it, else the page's own (vector pages: 24 bits).
uint32_t TargetFormat(PageDescriptor* d) {
  uint32_t type = 0;
  if (d->formatParams) d->formatParams->GetLong(VKR_FOURCC('I', 'T', 'Y', 'P'), &type);
  for (uint32_t f = 1; f <= 6; ++f)
    if (ImageTypeOf(f) == type) return f;
  return d->pixelFormat >= 1 && d->pixelFormat <= 6 ? d->pixelFormat : 5;
}

// Test hooks read from the prepared page's parameters: 'TSTP' 1 marks the
// first page not to write, 'TWHO' 1 asks for the whole page in a frame
// buffer, 'TFLP' 1 appends a turn upside down, 'DITH' is handed on as a
// dithering step.
uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor** sources, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t* statuses) {
  if (pageCount && (!prepared || !statuses)) return kBadArgument;
  for (uint32_t i = 0; i < pageCount; ++i) {
    PageDescriptor* d = prepared[i];
    if (!d) return kBadArgument;
    uint32_t format = TargetFormat(d);
    d->pixelFormat = format;
    d->bitmapInfo.biBitCount = uint16_t(BitsOf(format));
    if (format >= 3) d->bitmapInfo.biClrUsed = format <= 4 ? 256 : 0;
    uint32_t flag = 0;
    ParameterSet* ps = d->formatParams;
    if (ps && ps->GetLong(VKR_FOURCC('T', 'S', 'T', 'P'), &flag) == 0 && flag) statuses[i] = VKR_SAVE_STOP_HERE;
    flag = 0;
    if (ps && ps->GetLong(VKR_FOURCC('T', 'W', 'H', 'O'), &flag) == 0 && flag) statuses[i] = VKR_SAVE_WHOLE_PAGE;
    flag = 0;
    if (ps && steps && steps[i] && ps->GetLong(VKR_FOURCC('T', 'F', 'L', 'P'), &flag) == 0 && flag) {
      ConversionStep step;
      memset(&step, 0, sizeof step);
      step.kind = VKR_STEP_UPSIDE_DOWN;
      uint32_t st = steps[i]->Append(&step);
      if (VKR_FAILED(st)) return st;
    }
    uint32_t dither = 0;
    if (ps && steps && steps[i] && ps->GetLong(VKR_FOURCC('D', 'I', 'T', 'H'), &dither) == 0) {
      ConversionStep step;
      memset(&step, 0, sizeof step);
      step.kind = VKR_STEP_DITHER;
      step.argument.value = dither ? 1 : 0;
      uint32_t st = steps[i]->Append(&step);
      if (VKR_FAILED(st)) return st;
    }
  }
  (void)sources;
  return 0;
}

// A growing byte buffer for building files.
struct Bytes {
  uint8_t* data = nullptr;
  size_t size = 0, capacity = 0;
  ~Bytes() { free(data); }
  bool Append(const void* p, size_t n) {
    if (size + n > capacity) {
      size_t cap = capacity ? capacity : 256;
      while (cap < size + n) cap *= 2;
      uint8_t* q = static_cast<uint8_t*>(realloc(data, cap));
      if (!q) return false;
      data = q;
      capacity = cap;
    }
    if (n) memcpy(data + size, p, n);
    size += n;
    return true;
  }
  bool Le32(uint32_t v) {
    uint8_t b[4];
    PutLe32(b, v);
    return Append(b, 4);
  }
};

// Appends one prepared page in the file's page layout.
uint32_t EncodePage(Bytes& out, PageDescriptor* d, FMT_RowSourceProc source, void* context,
                    DCallback* progress) {
  uint32_t format = d->pixelFormat;
  uint32_t width = uint32_t(d->bitmapInfo.biWidth), height = uint32_t(d->bitmapInfo.biHeight);
  if (BitsOf(format) == 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return kBadArgument;
  uint32_t palette = format <= 2 ? d->bitmapInfo.biClrUsed : 0;
  if (palette > (format == 1 ? 2u : 256u)) return kBadArgument;
  if (!out.Le32(width) || !out.Le32(height) || !out.Le32(format) || !out.Le32(palette) ||
      !out.Append(d->palette, 4 * palette))
    return kOutOfMemory;
  uint32_t rowBytes = RowBytes(format, width);
  // Row sources fill the prepared page's row bytes (padded to 4).
  uint8_t* row = static_cast<uint8_t*>(malloc((rowBytes + 3) & ~3u));
  if (!row) return kOutOfMemory;
  uint32_t st = 0;
  for (uint32_t y = 0; y < height && !VKR_FAILED(st); ++y) {
    if (source) {
      st = source(row, context);
    } else if (d->frameBuffer) {
      DBitsData bits;
      uint8_t* p = d->frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
      if (p) {
        memcpy(row, p, rowBytes);
        d->frameBuffer->UnlockRow(&bits);
      } else if (!VKR_FAILED(st)) {
        st = kBadData;
      }
    } else {
      st = kBadArgument;
    }
    if (!VKR_FAILED(st) && !out.Append(row, rowBytes)) st = kOutOfMemory;
    if (!VKR_FAILED(st) && progress && !progress->Tick(1)) st = kCancelled;
  }
  free(row);
  return VKR_FAILED(st) ? st : 0;
}

// Reads a whole existing file into out (header and pages) and its table.
struct Existing {
  Bytes bytes;
  FileHeader header;
  PageHeader* pages = nullptr;
  ~Existing() { free(pages); }
};

uint32_t ReadExisting(DSIO* s, Existing& e) {
  int64_t size = s->GetDataSize();
  if (size < int64_t(kHeaderSize) || size > (int64_t(1) << 31)) return kBadData;
  if (!ReadFileHeader(s, &e.header)) return kBadData;
  e.pages = static_cast<PageHeader*>(calloc(e.header.pageCount + 1, sizeof(PageHeader)));
  if (!e.pages) return kOutOfMemory;
  uint32_t st = ReadPageTable(s, e.header, e.pages);
  if (VKR_FAILED(st)) return st;
  if (!e.bytes.Append(nullptr, 0)) return kOutOfMemory;
  e.bytes.data = static_cast<uint8_t*>(malloc(size_t(size)));
  if (!e.bytes.data) return kOutOfMemory;
  e.bytes.size = e.bytes.capacity = size_t(size);
  if (!ReadAt(s, 0, e.bytes.data, uint32_t(size))) return kBadData;
  return 0;
}

uint64_t PageStart(const Existing& e, uint32_t i) { return e.pages[i].paletteOffset - kPageHeaderSize; }
uint64_t PageEnd(const Existing& e, uint32_t i) {
  const PageHeader& p = e.pages[i];
  return p.pixelOffset + uint64_t(RowBytes(p.format, p.width)) * p.height;
}

bool AppendHeader(Bytes& out, const FileHeader& h, uint32_t pageCount) {
  uint8_t b[kHeaderSize];
  memset(b, 0, sizeof b);
  memcpy(b, "VKRT", 4);
  memcpy(b + 4, h.rank, 3);
  memcpy(b + 12, h.steps, 4);
  PutLe32(b + 16, pageCount);
  return out.Append(b, sizeof b);
}

FileHeader NewHeader(uint32_t slot) {
  FileHeader h;
  memset(&h, 0, sizeof h);
  for (uint32_t i = 0; i < 3; ++i) h.rank[i] = uint8_t(i == slot ? VKR_RANK_FIRST : VKR_RANK_NONE);
  memset(h.steps, 0xFF, sizeof h.steps);
  return h;
}

uint32_t Replace(DSIO* s, const Bytes& b) {
  if (s->Seek(0, VKR_SEEK_SET) != 0) return kBadData;
  if (!WriteAll(s, b.data, uint32_t(b.size))) return kBadData;
  return s->SetDataSize(int64_t(b.size));
}

uint32_t VKR_CALL WritePages(void* handle, DSIO* s, PageDescriptor** prepared, FMT_RowSourceProc* sources,
                             void** contexts, uint32_t pageCount, DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || (pageCount && !prepared)) return kBadArgument;
  Bytes out;
  if (!AppendHeader(out, NewHeader(h->slot), pageCount)) return kOutOfMemory;
  uint32_t rows = 0;
  for (uint32_t i = 0; i < pageCount; ++i) rows += prepared[i] ? uint32_t(prepared[i]->bitmapInfo.biHeight) : 0;
  if (progress) progress->Start(rows);
  for (uint32_t i = 0; i < pageCount; ++i) {
    if (!prepared[i]) return kBadArgument;
    uint32_t st = EncodePage(out, prepared[i], sources ? sources[i] : nullptr, contexts ? contexts[i] : nullptr,
                             progress);
    if (VKR_FAILED(st)) return st;
  }
  if (progress) progress->Finish();
  return Replace(s, out);
}

uint32_t VKR_CALL InsertPages(void* handle, uint32_t position, DSIO* s, PageDescriptor** prepared,
                              FMT_RowSourceProc* sources, void** contexts, uint32_t pageCount,
                              DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || (pageCount && !prepared)) return kBadArgument;
  Existing e;
  uint32_t st = ReadExisting(s, e);
  if (VKR_FAILED(st)) return st;
  uint32_t count = e.header.pageCount;
  if (position > count) position = count;
  if (count + pageCount > kMaxPages) return kBadArgument;
  Bytes out;
  if (!AppendHeader(out, e.header, count + pageCount)) return kOutOfMemory;
  uint64_t split = position < count ? PageStart(e, position) : e.bytes.size;
  if (!out.Append(e.bytes.data + kHeaderSize, size_t(split - kHeaderSize))) return kOutOfMemory;
  if (progress) progress->Start(0);
  for (uint32_t i = 0; i < pageCount; ++i) {
    if (!prepared[i]) return kBadArgument;
    st = EncodePage(out, prepared[i], sources ? sources[i] : nullptr, contexts ? contexts[i] : nullptr, progress);
    if (VKR_FAILED(st)) return st;
  }
  if (!out.Append(e.bytes.data + split, size_t(e.bytes.size - split))) return kOutOfMemory;
  if (progress) progress->Finish();
  return Replace(s, out);
}

uint32_t VKR_CALL DeletePages(void* handle, uint32_t first, uint32_t count, DSIO* s, DCallback* progress) {
  if (!handle || !s) return kBadArgument;
  Existing e;
  uint32_t st = ReadExisting(s, e);
  if (VKR_FAILED(st)) return st;
  uint32_t n = e.header.pageCount;
  if (first >= n || count > n - first) return kBadPage;
  Bytes out;
  if (!AppendHeader(out, e.header, n - count)) return kOutOfMemory;
  for (uint32_t i = 0; i < n; ++i) {
    if (i >= first && i < first + count) continue;
    if (!out.Append(e.bytes.data + PageStart(e, i), size_t(PageEnd(e, i) - PageStart(e, i)))) return kOutOfMemory;
  }
  (void)progress;
  return Replace(s, out);
}

// Moves count pages starting at first so that they start at index target
// of the resulting file.
uint32_t VKR_CALL MovePages(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO* s,
                            DCallback* progress) {
  if (!handle || !s) return kBadArgument;
  Existing e;
  uint32_t st = ReadExisting(s, e);
  if (VKR_FAILED(st)) return st;
  uint32_t n = e.header.pageCount;
  if (first >= n || count > n - first || target > n - count) return kBadPage;
  // The pages that stay, then the moved run inserted at target among them.
  uint32_t* order = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (n + 1)));
  if (!order) return kOutOfMemory;
  uint32_t k = 0, stayed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i >= first && i < first + count) continue;
    if (stayed++ == target)
      for (uint32_t j = 0; j < count; ++j) order[k++] = first + j;
    order[k++] = i;
  }
  if (k < n)
    for (uint32_t j = 0; j < count; ++j) order[k++] = first + j;
  Bytes out;
  bool ok = AppendHeader(out, e.header, n);
  for (uint32_t i = 0; ok && i < n; ++i)
    ok = out.Append(e.bytes.data + PageStart(e, order[i]), size_t(PageEnd(e, order[i]) - PageStart(e, order[i])));
  free(order);
  (void)progress;
  if (!ok) return kOutOfMemory;
  return Replace(s, out);
}

// ---- parameters -----------------------------------------------------------

uint32_t VKR_CALL GetParamsNone(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  if (buffer && size >= 4) memset(buffer, 0, 4);
  (void)forOpen;
  return 0;
}

// ---- formats --------------------------------------------------------------

template <uint32_t Slot>
uint32_t VKR_CALL RecognizeT(DSIO* s) {
  return Recognize(Slot, s);
}
template <uint32_t Slot>
uint32_t VKR_CALL OpenT(uint32_t mode, void** out) {
  return Open(Slot, mode, out);
}

uint32_t VKR_CALL ReleaseOnly(PageDescriptor*) { return 0; }

const FormatDefaultType kDefaultTypes[] = {{1, 1}, {2, 9}, {3, 10}, {4, 11}, {5, 16}, {6, 21}};
const FormatTypeMapEntry kTypeMap[] = {{19, 16}, {20, 16}, {5, 9}};

#if defined(_WIN32)
#define TP_W(s) L##s
#else
#define TP_W(s) u##s
#endif

enum class Kind { All, WholeFile, VectorOneSlot, ReadOnlySaver, SaverOnly, Refused, NoParams };

struct FormatEntry {
  Kind kind;
  uint32_t id;
  const VKR_WCHAR* name;
  const VKR_WCHAR* extensions;
};

const FormatEntry kFormats[] = {
    {Kind::All, FormatId(0), TP_W("VKR test - multi-page"), TP_W("*.vkt;*.vkt1")},
    {Kind::WholeFile, FormatId(1), TP_W("VKR test - whole file"), TP_W("*.vkt2")},
    {Kind::VectorOneSlot, VKR_FOURCC('V', 'K', VKR_TP_IDCHAR, 'V'), TP_W("VKR test - vector"), TP_W("*.vktv")},
    {Kind::ReadOnlySaver, FormatId(2), TP_W("VKR test - read only"), TP_W("*.vkt3")},
    {Kind::SaverOnly, VKR_FOURCC('V', 'K', VKR_TP_IDCHAR, 'X'), TP_W("VKR test - saver only"), TP_W("*.vktx")},
    {Kind::Refused, 0, nullptr, nullptr},
    {Kind::NoParams, VKR_FOURCC('V', 'K', VKR_TP_IDCHAR, 'P'), TP_W("VKR test - no parameters"), TP_W("*.vktp")},
};
constexpr uint32_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// Save parameters: the image type with a dithering choice under the 8-bit
// type, the resolution, a comment; open parameters: the image type and the
// page number the reader stores.
const uint32_t kTypeDefault = 16, kDitherDefault = 1, kDpiDefault = 72;
const FormatNamedChoice kDitherChoices[] = {{0, TP_W("No")}, {1, TP_W("Yes")}};
const FormatParameter kIndexedSub[] = {
    {VKR_FOURCC('D', 'I', 'T', 'H'), 2, VKR_PARAMKIND_NAMED, &kDitherDefault, kDitherChoices, TP_W("Dither")},
};
const FormatNamedSubChoice kTypeChoices[] = {
    {1, 0, nullptr, TP_W("Mono")},       {9, 1, kIndexedSub, TP_W("8 (Indexed)")},
    {10, 0, nullptr, TP_W("Gray")},      {11, 0, nullptr, TP_W("Gray with alpha")},
    {16, 0, nullptr, TP_W("24 bits")},   {21, 0, nullptr, TP_W("32 bits")},
};
const FormatLongRange kDpiRange[] = {{1, 10000}};
const VKR_WCHAR kNoComment[] = TP_W("");
const FormatParameter kSaveParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 6, VKR_PARAMKIND_NAMED_SUB, &kTypeDefault, kTypeChoices, TP_W("Image type")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, TP_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, TP_W("DPI y")},
    {VKR_FOURCC('T', 'X', '0', '2'), 0, VKR_PARAMKIND_STRING, kNoComment, nullptr, TP_W("Comment")},
};
const uint32_t kOpenTypes[] = {1, 9, 10, 11, 16, 21};
const FormatLongRange kPageRange[] = {{0, int32_t(kMaxPages) - 1}};
const FormatParameter kOpenParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 6, VKR_PARAMKIND_U32, nullptr, kOpenTypes, TP_W("Image type")},
    {VKR_FOURCC('P', 'A', 'G', 'E'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kPageRange, TP_W("Page")},
};

uint32_t VKR_CALL GetParamsFull(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  const FormatParameter* table = forOpen ? kOpenParams : kSaveParams;
  uint32_t count = forOpen ? sizeof kOpenParams / sizeof kOpenParams[0] : sizeof kSaveParams / sizeof kSaveParams[0];
  return uint32_t(Fill_FormatParameters(buffer, table, count, buffer ? size : 0));
}

uint32_t VKR_CALL GetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions* vec) {
  if (index >= kFormatCount || kFormats[index].kind == Kind::Refused) return kNoFormat;
  if (!info || info->size < sizeof(FormatInfo) || !fn || fn->size < sizeof(FormatFunctions) || !vec ||
      vec->size < sizeof(VectorFunctions))
    return kBadArgument;
  const FormatEntry& e = kFormats[index];
  info->id = e.id;
  info->name = e.name;
  info->extensions = e.extensions;
  info->description = TP_W("VKR test files");
  info->mimeType = TP_W("image/x-vkr-test");
  info->defaultTypeCount = sizeof kDefaultTypes / sizeof kDefaultTypes[0];
  info->defaultTypes = kDefaultTypes;
  info->typeMapCount = sizeof kTypeMap / sizeof kTypeMap[0];
  info->typeMap = kTypeMap;
  info->defaultImageType = 16;
  info->GetParams = GetParamsFull;
  info->flags = 0x1000000u;  // a module's own bit, which the library keeps

  fn->Close = Close;
  fn->GetPageCount = GetPageCount;
  fn->GetPageInfo = GetPageInfo;
  switch (e.kind) {
    case Kind::All:
      fn->Recognize = RecognizeT<0>;
      fn->Open = OpenT<0>;
      fn->DecodePage = DecodePage;
      fn->DecodePages = DecodePages;
      fn->PrepareSave = PrepareSave;
      fn->WritePages = WritePages;
      fn->InsertPages = InsertPages;
      fn->DeletePages = DeletePages;
      fn->MovePages = MovePages;
      break;
    case Kind::WholeFile:
      fn->Recognize = RecognizeT<1>;
      fn->Open = OpenT<1>;
      fn->DecodePages = DecodePages;
      fn->PrepareSave = PrepareSave;
      fn->WritePages = WritePages;
      info->GetParams = GetParamsNone;
      break;
    case Kind::VectorOneSlot:
      fn->Recognize = RecognizeT<0>;
      fn->Open = OpenT<0>;
      fn->DecodePage = DecodePage;
      vec->ReleasePicture = ReleaseOnly;
      break;
    case Kind::ReadOnlySaver:
      fn->Recognize = RecognizeT<2>;
      fn->Open = OpenT<2>;
      fn->DecodePage = DecodePage;
      fn->PrepareSave = PrepareSave;
      fn->WritePages = WritePages;
      info->defaultImageType = 25;
      break;
    case Kind::SaverOnly:
      fn->Recognize = RecognizeT<0>;
      fn->Open = OpenT<0>;
      fn->PrepareSave = PrepareSave;
      fn->WritePages = WritePages;
      info->defaultImageType = 25;
      break;
    case Kind::NoParams:
      fn->Recognize = RecognizeT<0>;
      fn->Open = OpenT<0>;
      fn->DecodePage = DecodePage;
      info->GetParams = nullptr;
      break;
    case Kind::Refused:
      break;
  }
  return 0;
}

#if VKR_TP_VARIANT == 5
// The thread of variant 5: loads and frees a system library, as a plug-in's
// own dependencies might.
#if defined(_WIN32)
DWORD WINAPI LoadingThread(void*) {
  HMODULE m = LoadLibraryW(L"version.dll");
  if (m) FreeLibrary(m);
  Log(m ? "thread" : "thread-noload");
  return 0;
}
bool RunThreadAndWait() {
  HANDLE h = CreateThread(nullptr, 0, LoadingThread, nullptr, 0, nullptr);
  if (!h) return false;
  bool ended = WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}
#else
void* LoadingThread(void*) {
  void* m = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  if (m) dlclose(m);
  Log(m ? "thread" : "thread-noload");
  return nullptr;
}
bool RunThreadAndWait() {
  pthread_t t;
  if (pthread_create(&t, nullptr, LoadingThread, nullptr) != 0) return false;
  return pthread_join(t, nullptr) == 0;
}
#endif
#endif

uint32_t VKR_CALL InitModule(FormatDllInfo*) {
  Log("init");
#if VKR_TP_VARIANT == 5
  if (!RunThreadAndWait()) return Error(5);
#endif
  return VKR_TP_VARIANT == 3 ? Error(3) : 0;
}

uint32_t VKR_CALL TermModule(FormatDllInfo*) {
  Log("term");
  return 0;
}

}  // namespace

#if VKR_TP_VARIANT == 2
// The entry point is missing; something else is exported instead.
VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfoMissing(FormatDllInfo* info) {
  return info ? InitModule(info) | TermModule(info) | GetFormat(0, nullptr, nullptr, nullptr) : 0;
}
#else
VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info) {
  Log("info");
  if (!info || info->size < sizeof(FormatDllInfo)) return kBadArgument;
  info->version = VKR_TP_VARIANT == 1 ? 0x30000u : VKR_FMT_INTERFACE_VERSION;
  info->formatCount = VKR_TP_VARIANT == 4 ? 0 : kFormatCount;
  info->text = TP_W("vkrlib30 test plug-in");
  info->InitModule = InitModule;
  info->TermModule = TermModule;
  info->GetFormat = GetFormat;
  return 0;
}
#endif
