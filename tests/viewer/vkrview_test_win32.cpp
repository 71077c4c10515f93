// vkrview driven as a user would from another process: commands by their
// menu identifiers, keys, the mouse wheel, the library's Open and Save
// dialogs through their windows; the test checks what the viewer shows,
// copied and saved.  Every wait has a time limit; the viewer is closed (or
// ended) at the end.
#include <windows.h>

#include <dlgs.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <functional>
#include <string>

#include "vkrlib30.h"

namespace {

// The viewer's commands and state queries (tools/vkrview/vkrview_win32.cpp).
enum : UINT {
  kOpen = 100, kSaveAs = 101, kCopy = 200, kPaste = 201, kFit = 300, kActual = 301, kRotateRight = 401,
  kFlipHorizontal = 403, kGray = 406,
};
constexpr UINT kQuerySize = WM_APP + 1, kQueryPage = WM_APP + 2, kQueryZoom = WM_APP + 3,
               kQueryFormat = WM_APP + 4;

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
    if (process_.hProcess) {
      if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the viewer did not close";
        TerminateProcess(process_.hProcess, 1);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  void Start(const std::wstring& file) {
    std::wstring cmd = L"\"" + Folder() + L"\\" VKR_VIEWER L"\" \"" + file + L"\"";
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
  void UseDialog(const std::wstring& path) {
    HWND frame = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (frame = ProcessWindow(process_.dwProcessId, L"#32770")) != nullptr; }, 15000));
    ASSERT_TRUE(WaitFor([&] { return ProcessWindow(process_.dwProcessId, L"VKR_DOCKWINDOW") != nullptr; }, 5000));
    HWND name = GetDlgItem(frame, cmb13);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));
    ASSERT_TRUE(WaitFor([&] { return ProcessWindow(process_.dwProcessId, L"#32770") == nullptr; }, 10000));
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
    Sleep(500);
    fprintf(stderr, "screenshot: hold\n");
    fflush(stderr);
    Sleep(static_cast<DWORD>(_wtoi(hold)));
  }
}

}  // namespace
