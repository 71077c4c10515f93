// Printing on a real printer device context: a PostScript printer set up
// in the test's own Wine prefix (the PostScript driver with a small PPD,
// printing to a file), the file read back and the page's image data found
// in it, decoded.
#include "gdi_test_util.h"

#include "common/postscript_printer_win32.h"

#include <winspool.h>

#include <string>

using namespace gdit;

namespace {

uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 41 + y * 7 + k * 97 + 2); }

using psprint::Decode;
using psprint::InstallPrinter;
using psprint::kPrinter;
using psprint::ReadAll;

TEST(Printer, PostScriptFileHoldsThePagesPixels) {
  if (!InstallPrinter()) GTEST_SKIP() << "no PostScript printer could be set up";
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  if (!dc) GTEST_SKIP() << "no printer device context";
  EXPECT_NE(0, GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB);
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring out = std::wstring(dir) + L"vkr-print-test.ps";
  DeleteFileW(out.c_str());
  DOCINFOW doc = {sizeof doc, L"vkr test", out.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 9, 7, Pattern);
  const VKR_RECT dest = {300, 300, 1200, 1000};
  const VKR_RECT src = {2, 1, 8, 6};
  EXPECT_EQ(0u, IMG_PagePrint(page, dc, &dest, &src, 0));
  EndPage(dc);
  EndDoc(dc);
  DeleteDC(dc);
  const std::string ps = ReadAll(out);
  DeleteFileW(out.c_str());
  ASSERT_FALSE(ps.empty());
  const size_t at = ps.find("\nimage\n");
  ASSERT_NE(std::string::npos, at) << ps;
  EXPECT_NE(std::string::npos, ps.rfind("/Width 6", at));
  EXPECT_NE(std::string::npos, ps.rfind("/Height 5", at));
  // The rows as the DIB stores them (bottom first; the image matrix turns
  // them), each pixel red, green, blue.
  const std::vector<uint8_t> data = Decode(ps.substr(at + 7));
  ASSERT_GE(data.size(), 6u * 5 * 3);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      for (uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(Pattern(x + 2, y + 1, 2 - k), data[((4 - y) * 6 + x) * 3 + k]) << x << "," << y << " " << k;
  IMG_PageDestroy(page);
}

}  // namespace
