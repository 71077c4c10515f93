// Vector pages and saving: an EMF converted to 24 bits and saved as BMP reads
// back with the same pixels, and a vector page saved as BMP is rasterised
// over its background colour for the pixel format the BMP module asks for.
#include "xmf_test_util.h"

#include "core/parameter_set.h"

using namespace xmft;

namespace {

constexpr uint32_t kBmpId = 0x424D5020u;
constexpr COLORREF kLight = RGB(220, 255, 220);

// A temporary file name, deleted with the holder.
class TempFile {
 public:
  explicit TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId()) + L".bmp";
  }
  ~TempFile() { DeleteFileW(path_.c_str()); }
  const wchar_t* c_str() const { return path_.c_str(); }

 private:
  std::wstring path_;
};

// Saves the image's first page as BMP with image type `type` and loads the
// file back.
std::unique_ptr<LoadedImage> SaveAndReload(IMG_IMAGE image, uint32_t type, const TempFile& file,
                                           Bytes* saved = nullptr) {
  IMG_PAGE page = nullptr;
  IMG_ImageGetPage(image, 0, &page);
  EXPECT_EQ(0u, IMG_PageSetFormatLongParameter(page, kParamFormat, kBmpId));
  EXPECT_EQ(0u, IMG_PageSetFormatLongParameter(page, kParamImageType, type));
  const uint32_t st = IMG_ImageSaveToFileW(image, file.c_str(), VKR_OPEN_CREATE);
  EXPECT_FALSE(IMG_FAILED(st)) << std::hex << st;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Bytes bytes(h == INVALID_HANDLE_VALUE ? 0 : GetFileSize(h, nullptr));
  DWORD got = 0;
  if (h != INVALID_HANDLE_VALUE) {
    ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    CloseHandle(h);
  }
  if (saved) *saved = bytes;
  auto reloaded = std::make_unique<LoadedImage>(bytes);
  EXPECT_EQ(0u, reloaded->status);  // format 0: BMP
  return reloaded;
}

void ExpectSamePixels(IMG_PAGE a, IMG_PAGE b) {
  uint32_t wa = 0, ha = 0, wb = 0, hb = 0, fa = 0, fb = 0;
  IMG_PageGetSize(a, &wa, &ha);
  IMG_PageGetSize(b, &wb, &hb);
  IMG_PageGetFormat(a, &fa);
  IMG_PageGetFormat(b, &fb);
  ASSERT_EQ(wa, wb);
  ASSERT_EQ(ha, hb);
  ASSERT_EQ(fa, fb);
  for (uint32_t y = 0; y < ha; ++y) ASSERT_EQ(Row(a, y), Row(b, y)) << "row " << y;
}

TEST(SaveVector, EmfToTwentyFourBitsToBmpReadsBackTheSame) {
  LoadedImage image(MakeEmf(DrawTestPicture));
  IMG_PAGE page = image.Page();
  ASSERT_NE(nullptr, page);
  ASSERT_EQ(0u, IMG_PageSetBgColor(page, kLight));
  ASSERT_EQ(0u, IMG_PageConvertToFormat(page, IMG_PF_BGR24));
  TempFile file(L"vkr-xmf-24-");
  auto reloaded = SaveAndReload(image.image(), 16, file);  // 24 (True-Color)
  ExpectSamePixels(page, reloaded->Page());
  EXPECT_EQ(uint32_t(kRed), Pixel(reloaded->Page(), 50, 25) & 0xFFFFFFu);
  EXPECT_EQ(uint32_t(kLight), Pixel(reloaded->Page(), 10, 25) & 0xFFFFFFu);
}

TEST(SaveVector, VectorPageIsRasterisedForTheSave) {
  // The BMP module's choice from the image type: 24 and 32 bits, 1 bit
  // (black and white), 8-bit indexed (drawn at 24 bits, then reduced).
  const struct {
    uint32_t type;
    uint32_t format;  // of the page read back
  } cases[] = {{16, IMG_PF_BGR24}, {21, IMG_PF_BGRA32}, {1, IMG_PF_MONO}, {9, IMG_PF_INDEX8}};
  for (const auto& c : cases) {
    LoadedImage image(MakeEmf(DrawTestPicture));
    IMG_PAGE page = image.Page();
    ASSERT_NE(nullptr, page);
    ASSERT_EQ(0u, IMG_PageSetBgColor(page, kLight));
    TempFile file(L"vkr-xmf-vector-");
    Bytes saved;
    auto reloaded = SaveAndReload(image.image(), c.type, file, &saved);
    IMG_PAGE back = reloaded->Page();
    ASSERT_NE(nullptr, back) << c.type;
    uint32_t format = 0, w = 0, h = 0;
    IMG_PageGetFormat(back, &format);
    IMG_PageGetSize(back, &w, &h);
    EXPECT_EQ(c.format, format) << c.type;
    EXPECT_EQ(100u, w);
    EXPECT_EQ(50u, h);
    // The page itself stays a vector page.
    uint32_t own = 0;
    IMG_PageGetFormat(page, &own);
    EXPECT_EQ(IMG_PF_VECTOR, own);
    EXPECT_NE(nullptr, Record(page)->d.enhMetafile);

    const uint32_t in = Pixel(back, 50, 25) & 0xFFFFFFu, out = Pixel(back, 10, 25) & 0xFFFFFFu;
    if (c.format == IMG_PF_MONO) {
      EXPECT_EQ(0u, in);             // red: nearer black
      EXPECT_EQ(0xFFFFFFu, out);     // the light background: nearer white
      continue;
    }
    EXPECT_EQ(uint32_t(kRed), in) << c.type;
    EXPECT_EQ(uint32_t(kLight), out) << c.type;
    if (c.format == IMG_PF_BGRA32) {
      // The file's alpha bytes (bottom-up rows of 400 bytes after the headers).
      ASSERT_GE(saved.size(), 54u + 50 * 400);
      const size_t row = Get32(saved, 10) + (49 - 25) * 400;
      EXPECT_EQ(255, saved[row + 4 * 50 + 3]);
      EXPECT_EQ(0, saved[row + 4 * 10 + 3]);  // unpainted: transparent
    }
    if (c.format == IMG_PF_BGR24) {
      IMG_PAGE converted = nullptr;
      ASSERT_EQ(0u, IMG_PageClone(page, &converted, nullptr));
      IMG_PageSetBgColor(converted, kLight);
      ASSERT_EQ(0u, IMG_PageConvertToFormat(converted, IMG_PF_BGR24));
      ExpectSamePixels(converted, back);
      IMG_PageDestroy(converted);
    }
  }
}

}  // namespace
