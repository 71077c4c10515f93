// The windowing kit: window objects, subclassing, the splitter, the theme
// library.
#include "dialogs/kit.h"

#include <windowsx.h>

namespace {

// Binds C++ objects to windows through a window property, so that a window procedure can find its
// object from the handle. A window made by Create gets its object at its first message, handed
// over through the g_pending list; an existing window gets it in Subclass, which also swaps the
// procedure. Both window procedures end in Route, which offers the message to OnMessage, falls
// back to CallPrevious and detaches the object at WM_NCDESTROY. The splitter is one such object
// and lays out two child windows; Theme resolves the UxTheme functions at run time.
const wchar_t kObjectProp[] = L"VKR_KIT_OBJECT";

// Windows under construction: the object waiting for its window's first
// message, one per thread (creation is synchronous on the creating thread).
struct Pending {
  DWORD thread;
  KitWindow* object;
  Pending* next;
};
SRWLOCK g_pendingLock = SRWLOCK_INIT;
Pending* g_pending = nullptr;

void PushPending(Pending* p) {
  AcquireSRWLockExclusive(&g_pendingLock);
  p->next = g_pending;
  g_pending = p;
  ReleaseSRWLockExclusive(&g_pendingLock);
}

// Takes this thread's pending object (null when none).
KitWindow* TakePending() {
  DWORD me = GetCurrentThreadId();
  KitWindow* found = nullptr;
  AcquireSRWLockExclusive(&g_pendingLock);
  // PushPending adds at the head, so the newest entry of this thread is found first. The entry is
  // merely unlinked: its memory is a local of Create.
  for (Pending** p = &g_pending; *p; p = &(*p)->next) {
    if ((*p)->thread == me) {
      found = (*p)->object;
      *p = (*p)->next;
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_pendingLock);
  return found;
}

// Unlinks by address and does nothing when TakePending already took the entry. The list points at
// locals of Create, so an entry left behind would dangle once Create returns.
void DropPending(Pending* mine) {
  AcquireSRWLockExclusive(&g_pendingLock);
  for (Pending** p = &g_pending; *p; p = &(*p)->next) {
    if (*p == mine) {
      *p = mine->next;
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_pendingLock);
}

}  // namespace

HINSTANCE KitModule() {
  static HINSTANCE module = [] {
    HMODULE m = nullptr;
    // The address of a function finds the module that contains it, be it a program or a DLL. The
    // reference count is left unchanged, so there is no handle to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&KitModule), &m);
    return m;
  }();
  return module;
}

bool KitRegisterClass(const wchar_t* name, UINT style, HBRUSH background, HCURSOR cursor) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(KitModule(), name, &existing)) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = KitWindow::ClassProc;
  wc.hInstance = KitModule();
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  // Another thread may register the same name between the query above and this call, which counts
  // as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

KitWindow::~KitWindow() {
  if (hwnd_) {
    // The object goes first: the window no longer routes to it.
    Unsubclass();
    // Still set here for a window made by Create, since Unsubclass ignores those. The derived part
    // of the object is already gone, so the property and the procedure are taken away before
    // DestroyWindow sends its messages. OnFinalMessage is not called on this path.
    if (hwnd_) {
      RemovePropW(hwnd_, kObjectProp);
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
      DestroyWindow(hwnd_);
      hwnd_ = nullptr;
    }
  }
}

KitWindow* KitWindow::FromHwnd(HWND hwnd) {
  return hwnd ? static_cast<KitWindow*>(GetPropW(hwnd, kObjectProp)) : nullptr;
}

void KitWindow::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  SetPropW(hwnd, kObjectProp, this);
}

HWND KitWindow::Create(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle, const RECT& r, UINT id,
                       const wchar_t* text) {
  if (hwnd_) return nullptr;
  Pending p = {GetCurrentThreadId(), this, nullptr};
  PushPending(&p);
  // For a child window this parameter carries the control id; otherwise it would be a menu handle,
  // so id is dropped.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  HWND h = CreateWindowExW(exStyle, className, text ? text : L"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, menu, KitModule(), nullptr);
  DropPending(&p);  // still there when the window never got a message
  if (!h) {
    hwnd_ = nullptr;
    return nullptr;
  }
  return h;
}

bool KitWindow::Subclass(HWND hwnd) {
  if (hwnd_ || !hwnd) return false;
  // The property must be in place before the procedure is swapped, because SubclassProc finds the
  // object through it. A failed swap undoes both steps.
  Attach(hwnd);
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  subclassed_ = previous_ != nullptr;
  if (!subclassed_) {
    RemovePropW(hwnd, kObjectProp);
    hwnd_ = nullptr;
  }
  return subclassed_;
}

void KitWindow::Unsubclass() {
  if (!hwnd_ || !subclassed_) return;
  // The old procedure goes back only while ours is still the outermost; overwriting a later
  // subclass would cut that one out.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC)) == SubclassProc)
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  RemovePropW(hwnd_, kObjectProp);
  subclassed_ = false;
  previous_ = nullptr;
  hwnd_ = nullptr;
}

void KitWindow::DestroyNow() {
  if (hwnd_ && !subclassed_) DestroyWindow(hwnd_);
}

LRESULT KitWindow::CallPrevious(UINT msg, WPARAM wp, LPARAM lp) {
  if (subclassed_ && previous_) return CallWindowProcW(previous_, hwnd_, msg, wp, lp);
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT KitWindow::Route(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  HWND h = hwnd_;
  if (!OnMessage(msg, wp, lp, &result)) result = CallPrevious(msg, wp, lp);
  // This is the last message a window receives, so the object lets go once it has been handled.
  // OnFinalMessage comes last, and after it nothing but the local result is used.
  if (msg == WM_NCDESTROY) {
    if (subclassed_) {
      Unsubclass();
    } else {
      RemovePropW(h, kObjectProp);
      hwnd_ = nullptr;
    }
    OnFinalMessage();
  }
  return result;
}

LRESULT CALLBACK KitWindow::ClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  KitWindow* w = FromHwnd(hwnd);
  if (!w) {
    w = TakePending();
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    w->Attach(hwnd);
  }
  return w->Route(msg, wp, lp);
}

LRESULT CALLBACK KitWindow::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  KitWindow* w = FromHwnd(hwnd);
  if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
  return w->Route(msg, wp, lp);
}

// ---- splitter ------------------------------------------------------------------

HWND KitSplitter::Create(HWND parent, const RECT& r) {
  KitRegisterClass(L"WTL_SplitterWindow", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                   reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1), LoadCursorW(nullptr, IDC_SIZENS));
  return KitWindow::Create(L"WTL_SplitterWindow", parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, r);
}

void KitSplitter::SetPanes(HWND top, HWND bottom) {
  top_ = top;
  bottom_ = bottom;
  Layout();
}

void KitSplitter::SetPosition(int32_t position) {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  // The upper limit is applied first, so a client area lower than the bar ends at 0 and not below.
  // With a height of 200 the largest position is 196.
  if (position > rc.bottom - kBar) position = rc.bottom - kBar;
  if (position < 0) position = 0;
  position_ = position;
  Layout();
}

void KitSplitter::Layout() {
  if (!Hwnd()) return;
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  if (top_) MoveWindow(top_, 0, 0, rc.right, position_, TRUE);
  if (bottom_) {
    int32_t y = position_ + kBar;
    MoveWindow(bottom_, 0, y, rc.right, rc.bottom > y ? rc.bottom - y : 0, TRUE);
  }
}

bool KitSplitter::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_SIZE:
      SetPosition(position_);
      return true;
    case WM_LBUTTONDOWN:
      dragging_ = true;
      SetCapture(Hwnd());
      return true;
    case WM_MOUSEMOVE:
      // The coordinate is signed, as the captured mouse can be above the window. Half the bar is
      // subtracted to centre it on the pointer: y = 102 gives position 100.
      if (dragging_) SetPosition(GET_Y_LPARAM(lp) - kBar / 2);
      return true;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (dragging_) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this handler;
        // that nested call then finds no drag to end.
        dragging_ = false;
        if (msg == WM_LBUTTONUP) ReleaseCapture();
      }
      return true;
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_DRAWITEM:
      // The panes' notifications go to the splitter's owner.
      *result = SendMessageW(GetParent(Hwnd()), msg, wp, lp);
      return true;
    default:
      return false;
  }
}

const ThemeApi& Theme() {
  static ThemeApi api = [] {
    ThemeApi a = {};
    HMODULE m = LoadLibraryW(L"UxTheme.dll");
    if (m) {
      a.open = reinterpret_cast<decltype(a.open)>(reinterpret_cast<void*>(GetProcAddress(m, "OpenThemeData")));
      a.close = reinterpret_cast<decltype(a.close)>(reinterpret_cast<void*>(GetProcAddress(m, "CloseThemeData")));
      a.drawBackground = reinterpret_cast<decltype(a.drawBackground)>(
          reinterpret_cast<void*>(GetProcAddress(m, "DrawThemeBackground")));
      a.isActive =
          reinterpret_cast<decltype(a.isActive)>(reinterpret_cast<void*>(GetProcAddress(m, "IsThemeActive")));
      // All or nothing: one missing function clears the whole table, so testing a single pointer
      // is enough for a caller.
      if (!a.open || !a.close || !a.drawBackground || !a.isActive) a = ThemeApi{};
    }
    return a;
  }();
  return api;
}
