// The record walker of standard metafiles (see wmf_check.h).
//
// Contents
//   records          function numbers, the object table, each record's fit
//   CheckWinMetafile, NeutralizeEmbeddedEnhMetafile
#include "formats/xmf/check/wmf_check.h"

#include <string.h>

#include "formats/xmf/check/dib_check.h"
#include "formats/xmf/check/metafile_bytes.h"

namespace {

using metafilebytes::U16;
using metafilebytes::U32;

// ---- standard metafile records ----------------------------------------------

enum WmfFunction : uint32_t {
  // In many of these numbers the high byte is the count of 16-bit parameters, which is what
  // WmfRecordFits asks for: 0x0213 needs two words, 0x0817 eight. Records of variable length do
  // not follow this.
  kWmfEof = 0x0000,
  kWmfSaveDc = 0x001E,
  kWmfRealizePalette = 0x0035,
  kWmfSetPalEntries = 0x0037,
  kWmfCreatePalette = 0x00F7,
  kWmfSetBkMode = 0x0102,
  kWmfSetMapMode = 0x0103,
  kWmfSetRop2 = 0x0104,
  kWmfSetRelAbs = 0x0105,
  kWmfSetPolyFillMode = 0x0106,
  kWmfSetStretchBltMode = 0x0107,
  kWmfSetTextCharExtra = 0x0108,
  kWmfRestoreDc = 0x0127,
  kWmfInvertRegion = 0x012A,
  kWmfPaintRegion = 0x012B,
  kWmfSelectClipRegion = 0x012C,
  kWmfSelectObject = 0x012D,
  kWmfSetTextAlign = 0x012E,
  kWmfResizePalette = 0x0139,
  kWmfDibCreatePatternBrush = 0x0142,
  kWmfSetLayout = 0x0149,
  kWmfDeleteObject = 0x01F0,
  kWmfCreatePatternBrush = 0x01F9,
  kWmfSetBkColor = 0x0201,
  kWmfSetTextColor = 0x0209,
  kWmfSetTextJustification = 0x020A,
  kWmfSetWindowOrg = 0x020B,
  kWmfSetWindowExt = 0x020C,
  kWmfSetViewportOrg = 0x020D,
  kWmfSetViewportExt = 0x020E,
  kWmfOffsetWindowOrg = 0x020F,
  kWmfOffsetViewportOrg = 0x0211,
  kWmfLineTo = 0x0213,
  kWmfMoveTo = 0x0214,
  kWmfOffsetClipRgn = 0x0220,
  kWmfFillRegion = 0x0228,
  kWmfSetMapperFlags = 0x0231,
  kWmfSelectPalette = 0x0234,
  kWmfCreatePenIndirect = 0x02FA,
  kWmfCreateFontIndirect = 0x02FB,
  kWmfCreateBrushIndirect = 0x02FC,
  kWmfPolygon = 0x0324,
  kWmfPolyline = 0x0325,
  kWmfScaleWindowExt = 0x0410,
  kWmfScaleViewportExt = 0x0412,
  kWmfExcludeClipRect = 0x0415,
  kWmfIntersectClipRect = 0x0416,
  kWmfEllipse = 0x0418,
  kWmfFloodFill = 0x0419,
  kWmfRectangle = 0x041B,
  kWmfSetPixel = 0x041F,
  kWmfFrameRegion = 0x0429,
  kWmfAnimatePalette = 0x0436,
  kWmfTextOut = 0x0521,
  kWmfPolyPolygon = 0x0538,
  kWmfExtFloodFill = 0x0548,
  kWmfRoundRect = 0x061C,
  kWmfPatBlt = 0x061D,
  kWmfEscape = 0x0626,
  kWmfCreateRegion = 0x06FF,
  kWmfArc = 0x0817,
  kWmfPie = 0x081A,
  kWmfChord = 0x0830,
  kWmfBitBlt = 0x0922,
  kWmfDibBitBlt = 0x0940,
  kWmfExtTextOut = 0x0A32,
  kWmfStretchBlt = 0x0B23,
  kWmfDibStretchBlt = 0x0B41,
  kWmfSetDibToDev = 0x0D33,
  kWmfStretchDib = 0x0F43,
};

constexpr uint32_t kEscapeSetAbortProc = 9;
constexpr uint32_t kEscapeComment = 15;        // MFCOMMENT
// Read by U32 as little-endian, so the bytes stand in the file in the order W, M, F, C.
constexpr uint32_t kEmbeddedEmfId = 0x43464D57u;  // "WMFC": an enhanced metafile in comments
constexpr uint32_t kBsPattern = 3;
// Either flag in an EXTTEXTOUT record means that an 8-byte rectangle precedes the string.
constexpr uint32_t kEtoOpaque = 2, kEtoClipped = 4;

// The object table of a standard metafile: objects take the lowest free
// slot, DeleteObject frees one.
class WmfObjects {
 public:
  // count comes from a 16-bit header field, at most 65535, so each slot below it has a bit in
  // used_.
  explicit WmfObjects(uint32_t count) : count_(count) { memset(used_, 0, sizeof used_); }
  // Must hold before Delete is called, because Delete indexes used_ without a test of its own.
  bool Valid(uint32_t index) const { return index < count_; }
  bool Create() {
    // The search starts at 0 each time, so a freed slot is reused before higher ones: after
    // creating 0, 1, 2 and deleting 1, the next object takes 1. Slot 10 is bit 2 of byte 1 (10 >>
    // 3 = 1, 10 & 7 = 2).
    for (uint32_t i = 0; i < count_; ++i)
      if (!(used_[i >> 3] & (1u << (i & 7)))) {
        used_[i >> 3] = static_cast<uint8_t>(used_[i >> 3] | (1u << (i & 7)));
        return true;
      }
    return false;  // no free slot: the header's object count lies
  }
  // Clearing a bit that is already clear changes nothing, so deleting a free slot leaves the table
  // as it was.
  void Delete(uint32_t index) { used_[index >> 3] = static_cast<uint8_t>(used_[index >> 3] & ~(1u << (index & 7))); }

 private:
  uint32_t count_;
  uint8_t used_[65536 / 8];
};

// A packed bitmap (header, colour table, pixels) filling the rest of a
// record from p, n bytes.
bool PackedDibFits(const uint8_t* p, uint64_t n, uint32_t usage, uint32_t rows) {
  uint64_t table = 0, pixels = 0;
  // DibNeeds limits the table to n but leaves the pixels to its caller. The pixels follow the
  // table directly here, so the sum is what has to fit. UINT32_MAX as rows stands for the header's
  // full height.
  return DibNeeds(p, n, usage, rows, &table, &pixels) && table + pixels <= n;
}

// The region of a CREATEREGION record (p: parameters, n bytes): a 22-byte
// header with the number of scans at byte 10, then the scans, each a count
// of coordinates c (even), top, bottom, c coordinates and c again.
bool WmfRegionFits(const uint8_t* p, uint64_t n) {
  // The fixed header must be present before the scan count at byte 10 can be read.
  if (n < 22) return false;
  const uint32_t scans = U16(p + 10);
  uint64_t at = 22;
  for (uint32_t i = 0; i < scans; ++i) {
    if (at + 2 > n) return false;
    const uint64_t c = U16(p + at);
    // Four words surround the coordinates: the leading count, top, bottom and the trailing count.
    // With c = 2 a scan takes 2 * (2 + 4) = 12 bytes and repeats the 2 at offset 10.
    const uint64_t bytes = 2 * (c + 4);
    // The length test has to precede the read of the trailing count, which may otherwise lie past
    // the record.
    if ((c & 1) || at + bytes > n || U16(p + at + bytes - 2) != c) return false;
    at += bytes;
  }
  return true;
}

// One record's parameters (p, n bytes) for function fn.
bool WmfRecordFits(uint32_t fn, const uint8_t* p, uint64_t n, WmfObjects& objects) {
  // Tells whether k 16-bit parameters are present. Cases that read parameters call it first, so
  // the && order below guards the reads as well.
  auto words = [&](uint64_t k) { return n >= 2 * k; };
  switch (fn) {
    case kWmfSaveDc:
    case kWmfRealizePalette:
    case kWmfSetRelAbs:
      return true;
    case kWmfSetBkMode:
    case kWmfSetMapMode:
    case kWmfSetRop2:
    case kWmfSetPolyFillMode:
    case kWmfSetStretchBltMode:
    case kWmfSetTextCharExtra:
    case kWmfRestoreDc:
    case kWmfSetTextAlign:
    case kWmfResizePalette:
      return words(1);
    case kWmfSetLayout:
    case kWmfSetBkColor:
    case kWmfSetTextColor:
    case kWmfSetTextJustification:
    case kWmfSetWindowOrg:
    case kWmfSetWindowExt:
    case kWmfSetViewportOrg:
    case kWmfSetViewportExt:
    case kWmfOffsetWindowOrg:
    case kWmfOffsetViewportOrg:
    case kWmfLineTo:
    case kWmfMoveTo:
    case kWmfOffsetClipRgn:
    case kWmfSetMapperFlags:
      return words(2);
    case kWmfScaleWindowExt:
    case kWmfScaleViewportExt:
    case kWmfExcludeClipRect:
    case kWmfIntersectClipRect:
    case kWmfEllipse:
    case kWmfFloodFill:
    case kWmfRectangle:
    case kWmfSetPixel:
      return words(4);
    case kWmfExtFloodFill:
      return words(5);
    case kWmfRoundRect:
    case kWmfPatBlt:
      return words(6);
    case kWmfArc:
    case kWmfPie:
    case kWmfChord:
      return words(8);

    case kWmfSelectObject:
    case kWmfSelectPalette:
    case kWmfSelectClipRegion:
    case kWmfInvertRegion:
    case kWmfPaintRegion:
      return words(1) && objects.Valid(U16(p));
    case kWmfDeleteObject:
      if (!words(1) || !objects.Valid(U16(p))) return false;
      // The slot becomes available to later create records, as it does in playback, so creates and
      // deletes must be followed in file order.
      objects.Delete(U16(p));
      return true;
    case kWmfFillRegion:
      return words(2) && objects.Valid(U16(p)) && objects.Valid(U16(p + 2));
    case kWmfFrameRegion:
      return words(4) && objects.Valid(U16(p)) && objects.Valid(U16(p + 2));

    case kWmfCreatePenIndirect:
      // Create stands last in each of these conditions because it changes the table: a slot is
      // taken only for a record that fits.
      return words(5) && objects.Create();
    case kWmfCreateBrushIndirect:
      return words(4) && objects.Create();
    case kWmfCreateFontIndirect:
      return words(9) && objects.Create();
    case kWmfCreatePalette:
      // The second word counts 4-byte entries after the two fixed words: 16 entries need 4 + 64 =
      // 68 bytes.
      return words(2) && n >= 4 + 4 * static_cast<uint64_t>(U16(p + 2)) && objects.Create();
    case kWmfCreateRegion:
      return WmfRegionFits(p, n) && objects.Create();
    case kWmfDibCreatePatternBrush: {
      if (!words(2)) return false;
      const uint32_t style = U16(p), usage = U16(p + 2);
      // A pattern brush is read as a 40-byte header followed by its bits.
      if (style == kBsPattern && (n < 8 || U32(p + 4) < 40)) return false;
      return PackedDibFits(p + 4, n - 4, style == kBsPattern ? 0 : usage, UINT32_MAX) && objects.Create();
    }
    case kWmfCreatePatternBrush:
    case kWmfBitBlt:
    case kWmfStretchBlt:
      // Device-dependent bitmaps of the first metafiles: their layout
      // cannot be checked the way the platform reads it.
      return false;

    case kWmfSetPalEntries:
    case kWmfAnimatePalette:
      return words(2) && n >= 4 + 4 * static_cast<uint64_t>(U16(p + 2));
    case kWmfPolygon:
    case kWmfPolyline:
      return words(1) && n >= 2 + 4 * static_cast<uint64_t>(U16(p));
    case kWmfPolyPolygon: {
      if (!words(1)) return false;
      const uint64_t polygons = U16(p);
      // The array of counts must fit before the loop reads it. Polygons of 3 and 4 points then
      // need 2 + 2 * 2 + 4 * 7 = 34 bytes in total.
      if (n < 2 + 2 * polygons) return false;
      uint64_t points = 0;
      for (uint64_t i = 0; i < polygons; ++i) points += U16(p + 2 + 2 * i);
      return n >= 2 + 2 * polygons + 4 * points;
    }
    case kWmfTextOut: {
      if (!words(1)) return false;
      const uint64_t chars = U16(p);
      // The string is padded to a whole word and followed by two position words: 5 characters need
      // 2 + 6 + 4 = 12 bytes.
      return n >= 2 + 2 * ((chars + 1) / 2) + 4;
    }
    case kWmfExtTextOut: {
      if (!words(4)) return false;
      const uint64_t chars = U16(p + 4);
      // The rectangle moves the string from byte 8 to byte 16, so 3 characters with an opaque
      // background need 8 + 8 + 4 = 20 bytes.
      const uint64_t rect = (U16(p + 6) & (kEtoOpaque | kEtoClipped)) ? 8 : 0;
      return n >= 8 + rect + 2 * ((chars + 1) / 2);
    }
    case kWmfEscape: {
      if (!words(2)) return false;
      if (U16(p) == kEscapeSetAbortProc) return false;  // carries a procedure
      return n >= 4 + static_cast<uint64_t>(U16(p + 2));
    }

    // Blits without a bitmap are as long as their function says; longer
    // ones carry a packed bitmap after the fixed parameters.
    case kWmfDibBitBlt:
      // 0x0940 has high byte 9, and 9 words are 18 bytes. The form with a bitmap has 16 bytes of
      // fixed parameters, so the packed bitmap starts at 16, not 18.
      if (n == 18) return true;
      return n > 18 && PackedDibFits(p + 16, n - 16, 0, UINT32_MAX);
    case kWmfDibStretchBlt:
      // Same scheme as above: 0x0B41 gives 11 words or 22 bytes, while a bitmap starts at byte 20.
      if (n == 22) return true;
      return n > 22 && PackedDibFits(p + 20, n - 20, 0, UINT32_MAX);
    case kWmfStretchDib:
      // Any nonzero colour usage is treated as palette indices, since DibNeeds accepts only 0 and
      // 1.
      return words(11) && PackedDibFits(p + 22, n - 22, U16(p + 4) == 0 ? 0 : 1, UINT32_MAX);
    case kWmfSetDibToDev:
      // The second word is the number of rows the record carries, which may be fewer than the
      // header's height, so it limits the pixel data asked for.
      return words(9) && PackedDibFits(p + 18, n - 18, U16(p) == 0 ? 0 : 1, U16(p + 2));

    default:
      return true;  // a record the players skip
  }
}

}  // namespace

// ---- standard metafiles ---------------------------------------------------------

bool CheckWinMetafile(const uint8_t* data, size_t size, size_t* length) {
  // Walks the records from byte 18 with one object table for the whole file. The 18 bytes cover
  // the header fields read below; *length is written only on success.
  if (!data || size < 18) return false;
  const uint32_t type = U16(data), headerWords = U16(data + 2);
  const uint64_t fileWords = U32(data + 6), maxRecord = U32(data + 12);
  const uint32_t objectCount = U16(data + 10);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  // The header and the end-of-file record at least, inside the data.
  if (fileWords < 12 || fileWords > size / 2) return false;
  // Sizes in the file count 16-bit words. The walk ends at the header's size, so bytes after it
  // are ignored and left out of *length.
  const uint64_t end = 2 * fileWords;
  WmfObjects objects(objectCount);
  uint64_t at = 18;
  while (at < end) {
    if (end - at < 6) return false;
    const uint64_t words = U32(data + at);
    const uint32_t fn = U16(data + at + 4);
    // A record's size includes its own 3 words of size and function, so less than 3 is impossible
    // and would also keep the loop from advancing. Comparing in words against the remaining bytes
    // halved keeps the record inside the file.
    if (words < 3 || words > (end - at) / 2 || words > maxRecord) return false;
    if (fn == kWmfEof) {
      // The end record has no parameters and must finish exactly at the stated file size.
      if (words != 3 || at + 6 != end) return false;
      *length = static_cast<size_t>(end);
      return true;
    }
    // Parameters start after the 6-byte record header: a record of 5 words hands over 2 * 5 - 6 =
    // 4 bytes.
    if (!WmfRecordFits(fn, data + at + 6, 2 * words - 6, objects)) return false;
    at += 2 * words;
  }
  return false;  // no end-of-file record
}

// Repeats the record walk and overwrites only the 4-byte identifier of matching comments. Record
// sizes and the file length stay the same, so what CheckWinMetafile accepted keeps its layout. The
// walk continues after a match because the enhanced metafile can be spread over several comments.
void NeutralizeEmbeddedEnhMetafile(uint8_t* data, size_t length) {
  uint64_t at = 18;
  while (at + 6 <= length) {
    const uint64_t words = U32(data + at);
    const uint32_t fn = U16(data + at + 4);
    if (words < 3 || 2 * words > length - at || fn == kWmfEof) return;
    // 14 bytes are the 6-byte record header, the escape number, the byte count and the identifier
    // at offset 10; a shorter record cannot hold them.
    if (fn == kWmfEscape && 2 * words >= 14 && U16(data + at + 6) == kEscapeComment &&
        U16(data + at + 8) >= 4 && U32(data + at + 10) == kEmbeddedEmfId)
      memset(data + at + 10, 0, 4);
    at += 2 * words;
  }
}
