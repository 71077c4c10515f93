// vkrview: a picture viewer on the library's public interface alone.
//
// Opens files through the library's Open dialog (or the command line),
// shows the current page with the library's renderer (fit to the window,
// 1:1, zoom with the mouse wheel, scroll bars), pages through multi-page
// files, turns, mirrors, straightens and grays the page, copies it to and
// pastes it from the clipboard, saves it through the library's Save dialog
// with its options, and prints it through the system's print dialog.
//
//   vkrview [FILE]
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

#include "vkrlib30.h"

namespace {

enum Command : UINT {
  kOpen = 100,
  kSaveAs = 101,
  kPrint = 102,
  kExit = 103,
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

struct Viewer {
  HWND window = nullptr;
  IMG_IMAGE image = nullptr;  // the open file, or one holding the pasted page
  int32_t pageIndex = 0;
  uint32_t pageCount = 0;
  double zoom = 0;  // 0: fit to the window
  int32_t scrollX = 0, scrollY = 0;
  uint32_t lastStatus = 0;
  wchar_t path[MAX_PATH] = L"";
} g;

IMG_PAGE CurrentPage() {
  IMG_PAGE page = nullptr;
  if (g.image && IMG_ImageGetPage(g.image, g.pageIndex, &page) == IMG_OK) return page;
  return nullptr;
}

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
    const wchar_t* name = wcsrchr(g.path, L'\\');
    swprintf(t, MAX_PATH + 64, L"vkrview - %ls (page %d of %u)", name ? name + 1 : (g.path[0] ? g.path : L"pasted"),
             g.pageIndex + 1, g.pageCount);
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

void SetImage(IMG_IMAGE image, const wchar_t* path) {
  if (g.image) IMG_ImageDestroy(g.image);
  g.image = image;
  g.pageIndex = 0;
  g.pageCount = 0;
  if (image) IMG_ImageGetPagesCount(image, &g.pageCount);
  wcsncpy(g.path, path ? path : L"", MAX_PATH - 1);
  g.scrollX = g.scrollY = 0;
  Changed();
}

void OpenFile(const wchar_t* path) {
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (st == IMG_OK) st = IMG_ImageLoadW(image, reinterpret_cast<const VKR_WCHAR*>(path), 0);
  if (IMG_FAILED(st)) {
    IMG_ImageDestroy(image);
    ShowError(st);
    return;
  }
  g.lastStatus = 0;
  SetImage(image, path);
}

void OpenWithDialog() {
  IMG_DIALOG d = nullptr;
  uint32_t st = IMG_CreateOpenDialogW(nullptr, nullptr, 0, 0, g.window, &d);
  if (st != IMG_OK || !d) return ShowError(st ? st : IMG_E_OUTOFMEMORY);
  IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, reinterpret_cast<const VKR_WCHAR*>(kRegistryKey));
  if (IMG_ShowOpenDialog(d, g.window) == IMG_OK) {
    VKR_WCHAR path[MAX_PATH];
    uint32_t size = MAX_PATH;
    if (IMG_OD_GetPathNameW(d, path, &size) == IMG_OK) OpenFile(reinterpret_cast<const wchar_t*>(path));
  }
  IMG_DestroyOpenDialog(d);
}

void SaveWithDialog() {
  IMG_PAGE page = CurrentPage();
  if (!page) return;
  IMG_DIALOG d = nullptr;
  const wchar_t* name = wcsrchr(g.path, L'\\');
  uint32_t st = IMG_CreateSaveDialogW(page, nullptr,
                                      reinterpret_cast<const VKR_WCHAR*>(name ? name + 1 : L"Untitled"), 0, 0,
                                      g.window, &d);
  if (st != IMG_OK || !d) return ShowError(st ? st : IMG_E_OUTOFMEMORY);
  IMG_SD_SetRegistryW(d, HKEY_CURRENT_USER, reinterpret_cast<const VKR_WCHAR*>(kRegistryKey));
  if (IMG_ShowSaveDialog(d, g.window) == IMG_OK) {
    VKR_WCHAR path[MAX_PATH];
    uint32_t size = MAX_PATH;
    if (IMG_SD_GetPathNameW(d, path, &size) == IMG_OK) {
      // Only the current page: a copy in an image of its own.
      IMG_IMAGE one = nullptr;
      st = IMG_ImageCreateEmpty(&one);
      if (st == IMG_OK) st = IMG_ImageInsertPageCopy(one, 0, page);
      if (st == IMG_OK) st = IMG_ImageSaveToFileW(one, path, 1);
      IMG_ImageDestroy(one);
      ShowError(st);
    }
  }
  IMG_DestroySaveDialog(d);
}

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
  uint32_t st = IMG_OK;
  if (StartDocW(dc, &doc) > 0 && StartPage(dc) > 0) {
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    const int pw = GetDeviceCaps(dc, HORZRES), ph = GetDeviceCaps(dc, VERTRES);
    double s = static_cast<double>(pw) / w;
    if (h * s > ph) s = static_cast<double>(ph) / h;
    VKR_RECT dest = {0, 0, static_cast<int32_t>(w * s), static_cast<int32_t>(h * s)};
    st = IMG_PagePrint(page, dc, &dest, nullptr, 0);
    EndPage(dc);
    EndDoc(dc);
  }
  DeleteDC(dc);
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
  SetImage(image, nullptr);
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
                   {0, nullptr}, {kExit, L"E&xit"}});
  popup(L"&Edit", {{kCopy, L"&Copy\tCtrl+C"}, {kPaste, L"&Paste\tCtrl+V"}});
  popup(L"&View", {{kFit, L"&Fit to Window\tF"}, {kActual, L"&Actual Size\t1"}, {kZoomIn, L"Zoom &In\t+"},
                   {kZoomOut, L"Zoom &Out\t-"}, {0, nullptr}, {kNextPage, L"&Next Page\tPgDn"},
                   {kPreviousPage, L"P&revious Page\tPgUp"}});
  popup(L"&Image", {{kRotateLeft, L"Rotate &Left\tCtrl+L"}, {kRotateRight, L"Rotate &Right\tCtrl+R"},
                    {kRotateHalf, L"Rotate 180"}, {kFlipHorizontal, L"Flip &Horizontal\tCtrl+H"},
                    {kFlipVertical, L"Flip &Vertical"}, {0, nullptr}, {kDeskew, L"&Deskew"},
                    {kGray, L"&Gray\tCtrl+G"}});
  return bar;
}

HACCEL BuildAccelerators() {
  ACCEL a[] = {
      {FVIRTKEY | FCONTROL, 'O', kOpen},       {FVIRTKEY | FCONTROL, 'S', kSaveAs},
      {FVIRTKEY | FCONTROL, 'P', kPrint},      {FVIRTKEY | FCONTROL, 'C', kCopy},
      {FVIRTKEY | FCONTROL, 'V', kPaste},      {FVIRTKEY | FCONTROL, 'L', kRotateLeft},
      {FVIRTKEY | FCONTROL, 'R', kRotateRight}, {FVIRTKEY | FCONTROL, 'H', kFlipHorizontal},
      {FVIRTKEY | FCONTROL, 'G', kGray},       {FVIRTKEY, 'F', kFit},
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
      SetImage(nullptr, nullptr);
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
  if (argc > 1) OpenFile(argv[1]);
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
