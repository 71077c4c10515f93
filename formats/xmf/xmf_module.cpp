// The metafile module: its records, recognition and the building of the
// pictures of vector pages.
//
// Contents
//   records            fmt_GetDllInfo, GetFormat, GetParams
//   handle             Open, Close, GetPageCount, DecodePage
//   recognition        Recognize of the three formats
//   building pictures  reading the file, EMF, WMF, APM
#include <windows.h>

#include "formats/xmf/xmf_module.h"

#include <string.h>

#include "formats/parameter_set.h"
#include "formats/xmf/check/metafile_check.h"
#include "formats/xmf/vector_page.h"
#include "vkrlib30.h"

namespace {

// ---- records --------------------------------------------------------------------

const wchar_t kEmptyText[] = L"";

// Fills both the InitModule and the TermModule slot; there is nothing to set up or tear down
// because no state outlives a call.
uint32_t VKR_CALL NoWork(FormatDllInfo*) { return 0; }
// DecodePage for all three formats. The picture is already in the descriptor once GetPageInfo has
// succeeded, so there are no pixels to deliver here.
uint32_t VKR_CALL NothingToDecode(void*, uint32_t, DSIO*, PageDescriptor*, ConversionStepList*, DCallback*) {
  return 0;
}

// The one parameter an opened file can report. InstallPicture stores its value under the same id,
// and EmfGetPageInfo alone passes it a text.
const FormatParameter kEmfOpenParams[1] = {
    {kParamDescription, 0, VKR_PARAMKIND_STRING, nullptr, nullptr, L"Description"},
};

// No parameters: a count of 0 when a buffer is given.
uint32_t VKR_CALL NoParams(FormatParameterList* buffer, uint32_t bufferSize, uint32_t) {
  // A buffer too small for the count is left untouched, and the call still succeeds.
  if (buffer && bufferSize >= sizeof(uint32_t)) buffer->count = 0;
  return 0;
}

uint32_t VKR_CALL EmfGetParams(FormatParameterList* buffer, uint32_t bufferSize, uint32_t forOpen) {
  if (!forOpen) return NoParams(buffer, bufferSize, forOpen);
  return static_cast<uint32_t>(Fill_FormatParameters(buffer, kEmfOpenParams, 1, bufferSize));
}

// One row holds what differs between the formats. XmfGetFormat copies it out and adds the
// functions they share (Close, GetPageCount, NothingToDecode).
struct FormatRecord {
  uint32_t id;
  const wchar_t* name;
  const wchar_t* extensions;
  const wchar_t* description;
  FMT_RecognizeProc recognize;
  FMT_GetPageInfoProc getPageInfo;
  FMT_OpenProc open;
  FMT_GetParamsProc getParams;
};

// Declared ahead because the table below takes their addresses.
uint32_t VKR_CALL OpenOrNull(uint32_t mode, void** handle);
uint32_t VKR_CALL OpenPlaceable(uint32_t mode, void** handle);

// The position in this table is the index callers pass to XmfGetFormat. A new row also needs the
// formatCount in XmfGetDllInfo and the index limit in XmfGetFormat changed.
const FormatRecord kFormats[3] = {
    {kWmfFormatId, L"Standard Windows metafile", L"*.wmf", L"WMF files", WmfRecognize, WmfGetPageInfo, OpenOrNull,
     NoParams},
    {kApmFormatId, L"Placeable Aldus metafile", L"*.apm", L"AMF files", ApmRecognize, ApmGetPageInfo,
     OpenPlaceable, NoParams},
    {kEmfFormatId, L"Enhanced Windows metafile", L"*.emf", L"EMF files", EmfRecognize, EmfGetPageInfo, OpenOrNull,
     EmfGetParams},
};

// ---- handle -------------------------------------------------------------------------

// The module keeps no state between calls: its handle is a byte.
uint32_t VKR_CALL OpenOrNull(uint32_t, void** handle) {
  if (!handle) return kXmfBadRecord;
  *handle = MKallocI(1, 255);
  return 0;  // a null handle serves as well
}

uint32_t VKR_CALL OpenPlaceable(uint32_t, void** handle) {
  if (!handle) return kXmfBadRecord;
  *handle = MKallocI(1, 255);
  // Unlike OpenOrNull, a failed allocation is reported to the caller here.
  return *handle ? 0 : kXmfOutOfMemory;
}

uint32_t VKR_CALL Close(void* handle) {
  // OpenOrNull may have handed out a null handle with success, so MKfree has to accept null.
  MKfree(handle);
  return 0;
}

// The count is 1 without a look at the stream; CheckCall accordingly refuses every page index but
// 0.
uint32_t VKR_CALL GetPageCount(void*, DSIO*, uint32_t* count) {
  if (count) *count = 1;
  return 0;
}

// ---- recognition ----------------------------------------------------------------------

inline uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
// Little-endian whatever the alignment: the bytes 78 56 34 12 give 0x12345678.
inline uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }
// The cast through 16 bits restores the sign: the bytes FE FF give -2, not 65534. Placeable bounds
// need this.
inline int32_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }

// Reads the first size bytes: 0, or the stream's status when the read
// fails.  *complete tells whether all of them were there.
uint32_t ReadStart(DSIO* stream, uint8_t* buffer, uint32_t size, bool* complete) {
  *complete = false;
  // No stream is not an error here: *complete stays false, so the recognisers answer
  // VKR_RANK_NONE.
  if (!stream) return 0;
  // Reads from wherever the stream stands, without seeking; the caller must have placed it at the
  // start of the file.
  const int64_t got = stream->Read(buffer, size);
  if (got < 0) return VKR_STATUS_FROM_I64(got);
  *complete = got == static_cast<int64_t>(size);
  return 0;
}

// ---- building pictures ------------------------------------------------------------------

// The whole stream in a buffer of the runtime allocator (freed by the owner).
class FileBytes {
 public:
  FileBytes() = default;
  // A copy would share data_, and both destructors would free it.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { MKfree(data_); }

  // Meant for one call per object: a second one would overwrite data_ without freeing the first
  // buffer. After a failure the destructor still frees whatever was allocated.
  uint32_t Read(DSIO* stream) {
    const int64_t size = stream->GetDataSize();
    if (size < 0) return VKR_STATUS_FROM_I64(size);
    if (size == 0 || size > 0xFFFFFFFFll) return kXmfBadPicture;  // GDI takes 32-bit sizes
    data_ = static_cast<uint8_t*>(MKallocI(static_cast<size_t>(size), 255));
    if (!data_) return kXmfOutOfMemory;
    // Recognition or an earlier call may have moved the position.
    const int64_t at = stream->Seek(0, VKR_SEEK_SET);
    if (at < 0) return VKR_STATUS_FROM_I64(at);
    // The length of one read is a 32-bit value, so large files are fetched in pieces of at most 1
    // GiB; 0xC0000000 bytes take three full reads. A short read is no error, the loop just asks
    // for the rest.
    uint64_t done = 0;
    while (done < static_cast<uint64_t>(size)) {
      const uint64_t left = static_cast<uint64_t>(size) - done;
      const uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
      const int64_t got = stream->Read(data_ + done, chunk);
      if (got < 0) return VKR_STATUS_FROM_I64(got);
      // Without this test a stream that keeps returning 0 would hold the loop forever.
      if (got == 0) return kXmfBadPicture;  // the data ends before its size
      done += static_cast<uint64_t>(got);
    }
    // Set last, so a non-zero size() means that the whole buffer has been filled.
    size_ = static_cast<size_t>(size);
    return 0;
  }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A screen device context for the conversions, released on leaving.
class ScreenDc {
 public:
  // GetDC can fail and leave null, so a user of get() has to cope with that.
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The handle carries no state and is not examined, so the null one from OpenOrNull passes.
uint32_t CheckCall(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d) {
  (void)handle;
  if (page != 0) return kXmfBadPage;
  if (!stream || !d) return kXmfBadRecord;
  return 0;
}

// Makes d a vector page of the format holding picture; on failure the
// picture is deleted and d keeps no part of it.
uint32_t InstallPicture(PageDescriptor* d, HENHMETAFILE picture, uint32_t formatId, int64_t width, int64_t height,
                        const wchar_t* description, uint32_t descriptionChars) {
  // Takes over picture whatever the outcome. The descriptor's picture, format and size change only
  // after the parameters are stored, so a failure leaves those fields as they were.
  uint32_t st = 0;
  // The sizes arrive as 64-bit values so that this test sees the true difference of the bounds
  // before it is narrowed to the signed 32-bit fields below.
  if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) st = kXmfBadPicture;
  ParameterSet* params = d->formatParams;
  if (!st && !params) st = kXmfBadRecord;
  if (!st && descriptionChars) st = params->SetString(kParamDescription, description, static_cast<int32_t>(descriptionChars));
  if (!st) st = params->SetLong(kParamFormat, formatId);
  if (!st) st = params->SetLong(kParamImageType, IMG_PF_VECTOR);
  if (VKR_FAILED(st)) {
    DeleteEnhMetaFile(picture);
    return st;
  }
  // The page owns its picture, so the previous one must be deleted before its handle is
  // overwritten.
  if (d->enhMetafile) DeleteEnhMetaFile(static_cast<HENHMETAFILE>(d->enhMetafile));
  d->enhMetafile = picture;
  d->pixelFormat = IMG_PF_VECTOR;
  d->bitmapInfo.biSize = sizeof(BITMAPINFOHEADER);
  d->bitmapInfo.biWidth = static_cast<int32_t>(width);
  d->bitmapInfo.biHeight = static_cast<int32_t>(height);
  d->bitmapInfo.biPlanes = 1;
  // No bit depth and no palette: the page has no pixels of its own. The vector-page functions take
  // just biWidth and biHeight from here.
  d->bitmapInfo.biBitCount = 0;
  d->bitmapInfo.biClrUsed = 0;
  return 0;
}

// A standard metafile's bytes (checked) converted to an enhanced metafile
// with the picture description; null when GDI refuses.
HENHMETAFILE ConvertWinMetafile(uint8_t* bytes, size_t length, const METAFILEPICT& picture) {
  // Changes the bytes in place and must run before GDI sees them. The caller's FileBytes is a
  // private copy, so the stream is not affected.
  NeutralizeEmbeddedEnhMetafile(bytes, length);
  ScreenDc screen;
  // length is the checked size, not the file's, so trailing bytes stay out. The cast loses nothing
  // because FileBytes refuses sizes above 32 bits.
  return SetWinMetaFileBits(static_cast<UINT>(length), bytes, screen.get(), &picture);
}

}  // namespace

// ---- records --------------------------------------------------------------------

uint32_t VKR_CALL XmfGetDllInfo(FormatDllInfo* info) {
  // The fields below are written without further tests, so a smaller record is refused as a whole.
  if (!info || info->size < sizeof(FormatDllInfo)) return kXmfBadRecord;
  info->version = VKR_FMT_INTERFACE_VERSION;
  info->formatCount = 3;
  info->text = kEmptyText;
  info->InitModule = NoWork;
  info->TermModule = NoWork;
  info->GetFormat = XmfGetFormat;
  return 0;
}

uint32_t VKR_CALL XmfGetFormat(uint32_t index, FormatInfo* info, FormatFunctions* functions,
                               VectorFunctions* vector) {
  if (index > 2) return kXmfBadFormatIndex;
  const FormatRecord& f = kFormats[index];
  // The records are trusted to be as large as their size words say; none is
  // written past that size.
  if (info && info->size >= sizeof(FormatInfo)) {
    info->id = f.id;
    info->name = f.name;
    info->extensions = f.extensions;
    info->description = f.description;
    info->mimeType = L"image/x-wmf";
    info->defaultTypeCount = 0;
    info->defaultTypes = nullptr;
    info->typeMapCount = 0;
    info->typeMap = nullptr;
    info->defaultImageType = 0;
    info->GetParams = f.getParams;
  }
  // Each of the three records is optional: a null or undersized one is skipped and the call still
  // succeeds.
  if (functions && functions->size >= sizeof(FormatFunctions)) {
    functions->Recognize = f.recognize;
    functions->Open = f.open;
    functions->Close = Close;
    functions->GetPageCount = GetPageCount;
    functions->GetPageInfo = f.getPageInfo;
    functions->DecodePage = NothingToDecode;
  }
  // This record may be filled in part. Its first 8 bytes, with the caller's size, are kept, and as
  // many bytes of slots follow as fit: a size of 24 receives 16 bytes, which is two 64-bit
  // pointers.
  if (vector && vector->size > 8) {
    const size_t slots = sizeof(VectorFunctions) - 8;
    const size_t room = vector->size - 8u;
    memcpy(reinterpret_cast<uint8_t*>(vector) + 8, reinterpret_cast<const uint8_t*>(&kVectorPageTable) + 8,
           room < slots ? room : slots);
  }
  return 0;
}

// ---- recognition ----------------------------------------------------------------------

uint32_t VKR_CALL WmfRecognize(DSIO* stream) {
  uint8_t h[18];
  bool complete = false;
  const uint32_t st = ReadStart(stream, h, sizeof h, &complete);
  if (st) return st;
  // The second word is the header size in words: 9 words are the 18 bytes read above.
  if (!complete || U16(h) != 1 || U16(h + 2) != 9 || U16(h + 4) >= 0x700) return VKR_RANK_NONE;
  // A non-zero last header word does not rule the file out, it just lowers the rank.
  return U16(h + 16) != 0 ? VKR_RANK_THIRD : VKR_RANK_FIRST;
}

uint32_t VKR_CALL ApmRecognize(DSIO* stream) {
  uint8_t h[kPlaceableHeaderSize];
  bool complete = false;
  const uint32_t st = ReadStart(stream, h, sizeof h, &complete);
  if (st) return st;
  return complete && U32(h) == kPlaceableKey ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

uint32_t VKR_CALL EmfRecognize(DSIO* stream) {
  uint8_t h[108];
  bool complete = false;
  const uint32_t st = ReadStart(stream, h, sizeof h, &complete);
  if (st) return st;
  // The signature at offset 40 is the bytes 20 45 4D 46, a space and "EMF". A file shorter than
  // 108 bytes gets no rank even when it has them.
  return complete && U32(h + 40) == 0x464D4520u ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

// ---- building pictures ------------------------------------------------------------------

uint32_t VKR_CALL EmfGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d) {
  uint32_t st = CheckCall(handle, page, stream, d);
  if (st) return st;
  FileBytes file;
  if ((st = file.Read(stream)) != 0) return st;
  EnhHeaderFacts facts;
  if (!CheckEnhMetafile(file.data(), file.size(), &facts)) return kXmfBadPicture;
  // The bounds are inclusive, hence the 1: left 0 and right 99 make 100 pixels. In 32 bits the
  // extreme bounds would overflow; here they give 4294967296, which InstallPicture refuses.
  const int64_t width = static_cast<int64_t>(facts.bounds[2]) - facts.bounds[0] + 1;
  const int64_t height = static_cast<int64_t>(facts.bounds[3]) - facts.bounds[1] + 1;
  if (width < 1 || height < 1) return kXmfBadPicture;
  // GDI gets the length stated in the header, so bytes after the metafile are ignored.
  HENHMETAFILE picture = SetEnhMetaFileBits(facts.length, file.data());
  if (!picture) return kXmfBadPicture;
  // The description's characters may sit at an odd offset.
  wchar_t* text = nullptr;
  if (facts.descriptionChars) {
    // No terminator is added, so the character count has to travel with the text to SetString.
    text = static_cast<wchar_t*>(MKallocI(2u * facts.descriptionChars, 255));
    if (!text) {
      // The descriptor does not own the picture yet, so this early return must delete it.
      DeleteEnhMetaFile(picture);
      return kXmfOutOfMemory;
    }
    memcpy(text, file.data() + facts.descriptionOffset, 2u * facts.descriptionChars);
  }
  st = InstallPicture(d, picture, kEmfFormatId, width, height, text, facts.descriptionChars);
  MKfree(text);
  return st;
}

uint32_t VKR_CALL WmfGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d) {
  uint32_t st = CheckCall(handle, page, stream, d);
  if (st) return st;
  FileBytes file;
  if ((st = file.Read(stream)) != 0) return st;
  size_t length = 0;
  if (!CheckWinMetafile(file.data(), file.size(), &length)) return kXmfBadPicture;
  // A plain metafile states no physical size. Negative extents give GDI an aspect ratio, here 1 to
  // 1, without suggesting a size.
  METAFILEPICT description = {MM_ISOTROPIC, -1, -1, nullptr};
  HENHMETAFILE picture = ConvertWinMetafile(file.data(), length, description);
  if (!picture) return kXmfBadPicture;
  ENHMETAHEADER header;
  // The call returns the number of bytes copied, 0 on failure; header.rclBounds may be read only
  // after this test.
  if (GetEnhMetaFileHeader(picture, sizeof header, &header) < 88) {
    DeleteEnhMetaFile(picture);
    return kXmfBadPicture;
  }
  // Computed in 64 bits so that extreme bounds cannot overflow; InstallPicture refuses a result
  // below 1 and deletes the picture.
  const int64_t width = static_cast<int64_t>(header.rclBounds.right) - header.rclBounds.left;
  const int64_t height = static_cast<int64_t>(header.rclBounds.bottom) - header.rclBounds.top;
  return InstallPicture(d, picture, kWmfFormatId, width, height, nullptr, 0);
}

uint32_t VKR_CALL ApmGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d) {
  uint32_t st = CheckCall(handle, page, stream, d);
  if (st) return st;
  FileBytes file;
  if ((st = file.Read(stream)) != 0) return st;
  // The key is tested again because nothing here ensures that ApmRecognize ran. The size comes
  // first: it covers the reads below and keeps the subtraction for the body from wrapping.
  if (file.size() < kPlaceableHeaderSize || U32(file.data()) != kPlaceableKey) return kXmfBadPicture;
  const uint8_t* h = file.data();
  // Right minus left as signed 16-bit values: -100 to 500 gives 600. The result is at most 65535,
  // so the multiplication by 100 below fits an int.
  const int32_t width = I16(h + 10) - I16(h + 6);
  const int32_t height = I16(h + 12) - I16(h + 8);
  if (width < 1 || height < 1) return kXmfBadPicture;
  size_t length = 0;
  uint8_t* body = file.data() + kPlaceableHeaderSize;
  if (!CheckWinMetafile(body, file.size() - kPlaceableHeaderSize, &length)) return kXmfBadPicture;

  // Without a device context these stay 0. MulDiv then returns -1 for the zero divisor, which GDI
  // reads as a ratio without a suggested size.
  int horzRes = 0, vertRes = 0, horzSize = 0, vertSize = 0;
  {
    ScreenDc screen;
    if (screen.get()) {
      horzRes = GetDeviceCaps(screen.get(), HORZRES);
      vertRes = GetDeviceCaps(screen.get(), VERTRES);
      horzSize = GetDeviceCaps(screen.get(), HORZSIZE);
      vertSize = GetDeviceCaps(screen.get(), VERTSIZE);
    }
  }
  // A screen turned on its side reports its sizes the other way round.
  if (horzSize > vertSize && horzRes < vertRes) {
    // Example: 500 x 300 mm reported with 1080 x 1920 pixels. Swapping the pixel counts pairs 500
    // mm with 1920 pixels again.
    const int t = horzRes;
    horzRes = vertRes;
    vertRes = t;
  }
  // GDI wants the extents in hundredths of a millimetre, and the box is taken as screen pixels. On
  // a screen 500 mm and 2000 pixels wide, a width of 600 gives 60000 * 500 / 2000 = 15000, or 150
  // mm. MulDiv keeps the product in 64 bits.
  METAFILEPICT description = {MM_ANISOTROPIC, MulDiv(width * 100, horzSize, horzRes),
                              MulDiv(height * 100, vertSize, vertRes), nullptr};
  HENHMETAFILE picture = ConvertWinMetafile(body, length, description);
  if (!picture) return kXmfBadPicture;
  // The page size comes from the placeable header, not from the converted picture's bounds as in
  // WmfGetPageInfo.
  return InstallPicture(d, picture, kApmFormatId, width, height, nullptr, 0);
}
