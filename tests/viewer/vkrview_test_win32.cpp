// vkrview driven as a user would from another process: commands by their
// menu identifiers, keys, the mouse wheel, the library's Open and Save
// dialogs through their windows; the test checks what the viewer shows,
// copied, saved and printed.  Every wait has a time limit; the viewer is
// closed (or ended) at the end.
#include <windows.h>

#include <dlgs.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/postscript_printer_win32.h"
#include "vkrlib30.h"

namespace {

// The viewer's commands and state queries (tools/vkrview/vkrview_win32.cpp).
enum : UINT {
  kOpen = 100, kSaveAs = 101, kPrint = 102, kFormatOptions = 104, kCopy = 200, kPaste = 201, kFit = 300,
  kActual = 301, kRotateRight = 401, kFlipHorizontal = 403, kGray = 406, kAutocrop = 407, kAutocropWhite = 408,
  kNextPage = 500,
};
constexpr UINT kQuerySize = WM_APP + 1, kQueryPage = WM_APP + 2, kQueryZoom = WM_APP + 3,
               kQueryFormat = WM_APP + 4, kQueryStatus = WM_APP + 5;
// The options pane's property list: its row count and open editor.
constexpr UINT kMsgPropCount = 0x8110, kMsgPropEditor = 0x8113;

bool WaitFor(const std::function<bool()>& pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    Sleep(25);
  }
  return pred();
}

struct Search {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

HWND ProcessWindow(DWORD pid, const wchar_t* cls) {
  Search s = {pid, cls, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        Search* s = reinterpret_cast<Search*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        wchar_t c[64];
        if (pid == s->pid && IsWindowVisible(h) && GetClassNameW(h, c, 64) && wcscmp(c, s->cls) == 0) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND Descendant(HWND parent, const wchar_t* cls) {
  Search s = {0, cls, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        Search* s = reinterpret_cast<Search*>(lp);
        wchar_t c[64];
        if (GetClassNameW(h, c, 64) && wcscmp(c, s->cls) == 0) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring Title(HWND window) {
  wchar_t t[512] = L"";
  GetWindowTextW(window, t, 512);
  return t;
}

// For messages: the text with ? for what is not ASCII.
std::string Ascii(const std::wstring& w) {
  std::string a;
  for (wchar_t c : w) a += c < 128 ? static_cast<char>(c) : '?';
  return a;
}

std::wstring Folder() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring f(exe);
  return f.substr(0, f.find_last_of(L'\\'));
}

void SavePicture(const std::wstring& path, uint32_t w, uint32_t h, uint32_t format, uint32_t pages) {
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), IMG_OK);
  for (uint32_t p = 0; p < pages; ++p) {
    IMG_PAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(w, h, IMG_PF_BGR24, 0x00406080u + p, &page), IMG_OK);
    IMG_PageSetFormatLongParameter(page, 0x464D5420u, format);
    ASSERT_EQ(IMG_ImageInsertPage(image, -1, page), IMG_OK);
  }
  ASSERT_EQ(IMG_ImageSaveToFileW(image, reinterpret_cast<const VKR_WCHAR*>(path.c_str()), 1), IMG_OK);
  IMG_ImageDestroy(image);
}

// A BMP whose pixel (x, y) is colour(x, y) (0x00BBGGRR): 24-bit, or with
// indexed 8-bit palette indices (a few colours, each its own entry).
void SaveDrawing(const std::wstring& path, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour,
                 bool indexed = false) {
  IMG_PAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(w, h, IMG_PF_BGR24, 0, &page), IMG_OK);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(IMG_PageSetPixel(page, int32_t(x), int32_t(y), colour(x, y), 0), IMG_OK);
  IMG_PageSetFormatLongParameter(page, 0x464D5420u, 0x424D5020u);  // saved as BMP
  if (indexed) IMG_PageSetFormatLongParameter(page, 0x49545950u, 9);  // 'ITYP' 8 (Indexed)
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), IMG_OK);
  ASSERT_EQ(IMG_ImageInsertPage(image, 0, page), IMG_OK);
  ASSERT_EQ(IMG_ImageSaveToFileW(image, reinterpret_cast<const VKR_WCHAR*>(path.c_str()), 1), IMG_OK);
  IMG_ImageDestroy(image);
}

// What the viewer saved: the first page's size, format and a few pixels.
struct Saved {
  bool loaded = false;
  uint32_t width = 0, height = 0, format = 0, bits = 0;
  std::vector<uint32_t> probes;
};

Saved LoadSaved(const std::wstring& path, std::initializer_list<POINT> probes = {}) {
  Saved out;
  IMG_IMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  // The file is complete once it loads (the viewer may still be writing it).
  out.loaded = WaitFor(
      [&] { return !IMG_FAILED(IMG_ImageLoadW(image, reinterpret_cast<const VKR_WCHAR*>(path.c_str()), 0)); }, 5000);
  IMG_PAGE page = nullptr;
  if (out.loaded && IMG_ImageGetPage(image, 0, &page) == IMG_OK) {
    IMG_PageGetSize(page, &out.width, &out.height);
    IMG_PageGetFormat(page, &out.format);
    for (const POINT& p : probes) {
      uint32_t v = 0;
      IMG_PageGetPixel(page, p.x, p.y, &v);
      out.probes.push_back(v & 0x00FFFFFFu);
    }
  }
  IMG_ImageDestroy(image);
  // The bits per pixel of the file itself (BITMAPINFOHEADER.biBitCount).
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    uint8_t head[30] = {};
    DWORD got = 0;
    if (ReadFile(f, head, sizeof head, &got, nullptr) && got == sizeof head) out.bits = head[28] | head[29] << 8;
    CloseHandle(f);
  }
  return out;
}

bool HasFormat(uint32_t id) {
  for (uint32_t i = 0; i < IMG_GetSupportedFormatsCount(); ++i) {
    uint32_t f = 0;
    if (IMG_GetFormatID(i, &f) == IMG_OK && f == id) return true;
  }
  return false;
}

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Folder() + L"\\vkrview-work-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    Close();
    RemoveTree(dir_);
  }
  static void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(dir + L"\\" + name);
        else
          DeleteFileW((dir + L"\\" + name).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }
  void Close() {
    if (process_.hProcess) {
      if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the viewer did not close";
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    process_ = PROCESS_INFORMATION{};
    window_ = nullptr;
  }
  void Start(const std::wstring& file, bool narrow = false) {
    std::wstring cmd = L"\"" + Folder() + L"\\" VKR_VIEWER L"\" " + (narrow ? L"--narrow " : L"") + L"\"" + file + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_));
    ASSERT_TRUE(WaitFor([&] { return (window_ = ProcessWindow(process_.dwProcessId, L"VKRVIEW_MAIN")) != nullptr; },
                        20000));
  }
  uint32_t Query(UINT q) { return static_cast<uint32_t>(SendMessageW(window_, q, 0, 0)); }
  void Command(UINT id) { SendMessageW(window_, WM_COMMAND, id, 0); }
  void Key(UINT vk, bool control = false) {
    // The viewer's accelerators read the keyboard state for Ctrl; plain keys only here.
    (void)control;
    PostMessageW(window_, WM_KEYDOWN, vk, 1);
    PostMessageW(window_, WM_KEYUP, vk, 0xC0000001);
  }
  bool Size(uint32_t w, uint32_t h) { return Query(kQuerySize) == static_cast<uint32_t>(MAKELONG(w, h)); }
  // Drives the library's file dialog the viewer opened: the path typed into
  // the name field, then OK.
  // With several names (each in quotes), folder is the folder to go to
  // first: its path typed and confirmed, as a user types it.
  void UseDialog(const std::wstring& path, const std::wstring& folder = std::wstring()) {
    HWND frame = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (frame = ProcessWindow(process_.dwProcessId, L"#32770")) != nullptr; }, 15000));
    ASSERT_TRUE(WaitFor([&] { return ProcessWindow(process_.dwProcessId, L"VKR_DOCKWINDOW") != nullptr; }, 5000));
    HWND name = GetDlgItem(frame, cmb13);
    ASSERT_NE(name, nullptr);
    if (!folder.empty()) {
      SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
      SendMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));
      ASSERT_TRUE(WaitFor([&] { return IsWindow(frame) && GetWindowTextLengthW(name) == 0; }, 5000));
    }
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));
    ASSERT_TRUE(WaitFor([&] { return ProcessWindow(process_.dwProcessId, L"#32770") == nullptr; }, 10000));
  }
  // A dialog of the viewer other than `not_this` (a message box, the print
  // dialog, the system's prompts).
  HWND WaitForDialog(HWND not_this = nullptr) {
    HWND found = nullptr;
    WaitFor(
        [&] {
          found = ProcessWindow(process_.dwProcessId, L"#32770");
          return found && found != not_this;
        },
        15000);
    return found != not_this ? found : nullptr;
  }
  void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  void SaveAs(const std::wstring& path) {
    DeleteFileW(path.c_str());
    PostMessageW(window_, WM_COMMAND, kSaveAs, 0);
    UseDialog(path);
  }

  std::wstring dir_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

TEST_F(Viewer, ShowsTurnsCopiesPastesSavesAndOpens) {
  const std::wstring pic = dir_ + L"\\pic.bmp";
  SavePicture(pic, 300, 200, 0x424D5020u, 1);
  Start(pic);
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Size(300, 200); }, 5000));
  EXPECT_EQ(Query(kQueryPage), static_cast<uint32_t>(MAKELONG(0, 1)));

  // Turning, mirroring, gray.
  Command(kRotateRight);
  EXPECT_TRUE(Size(200, 300));
  Command(kFlipHorizontal);
  EXPECT_TRUE(Size(200, 300));
  Command(kGray);
  EXPECT_EQ(Query(kQueryFormat), IMG_PF_GRAY8);

  // Zoom: 1:1, the wheel, the minus key, back to fit.
  Command(kActual);
  EXPECT_EQ(Query(kQueryZoom), 100u);
  POINT centre = {100, 100};
  ClientToScreen(window_, &centre);
  PostMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
  EXPECT_TRUE(WaitFor([&] { return Query(kQueryZoom) == 125u; }, 3000)) << Query(kQueryZoom);
  Key(VK_SUBTRACT);
  EXPECT_TRUE(WaitFor([&] { return Query(kQueryZoom) == 100u; }, 3000)) << Query(kQueryZoom);
  Command(kFit);
  EXPECT_EQ(Query(kQueryZoom), 0u);

  // Copy: the clipboard holds the turned page.
  Command(kCopy);
  IMG_PAGE copied = nullptr;
  ASSERT_TRUE(WaitFor([&] { return IMG_PageCreateFromClipboard(&copied, nullptr, nullptr), copied != nullptr; }, 3000));
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(copied, &w, &h);
  EXPECT_EQ(w, 200u);
  EXPECT_EQ(h, 300u);
  IMG_PageDestroy(copied);

  // Paste: a page this test puts on the clipboard.
  IMG_PAGE small = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(50, 40, IMG_PF_BGR24, 0x000000FFu, &small), IMG_OK);
  ASSERT_EQ(IMG_PageCopyToClipboard(small, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), IMG_OK);
  IMG_PageDestroy(small);
  Command(kPaste);
  EXPECT_TRUE(Size(50, 40));

  // Save As through the library's Save dialog.
  const std::wstring saved = dir_ + L"\\saved.bmp";
  DeleteFileW(saved.c_str());
  PostMessageW(window_, WM_COMMAND, kSaveAs, 0);
  UseDialog(saved);
  // The file is complete once it loads (the viewer may still be writing it).
  IMG_IMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  ASSERT_TRUE(WaitFor(
      [&] { return !IMG_FAILED(IMG_ImageLoadW(image, reinterpret_cast<const VKR_WCHAR*>(saved.c_str()), 0)); },
      5000));
  IMG_PAGE page = nullptr;
  IMG_ImageGetPage(image, 0, &page);
  IMG_PageGetSize(page, &w, &h);
  EXPECT_EQ(w, 50u);
  EXPECT_EQ(h, 40u);
  IMG_ImageDestroy(image);
  // The dialog's settings went to the viewer's own key.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\vkrview", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "VKR_SD_Pos", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
  RegCloseKey(key);

  // Open through the library's Open dialog; page through a multi-page file.
  const bool tiff = HasFormat(0x54494646u);
  const std::wstring next = tiff ? dir_ + L"\\three.tif" : pic;
  if (tiff) SavePicture(next, 64, 48, 0x54494646u, 3);
  PostMessageW(window_, WM_COMMAND, kOpen, 0);
  UseDialog(next);
  if (tiff) {
    EXPECT_TRUE(WaitFor([&] { return Size(64, 48); }, 5000));
    EXPECT_EQ(Query(kQueryPage), static_cast<uint32_t>(MAKELONG(0, 3)));
    Key(VK_NEXT);
    EXPECT_TRUE(WaitFor([&] { return Query(kQueryPage) == static_cast<uint32_t>(MAKELONG(1, 3)); }, 3000));
    Key(VK_NEXT);
    Key(VK_NEXT);  // past the last page: stays
    EXPECT_TRUE(WaitFor([&] { return Query(kQueryPage) == static_cast<uint32_t>(MAKELONG(2, 3)); }, 3000));
    Key(VK_PRIOR);
    EXPECT_TRUE(WaitFor([&] { return Query(kQueryPage) == static_cast<uint32_t>(MAKELONG(1, 3)); }, 3000));
  } else {
    EXPECT_TRUE(WaitFor([&] { return Size(300, 200); }, 5000));
  }

  // A real picture for the screenshot, when one is given.
  wchar_t photo[MAX_PATH];
  wchar_t hold[16];
  if (GetEnvironmentVariableW(L"VKR_VIEWER_PICTURE", photo, MAX_PATH) &&
      GetEnvironmentVariableW(L"VKR_VIEWER_HOLD_MS", hold, 16)) {
    PostMessageW(window_, WM_COMMAND, kOpen, 0);
    UseDialog(photo);
    Command(kActual);
    for (int i = 0; i < 3; ++i) PostMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    // The Image menu open, as Alt+I opens it.
    PostMessageW(window_, WM_SYSCOMMAND, SC_KEYMENU, 'i');
    Sleep(500);
    fprintf(stderr, "screenshot: hold\n");
    fflush(stderr);
    Sleep(static_cast<DWORD>(_wtoi(hold)));
    SendMessageW(window_, WM_CANCELMODE, 0, 0);
  }
}

// Several files chosen at once: the pages of all of them, in order; the
// title names the first and counts the others, a file saved takes its
// place.  Once through the library's 16-bit entry points, once (--narrow)
// through the 8-bit ones.
TEST_F(Viewer, OpensSeveralFilesNamesThemAndSaves) {
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "--narrow" : "wide");
    const std::wstring folder = dir_ + (narrow ? L"\\narrow" : L"\\wide");
    CreateDirectoryW(folder.c_str(), nullptr);
    SavePicture(folder + L"\\start.bmp", 20, 10, 0x424D5020u, 1);
    SavePicture(folder + L"\\a.bmp", 30, 20, 0x424D5020u, 1);
    SavePicture(folder + L"\\b.bmp", 40, 16, 0x424D5020u, 1);
    const bool tiff = HasFormat(0x54494646u);
    if (tiff) SavePicture(folder + L"\\c.tif", 24, 12, 0x54494646u, 2);
    HKEY key = nullptr;
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\vkrview");
    Start(folder + L"\\start.bmp", narrow);
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Size(20, 10); }, 5000));
    EXPECT_EQ(Title(window_), L"vkrview - start.bmp [BMP] (page 1 of 1)");

    // One file: its name and type.
    PostMessageW(window_, WM_COMMAND, kOpen, 0);
    UseDialog(folder + L"\\a.bmp");
    EXPECT_TRUE(WaitFor([&] { return Size(30, 20); }, 5000));
    EXPECT_EQ(Title(window_), L"vkrview - a.bmp [BMP] (page 1 of 1)");
    // A name beyond ASCII (in 8-bit text when the system's code page has it).
    const std::wstring accented = L"caf\u00E9.bmp";
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, accented.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (!narrow || !lossy) {
      SavePicture(folder + L"\\" + accented, 26, 14, 0x424D5020u, 1);
      PostMessageW(window_, WM_COMMAND, kOpen, 0);
      UseDialog(folder + L"\\" + accented);
      EXPECT_TRUE(WaitFor([&] { return Size(26, 14); }, 5000)) << Ascii(Title(window_));
      EXPECT_EQ(Title(window_), L"vkrview - " + accented + L" [BMP] (page 1 of 1)");
    }

    // Several: every page of every file.
    PostMessageW(window_, WM_COMMAND, kOpen, 0);
    UseDialog(tiff ? L"\"b.bmp\" \"c.tif\" \"a.bmp\"" : L"\"b.bmp\" \"a.bmp\"", folder);
    const uint32_t pages = tiff ? 4 : 2;
    EXPECT_TRUE(WaitFor([&] { return Query(kQueryPage) == static_cast<uint32_t>(MAKELONG(0, pages)); }, 5000))
        << Query(kQueryPage);
    EXPECT_EQ(Ascii(Title(window_)), std::string("vkrview - b.bmp and ") + (tiff ? "2" : "1") + " more (page 1 of " +
                                        std::to_string(pages) + ")");
    struct Shown {
      uint32_t w, h;
    };
    const std::vector<Shown> order =
        tiff ? std::vector<Shown>{{40, 16}, {24, 12}, {24, 12}, {30, 20}} : std::vector<Shown>{{40, 16}, {30, 20}};
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_TRUE(Size(order[i].w, order[i].h)) << "page " << i << ": " << Query(kQuerySize);
      Command(kNextPage);
    }

    // A file that cannot be read is left out, its status shown; the others open.
    const std::wstring bad = folder + L"\\bad.bmp";
    HANDLE f = CreateFileW(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(f, "BM not a picture", 16, &wrote, nullptr);
    CloseHandle(f);
    PostMessageW(window_, WM_COMMAND, kOpen, 0);
    UseDialog(L"\"bad.bmp\" \"a.bmp\"", folder);
    EXPECT_TRUE(WaitFor([&] { return Query(kQueryPage) == static_cast<uint32_t>(MAKELONG(0, 1)); }, 5000))
        << Query(kQueryPage);
    EXPECT_TRUE(Size(30, 20));
    EXPECT_TRUE(IMG_FAILED(Query(kQueryStatus))) << std::hex << Query(kQueryStatus);
    EXPECT_EQ(Title(window_).rfind(L"vkrview: 0x", 0), 0u) << Ascii(Title(window_));

    // Save As: the current page; the title names the file saved, and
    // Save As started in the folder of the files opened.
    const std::wstring saved = folder + L"\\saved.bmp";
    DeleteFileW(saved.c_str());
    PostMessageW(window_, WM_COMMAND, kSaveAs, 0);
    UseDialog(L"saved.bmp");
    const Saved s = LoadSaved(saved);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.width, 30u);
    EXPECT_EQ(s.height, 20u);
    EXPECT_TRUE(WaitFor([&] { return Title(window_) == L"vkrview - saved.bmp [BMP] (page 1 of 1)"; }, 3000))
        << Ascii(Title(window_));
    // Both dialogs kept their settings under the viewer's key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\vkrview", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const char* value : {"VKR_OD_Pos", "VKR_SD_Pos"}) {
      DWORD type = 0, size = 0;
      EXPECT_EQ(RegQueryValueExA(key, value, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << value;
      EXPECT_EQ(size, 16u) << value;
    }
    RegCloseKey(key);
    Close();
  }
}

// Autocrop: the margins of the top left pixel's colour, or white ones, cut
// away; the saved file holds what was inside.
TEST_F(Viewer, AutocropCutsUniformMarginsAway) {
  const uint32_t kRed = 0x0000FFu, kBlue = 0xFF0000u, kWhite = 0xFFFFFFu, kGrey = 0x808080u;
  struct Case {
    const char* what;
    uint32_t margin;
    UINT command;
    bool gray;     // the page turned gray first
    bool indexed;  // the file holds 8-bit palette indices
    uint32_t w, h;
  } cases[] = {
      {"grey margin, its own colour", kGrey, kAutocrop, false, false, 21, 17},
      {"grey margin, white asked for", kGrey, kAutocropWhite, false, false, 60, 40},
      {"white margin, white", kWhite, kAutocropWhite, false, false, 21, 17},
      {"white margin, gray page", kWhite, kAutocropWhite, true, false, 21, 17},
      {"grey margin, gray page, its own colour", kGrey, kAutocrop, true, false, 21, 17},
      {"white margin, palette page", kWhite, kAutocropWhite, false, true, 21, 17},
      {"grey margin, palette page, its own colour", kGrey, kAutocrop, false, true, 21, 17},
      {"grey margin, palette page, white asked for", kGrey, kAutocropWhite, false, true, 60, 40},
  };
  const std::wstring pic = dir_ + L"\\margins.bmp", saved = dir_ + L"\\cropped.bmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A red block (12..31, 8..23) and a blue dot at (32, 24) on the margin.
    SaveDrawing(
        pic, 60, 40,
        [&](uint32_t x, uint32_t y) {
          if (x == 32 && y == 24) return kBlue;
          return x >= 12 && x < 32 && y >= 8 && y < 24 ? kRed : c.margin;
        },
        c.indexed);
    Start(pic);
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Size(60, 40); }, 5000));
    EXPECT_EQ(Query(kQueryFormat), c.indexed ? IMG_PF_INDEX8 : IMG_PF_BGR24);
    if (c.gray) Command(kGray);
    Command(c.command);
    EXPECT_TRUE(Size(c.w, c.h)) << Query(kQuerySize);
    EXPECT_EQ(Query(kQueryStatus), 0u);
    SaveAs(saved);
    const Saved s = LoadSaved(saved, {{0, 0}, {20, 16}, {static_cast<LONG>(c.w) - 1, static_cast<LONG>(c.h) - 1}});
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    if (c.w == 21 && !c.gray) {
      EXPECT_EQ(s.probes[0], kRed);
      EXPECT_EQ(s.probes[2], kBlue);
    } else if (!c.gray) {
      EXPECT_EQ(s.probes[0], c.margin);
    }
    Close();
  }
}

// Format Options: the save options of the page's format in the library's
// options pane; OK writes them to the page, so that the file saved next
// has them, Cancel leaves the page as it was.
TEST_F(Viewer, FormatOptionsReachTheSavedFile) {
  const std::wstring pic = dir_ + L"\\options.bmp", saved = dir_ + L"\\options-saved.bmp";
  SavePicture(pic, 32, 24, 0x424D5020u, 1);
  Start(pic);
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Size(32, 24); }, 5000));
  struct Case {
    int button;
    uint32_t bits;  // of the file saved next
  } cases[] = {{IDCANCEL, 24}, {IDOK, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button == IDOK ? "OK" : "Cancel");
    PostMessageW(window_, WM_COMMAND, kFormatOptions, 0);
    HWND dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Title(dialog), L"Format Options");
    HWND props = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (props = Descendant(dialog, L"VKR_PROPLIST")) != nullptr; }, 5000));
    // BMP: image type (with its one sub-option), X and Y resolution.
    EXPECT_EQ(SendMessageW(props, kMsgPropCount, 0, 0), 4);
    // The image type's list: a click on its row, then "8 (Indexed)", whose
    // two further sub-options join the rows.
    SendMessageW(props, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    SendMessageW(props, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    HWND combo = reinterpret_cast<HWND>(SendMessageW(props, kMsgPropEditor, 0, 0));
    ASSERT_NE(combo, nullptr);
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    SendMessageW(props, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(SendMessageW(props, kMsgPropCount, 0, 0), 6);
    wchar_t hold[16];
    if (c.button == IDOK && GetEnvironmentVariableW(L"VKR_VIEWER_HOLD_MS", hold, 16)) {
      SendMessageW(props, WM_KEYDOWN, VK_DOWN, 0);  // the image type's list closed, the next row selected
      fprintf(stderr, "screenshot: format options\n");
      fflush(stderr);
      Sleep(static_cast<DWORD>(_wtoi(hold)));
    }
    Press(dialog, c.button);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, 5000));
    EXPECT_EQ(Query(kQueryStatus), 0u);
    SaveAs(saved);
    const Saved s = LoadSaved(saved);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.width, 32u);
  }
}

// Print: the system's print dialog confirmed, the printer's prompt for a
// file answered; the PostScript written holds the page's own pixels.
TEST_F(Viewer, PrintsThePageThroughThePrintDialog) {
  if (!psprint::InstallPrinter()) GTEST_SKIP() << "no PostScript printer could be set up";
  ASSERT_TRUE(SetDefaultPrinterW(psprint::kPrinter));
  auto pattern = [](uint32_t x, uint32_t y) -> uint32_t {
    return ((x * 41 + y * 7 + 2) & 0xFF) | ((x * 13 + y * 29 + 99) & 0xFF) << 8 | ((x * 5 + y * 61 + 196) & 0xFF) << 16;
  };
  const uint32_t w = 9, h = 7;
  const std::wstring pic = dir_ + L"\\print.bmp", out = dir_ + L"\\printed.ps";
  DeleteFileW(out.c_str());
  SaveDrawing(pic, w, h, pattern);
  Start(pic);
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Size(w, h); }, 5000));
  // Twice: the file's prompt cancelled (nothing printed), then answered.
  std::string ps;
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "printed" : "cancelled");
    PostMessageW(window_, WM_COMMAND, kPrint, 0);
    HWND print = WaitForDialog();
    ASSERT_NE(print, nullptr);
    // "Print to file" ticked, then OK: the viewer asks where the file goes.
    HWND toFile = GetDlgItem(print, chx1);
    ASSERT_NE(toFile, nullptr);
    SendMessageW(toFile, BM_SETCHECK, BST_CHECKED, 0);
    Press(print, IDOK);
    HWND prompt = WaitForDialog(print);
    ASSERT_NE(prompt, nullptr) << Ascii(Title(window_));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(print); }, 5000));
    EXPECT_EQ(Title(prompt), L"Print to File");
    HWND name = GetDlgItem(prompt, cmb13);
    if (!name) name = GetDlgItem(prompt, edt1);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(out.c_str()));
    Press(prompt, answer ? IDOK : IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return ProcessWindow(process_.dwProcessId, L"#32770") == nullptr; }, 5000));
    if (!answer) {
      EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(Query(kQueryStatus), 0u);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return (ps = psprint::ReadAll(out)).find("%%EOF") != std::string::npos; }, 15000))
        << ps.size();
  }
  EXPECT_EQ(Query(kQueryStatus), 0u);
  const size_t at = ps.find("\nimage\n");
  ASSERT_NE(std::string::npos, at);
  EXPECT_NE(std::string::npos, ps.rfind("/Width 9", at));
  EXPECT_NE(std::string::npos, ps.rfind("/Height 7", at));
  // The rows as the DIB stores them (bottom first), each pixel red, green, blue.
  const std::vector<uint8_t> data = psprint::Decode(ps.substr(at + 7));
  ASSERT_GE(data.size(), size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(uint8_t(pattern(x, y) >> (8 * k)), data[((h - 1 - y) * w + x) * 3 + k]) << x << "," << y << " " << k;
  DeleteFileW(out.c_str());
}

}  // namespace
