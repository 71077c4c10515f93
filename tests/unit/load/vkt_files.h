// Shared by the loading and saving tests: files of the test plug-in's
// multi-page format ("VKRT", tests/plugin/test_format.cpp), the plug-in and
// two small formats of the tests' own registered in the process registry,
// temporary files and page readers.
//
// Formats the environment adds after the built-in ones:
//   VKT1 VKT2 VKT3   the test plug-in (every slot / whole file only / not writable)
//   FKOF             answers 1 for a VKRT file whose byte 7 is 'F' and
//                    fails to open it
//   FKMV             answers 1 for a VKRT file whose byte 7 is 'M'; one
//                    page; moves pages (recording the arguments) but has
//                    no DeletePages
#ifndef VKR_TESTS_UNIT_LOAD_VKT_FILES_H
#define VKR_TESTS_UNIT_LOAD_VKT_FILES_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define VKR_TEST_PID() _getpid()
#else
#include <unistd.h>
#define VKR_TEST_PID() getpid()
#endif

#include "core/page.h"
#include "core/platform/platform.h"
#include "formats/registry.h"
#include "image/image.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace vkt {

namespace fs = std::filesystem;

constexpr uint32_t Id(const char* s) { return VKR_FOURCC(s[0], s[1], s[2], s[3]); }

using WString = std::basic_string<VKR_WCHAR>;

inline WString Wide(const fs::path& p) {
#if defined(_WIN32)
  return p.wstring();
#else
  std::u16string u = p.u16string();
  return WString(u.begin(), u.end());
#endif
}

// ---- files of the test format ---------------------------------------------

struct TestPage {
  uint32_t width, height, format;
  std::vector<VKR_RGBQUAD> palette;
  uint8_t seed;
};

inline uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format <= 6 ? kBits[format] : 0;
}
inline uint32_t RowBytes(uint32_t format, uint32_t width) { return (BitsOf(format) * width + 7) / 8; }
inline uint8_t PixelByte(const TestPage& p, uint32_t y, uint32_t i) { return uint8_t(p.seed + 7 * y + 13 * i); }

inline std::vector<uint8_t> ExpectedRow(const TestPage& p, uint32_t y) {
  std::vector<uint8_t> row;
  for (uint32_t i = 0; i < RowBytes(p.format, p.width); ++i) row.push_back(PixelByte(p, y, i));
  if (p.format == IMG_PF_MONO && p.width % 8) row.back() &= uint8_t(0xFF00u >> (p.width % 8));
  return row;
}

inline void Le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct FileLayout {
  uint8_t ranks[3] = {1, 4, 4};
  uint8_t behaviour = 0;
  uint8_t failPage = 0;
  std::vector<uint8_t> steps;
  uint8_t marker = 0;  // byte 7: 'F' or 'M' for the tests' own formats
};

inline std::vector<uint8_t> MakeFile(const FileLayout& layout, const std::vector<TestPage>& pages) {
  std::vector<uint8_t> f = {'V', 'K', 'R', 'T', layout.ranks[0], layout.ranks[1], layout.ranks[2], layout.marker,
                            layout.behaviour, layout.failPage, 0, 0};
  for (size_t i = 0; i < 4; ++i) f.push_back(i < layout.steps.size() ? layout.steps[i] : 0xFF);
  Le32(f, uint32_t(pages.size()));
  for (const TestPage& p : pages) {
    Le32(f, p.width);
    Le32(f, p.height);
    Le32(f, p.format);
    Le32(f, uint32_t(p.palette.size()));
    for (const VKR_RGBQUAD& q : p.palette) f.insert(f.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    for (uint32_t y = 0; y < p.height; ++y) {
      std::vector<uint8_t> row = ExpectedRow(p, y);
      f.insert(f.end(), row.begin(), row.end());
    }
  }
  return f;
}

// A palette of n entries, entry i = (i, 255 - i, 3 i).
inline std::vector<VKR_RGBQUAD> Palette(uint32_t n) {
  std::vector<VKR_RGBQUAD> p;
  for (uint32_t i = 0; i < n; ++i) p.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), 0});
  return p;
}

inline std::vector<TestPage> ThreePages() {
  return {
      {5, 3, IMG_PF_BGR24, {}, 10},
      {4, 2, IMG_PF_INDEX8, Palette(256), 50},
      {9, 4, IMG_PF_BGRA32, {}, 90},
  };
}

// ---- files on disk ----------------------------------------------------------

inline bool WriteBytes(const WString& path, const std::vector<uint8_t>& bytes) {
  DSIO* s = nullptr;
  if (DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_WRITE) < 0 || !s) return false;
  bool ok = bytes.empty() || s->Write(bytes.data(), uint32_t(bytes.size())) == int64_t(bytes.size());
  ok = !VKR_FAILED(s->Close()) && ok;
  s->Release();
  return ok;
}

inline std::vector<uint8_t> ReadBytes(const WString& path) {
  std::vector<uint8_t> out;
  DSIO* s = nullptr;
  if (DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ) < 0 || !s) return out;
  int64_t size = s->GetDataSize();
  if (size > 0) {
    out.resize(size_t(size));
    if (s->Read(out.data(), uint32_t(size)) != size) out.clear();
  }
  s->Release();
  return out;
}

inline bool FileExists(const WString& path) {
  DSIO* s = nullptr;
  if (DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ) < 0 || !s) return false;
  s->Release();
  return true;
}

// A folder under the system's temporary folder, emptied first.
inline fs::path FixedTempFolder(const std::string& name) {
  fs::path p = fs::temp_directory_path() / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p;
}

// A folder of its own for one test: the process id in its name keeps test
// runs side by side (presets, build trees) out of each other's files; the
// test removes it when it ends.
inline fs::path TempFolder(const char* name) {
  return FixedTempFolder(std::string(name) + "-" + std::to_string(VKR_TEST_PID()));
}

// ---- pages ------------------------------------------------------------------

inline PageRecord* Rec(IMG_PAGE p) { return reinterpret_cast<PageRecord*>(p); }
inline ImageRecord* Rec(IMG_IMAGE i) { return reinterpret_cast<ImageRecord*>(i); }

// The bytes of row y of a decoded page (its own row width).
inline std::vector<uint8_t> PageRow(IMG_PAGE page, uint32_t y) {
  PageDescriptor* d = &Rec(page)->d;
  DBitsData bits;
  uint32_t st = 0;
  uint8_t* p = d->frameBuffer ? d->frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st) : nullptr;
  if (!p) return {};
  std::vector<uint8_t> row(p, p + RowBytes(d->pixelFormat, PageWidth(d)));
  if (d->pixelFormat == IMG_PF_MONO && PageWidth(d) % 8) row.back() &= uint8_t(0xFF00u >> (PageWidth(d) % 8));
  d->frameBuffer->UnlockRow(&bits);
  return row;
}

// The page is the test page: format, size, palette (formats 1, 2) and rows.
inline void ExpectPage(IMG_PAGE page, const TestPage& t) {
  ASSERT_NE(nullptr, page);
  PageDescriptor* d = &Rec(page)->d;
  EXPECT_EQ(t.format, d->pixelFormat);
  ASSERT_EQ(t.width, PageWidth(d));
  ASSERT_EQ(t.height, PageHeight(d));
  if (t.format <= IMG_PF_INDEX8) {
    EXPECT_EQ(t.palette.size(), d->bitmapInfo.biClrUsed);
    for (size_t i = 0; i < t.palette.size() && i < d->bitmapInfo.biClrUsed; ++i)
      EXPECT_EQ(0, memcmp(&t.palette[i], &d->palette[i], 3)) << "palette entry " << i;
  }
  for (uint32_t y = 0; y < t.height; ++y) EXPECT_EQ(ExpectedRow(t, y), PageRow(page, y)) << "row " << y;
}

// Colours (blue, green << 8, red << 16) of the pixels of a palette page.
inline std::vector<uint32_t> PaletteColors(IMG_PAGE page) {
  PageDescriptor* d = &Rec(page)->d;
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < PageHeight(d); ++y) {
    std::vector<uint8_t> row = PageRow(page, y);
    for (uint32_t x = 0; x < PageWidth(d) && !row.empty(); ++x) {
      uint32_t i = d->pixelFormat == IMG_PF_MONO ? (row[x / 8] >> (7 - x % 8)) & 1u : row[x];
      const VKR_RGBQUAD& q = d->palette[i];
      out.push_back(q.rgbBlue | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16);
    }
  }
  return out;
}

// A page saved and loaded again: as the test page, except that palette
// pages may come with another palette (chosen anew) showing the same colours.
inline void ExpectSavedPage(IMG_PAGE page, IMG_PAGE original, const TestPage& t) {
  if (t.format != IMG_PF_INDEX8) return ExpectPage(page, t);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(t.format, Rec(page)->d.pixelFormat);
  EXPECT_EQ(PaletteColors(original), PaletteColors(page));
}

inline IMG_PAGE PageAt(IMG_IMAGE image, int32_t i) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(0u, IMG_ImageGetPage(image, i, &p));
  return p;
}

inline uint32_t PageCount(IMG_IMAGE image) {
  uint32_t n = 0;
  EXPECT_EQ(0u, IMG_ImageGetPagesCount(image, &n));
  return n;
}

inline uint32_t LongParam(IMG_PAGE page, uint32_t id) {
  uint32_t v = 0xDEADBEEF;
  IMG_PageGetFormatLongParameter(page, id, &v);
  return v;
}

// ---- the tests' own formats ---------------------------------------------------

struct FakeMoves {
  static inline int calls = 0;
  static inline uint32_t a = 0, b = 0, c = 0;
};

inline bool FakeMarked(DSIO* s, uint8_t marker) {
  uint8_t b[8];
  if (!s || s->Seek(0, VKR_SEEK_SET) != 0 || s->Read(b, 8) != 8) return false;
  return memcmp(b, "VKRT", 4) == 0 && b[7] == marker;
}

inline uint32_t VKR_CALL FakeParams(FormatParameterList* buffer, uint32_t size, uint32_t) {
  if (buffer && size >= 4) memset(buffer, 0, 4);
  return 0;
}
inline uint32_t VKR_CALL FakeRecognizeOpenFails(DSIO* s) { return FakeMarked(s, 'F') ? 1u : 4u; }
inline uint32_t VKR_CALL FakeRecognizeMover(DSIO* s) { return FakeMarked(s, 'M') ? 1u : 4u; }
inline uint32_t VKR_CALL FakeOpenFails(uint32_t, void** h) {
  *h = nullptr;
  return 0x82790010u;
}
inline uint32_t VKR_CALL FakeOpen(uint32_t, void** h) {
  static int handle;
  *h = &handle;
  return 0;
}
inline uint32_t VKR_CALL FakeClose(void*) { return 0; }
inline uint32_t VKR_CALL FakeCount(void*, DSIO*, uint32_t* n) {
  *n = 1;
  return 0;
}
inline uint32_t VKR_CALL FakeInfo(void*, uint32_t, DSIO*, PageDescriptor* d) {
  d->pixelFormat = IMG_PF_BGR24;
  d->bitmapInfo.biWidth = 1;
  d->bitmapInfo.biHeight = 1;
  d->bitmapInfo.biBitCount = 24;
  return 0;
}
inline uint32_t VKR_CALL FakeDecode(void*, uint32_t, DSIO*, PageDescriptor*, ConversionStepList*, DCallback*) {
  return 0;
}
inline uint32_t VKR_CALL FakeMove(void*, uint32_t a, uint32_t b, uint32_t c, DSIO*, DCallback*) {
  ++FakeMoves::calls;
  FakeMoves::a = a;
  FakeMoves::b = b;
  FakeMoves::c = c;
  return 0x02790001u;  // a success code of its own, handed back unchanged
}

inline uint32_t VKR_CALL FakeGetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions*) {
  if (index > 1) return 0x82790008u;
  info->id = index == 0 ? Id("FKOF") : Id("FKMV");
  info->GetParams = FakeParams;
  info->defaultImageType = 16;
  fn->Recognize = index == 0 ? FakeRecognizeOpenFails : FakeRecognizeMover;
  fn->Open = index == 0 ? FakeOpenFails : FakeOpen;
  fn->Close = FakeClose;
  fn->GetPageCount = FakeCount;
  fn->GetPageInfo = FakeInfo;
  fn->DecodePage = FakeDecode;
  if (index == 1) fn->MovePages = FakeMove;
  return 0;
}

inline uint32_t VKR_CALL FakeGetDllInfo(FormatDllInfo* info) {
  info->version = VKR_FMT_INTERFACE_VERSION;
  info->formatCount = 2;
  info->GetFormat = FakeGetFormat;
  return 0;
}

// Registers the test plug-in (a copy in a folder of its own) and the tests'
// formats in the process registry, once per test binary.
class FormatsEnvironment : public ::testing::Environment {
 public:
  explicit FormatsEnvironment(const char* folder) : folder_(folder) {}
  void SetUp() override {
    // The plug-in copy stays loaded until the process ends: a fixed folder,
    // replaced by the next run.
    fs::path folder = FixedTempFolder(folder_);
    fs::path from = fs::path(VKR_TEST_PLUGIN_DIR) / (std::string("ft30test") + VKR_TEST_PLUGIN_SUFFIX);
    std::error_code ec;
    fs::copy_file(from, folder / (std::string("ft30test") + VKR_TEST_PLUGIN_SUFFIX),
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
    WString w = Wide(folder);
    w.push_back(VKR_PATH_SEPARATOR);
    Formats().ScanFolder(w.c_str());
    ASSERT_EQ(0u, Formats().RegisterBuiltin(FakeGetDllInfo));
    for (const char* id : {"VKT1", "VKT2", "VKT3", "FKOF", "FKMV"})
      ASSERT_GE(Formats().FindById(VKR_FOURCC(id[0], id[1], id[2], id[3])), 0) << id;
  }

 private:
  const char* folder_;
};

inline uint32_t FormatIndex(const char* id) { return uint32_t(Formats().FindById(Id(id))); }
inline bool HaveBmp() { return Formats().FindById(Id("BMP ")) >= 0; }

}  // namespace vkt

#endif
