// Small pieces the codec plug-ins share, on the plug-in SDK alone: status
// codes, stream reads, page headers and parameters, row conversions, and
// the size rule that refuses decompression bombs.
#ifndef VKR_PLUGIN_UTIL_H
#define VKR_PLUGIN_UTIL_H

#include <stdint.h>
#include <string.h>

#include "vkrsdk30.h"

#if defined(_WIN32)
#define PLUGIN_W(s) L##s
#else
#define PLUGIN_W(s) u##s
#endif

namespace plugin {

constexpr uint32_t kCancelled = 0x820301F4u;

// Status codes of a module's facility: code 13 ends a load, 14 skips a page.
struct Statuses {
  uint32_t facility;
  constexpr uint32_t Error(uint32_t code) const { return VKR_MAKE_STATUS(VKR_SEVERITY_ERROR, facility, code); }
  constexpr uint32_t BadArgument() const { return Error(1); }
  constexpr uint32_t BadData() const { return Error(2); }
  constexpr uint32_t BadPage() const { return Error(4); }
  constexpr uint32_t NoFormat() const { return Error(8); }
  constexpr uint32_t OpenFailed() const { return Error(13); }
  constexpr uint32_t Unsupported() const { return Error(14); }
  constexpr uint32_t TooLarge() const { return Error(15); }
  constexpr uint32_t WriteFailed() const { return Error(16); }
  constexpr uint32_t BadType() const { return Error(17); }
  constexpr uint32_t OutOfMemory() const { return VKR_MAKE_STATUS(VKR_SEVERITY_FAILURE, facility, 1000); }
};

// The texts of those codes, registered under the module's facility name.
inline void RegisterTexts(uint32_t facility, const char* name) {
  static const FacilityErrorEntry kTexts[] = {
      {1, "Invalid argument"},
      {2, "The image data could not be read"},
      {4, "The file has no such page"},
      {8, "No such format"},
      {13, "Not a readable file of this format"},
      {14, "An image of a kind this module does not read"},
      {15, "The image is too large"},
      {16, "The file could not be written"},
      {17, "The format cannot store this image type"},
      {1000, "Out of memory"},
  };
  RegisterFacilityErrorInfo(facility, kTexts, sizeof kTexts / sizeof kTexts[0], name);
}

inline uint32_t BitsOfFormat(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format <= 6 ? kBits[format] : 0;
}

// Pixels beyond 2^40 bytes, or a page of more than 64 MiB whose pixels are
// more than `ratio` times the file (more than the codec's best compression
// can give), are refused before any frame buffer is made.
inline bool TooLarge(uint64_t width, uint64_t height, uint32_t format, int64_t fileSize, uint64_t ratio) {
  const uint64_t bytes = (width * BitsOfFormat(format) + 31) / 32 * 4 * height;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return true;
  if (bytes > (uint64_t(1) << 40)) return true;
  const uint64_t file = fileSize > 0 ? uint64_t(fileSize) : 0;
  return bytes > (uint64_t(64) << 20) && bytes / ratio > file;
}

inline void GrayPalette(VKR_RGBQUAD* palette) {
  for (uint32_t i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

// Header of a page of format and size; palette entries from the caller.
inline void SetHeader(PageDescriptor* d, uint32_t format, uint32_t width, uint32_t height, uint32_t colours) {
  d->pixelFormat = format;
  d->bitmapInfo.biSize = 40;
  d->bitmapInfo.biWidth = int32_t(width);
  d->bitmapInfo.biHeight = int32_t(height);
  d->bitmapInfo.biPlanes = 1;
  d->bitmapInfo.biBitCount = uint16_t(BitsOfFormat(format));
  d->bitmapInfo.biClrUsed = colours;
  if (format == 3 || format == 4) GrayPalette(d->palette);
}

inline uint32_t GetLong(const PageDescriptor* d, uint32_t id, uint32_t fallback) {
  uint32_t v = fallback;
  if (!d->formatParams || VKR_FAILED(d->formatParams->GetLong(id, &v))) return fallback;
  return v;
}

// Sets the pairs (id, value) in the page's parameters; false when out of memory.
inline bool SetLongs(PageDescriptor* d, const uint32_t (*pairs)[2], uint32_t count) {
  if (!d->formatParams) return true;
  for (uint32_t i = 0; i < count; ++i)
    if (VKR_FAILED(d->formatParams->SetLong(pairs[i][0], pairs[i][1]))) return false;
  return true;
}

inline uint32_t AppendStep(ConversionStepList* list, uint32_t kind, uint32_t value) {
  if (!list) return 0;
  ConversionStep step;
  memset(&step, 0, sizeof step);
  step.kind = kind;
  step.argument.value = value;
  return list->Append(&step);
}

// Reads exactly n bytes; false at the end of the data or on an error.
inline bool ReadAll(DSIO* s, void* p, uint32_t n) { return s->Read(p, n) == int64_t(n); }

// The target of a prepared page by image type, with the steps of the types
// of up to 8 bits (the prepared palette kept for the bilevel type, the
// 'DITH' choice): 1 bilevel black and white, 2 1-bit palette, 5 4-bit
// palette, 9 8-bit palette, 10 gray, 11 gray with alpha, 16 RGB, 21 RGBA.
// False for any other type.
inline bool PrepareTarget(PageDescriptor* d, uint32_t type, ConversionStepList* list, uint32_t* status) {
  uint32_t format, colours = 0;
  switch (type) {
    case 1: format = 1, colours = 2; break;
    case 2: format = 1, colours = 2; break;
    case 5: format = 2, colours = 16; break;
    case 9: format = 2, colours = 256; break;
    case 10: format = 3, colours = 256; break;
    case 11: format = 4, colours = 256; break;
    case 16: format = 5; break;
    case 21: format = 6; break;
    default: return false;
  }
  d->pixelFormat = format;
  d->bitmapInfo.biBitCount = uint16_t(BitsOfFormat(format));
  d->bitmapInfo.biClrUsed = colours;
  uint32_t st = 0;
  if (type == 1) {
    d->palette[0] = {0, 0, 0, 0};
    d->palette[1] = {255, 255, 255, 0};
    st = AppendStep(list, VKR_STEP_KEEP_PALETTE, 0);
  } else if (format == 3 || format == 4) {
    GrayPalette(d->palette);
  }
  if (!VKR_FAILED(st) && format <= 2)
    st = AppendStep(list, VKR_STEP_DITHER, GetLong(d, VKR_FOURCC('D', 'I', 'T', 'H'), 0) ? 1 : 0);
  *status = st;
  return true;
}

// Row i of a prepared page for writing: from its row source, or from its
// frame buffer when the saver handed the whole page (source null).  row
// holds at least the page's padded row.
inline uint32_t NextRow(PageDescriptor* d, FMT_RowSourceProc source, void* context, uint32_t y, uint8_t* row,
                        uint32_t badData) {
  if (source) return source(row, context);
  if (!d->frameBuffer) return badData;
  DBitsData bits;
  uint32_t st = 0;
  uint8_t* p = d->frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
  if (!p) return VKR_FAILED(st) ? st : badData;
  memcpy(row, p, (uint32_t(d->bitmapInfo.biWidth) * d->bitmapInfo.biBitCount + 7) / 8);
  return d->frameBuffer->UnlockRow(&bits);
}

inline uint32_t PaddedRow(const PageDescriptor* d) {
  return (uint32_t(d->bitmapInfo.biWidth) * d->bitmapInfo.biBitCount + 31) / 32 * 4;
}

// The answers of GetFormat for a module's one format: its texts, image
// types and entry points (those left null stay as the library set them).
struct FormatDescription {
  uint32_t id;
  const VKR_WCHAR* name;
  const VKR_WCHAR* extensions;
  const VKR_WCHAR* description;
  const VKR_WCHAR* mimeType;
  const FormatDefaultType* defaultTypes;
  uint32_t defaultTypeCount;
  const FormatTypeMapEntry* typeMap;
  uint32_t typeMapCount;
  uint32_t defaultImageType;
  FMT_GetParamsProc getParams;
  FormatFunctions entries;  // size not read
};

// The description of a format by its tables.
template <uint32_t DefaultCount, uint32_t MapCount>
constexpr FormatDescription Describe(uint32_t id, const VKR_WCHAR* name, const VKR_WCHAR* extensions,
                                     const VKR_WCHAR* description, const VKR_WCHAR* mimeType,
                                     const FormatDefaultType (&defaults)[DefaultCount],
                                     const FormatTypeMapEntry (&typeMap)[MapCount], uint32_t defaultImageType,
                                     FMT_GetParamsProc getParams, const FormatFunctions& entries) {
  return {id,      name,     extensions,       description, mimeType, defaults, DefaultCount,
          typeMap, MapCount, defaultImageType, getParams,   entries};
}

// GetFormat of a module with one format.
inline uint32_t DescribeFormat(const FormatDescription& d, const Statuses& status, uint32_t index, FormatInfo* info,
                               FormatFunctions* fn, VectorFunctions* vec) {
  if (index != 0) return status.NoFormat();
  if (!info || info->size < sizeof(FormatInfo) || !fn || fn->size < sizeof(FormatFunctions) || !vec)
    return status.BadArgument();
  info->id = d.id;
  info->name = d.name;
  info->extensions = d.extensions;
  info->description = d.description;
  info->mimeType = d.mimeType;
  info->defaultTypeCount = d.defaultTypeCount;
  info->defaultTypes = d.defaultTypes;
  info->typeMapCount = d.typeMapCount;
  info->typeMap = d.typeMap;
  info->defaultImageType = d.defaultImageType;
  info->GetParams = d.getParams;
  const FormatFunctions& e = d.entries;
  if (e.Recognize) fn->Recognize = e.Recognize;
  if (e.Open) fn->Open = e.Open;
  if (e.Close) fn->Close = e.Close;
  if (e.GetPageCount) fn->GetPageCount = e.GetPageCount;
  if (e.GetPageInfo) fn->GetPageInfo = e.GetPageInfo;
  if (e.DecodePage) fn->DecodePage = e.DecodePage;
  if (e.DecodePages) fn->DecodePages = e.DecodePages;
  if (e.PrepareSave) fn->PrepareSave = e.PrepareSave;
  if (e.WritePages) fn->WritePages = e.WritePages;
  if (e.InsertPages) fn->InsertPages = e.InsertPages;
  if (e.DeletePages) fn->DeletePages = e.DeletePages;
  if (e.MovePages) fn->MovePages = e.MovePages;
  return 0;
}

// GetParams of a module: its open or save parameter table into the list.
template <uint32_t OpenCount, uint32_t SaveCount>
inline uint32_t FillParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen,
                           const FormatParameter (&open)[OpenCount], const FormatParameter (&save)[SaveCount]) {
  return forOpen ? uint32_t(Fill_FormatParameters(buffer, open, OpenCount, buffer ? size : 0))
                 : uint32_t(Fill_FormatParameters(buffer, save, SaveCount, buffer ? size : 0));
}

// fmt_GetDllInfo of a module with one format.
inline uint32_t DescribeModule(FormatDllInfo* info, const Statuses& status, const VKR_WCHAR* text,
                               FMT_InitModuleProc init, FMT_TermModuleProc term, FMT_GetFormatProc getFormat) {
  if (!info || info->size < sizeof(FormatDllInfo)) return status.BadArgument();
  info->version = VKR_FMT_INTERFACE_VERSION;
  info->formatCount = 1;
  info->text = text;
  info->InitModule = init;
  info->TermModule = term;
  info->GetFormat = getFormat;
  return 0;
}

}  // namespace plugin

#endif
