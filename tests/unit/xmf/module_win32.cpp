// The metafile module: its records in the registry, recognition, and the
// vector pages it describes for EMF, WMF and placeable files.
#include "xmf_test_util.h"

#include <array>

#include "core/parameter_set.h"
#include "formats/registry.h"

using namespace xmft;

namespace {

// Checks the metafile formats from their registry records up to finished pages. The first tests
// compare the records seen through the public calls with those the module hands out, the next ones
// feed hand-made headers to the recognizers, and the last ones load whole metafiles and examine
// size, parameters and picture handle. In the registry WMF, placeable and EMF have the indices 1,
// 2 and 3, and a loaded image reports the same number as its status. The module itself counts from
// 0, so its format 2 is registry index 3.
constexpr uint32_t kBmpId = 0x424D5020u;

// ---- records ----------------------------------------------------------------------

TEST(XmfRecords, RegisteredRightAfterBmp) {
  // Slot 0 belongs to BMP and is checked by its id alone; it fixes the place after which the three
  // metafile formats must follow.
  const uint32_t ids[4] = {kBmpId, kWmfFormatId, kApmFormatId, kEmfFormatId};
  const char* names[4] = {nullptr, "Standard Windows metafile", "Placeable Aldus metafile",
                          "Enhanced Windows metafile"};
  const char* extensions[4] = {nullptr, "*.wmf", "*.apm", "*.emf"};
  const char* descriptions[4] = {nullptr, "WMF files", "AMF files", "EMF files"};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t id = 0, flags = 0;
    ASSERT_EQ(0u, IMG_GetFormatID(i, &id));
    EXPECT_EQ(ids[i], id) << i;
    if (i == 0) continue;
    EXPECT_EQ(0u, IMG_GetFormatFlags(i, &flags));
    EXPECT_EQ(0x110u, flags) << i;  // readable, vector, single page
    char text[64];
    IMG_GetFormatNameA(i, text, sizeof text);
    EXPECT_STREQ(names[i], text);
    IMG_GetFormatExtensionsA(i, text, sizeof text);
    EXPECT_STREQ(extensions[i], text);
    IMG_GetFormatDescriptionA(i, text, sizeof text);
    EXPECT_STREQ(descriptions[i], text);
    IMG_GetFormatMIMEtypeA(i, text, sizeof text);
    EXPECT_STREQ("image/x-wmf", text);
  }
}

TEST(XmfRecords, ParametersOnlyTheEmfDescription) {
  // An array of 32-bit words rather than bytes, because the result is later read in place as a
  // parameter list that starts with a count.
  uint32_t buffer[64];
  for (uint32_t index : {1u, 2u}) {
    for (uint32_t open = 0; open < 2; ++open) {
      // A value no empty list would hold: finding 0 afterwards shows that the call really wrote
      // the count.
      buffer[0] = 77;
      EXPECT_EQ(0u, open ? IMG_GetFormatOpenParams(index, nullptr, 0) : IMG_GetFormatSaveParams(index, nullptr, 0));
      EXPECT_EQ(0u, open ? IMG_GetFormatOpenParams(index, buffer, sizeof buffer)
                         : IMG_GetFormatSaveParams(index, buffer, sizeof buffer));
      EXPECT_EQ(0u, buffer[0]) << index;
    }
  }
  // EMF offers a parameter for opening only, so its list for saving is empty like those of the
  // other two.
  buffer[0] = 77;
  EXPECT_EQ(0u, IMG_GetFormatSaveParams(3, buffer, sizeof buffer));
  EXPECT_EQ(0u, buffer[0]);
  // With no buffer the call returns the bytes it needs; more than 4 means that something follows
  // the count.
  const uint32_t need = IMG_GetFormatOpenParams(3, nullptr, 0);
  ASSERT_GT(need, 4u);
  ASSERT_LE(need, sizeof buffer);
  ASSERT_FALSE(IMG_FAILED(IMG_GetFormatOpenParams(3, buffer, sizeof buffer)));
  const FormatParameterList* list = reinterpret_cast<const FormatParameterList*>(buffer);
  ASSERT_EQ(1u, list->count);
  FormatParameter p;
  // Copied out so that the fields are read from a properly aligned object, wherever the list
  // places its items.
  memcpy(&p, &list->items[0], sizeof p);
  EXPECT_EQ(kParamDescription, p.id);
  EXPECT_EQ(VKR_PARAMKIND_STRING, p.kind);
  EXPECT_EQ(std::wstring(L"Description"), std::wstring(p.name));
}

TEST(XmfRecords, EntryPointAndFormatRefusals) {
  EXPECT_EQ(kXmfBadRecord, XmfGetDllInfo(nullptr));
  FormatDllInfo info = {};
  // The caller states the size of its record, and the entry point refuses one that is too small
  // before filling anything in.
  info.size = 71;
  EXPECT_EQ(kXmfBadRecord, XmfGetDllInfo(&info));
  info.size = sizeof info;
  EXPECT_EQ(0u, XmfGetDllInfo(&info));
  EXPECT_EQ(0x30001u, info.version);
  EXPECT_EQ(3u, info.formatCount);
  EXPECT_EQ(0u, info.InitModule(&info));
  EXPECT_EQ(0u, info.TermModule(&info));
  // The three formats have the indices 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(kXmfBadFormatIndex, XmfGetFormat(3, nullptr, nullptr, nullptr));

  // The vector table is copied up to the record's size only.
  uint8_t raw[sizeof(VectorFunctions)];
  // The pattern makes a byte written beyond the stated size visible.
  memset(raw, 0xAB, sizeof raw);
  VectorFunctions* vector = reinterpret_cast<VectorFunctions*>(raw);
  // 24 bytes are the first 8, which hold the size, and two function pointers of 8 bytes each:
  // ReleasePicture and CopyPicture.
  vector->size = 24;
  EXPECT_EQ(0u, XmfGetFormat(2, nullptr, nullptr, vector));
  EXPECT_EQ(kVectorPageTable.ReleasePicture, vector->ReleasePicture);
  EXPECT_EQ(kVectorPageTable.CopyPicture, vector->CopyPicture);
  for (size_t i = 24; i < sizeof raw; ++i) EXPECT_EQ(0xAB, raw[i]) << i;
  // The registry's records hold all nine slots.
  const VectorFunctions* registered = Formats().Vector(3);
  ASSERT_NE(nullptr, registered);
  // The first 8 bytes are left out because they hold the size, which is set by whoever supplies
  // the record.
  EXPECT_EQ(0, memcmp(reinterpret_cast<const uint8_t*>(registered) + 8,
                      reinterpret_cast<const uint8_t*>(&kVectorPageTable) + 8, sizeof(VectorFunctions) - 8));
}

TEST(XmfRecords, HandlesAndPageCount) {
  const FormatFunctions* wmf = Formats().Functions(1);
  const FormatFunctions* apm = Formats().Functions(2);
  for (const FormatFunctions* f : {wmf, apm}) {
    void* handle = nullptr;
    EXPECT_EQ(0u, f->Open(VKR_FMT_OPEN_READ, &handle));
    EXPECT_NE(nullptr, handle);
    uint32_t count = 0;
    // No stream is passed: the count is 1 without a look at the file.
    EXPECT_EQ(0u, f->GetPageCount(handle, nullptr, &count));
    EXPECT_EQ(1u, count);
    // Decoding has nothing to do for a vector page, so it succeeds even with null for every
    // pointer after the handle.
    EXPECT_EQ(0u, f->DecodePage(handle, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, f->Close(handle));
  }
  EXPECT_EQ(0u, wmf->Close(nullptr));
  DescribedPage page;
  // The zero bytes form no metafile of any kind, but what is expected here is the refusal of page
  // 1, as a file has only page 0.
  ByteStream stream(Bytes(200, 0));
  EXPECT_EQ(kXmfBadPage, EmfGetPageInfo(nullptr, 1, stream.get(), page.d()));
  EXPECT_EQ(kXmfBadPage, WmfGetPageInfo(nullptr, 1, stream.get(), page.d()));
  EXPECT_EQ(kXmfBadPage, ApmGetPageInfo(nullptr, 1, stream.get(), page.d()));
}

// ---- recognition ----------------------------------------------------------------------

// A stream whose reads fail.
class FailingStream final : public DSIO {
 public:
  void VKR_CALL Release() override {}
  // Size and seeking work, so an error reported by a caller can only come from Read.
  int64_t VKR_CALL GetDataSize() override { return 1000; }
  uint32_t VKR_CALL SetDataSize(int64_t) override { return 0; }
  int64_t VKR_CALL Seek(int64_t, uint32_t) override { return 0; }
  // The status travels inside the 64-bit byte count, and the caller has to unpack it instead of
  // taking it for a length.
  int64_t VKR_CALL Read(void*, uint32_t) override { return VKR_I64_FROM_STATUS(0x83F4001Eu); }
  int64_t VKR_CALL Write(const void*, uint32_t) override { return 0; }
  void VKR_CALL FreeTempBuffers() override {}
  uint32_t VKR_CALL Close() override { return 0; }
};

// Builds the 18 bytes of a WMF header, nine 16-bit words, which is why a correct headerWords is 9.
// The fields not given as arguments stay zero.
Bytes WmfHeader(uint32_t type, uint32_t headerWords, uint32_t version, uint32_t params) {
  Bytes h(18, 0);
  Put16(h, 0, type);
  Put16(h, 2, headerWords);
  Put16(h, 4, version);
  Put16(h, 16, params);
  return h;
}

// n must not exceed the size of b, as the end iterator is not checked.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Rank 1 is a full match and 4 means not this format; a WMF header with a parameter count other
// than zero gets 3. The short cases are one byte below what each recognizer needs: 17 of 18, 21 of
// 22 and 107 of 108. Version 0x6FF is the last accepted and 0x700 the first refused.
TEST(XmfRecognize, RanksFromTheFirstBytes) {
  Bytes emf(108, 0);
  Put32(emf, 40, 0x464D4520u);
  Bytes apm(22, 0);
  Put32(apm, 0, kPlaceableKey);
  struct Case {
    const char* what;
    FMT_RecognizeProc recognize;
    Bytes data;
    uint32_t rank;
  } cases[] = {
      {"wmf", WmfRecognize, WmfHeader(1, 9, 0x300, 0), 1},
      {"wmf version 0x6FF", WmfRecognize, WmfHeader(1, 9, 0x6FF, 0), 1},
      {"wmf with parameters", WmfRecognize, WmfHeader(1, 9, 0x300, 1), 3},
      {"wmf disk type", WmfRecognize, WmfHeader(2, 9, 0x300, 0), 4},
      {"wmf header size 8", WmfRecognize, WmfHeader(1, 8, 0x300, 0), 4},
      {"wmf version 0x700", WmfRecognize, WmfHeader(1, 9, 0x700, 0), 4},
      {"wmf short", WmfRecognize, Prefix(WmfHeader(1, 9, 0x300, 0), 17), 4},
      {"placeable", ApmRecognize, apm, 1},
      {"placeable wrong key", ApmRecognize, Bytes(22, 0), 4},
      {"placeable short", ApmRecognize, Prefix(apm, 21), 4},
      {"emf", EmfRecognize, emf, 1},
      {"emf wrong signature", EmfRecognize, Bytes(108, 0), 4},
      {"emf short", EmfRecognize, Prefix(emf, 107), 4},
      {"emf is no wmf", WmfRecognize, emf, 4},
      {"placeable is no wmf", WmfRecognize, apm, 4},
  };
  for (const Case& c : cases) {
    ByteStream stream(c.data);
    EXPECT_EQ(c.rank, c.recognize(stream.get())) << c.what;
  }
  FailingStream failing;
  // A read error comes back in place of a rank, so that it is not mistaken for an unknown format.
  EXPECT_EQ(0x83F4001Eu, WmfRecognize(&failing));
  EXPECT_EQ(0x83F4001Eu, ApmRecognize(&failing));
  EXPECT_EQ(0x83F4001Eu, EmfRecognize(&failing));
  DescribedPage page;
  EXPECT_EQ(0x83F4001Eu, EmfGetPageInfo(nullptr, 0, &failing, page.d()));
}

// ---- vector pages of the three formats ---------------------------------------------------

uint32_t LongParam(IMG_PAGE page, uint32_t id) {
  uint32_t v = 0;
  // Only an EXPECT, so the caller still gets a value to compare after a failed read.
  EXPECT_EQ(0u, IMG_PageGetFormatLongParameter(page, id, &v)) << std::hex << id;
  return v;
}

void ExpectVectorPage(IMG_PAGE page, uint32_t formatId, uint32_t width, uint32_t height) {
  // The ASSERT leaves this helper only, not the test that called it; a test that goes on to use
  // the page's record needs a check of its own.
  ASSERT_NE(nullptr, page);
  uint32_t w = 0, h = 0, format = 0;
  IMG_PageGetSize(page, &w, &h);
  IMG_PageGetFormat(page, &format);
  EXPECT_EQ(IMG_PF_VECTOR, format);
  EXPECT_EQ(width, w);
  EXPECT_EQ(height, h);
  EXPECT_EQ(formatId, LongParam(page, kParamFormat));
  EXPECT_EQ(IMG_PF_VECTOR, LongParam(page, kParamImageType));
}

TEST(XmfPages, EmfSizeFromItsBoundsPlusOne) {
  Bytes emf = MakeEmf(DrawTestPicture);
  // The bounds as GDI wrote them, and the same bounds set by hand.
  EXPECT_EQ(0u, Get32(emf, 8));
  EXPECT_EQ(0u, Get32(emf, 12));
  // Left, top, right and bottom lie at offsets 8, 12, 16 and 20. The right and bottom edges belong
  // to the picture, so the page is 99 - 0 + 1 = 100 wide and 49 - 0 + 1 = 50 high.
  EXPECT_EQ(99u, Get32(emf, 16));
  EXPECT_EQ(49u, Get32(emf, 20));
  LoadedImage image(emf);
  EXPECT_EQ(3u, image.status);
  ExpectVectorPage(image.Page(), kEmfFormatId, 100, 50);
  uint32_t type = 0;
  // A file without a description has no such parameter at all, rather than an empty one.
  EXPECT_EQ(IMG_E_PARAMNOTSET, IMG_PageGetFormatParamType(image.Page(), kParamDescription, &type));

  // Equal edges still cover one pixel: 5 - 5 + 1 = 1 and 7 - 7 + 1 = 1.
  Put32(emf, 8, 5);
  Put32(emf, 12, 7);
  Put32(emf, 16, 5);
  Put32(emf, 20, 7);
  LoadedImage single(emf);
  ExpectVectorPage(single.Page(), kEmfFormatId, 1, 1);
}

TEST(XmfPages, EmfDescriptionBecomesTx02) {
  const wchar_t description[] = L"vkr tests\0square\0";  // application, picture, two NULs
  Bytes emf = MakeEmf(DrawTestPicture, description);
  // The header counts characters including all NULs: 9 + 1 for the application, 6 + 1 for the
  // picture and 1 for the closing NUL make 18.
  const uint32_t chars = Get32(emf, 60);
  ASSERT_EQ(sizeof description / sizeof(wchar_t), chars);
  LoadedImage image(emf);
  ASSERT_NE(nullptr, image.Page());
  PageRecord* page = Record(image.Page());
  uint32_t length = 0;
  // One element more than the description, as room for a terminator.
  std::vector<VKR_WCHAR> text(chars + 1);
  ASSERT_EQ(0u, page->d.formatParams->GetString(kParamDescription, text.data(), chars + 1, &length));
  // The length covers the NULs inside the text too, so the whole double string is kept and not
  // just its first part.
  EXPECT_EQ(chars, length);
  EXPECT_EQ(0, memcmp(text.data(), description, 2 * chars));
  wchar_t shown[64];
  // Read as an ordinary string, the text ends at the first NUL, which leaves the application name.
  IMG_PageGetFormatStringParameterW(image.Page(), kParamDescription, shown, 64);
  EXPECT_STREQ(L"vkr tests", shown);
}

TEST(XmfPages, WmfSizeFromTheConvertedBoundsWithoutPlusOne) {
  Bytes wmf = MakeWmf(DrawTestPicture);
  LoadedImage image(wmf);
  EXPECT_EQ(1u, image.status);
  IMG_PAGE page = image.Page();
  ASSERT_NE(nullptr, page);
  IMG_HENHMETAFILE picture = nullptr;
  ASSERT_EQ(0u, IMG_PageGetEnhMetafile(page, &picture, 0));
  ENHMETAHEADER header;
  // 88 bytes are the oldest form of the header, which already contains the bounds.
  ASSERT_GE(GetEnhMetaFileHeader(picture, sizeof header, &header), 88u);
  const RECTL b = header.rclBounds;
  // The size is the plain difference of the bounds, 99 x 49, where the same drawing as an EMF
  // gives 100 x 50.
  ExpectVectorPage(page, kWmfFormatId, uint32_t(b.right - b.left), uint32_t(b.bottom - b.top));
  EXPECT_EQ(0, b.left);
  EXPECT_EQ(0, b.top);
  EXPECT_EQ(99, b.right);
  EXPECT_EQ(49, b.bottom);
}

TEST(XmfPages, WmfWithParametersIsThirdRankAndStillRead) {
  Bytes wmf = MakeWmf(DrawTestPicture);
  // The word at offset 16 is the parameter count; a value other than zero lowers the rank from 1
  // to 3.
  Put16(wmf, 16, 1);
  ByteStream stream(wmf);
  EXPECT_EQ(3u, WmfRecognize(stream.get()));
  LoadedImage image(wmf);
  // No other format claims the file with a better rank, so it is still opened as WMF.
  EXPECT_EQ(1u, image.status);
  uint32_t w = 0;
  IMG_PageGetSize(image.Page(), &w, nullptr);
  EXPECT_EQ(99u, w);
}

TEST(XmfPages, PlaceableSizeFromItsHeader) {
  // The page takes the box from the header without scaling: 310 - 10 = 300 and 170 - 20 = 150,
  // whatever the 1440 units per inch say.
  Bytes apm = Placeable(MakeWmf(DrawTestPicture), 10, 20, 310, 170, 1440);
  LoadedImage image(apm);
  EXPECT_EQ(2u, image.status);
  ExpectVectorPage(image.Page(), kApmFormatId, 300, 150);

  // A width of 0, a height of 19 - 20 = -1 and a width of -300 - 300 = -600: a box needs a
  // positive extent both ways.
  for (const auto& box : {std::array<int16_t, 4>{10, 20, 10, 170}, std::array<int16_t, 4>{10, 20, 310, 19},
                          std::array<int16_t, 4>{300, 0, -300, 100}}) {
    Bytes bad = Placeable(MakeWmf(DrawTestPicture), box[0], box[1], box[2], box[3]);
    EXPECT_EQ(kXmfBadPicture, Describe(ApmGetPageInfo, bad));
  }
}

TEST(XmfPages, EnhMetafileOfAPage) {
  LoadedImage image(MakeEmf(DrawTestPicture));
  IMG_PAGE page = image.Page();
  IMG_HENHMETAFILE own = nullptr, copy = nullptr;
  // With 0 as the last argument the page lends its own handle, which the caller must not delete;
  // with 1 it makes a copy that belongs to the caller and is deleted below.
  EXPECT_EQ(0u, IMG_PageGetEnhMetafile(page, &own, 0));
  EXPECT_EQ(static_cast<HENHMETAFILE>(Record(page)->d.enhMetafile), own);
  EXPECT_EQ(0u, IMG_PageGetEnhMetafile(page, &copy, 1));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(own, copy);
  ENHMETAHEADER header;
  EXPECT_GE(GetEnhMetaFileHeader(copy, sizeof header, &header), 88u);
  DeleteEnhMetaFile(copy);
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageGetEnhMetafile(page, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageGetEnhMetafile(nullptr, &own, 0));

  IMG_PAGE raster = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateNew(4, 4, IMG_PF_BGR24, 0, &raster));
  // A raster page has no metafile to give, not even as a copy.
  EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageGetEnhMetafile(raster, &own, 1));
  IMG_PageDestroy(raster);
}

TEST(XmfPages, CloneCopiesThePicture) {
  IMG_PAGE clone = nullptr;
  // Declared outside the block because both handles are used after the image has been destroyed.
  HENHMETAFILE original = nullptr;
  {
    LoadedImage image(MakeEmf(DrawTestPicture));
    original = static_cast<HENHMETAFILE>(Record(image.Page())->d.enhMetafile);
    VKR_RECT part = {0, 0, 50, 50};
    // A vector page can be cloned only as a whole; a rectangle is refused even if it lies inside
    // the page.
    EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageClone(image.Page(), &clone, &part));
    ASSERT_EQ(0u, IMG_PageClone(image.Page(), &clone, nullptr));
  }
  // The image and its page are gone, and the picture with them.
  EXPECT_EQ(0u, GetEnhMetaFileBits(original, 0, nullptr));
  ExpectVectorPage(clone, kEmfFormatId, 100, 50);
  // The clone must have a picture of its own, since a shared handle would have become invalid
  // together with the image.
  HENHMETAFILE own = static_cast<HENHMETAFILE>(Record(clone)->d.enhMetafile);
  ASSERT_NE(nullptr, own);
  // Without a buffer the call returns the size of the picture, which is above zero only for a
  // valid handle.
  EXPECT_GT(GetEnhMetaFileBits(own, 0, nullptr), 0u);
  // Converting draws the clone's picture into pixels, which shows that its contents were copied
  // and not just the page's size.
  ASSERT_EQ(0u, IMG_PageConvertToFormat(clone, IMG_PF_BGR24));
  // The mask keeps the three colour bytes of the pixel at the centre of the 100 x 50 page.
  EXPECT_EQ(uint32_t(kRed), Pixel(clone, 50, 25) & 0xFFFFFFu);
  IMG_PageDestroy(clone);
}

}  // namespace
