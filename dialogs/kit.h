// The dialogs' windowing kit: one object per window, attached while the
// window is being created or by subclassing an existing window, with every
// message the object does not handle passed to the window's previous
// procedure; the horizontal splitter; GDI objects released by their owners.
//
// Contents
//   KitWindow        the window object: create, subclass, message routing
//   KitRegisterClass the kit's window classes
//   KitSplitter      two panes above each other with a draggable bar
//   GdiObject        a GDI object deleted with its owner
//   theme            UxTheme.dll loaded at run time
#ifndef VKR_DIALOGS_KIT_H
#define VKR_DIALOGS_KIT_H

#include <windows.h>

#include <stdint.h>

class KitWindow {
 public:
  KitWindow() = default;
  KitWindow(const KitWindow&) = delete;
  KitWindow& operator=(const KitWindow&) = delete;
  virtual ~KitWindow();

  HWND Hwnd() const { return hwnd_; }
  // A window of a class registered by KitRegisterClass, attached to this
  // object from its very first message (through the kit's list of windows
  // under construction).  Null on failure.
  HWND Create(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle, const RECT& r, UINT id = 0,
              const wchar_t* text = nullptr);
  // Routes the messages of an existing window through this object first.
  bool Subclass(HWND hwnd);
  // Gives the window back its previous procedure (subclassed windows).
  void Unsubclass();
  // Destroys the window when it still exists.
  void DestroyNow();

  // The object attached to a window, or null.
  static KitWindow* FromHwnd(HWND hwnd);
  // The procedure of every kit class.
  static LRESULT CALLBACK ClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  // Handles a message; return false to pass it on to the previous procedure
  // (or DefWindowProc).
  virtual bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) = 0;
  // After WM_NCDESTROY; the window is gone.
  virtual void OnFinalMessage() {}
  LRESULT CallPrevious(UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Route(UINT msg, WPARAM wp, LPARAM lp);
  void Attach(HWND hwnd);

  HWND hwnd_ = nullptr;
  WNDPROC previous_ = nullptr;  // subclassed: the window's own procedure
  bool subclassed_ = false;
};

// Registers a kit class in the library's module (once per process; later
// calls answer true).  background: a system colour index + 1 or a brush.
bool KitRegisterClass(const wchar_t* name, UINT style, HBRUSH background, HCURSOR cursor);

// The library's module handle.
HINSTANCE KitModule();

// Two panes above each other (window class "WTL_SplitterWindow"), the bar
// between them dragged with the mouse.  The position is the upper pane's
// height in pixels.
class KitSplitter final : public KitWindow {
 public:
  HWND Create(HWND parent, const RECT& r);
  void SetPanes(HWND top, HWND bottom);
  void SetPosition(int32_t position);
  int32_t Position() const { return position_; }
  static constexpr int32_t kBar = 4;

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void Layout();
  HWND top_ = nullptr, bottom_ = nullptr;
  int32_t position_ = 0;
  bool dragging_ = false;
};

// A GDI object deleted with its owner.
template <typename H>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(H h) : h_(h) {}
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  ~GdiObject() { Reset(); }
  void Reset(H h = nullptr) {
    if (h_) DeleteObject(h_);
    h_ = h;
  }
  H Get() const { return h_; }

 private:
  H h_ = nullptr;
};

// UxTheme.dll, loaded once by name; all null when it is missing.
struct ThemeApi {
  HANDLE(WINAPI* open)(HWND, LPCWSTR);
  HRESULT(WINAPI* close)(HANDLE);
  HRESULT(WINAPI* drawBackground)(HANDLE, HDC, int, int, const RECT*, const RECT*);
  BOOL(WINAPI* isActive)();
};
const ThemeApi& Theme();

#endif
