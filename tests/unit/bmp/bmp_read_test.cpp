// The BMP module's records, recognition, page headers and decoding, driven
// through the registry records as the loader drives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_test_util.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

// The ids pack four ASCII characters with the first in the highest byte, so 0x49545950 is 'ITYP'
// and 0x44504958 is 'DPIX'.
constexpr uint32_t kFmt = 0x464D5420u, kItyp = 0x49545950u, kDpiX = 0x44504958u, kDpiY = 0x44504959u;

// ---- records ---------------------------------------------------------------

TEST(BmpRecords, RegisteredAsFormatZero) {
  ASSERT_GE(Formats().Count(), 1u);
  const FormatInfo* info = Formats().Info(0);
  EXPECT_EQ(kBmpFormatId, info->id);
  EXPECT_EQ(0x30u, info->flags & kFormatComputedFlags);
  EXPECT_EQ(21u, info->defaultImageType);
  uint32_t id = 0;
  EXPECT_EQ(0u, IMG_GetFormatID(0, &id));
  EXPECT_EQ(kBmpFormatId, id);
  VKR_WCHAR name[5];
  EXPECT_EQ(5, IMG_GetFormatNameW(0, name, 5));
  // With no buffer the call returns 21, while the five-character buffer above gives 5, so the
  // result is capped by the capacity passed in.
  EXPECT_EQ(21, IMG_GetFormatNameW(0, nullptr, 0));
  char ext[32], mime[16];
  IMG_GetFormatExtensionsA(0, ext, sizeof ext);
  IMG_GetFormatMIMEtypeA(0, mime, sizeof mime);
  EXPECT_STREQ("*.bmp;*.dib;*.rle", ext);
  EXPECT_STREQ("image/bmp", mime);
  const FormatFunctions& f = Bmp();
  EXPECT_TRUE(f.Recognize && f.Open && f.Close && f.GetPageCount && f.GetPageInfo && f.DecodePage &&
              f.PrepareSave && f.WritePages);
  // These entries stay null, so a caller has to test them before use. The `||` makes the check
  // fail as soon as one of them is set.
  EXPECT_FALSE(f.DecodePages || f.InsertPages || f.DeletePages || f.MovePages);
}

TEST(BmpRecords, RefusalsOfTheEntryPoints) {
  FormatDllInfo dll = {};
  EXPECT_EQ(kBmpBadHandle, BmpGetDllInfo(nullptr));
  // The caller states the record's size before the call. 71 is refused and `sizeof dll` is
  // accepted, so the field must be filled in even on a zeroed record.
  dll.size = 71;
  EXPECT_EQ(kBmpBadHandle, BmpGetDllInfo(&dll));
  dll.size = sizeof dll;
  EXPECT_EQ(0u, BmpGetDllInfo(&dll));
  EXPECT_EQ(0x30001u, dll.version);
  EXPECT_EQ(1u, dll.formatCount);
  EXPECT_EQ(0u, dll.InitModule(&dll));
  EXPECT_EQ(0u, dll.TermModule(&dll));

  FormatInfo info = {};
  FormatFunctions fn = {};
  VectorFunctions vec = {};
  info.size = sizeof info;
  fn.size = sizeof fn;
  vec.size = sizeof vec;
  // The three records are well sized here, so the refusal can come from the index alone. Each step
  // below then spoils one size and puts the previous one back, to keep a single cause per refusal.
  EXPECT_EQ(kBmpBadFormatIndex, BmpGetFormat(1, &info, &fn, &vec));
  info.size = 95;
  EXPECT_EQ(kBmpRecordTooSmall, BmpGetFormat(0, &info, &fn, &vec));
  info.size = sizeof info;
  fn.size = 103;
  EXPECT_EQ(kBmpRecordTooSmall, BmpGetFormat(0, &info, &fn, &vec));
  fn.size = sizeof fn;
  vec.size = 79;
  EXPECT_EQ(kBmpRecordTooSmall, BmpGetFormat(0, &info, &fn, &vec));
  // `info` itself was large enough in three of the four refusals. Its id is still 0, so the index
  // and the sizes of `fn` and `vec` are checked before `info.id` is filled in.
  EXPECT_EQ(0u, info.id);  // nothing written on a refusal
}

TEST(BmpRecords, HandlesAreChecked) {
  const FormatFunctions& f = Bmp();
  uint32_t count = 0;
  // This is readable memory that never came from Open, so the module has to tell its own handles
  // from other non-null pointers.
  int notAHandle = 0;
  EXPECT_EQ(kBmpBadHandle, f.GetPageCount(nullptr, nullptr, &count));
  EXPECT_EQ(kBmpBadHandle, f.GetPageInfo(&notAHandle, 0, nullptr, nullptr));
  EXPECT_EQ(kBmpBadHandle, f.Close(&notAHandle));
  void* h = nullptr;
  ASSERT_EQ(0u, f.Open(VKR_FMT_OPEN_READ, &h));
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0u, f.Close(h));
  EXPECT_EQ(kBmpBadHandle, f.Close(h));  // closed: no longer a handle
}

// ---- parameter lists ---------------------------------------------------------

TEST(BmpParams, SaveAndOpenLists) {
  for (uint32_t forOpen = 0; forOpen < 2; ++forOpen) {
    // The first call passes no buffer and gets the size in bytes, and the second fills a block of
    // that size. Errors come back through the same return value, hence the VKR_FAILED check before
    // `n` is used as a size.
    const uint32_t n = BmpGetParams(nullptr, 0, forOpen);
    ASSERT_GT(n, 4u);
    ASSERT_FALSE(VKR_FAILED(n));
    std::vector<uint8_t> block(n);
    auto* list = reinterpret_cast<FormatParameterList*>(block.data());
    ASSERT_EQ(n, BmpGetParams(list, n, forOpen));
    FormatParameter items[6];
    // The items start right after the 4-byte count, where they need not be aligned for the
    // pointers they hold. They are therefore copied to a proper array instead of being read in
    // place.
    memcpy(items, block.data() + 4, sizeof(FormatParameter) * list->count);
    if (forOpen) {
      ASSERT_EQ(6u, list->count);
      const uint32_t ids[6] = {kItyp, kBmpParamComp, kBmpParamBpp, kDpiX, kDpiY, kBmpParamType};
      const uint32_t kinds[6] = {8, 8, 4, 4, 4, 8};
      const uint32_t choices[6] = {8, 2, 6, 0, 0, 3};
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ids[i], items[i].id);
        EXPECT_EQ(kinds[i], items[i].kind);
        EXPECT_EQ(choices[i], items[i].choiceCount);
        // Parameters that describe an opened file carry no default, unlike those of the save list
        // below, whose `defaultValue` points at a 32-bit number.
        EXPECT_EQ(nullptr, items[i].defaultValue);
      }
    } else {
      ASSERT_EQ(3u, list->count);
      EXPECT_EQ(kItyp, items[0].id);
      EXPECT_EQ(10u, items[0].kind);
      EXPECT_EQ(8u, items[0].choiceCount);
      uint32_t def;
      memcpy(&def, items[0].defaultValue, 4);
      EXPECT_EQ(19u, def);
      FormatLongRange range;
      for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(6u, items[i].kind);
        // For the two resolutions `choices` leads to one minimum and maximum pair and not to a
        // list of values, so it is read as a FormatLongRange.
        memcpy(&range, items[i].choices, sizeof range);
        EXPECT_EQ(50, range.minimum);
        EXPECT_EQ(19200, range.maximum);
        memcpy(&def, items[i].defaultValue, 4);
        EXPECT_EQ(96u, def);
      }
    }
  }
}

// Filling and correcting a page's parameters for format 0.
TEST(BmpParams, DefaultsAndCorrections) {
  auto make = [](uint32_t format) {
    IMG_PAGE p = nullptr;
    EXPECT_EQ(0u, IMG_PageCreateNew(4, 4, format, 0, &p));
    return p;
  };
  // The marker 0xDEADBEEF comes back whenever the call fails, so a missing parameter compares
  // equal to `kAbsent` and cannot be mistaken for one that holds 0.
  auto get = [](IMG_PAGE p, uint32_t id) {
    uint32_t v = 0xDEADBEEF;
    return IMG_PageGetFormatLongParameter(p, id, &v) == 0 ? v : 0xDEADBEEF;
  };
  const uint32_t kAbsent = 0xDEADBEEF;

  IMG_PAGE rgb = make(IMG_PF_BGR24);
  ASSERT_EQ(0u, IMG_PageFillDefaultFormatParams(rgb, 0));
  uint32_t count = 0;
  IMG_PageGetFormatParamsCount(rgb, &count);
  // The five are the two resolutions, the format id, gray and the image type, each checked below.
  // Compression and dithering are therefore absent on a 24-bit page.
  EXPECT_EQ(5u, count);
  EXPECT_EQ(kAbsent, get(rgb, kBmpParamAlpha));
  EXPECT_EQ(96u, get(rgb, kDpiX));
  EXPECT_EQ(96u, get(rgb, kDpiY));
  EXPECT_EQ(kBmpFormatId, get(rgb, kFmt));
  EXPECT_EQ(0u, get(rgb, kBmpParamGray));
  EXPECT_EQ(16u, get(rgb, kItyp));
  uint32_t type = 0, id = 0;
  EXPECT_EQ(0u, IMG_PageGetFormatParamTypeID(rgb, 0, &type, &id));
  EXPECT_EQ(kDpiX, id);

  IMG_PAGE idx = make(IMG_PF_INDEX8);
  ASSERT_EQ(0u, IMG_PageFillDefaultFormatParams(idx, 0));
  IMG_PageGetFormatParamsCount(idx, &count);
  // An indexed page has the five parameters of the 24-bit page plus compression and dithering.
  EXPECT_EQ(7u, count);
  EXPECT_EQ(1u, get(idx, kBmpParamComp));
  EXPECT_EQ(1u, get(idx, kBmpParamDither));
  EXPECT_EQ(96u, get(idx, kDpiX));
  EXPECT_EQ(96u, get(idx, kDpiY));
  EXPECT_EQ(kBmpFormatId, get(idx, kFmt));
  EXPECT_EQ(0u, get(idx, kBmpParamGray));
  EXPECT_EQ(9u, get(idx, kItyp));

  // Correcting: an invalid resolution takes the default, a valid one stays.
  IMG_PageSetFormatLongParameter(rgb, kDpiX, 20);
  IMG_PageSetFormatLongParameter(rgb, kDpiY, 300);
  EXPECT_EQ(0u, IMG_PageCorrectFormatParams(rgb, 0));
  // 20 lies below the minimum of 50 that the save list gives, so it becomes 96, while 300 is
  // inside 50 to 19200 and is kept.
  EXPECT_EQ(96u, get(rgb, kDpiX));
  EXPECT_EQ(300u, get(rgb, kDpiY));
  // 'ITYP' 7 is mapped to 9, which brings in its parameters.
  IMG_PageClearFormatParams(rgb);
  IMG_PageSetFormatLongParameter(rgb, kItyp, 7);
  EXPECT_EQ(0u, IMG_PageCorrectFormatParams(rgb, 0));
  // The page is still BGR24, whose defaults have no compression or dithering. Both appear now, so
  // the set of parameters follows the image type and not the pixel format.
  EXPECT_EQ(9u, get(rgb, kItyp));
  EXPECT_EQ(1u, get(rgb, kBmpParamComp));
  EXPECT_EQ(1u, get(rgb, kBmpParamDither));
  EXPECT_EQ(0u, get(rgb, kBmpParamGray));
  // 23 is neither offered nor mapped: the default of a 32-bit page.
  IMG_PAGE argb = make(IMG_PF_BGRA32);
  IMG_PageSetFormatLongParameter(argb, kItyp, 23);
  EXPECT_EQ(0u, IMG_PageCorrectFormatParams(argb, 0));
  EXPECT_EQ(21u, get(argb, kItyp));
  // The alpha parameter comes with type 21 and holds 0. On the 24-bit page above, with type 16, it
  // was absent altogether.
  EXPECT_EQ(0u, get(argb, kBmpParamAlpha));
  for (IMG_PAGE p : {rgb, idx, argb}) IMG_PageDestroy(p);
}

// ---- recognition ---------------------------------------------------------------

struct RecognizeCase {
  const char* name;
  uint32_t headerSize, bits, compression, planes;
  // Lower is surer. The cases give 1 when the header is consistent, 3 when the signature and a
  // known header size are there but other fields do not fit or are cut off, and 4 when the
  // signature or header size rules the file out.
  uint32_t rank;
};

TEST(BmpRecognize, RanksHeaders) {
  // Compression has to suit the depth and the header. With a 40-byte header, 1 goes with 8 bits, 2
  // with 4 bits, 3 with 16 or 24 bits, and 4 or 5 with 0 bits. A 64-byte header with 16 bits, or
  // with 24 bits and compression 4, drops to 3. Planes other than 1 also give 3.
  const RecognizeCase cases[] = {
      {"core 8", 12, 8, 0, 1, 1},         {"core 24", 12, 24, 0, 1, 1},
      {"core 16", 12, 16, 0, 1, 3},       {"core planes 2", 12, 8, 0, 2, 3},
      {"win 1", 40, 1, 0, 1, 1},          {"win 1 rle", 40, 1, 1, 1, 3},
      {"win 4 rle4", 40, 4, 2, 1, 1},     {"win 4 rle8", 40, 4, 1, 1, 3},
      {"win 8 rle8", 40, 8, 1, 1, 1},     {"win 16 fields", 40, 16, 3, 1, 1},
      {"win 24 fields", 40, 24, 3, 1, 1}, {"win 32", 40, 32, 0, 1, 1},
      {"win 2", 40, 2, 0, 1, 3},          {"win jpeg", 40, 0, 4, 1, 1},
      {"win png", 40, 0, 5, 1, 1},        {"win 8 planes 0", 40, 8, 0, 0, 3},
      {"v4 32 fields", 108, 32, 3, 1, 1}, {"v5 8", 124, 8, 0, 1, 1},
      {"os2v2 8 rle8", 64, 8, 1, 1, 1},   {"os2v2 16", 64, 16, 0, 1, 3},
      {"os2v2 24 rle", 64, 24, 4, 1, 3},  {"header 20", 20, 8, 0, 1, 4},
      {"header 16", 16, 8, 0, 1, 4},
  };
  for (const RecognizeCase& c : cases) {
    BmpLayout s;
    s.headerSize = c.headerSize;
    s.bits = c.bits;
    s.compression = c.compression;
    s.planes = c.planes;
    Bytes f = MakeBmp(s);
    MemStream stream(f);
    EXPECT_EQ(c.rank, Bmp().Recognize(stream.get())) << c.name;
  }
  // The 18 bytes are a 14-byte file header and the 4-byte header size. Only the second signature
  // letter is wrong, so that letter alone must bring the rank down to 4.
  Bytes notBmp = {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  MemStream s1(notBmp);
  EXPECT_EQ(4u, Bmp().Recognize(s1.get()));
  // The signature is right, but the data stops after 16 bytes, halfway through the header size at
  // offset 14. Without that size the file ranks 4, not 3.
  Bytes shortFile = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0};
  MemStream s2(shortFile);
  EXPECT_EQ(4u, Bmp().Recognize(s2.get()));
  // Signature and size there, the rest of the header missing: doubtful.
  BmpLayout cut;
  Bytes truncated = MakeBmp(cut);
  truncated.resize(30);
  MemStream s3(truncated);
  EXPECT_EQ(3u, Bmp().Recognize(s3.get()));
}

// ---- page headers ----------------------------------------------------------------

struct InfoCase {
  const char* name;
  BmpLayout layout;
  // These are the page's values, not the file's: a 4-bit file gives 8 bits per pixel with 16
  // colours, a 16-bit file gives 24, and a height of -4 is reported as 4. `colors` is 0 for pages
  // without a palette.
  uint32_t format, bpp, colors, width, height;
  uint32_t type, dpiX, dpiY, comp, ityp;  // comp 0: absent
};

// Builds a layout whose palette and pixel data match its header, so a test can then break one
// thing at a time. Up to 8 bits the palette is full, for example 16 entries for 4 bits, and the
// pixels are zero bytes for the absolute height.
BmpLayout Spec(uint32_t headerSize, int32_t w, int32_t h, uint32_t bits, uint32_t comp = 0) {
  BmpLayout s;
  s.headerSize = headerSize;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.compression = comp;
  if (headerSize == 12 || headerSize == 64) s.paletteEntryBytes = headerSize == 12 ? 3 : 4;
  if (bits <= 8) s.palette.assign(1u << bits, 0x123456);
  // The width is cast to unsigned, so a negative one would ask for an enormous buffer. Tests that
  // need it set the layout's width afterwards.
  s.pixels.assign(Stride(uint32_t(w), bits) * uint32_t(h < 0 ? -h : h), 0);
  return s;
}

TEST(BmpPageInfo, EveryVariant) {
  std::vector<InfoCase> cases;
  cases.push_back({"core 1", Spec(12, 9, 3, 1), 1, 1, 2, 9, 3, 0, 72, 72, 0, 2});
  cases.push_back({"core 4", Spec(12, 9, 3, 4), 2, 8, 16, 9, 3, 0, 72, 72, 0, 5});
  cases.push_back({"core 24", Spec(12, 9, 3, 24), 5, 24, 0, 9, 3, 0, 72, 72, 0, 16});
  InfoCase c8{"win 8", Spec(40, 5, 4, 8), 2, 8, 256, 5, 4, 1, 300, 96, 1, 9};
  // Pixels per metre become dots per inch by rounding: 11811 * 0.0254 is 299.9994 and must give
  // 300, where truncation would give 299. 3780 gives 96.012, so 96.
  c8.layout.ppmX = 11811;
  c8.layout.ppmY = 3780;
  cases.push_back(c8);
  InfoCase c8used{"win 8, 20 colours", Spec(40, 5, 4, 8), 2, 8, 20, 5, 4, 1, 72, 72, 1, 9};
  c8used.layout.colorsUsed = 20;
  c8used.layout.palette.resize(20);
  cases.push_back(c8used);
  InfoCase over{"win 8, 300 colours", Spec(40, 5, 4, 8), 2, 8, 256, 5, 4, 1, 72, 72, 1, 9};
  // More colours than 8 bits can address are cut to 256 instead of being refused, and the file
  // still holds 300 entries so that nothing else is short.
  over.layout.colorsUsed = 300;
  over.layout.palette.resize(300);
  cases.push_back(over);
  InfoCase rle{"win 4 rle", Spec(40, 5, 4, 4, 2), 2, 8, 16, 5, 4, 1, 72, 72, 32773, 5};
  rle.layout.pixels = {0, 1};
  cases.push_back(rle);
  cases.push_back({"win 16", Spec(40, 5, 4, 16), 5, 24, 0, 5, 4, 1, 72, 72, 1, 20});
  cases.push_back({"win 32 top-down", Spec(40, 5, -4, 32), 6, 32, 0, 5, 4, 1, 72, 72, 1, 21});
  cases.push_back({"v5 24", Spec(124, 5, 4, 24), 5, 24, 0, 5, 4, 1, 72, 72, 1, 16});
  cases.push_back({"os2v2 8", Spec(64, 5, 4, 8), 2, 8, 256, 5, 4, 2, 72, 72, 1, 9});
  InfoCase jpeg{"win jpeg", Spec(40, 5, 4, 0, 4), 5, 24, 0, 5, 4, 1, 72, 72, 1, 0};
  jpeg.layout.pixels = {0xFF, 0xD8};
  cases.push_back(jpeg);
  for (const InfoCase& c : cases) {
    Loaded l;
    LoadBmp(MakeBmp(c.layout), &l, nullptr, false);
    ASSERT_EQ(0u, l.infoStatus) << c.name;
    const PageDescriptor* d = l.page.d();
    EXPECT_EQ(c.format, d->pixelFormat) << c.name;
    EXPECT_EQ(c.bpp, d->bitmapInfo.biBitCount) << c.name;
    EXPECT_EQ(c.colors, d->bitmapInfo.biClrUsed) << c.name;
    EXPECT_EQ(int32_t(c.width), d->bitmapInfo.biWidth) << c.name;
    EXPECT_EQ(int32_t(c.height), d->bitmapInfo.biHeight) << c.name;
    EXPECT_EQ(kBmpFormatId, l.page.Long(kFmt)) << c.name;
    EXPECT_EQ(c.type, l.page.Long(kBmpParamType)) << c.name;
    // The file's own depth survives in this parameter even when the page is widened: a 4-bit file
    // keeps 4 here while `biBitCount` is 8.
    EXPECT_EQ(c.layout.bits, l.page.Long(kBmpParamBpp)) << c.name;
    EXPECT_EQ(c.dpiX, l.page.Long(kDpiX)) << c.name;
    EXPECT_EQ(c.dpiY, l.page.Long(kDpiY)) << c.name;
    EXPECT_EQ(c.comp ? c.comp : 0xDEADBEEF, l.page.Long(kBmpParamComp)) << c.name;
    EXPECT_EQ(c.ityp, l.page.Long(kItyp)) << c.name;
    if (c.colors) {
      // The palette colour 0x123456 is red 0x12, green 0x34, blue 0x56. Checking the first and the
      // last entry catches a table that was read short.
      EXPECT_EQ(0x56, d->palette[0].rgbBlue) << c.name;
      EXPECT_EQ(0x12, d->palette[c.colors - 1].rgbRed) << c.name;
    }
  }
}

// OS/2 2.x files store 4-byte palette entries, core files 3-byte ones.
TEST(BmpPageInfo, PaletteEntrySizes) {
  for (uint32_t headerSize : {12u, 64u, 40u}) {
    BmpLayout s = Spec(headerSize, 2, 1, 1);
    s.palette = {0x102030, 0x405060};
    Loaded l;
    LoadBmp(MakeBmp(s), &l, nullptr, false);
    ASSERT_EQ(0u, l.infoStatus) << headerSize;
    const VKR_RGBQUAD* p = l.page.d()->palette;
    EXPECT_EQ(0x30, p[0].rgbBlue);
    EXPECT_EQ(0x10, p[0].rgbRed);
    // The second entry is the one that shows a wrong entry size. Core entries are stored as 30 20
    // 10 60 50 40, and stepping by 4 would read 0x50 as its blue instead of 0x60.
    EXPECT_EQ(0x60, p[1].rgbBlue);
    EXPECT_EQ(0x40, p[1].rgbRed) << headerSize;
  }
}

TEST(BmpPageInfo, Refusals) {
  struct Case {
    const char* name;
    BmpLayout layout;
    size_t cut;  // bytes cut off the end
  };
  std::vector<Case> cases;
  // A row is 12 bytes without padding, so 35 of the 48 bytes remain: two full rows and 11 bytes of
  // the third. Real pixels are missing, not just padding.
  cases.push_back({"rows cut", Spec(40, 4, 4, 24), 13});
  cases.push_back({"width 0", Spec(40, 0, 4, 24), 0});
  cases.push_back({"width negative", Spec(40, 1, 4, 24), 0});
  // The width changes only after Spec has sized the row for 1 pixel, because Spec cannot take a
  // negative width.
  cases.back().layout.width = -4;
  cases.push_back({"height 0", Spec(40, 4, 0, 24), 0});
  cases.push_back({"palette cut", Spec(40, 2, 1, 8), 0});
  // No colour count is set here, so 8 bits call for 256 entries, and the file ends after 10 of
  // them.
  cases.back().layout.palette.resize(10);
  cases.back().layout.pixels.clear();
  cases.push_back({"os2v2 16", Spec(64, 2, 2, 16), 0});
  BmpLayout huge = Spec(40, 1, 1, 24);
  huge.width = huge.height = 100000;
  // 14 bytes of file header, 40 of header and 146 of data make 200. The rows would need about
  // 30,000,000,000 bytes, which does not fit 32 bits, so the size has to be worked out in a wider
  // type.
  huge.pixels.assign(146, 0);  // a 200-byte file
  cases.push_back({"100000 x 100000 in 200 bytes", huge, 0});
  BmpLayout wide = huge;
  // Rows of 4 * (2^31 - 1) bytes times 2^31 - 1 rows come to 2^64 - 2^34 + 4. That just fits an
  // unsigned 64-bit number but overflows a signed one, and the size must still compare as larger
  // than the file.
  wide.width = 0x7FFFFFFF;
  wide.height = 0x7FFFFFFF;
  wide.bits = 32;
  cases.push_back({"largest in 200 bytes", wide, 0});
  for (const Case& c : cases) {
    Bytes f = MakeBmp(c.layout);
    f.resize(f.size() - c.cut);
    Loaded l;
    LoadBmp(f, &l, nullptr, false);
    EXPECT_EQ(kBmpNotBmp, l.infoStatus) << c.name;
  }
  // The last row's padding may be missing.
  Bytes f = MakeBmp(Spec(40, 1, 2, 24));
  // Each row is 3 bytes of pixel and 1 of padding, so 7 of 8 bytes remain and both pixels are
  // complete.
  f.resize(f.size() - 1);
  Loaded l;
  LoadBmp(f, &l);
  EXPECT_EQ(0u, l.infoStatus);
  EXPECT_EQ(0u, l.decodeStatus);

  Bytes ok = MakeBmp(Spec(40, 1, 1, 24));
  MemStream stream(ok);
  void* h = nullptr;
  ASSERT_EQ(0u, Bmp().Open(1, &h));
  PageHolder page;
  EXPECT_EQ(kBmpBadPage, Bmp().GetPageInfo(h, 1, stream.get(), page.d()));
  // No header has been read on this handle yet, and the answer is still `kBmpBadPage`, so the page
  // index is checked before the header state.
  EXPECT_EQ(kBmpBadPage, Bmp().DecodePage(h, 1, stream.get(), page.d(), nullptr, nullptr));
  EXPECT_EQ(kBmpNotBmp, Bmp().DecodePage(h, 0, stream.get(), page.d(), nullptr, nullptr));  // no header read
  Bmp().Close(h);
}

// A file is read from where the stream stands, not from 0.
TEST(BmpPageInfo, FileInsideAStream) {
  BmpLayout s = Spec(40, 2, 2, 8);
  s.pixels = {1, 2, 0, 0, 3, 4, 0, 0};
  Bytes file = MakeBmp(s);
  Bytes data(100 + file.size(), 0xEE);
  memcpy(data.data() + 100, file.data(), file.size());
  MemStream stream(data);
  void* h = nullptr;
  ASSERT_EQ(0u, Bmp().Open(1, &h));
  PageHolder page;
  ASSERT_EQ(100, stream->Seek(100, VKR_SEEK_SET));
  ASSERT_EQ(0u, Bmp().GetPageInfo(h, 0, stream.get(), page.d()));
  // GetPageInfo puts the stream back where the file starts. DecodePage depends on this, since it
  // is called next without another seek.
  EXPECT_EQ(100, stream->Seek(0, VKR_SEEK_CUR));
  ASSERT_EQ(0u, page.MakeFrameBuffer());
  DCallbackImpl cb;
  ASSERT_EQ(0u, Bmp().DecodePage(h, 0, stream.get(), page.d(), nullptr, &cb));
  EXPECT_EQ((Bytes{3, 4}), page.Row(0));
  EXPECT_EQ((Bytes{1, 2}), page.Row(1));
  Bmp().Close(h);
}

// ---- decoding ----------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  BmpLayout layout;
  std::vector<Bytes> rows;  // expected page rows, top first
};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  {  // 1 bit, 10 pixels: stored bottom row first
    BmpLayout s = Spec(40, 10, 2, 1);
    s.palette = {0x000000, 0xFFFFFF};
    // Ten pixels take 2 bytes, padded to 4. One-bit pages stay packed, so the expected rows are
    // the stored bytes without the padding.
    s.pixels = {0xF0, 0x40, 0, 0, 0xAA, 0xC0, 0, 0};
    cases.push_back({"1 bit", s, {{0xAA, 0xC0}, {0xF0, 0x40}}});
  }
  {
    BmpLayout s = Spec(40, 3, 2, 4);
    // The high nibble is the left pixel: 0x12 0x30 gives 1, 2, 3, and the last low nibble is
    // unused. The page holds one byte per pixel.
    s.pixels = {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0};
    cases.push_back({"4 bit", s, {{10, 11, 12}, {1, 2, 3}}});
  }
  {
    BmpLayout s = Spec(12, 3, 1, 4);
    s.pixels = {0x12, 0x30, 0, 0};
    cases.push_back({"4 bit core", s, {{1, 2, 3}}});
  }
  {
    BmpLayout s = Spec(40, 3, 2, 8);
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    cases.push_back({"8 bit", s, {{4, 5, 6}, {1, 2, 3}}});
  }
  {
    BmpLayout s = Spec(40, 3, -2, 8);
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    cases.push_back({"8 bit top-down", s, {{1, 2, 3}, {4, 5, 6}}});
  }
  {
    BmpLayout s = Spec(40, 2, 1, 8);
    s.pixels = {7, 8, 0, 0};
    // The pixels are then found at 14 + 40 + 256 * 4 = 1078.
    s.dataOffset = 0;  // from the headers and the palette
    cases.push_back({"data offset 0", s, {{7, 8}}});
  }
  {  // 5-5-5: 0x7C00 red, 0x03E0 green, 0x001F blue, 0x0421 (1,1,1)
    BmpLayout s = Spec(40, 4, 1, 16);
    // Pixels are little-endian words and page rows are blue, green, red, so 00 7C is 0x7C00 and
    // becomes 0, 0, 255. Five bits are scaled to the full range: 31 gives 255 and 1 gives 8.
    s.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04};
    cases.push_back({"16 bit 5-5-5", s, {{0, 0, 255, 0, 255, 0, 255, 0, 0, 8, 8, 8}}});
  }
  {  // 5-6-5 bit fields after a 40-byte header
    BmpLayout s = Spec(40, 2, 1, 16, 3);
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0x20, 0x00, 0x1F, 0xF8};  // green 1 of 63; 0xF81F red + blue
    cases.push_back({"16 bit 5-6-5", s, {{0, 4, 0, 255, 0, 255}}});
  }
  {  // masks inside a V4 header, pixels right after it
    BmpLayout s = Spec(108, 2, 1, 16, 3);
    s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // The first word is 0xF00F. Its alpha bits have no place in a 24-bit page and are dropped,
    // which leaves blue 255.
    s.pixels = {0x0F, 0xF0, 0xF0, 0x00};  // blue 15 + alpha; green 15
    cases.push_back({"16 bit V4 fields", s, {{255, 0, 0, 0, 255, 0}}});
  }
  {  // masks that are zero, overlap or lie beyond 16 bits
    BmpLayout s = Spec(40, 1, 1, 16, 3);
    // Red has no bits and green has none within the 16-bit pixel, so both give 0. Blue covers the
    // whole word and is scaled down, 0x8000 to 128.
    s.masks = {0, 0xFFFF0000u, 0xFFFF};
    s.pixels = {0x00, 0x80, 0, 0};
    cases.push_back({"16 bit odd masks", s, {{128, 0, 0}}});
  }
  {
    BmpLayout s = Spec(40, 2, 2, 24);
    s.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    cases.push_back({"24 bit", s, {{7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}}});
  }
  {
    BmpLayout s = Spec(40, 2, 1, 32);
    // The fourth bytes 0 and 9 both become 255, so the stored value has no influence without an
    // alpha mask.
    s.pixels = {1, 2, 3, 0, 4, 5, 6, 9};
    cases.push_back({"32 bit alpha forced", s, {{1, 2, 3, 255, 4, 5, 6, 255}}});
  }
  {  // 10-bit channels in a V5 header
    BmpLayout s = Spec(124, 1, 1, 32, 3);
    s.masks = {0x3FF00000u, 0x000FFC00u, 0x000003FFu};
    // The word is 0x000013FF. Green 4 of 1023 is 0.997 on a scale of 255 and must come out as 1,
    // so truncating that product would give 0.
    s.pixels = {0xFF, 0x13, 0x00, 0x00};  // blue 1023, green 4, red 0
    cases.push_back({"32 bit 10-10-10", s, {{255, 1, 0, 255}}});
  }
  {  // bit fields on 24-bit pixels
    BmpLayout s = Spec(40, 1, 1, 24, 3);
    s.masks = {0x0000FFu, 0x00FF00u, 0xFF0000u};
    // The masks put red in the lowest byte, the reverse of the usual order, so 1, 2, 3 comes out
    // as 3, 2, 1.
    s.pixels = {1, 2, 3, 0};
    cases.push_back({"24 bit fields", s, {{3, 2, 1}}});
  }
  {  // run-length 8: runs, literal with pad, delta, end of row, end of bitmap
    BmpLayout s = Spec(40, 6, 3, 8, 1);
    s.pixels = {3, 9, 0, 3, 1, 2, 3, 0, 0, 0,  // row 0: 9 9 9 1 2 3
                0, 2, 2, 1,                    // delta: to x 2 of row 1... and up one row
                2, 5, 0, 0,                    // row 2: _ _ 5 5
                0, 1};
    // The delta starts at x 0 of row 1, after the end of row, and adds 2 and 1. It lands at x 2 of
    // row 2, the top row, and row 1 is skipped and stays zero.
    cases.push_back({"rle8", s, {{0, 0, 5, 5, 0, 0}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 1, 2, 3}}});
  }
  {  // runs and literals longer than the row are clipped; rows beyond the image ignored
    BmpLayout s = Spec(40, 3, 2, 8, 1);
    // The literal of 5 draws 3 pixels, but its other two bytes and its pad must still be consumed.
    // Otherwise 4, 5 would be taken for a run of four fives. The run 9, 9 falls on a third row and
    // draws nothing.
    s.pixels = {200, 7, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 9, 9, 0, 0};
    cases.push_back({"rle8 clipped", s, {{1, 2, 3}, {7, 7, 7}}});
  }
  {  // data ending between two codes, without end of bitmap: the rest stays as created
    BmpLayout s = Spec(40, 2, 2, 8, 1);
    s.pixels = {2, 4, 0, 0};
    cases.push_back({"rle8 cut", s, {{0, 0}, {4, 4}}});
  }
  {  // delta past the row's end and past the image
    BmpLayout s = Spec(40, 3, 2, 8, 1);
    // The first delta moves x from 1 to 10, so the run of 2 is clipped away. The second moves 9
    // rows up, past the image, so the last run is dropped and only the first pixel is set.
    s.pixels = {1, 1, 0, 2, 9, 0, 1, 2, 0, 2, 0, 9, 1, 3};
    cases.push_back({"rle8 deltas", s, {{0, 0, 0}, {1, 0, 0}}});
  }
  {  // run-length 4: alternating runs, literal of 5 packed with pad
    BmpLayout s = Spec(40, 7, 2, 4, 2);
    // A run alternates its two nibbles: 5, 0x12 gives 1 2 1 2 1. The literal's 5 nibbles fill 3
    // bytes, and one pad byte brings them to an even count.
    s.pixels = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0};
    cases.push_back({"rle4", s, {{3, 4, 5, 6, 7, 0, 0}, {1, 2, 1, 2, 1, 0, 0}}});
  }
  {
    BmpLayout s = Spec(40, 3, 1, 4, 2);
    // The run already fills the row, so the literal starts beyond its end and must be read without
    // being drawn. Its 3 nibbles take 2 bytes, so no pad follows.
    s.pixels = {9, 0xAB, 0, 3, 0x12, 0x30, 0, 0};
    cases.push_back({"rle4 clipped", s, {{10, 11, 10}}});
  }
  return cases;
}

TEST(BmpDecode, EveryDepthAndCompression) {
  for (const DecodeCase& c : DecodeCases()) {
    Loaded l;
    LoadBmp(MakeBmp(c.layout), &l);
    ASSERT_EQ(0u, l.infoStatus) << c.name;
    ASSERT_EQ(0u, l.decodeStatus) << c.name;
    ASSERT_EQ(c.rows.size(), l.page.Height()) << c.name;
    for (uint32_t y = 0; y < l.page.Height(); ++y) EXPECT_EQ(c.rows[y], l.page.Row(y)) << c.name << " row " << y;
  }
}

// Run-length files cut at every byte of their codes: a file whose data ends
// inside a code (or holds no code) fails to decode as bad file data; one
// whose data ends between two codes decodes, the rows not reached as
// created.
TEST(BmpDecode, RunLengthFilesCutInsideACode) {
  struct Kind {
    const char* name;
    uint32_t bits, compression;
    Bytes codes;
    // The lengths are the ends of codes: 2 after the run, 8 after the literal, 12 after the delta,
    // then 14, 16 and 18. 7 counts as well, because the literal is complete and just its pad is
    // missing. 0 is not listed, as it leaves no code at all.
    std::vector<size_t> decodable;  // lengths of data that decode
  };
  const Kind kinds[] = {
      // run, literal of 3 with its pad, delta, end of row, run, end of bitmap
      {"rle8", 8, 1, {2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 0, 0, 3, 5, 0, 1}, {2, 7, 8, 12, 14, 16, 18}},
      // run, literal of 5 with its pad, delta, end of row, run, end of bitmap
      {"rle4", 4, 2, {2, 0x78, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 0, 0, 0, 3, 0x56, 0, 1},
       {2, 7, 8, 12, 14, 16, 18}},
  };
  for (const Kind& k : kinds) {
    BmpLayout s = Spec(40, 8, 3, k.bits, k.compression);
    s.pixels = k.codes;
    const Bytes whole = MakeBmp(s);
    const size_t start = whole.size() - k.codes.size();
    for (size_t n = 0; n <= k.codes.size(); ++n) {
      // The headers stay those of the whole file and just the codes are shortened, so reading the
      // page info must succeed even for `n` 0.
      const Bytes file(whole.begin(), whole.begin() + start + n);
      Loaded l;
      LoadBmp(file, &l);
      ASSERT_EQ(0u, l.infoStatus) << k.name << " cut at " << n;
      const bool ok = std::find(k.decodable.begin(), k.decodable.end(), n) != k.decodable.end();
      EXPECT_EQ(ok ? 0u : IMG_E_BADFILEDATA, l.decodeStatus) << k.name << " cut at " << n;
    }
  }
}

// The decoder's failures are DecodePage's (a cancelled decode is no page).
TEST(BmpDecode, FailuresAreReported) {
  Bytes f = MakeBmp(Spec(40, 4, 8, 24));
  StopAt stop(1);
  Loaded l;
  LoadBmp(f, &l, &stop);
  EXPECT_EQ(0u, l.infoStatus);
  EXPECT_EQ(IMG_E_CANCELLED, l.decodeStatus);

  BmpLayout rle = Spec(40, 4, 8, 8, 1);
  // The codes end cleanly after the eighth row, which decodes without error when nothing stops it,
  // so the failure comes from the callback.
  rle.pixels.assign(16, 0);  // eight ends of row
  StopAt stop2(3);
  Loaded l2;
  LoadBmp(MakeBmp(rle), &l2, &stop2);
  EXPECT_EQ(IMG_E_CANCELLED, l2.decodeStatus);

  // Embedded JPEG data is recognised but not decoded.
  BmpLayout jpeg = Spec(40, 4, 4, 0, 4);
  jpeg.pixels = {0xFF, 0xD8, 0xFF};
  Loaded l3;
  LoadBmp(MakeBmp(jpeg), &l3);
  EXPECT_EQ(0u, l3.infoStatus);
  EXPECT_EQ(kBmpNotDecodable, l3.decodeStatus);

  // A frame buffer that does not fit the header.
  Bytes ok = MakeBmp(Spec(40, 4, 4, 8));
  MemStream stream(ok);
  void* h = nullptr;
  ASSERT_EQ(0u, Bmp().Open(1, &h));
  PageHolder page;
  ASSERT_EQ(0u, Bmp().GetPageInfo(h, 0, stream.get(), page.d()));
  // The header read from the file says 4 while the frame buffer is made for 3. At 8 bits both
  // widths take 4 bytes once a row is padded to 4, so comparing row sizes alone could miss the
  // difference.
  page.d()->bitmapInfo.biWidth = 3;
  ASSERT_EQ(0u, page.MakeFrameBuffer());
  DCallbackImpl cb;
  EXPECT_TRUE(VKR_FAILED(Bmp().DecodePage(h, 0, stream.get(), page.d(), nullptr, &cb)));
  Bmp().Close(h);
}

}  // namespace
