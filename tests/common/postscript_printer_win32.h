// A PostScript printer for tests that print through the system: Wine's
// PostScript driver with a small PPD, on the port "FILE:" (the system asks
// for the file's name), installed once per prefix; and the decoding of the
// image data the driver writes (ASCII85, then run-length).
#ifndef VKR_TESTS_COMMON_POSTSCRIPT_PRINTER_WIN32_H
#define VKR_TESTS_COMMON_POSTSCRIPT_PRINTER_WIN32_H

#include <windows.h>
#include <winspool.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace psprint {

// Registers a print driver and a queue with the Windows spooler, then turns what was printed back
// into bytes that a test can compare. InstallPrinter has to succeed before a test prints to
// kPrinter. After the job, ReadAll loads the output file, and Decode unpacks a stretch of image
// data from that text. The functions share no state beyond the constant names and the PPD text.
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

// Driver, PPD in the driver folder, printer; true when the printer exists.
inline bool InstallPrinter() {
  wchar_t dir[MAX_PATH];
  DWORD need = 0;
  // The size is passed in bytes, not characters, which is why it is sizeof dir.
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir, &need))
    return false;
  const std::wstring ppd = std::wstring(dir) + L"\\vkrtest.ppd";
  // CREATE_ALWAYS replaces a PPD left by an earlier run, so edits to kPpd take effect.
  HANDLE f = CreateFileW(ppd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  // The length leaves out the literal's terminating null, which is not part of the PPD text.
  WriteFile(f, kPpd, DWORD(sizeof kPpd - 1), &wrote, nullptr);
  CloseHandle(f);
  DRIVER_INFO_3W driver = {};
  driver.cVersion = 3;
  driver.pName = const_cast<wchar_t*>(kDriver);
  driver.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
  driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
  // Must match the file name written above, since the driver finds its PPD through this entry.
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
  // GetLastError is consulted only when AddPrinterW returned null, so ClosePrinter cannot have
  // changed the code.
  return printer || GetLastError() == ERROR_PRINTER_ALREADY_EXISTS;
}

inline std::string ReadAll(const std::wstring& path) {
  std::string out;
  // Sharing for write lets the file be opened while another handle still writes to it.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // A file that cannot be opened gives the same empty string as an empty file.
  if (f == INVALID_HANDLE_VALUE) return out;
  out.resize(GetFileSize(f, nullptr));
  DWORD got = 0;
  if (!out.empty()) ReadFile(f, &out[0], DWORD(out.size()), &got, nullptr);
  // Trims the string to the bytes actually read.
  out.resize(got);
  CloseHandle(f);
  return out;
}

// ASCII85, then PostScript run-length decoding, up to the data's end.
inline std::vector<uint8_t> Decode(const std::string& text) {
  std::vector<uint8_t> raw;
  uint32_t group = 0;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '~') break;
    // 'z' stands for four zero bytes, and only between groups; inside a group it falls through to
    // the range check and is skipped.
    if (c == 'z' && n == 0) {
      raw.insert(raw.end(), 4, 0);
      continue;
    }
    // Skips line breaks and other characters that are not digits.
    if (c < '!' || c > 'u') continue;
    group = group * 85 + uint32_t(c - '!');
    if (++n == 5) {
      for (int k = 3; k >= 0; --k) raw.push_back(uint8_t(group >> (8 * k)));
      group = 0;
      n = 0;
    }
  }
  // A final group of n digits yields n - 1 bytes. It is padded with the highest digit, 84, so that
  // truncation keeps the right bytes: "5l" becomes 0x41028BAF, of which only 0x41 is kept. A lone
  // digit yields nothing.
  if (n > 1) {
    for (int k = n; k < 5; ++k) group = group * 85 + 84;
    for (int k = 3; k >= 5 - n; --k) raw.push_back(uint8_t(group >> (8 * k)));
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < raw.size();) {
    const uint8_t len = raw[i++];
    if (len == 128) break;
    // Lengths 0 to 127 copy the next len + 1 bytes, fewer if the data ends early.
    if (len < 128) {
      for (uint32_t k = 0; k <= len && i < raw.size(); ++k) out.push_back(raw[i++]);
    } else if (i < raw.size()) {
      // Lengths 129 to 255 repeat one byte 257 - len times, so 254 gives three copies.
      out.insert(out.end(), size_t(257 - len), raw[i++]);
    }
  }
  return out;
}

}  // namespace psprint

#endif  // VKR_TESTS_COMMON_POSTSCRIPT_PRINTER_WIN32_H
