// Malformed metafiles: files made with GDI, then cut short or changed in
// one field, must be refused with a status (0x82670002 from the module)
// before any of their bytes reach GDI, and never crash or hang the load.
#include "xmf_test_util.h"

#include <algorithm>
#include <climits>

using namespace xmft;

namespace {

// ---- the files -------------------------------------------------------------------------

// A small 4 x 4 24-bit bitmap for the blit records.
struct SmallDib {
  // Zeroing leaves biCompression at BI_RGB and biClrUsed at 0, so the pixels follow the 40-byte
  // header with no colour table between.
  BITMAPINFO info = {};
  // A row is 4 pixels of 3 bytes, 12 in all. That is already a multiple of 4, so the rows need no
  // padding and the bitmap takes 48 bytes.
  uint8_t bits[4 * 12];
  SmallDib() {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = sizeof bits;  // some metafile writers copy only this many bytes
    // The product is cut to 8 bits (7 * 37 = 259 becomes 3), which gives neighbouring bytes
    // different values.
    for (size_t i = 0; i < sizeof bits; ++i) bits[i] = uint8_t(i * 37);
  }
};

// Records of every kind the walker checks closely: objects, points,
// polygons, text with spacing, a bitmap.
void DrawEverything(HDC dc) {
  DrawTestPicture(dc);
  // Coordinates this small fit 16 bits, so GDI records the 16-bit forms of the polyline and
  // polypolygon. The tests look those records up by type.
  const POINT line[4] = {{5, 5}, {20, 8}, {28, 30}, {5, 40}};
  Polyline(dc, line, 4);
  const POINT polygons[6] = {{75, 5}, {95, 5}, {85, 20}, {75, 30}, {95, 30}, {85, 45}};
  // The six points are two triangles. Some count cases rely on the sum, 3 + 3 = 6, matching the
  // points exactly.
  const INT counts[2] = {3, 3};
  PolyPolygon(dc, polygons, counts, 2);
  SmallDib dib;
  StretchDIBits(dc, 80, 30, 8, 8, 0, 0, 4, 4, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
  // Explicit spacing puts an array of two 4-byte advances into the EMF text record, which the
  // spacing case in CountsLargerThanTheirRecord then moves out of range.
  const INT dx[2] = {7, 7};
  ExtTextOutW(dc, 35, 20, 0, nullptr, L"ab", 2, dx);
}

// Built once, on first use, and shared by the tests. The reference is const, so a case must copy
// the bytes before it changes them.
const Bytes& RichEmf() {
  // The description holds two strings, each ended by a null, and the literal's own terminator adds
  // the closing second null. Without a description the header cases at offsets 60 and 64 would
  // have nothing to spoil.
  static const Bytes emf = MakeEmf(DrawEverything, L"vkr\0mutations\0");
  return emf;
}
// The same drawing as a WMF, shared in the same way. It starts at the plain WMF header; tests that
// want the placeable form wrap it with Placeable.
const Bytes& RichWmf() {
  static const Bytes wmf = MakeWmf(DrawEverything);
  return wmf;
}

// EMF record types and WMF functions the cases change.
constexpr uint32_t kEmrEof = 14, kEmrSaveDc = 33, kEmrSelectObject = 37, kEmrCreatePen = 38,
                   kEmrCreateBrush = 39, kEmrDeleteObject = 40, kEmrStretchDiBits = 81, kEmrExtTextOutW = 84,
                   kEmrPolyline16 = 87, kEmrPolyPolygon16 = 91, kEmrDrawEscape = 105, kEmrExtEscape = 106,
                   kEmrNamedEscape = 110;
// An EMF record starts with a 32-bit type and then a 32-bit size in bytes. A WMF record starts
// with a 32-bit size in 16-bit words, and these function numbers follow as 16 bits at byte 4.
constexpr uint32_t kMetaSelectObject = 0x012D, kMetaDeleteObject = 0x01F0, kMetaPolyline = 0x0325,
                   kMetaPolyPolygon = 0x0538, kMetaEscape = 0x0626, kMetaStretchDib = 0x0F43, kMetaSaveDc = 0x001E;

void ExpectRefused(FMT_GetPageInfoProc describe, const Bytes& bytes, const std::string& what) {
  EXPECT_EQ(kXmfBadPicture, Describe(describe, bytes)) << what;
  KeepAsFuzzSeed(bytes, "refused-" + what);
}

// A missing record is reported as a failure, but SIZE_MAX still comes back. Callers must test for
// it before adding a field offset, or they would index outside the file.
size_t Found(size_t at, const char* what) {
  EXPECT_NE(SIZE_MAX, at) << what << " not in the test file";
  return at;
}

// ---- the unchanged files --------------------------------------------------------------

TEST(XmfMalformed, TheTestFilesThemselvesLoad) {
  const Bytes& emf = RichEmf();
  for (uint32_t type : {kEmrSelectObject, kEmrCreatePen, kEmrCreateBrush, kEmrDeleteObject, kEmrStretchDiBits,
                        kEmrExtTextOutW, kEmrPolyline16, kEmrPolyPolygon16})
    EXPECT_NE(SIZE_MAX, FindEmfRecord(emf, type)) << "EMF record " << type;
  const Bytes& wmf = RichWmf();
  for (uint32_t function : {kMetaSelectObject, kMetaDeleteObject, kMetaPolyline, kMetaPolyPolygon, kMetaStretchDib})
    EXPECT_NE(SIZE_MAX, FindWmfRecord(wmf, function)) << "WMF function " << std::hex << function;
  EXPECT_EQ(0u, Describe(EmfGetPageInfo, emf));
  EXPECT_EQ(0u, Describe(WmfGetPageInfo, wmf));
  EXPECT_EQ(0u, Describe(ApmGetPageInfo, Placeable(wmf, 0, 0, 100, 50)));
  // Records inserted by the tests' own helpers keep a file valid.
  EXPECT_EQ(0u, Describe(EmfGetPageInfo, InsertEmfRecord(emf, kEmrSaveDc, {})));
  EXPECT_EQ(0u, Describe(WmfGetPageInfo, InsertWmfRecord(wmf, kMetaSaveDc, {})));
  KeepAsFuzzSeed(emf, "valid-emf");
  KeepAsFuzzSeed(wmf, "valid-wmf");
  KeepAsFuzzSeed(Placeable(wmf, 0, 0, 100, 50), "valid-apm");
}

// ---- cut short ------------------------------------------------------------------------

TEST(XmfMalformed, EveryTruncationIsRefused) {
  const struct {
    const char* what;
    Bytes file;
    FMT_GetPageInfoProc describe;
  } files[] = {
      {"emf", RichEmf(), EmfGetPageInfo},
      {"wmf", RichWmf(), WmfGetPageInfo},
      {"apm", Placeable(RichWmf(), 0, 0, 100, 50), ApmGetPageInfo},
  };
  for (const auto& f : files) {
    // Starts with the empty file and stops one byte before the full length, since the whole file
    // is valid.
    for (size_t n = 0; n < f.file.size(); ++n) {
      // The copy holds just n bytes, so a read past the cut leaves the buffer instead of quietly
      // finding the old bytes.
      const Bytes cut(f.file.begin(), f.file.begin() + n);
      // ASSERT ends the test at the first accepted cut; otherwise one mistake could report a
      // failure for thousands of lengths.
      ASSERT_EQ(kXmfBadPicture, Describe(f.describe, cut)) << f.what << " cut at " << n;
      // The full load is sampled to save time: every length below 128, where the headers lie, and
      // then multiples of 7 (133, 140 and so on).
      if (n % 7 == 0 || n < 128) {
        LoadedImage image(cut);
        // Asks for any failure and not for the module's own status, unlike the direct call above.
        EXPECT_TRUE(IMG_FAILED(image.status)) << f.what << " cut at " << n;
      }
    }
  }
}

// ---- record sizes -----------------------------------------------------------------------

TEST(XmfMalformed, RecordSizesThatLie) {
  const Bytes& emf = RichEmf();
  for (size_t at : EmfRecords(emf)) {
    // Bytes from the record's start to the end of the file, the largest size that could still fit.
    const uint32_t rest = uint32_t(emf.size() - at);
    // A size of 0 would keep a walk on the same record for ever; 4 and 6 are below the 8 bytes of
    // type and size. The two huge values wrap in 32-bit sums: at offset 100, adding 0xFFFFFFFC
    // gives 96, a step backwards. The last is the first multiple of 4 past the end.
    for (uint32_t size : {0u, 4u, 6u, 0x80000000u, 0xFFFFFFFCu, rest + 4}) {
      Bytes bad = emf;
      Put32(bad, at + 4, size);
      ExpectRefused(EmfGetPageInfo, bad, "emf record at " + std::to_string(at) + " size " + std::to_string(size));
    }
  }
  const Bytes& wmf = RichWmf();
  for (size_t at : WmfRecords(wmf)) {
    // WMF sizes count 16-bit words, so the remaining bytes are halved.
    const uint32_t rest = uint32_t((wmf.size() - at) / 2);
    // The smallest record is 3 words, for the size and the function, so 0 to 2 are too short.
    // Turning words into bytes can wrap: 0x80000000 * 2 is 0 in 32 bits, and 0x40000000 * 2 is
    // 0x80000000, negative if taken as signed.
    for (uint32_t words : {0u, 1u, 2u, 0x40000000u, 0x80000000u, 0xFFFFFFFFu, rest + 1}) {
      Bytes bad = wmf;
      Put32(bad, at, words);
      ExpectRefused(WmfGetPageInfo, bad, "wmf record at " + std::to_string(at) + " words " + std::to_string(words));
      // The same damage behind a placeable header must be caught by the other entry point as well.
      ExpectRefused(ApmGetPageInfo, Placeable(bad, 0, 0, 100, 50), "apm record at " + std::to_string(at));
    }
  }
}

// ---- headers ------------------------------------------------------------------------------

struct FieldCase {
  // Counted in bytes from the start of the file, so cases inside a record add the record's own
  // position.
  size_t offset;
  // Written with Put32 in most tables and with Put16 where the field is a WMF count; the loop that
  // uses the table decides the width.
  uint32_t value;
  const char* what;
};

TEST(XmfMalformed, EmfHeadersThatLie) {
  const Bytes& emf = RichEmf();
  // The header is itself the first record, so its size is the 32-bit value at byte 4.
  const uint32_t size = uint32_t(emf.size()), headerSize = Get32(emf, 4);
  const uint32_t records = Get32(emf, 52);
  // The offsets are those of ENHMETAHEADER. Several values miss the truth by the smallest step,
  // such as size + 4 or records - 1, so a check that merely looks for plausible numbers would let
  // them through. With headerSize - 2 the description starts 2 bytes before the header ends and so
  // runs across its edge.
  const FieldCase cases[] = {
      {0, 2, "record type"},
      {40, 0x464D4521u, "signature"},
      {48, size + 4, "file size too large"},
      {48, size - 4, "file size too small"},
      {48, 0, "file size 0"},
      {48, 0xFFFFFFFCu, "file size huge"},
      {48, size - 2, "file size not a multiple of 4"},
      {52, records + 1, "record count too large"},
      {52, records - 1, "record count too small"},
      {52, 0, "record count 0"},
      {56, 0, "no object slots"},  // u16 with the reserved u16 after it
      {60, 0x7FFFFFFFu, "description longer than the file"},
      {64, 0, "description inside the fixed header"},
      {64, headerSize - 2, "description across the header's end"},
      {64, 0xFFFFFFF0u, "description far away"},
      {68, 1, "palette entries that the end record does not hold"},
      {72, 0, "device width 0"},
      {76, 0x80000000u, "device height negative"},
      {80, 0, "device millimetres 0"},
  };
  for (const FieldCase& c : cases) {
    // Each case starts from a fresh copy, so exactly one field lies at a time.
    Bytes bad = emf;
    Put32(bad, c.offset, c.value);
    ExpectRefused(EmfGetPageInfo, bad, c.what);
  }
}

TEST(XmfMalformed, EmfBoundsWithoutSize) {
  // Bounds include their right and bottom edges, so a width is right - left + 1: for 10 and 9 it
  // is 0. From INT_MIN to INT_MAX the difference is 2^32 - 1, which overflows a signed 32-bit
  // result, and adding 1 wraps it to 0.
  const int32_t boxes[][4] = {{0, 0, -1, -1}, {10, 10, 9, 20}, {10, 10, 20, 9}, {INT_MIN, 0, INT_MAX, 10},
                              {0, INT_MIN, 10, INT_MAX}};
  for (const auto& box : boxes) {
    Bytes bad = RichEmf();
    // Left, top, right and bottom lie one after another in bytes 8 to 23.
    for (int i = 0; i < 4; ++i) Put32(bad, 8 + 4 * i, uint32_t(box[i]));
    ExpectRefused(EmfGetPageInfo, bad, "bounds " + std::to_string(box[0]) + "," + std::to_string(box[2]));
    // The complete load is tried too, since a page size is worked out from these bounds.
    LoadedImage image(bad);
    EXPECT_TRUE(IMG_FAILED(image.status));
  }
}

TEST(XmfMalformed, WmfHeadersThatLie) {
  const Bytes& wmf = RichWmf();
  // The WMF header gives the file size in 16-bit words, not bytes.
  const uint32_t words = uint32_t(wmf.size() / 2);
  uint32_t largest = 0;
  // The header also states the size of the largest record. Finding the real maximum gives a value,
  // one less, that is wrong by a single word.
  for (size_t at : WmfRecords(wmf)) largest = std::max(largest, Get32(wmf, at));
  struct {
    size_t offset;
    uint32_t value;
    // Tells a 32-bit field from a 16-bit one. The WMF header is packed: writing 32 bits at offset
    // 10 would also change the low half of the field at 12, and then two fields would lie.
    bool wide;
    const char* what;
  } cases[] = {
      {0, 3, false, "type"},
      {2, 8, false, "header size 8"},
      {2, 10, false, "header size 10"},
      {6, words + 1, true, "file size too large"},
      {6, words - 1, true, "file size too small"},
      {6, 0, true, "file size 0"},
      {6, 0xFFFFFFFFu, true, "file size huge"},
      {10, 0, false, "no object slots"},
      {12, largest - 1, true, "largest record too small"},
      {12, 0, true, "largest record 0"},
  };
  for (const auto& c : cases) {
    Bytes bad = wmf;
    if (c.wide)
      Put32(bad, c.offset, c.value);
    else
      Put16(bad, c.offset, c.value);
    ExpectRefused(WmfGetPageInfo, bad, c.what);
    ExpectRefused(ApmGetPageInfo, Placeable(bad, 0, 0, 100, 50), c.what);
  }
}

// ---- objects, points, text, bitmaps ---------------------------------------------------------

TEST(XmfMalformed, ObjectIndicesBeyondTheObjectCount) {
  const Bytes& emf = RichEmf();
  // EMF slot 0 stands for the metafile itself, so made objects use 1 to handles - 1. The count
  // itself is therefore the first index beyond the table, and 0 is refused as well.
  const uint32_t handles = Get16(emf, 56);
  const struct {
    uint32_t type;
    uint32_t index;
  } emfCases[] = {
      {kEmrSelectObject, handles}, {kEmrSelectObject, 0xFFFF}, {kEmrSelectObject, 0},
      {kEmrCreatePen, handles},    {kEmrCreatePen, 0},         {kEmrCreateBrush, 0x7FFFFFFF},
      {kEmrDeleteObject, handles}, {kEmrDeleteObject, 0x80000005u},
  };
  for (const auto& c : emfCases) {
    Bytes bad = emf;
    // The first select of a made object (stock objects are selected by their own numbers).
    size_t at = SIZE_MAX;
    // Real files also select stock objects, whose numbers have the top bit set. Those are skipped
    // so that the changed record is one that names a slot in the table.
    for (size_t r : EmfRecords(bad))
      if (Get32(bad, r) == c.type && !(Get32(bad, r + 8) & 0x80000000u)) {
        at = r;
        break;
      }
    Found(at, "object record");
    // Found has already reported the failure; going on would write at SIZE_MAX + 8.
    if (at == SIZE_MAX) continue;
    Put32(bad, at + 8, c.index);
    ExpectRefused(EmfGetPageInfo, bad, "emf type " + std::to_string(c.type) + " index " + std::to_string(c.index));
  }
  Bytes fewer = emf;
  // One slot leaves room for the reserved slot 0 alone, so the first object the file creates has
  // nowhere to go. Put16 keeps the reserved half at byte 58 unchanged.
  Put16(fewer, 56, 1);
  ExpectRefused(EmfGetPageInfo, fewer, "emf with one object slot");

  const Bytes& wmf = RichWmf();
  // WMF slots count from 0 with none reserved, so valid indices end at objects - 1.
  const uint32_t objects = Get16(wmf, 10);
  for (uint32_t function : {kMetaSelectObject, kMetaDeleteObject}) {
    for (uint32_t index : {objects, 0xFFFFu}) {
      Bytes bad = wmf;
      const size_t at = Found(FindWmfRecord(bad, function), "wmf object record");
      if (at == SIZE_MAX) continue;
      // The first parameter follows the 4-byte size and the 2-byte function, which puts it at byte
      // 6.
      Put16(bad, at + 6, index);
      ExpectRefused(WmfGetPageInfo, bad, "wmf function " + std::to_string(function) + " index " + std::to_string(index));
    }
  }
  Bytes none = wmf;
  Put16(none, 10, objects - 1);  // one slot short for the objects the file makes
  ExpectRefused(WmfGetPageInfo, none, "wmf with too few object slots");
}

TEST(XmfMalformed, CountsLargerThanTheirRecord) {
  const Bytes& emf = RichEmf();
  const size_t line = Found(FindEmfRecord(emf, kEmrPolyline16), "polyline");
  const size_t polygons = Found(FindEmfRecord(emf, kEmrPolyPolygon16), "polypolygon");
  const size_t text = Found(FindEmfRecord(emf, kEmrExtTextOutW), "text");
  // The tables below read the old counts at these positions, so a missing record must end the test
  // before they are built.
  ASSERT_TRUE(line != SIZE_MAX && polygons != SIZE_MAX && text != SIZE_MAX);
  // The 4 points of the polyline start at byte 28 and take 4 bytes each; a fifth would end 4 bytes
  // past the record. 0x40000000 points of 4 bytes make 2^32, which wraps to 0 and would pass a
  // 32-bit size check. Raising one polygon's count from 3 to 4 makes the sum 7 against 6 points.
  // Spacing needs 8 bytes for two characters, but an offset of size - 4 leaves 4.
  const FieldCase cases[] = {
      {line + 24, Get32(emf, line + 24) + 1, "points + 1"},
      {line + 24, 0xFFFFFFFFu, "points huge"},
      {line + 24, 0x40000000u, "points wrapping 32 bits"},
      {polygons + 24, Get32(emf, polygons + 24) + 1, "polygons + 1"},
      {polygons + 24, 0xFFFFFFFFu, "polygons huge"},
      {polygons + 28, Get32(emf, polygons + 28) + 1, "polygon points + 1"},
      {polygons + 32, Get32(emf, polygons + 32) + 1, "polygon counts above the points"},
      {text + 44, 0x7FFFFFFFu, "characters huge"},
      {text + 48, Get32(emf, text + 4), "string at the record's end"},
      {text + 72, Get32(emf, text + 4) - 4, "spacing past the record's end"},
  };
  for (const FieldCase& c : cases) {
    Bytes bad = emf;
    Put32(bad, c.offset, c.value);
    ExpectRefused(EmfGetPageInfo, bad, c.what);
  }

  const Bytes& wmf = RichWmf();
  const size_t wline = Found(FindWmfRecord(wmf, kMetaPolyline), "wmf polyline");
  const size_t wpolygons = Found(FindWmfRecord(wmf, kMetaPolyPolygon), "wmf polypolygon");
  ASSERT_TRUE(wline != SIZE_MAX && wpolygons != SIZE_MAX);
  // The WMF records hold 16-bit counts at byte 6. In the polypolygon the count of each polygon
  // follows at 8 and 10, and then the points: 4 + 3 points need 28 bytes where 24 are stored.
  const FieldCase wcases[] = {
      {wline + 6, Get16(wmf, wline + 6) + 1, "wmf points + 1"},
      {wline + 6, 0xFFFF, "wmf points huge"},
      {wpolygons + 6, Get16(wmf, wpolygons + 6) + 1, "wmf polygons + 1"},
      {wpolygons + 8, Get16(wmf, wpolygons + 8) + 1, "wmf polygon points + 1"},
  };
  for (const FieldCase& c : wcases) {
    Bytes bad = wmf;
    Put16(bad, c.offset, c.value);
    ExpectRefused(WmfGetPageInfo, bad, c.what);
  }
}

TEST(XmfMalformed, BitmapsOutsideTheirRecord) {
  const Bytes& emf = RichEmf();
  const size_t at = Found(FindEmfRecord(emf, kEmrStretchDiBits), "stretchdibits");
  ASSERT_NE(SIZE_MAX, at);
  const uint32_t size = Get32(emf, at + 4);
  // The bitmap header's position is itself a field of the record, relative to the record's start,
  // so it is read from the file and not assumed.
  const size_t bmi = at + Get32(emf, at + 48);
  // The 4 x 4 bitmap needs 4 rows of 12 bytes, 48 in all, so 4 bytes of pixels are too few. Planes
  // and bits per pixel are two 16-bit fields written together, with the bits in the upper half. A
  // height of INT_MIN has no positive counterpart in 32 bits, so code that negates it for a
  // top-down bitmap overflows.
  const FieldCase cases[] = {
      {at + 48, size, "header offset at the record's end"},
      {at + 48, 0xFFFFFFF0u, "header offset far away"},
      {at + 52, size, "header size beyond the record"},
      {at + 52, 12, "header size too small for its header"},
      {at + 56, size - 4, "pixel offset near the end"},
      {at + 60, 0x7FFFFFFFu, "pixel size huge"},
      {at + 60, 4, "pixels fewer than the rows"},
      {at + 64, 7, "colour usage unknown"},
      {bmi + 0, 0x7FFFFFFFu, "bitmap header size huge"},
      {bmi + 4, 0x10000, "bitmap wider than its pixels"},
      {bmi + 8, 0x7FFFFFFFu, "bitmap taller than its pixels"},
      {bmi + 8, 0x80000000u, "bitmap height INT_MIN"},
      {bmi + 4, 0, "bitmap width 0"},
      {bmi + 12, 2 | (24u << 16), "two planes"},
      {bmi + 12, 1 | (7u << 16), "7 bits per pixel"},
      {bmi + 16, 4, "compressed as JPEG"},
      {bmi + 16, 1, "run-length at 24 bits"},
      {bmi + 32, 0x10000, "colour table beyond the header"},
  };
  for (const FieldCase& c : cases) {
    Bytes bad = emf;
    Put32(bad, c.offset, c.value);
    ExpectRefused(EmfGetPageInfo, bad, c.what);
  }

  const Bytes& wmf = RichWmf();
  const size_t wat = Found(FindWmfRecord(wmf, kMetaStretchDib), "wmf stretchdib");
  ASSERT_NE(SIZE_MAX, wat);
  // 6 bytes of size and function, then 22 bytes of parameters, come before the bitmap header.
  // WmfStructure uses the same sum, 28.
  const size_t wbmi = wat + 6 + 22;
  // A WMF record carries no offsets or sizes for its bitmap, so the bitmap header can be checked
  // only against the record's length. A colour table of 300 entries, for example, would take 1200
  // bytes where 48 bytes of pixels follow.
  const FieldCase wcases[] = {
      {wbmi + 0, 0x7FFF, "wmf bitmap header size huge"},
      {wbmi + 4, 0x1000, "wmf bitmap wider than its pixels"},
      {wbmi + 8, 0x1000, "wmf bitmap taller than its pixels"},
      {wbmi + 12, 1 | (7u << 16), "wmf 7 bits per pixel"},
      {wbmi + 32, 300, "wmf colour table beyond the record"},
  };
  for (const FieldCase& c : wcases) {
    Bytes bad = wmf;
    Put32(bad, c.offset, c.value);
    ExpectRefused(WmfGetPageInfo, bad, c.what);
  }
}

// ---- escapes and the end ------------------------------------------------------------------

Bytes Le(std::initializer_list<uint32_t> words32) {
  Bytes out;
  // The lowest byte goes first, whatever the host's byte order: 9 becomes 9, 0, 0, 0.
  for (uint32_t w : words32)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

TEST(XmfMalformed, EscapesCarryingProceduresAreRefused) {
  // WMF escape: function, byte count, data.
  const Bytes abort = {9, 0, 4, 0, 1, 2, 3, 4};
  // A comment escape of the same shape must still load, which shows that the escape number causes
  // the refusal and not the record type.
  const Bytes comment = {15, 0, 4, 0, 'n', 'o', 't', 'e'};
  ExpectRefused(WmfGetPageInfo, InsertWmfRecord(RichWmf(), kMetaEscape, abort), "wmf SETABORTPROC");
  EXPECT_EQ(0u, Describe(WmfGetPageInfo, InsertWmfRecord(RichWmf(), kMetaEscape, comment)));
  // The byte count claims 40 bytes but 4 follow. Escape 15 is accepted otherwise, so the length
  // alone is at fault.
  const Bytes longer = {15, 0, 40, 0, 'n', 'o', 't', 'e'};
  ExpectRefused(WmfGetPageInfo, InsertWmfRecord(RichWmf(), kMetaEscape, longer), "wmf escape longer than its record");

  // EMF escapes: escape number, input size, data (named: driver name size too).
  ExpectRefused(EmfGetPageInfo, InsertEmfRecord(RichEmf(), kEmrExtEscape, Le({9, 4, 0})), "emf ext SETABORTPROC");
  ExpectRefused(EmfGetPageInfo, InsertEmfRecord(RichEmf(), kEmrDrawEscape, Le({9, 4, 0})), "emf draw SETABORTPROC");
  // The named form has one more size before the data: here a driver name of 0 bytes, then 4 bytes
  // of input.
  ExpectRefused(EmfGetPageInfo, InsertEmfRecord(RichEmf(), kEmrNamedEscape, Le({9, 0, 4, 0})),
                "emf named SETABORTPROC");
  ExpectRefused(EmfGetPageInfo, InsertEmfRecord(RichEmf(), kEmrExtEscape, Le({15, 40, 0})), "emf escape too long");
  // The accepted counterpart of the line above, with 4 bytes claimed and 4 present.
  EXPECT_EQ(0u, Describe(EmfGetPageInfo, InsertEmfRecord(RichEmf(), kEmrExtEscape, Le({15, 4, 0}))));
}

TEST(XmfMalformed, TheLastRecordMustEndTheFile) {
  Bytes emf = RichEmf();
  const size_t eof = EmfRecords(emf).back();
  ASSERT_EQ(kEmrEof, Get32(emf, eof));
  Bytes noEnd = emf;
  // Only the type changes. The record keeps its size, so the walk still lands exactly on the
  // file's end and the missing end record is the one thing wrong.
  Put32(noEnd, eof, kEmrSaveDc);
  ExpectRefused(EmfGetPageInfo, noEnd, "emf without end record");
  Bytes after = emf;
  const Bytes extra = Le({kEmrSaveDc, 8});
  after.insert(after.end(), extra.begin(), extra.end());
  // The header's size and record count are brought up to date for the added record. Otherwise the
  // file would be refused for its totals, and the rule about the end record would go untested.
  Put32(after, 48, uint32_t(after.size()));
  Put32(after, 52, Get32(after, 52) + 1);
  ExpectRefused(EmfGetPageInfo, after, "emf record after the end");
  // The first record is the header. Its first 8 bytes, type and size, are left out below because
  // InsertEmfRecord is given the type and the parameters separately.
  const Bytes second = Bytes(emf.begin(), emf.begin() + Get32(emf, 4));
  ExpectRefused(EmfGetPageInfo, InsertEmfRecord(emf, 1, Bytes(second.begin() + 8, second.end())),
                "emf second header");

  Bytes wmf = RichWmf();
  const size_t wend = WmfRecords(wmf).back();
  // The end record of a WMF is the one with function 0.
  ASSERT_EQ(0u, Get16(wmf, wend + 4));
  Bytes wnoEnd = wmf;
  Put16(wnoEnd, wend + 4, kMetaSaveDc);
  ExpectRefused(WmfGetPageInfo, wnoEnd, "wmf without end record");
  Bytes wafter = wmf;
  const Bytes wextra = {3, 0, 0, 0, 0x1E, 0};
  wafter.insert(wafter.end(), wextra.begin(), wextra.end());
  // Corrects the size in words for the added record. The largest-record field needs no change, as
  // the new record has the minimum length of 3 words.
  Put32(wafter, 6, uint32_t(wafter.size() / 2));
  ExpectRefused(WmfGetPageInfo, wafter, "wmf record after the end");
}

TEST(XmfMalformed, EmbeddedEnhancedMetafileIsDropped) {
  // A comment escape of the kind GetWinMetaFileBits writes ("WMFC" ...).
  Bytes params = {15, 0, 8, 0, 'W', 'M', 'F', 'C', 1, 0, 0, 0};
  Bytes wmf = InsertWmfRecord(RichWmf(), kMetaEscape, params);
  // Data starts at byte 10 of the record, after the size, function, escape number and byte count.
  // The signature is therefore at 10 and the value after it at 14.
  const size_t at = FindWmfRecord(wmf, kMetaEscape);
  ASSERT_NE(SIZE_MAX, at);
  size_t length = 0;
  ASSERT_TRUE(CheckWinMetafile(wmf.data(), wmf.size(), &length));
  // Works in place on the buffer and within the length that CheckWinMetafile reported, so the
  // check has to come first.
  NeutralizeEmbeddedEnhMetafile(wmf.data(), length);
  EXPECT_EQ(0u, Get32(wmf, at + 10));
  EXPECT_EQ(1u, Get32(wmf, at + 14));  // the rest of the comment stays
  // The untouched comment must not make the load fail: embedded data of this kind is dropped, not
  // refused.
  EXPECT_EQ(0u, Describe(WmfGetPageInfo, InsertWmfRecord(RichWmf(), kMetaEscape, params)));
}

// ---- random changes ---------------------------------------------------------------------------

// The fields that describe a file's structure: record types and sizes, the
// header's sizes and counts, and the counts, object indices and offsets of
// the records of the test files.  {offset, width in bytes}.
std::vector<std::pair<size_t, int>> EmfStructure(const Bytes& emf) {
  // Header fields first. The slot count at 56 is 2 bytes wide; with 4 the reserved half after it
  // would be changed as well.
  std::vector<std::pair<size_t, int>> f = {{4, 4}, {48, 4}, {52, 4}, {56, 2}, {60, 4}, {64, 4}, {68, 4}};
  for (size_t at : EmfRecords(emf)) {
    // Type and size of every record are candidates, the header and the end record included; the
    // switch adds what is particular to a kind.
    f.push_back({at, 4});
    f.push_back({at + 4, 4});
    switch (Get32(emf, at)) {
      case kEmrSelectObject: case kEmrCreatePen: case kEmrCreateBrush: case kEmrDeleteObject:
        f.push_back({at + 8, 4});
        break;
      case kEmrPolyline16:
        f.push_back({at + 24, 4});
        break;
      case kEmrPolyPolygon16:
        // Number of polygons, total of points, and the counts of the two polygons drawn.
        for (size_t o : {24, 28, 32, 36}) f.push_back({at + o, 4});
        break;
      case kEmrStretchDiBits: {
        for (size_t o : {48, 52, 56, 60, 64}) f.push_back({at + o, 4});
        // Follows the record's own offset to the bitmap header, which is why the list must be made
        // from the unchanged file.
        const size_t bmi = at + Get32(emf, at + 48);
        for (size_t o : {0, 4, 8, 16, 20, 32}) f.push_back({bmi + o, 4});
        f.push_back({bmi + 12, 2});
        f.push_back({bmi + 14, 2});
        break;
      }
      case kEmrExtTextOutW:
        for (size_t o : {44, 48, 52, 72}) f.push_back({at + o, 4});
        break;
      case kEmrEof:
        // The end record's palette entry count and offset, which must agree with the header's
        // entry at 68.
        f.push_back({at + 8, 4});
        f.push_back({at + 12, 4});
        break;
    }
  }
  return f;
}

// The result holds offsets from the start of the whole file; base is the length of what comes
// before the WMF header, 22 for a placeable file and 0 for a plain one.
std::vector<std::pair<size_t, int>> WmfStructure(const Bytes& wmf, size_t base) {
  std::vector<std::pair<size_t, int>> f = {{base + 0, 2}, {base + 2, 2}, {base + 6, 4}, {base + 10, 2}, {base + 12, 4}};
  // WmfRecords is given a buffer that starts at the WMF header, so a placeable prefix is cut off
  // here and base is added back to each position.
  const Bytes body(wmf.begin() + base, wmf.end());
  for (size_t at : WmfRecords(body)) {
    f.push_back({base + at, 4});
    f.push_back({base + at + 4, 2});
    switch (Get16(body, at + 4)) {
      case kMetaSelectObject: case kMetaDeleteObject: case kMetaPolyline:
        f.push_back({base + at + 6, 2});
        break;
      case kMetaPolyPolygon:
        f.push_back({base + at + 6, 2});
        f.push_back({base + at + 8, 2});
        f.push_back({base + at + 10, 2});
        break;
      case kMetaStretchDib:
        f.push_back({base + at + 10, 2});  // colour usage
        for (size_t o : {0, 4, 8, 16, 20, 32}) f.push_back({base + at + 28 + o, 4});
        f.push_back({base + at + 28 + 12, 2});
        f.push_back({base + at + 28 + 14, 2});
        break;
      case 0x0A32:  // text: characters and options
        f.push_back({base + at + 10, 2});
        f.push_back({base + at + 12, 2});
        break;
    }
  }
  return f;
}

// Random values for the structure fields; the files that pass the walk are
// drawn in every alpha format.  Nothing may crash or hang.
TEST(XmfMalformed, RandomStructureChangesAreRefusedOrDrawn) {
  const Bytes apm = Placeable(RichWmf(), 0, 0, 100, 50);
  const struct {
    const char* what;
    const Bytes& file;
    std::vector<std::pair<size_t, int>> fields;
  } files[] = {
      {"emf", RichEmf(), EmfStructure(RichEmf())},
      {"wmf", RichWmf(), WmfStructure(RichWmf(), 0)},
      {"apm", apm, WmfStructure(apm, 22)},
  };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const auto& f : files) {
    int refused = 0, drawn = 0;
    for (int round = 0; round < 600; ++round) {
      Bytes bad = f.file;
      const int changes = 1 + int(next() % 2);
      for (int i = 0; i < changes; ++i) {
        const auto field = f.fields[next() % f.fields.size()];
        const uint32_t old = field.second == 4 ? Get32(bad, field.first) : Get16(bad, field.first);
        const uint32_t choices[] = {0, 1, 2, 3, 4, 0x7F, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                    old + 1, old - 1, old + 4, old - 4, old * 2, old / 2, next()};
        const uint32_t value = choices[next() % (sizeof choices / sizeof choices[0])];
        if (field.second == 4)
          Put32(bad, field.first, value);
        else
          Put16(bad, field.first, value & 0xFFFF);
      }
      LoadedImage image(bad);
      if (IMG_FAILED(image.status)) {
        ++refused;
        continue;
      }
      IMG_PAGE page = image.Page();
      ASSERT_NE(nullptr, page) << f.what << " round " << round;
      uint32_t w = 0, h = 0;
      IMG_PageGetSize(page, &w, &h);
      ASSERT_GT(w, 0u);
      ASSERT_GT(h, 0u);
      ++drawn;
      if (drawn <= 8) KeepAsFuzzSeed(bad, std::string("drawn-") + f.what + "-" + std::to_string(round));
      IMG_PAGE gray = nullptr;
      if (IMG_PageClone(page, &gray, nullptr) == 0) {
        IMG_PageConvertToFormat(gray, IMG_PF_GRAYA16);
        IMG_PageDestroy(gray);
      }
      IMG_PageConvertToFormat(page, IMG_PF_BGRA32);
    }
    EXPECT_GT(refused, 0) << f.what;
    EXPECT_GT(drawn, 0) << f.what;  // changes that keep the structure true (a count lowered in its slack...)
  }
}

// Any byte changed: the walk refuses or the platform builds the picture;
// the load never crashes.  (Pictures are not drawn here: a changed drawing
// parameter, a coordinate near 2^31, is a valid picture the platform may
// take its time over.)
TEST(XmfMalformed, RandomByteChangesLoadOrAreRefused) {
  const struct {
    const char* what;
    Bytes file;
  } files[] = {
      {"emf", RichEmf()},
      {"wmf", RichWmf()},
      {"apm", Placeable(RichWmf(), 0, 0, 100, 50)},
  };
  // Another fixed seed, so these files can be reproduced too.
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const auto& f : files) {
    for (int round = 0; round < 1500; ++round) {
      Bytes bad = f.file;
      const int changes = 1 + int(next() % 3);
      for (int i = 0; i < changes; ++i) {
        const size_t at = next() % bad.size();
        // Half the changes put in a random byte, which may equal the old one, and half flip a
        // single bit, which is certain to change it.
        bad[at] = (next() & 1) ? uint8_t(next()) : uint8_t(bad[at] ^ (1u << (next() % 8)));
      }
      LoadedImage image(bad);
      if (IMG_FAILED(image.status)) continue;
      uint32_t w = 0, h = 0, format = 0;
      IMG_PageGetSize(image.Page(), &w, &h);
      IMG_PageGetFormat(image.Page(), &format);
      // An accepted file must still be a vector page, so the load has not fallen back to a raster
      // format.
      ASSERT_EQ(IMG_PF_VECTOR, format) << f.what << " round " << round;
      ASSERT_GT(w, 0u);
      ASSERT_GT(h, 0u);
    }
  }
}

}  // namespace
