// Printing on a real printer device context: a PostScript printer set up
// in the test's own Wine prefix (the PostScript driver with a small PPD,
// printing to a file), the file read back and the page's image data found
// in it, decoded.
#include "gdi_test_util.h"

#include <winspool.h>

#include <string>

using namespace gdit;

namespace {

uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 41 + y * 7 + k * 97 + 2); }

const wchar_t kPrinter[] = L"vkr test PostScript";
const wchar_t kDriver[] = L"Wine PostScript Driver";

const char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"VKRTEST.PPD\"\n*Manufacturer: \"vkr\"\n*Product: \"(vkr)\"\n"
    "*ModelName: \"vkr test\"\n*ShortNickName: \"vkr test\"\n*NickName: \"vkr test\"\n"
    "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
    "*FileSystem: False\n*Throughput: \"1\"\n*TTRasterizer: Type42\n"
    "*OpenUI *PageSize: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n*DefaultPaperDimension: A4\n"
    "*PaperDimension A4/A4: \"595 842\"\n*DefaultResolution: 300dpi\n*DefaultFont: Courier\n"
    "*Font Courier: Standard \"(002.004S)\" Standard ROM\n";

// The printer, installed once per prefix: driver, PPD in the driver folder, printer.
bool InstallPrinter() {
  wchar_t dir[MAX_PATH];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir, &need))
    return false;
  const std::wstring ppd = std::wstring(dir) + L"\\vkrtest.ppd";
  HANDLE f = CreateFileW(ppd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  WriteFile(f, kPpd, DWORD(sizeof kPpd - 1), &wrote, nullptr);
  CloseHandle(f);
  DRIVER_INFO_3W driver = {};
  driver.cVersion = 3;
  driver.pName = const_cast<wchar_t*>(kDriver);
  driver.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
  driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
  driver.pDataFile = const_cast<wchar_t*>(L"vkrtest.ppd");
  driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&driver));  // already there: fine
  PRINTER_INFO_2W info = {};
  info.pPrinterName = const_cast<wchar_t*>(kPrinter);
  info.pPortName = const_cast<wchar_t*>(L"FILE:");
  info.pDriverName = const_cast<wchar_t*>(kDriver);
  info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
  info.pDatatype = const_cast<wchar_t*>(L"RAW");
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (printer) ClosePrinter(printer);
  return printer || GetLastError() == ERROR_PRINTER_ALREADY_EXISTS;
}

std::string ReadAll(const std::wstring& path) {
  std::string out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return out;
  out.resize(GetFileSize(f, nullptr));
  DWORD got = 0;
  ReadFile(f, &out[0], DWORD(out.size()), &got, nullptr);
  CloseHandle(f);
  return out;
}

// ASCII85, then PostScript run-length decoding.
std::vector<uint8_t> Decode(const std::string& text) {
  std::vector<uint8_t> raw;
  uint32_t group = 0;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '~') break;
    if (c == 'z' && n == 0) {
      raw.insert(raw.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') continue;
    group = group * 85 + uint32_t(c - '!');
    if (++n == 5) {
      for (int k = 3; k >= 0; --k) raw.push_back(uint8_t(group >> (8 * k)));
      group = 0;
      n = 0;
    }
  }
  if (n > 1) {
    for (int k = n; k < 5; ++k) group = group * 85 + 84;
    for (int k = 3; k >= 5 - n; --k) raw.push_back(uint8_t(group >> (8 * k)));
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < raw.size();) {
    const uint8_t len = raw[i++];
    if (len == 128) break;
    if (len < 128) {
      for (uint32_t k = 0; k <= len && i < raw.size(); ++k) out.push_back(raw[i++]);
    } else if (i < raw.size()) {
      out.insert(out.end(), size_t(257 - len), raw[i++]);
    }
  }
  return out;
}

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
