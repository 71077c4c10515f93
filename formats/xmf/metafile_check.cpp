// Record walkers of the metafile module (see metafile_check.h).
//
// Contents
//   byte readers and sizes
//   DibNeeds                        embedded bitmaps
//   standard metafiles              CheckWinMetafile, NeutralizeEmbeddedEnhMetafile
//   enhanced metafiles              CheckEnhMetafile
//
// All sizes are computed in 64 bits, so no count or offset of a file can
// wrap a comparison.
#include "formats/xmf/metafile_check.h"

#include <string.h>

namespace {

// ---- byte readers and sizes -------------------------------------------------

inline uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Run-length bitmaps are expanded by the platform to their full size: one
// larger than this many bytes is refused even when its data is small.
constexpr uint64_t kMaxExpandedDib = 0x10000000u;  // 256 MiB

// How much larger than its frame an enhanced metafile may draw at its own
// size (writers that give the frame in pixels instead of 0.01 mm stay well
// below it).
constexpr double kMaxMagnification = 64.0;

// ---- standard metafile records ----------------------------------------------

enum WmfFunction : uint32_t {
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
constexpr uint32_t kEmbeddedEmfId = 0x43464D57u;  // "WMFC": an enhanced metafile in comments
constexpr uint32_t kBsPattern = 3;
constexpr uint32_t kEtoOpaque = 2, kEtoClipped = 4;

// The object table of a standard metafile: objects take the lowest free
// slot, DeleteObject frees one.
class WmfObjects {
 public:
  explicit WmfObjects(uint32_t count) : count_(count) { memset(used_, 0, sizeof used_); }
  bool Valid(uint32_t index) const { return index < count_; }
  bool Create() {
    for (uint32_t i = 0; i < count_; ++i)
      if (!(used_[i >> 3] & (1u << (i & 7)))) {
        used_[i >> 3] = static_cast<uint8_t>(used_[i >> 3] | (1u << (i & 7)));
        return true;
      }
    return false;  // no free slot: the header's object count lies
  }
  void Delete(uint32_t index) { used_[index >> 3] = static_cast<uint8_t>(used_[index >> 3] & ~(1u << (index & 7))); }

 private:
  uint32_t count_;
  uint8_t used_[65536 / 8];
};

// A packed bitmap (header, colour table, pixels) filling the rest of a
// record from p, n bytes.
bool PackedDibFits(const uint8_t* p, uint64_t n, uint32_t usage, uint32_t rows) {
  uint64_t table = 0, pixels = 0;
  return DibNeeds(p, n, usage, rows, &table, &pixels) && table + pixels <= n;
}

// The region of a CREATEREGION record (p: parameters, n bytes): a 22-byte
// header with the number of scans at byte 10, then the scans, each a count
// of coordinates c (even), top, bottom, c coordinates and c again.
bool WmfRegionFits(const uint8_t* p, uint64_t n) {
  if (n < 22) return false;
  const uint32_t scans = U16(p + 10);
  uint64_t at = 22;
  for (uint32_t i = 0; i < scans; ++i) {
    if (at + 2 > n) return false;
    const uint64_t c = U16(p + at);
    const uint64_t bytes = 2 * (c + 4);
    if ((c & 1) || at + bytes > n || U16(p + at + bytes - 2) != c) return false;
    at += bytes;
  }
  return true;
}

// One record's parameters (p, n bytes) for function fn.
bool WmfRecordFits(uint32_t fn, const uint8_t* p, uint64_t n, WmfObjects& objects) {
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
      objects.Delete(U16(p));
      return true;
    case kWmfFillRegion:
      return words(2) && objects.Valid(U16(p)) && objects.Valid(U16(p + 2));
    case kWmfFrameRegion:
      return words(4) && objects.Valid(U16(p)) && objects.Valid(U16(p + 2));

    case kWmfCreatePenIndirect:
      return words(5) && objects.Create();
    case kWmfCreateBrushIndirect:
      return words(4) && objects.Create();
    case kWmfCreateFontIndirect:
      return words(9) && objects.Create();
    case kWmfCreatePalette:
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
      if (n < 2 + 2 * polygons) return false;
      uint64_t points = 0;
      for (uint64_t i = 0; i < polygons; ++i) points += U16(p + 2 + 2 * i);
      return n >= 2 + 2 * polygons + 4 * points;
    }
    case kWmfTextOut: {
      if (!words(1)) return false;
      const uint64_t chars = U16(p);
      return n >= 2 + 2 * ((chars + 1) / 2) + 4;
    }
    case kWmfExtTextOut: {
      if (!words(4)) return false;
      const uint64_t chars = U16(p + 4);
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
      if (n == 18) return true;
      return n > 18 && PackedDibFits(p + 16, n - 16, 0, UINT32_MAX);
    case kWmfDibStretchBlt:
      if (n == 22) return true;
      return n > 22 && PackedDibFits(p + 20, n - 20, 0, UINT32_MAX);
    case kWmfStretchDib:
      return words(11) && PackedDibFits(p + 22, n - 22, U16(p + 4) == 0 ? 0 : 1, UINT32_MAX);
    case kWmfSetDibToDev:
      return words(9) && PackedDibFits(p + 18, n - 18, U16(p) == 0 ? 0 : 1, U16(p + 2));

    default:
      return true;  // a record the players skip
  }
}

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

// ---- embedded bitmaps ---------------------------------------------------------

bool DibNeeds(const uint8_t* info, uint64_t avail, uint32_t usage, uint32_t rows, uint64_t* tableBytes,
              uint64_t* pixelBytes) {
  if (avail < 4 || usage > 1) return false;
  const uint32_t headerSize = U32(info);
  uint64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = 0, sizeImage = 0, colorsUsed = 0;
  bool core = false, topDown = false;
  if (headerSize == 12) {
    if (avail < 12) return false;
    core = true;
    width = U16(info + 4);
    height = U16(info + 6);
    planes = U16(info + 8);
    bits = U16(info + 10);
  } else {
    if (headerSize < 40 || headerSize > avail) return false;
    const int32_t w = I32(info + 4), h = I32(info + 8);
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    width = static_cast<uint64_t>(w);
    topDown = h < 0;
    height = static_cast<uint64_t>(topDown ? -static_cast<int64_t>(h) : h);
    planes = U16(info + 12);
    bits = U16(info + 14);
    compression = U32(info + 16);
    sizeImage = U32(info + 20);
    colorsUsed = U32(info + 32);
  }
  if (width == 0 || height == 0 || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  uint64_t fixed = headerSize;
  switch (compression) {
    case 0:
      break;
    case 1:  // run-length, 8 bits
    case 2:  // run-length, 4 bits
      if (bits != (compression == 1 ? 8u : 4u) || topDown) return false;
      break;
    case 3:  // bit fields: three masks after a 40-byte header
      if (bits != 16 && bits != 32) return false;
      if (fixed < 52) fixed = 52;
      break;
    default:
      return false;
  }
  const uint64_t colors = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : colorsUsed;
  const uint64_t entry = usage == 1 ? 2 : core ? 3 : 4;
  *tableBytes = fixed + colors * entry;
  if (*tableBytes > avail) return false;
  const uint64_t stride = ((width * bits + 31) / 32) * 4;
  if (compression == 1 || compression == 2) {
    if (sizeImage == 0 || stride > kMaxExpandedDib / height) return false;
    *pixelBytes = sizeImage;
    return true;
  }
  const uint64_t held = rows < height ? rows : height;
  if (held != 0 && stride > UINT64_MAX / held) return false;
  *pixelBytes = stride * held;
  return true;
}

// ---- standard metafiles ---------------------------------------------------------

bool CheckWinMetafile(const uint8_t* data, size_t size, size_t* length) {
  if (!data || size < 18) return false;
  const uint32_t type = U16(data), headerWords = U16(data + 2);
  const uint64_t fileWords = U32(data + 6), maxRecord = U32(data + 12);
  const uint32_t objectCount = U16(data + 10);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  // The header and the end-of-file record at least, inside the data.
  if (fileWords < 12 || fileWords > size / 2) return false;
  const uint64_t end = 2 * fileWords;
  WmfObjects objects(objectCount);
  uint64_t at = 18;
  while (at < end) {
    if (end - at < 6) return false;
    const uint64_t words = U32(data + at);
    const uint32_t fn = U16(data + at + 4);
    if (words < 3 || words > (end - at) / 2 || words > maxRecord) return false;
    if (fn == kWmfEof) {
      if (words != 3 || at + 6 != end) return false;
      *length = static_cast<size_t>(end);
      return true;
    }
    if (!WmfRecordFits(fn, data + at + 6, 2 * words - 6, objects)) return false;
    at += 2 * words;
  }
  return false;  // no end-of-file record
}

void NeutralizeEmbeddedEnhMetafile(uint8_t* data, size_t length) {
  uint64_t at = 18;
  while (at + 6 <= length) {
    const uint64_t words = U32(data + at);
    const uint32_t fn = U16(data + at + 4);
    if (words < 3 || 2 * words > length - at || fn == kWmfEof) return;
    if (fn == kWmfEscape && 2 * words >= 14 && U16(data + at + 6) == kEscapeComment &&
        U16(data + at + 8) >= 4 && U32(data + at + 10) == kEmbeddedEmfId)
      memset(data + at + 10, 0, 4);
    at += 2 * words;
  }
}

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
