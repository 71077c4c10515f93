// The Open and Save dialogs under a user's hands: the preview and its
// information list, the Save dialog's extension and options, the settings
// in the registry, and the text queries.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/page.h"
#include "dialogs/preview.h"
#include "dialogs/props.h"
#include "formats/parameter_set.h"
#include "formats/registry.h"
#include "unit/dialogs/dialog_driver.h"
#include "vkrlib30.h"

using namespace dialog_test;

namespace {

// Runs the library's Open and Save dialogs in tests and checks what they show, report and store. A
// dialog test writes pictures to a temporary folder, creates a dialog handle, then gives RunDialog
// one function that shows the dialog and one that works its windows; results are read from the
// handle, the registry key or the page after the dialog has closed. The option pane tests need no
// dialog: they put the pane in a plain window and talk to it by messages. The dialog tests share
// one key under HKEY_CURRENT_USER, deleted before and after each of them, so no stored position
// passes from one to the next.
constexpr int kLimitMs = 30000;
const wchar_t kKey[] = L"Software\\vkrlib30-tests\\dialogs";

// The format plug-ins next to the test binary, as the library finds them.
class PluginEnvironment : public ::testing::Environment {
 public:
  // The registry is built on first use: built again with the test binary as
  // the module whose folder is scanned.
  void SetUp() override {
    FormatRegistryRelease();
    // A null name gives the module of the running executable, so the scan covers the test binary's
    // folder whichever module the library code sits in.
    FormatRegistryPrepare(GetModuleHandleW(nullptr));
  }
};
// Runs during static initialisation, before RUN_ALL_TESTS, as googletest requires for an
// environment. The framework owns the object and deletes it, so nothing here does; the variable
// exists only to carry the initialiser.
const auto* const kPlugins = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// Copies up to the first null, so the text must be terminated. The cast relies on wchar_t being a
// 16-bit unit on Windows, like VKR_WCHAR.
std::wstring W(const VKR_WCHAR* s) { return reinterpret_cast<const wchar_t*>(s); }
// The pointer goes into s and lives no longer than s does. A temporary such as V(Path(L"a.bmp"))
// holds until the end of the full call expression, so it may be passed straight on but not stored.
const VKR_WCHAR* V(const std::wstring& s) { return reinterpret_cast<const VKR_WCHAR*>(s.c_str()); }

// Packs four characters with the first in the top byte: "BMP " gives 0x424D5020. Shorter names
// need padding with spaces, because four characters are read whatever the length.
uint32_t FormatId(const char* four) {
  return static_cast<uint32_t>(four[0]) << 24 | static_cast<uint32_t>(four[1]) << 16 |
         static_cast<uint32_t>(four[2]) << 8 | static_cast<uint32_t>(four[3]);
}

// A gradient page saved as a file in format id.
void SavePicture(const std::wstring& path, uint32_t w, uint32_t h, uint32_t format, uint32_t pages = 1) {
  // A failed ASSERT leaves this helper only, not the calling test, which then goes on without the
  // file.
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), IMG_OK);
  for (uint32_t p = 0; p < pages; ++p) {
    IMG_PAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(w, h, IMG_PF_BGR24, 0x00FF8040u, &page), IMG_OK);
    // The second colour fills the top left quarter: for 320 x 200 the rectangle is 0, 0, 160, 100.
    VKR_RECT r = {0, 0, static_cast<int32_t>(w / 2), static_cast<int32_t>(h / 2)};
    IMG_PageFill(page, &r, 0x0020C0F0u, 0);
    IMG_PageSetFormatLongParameter(page, kParamFormat, format);
    // From here the page belongs to the image, so IMG_ImageDestroy below is the one release for
    // all the pages.
    ASSERT_EQ(IMG_ImageInsertPage(image, -1, page), IMG_OK);
  }
  ASSERT_EQ(IMG_ImageSaveToFileW(image, V(path), 1), IMG_OK);
  IMG_ImageDestroy(image);
}

// A page whose decode lasts long enough to be caught under way: 6000 x 4000
// pixels of noise in a PNG file (a BMP of that size decodes in a few
// milliseconds).  false when no module writes PNG files.
bool SaveSlowPicture(const std::wstring& path) {
  IMG_IMAGE image = nullptr;
  IMG_PAGE page = nullptr;
  if (IMG_ImageCreateEmpty(&image) != IMG_OK) return false;
  bool ok = IMG_PageCreateNew(6000, 4000, IMG_PF_BGR24, 0x00808080u, &page) == IMG_OK;
  // Once a step has failed, the && chain skips the steps after it, so none runs on a page that was
  // not made.
  ok = ok && !IMG_FAILED(IMG_PageFilterNoise(page, nullptr, 127, 0));
  ok = ok && !IMG_FAILED(IMG_PageSetFormatLongParameter(page, kParamFormat, FormatId("PNG ")));
  ok = ok && !IMG_FAILED(IMG_PageSetFormatLongParameter(page, FormatId("ZLEV"), 1));
  if (ok) {
    ok = IMG_ImageInsertPage(image, -1, page) == IMG_OK;
    // A refused insert leaves the page with this function, which must free it. After a successful
    // insert the image frees it, and a second destroy here would be a double free.
    if (!ok) IMG_PageDestroy(page);
  } else if (page) {
    // The page was created but a later setting failed before the insert, so no image owns it yet.
    IMG_PageDestroy(page);
  }
  // A failed save also gives false, so callers treat it like a missing PNG writer.
  ok = ok && !IMG_FAILED(IMG_ImageSaveToFileW(image, V(path), 1));
  IMG_ImageDestroy(image);
  return ok;
}

// Gives a test its own folder for pictures and an empty registry key, and removes both afterwards.
// The key itself is not created here, so a test can tell whether the dialog wrote to it.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // GetTempPathW ends its path with a backslash, so the folder name is joined directly. The
    // process id keeps test processes running at the same time out of each other's folder.
    folder_ = std::wstring(tmp) + L"vkr-dialogs-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    // Clears what an aborted run may have left. The result is ignored because a missing key is the
    // usual case.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  void TearDown() override {
    std::wstring from = folder_;
    // SHFileOperationW reads pFrom as a list of names ended by an extra null. This adds one and
    // c_str() supplies the other; without it the function would read on past the path.
    from.push_back(0);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No confirmation, error or progress window may appear, since nobody is there to answer it and
    // the run would hang.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }

  // On entry size holds the room in data in bytes, on return the stored size, so callers must set
  // it again before another call. The result is false when the key or the value is missing, and
  // also when the value does not fit.
  static bool ReadValue(const char* name, DWORD* type, uint8_t* data, DWORD* size) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool ok = RegQueryValueExA(key, name, nullptr, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

  std::wstring folder_;
};

// The panel is searched for among the windows of the dialog's thread, not below run.frame. A null
// result is what the tests take as "no panel on screen".
HWND Dock(const DialogRun& run) { return FindThreadWindow(run.thread, L"VKR_DOCKWINDOW", true); }

// The information list as "label=value" lines.
std::wstring Rows(HWND list) {
  std::wstring all;
  // The newline after each value lets a test match a whole value: "Pages=3\n" is not found in a
  // row that reads Pages=30.
  for (int i = 0; i < ListCount(list); ++i) all += ListRow(list, i, 0) + L"=" + ListRow(list, i, 1) + L"\n";
  return all;
}

// Returns what the preview holds: the tests expect 2 for a decoded picture and 1 for the file's
// shell icon. Pass a null s when only that matters. SendMessageW returns after the preview has
// handled the message, so s is filled by then.
uint32_t PreviewShows(HWND preview, PreviewState* s) {
  return static_cast<uint32_t>(SendMessageW(preview, kMsgPreviewState, 0, reinterpret_cast<LPARAM>(s)));
}

using WideQuery = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, VKR_WCHAR*, uint32_t*);
using NarrowQuery = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, char*, uint32_t*);

// The 8-bit form of a text query answers as its 16-bit twin (the texts here
// are plain ASCII): the size asked for, the whole text, and a text cut to a
// short buffer.
void ExpectTwinsAgree(IMG_DIALOG dialog, WideQuery wide, NarrowQuery narrow, const char* what) {
  // A room of 0 goes with a null buffer and asks for the size, 4 cuts the text short, 1 has space
  // for the terminator alone, and MAX_PATH takes the whole text.
  for (const uint32_t room : {0u, 4u, 1u, static_cast<uint32_t>(MAX_PATH)}) {
    VKR_WCHAR w[MAX_PATH] = {};
    char a[MAX_PATH] = {};
    // Both sizes start equal and are overwritten by the calls, so comparing them afterwards shows
    // whether the two forms report the same count.
    uint32_t ws = room, as = room;
    ASSERT_EQ(wide(dialog, room ? w : nullptr, &ws), IMG_OK) << what << " " << room;
    ASSERT_EQ(narrow(dialog, room ? a : nullptr, &as), IMG_OK) << what << " " << room;
    EXPECT_EQ(as, ws) << what << " " << room;
    std::string expected;
    // Dropping the high byte loses nothing for ASCII only. For a room of 0 the zeroed buffers were
    // never passed, so both sides compare as empty.
    for (size_t i = 0; w[i]; ++i) expected.push_back(static_cast<char>(w[i]));
    EXPECT_EQ(std::string(a), expected) << what << " " << room;
  }
}

// The colour on screen near the right end of a row's "Value" cell (its
// background: the rows' text is left-aligned), or CLR_INVALID.
COLORREF ValueCellColour(HWND list, int row) {
  RECT r = {};
  // LVM_GETITEMRECT reads from the left field which part of the item is wanted, so it must be set
  // before the call that overwrites it.
  r.left = LVIR_BOUNDS;
  if (!SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r))) return CLR_INVALID;
  RECT client;
  GetClientRect(list, &client);
  // Columns wider than the list make the row run past the client area, where no pixel can be read.
  // With a row ending at 200 in a client area 150 wide, the sample is taken at 147.
  const int x = (r.right < client.right ? r.right : client.right) - 3;
  HDC dc = GetDC(list);
  const COLORREF c = GetPixel(dc, x, (r.top + r.bottom) / 2);
  ReleaseDC(list, dc);
  return c;
}

// Looks at the first two rows, one of each background. It gives false while the list has not
// painted yet, so callers poll it with WaitFor.
bool RowsPainted(HWND list) {
  return ValueCellColour(list, 0) == RGB(0xE8, 0xE8, 0xE8) && ValueCellColour(list, 1) == RGB(0xFF, 0xFF, 0xFF);
}

// Holds the dialog on screen for a screenshot when asked.
void HoldForScreenshot() {
  wchar_t ms[16];
  // The call returns 0 when the variable is not set, so ordinary runs do not pause.
  if (GetEnvironmentVariableW(L"VKR_DIALOG_HOLD_MS", ms, 16)) {
    fprintf(stderr, "screenshot: hold\n");
    // The line has to be out before the sleep begins, since it marks the moment when the picture
    // can be taken.
    fflush(stderr);
    Sleep(static_cast<DWORD>(_wtoi(ms)));
  }
}

TEST_F(DialogTest, OpenPreviewsTheSelectionAndReportsItsInformation) {
  SavePicture(Path(L"photo.bmp"), 320, 200, FormatId("BMP "));
  SavePicture(Path(L"wide.bmp"), 2000, 1000, FormatId("BMP "));
  SavePicture(Path(L"full.bmp"), 1600, 1200, FormatId("BMP "));
  // A negative index means that no loaded plug-in handles the format; the TIFF steps are then left
  // out rather than failed.
  const bool haveTiff = Formats().FindById(FormatId("TIFF")) >= 0;
  if (haveTiff) SavePicture(Path(L"three.tif"), 64, 48, FormatId("TIFF"), 3);
  {
    HANDLE f = CreateFileW(Path(L"notes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(f, "not a picture", 13, &written, nullptr);
    CloseHandle(f);
  }
  wchar_t extra[MAX_PATH];
  // A picture of the user's own, named by an environment variable, can be added for screenshots.
  // Nothing is asserted about its content.
  const bool real = GetEnvironmentVariableW(L"VKR_DIALOG_PICTURE", extra, MAX_PATH) != 0;
  if (real) CopyFileW(extra, Path(L"picture.bmp").c_str(), FALSE);

  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(V(folder_), nullptr, 0, 0, nullptr, &dialog), IMG_OK);
  ASSERT_NE(dialog, nullptr);
  // Must come before the dialog is shown, so that positions are read from and written to the
  // test's key.
  ASSERT_EQ(IMG_OD_SetRegistryW(dialog, HKEY_CURRENT_USER, V(kKey)), IMG_OK);

  bool timedOut = false;
  const uint32_t st = RunDialog(
      [&] { return IMG_ShowOpenDialog(dialog, nullptr); },
      [&](DialogRun& run) {
        HWND dock = Dock(run);
        ASSERT_NE(dock, nullptr);
        RECT f, d;
        GetWindowRect(run.frame, &f);
        GetWindowRect(dock, &d);
        // No stored rectangle: 150 pixels wide, at the frame's right edge, 30 below its top.
        EXPECT_EQ(d.left, f.right - 2);
        EXPECT_EQ(d.top, f.top + 30);
        EXPECT_EQ(d.right - d.left, 150);
        HWND preview = FindDescendant(dock, L"VKR_IMG_PREVIEW");
        HWND list = FindDescendant(dock, WC_LISTVIEWW);
        ASSERT_TRUE(preview && list);

        // Width and height are those of the preview, not of the file: wide.bmp is 2000 x 1000 and
        // is expected at 800 x 400, reduced by 2.5, while the other two keep their size.
        struct Case {
          const wchar_t* name;
          uint32_t width, height;
        } cases[] = {{L"photo.bmp", 320, 200}, {L"wide.bmp", 800, 400}, {L"full.bmp", 1600, 1200}};
        for (const Case& c : cases) {
          // The iterator pair narrows the wide name character by character, which suits these
          // ASCII names.
          SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
          ASSERT_TRUE(SelectInShellView(run.frame, c.name));
          PreviewState s = {};
          // The state alone is not enough, because the previous file's picture may still be up
          // with state 2. The three widths differ, so the width tells that the new picture has
          // arrived.
          ASSERT_TRUE(WaitFor([&] { return PreviewShows(preview, &s) == 2 && s.width == c.width; }, 10000))
              << s.width << "x" << s.height;
          EXPECT_EQ(s.height, c.height);
          // The rows are read without a further wait: they must be complete by the time the
          // picture shows.
          std::wstring rows = Rows(list);
          EXPECT_NE(rows.find(std::wstring(L"Name=") + c.name + L"\n"), std::wstring::npos) << rows.c_str();
          EXPECT_NE(rows.find(L"File Size="), std::wstring::npos);
          EXPECT_NE(rows.find(L" byte(s)\n"), std::wstring::npos);
          EXPECT_NE(rows.find(L"Modified="), std::wstring::npos);
          EXPECT_NE(rows.find(L"File Type="), std::wstring::npos);
          // The original size is reported, not the reduced one.
          const std::wstring dims = c.name == std::wstring(L"wide.bmp") ? L"2000x1000" : std::to_wstring(c.width) +
                                    L"x" + std::to_wstring(c.height);
          EXPECT_NE(rows.find(L"Dimensions=" + dims + L"\n"), std::wstring::npos) << rows.c_str();
          EXPECT_EQ(rows.find(L"Pages="), std::wstring::npos);  // BMP is a single-page format
          // The rows are on screen too: "Value" cells alternate gray and white.
          EXPECT_TRUE(WaitFor([&] { return RowsPainted(list); }, 2000));
        }
        if (haveTiff) {
          ASSERT_TRUE(SelectInShellView(run.frame, L"three.tif"));
          // The BMP shown before also gives state 2, so the page count row is what proves that the
          // TIFF has replaced it.
          EXPECT_TRUE(WaitFor([&] { return PreviewShows(preview, nullptr) == 2 &&
                                           Rows(list).find(L"Pages=3\n") != std::wstring::npos; }, 10000))
              << Rows(list).c_str();
        }
        // A file no format reads (listed under "All files", the last
        // type): the file rows and the load error in red in row 3.
        HWND types = GetDlgItem(run.frame, cmb1);
        // Entries count from 0, so the last one is the count less 1.
        ASSERT_TRUE(ChooseFileType(run.frame, static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0)) - 1));
        // The selection is retried because the file view needs time to list its files again after
        // the type has changed; until then notes.txt is not there to select.
        ASSERT_TRUE(WaitFor([&] { return SelectInShellView(run.frame, L"notes.txt"); }, 5000));
        EXPECT_TRUE(WaitFor([&] { return ListCount(list) == 4; }, 10000)) << Rows(list).c_str();
        EXPECT_EQ(ListRow(list, 0, 0), L"Name");
        EXPECT_EQ(ListRow(list, 3, 0), L"Error [0x82030002]");
        EXPECT_FALSE(ListRow(list, 3, 1).empty());
        EXPECT_EQ(SendMessageW(dock, kMsgPreviewStatus, 0, 0), static_cast<LRESULT>(IMG_E_NODATA));
        EXPECT_EQ(PreviewShows(preview, nullptr), 1u);  // the file's shell icon
        EXPECT_TRUE(WaitFor([&] { return RowsPainted(list); }, 2000));
        if (real) {
          ASSERT_TRUE(SelectInShellView(run.frame, L"picture.bmp"));
          // The result of the wait is ignored on purpose: the picture may be one that does not
          // load, and the screenshot is taken either way.
          WaitFor([&] { return PreviewShows(preview, nullptr) == 2; }, 10000);
          Sleep(300);
          HoldForScreenshot();
        }
        ASSERT_TRUE(SelectInShellView(run.frame, L"photo.bmp"));
        // The name is typed as well as selected, so the file that OK takes does not hang on when
        // the selection reaches the name field.
        TypeFileName(run.frame, L"photo.bmp");
        PressOk(run.frame);
      },
      kLimitMs, &timedOut);
  EXPECT_FALSE(timedOut);
  ASSERT_EQ(st, IMG_OK);

  // The chosen file, after the dialog closed.
  VKR_WCHAR text[MAX_PATH];
  uint32_t size = 0;
  ASSERT_EQ(IMG_OD_GetPathNameW(dialog, nullptr, &size), IMG_OK);
  // The reported size counts the terminating null, hence the 1.
  EXPECT_EQ(size, Path(L"photo.bmp").size() + 1);
  size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetPathNameW(dialog, text, &size), IMG_OK);
  // Compared without case, as Windows paths are, since the folder may come back in another
  // spelling than the one passed in.
  EXPECT_EQ(_wcsicmp(W(text).c_str(), Path(L"photo.bmp").c_str()), 0);
  size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetFileNameW(dialog, text, &size), IMG_OK);
  EXPECT_EQ(W(text), L"photo.bmp");
  char ext[8];
  size = sizeof ext;
  ASSERT_EQ(IMG_OD_GetFileExtA(dialog, ext, &size), IMG_OK);
  // The extension comes back without its dot.
  EXPECT_STREQ(ext, "bmp");
  ExpectTwinsAgree(dialog, IMG_OD_GetPathNameW, IMG_OD_GetPathNameA, "path");
  ExpectTwinsAgree(dialog, IMG_OD_GetFileNameW, IMG_OD_GetFileNameA, "name");
  ExpectTwinsAgree(dialog, IMG_OD_GetFileExtW, IMG_OD_GetFileExtA, "extension");
  uint64_t pos = 0;
  ASSERT_EQ(IMG_OD_GetStartPosition(dialog, &pos), IMG_OK);
  size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetNextPathNameW(dialog, &pos, text, &size), IMG_OK);
  EXPECT_EQ(_wcsicmp(W(text).c_str(), Path(L"photo.bmp").c_str()), 0);
  // A position of 0 marks the end of the walk, reached here after the single chosen file.
  EXPECT_EQ(pos, 0u);

  // Every value written, with its type and size.
  struct Stored {
    const char* name;
    DWORD type, size;
  } stored[] = {{"VKR_OD_Preview", REG_DWORD, 4}, {"VKR_OD_SPos", REG_DWORD, 4},
                {"VKR_OD_Col1", REG_DWORD, 4},    {"VKR_OD_Col2", REG_DWORD, 4},
                {"VKR_OD_PreviewPos", REG_BINARY, 16}, {"VKR_OD_Pos", REG_BINARY, 16}};
  for (const Stored& s : stored) {
    uint8_t data[32];
    // ReadValue overwrites got with the stored size, so it is set afresh for each value. The
    // buffer is larger than the 16 bytes of a rectangle, so a value a little too long shows up as
    // a wrong size.
    DWORD type = 0, got = sizeof data;
    ASSERT_TRUE(ReadValue(s.name, &type, data, &got)) << s.name;
    EXPECT_EQ(type, s.type) << s.name;
    EXPECT_EQ(got, s.size) << s.name;
    if (strcmp(s.name, "VKR_OD_Preview") == 0) {
      // A DWORD is stored low byte first, so the first byte holds the 1 that stands for a panel
      // left open.
      EXPECT_EQ(data[0], 1);
    }
  }
  EXPECT_EQ(IMG_DestroyOpenDialog(dialog), IMG_OK);
}

TEST_F(DialogTest, OpenRestoresStoredPositionsAndIgnoresMalformedValues) {
  SavePicture(Path(L"a.bmp"), 40, 30, FormatId("BMP "));
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const int32_t panel[4] = {0, 0, 220, 300};  // only the size counts
  // Zero is the stored form of a hidden panel, the opposite of the 1 that the test above finds
  // after a normal run.
  const DWORD hidden = 0;
  const uint8_t shortRect[12] = {};
  RegSetValueExA(key, "VKR_OD_PreviewPos", 0, REG_BINARY, reinterpret_cast<const BYTE*>(panel), 16);
  RegSetValueExA(key, "VKR_OD_Preview", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hidden), 4);
  // A rectangle is four 32-bit numbers, 16 bytes; 12 bytes are one number short.
  RegSetValueExA(key, "VKR_OD_Pos", 0, REG_BINARY, shortRect, 12);              // ignored
  // Text where a DWORD is expected: here the type is wrong, while in the value above it is the
  // length.
  RegSetValueExA(key, "VKR_OD_SPos", 0, REG_SZ, reinterpret_cast<const BYTE*>("50"), 3);  // ignored
  RegCloseKey(key);

  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogA(nullptr, nullptr, 0, 0, nullptr, &dialog), IMG_OK);
  ASSERT_EQ(IMG_OD_SetRegistryA(dialog, HKEY_CURRENT_USER, "Software\\vkrlib30-tests\\dialogs"), IMG_OK);
  bool timedOut = false;
  const uint32_t st = RunDialog(
      [&] { return IMG_ShowOpenDialog(dialog, nullptr); },
      [&](DialogRun& run) {
        // Stored hidden: no panel on screen until the toolbar button is pressed.
        Sleep(300);
        EXPECT_EQ(Dock(run), nullptr);
        // The frame's toolbar (not the places bar) holds the panel's button.
        HWND toolbar = nullptr;
        // The lambda captures nothing, so it can serve as a plain callback; the window it finds
        // goes back through the LPARAM. Returning FALSE ends the search at the first match.
        EnumChildWindows(
            run.frame,
            [](HWND h, LPARAM lp) -> BOOL {
              wchar_t cls[32] = {};
              // TB_COMMANDTOINDEX gives -1 on a toolbar without the button, which is how other
              // toolbars in the frame are passed over. 65000 is the command id of the panel's
              // button.
              if (GetClassNameW(h, cls, 32) && wcscmp(cls, TOOLBARCLASSNAMEW) == 0 &&
                  SendMessageW(h, TB_COMMANDTOINDEX, 65000, 0) >= 0) {
                *reinterpret_cast<HWND*>(lp) = h;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&toolbar));
        ASSERT_NE(toolbar, nullptr);
        const int id = GetDlgCtrlID(toolbar);
        EXPECT_TRUE(id == 1088 || id == 1) << id;
        EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 65000, 0));
        // The command goes straight to the frame, as a press of the button would send it. 65000
        // fits in the low word, so the notification code in the high word is 0.
        SendMessageW(run.frame, WM_COMMAND, 65000, 0);
        EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONCHECKED, 65000, 0));
        HWND dock = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dock = Dock(run)) != nullptr; }, 3000));
        RECT r;
        GetWindowRect(dock, &r);
        // 220 comes from the stored rectangle, 0 to 220; without one the panel would be 150 wide.
        EXPECT_EQ(r.right - r.left, 220);
        // Toggled off again: the panel hides.
        SendMessageW(run.frame, WM_COMMAND, 65000, 0);
        EXPECT_TRUE(WaitFor([&] { return Dock(run) == nullptr; }, 3000));
        PressCancel(run.frame);
      },
      kLimitMs, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(st, IMG_E_CANCELLED);
  // A cancelled dialog writes nothing: the malformed values are still there.
  uint8_t data[32];
  DWORD type = 0, size = sizeof data;
  ASSERT_TRUE(ReadValue("VKR_OD_Pos", &type, data, &size));
  EXPECT_EQ(size, 12u);
  // The call above has lowered size to 12, so the full room is put back before the next read.
  size = sizeof data;
  // This value was not among those the test stored, so finding it would mean that the dialog wrote
  // on cancel.
  EXPECT_FALSE(ReadValue("VKR_OD_Col1", &type, data, &size));
  IMG_DestroyOpenDialog(dialog);
}

// The option rows of the Save dialog's panel.
std::wstring OptionRows(HWND props) {
  std::wstring all;
  const int n = static_cast<int>(SendMessageW(props, kMsgPropCount, 0, 0));
  for (int i = 0; i < n; ++i) {
    PropRowInfo info = {};
    SendMessageW(props, kMsgPropRow, i, reinterpret_cast<LPARAM>(&info));
    // Two spaces for each level show the nesting: a row at level 1 reads "  Grayscale=No".
    // Comparing two of these texts therefore compares names, values, order and depth at once.
    all += std::wstring(2 * info.level, L' ') + info.name + L"=" + info.value + L"\n";
  }
  return all;
}

TEST_F(DialogTest, SaveSwitchesTypeAndExtensionAndWritesTheEditedOptions) {
  const int32_t bmp = Formats().FindById(FormatId("BMP "));
  ASSERT_GE(bmp, 0);
  IMG_PAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(64, 48, IMG_PF_BGR24, 0x00808080u, &page), IMG_OK);
  // The page says BMP while the name passed to the dialog below ends in .tif. The format set on
  // the page wins, and the dialog opens with photo.bmp.
  IMG_PageSetFormatLongParameter(page, kParamFormat, FormatId("BMP "));

  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateSaveDialogW(page, V(folder_), reinterpret_cast<const VKR_WCHAR*>(L"photo.tif"), 0, 0,
                                  nullptr, &dialog),
            IMG_OK);
  ASSERT_EQ(IMG_SD_SetRegistryW(dialog, HKEY_CURRENT_USER, V(kKey)), IMG_OK);
  // Which entries the filter lists, in order.
  uint32_t count = 0;
  // The first call has no buffers and returns the length and the number of entries; the second
  // fills buffers of that size. The added 1 makes room for the terminating null.
  const uint32_t length = BuildSaveFilter(0, nullptr, 0, &count);
  ASSERT_FALSE(IMG_FAILED(length));
  std::basic_string<VKR_WCHAR> filter(length + 1, 0);
  std::basic_string<uint32_t> ids(count, 0);
  ASSERT_FALSE(IMG_FAILED(BuildSaveFilter(0, &filter[0], length + 1, &ids[0])));
  int bmpEntry = -1, tiffEntry = -1;
  for (uint32_t i = 0; i < count; ++i) {
    // The position of an id in ids is also its position in the dialog's file type list, so the two
    // numbers can be passed to ChooseFileType. TIFF may be missing, in which case tiffEntry stays
    // at -1.
    if (ids[i] == FormatId("BMP ")) bmpEntry = static_cast<int>(i);
    if (ids[i] == FormatId("TIFF")) tiffEntry = static_cast<int>(i);
  }
  ASSERT_GE(bmpEntry, 0);

  std::wstring bmpRows;
  bool timedOut = false;
  const uint32_t st = RunDialog(
      [&] { return IMG_ShowSaveDialog(dialog, nullptr); },
      [&](DialogRun& run) {
        EXPECT_EQ(FileNameField(run.frame), L"photo.bmp");
        HWND dock = Dock(run);
        ASSERT_NE(dock, nullptr);
        RECT f, d;
        GetWindowRect(run.frame, &f);
        GetWindowRect(dock, &d);
        EXPECT_EQ(d.top, f.bottom - 2);  // docked below
        // The Save panel hangs below the frame, 30 pixels in from its left and 2 pixels over its
        // lower edge, whereas the Open panel sits at the right.
        EXPECT_EQ(d.left, f.left + 30);
        HWND props = FindDescendant(dock, L"VKR_PROPLIST");
        ASSERT_NE(props, nullptr);
        bmpRows = OptionRows(props);
        EXPECT_GT(SendMessageW(props, kMsgPropCount, 0, 0), 0) << bmpRows.c_str();
        if (tiffEntry >= 0) {
          ASSERT_TRUE(ChooseFileType(run.frame, tiffEntry));
          EXPECT_TRUE(WaitFor([&] { return FileNameField(run.frame) == L"photo.tif"; }, 3000))
              << FileNameField(run.frame).c_str();
          // The options are read after the name has changed, the sign that the dialog has handled
          // the new type.
          EXPECT_NE(OptionRows(props), bmpRows);
          // Back to BMP: the page's values again.
          ASSERT_TRUE(ChooseFileType(run.frame, bmpEntry));
          EXPECT_TRUE(WaitFor([&] { return FileNameField(run.frame) == L"photo.bmp"; }, 3000));
          EXPECT_EQ(OptionRows(props), bmpRows);
        }
        HoldForScreenshot();
        // Edit the first row through its editor: a drop-down takes its
        // last entry, a numeric field the text 300.
        RECT pr;
        GetClientRect(props, &pr);
        // The point 5, 3 lies in the name column of the first row. The click selects that row, and
        // the selection opens its editor.
        SendMessageW(props, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
        SendMessageW(props, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
        HWND editor = reinterpret_cast<HWND>(SendMessageW(props, kMsgPropEditor, 0, 0));
        ASSERT_NE(editor, nullptr);
        wchar_t cls[32];
        GetClassNameW(editor, cls, 32);
        // Which kind of editor opens depends on the first option that the format plug-in offers,
        // so both kinds are handled.
        if (wcscmp(cls, L"ComboBox") == 0 || wcscmp(cls, L"COMBOBOX") == 0) {
          const int n = static_cast<int>(SendMessageW(editor, CB_GETCOUNT, 0, 0));
          SendMessageW(editor, CB_SETCURSEL, n - 1, 0);
          // CB_SETCURSEL sends no notification to the parent, so the message that a user's choice
          // would cause is sent by hand. Without it the list would not learn of the new value.
          SendMessageW(props, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(editor));
        } else {
          // The numeric field wraps an Edit control, and the text has to reach that one. If there
          // is none, the editor itself takes the text.
          HWND edit = FindDescendant(editor, L"Edit");
          SendMessageW(edit ? edit : editor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"300"));
        }
        TypeFileName(run.frame, L"saved.bmp");
        PressOk(run.frame);
      },
      kLimitMs, &timedOut);
  EXPECT_FALSE(timedOut);
  ASSERT_EQ(st, IMG_OK);
  VKR_WCHAR text[MAX_PATH];
  uint32_t size = MAX_PATH;
  ASSERT_EQ(IMG_SD_GetFileNameW(dialog, text, &size), IMG_OK);
  EXPECT_EQ(W(text), L"saved.bmp");
  ExpectTwinsAgree(dialog, IMG_SD_GetPathNameW, IMG_SD_GetPathNameA, "path");
  ExpectTwinsAgree(dialog, IMG_SD_GetFileNameW, IMG_SD_GetFileNameA, "name");
  uint32_t fmt = 0;
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page, kParamFormat, &fmt), IMG_OK);
  EXPECT_EQ(fmt, FormatId("BMP "));
  // The page carries the format's parameters now (the editor's copy).
  uint32_t params = 0;
  IMG_PageGetFormatParamsCount(page, &params);
  // The test itself put one parameter on the page, the format, so a count above 1 shows that
  // option values were added.
  EXPECT_GT(params, 1u);
  uint8_t data[32];
  DWORD type = 0, got = sizeof data;
  ASSERT_TRUE(ReadValue("VKR_SD_MPos", &type, data, &got));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  got = sizeof data;
  EXPECT_TRUE(ReadValue("VKR_SD_Pos", &type, data, &got));
  EXPECT_EQ(got, 16u);
  // The dialog was created on this page, so it is destroyed before the page is.
  IMG_DestroySaveDialog(dialog);
  IMG_PageDestroy(page);
}

TEST_F(DialogTest, CancelledSaveLeavesThePageAsCreationSetIt) {
  IMG_PAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, IMG_PF_BGR24, 0, &page), IMG_OK);
  IMG_PageSetFormatLongParameter(page, kParamFormat, FormatId("NONE"));  // no such format
  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateSaveDialogA(page, nullptr, nullptr, 0, 0, nullptr, &dialog), IMG_OK);
  // Creation already chose the first listed format.
  uint32_t count = 0;
  BuildSaveFilter(0, nullptr, 0, &count);
  std::basic_string<uint32_t> ids(count, 0);
  // Room for the text and its terminating null, so filter.size() already is the full buffer size
  // passed below.
  std::basic_string<VKR_WCHAR> filter(BuildSaveFilter(0, nullptr, 0, &count) + 1, 0);
  BuildSaveFilter(0, &filter[0], static_cast<uint32_t>(filter.size()), &ids[0]);
  uint32_t fmt = 0;
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page, kParamFormat, &fmt), IMG_OK);
  // The unknown format has been replaced on the page by the first entry of the filter, before the
  // dialog is ever shown.
  EXPECT_EQ(fmt, ids[0]);
  // Counted after creation, which may itself change the page, so the comparison at the end covers
  // the shown dialog alone.
  uint32_t before = 0;
  IMG_PageGetFormatParamsCount(page, &before);
  ASSERT_EQ(IMG_SD_SetRegistryW(dialog, HKEY_CURRENT_USER, V(kKey)), IMG_OK);
  bool timedOut = false;
  const uint32_t st = RunDialog([&] { return IMG_ShowSaveDialog(dialog, nullptr); },
                                [&](DialogRun& run) {
                                  // A search from the end that may start no later than 0 matches
                                  // only at the beginning, so this tests the start of the name.
                                  // The extension is left open, since it depends on the first
                                  // listed format.
                                  EXPECT_EQ(FileNameField(run.frame).rfind(L"Untitled.", 0), 0u);
                                  PressCancel(run.frame);
                                },
                                kLimitMs, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(st, IMG_E_CANCELLED);
  uint32_t after = 0;
  IMG_PageGetFormatParamsCount(page, &after);
  EXPECT_EQ(after, before);
  HKEY key;
  // SetUp deleted the key and this test creates none, so being able to open it would mean that the
  // cancelled dialog had written.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  IMG_DestroySaveDialog(dialog);
  IMG_PageDestroy(page);
}

// The options pane on its own (as CreateFormatOptionsPane makes it), edited
// through its editors.
class OptionsPaneTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, which is why the handles
  // start as null.
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"options", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    pane_ = CreateFormatOptionsPane(parent_);
    ASSERT_NE(pane_, nullptr);
    props_ = FindDescendant(pane_, L"VKR_PROPLIST");
    ASSERT_NE(props_, nullptr);
    ASSERT_EQ(IMG_PageCreateNew(16, 16, IMG_PF_BGR24, 0, &page_), IMG_OK);
    // The pane takes its orders through kMsgOptions with a number in wParam: 0 sets the divider, 1
    // returns it, 2 chooses the format, 3 sets the page and 4 commits the edits. The page goes
    // first, because choosing a format fills the rows with the page's values.
    SendMessageW(pane_, kMsgOptions, 3, reinterpret_cast<LPARAM>(page_));
    SendMessageW(pane_, kMsgOptions, 2, static_cast<LPARAM>(FormatId("BMP ")));
  }
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);  // the pane goes with it
    // Destroyed after the windows, since the pane was given this page to work on.
    IMG_PageDestroy(page_);
  }
  // Selects a row as a user would: a click on the first, then arrow keys.
  HWND SelectRow(int row) {
    // Starting from a click on the first row makes the result independent of the row selected
    // before, or of none being selected.
    SendMessageW(props_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    SendMessageW(props_, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    for (int i = 0; i < row; ++i) SendMessageW(props_, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(props_, kMsgPropSelected, 0, 0), row);
    // The editor belongs to the selected row; null means that no editor is open.
    return reinterpret_cast<HWND>(SendMessageW(props_, kMsgPropEditor, 0, 0));
  }
  // Setting the selection alone would go unnoticed, because the combo box reports only what a user
  // chooses; the second message stands in for that report.
  void Choose(HWND combo, int index) {
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    SendMessageW(props_, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
  // Types text into the open numeric field and leaves the panel (its
  // editor closes and reports).
  void Type(HWND field, const wchar_t* text) {
    HWND edit = FindDescendant(field, L"Edit");
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    // The typed text is taken over, and clamped to its range, when the field closes. Reading the
    // row before this message would show the old value.
    SendMessageW(props_, kMsgContentActivate, WA_INACTIVE, 0);
  }
  // Destroying parent_ also destroys the two windows below it, so pane_ and props_ are never
  // destroyed on their own.
  HWND parent_ = nullptr, pane_ = nullptr, props_ = nullptr;
  IMG_PAGE page_ = nullptr;
};

TEST_F(OptionsPaneTest, ChoicesBringTheirSubOptionsAndFieldsClampWhatIsTyped) {
  const std::wstring initial = OptionRows(props_);
  EXPECT_EQ(initial, L"Image type=24 (True-Color)\n  Grayscale=No\nX-DPI=96\nY-DPI=96\n");

  // A choice with sub-options: its indented rows follow the choice.
  HWND combo = SelectRow(0);
  ASSERT_NE(combo, nullptr);
  // The list stays open on row 0 while the rows below it are replaced, so the same combo handle
  // serves for the next choice.
  Choose(combo, 7);  // 32 (True-Color)
  EXPECT_EQ(OptionRows(props_), L"Image type=32 (True-Color)\n  Alpha=No\n  Grayscale=No\nX-DPI=96\nY-DPI=96\n");
  Choose(combo, 3);  // 8 (Indexed): its defaults, the valid Grayscale kept
  EXPECT_EQ(OptionRows(props_),
            L"Image type=8 (Indexed)\n  Compression=No Compressed\n  Dither=Yes\n  Grayscale=No\nX-DPI=96\nY-DPI=96\n");

  // X-DPI (row 4): a range of 50..19200, whole numbers.
  struct Case {
    const wchar_t* typed;
    const wchar_t* shown;
  } cases[] = {{L"300", L"300"}, {L"300000", L"19200"}, {L"abc", L"19200"}, {L"", L"50"}, {L"7", L"50"}};
  // The cases build on each other. 300000 is cut to 19200; "abc" is no number and leaves that
  // 19200 in place; empty text and 7 both end at the lower limit of 50.
  for (const Case& c : cases) {
    // X-DPI is row 4 only while the 8-bit type is chosen, with its three sub-options in rows 1 to
    // 3. Under the 24-bit type it is row 2.
    HWND field = SelectRow(4);
    ASSERT_NE(field, nullptr);
    Type(field, c.typed);
    PropRowInfo info = {};
    SendMessageW(props_, kMsgPropRow, 4, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::wstring(info.value), c.shown) << c.typed;
  }

  // Another format and back: the page's values again, the edits gone.
  SendMessageW(pane_, kMsgOptions, 2, static_cast<LPARAM>(FormatId("BMP ")));
  // The message above names the format already chosen, and that is enough to rebuild the rows from
  // the page and drop the edits.
  EXPECT_EQ(OptionRows(props_), initial);
  uint32_t value = 0;
  // The page has no such parameter yet: nothing was committed, and the edits lived in the pane
  // alone.
  EXPECT_NE(IMG_PageGetFormatLongParameter(page_, 0x49545950u /* ITYP */, &value), IMG_OK);

  // Edits reach the page only when committed.
  Choose(SelectRow(0), 3);
  Type(SelectRow(4), L"600");
  EXPECT_NE(IMG_PageGetFormatLongParameter(page_, kParamDpiX, &value), IMG_OK);
  // Commit: 0 reports success, and from here on the page holds the edited values.
  EXPECT_EQ(SendMessageW(pane_, kMsgOptions, 4, 0), 0);
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page_, 0x49545950u, &value), IMG_OK);
  // The page stores the option's own code, not its place in the list: entry 3 is saved as 9.
  EXPECT_EQ(value, 9u);
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page_, kParamDpiX, &value), IMG_OK);
  EXPECT_EQ(value, 600u);
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page_, kParamFormat, &value), IMG_OK);
  EXPECT_EQ(value, FormatId("BMP "));
}

TEST_F(OptionsPaneTest, AClickOnAChoiceValueOpensItsList) {
  const int32_t divider = static_cast<int32_t>(SendMessageW(pane_, kMsgOptions, 1, 0));
  // Ten pixels to the right of the divider lies the value column. A click there opens the
  // drop-down at once, beyond selecting the row.
  SendMessageW(props_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(divider + 10, 3));
  SendMessageW(props_, WM_LBUTTONUP, 0, MAKELPARAM(divider + 10, 3));
  HWND combo = reinterpret_cast<HWND>(SendMessageW(props_, kMsgPropEditor, 0, 0));
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // The list is closed again so that the focus messages below act on a plain, closed editor.
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  // Leaving the panel closes the editor and drops the selection; coming back selects the row again.
  SendMessageW(props_, kMsgContentActivate, WA_INACTIVE, 0);
  EXPECT_EQ(SendMessageW(props_, kMsgPropSelected, 0, 0), -1);
  EXPECT_EQ(SendMessageW(props_, kMsgPropEditor, 0, 0), 0);
  SendMessageW(props_, kMsgContentActivate, WA_ACTIVE, 0);
  EXPECT_EQ(SendMessageW(props_, kMsgPropSelected, 0, 0), 0);
}

TEST_F(OptionsPaneTest, DividerStaysInsideTheList) {
  SendMessageW(props_, kMsgContentActivate, WA_INACTIVE, 0);
  const int32_t divider = static_cast<int32_t>(SendMessageW(pane_, kMsgOptions, 1, 0));
  SendMessageW(props_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(divider, 3));
  // The drag asks for 5, but the divider stops 20 pixels from the left edge, so the name column
  // cannot be dragged away.
  SendMessageW(props_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 3));
  SendMessageW(props_, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
  EXPECT_EQ(SendMessageW(pane_, kMsgOptions, 1, 0), 20);
  SendMessageW(pane_, kMsgOptions, 0, 5000);
  RECT rc;
  GetClientRect(props_, &rc);
  // The same margin holds on the right: in a list 380 pixels wide, 5000 would become 360.
  EXPECT_EQ(SendMessageW(pane_, kMsgOptions, 1, 0), rc.right - 20);
  SendMessageW(pane_, kMsgOptions, 0, -1);  // -1 keeps it
  EXPECT_EQ(SendMessageW(pane_, kMsgOptions, 1, 0), rc.right - 20);
}

TEST_F(DialogTest, MovingOnCancelsALargeDecodeAndTheDialogKeepsAnswering) {
  SavePicture(Path(L"photo.bmp"), 320, 200, FormatId("BMP "));
  SavePicture(Path(L"huge.bmp"), 6000, 4000, FormatId("BMP "));
  // Skipped before any dialog exists, so nothing is left open; TearDown still removes the
  // pictures.
  if (!SaveSlowPicture(Path(L"slow.png"))) GTEST_SKIP() << "no module writes PNG files";
  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(V(folder_), nullptr, 0, 0, nullptr, &dialog), IMG_OK);
  bool timedOut = false;
  double previewMs = 0;
  const uint32_t st = RunDialog(
      [&] { return IMG_ShowOpenDialog(dialog, nullptr); },
      [&](DialogRun& run) {
        HWND dock = Dock(run);
        ASSERT_NE(dock, nullptr);
        HWND preview = FindDescendant(dock, L"VKR_IMG_PREVIEW");
        HWND bar = FindDescendant(preview, PROGRESS_CLASSW);
        ASSERT_TRUE(preview && bar);
        // The whole way once: the reduced preview of the large page.
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        ASSERT_TRUE(SelectInShellView(run.frame, L"huge.bmp"));
        PreviewState s = {};
        ASSERT_TRUE(WaitFor([&] { return PreviewShows(preview, &s) == 2; }, 20000));
        QueryPerformanceCounter(&t1);
        // Counter ticks divided by ticks per second give seconds, times 1000 for milliseconds.
        previewMs = 1000.0 * (t1.QuadPart - t0.QuadPart) / f.QuadPart;
        EXPECT_EQ(s.width, 800u);
        // The width goes down to 800 and the height follows: 4000 * 800 / 6000 is 533.3, cut to
        // 533.
        EXPECT_EQ(s.height, 533u);
        // The bar followed the decode and is gone; it keeps the last position
        // it was given.
        EXPECT_GT(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(bar); }, 5000));

        // Moving on while a slow file decodes.
        ASSERT_TRUE(SelectInShellView(run.frame, L"photo.bmp"));
        // The large page's picture also has state 2, so the width must be part of the condition.
        ASSERT_TRUE(WaitFor([&] { return PreviewShows(preview, &s) == 2 && s.width == 320; }, 10000));
        ASSERT_TRUE(SelectInShellView(run.frame, L"slow.png"));
        // The visible bar proves that the decode is under way. Moving on before that would test
        // nothing, as there would be no work to cancel.
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(bar) != FALSE; }, 10000));
        DWORD_PTR answer = 0;
        // WM_NULL does nothing, but it is answered only if the dialog's thread is handling
        // messages. A decode on that thread would let the second run out and the call return 0.
        EXPECT_NE(SendMessageTimeoutW(run.frame, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer), 0);
        ASSERT_TRUE(SelectInShellView(run.frame, L"photo.bmp"));
        ASSERT_TRUE(WaitFor([&] { return PreviewShows(preview, &s) == 2; }, 10000));
        EXPECT_EQ(s.width, 320u);
        Sleep(700);  // a late result of the slow file would show by now
        PreviewShows(preview, &s);
        EXPECT_EQ(s.width, 320u);
        EXPECT_FALSE(IsWindowVisible(bar));
        PressCancel(run.frame);
      },
      60000, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(st, IMG_E_CANCELLED);
  IMG_DestroyOpenDialog(dialog);

  // The same load and reduction with the library alone.
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  IMG_IMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  ASSERT_FALSE(IMG_FAILED(IMG_ImageLoadW(image, V(Path(L"huge.bmp")), 0)));
  IMG_PAGE page = nullptr;
  IMG_ImageGetPage(image, 0, &page);
  // Scaled to the size that the preview reached, so that the two times cover the same work.
  ASSERT_EQ(IMG_PageScale(page, 800, 533, 1), IMG_OK);
  QueryPerformanceCounter(&t1);
  // The page came from the image and goes with it, so it is not destroyed on its own.
  IMG_ImageDestroy(image);
  const double libraryMs = 1000.0 * (t1.QuadPart - t0.QuadPart) / f.QuadPart;
  // The preview's own way through the library: structure first, then the page.
  QueryPerformanceCounter(&t0);
  IMG_ImageCreateEmpty(&image);
  ASSERT_FALSE(IMG_FAILED(IMG_ImageLoadW(image, V(Path(L"huge.bmp")), IMG_LOAD_LAZY)));
  ASSERT_FALSE(IMG_FAILED(IMG_ImageDecodePage(image, 0)));
  IMG_ImageGetPage(image, 0, &page);
  ASSERT_EQ(IMG_PageScale(page, 800, 533, 1), IMG_OK);
  QueryPerformanceCounter(&t1);
  IMG_ImageDestroy(image);
  fprintf(stderr, "library, lazily: %.0f ms\n", 1000.0 * (t1.QuadPart - t0.QuadPart) / f.QuadPart);
  // The times are printed and not asserted, so a slow machine cannot fail the test by them.
  fprintf(stderr, "preview of 6000x4000: %.0f ms from the selection (600 ms of it the timers); library: %.0f ms\n",
          previewMs, libraryMs);
}

TEST_F(DialogTest, MultipleSelectionWalksEveryChosenPath) {
  SavePicture(Path(L"a.bmp"), 8, 8, FormatId("BMP "));
  SavePicture(Path(L"b.bmp"), 8, 8, FormatId("BMP "));
  IMG_DIALOG dialog = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(V(folder_), nullptr, OFN_ALLOWMULTISELECT, 0, nullptr, &dialog), IMG_OK);
  bool timedOut = false;
  const uint32_t st = RunDialog([&] { return IMG_ShowOpenDialog(dialog, nullptr); },
                                [&](DialogRun& run) {
                                  // Quoted names separated by a space are how the common dialog
                                  // takes several files in its name field.
                                  TypeFileName(run.frame, L"\"a.bmp\" \"b.bmp\"");
                                  PressOk(run.frame);
                                },
                                kLimitMs, &timedOut);
  EXPECT_FALSE(timedOut);
  ASSERT_EQ(st, IMG_OK);
  uint64_t pos = 0;
  ASSERT_EQ(IMG_OD_GetStartPosition(dialog, &pos), IMG_OK);
  std::wstring paths;
  // Two files were chosen; the limit of 4 steps keeps a walk that never reaches 0 from looping for
  // ever.
  for (int i = 0; i < 4 && pos != 0; ++i) {
    uint32_t size = 0;
    const uint64_t before = pos;
    ASSERT_EQ(IMG_OD_GetNextPathNameW(dialog, &pos, nullptr, &size), IMG_OK);
    EXPECT_EQ(pos, before);  // a size query does not move on
    std::basic_string<VKR_WCHAR> text(size, 0);
    // The size from the query counts the terminating null, so the buffer fits exactly. This call,
    // with a buffer, moves pos to the next path.
    ASSERT_EQ(IMG_OD_GetNextPathNameW(dialog, &pos, &text[0], &size), IMG_OK);
    // W stops at the null, which drops the terminator that is part of text.
    paths += W(text.c_str()) + L"|";
  }
  EXPECT_EQ(pos, 0u);
  std::wstring expected = Path(L"a.bmp") + L"|" + Path(L"b.bmp") + L"|";
  EXPECT_EQ(_wcsicmp(paths.c_str(), expected.c_str()), 0) << paths.c_str();
  // The same walk through the 8-bit form.
  std::wstring narrowPaths;
  // The first walk left pos at 0, so a new start position is fetched.
  ASSERT_EQ(IMG_OD_GetStartPosition(dialog, &pos), IMG_OK);
  for (int i = 0; i < 4 && pos != 0; ++i) {
    uint32_t size = 0;
    const uint64_t before = pos;
    ASSERT_EQ(IMG_OD_GetNextPathNameA(dialog, &pos, nullptr, &size), IMG_OK);
    EXPECT_EQ(pos, before);  // a size query does not move on
    std::string text(size, 0);
    ASSERT_EQ(IMG_OD_GetNextPathNameA(dialog, &pos, &text[0], &size), IMG_OK);
    // After a copy the size holds the length with its null, the same number as the query gave.
    EXPECT_EQ(size, strlen(text.c_str()) + 1);
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9 and not 0xFFE9.
    for (size_t k = 0; text[k]; ++k) narrowPaths.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[k])));
    narrowPaths += L"|";
  }
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(_wcsicmp(narrowPaths.c_str(), expected.c_str()), 0) << narrowPaths.c_str();
  IMG_DestroyOpenDialog(dialog);
}

TEST(DialogHandles, BadArgumentsAreRefused) {
  IMG_DIALOG d = nullptr;
  EXPECT_EQ(IMG_CreateOpenDialogW(nullptr, nullptr, 0, 0, nullptr, nullptr), IMG_E_INVALIDARG);
  // Readable memory that holds no page or dialog. It shows that a handle is checked for what it
  // is, and not merely for null.
  uint32_t notAPage = 0x12345678u;
  EXPECT_EQ(IMG_CreateSaveDialogW(reinterpret_cast<IMG_PAGE>(&notAPage), nullptr, nullptr, 0, 0, nullptr, &d),
            IMG_E_INVALIDARG);
  EXPECT_EQ(d, nullptr);
  IMG_PAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 4, IMG_PF_BGR24, 0, &page), IMG_OK);
  // Contradictory format flags (vector only and raster only).
  EXPECT_EQ(IMG_CreateSaveDialogW(page, nullptr, nullptr, 0, 3, nullptr, &d), IMG_E_INVALIDARG);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(IMG_ShowOpenDialog(nullptr, nullptr), IMG_E_INVALIDARG);
  // Destroying null succeeds, unlike showing it, so cleanup code need not test the handle first.
  EXPECT_EQ(IMG_DestroyOpenDialog(nullptr), IMG_OK);
  EXPECT_EQ(IMG_DestroySaveDialog(reinterpret_cast<IMG_DIALOG>(&notAPage)), IMG_E_INVALIDARG);
  ASSERT_EQ(IMG_CreateOpenDialogW(nullptr, nullptr, 0, 0, nullptr, &d), IMG_OK);
  // Starts at a number that cannot be the answer, so the 1 expected below must have been written
  // by the call.
  uint32_t size = 5;
  EXPECT_EQ(IMG_OD_GetPathNameW(d, nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_OD_GetPathNameW(d, nullptr, &size), IMG_OK);
  // The 1 is the terminating null of an empty text.
  EXPECT_EQ(size, 1u);  // nothing chosen yet
  EXPECT_EQ(IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, nullptr), IMG_E_INVALIDARG);
  // A null position is accepted here, while the call that fetches the next path refuses one.
  EXPECT_EQ(IMG_OD_GetStartPosition(d, nullptr), IMG_OK);
  uint64_t pos = 1u << 20;  // beyond the buffer
  // The x makes an untouched buffer visible: the call has to put a null over it even when there is
  // no path to give.
  VKR_WCHAR text[8] = {'x'};
  size = 8;
  EXPECT_EQ(IMG_OD_GetNextPathNameW(d, &pos, text, &size), IMG_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(IMG_OD_GetNextPathNameW(d, nullptr, text, &size), IMG_E_INVALIDARG);
  // The 8-bit forms refuse what their 16-bit twins refuse.
  char narrow[8] = {'x'};
  // Both values are set again, because the 16-bit call has used size for its answer and may have
  // changed pos.
  size = 8;
  pos = 1u << 20;
  EXPECT_EQ(IMG_OD_GetNextPathNameA(d, &pos, narrow, &size), IMG_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(IMG_OD_GetNextPathNameA(d, nullptr, narrow, &size), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_OD_GetNextPathNameA(d, &pos, narrow, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_OD_SetRegistryA(d, HKEY_CURRENT_USER, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_OD_SetRegistryA(reinterpret_cast<IMG_DIALOG>(&notAPage), HKEY_CURRENT_USER, "Software"),
            IMG_E_INVALIDARG);
  // The handle is that of an Open dialog, and the two Save queries are expected to accept it as
  // well.
  for (const NarrowQuery q : {IMG_OD_GetPathNameA, IMG_OD_GetFileNameA, IMG_OD_GetFileExtA, IMG_SD_GetPathNameA,
                              IMG_SD_GetFileNameA}) {
    size = 8;
    EXPECT_EQ(q(d, narrow, nullptr), IMG_E_INVALIDARG);
    EXPECT_EQ(q(reinterpret_cast<IMG_DIALOG>(&notAPage), narrow, &size), IMG_E_INVALIDARG);
    // With a null buffer this is a size query although size still says 8.
    EXPECT_EQ(q(d, nullptr, &size), IMG_OK);
    EXPECT_EQ(size, 1u);  // nothing chosen yet
  }
  EXPECT_EQ(IMG_DestroyOpenDialog(d), IMG_OK);
  // The first destroy ended the handle, so the second must be told apart from a live one by the
  // library.
  EXPECT_EQ(IMG_DestroyOpenDialog(d), IMG_E_INVALIDARG);  // no longer live
  // The queries must refuse the ended handle too, with arguments that are otherwise valid.
  size = 8;
  EXPECT_EQ(IMG_OD_GetPathNameA(d, narrow, &size), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_OD_GetNextPathNameA(d, &pos, narrow, &size), IMG_E_INVALIDARG);
  IMG_PageDestroy(page);
}

}  // namespace
