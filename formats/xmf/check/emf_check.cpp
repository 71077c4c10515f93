// The record walker of enhanced metafiles (see emf_check.h).
//
// Contents
//   records          record types, minimum sizes, each record's fit
//   CheckEnhMetafile
#include "formats/xmf/check/emf_check.h"

#include "formats/xmf/check/dib_check.h"
#include "formats/xmf/check/metafile_bytes.h"

namespace {

using metafilebytes::I32;
using metafilebytes::U16;
using metafilebytes::U32;

// How much larger than its frame an enhanced metafile may draw at its own
// size (writers that give the frame in pixels instead of 0.01 mm stay well
// below it).
constexpr double kMaxMagnification = 64.0;

// ---- enhanced metafile records ----------------------------------------------

enum EmfType : uint32_t {
  kEmrHeader = 1,
  kEmrPolyBezier = 2,
  kEmrPolyLineTo = 6,
  kEmrPolyPolyline = 7,
  kEmrPolyPolygon = 8,
  kEmrEof = 14,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrDeleteObject = 40,
  kEmrSelectPalette = 48,
  kEmrCreatePalette = 49,
  kEmrSetPaletteEntries = 50,
  kEmrResizePalette = 51,
  kEmrPolyDraw = 56,
  kEmrGdiComment = 70,
  kEmrFillRgn = 71,
  kEmrFrameRgn = 72,
  kEmrInvertRgn = 73,
  kEmrPaintRgn = 74,
  kEmrExtSelectClipRgn = 75,
  kEmrBitBlt = 76,
  kEmrStretchBlt = 77,
  kEmrMaskBlt = 78,
  kEmrPlgBlt = 79,
  kEmrSetDiBitsToDevice = 80,
  kEmrStretchDiBits = 81,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutA = 83,
  kEmrExtTextOutW = 84,
  kEmrPolyBezier16 = 85,
  kEmrPolyLineTo16 = 89,
  kEmrPolyPolyline16 = 90,
  kEmrPolyPolygon16 = 91,
  kEmrPolyDraw16 = 92,
  kEmrCreateMonoBrush = 93,
  kEmrCreateDibPatternBrushPt = 94,
  kEmrExtCreatePen = 95,
  kEmrPolyTextOutA = 96,
  kEmrPolyTextOutW = 97,
  kEmrCreateColorSpace = 99,
  kEmrSetColorSpace = 100,
  kEmrDeleteColorSpace = 101,
  kEmrGlsRecord = 102,
  kEmrGlsBoundedRecord = 103,
  kEmrDrawEscape = 105,
  kEmrExtEscape = 106,
  kEmrSmallTextOut = 108,
  kEmrNamedEscape = 110,
  kEmrColorCorrectPalette = 111,
  kEmrSetIcmProfileA = 112,
  kEmrSetIcmProfileW = 113,
  kEmrAlphaBlend = 114,
  kEmrTransparentBlt = 116,
  kEmrGradientFill = 118,
  kEmrSetLinkedUfis = 119,
  kEmrColorMatchToTargetW = 121,
  kEmrCreateColorSpaceW = 122,
  kEmrLastType = 122,
};

// Smallest size of each record type with a fixed part (0: no minimum
// beyond the 8-byte record header).
constexpr uint16_t kEmfMinSize[kEmrLastType + 1] = {
    0,                                       // 0
    88,  28,  28,  28,  28,  28,  32,  32,   // 1 header, 2..6 poly*, 7..8 polypoly*
    16,  16,  16,  16,  16,  20,  20,  12,   // 9..13 extents and origins, 14 eof, 15 setpixelv, 16
    12,  12,  12,  12,  12,  12,  32,  12,   // 17..22 modes, 23 coloradjustment, 24
    12,  16,  16,  8,   24,  24,  24,  24,   // 25..32
    8,   12,  32,  36,  12,  28,  24,  12,   // 33 savedc .. 40 deleteobject
    28,  24,  24,  32,  40,  40,  40,  12,   // 41 anglearc .. 48 selectpalette
    16,  20,  16,  8,   24,  16,  40,  28,   // 49 createpalette .. 56 polydraw
    12,  12,  8,   8,   8,   24,  24,  24,   // 57 .. 64
    8,   8,   12,  8,   0,   12,  32,  40,   // 65 .. 72 framergn
    28,  28,  16,  100, 108, 128, 140, 76,   // 73 invertrgn .. 80 setdibitstodevice
    80,  104, 76,  76,  28,  28,  28,  28,   // 81 stretchdibits .. 88
    28,  32,  32,  28,  32,  32,  52,  40,   // 89 .. 96 polytextouta
    40,  12,  340, 12,  12,  12,  28,  48,   // 97 .. 104 pixelformat
    16,  16,  0,   36,  16,  20,  24,  20,   // 105 drawescape .. 112
    20,  108, 12,  108, 0,   36,  12,  16,   // 113 .. 120
    24,  608,                                // 121, 122 createcolorspacew
};

constexpr uint32_t kEscapeSetAbortProc = 9;  // an escape that carries a procedure
constexpr uint32_t kStockObject = 0x80000000u;
// Pens wider than this are refused: the platform's wide-line drawing does
// not come back from widths of a few million.  Standard metafiles cannot
// hold wider pens either (16-bit widths).
constexpr int64_t kMaxPenWidth = 0x7FFF;
constexpr uint32_t kEtoPdy = 0x2000;
constexpr uint32_t kEtoNoRect = 0x100, kEtoSmallChars = 0x200;
constexpr uint32_t kRgnCopy = 5;
constexpr uint32_t kGradientTriangle = 2;

struct EmfRecord {
  const uint8_t* r;  // the record, header included
  uint64_t size;
  uint32_t handles;  // the header's object count

  uint32_t U(uint64_t at) const { return U32(r + at); }
  // An object slot the record makes, deletes or uses (slot 0 is the
  // metafile's own).
  bool Slot(uint64_t at) const {
    const uint32_t i = U(at);
    return i >= 1 && i < handles;
  }
  // An object a record selects: a slot or a stock object.
  bool Selectable(uint64_t at) const { return (U(at) & kStockObject) || Slot(at); }
  bool Span(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
  // A bitmap given by (usage, offset and size of its header, offset and
  // size of its pixels) at these positions.  optional: both 0 means none.
  bool Bitmap(uint32_t usage, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits, uint64_t cbBits, bool optional,
              uint32_t rows = UINT32_MAX, bool packed = false) const {
    const uint64_t ob = U(offBmi), cb = U(cbBmi), obits = U(offBits), cbits = U(cbBits);
    if (optional && ob == 0 && cb == 0) return true;
    if (!Span(ob, cb) || !Span(obits, cbits)) return false;
    uint64_t table = 0, pixels = 0;
    if (!DibNeeds(r + ob, cb, usage, rows, &table, &pixels) || table > cb || pixels > cbits) return false;
    // Some players read the pixels right after the colour table.
    return !packed || Span(ob, table + pixels);
  }
  // Text of an EMRTEXT at `at`: nChars at +8, offString at +12, fOptions at
  // +16, offDx at +36.  unit: bytes per character.
  bool Text(uint64_t at, uint32_t unit) const {
    if (!Span(at, 40)) return false;
    const uint64_t chars = U(at + 8);
    if (chars == 0) return true;
    if (!Span(U(at + 12), chars * unit)) return false;
    const uint64_t dx = U(at + 36);
    return dx == 0 || Span(dx, chars * 4 * ((U(at + 16) & kEtoPdy) ? 2 : 1));
  }
  // Region data (RGNDATA) of cb bytes at `at`: a 32-byte header of
  // rectangles and nCount 16-byte rectangles.
  bool Region(uint64_t at, uint64_t cb) const {
    if (!Span(at, cb) || cb < 32) return false;
    const uint64_t headerSize = U(at), count = U(at + 8);
    return headerSize == 32 && U(at + 4) == 1 && count * 16 <= cb - 32;
  }
  // Poly-polygon records: nPolys at 24, point count at 28, counts at 32,
  // then points of `point` bytes.
  bool PolyPoly(uint64_t point) const {
    const uint64_t polys = U(24), points = U(28);
    if (!Span(32, 4 * polys) || !Span(32 + 4 * polys, point * points)) return false;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < polys; ++i) sum += U(32 + 4 * i);
    return sum <= points;
  }
};

bool EmfRecordFits(uint32_t type, const EmfRecord& e) {
  switch (type) {
    case kEmrPolyBezier: case 3: case 4: case 5: case kEmrPolyLineTo:
      return e.Span(28, 8 * static_cast<uint64_t>(e.U(24)));
    case kEmrPolyBezier16: case 86: case 87: case 88: case kEmrPolyLineTo16:
      return e.Span(28, 4 * static_cast<uint64_t>(e.U(24)));
    case kEmrPolyDraw:
      return e.Span(28, 9 * static_cast<uint64_t>(e.U(24)));
    case kEmrPolyDraw16:
      return e.Span(28, 5 * static_cast<uint64_t>(e.U(24)));
    case kEmrPolyPolyline:
    case kEmrPolyPolygon:
      return e.PolyPoly(8);
    case kEmrPolyPolyline16:
    case kEmrPolyPolygon16:
      return e.PolyPoly(4);

    case kEmrSelectObject:
    case kEmrSelectPalette:
      return e.Selectable(8);
    case kEmrCreatePen: {
      const int64_t width = I32(e.r + 16);
      return e.Slot(8) && width >= -kMaxPenWidth && width <= kMaxPenWidth;
    }
    case kEmrCreateBrushIndirect:
    case kEmrDeleteObject:
    case kEmrResizePalette:
    case kEmrExtCreateFontIndirectW:
    case kEmrCreateColorSpace:
    case kEmrSetColorSpace:
    case kEmrDeleteColorSpace:
    case kEmrColorCorrectPalette:
      return e.Slot(8);
    case kEmrCreatePalette:
      return e.Slot(8) && e.Span(16, 4 * static_cast<uint64_t>(U16(e.r + 14)));
    case kEmrSetPaletteEntries:
      return e.Slot(8) && e.Span(20, 4 * static_cast<uint64_t>(e.U(16)));
    case kEmrCreateColorSpaceW:
      return e.Slot(8) && e.Span(608, e.U(604));

    case kEmrGdiComment:
    case kEmrGlsRecord:
      return e.Span(12, e.U(8));
    case kEmrGlsBoundedRecord:
      return e.Span(28, e.U(24));
    case kEmrDrawEscape:
    case kEmrExtEscape:
      return e.U(8) != kEscapeSetAbortProc && e.Span(16, e.U(12));
    case kEmrNamedEscape:
      return e.U(8) != kEscapeSetAbortProc && e.Span(20, static_cast<uint64_t>(e.U(12)) + e.U(16));
    case kEmrSetIcmProfileA:
    case kEmrSetIcmProfileW:
      return e.Span(20, static_cast<uint64_t>(e.U(12)) + e.U(16));
    case kEmrColorMatchToTargetW:
      return e.Span(24, static_cast<uint64_t>(e.U(16)) + e.U(20));
    case kEmrSetLinkedUfis:
      return e.Span(12, 8 * static_cast<uint64_t>(e.U(8)));

    case kEmrFillRgn:
      return e.Slot(28) && e.Region(32, e.U(24));
    case kEmrFrameRgn:
      return e.Slot(28) && e.Region(40, e.U(24));
    case kEmrInvertRgn:
    case kEmrPaintRgn:
      return e.Region(28, e.U(24));
    case kEmrExtSelectClipRgn: {
      const uint64_t cb = e.U(8);
      if (cb == 0) return e.U(12) == kRgnCopy;  // no region: back to the default clip
      return e.Region(16, cb);
    }

    case kEmrBitBlt:
    case kEmrStretchBlt:
    case kEmrAlphaBlend:
    case kEmrTransparentBlt:
      return e.Bitmap(e.U(80), 84, 88, 92, 96, true);
    case kEmrMaskBlt:
      return e.Bitmap(e.U(80), 84, 88, 92, 96, true) && e.Bitmap(e.U(108), 112, 116, 120, 124, true);
    case kEmrPlgBlt:
      return e.Bitmap(e.U(92), 96, 100, 104, 108, true) && e.Bitmap(e.U(120), 124, 128, 132, 136, true);
    case kEmrSetDiBitsToDevice:
      return e.Bitmap(e.U(64), 48, 52, 56, 60, false, e.U(72));
    case kEmrStretchDiBits:
      return e.Bitmap(e.U(64), 48, 52, 56, 60, false);
    case kEmrCreateMonoBrush:
      return e.Slot(8) && e.Bitmap(e.U(12), 16, 20, 24, 28, false);
    case kEmrCreateDibPatternBrushPt:
      return e.Slot(8) && e.Bitmap(e.U(12), 16, 20, 24, 28, false, UINT32_MAX, true);
    case kEmrExtCreatePen: {
      if (!e.Slot(8) || !e.Span(52, 4 * static_cast<uint64_t>(e.U(48))) || e.U(32) > kMaxPenWidth) return false;
      const uint32_t usage = e.U(40);  // the pattern's colour usage for bitmap pens
      return e.Bitmap(usage <= 1 ? usage : 0, 12, 16, 20, 24, true, UINT32_MAX, true);
    }

    case kEmrExtTextOutA:
      return e.Text(36, 1);
    case kEmrExtTextOutW:
      return e.Text(36, 2);
    case kEmrPolyTextOutA:
    case kEmrPolyTextOutW: {
      const uint64_t strings = e.U(36);
      if (!e.Span(40, 40 * strings)) return false;
      for (uint64_t i = 0; i < strings; ++i)
        if (!e.Text(40 + 40 * i, type == kEmrPolyTextOutA ? 1 : 2)) return false;
      return true;
    }
    case kEmrSmallTextOut: {
      const uint32_t options = e.U(20);
      const uint64_t at = (options & kEtoNoRect) ? 36 : 52;
      return e.Span(at, static_cast<uint64_t>(e.U(16)) * ((options & kEtoSmallChars) ? 1 : 2));
    }
    case kEmrGradientFill: {
      const uint64_t vertices = e.U(24), shapes = e.U(28);
      const uint32_t mode = e.U(32);
      if (mode > kGradientTriangle) return false;
      const uint64_t corners = mode == kGradientTriangle ? 3 : 2;
      const uint64_t at = 36 + 16 * vertices;
      if (!e.Span(36, 16 * vertices) || !e.Span(at, 4 * corners * shapes)) return false;
      for (uint64_t i = 0; i < corners * shapes; ++i)
        if (e.U(at + 4 * i) >= vertices) return false;
      return true;
    }
    default:
      return true;  // fixed-size records: their minimum was checked
  }
}

}  // namespace

// ---- enhanced metafiles ---------------------------------------------------------

bool CheckEnhMetafile(const uint8_t* data, size_t size, EnhHeaderFacts* facts) {
  if (!data || size < 88 || !facts) return false;
  const uint64_t headerSize = U32(data + 4);
  const uint64_t fileBytes = U32(data + 48), recordCount = U32(data + 52);
  const uint32_t handles = U16(data + 56);
  if (U32(data) != kEmrHeader || U32(data + 40) != 0x464D4520u) return false;
  if (headerSize < 88 || (headerSize & 3) || (fileBytes & 3)) return false;
  if (fileBytes > size || headerSize + 20 > fileBytes || handles == 0) return false;
  // Device size in pixels and millimetres: the players divide by them.
  if (I32(data + 72) <= 0 || I32(data + 76) <= 0 || I32(data + 80) <= 0 || I32(data + 84) <= 0) return false;
  // Drawn at its own size (the bounds), the picture's frame (0.01 mm, one
  // pixel added: frames include their right and bottom edges) must not be
  // magnified more than kMaxMagnification times; a header whose frame and
  // device metrics say otherwise would have the platform draw every record
  // that much larger, which it does not survive for large factors.
  for (int axis = 0; axis < 2; ++axis) {
    const double bounds = static_cast<double>(I32(data + 16 + 4 * axis)) - I32(data + 8 + 4 * axis) + 1;
    const double frame = static_cast<double>(I32(data + 32 + 4 * axis)) - I32(data + 24 + 4 * axis);
    const double device = I32(data + 72 + 4 * axis), millimetres = I32(data + 80 + 4 * axis);
    const double frameInPixelHundredths = frame * device + 100.0 * millimetres;
    if (bounds < 1) continue;  // no size: the page is refused by its builder
    if (frameInPixelHundredths <= 0 || bounds * 100.0 * millimetres > kMaxMagnification * frameInPixelHundredths)
      return false;
  }
  const uint64_t descChars = U32(data + 60), descOffset = U32(data + 64);
  if (descChars != 0 && (descOffset < 88 || descOffset > headerSize || 2 * descChars > headerSize - descOffset))
    return false;
  if (headerSize >= 100) {
    const uint64_t pfSize = U32(data + 88), pfOffset = U32(data + 92);
    if (pfSize != 0 && (pfOffset < 88 || pfOffset > headerSize || pfSize > headerSize - pfOffset)) return false;
  }
  const uint64_t paletteEntries = U32(data + 68);

  uint64_t at = headerSize, records = 1;
  while (at < fileBytes) {
    if (fileBytes - at < 8) return false;
    const uint32_t type = U32(data + at);
    const uint64_t recordSize = U32(data + at + 4);
    if (recordSize < 8 || (recordSize & 3) || recordSize > fileBytes - at) return false;
    if (type == kEmrHeader) return false;  // only the first record
    if (type <= kEmrLastType && recordSize < kEmfMinSize[type]) return false;
    ++records;
    EmfRecord e{data + at, recordSize, handles};
    if (type == kEmrEof) {
      // The palette entries sit before the final size word.
      const uint64_t entries = e.U(8), offset = e.U(12);
      if (at + recordSize != fileBytes || records != recordCount || entries != paletteEntries) return false;
      if (entries != 0 && (offset < 16 || !e.Span(offset, 4 * entries + 4))) return false;
      facts->bounds[0] = I32(data + 8);
      facts->bounds[1] = I32(data + 12);
      facts->bounds[2] = I32(data + 16);
      facts->bounds[3] = I32(data + 20);
      facts->length = static_cast<uint32_t>(fileBytes);
      facts->descriptionChars = static_cast<uint32_t>(descChars);
      facts->descriptionOffset = static_cast<uint32_t>(descOffset);
      return true;
    }
    if (!EmfRecordFits(type, e)) return false;
    at += recordSize;
  }
  return false;  // no end-of-file record
}
