// The dock window.
#include "dialogs/dock.h"

#include <windowsx.h>

namespace {

const wchar_t kDockClass[] = L"VKR_DOCKWINDOW";

bool RegisterDockClass() {
  UINT style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&v);
#pragma GCC diagnostic pop
  BOOL shadow = FALSE;
  if ((v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1)) &&
      SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow)
    style |= CS_DROPSHADOW;
  return KitRegisterClass(kDockClass, style, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                          LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace

bool DockWindow::CreateDock(HWND owner, bool child, const RECT& r) {
  if (!RegisterDockClass()) return false;
  child_ = child;
  DWORD style = child ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)
                      : (WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
  if (!Create(kDockClass, owner, style, child ? 0 : WS_EX_TOOLWINDOW, r)) return false;
  return CreateContent();
}

void DockWindow::SetMainChild(HWND child) {
  main_ = child;
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  SendMessageW(Hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
}

void DockWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Hwnd(), &ps);
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  HBRUSH frame = GetSysColorBrush(enabled_ ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  FrameRect(dc, &rc, frame);
  if (!child_) {
    InflateRect(&rc, -1, -1);
    FrameRect(dc, &rc, frame);
  }
  EndPaint(Hwnd(), &ps);
}

bool DockWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (OnContentMessage(msg, wp, lp, result)) return true;
  switch (msg) {
    case WM_NCHITTEST: {
      *result = HTCLIENT;
      if (child_) return true;
      RECT wr;
      GetWindowRect(Hwnd(), &wr);
      const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      if (x < wr.left || x >= wr.right || y < wr.top || y >= wr.bottom) {
        *result = HTNOWHERE;
        return true;
      }
      switch (side_) {
        case kDockLeft:
          if (x < wr.left + 3) *result = HTLEFT;
          break;
        case kDockRight:
          if (x >= wr.right - 3) *result = HTRIGHT;
          break;
        case kDockTop:
          if (y <= wr.top + 3) *result = HTTOP;
          break;
        default:
          if (y >= wr.bottom - 3) *result = HTBOTTOM;
          break;
      }
      return true;
    }
    case WM_GETMINMAXINFO: {
      MINMAXINFO* mm = reinterpret_cast<MINMAXINFO*>(lp);
      mm->ptMinTrackSize.x = 100;
      mm->ptMinTrackSize.y = 100;
      return true;
    }
    case WM_SIZE:
      if (main_) {
        const int inset = child_ ? 1 : 2;
        int w = LOWORD(lp) - 2 * inset, h = HIWORD(lp) - 2 * inset;
        MoveWindow(main_, inset, inset, w > 0 ? w : 0, h > 0 ? h : 0, TRUE);
      }
      return true;
    case WM_PAINT:
      Paint();
      return true;
    case WM_ERASEBKGND:
      if (!main_) {
        RECT rc;
        GetClientRect(Hwnd(), &rc);
        InflateRect(&rc, -2, -2);
        FillRect(reinterpret_cast<HDC>(wp), &rc, GetSysColorBrush(enabled_ ? COLOR_WINDOW : COLOR_3DFACE));
      }
      *result = 1;
      return true;
    case WM_SETFOCUS:
      if (main_) SetFocus(main_);
      return true;
    case WM_ACTIVATE:
      if (main_) SendMessageW(main_, kMsgContentActivate, wp, lp);
      return false;
    default:
      return false;
  }
}
