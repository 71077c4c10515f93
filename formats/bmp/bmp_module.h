// The built-in BMP format module (format index 0, id 'BMP ').
//
// Contents
//   BmpGetDllInfo        the module's entry point (exports/builtin_modules.cpp)
//   statuses             the module's failures (facility 100)
//   BmpHeader            a file's headers as classified
//   run-length encoders  one row of 8-bit or 4-bit indices
//   module slots         for the registry records and the tests
//
// Reading: Recognize classifies the headers, GetPageInfo turns them into
// the page's header, palette and parameters, DecodePage hands the pixel data
// to the codec component (BMPDecodeEx).  Writing: PrepareSave picks the
// page's target from 'ITYP', 'GRAY', 'ALFA', 'COMP' and 'DITH'; WritePages
// writes the single page uncompressed at 1, 4, 8, 16, 24 or 32 bits or
// run-length encoded at 4 and 8 bits.
#ifndef VKR_FORMATS_BMP_BMP_MODULE_H
#define VKR_FORMATS_BMP_BMP_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "vkrsdk30.h"

constexpr uint32_t kBmpFormatId = 0x424D5020u;  // 'BMP '

// Statuses of the module (facility 100).
constexpr uint32_t kBmpBadHandle = 0x82640001u;     // null or unknown handle, bad info record
constexpr uint32_t kBmpBadPage = 0x82640004u;       // page index other than 0, no pages
constexpr uint32_t kBmpNotBmp = 0x82640005u;        // not a supported BMP, data cannot hold the rows
constexpr uint32_t kBmpBadFormatIndex = 0x82640008u;
constexpr uint32_t kBmpNotDecodable = 0x82640009u;  // embedded JPEG or PNG data
constexpr uint32_t kBmpBadImageType = 0x82640011u;  // no usable 'ITYP' (or 'COMP' when writing)
constexpr uint32_t kBmpBadCompression = 0x82640014u;
constexpr uint32_t kBmpRecordTooSmall = 0x826402BCu;
constexpr uint32_t kBmpCancelled = 0x826401F4u;
constexpr uint32_t kBmpOutOfMemory = 0x826403E8u;

// Parameter identifiers the module reads or writes.
constexpr uint32_t kBmpParamType = 0x54595045u;   // 'TYPE'
constexpr uint32_t kBmpParamBpp = 0x42505020u;    // 'BPP '
constexpr uint32_t kBmpParamComp = 0x434F4D50u;   // 'COMP'
constexpr uint32_t kBmpParamDither = 0x44495448u; // 'DITH'
constexpr uint32_t kBmpParamGray = 0x47524159u;   // 'GRAY'
constexpr uint32_t kBmpParamAlpha = 0x414C4641u;  // 'ALFA'
constexpr uint32_t kBmpCompNone = 1u;
constexpr uint32_t kBmpCompRle = 32773u;

uint32_t VKR_CALL BmpGetDllInfo(FormatDllInfo* info);

// ---- headers ------------------------------------------------------------------

enum class BmpClass { kNoMatch, kUnsupported, kSupported };

// Header variants ('TYPE').
constexpr uint32_t kBmpCore = 0;     // OS/2 1.x core header (12 bytes), 3-byte palette entries
constexpr uint32_t kBmpWindows = 1;  // 40 bytes and more (V4 and V5 read as 40)
constexpr uint32_t kBmpOs2v2 = 2;    // OS/2 2.x header (64 bytes)

struct BmpHeader {
  uint8_t fileHeader[14];
  uint32_t headerSize;
  uint32_t variant;
  int32_t width;   // core headers: the unsigned 16-bit fields
  int32_t height;  // negative: rows stored top-down
  uint32_t planes;
  uint32_t bits;
  uint32_t compression;  // 0 for core headers
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t colorsUsed;
};

// Reads and classifies the headers at the stream's position.  *header is
// filled as far as read (a partial read leaves the rest zero).
BmpClass BmpClassify(DSIO* stream, BmpHeader* header);

// ---- run-length encoders ------------------------------------------------------

// Bytes one encoded row of width pixels may take (end-of-row code included).
size_t BmpRleRowBound(uint32_t width);
// Encodes one row of width 8-bit indices (or 4-bit indices held one per byte,
// low nibble used) into out, which holds BmpRleRowBound(width) bytes, ending
// with the end-of-row code (0, 0).  Returns the bytes written.
size_t BmpEncodeRle8Row(const uint8_t* pixels, uint32_t width, uint8_t* out);
size_t BmpEncodeRle4Row(const uint8_t* pixels, uint32_t width, uint8_t* out);

// ---- module slots ---------------------------------------------------------------

uint32_t VKR_CALL BmpGetFormat(uint32_t index, FormatInfo* info, FormatFunctions* functions,
                               VectorFunctions* vector);
uint32_t VKR_CALL BmpGetParams(FormatParameterList* buffer, uint32_t bufferSize, uint32_t forOpen);
uint32_t VKR_CALL BmpRecognize(DSIO* stream);
uint32_t VKR_CALL BmpOpen(uint32_t mode, void** handle);
uint32_t VKR_CALL BmpClose(void* handle);
uint32_t VKR_CALL BmpGetPageCount(void* handle, DSIO* stream, uint32_t* count);
uint32_t VKR_CALL BmpGetPageInfo(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d);
uint32_t VKR_CALL BmpDecodePage(void* handle, uint32_t page, DSIO* stream, PageDescriptor* d,
                                ConversionStepList* steps, DCallback* progress);
uint32_t VKR_CALL BmpPrepareSave(uint32_t pageCount, PageDescriptor** sources,
                                 PageDescriptor** prepared, ConversionStepList** steps,
                                 uint32_t* statuses);
uint32_t VKR_CALL BmpWritePages(void* handle, DSIO* stream, PageDescriptor** prepared,
                                FMT_RowSourceProc* rowSources, void** rowContexts,
                                uint32_t pageCount, DCallback* progress);

// Module handles (Open) are registered as live handles with this tag.
constexpr uint32_t kBmpHandleTag = 0x424D5048u;  // 'BMPH'
bool BmpIsHandle(const void* handle);

#endif
