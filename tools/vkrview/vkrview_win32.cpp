// vkrview: a picture viewer on the library's public interface alone.
//
// Opens files through the library's Open dialog (or the command line),
// shows the current page with the library's renderer (fit to the window,
// 1:1, zoom with the mouse wheel, scroll bars), pages through multi-page
// files, turns, mirrors, straightens and grays the page, copies it to and
// pastes it from the clipboard, crops uniform margins away, edits the save
// options of the page's format, saves it through the library's Save dialog
// with its options, and prints it through the system's print dialog and the
// library's print function.  The Open dialog takes several files at once:
// the viewer then shows the pages of all of them, one after the other.
//
//   vkrview [--narrow] [FILE]
//
// --narrow: paths and the dialogs through the library's 8-bit entry points
// (the A forms), in the system's code page.
//
// Commands (menu identifiers, also what the tests send): see the Command
// enumeration.  The dialogs keep their settings under
// HKEY_CURRENT_USER\Software\vkrview.
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "vkrlib30.h"

namespace {

enum Command : UINT {
  kOpen = 100,
  kSaveAs = 101,
  kPrint = 102,
  kExit = 103,
  kFormatOptions = 104,
  kCopy = 200,
  kPaste = 201,
  kFit = 300,
  kActual = 301,
  kZoomIn = 302,
  kZoomOut = 303,
  kRotateLeft = 400,
  kRotateRight = 401,
  kRotateHalf = 402,
  kFlipHorizontal = 403,
  kFlipVertical = 404,
  kDeskew = 405,
  kGray = 406,
  kAutocrop = 407,       // margins of the top left pixel's colour
  kAutocropWhite = 408,  // white margins
  kNextPage = 500,
  kPreviousPage = 501,
};

// State queries (for tests and automation): the answer packs the values.
constexpr UINT kQuerySize = WM_APP + 1;    // LOWORD width, HIWORD height (0 without a page)
constexpr UINT kQueryPage = WM_APP + 2;    // LOWORD page index, HIWORD page count
constexpr UINT kQueryZoom = WM_APP + 3;    // zoom in percent, 0 when fitted
constexpr UINT kQueryFormat = WM_APP + 4;  // pixel format
constexpr UINT kQueryStatus = WM_APP + 5;  // status of the last command

const wchar_t kClass[] = L"VKRVIEW_MAIN";
const wchar_t kRegistryKey[] = L"Software\\vkrview";
const char kRegistryKeyA[] = "Software\\vkrview";
constexpr uint32_t kParamFormat = 0x464D5420u;  // 'FMT ': the format a page is saved in
constexpr uint32_t kFormatBmp = 0x424D5020u;    // 'BMP '
constexpr UINT kMsgOptionsPane = 0x8100;        // the pane's message (vkrlib30.h)
constexpr UINT kMaxChosenFiles = 4096;

struct Viewer {
  HWND window = nullptr;
  IMG_IMAGE image = nullptr;  // the open file, or one holding the pasted page
  int32_t pageIndex = 0;
  uint32_t pageCount = 0;
  double zoom = 0;  // 0: fit to the window
  int32_t scrollX = 0, scrollY = 0;
  uint32_t lastStatus = 0;
  bool narrow = false;   // --narrow: the 8-bit entry points
  std::wstring name;     // the document's file name ("" when pasted)
  size_t others = 0;     // how many more files its pages came from
  std::wstring type;     // its file type, the extension in capitals
  std::wstring folder;   // where Save As starts
} g;

std::wstring Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

std::string Narrow(const wchar_t* s) {
  const int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string a(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s, -1, &a[0], n, nullptr, nullptr);
  a.resize(strlen(a.c_str()));
  return a;
}

const VKR_WCHAR* Vkr(const std::wstring& s) { return reinterpret_cast<const VKR_WCHAR*>(s.c_str()); }

std::wstring Upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

// A text of a dialog (path, name, extension) through the W or, with
// --narrow, the A form: the size first, then the text.
using TextW = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, VKR_WCHAR*, uint32_t*);
using TextA = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, char*, uint32_t*);
std::wstring DialogText(IMG_DIALOG d, TextW wide, TextA narrow) {
  uint32_t size = 0;
  if (g.narrow) {
    if (narrow(d, nullptr, &size) != IMG_OK || size < 2) return std::wstring();
    std::string a(size, '\0');
    if (narrow(d, &a[0], &size) != IMG_OK) return std::wstring();
    return Wide(a.c_str());
  }
  if (wide(d, nullptr, &size) != IMG_OK || size < 2) return std::wstring();
  std::wstring w(size, L'\0');
  if (wide(d, reinterpret_cast<VKR_WCHAR*>(&w[0]), &size) != IMG_OK) return std::wstring();
  w.resize(wcslen(w.c_str()));
  return w;
}

// The paths chosen in an Open dialog, one or several, in the dialog's order.
std::vector<std::wstring> ChosenPaths(IMG_DIALOG d) {
  std::vector<std::wstring> paths;
  uint64_t position = 0;
  if (IMG_OD_GetStartPosition(d, &position) != IMG_OK) return paths;
  while (position && paths.size() < kMaxChosenFiles) {
    const uint64_t before = position;
    uint32_t size = 0;
    std::wstring path;
    if (g.narrow) {
      if (IMG_OD_GetNextPathNameA(d, &position, nullptr, &size) != IMG_OK || size < 2) break;
      std::string a(size, '\0');
      if (IMG_OD_GetNextPathNameA(d, &position, &a[0], &size) != IMG_OK) break;
      path = Wide(a.c_str());
    } else {
      if (IMG_OD_GetNextPathNameW(d, &position, nullptr, &size) != IMG_OK || size < 2) break;
      path.assign(size, L'\0');
      if (IMG_OD_GetNextPathNameW(d, &position, reinterpret_cast<VKR_WCHAR*>(&path[0]), &size) != IMG_OK) break;
      path.resize(wcslen(path.c_str()));
    }
    if (!path.empty()) paths.push_back(path);
    if (position == before) break;  // a cursor that does not move would loop forever
  }
  return paths;
}

IMG_PAGE CurrentPage() {
  IMG_PAGE page = nullptr;
  if (g.image && IMG_ImageGetPage(g.image, g.pageIndex, &page) == IMG_OK) return page;
  return nullptr;
}

uint32_t SystemError() { return 0x83F40000u | (GetLastError() & 0xFFFFu); }

void ShowError(uint32_t status) {
  g.lastStatus = status;
  if (!IMG_FAILED(status)) return;
  char text[512] = "";
  IMG_Err_FormatErrorCode(status, text, sizeof text);
  char line[600];
  snprintf(line, sizeof line, "vkrview: 0x%08lX %s", static_cast<unsigned long>(status), text);
  SetWindowTextA(g.window, line);
}

void UpdateTitle() {
  wchar_t t[MAX_PATH + 64];
  if (!g.image) {
    swprintf(t, MAX_PATH + 64, L"vkrview");
  } else {
    std::wstring what = g.name.empty() ? std::wstring(L"pasted") : g.name.substr(0, MAX_PATH);
    if (g.others) what += L" and " + std::to_wstring(g.others) + L" more";
    if (!g.type.empty()) what += L" [" + g.type.substr(0, 8) + L"]";
    swprintf(t, MAX_PATH + 64, L"vkrview - %ls (page %d of %u)", what.c_str(), g.pageIndex + 1, g.pageCount);
  }
  SetWindowTextW(g.window, t);
}

// The page's size on screen and where it goes.
void Layout(RECT* dest, SIZE* view) {
  RECT rc;
  GetClientRect(g.window, &rc);
  uint32_t w = 0, h = 0;
  IMG_PAGE page = CurrentPage();
  if (page) IMG_PageGetSize(page, &w, &h);
  double scale = g.zoom;
  if (scale <= 0 && w && h) {
    const double sx = static_cast<double>(rc.right) / w, sy = static_cast<double>(rc.bottom) / h;
    scale = sx < sy ? sx : sy;
    if (scale > 1) scale = 1;
  }
  view->cx = static_cast<LONG>(w * scale + 0.5);
  view->cy = static_cast<LONG>(h * scale + 0.5);
  const int x = view->cx < rc.right ? (rc.right - view->cx) / 2 : -g.scrollX;
  const int y = view->cy < rc.bottom ? (rc.bottom - view->cy) / 2 : -g.scrollY;
  *dest = RECT{x, y, x + view->cx, y + view->cy};
}

void UpdateScrollBars() {
  RECT rc, dest;
  SIZE view;
  GetClientRect(g.window, &rc);
  Layout(&dest, &view);
  for (int bar : {SB_HORZ, SB_VERT}) {
    const int content = bar == SB_HORZ ? view.cx : view.cy;
    const int page = bar == SB_HORZ ? rc.right : rc.bottom;
    int32_t& pos = bar == SB_HORZ ? g.scrollX : g.scrollY;
    if (pos > content - page) pos = content - page;
    if (pos < 0) pos = 0;
    SCROLLINFO si = {sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, content > page ? content - 1 : 0,
                     static_cast<UINT>(page), pos, 0};
    SetScrollInfo(g.window, bar, &si, TRUE);
  }
}

void Changed() {
  UpdateScrollBars();
  InvalidateRect(g.window, nullptr, TRUE);
  UpdateTitle();
}

// The document's name and type as the title shows them; name "" for a pasted page.
void SetDocument(const std::wstring& name, const std::wstring& extension, const std::wstring& folder,
                 size_t others = 0) {
  g.name = name;
  g.others = others;
  g.type = Upper(extension);
  g.folder = folder;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void SetImage(IMG_IMAGE image) {
  if (g.image) IMG_ImageDestroy(g.image);
  g.image = image;
  g.pageIndex = 0;
  g.pageCount = 0;
  if (image) IMG_ImageGetPagesCount(image, &g.pageCount);
  g.scrollX = g.scrollY = 0;
  Changed();
}

uint32_t LoadFile(const std::wstring& path, IMG_IMAGE* out) {
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (st == IMG_OK) st = g.narrow ? IMG_ImageLoadA(image, Narrow(path.c_str()).c_str(), 0) : IMG_ImageLoadW(image, Vkr(path), 0);
  if (IMG_FAILED(st)) {
    IMG_ImageDestroy(image);
    return st;
  }
  *out = image;
  return st;
}

// The pages of every file, in the order given, in one image.  A file that
// cannot be read is left out (*failed: its status); none readable: the view
// stays as it was (false).
bool OpenFiles(const std::vector<std::wstring>& paths, uint32_t* failedStatus) {
  IMG_IMAGE all = nullptr;
  uint32_t& failed = *failedStatus;
  failed = 0;
  for (const std::wstring& path : paths) {
    IMG_IMAGE image = nullptr;
    uint32_t st = LoadFile(path, &image);
    if (IMG_FAILED(st)) {
      failed = st;
      continue;
    }
    if (!all) {
      all = image;
      continue;
    }
    uint32_t count = 0;
    IMG_ImageGetPagesCount(image, &count);
    for (uint32_t i = 0; i < count && !IMG_FAILED(st); ++i) {
      IMG_PAGE page = nullptr;
      st = IMG_ImageRemovePage(image, 0, &page);
      if (!IMG_FAILED(st) && page) {
        st = IMG_ImageInsertPage(all, -1, page);
        if (IMG_FAILED(st)) IMG_PageDestroy(page);
      }
    }
    if (IMG_FAILED(st)) failed = st;
    IMG_ImageDestroy(image);
  }
  if (!all) {
    if (!failed) failed = IMG_E_INVALIDARG;
    return false;
  }
  SetImage(all);
  return true;
}

void OpenFile(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  IMG_IMAGE image = nullptr;
  const uint32_t st = LoadFile(path, &image);
  if (IMG_FAILED(st)) return ShowError(st);
  SetDocument(name, dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1), FolderOf(path));
  SetImage(image);
  ShowError(st);
}

void OpenWithDialog() {
  IMG_DIALOG d = nullptr;
  uint32_t st = g.narrow ? IMG_CreateOpenDialogA(nullptr, nullptr, OFN_ALLOWMULTISELECT, 0, g.window, &d)
                         : IMG_CreateOpenDialogW(nullptr, nullptr, OFN_ALLOWMULTISELECT, 0, g.window, &d);
  if (st != IMG_OK || !d) return ShowError(st ? st : IMG_E_OUTOFMEMORY);
  if (g.narrow)
    IMG_OD_SetRegistryA(d, HKEY_CURRENT_USER, kRegistryKeyA);
  else
    IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, Vkr(kRegistryKey));
  if (IMG_ShowOpenDialog(d, g.window) == IMG_OK) {
    const std::vector<std::wstring> paths = ChosenPaths(d);
    // The dialog's first text: the file, or the folder of several.
    const std::wstring first = DialogText(d, IMG_OD_GetPathNameW, IMG_OD_GetPathNameA);
    const std::wstring name = DialogText(d, IMG_OD_GetFileNameW, IMG_OD_GetFileNameA);
    const std::wstring extension = DialogText(d, IMG_OD_GetFileExtW, IMG_OD_GetFileExtA);
    uint32_t failed = IMG_E_INVALIDARG;
    if (!paths.empty() && OpenFiles(paths, &failed)) {
      if (paths.size() > 1)
        SetDocument(name, std::wstring(), first, paths.size() - 1);
      else
        SetDocument(name, extension, FolderOf(first));
      UpdateTitle();
    }
    ShowError(failed);  // a file left out: its status in the title
  }
  IMG_DestroyOpenDialog(d);
}

void SaveWithDialog() {
  IMG_PAGE page = CurrentPage();
  if (!page) return;
  IMG_DIALOG d = nullptr;
  const std::wstring name = g.name.empty() ? std::wstring(L"Untitled") : g.name;
  const std::wstring folder = g.folder;
  uint32_t st =
      g.narrow ? IMG_CreateSaveDialogA(page, folder.empty() ? nullptr : Narrow(folder.c_str()).c_str(),
                                       Narrow(name.c_str()).c_str(), 0, 0, g.window, &d)
               : IMG_CreateSaveDialogW(page, folder.empty() ? nullptr : Vkr(folder), Vkr(name), 0, 0, g.window, &d);
  if (st != IMG_OK || !d) return ShowError(st ? st : IMG_E_OUTOFMEMORY);
  if (g.narrow)
    IMG_SD_SetRegistryA(d, HKEY_CURRENT_USER, kRegistryKeyA);
  else
    IMG_SD_SetRegistryW(d, HKEY_CURRENT_USER, Vkr(kRegistryKey));
  if (IMG_ShowSaveDialog(d, g.window) == IMG_OK) {
    const std::wstring path = DialogText(d, IMG_SD_GetPathNameW, IMG_SD_GetPathNameA);
    if (!path.empty()) {
      // Only the current page: a copy in an image of its own.
      IMG_IMAGE one = nullptr;
      st = IMG_ImageCreateEmpty(&one);
      if (st == IMG_OK) st = IMG_ImageInsertPageCopy(one, 0, page);
      if (st == IMG_OK)
        st = g.narrow ? IMG_ImageSaveToFileA(one, Narrow(path.c_str()).c_str(), 1) : IMG_ImageSaveToFileW(one, Vkr(path), 1);
      IMG_ImageDestroy(one);
      if (!IMG_FAILED(st)) {
        // The title names the file saved.
        SetDocument(DialogText(d, IMG_SD_GetFileNameW, IMG_SD_GetFileNameA),
                    DialogText(d, IMG_OD_GetFileExtW, IMG_OD_GetFileExtA), FolderOf(path));
        UpdateTitle();
      }
      ShowError(st);
    }
  }
  IMG_DestroySaveDialog(d);
}

// Crops the page to what differs from its margin colour: the top left
// pixel's colour, or white.
uint32_t Autocrop(IMG_PAGE page, bool fromCorner) {
  uint32_t format = 0, w = 0, h = 0;
  uint32_t st = IMG_PageGetFormat(page, &format);
  if (st == IMG_OK) st = IMG_PageGetSize(page, &w, &h);
  if (st != IMG_OK) return st;
  uint32_t colour = 0x00FFFFFFu, flags = 0;
  if (fromCorner) {
    if (format >= IMG_PF_MONO && format <= IMG_PF_GRAYA16) {
      st = IMG_PageGetPixelIndex(page, 0, 0, &colour);  // index or gray value, taken as it is
      flags = 1;
    } else {
      st = IMG_PageGetPixel(page, 0, 0, &colour);
      colour &= 0x00FFFFFFu;
    }
    if (IMG_FAILED(st)) return st;
  } else if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    flags = 0;  // the palette entry that is white; none: no white margins
  } else if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    colour = 255;
    flags = 1;
  }
  VKR_RECT box = {0, 0, 0, 0};
  st = IMG_PageFindCropBox(page, &box, colour, flags);
  if (st == IMG_E_INVALIDARG && !fromCorner && (format == IMG_PF_MONO || format == IMG_PF_INDEX8))
    return IMG_OK;  // white is not in the palette: nothing is a white margin
  if (IMG_FAILED(st)) return st;
  if (box.left == 0 && box.top == 0 && box.right == static_cast<int32_t>(w) && box.bottom == static_cast<int32_t>(h))
    return st;  // nothing to take away
  return IMG_PageCrop(page, &box);
}

// "Format Options": the save options of the page's format in the library's
// options pane, written to the page on OK (Save As then starts with them).
using CreatePane = IMG_HWND(VKR_CALL*)(IMG_HWND parent);

CreatePane OptionsPaneEntry() {
  HMODULE module = GetModuleHandleW(L"vkrlib30.dll");
  // CreateFormatOptionsPane, exported by ordinal only.
  FARPROC p = module ? GetProcAddress(module, MAKEINTRESOURCEA(191)) : nullptr;
  return reinterpret_cast<CreatePane>(reinterpret_cast<void (*)(void)>(p));
}

struct OptionsRun {
  IMG_PAGE page;
  HWND pane;
  uint32_t status;
};

INT_PTR CALLBACK OptionsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  OptionsRun* run = reinterpret_cast<OptionsRun*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      run = reinterpret_cast<OptionsRun*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      CreatePane create = OptionsPaneEntry();
      run->pane = create ? create(dlg) : nullptr;
      if (!run->pane) {
        run->status = IMG_E_OUTOFMEMORY;
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      uint32_t format = kFormatBmp;
      if (IMG_PageGetFormatLongParameter(run->page, kParamFormat, &format) != IMG_OK) format = kFormatBmp;
      SendMessageW(run->pane, kMsgOptionsPane, 3, reinterpret_cast<LPARAM>(run->page));
      SendMessageW(run->pane, kMsgOptionsPane, 2, static_cast<LPARAM>(format));
      RECT rc, ok;
      GetClientRect(dlg, &rc);
      GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&ok), 2);
      MoveWindow(run->pane, 8, 8, rc.right - 16, ok.top - 16, TRUE);
      ShowWindow(run->pane, SW_SHOW);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK && run) {
        run->status = static_cast<uint32_t>(SendMessageW(run->pane, kMsgOptionsPane, 4, 0));
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// An in-memory dialog template: caption, font, OK and Cancel at the bottom.
class DialogTemplate {
 public:
  DialogTemplate(const wchar_t* caption, short cx, short cy) {
    Long(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Long(0);
    count_ = words_.size();
    Word(0);  // items, counted as they come
    for (short v : {short(0), short(0), cx, cy}) Word(static_cast<WORD>(v));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    Word(8);
    Text(L"MS Shell Dlg");
  }
  void Button(WORD id, const wchar_t* text, short x, short y, short cx, short cy, DWORD style) {
    while (words_.size() % 2) Word(0);
    Long(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style);
    Long(0);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(id);
    Word(0xFFFF);
    Word(0x0080);  // button
    Text(text);
    Word(0);
    ++words_[count_];
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Long(DWORD v) {
    Word(LOWORD(v));
    Word(HIWORD(v));
  }
  void Text(const wchar_t* t) {
    for (; *t; ++t) Word(static_cast<WORD>(*t));
    Word(0);
  }
  std::vector<WORD> words_;
  size_t count_ = 0;
};

void FormatOptions() {
  IMG_PAGE page = CurrentPage();
  if (!page) return;
  DialogTemplate t(L"Format Options", 220, 150);
  t.Button(IDOK, L"OK", 106, 130, 50, 14, BS_DEFPUSHBUTTON);
  t.Button(IDCANCEL, L"Cancel", 162, 130, 50, 14, BS_PUSHBUTTON);
  OptionsRun run = {page, nullptr, IMG_OK};
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), g.window, OptionsProc,
                                            reinterpret_cast<LPARAM>(&run));
  if (r == -1) return ShowError(SystemError());
  ShowError(run.status);
}

// The page, as large as it fits on the printer's page, through the system's
// print dialog and the library's print function.
void Print() {
  IMG_PAGE page = CurrentPage();
  if (!page) return;
  PRINTDLGW pd = {};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = g.window;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
  if (!PrintDlgW(&pd)) return;
  HDC dc = pd.hDC;
  DOCINFOW doc = {sizeof doc, L"vkrview", nullptr, nullptr, 0};
  // "Print to file" ticked: the viewer asks for the file (the document then
  // goes there, not to the printer's port).
  wchar_t file[MAX_PATH] = L"";
  bool cancelled = false;
  if (pd.Flags & PD_PRINTTOFILE) {
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = g.window;
    ofn.lpstrFilter = L"Printer files (*.prn)\0*.prn\0PostScript (*.ps)\0*.ps\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Print to File";
    ofn.lpstrDefExt = L"prn";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (GetSaveFileNameW(&ofn))
      doc.lpszOutput = file;
    else
      cancelled = true;
  }
  uint32_t st = IMG_OK;
  if (cancelled) {
    st = IMG_OK;  // nothing printed, nothing wrong
  } else if (!dc) {
    st = IMG_E_INVALIDARG;
  } else if (StartDocW(dc, &doc) <= 0) {
    st = SystemError();
  } else if (StartPage(dc) <= 0) {
    st = SystemError();
    AbortDoc(dc);
  } else {
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    const int pw = GetDeviceCaps(dc, HORZRES), ph = GetDeviceCaps(dc, VERTRES);
    double s = w ? static_cast<double>(pw) / w : 1;
    if (h * s > ph) s = static_cast<double>(ph) / h;
    VKR_RECT dest = {0, 0, static_cast<int32_t>(w * s), static_cast<int32_t>(h * s)};
    st = IMG_PagePrint(page, dc, &dest, nullptr, 0);
    if (EndPage(dc) <= 0 && !IMG_FAILED(st)) st = SystemError();
    if (IMG_FAILED(st)) {
      AbortDoc(dc);
    } else if (EndDoc(dc) <= 0) {
      st = SystemError();
    }
  }
  if (dc) DeleteDC(dc);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  ShowError(st);
}

void Paste() {
  IMG_PAGE page = nullptr;
  uint32_t st = IMG_PageCreateFromClipboard(&page, nullptr, nullptr);
  if (!page) return ShowError(IMG_FAILED(st) ? st : IMG_E_NODATA);
  IMG_IMAGE image = nullptr;
  st = IMG_ImageCreateEmpty(&image);
  if (st == IMG_OK) st = IMG_ImageInsertPage(image, 0, page);
  if (st != IMG_OK) {
    IMG_PageDestroy(page);
    IMG_ImageDestroy(image);
    return ShowError(st);
  }
  g.lastStatus = 0;
  SetDocument(std::wstring(), std::wstring(), g.folder);
  SetImage(image);
}

// A page operation on the current page; the view follows.
template <typename Op>
void Apply(Op op) {
  IMG_PAGE page = CurrentPage();
  if (!page) return;
  ShowError(op(page));
  Changed();
}

void SetZoom(double zoom) {
  if (zoom != 0) {
    if (zoom < 0.05) zoom = 0.05;
    if (zoom > 16) zoom = 16;
  }
  g.zoom = zoom;
  Changed();
}

double CurrentScale() {
  RECT dest;
  SIZE view;
  Layout(&dest, &view);
  uint32_t w = 0, h = 0;
  IMG_PAGE page = CurrentPage();
  if (page) IMG_PageGetSize(page, &w, &h);
  return w ? static_cast<double>(view.cx) / w : 1;
}

void OnCommand(UINT id) {
  switch (id) {
    case kOpen: OpenWithDialog(); break;
    case kSaveAs: SaveWithDialog(); break;
    case kPrint: Print(); break;
    case kFormatOptions: FormatOptions(); break;
    case kExit: DestroyWindow(g.window); break;
    case kCopy:
      if (IMG_PAGE p = CurrentPage()) ShowError(IMG_PageCopyToClipboard(p, IMG_CLIP_EMPTY | IMG_CLIP_DIB | IMG_CLIP_PALETTE, nullptr));
      break;
    case kPaste: Paste(); break;
    case kFit: SetZoom(0); break;
    case kActual: SetZoom(1); break;
    case kZoomIn: SetZoom(CurrentScale() * 1.25); break;
    case kZoomOut: SetZoom(CurrentScale() / 1.25); break;
    case kRotateLeft: Apply([](IMG_PAGE p) { return IMG_PageRotate(p, 0); }); break;
    case kRotateRight: Apply([](IMG_PAGE p) { return IMG_PageRotate(p, 2); }); break;
    case kRotateHalf: Apply([](IMG_PAGE p) { return IMG_PageRotate(p, 1); }); break;
    case kFlipHorizontal: Apply([](IMG_PAGE p) { return IMG_PageFlip(p, 0); }); break;
    case kFlipVertical: Apply([](IMG_PAGE p) { return IMG_PageFlip(p, 1); }); break;
    case kDeskew:
      Apply([](IMG_PAGE p) {
        uint32_t format = 0;
        IMG_PageGetFormat(p, &format);
        if (format < IMG_PF_GRAY8 || format > IMG_PF_BGRA32) IMG_PageConvertToFormat(p, IMG_PF_BGR24);
        return IMG_PageDeskew(p, 0xFFFFFFu, 1, 0);
      });
      break;
    case kGray: Apply([](IMG_PAGE p) { return IMG_PageConvertToFormat(p, IMG_PF_GRAY8); }); break;
    case kAutocrop: Apply([](IMG_PAGE p) { return Autocrop(p, true); }); break;
    case kAutocropWhite: Apply([](IMG_PAGE p) { return Autocrop(p, false); }); break;
    case kNextPage:
    case kPreviousPage: {
      const int32_t next = g.pageIndex + (id == kNextPage ? 1 : -1);
      if (next >= 0 && static_cast<uint32_t>(next) < g.pageCount) {
        g.pageIndex = next;
        g.scrollX = g.scrollY = 0;
        Changed();
      }
      break;
    }
    default: break;
  }
}

HMENU BuildMenu() {
  HMENU bar = CreateMenu();
  struct Item {
    UINT id;
    const wchar_t* text;
  };
  auto popup = [&](const wchar_t* title, std::initializer_list<Item> items) {
    HMENU m = CreatePopupMenu();
    for (const Item& it : items) AppendMenuW(m, it.id ? MF_STRING : MF_SEPARATOR, it.id, it.text);
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m), title);
  };
  popup(L"&File", {{kOpen, L"&Open...\tCtrl+O"}, {kSaveAs, L"Save &As...\tCtrl+S"}, {kPrint, L"&Print...\tCtrl+P"},
                   {0, nullptr}, {kFormatOptions, L"&Format Options..."}, {0, nullptr}, {kExit, L"E&xit"}});
  popup(L"&Edit", {{kCopy, L"&Copy\tCtrl+C"}, {kPaste, L"&Paste\tCtrl+V"}});
  popup(L"&View", {{kFit, L"&Fit to Window\tF"}, {kActual, L"&Actual Size\t1"}, {kZoomIn, L"Zoom &In\t+"},
                   {kZoomOut, L"Zoom &Out\t-"}, {0, nullptr}, {kNextPage, L"&Next Page\tPgDn"},
                   {kPreviousPage, L"P&revious Page\tPgUp"}});
  popup(L"&Image", {{kRotateLeft, L"Rotate &Left\tCtrl+L"}, {kRotateRight, L"Rotate &Right\tCtrl+R"},
                    {kRotateHalf, L"Rotate 180"}, {kFlipHorizontal, L"Flip &Horizontal\tCtrl+H"},
                    {kFlipVertical, L"Flip &Vertical"}, {0, nullptr}, {kDeskew, L"&Deskew"},
                    {kGray, L"&Gray\tCtrl+G"}, {0, nullptr}, {kAutocrop, L"Auto&crop\tCtrl+K"},
                    {kAutocropWhite, L"Autocrop &White Margins"}});
  return bar;
}

HACCEL BuildAccelerators() {
  ACCEL a[] = {
      {FVIRTKEY | FCONTROL, 'O', kOpen},       {FVIRTKEY | FCONTROL, 'S', kSaveAs},
      {FVIRTKEY | FCONTROL, 'P', kPrint},      {FVIRTKEY | FCONTROL, 'C', kCopy},
      {FVIRTKEY | FCONTROL, 'V', kPaste},      {FVIRTKEY | FCONTROL, 'L', kRotateLeft},
      {FVIRTKEY | FCONTROL, 'R', kRotateRight}, {FVIRTKEY | FCONTROL, 'H', kFlipHorizontal},
      {FVIRTKEY | FCONTROL, 'G', kGray},       {FVIRTKEY | FCONTROL, 'K', kAutocrop},
      {FVIRTKEY, 'F', kFit},
      {FVIRTKEY, '1', kActual},                {FVIRTKEY, VK_ADD, kZoomIn},
      {FVIRTKEY, VK_OEM_PLUS, kZoomIn},        {FVIRTKEY, VK_SUBTRACT, kZoomOut},
      {FVIRTKEY, VK_OEM_MINUS, kZoomOut},      {FVIRTKEY, VK_NEXT, kNextPage},
      {FVIRTKEY, VK_PRIOR, kPreviousPage},
  };
  return CreateAcceleratorTableW(a, sizeof a / sizeof a[0]);
}

void Scroll(int bar, WPARAM wp) {
  SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(g.window, bar, &si);
  int32_t& pos = bar == SB_HORZ ? g.scrollX : g.scrollY;
  switch (LOWORD(wp)) {
    case SB_LINEUP: pos -= 20; break;
    case SB_LINEDOWN: pos += 20; break;
    case SB_PAGEUP: pos -= static_cast<int32_t>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int32_t>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    default: return;
  }
  Changed();
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      OnCommand(LOWORD(wp));
      return 0;
    case WM_SIZE:
      UpdateScrollBars();
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_HSCROLL:
      Scroll(SB_HORZ, wp);
      return 0;
    case WM_VSCROLL:
      Scroll(SB_VERT, wp);
      return 0;
    case WM_MOUSEWHEEL:
      if (GET_KEYSTATE_WPARAM(wp) & MK_SHIFT) {
        g.scrollY -= GET_WHEEL_DELTA_WPARAM(wp) / 2;
        Changed();
      } else {
        SetZoom(CurrentScale() * (GET_WHEEL_DELTA_WPARAM(wp) > 0 ? 1.25 : 0.8));
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc, dest;
      SIZE view;
      GetClientRect(hwnd, &rc);
      Layout(&dest, &view);
      const int saved = SaveDC(dc);
      ExcludeClipRect(dc, dest.left, dest.top, dest.right, dest.bottom);
      FillRect(dc, &rc, GetSysColorBrush(COLOR_APPWORKSPACE));
      RestoreDC(dc, saved);
      IMG_PAGE page = CurrentPage();
      if (page && view.cx > 0 && view.cy > 0) {
        // Only the visible part is resampled.
        uint32_t w = 0, h = 0;
        IMG_PageGetSize(page, &w, &h);
        RECT vis;
        IntersectRect(&vis, &dest, &rc);
        const double sx = static_cast<double>(w) / view.cx, sy = static_cast<double>(h) / view.cy;
        VKR_RECT out = {vis.left, vis.top, vis.right, vis.bottom};
        IMG_PageDrawF(page, dc, &out, (vis.left - dest.left) * sx, (vis.top - dest.top) * sy,
                      (vis.right - dest.left) * sx, (vis.bottom - dest.top) * sy, 0, sx > 1 ? 1 : 2);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case kQuerySize: {
      uint32_t w = 0, h = 0;
      if (IMG_PAGE p = CurrentPage()) IMG_PageGetSize(p, &w, &h);
      return MAKELONG(w, h);
    }
    case kQueryPage:
      return MAKELONG(g.pageIndex, g.pageCount);
    case kQueryZoom:
      return g.zoom <= 0 ? 0 : static_cast<LRESULT>(g.zoom * 100 + 0.5);
    case kQueryFormat: {
      uint32_t f = 0;
      if (IMG_PAGE p = CurrentPage()) IMG_PageGetFormat(p, &f);
      return f;
    }
    case kQueryStatus:
      return static_cast<LRESULT>(g.lastStatus);
    case WM_DESTROY:
      SetImage(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
  g.window = CreateWindowExW(0, kClass, L"vkrview", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, CW_USEDEFAULT,
                             CW_USEDEFAULT, 800, 600, nullptr, BuildMenu(), instance, nullptr);
  if (!g.window) return 1;
  ShowWindow(g.window, SW_SHOW);
  const wchar_t* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (wcscmp(argv[i], L"--narrow") == 0)
      g.narrow = true;
    else if (!file)
      file = argv[i];
  }
  if (file) OpenFile(file);
  UpdateTitle();
  LocalFree(argv);
  HACCEL accel = BuildAccelerators();
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (!TranslateAcceleratorW(g.window, accel, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  DestroyAcceleratorTable(accel);
  return 0;
}
