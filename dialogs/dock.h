// The dock window (window class "VKR_DOCKWINDOW"): the frame the dialogs'
// panels live in, glued to a side of the common dialog, with sizing at the
// edge away from the dialog.  The panes (preview, options) derive from it:
// the pane's window is the dock window, its main child fills it.
#ifndef VKR_DIALOGS_DOCK_H
#define VKR_DIALOGS_DOCK_H

#include <windows.h>

#include <stdint.h>

#include "dialogs/kit.h"

// Forwarded activation of the dock window to its main child.
constexpr UINT kMsgContentActivate = 0x8006;

enum DockSide : int32_t { kDockLeft = 0, kDockRight = 1, kDockTop = 2, kDockBottom = 3 };

class DockWindow : public KitWindow {
 public:
  // As a popup owned by owner, or as a child of it.  Then the content is
  // made (CreateContent).  False on failure.
  bool CreateDock(HWND owner, bool child, const RECT& r);
  // The content's main child window, which fills the dock window.
  void SetMainChild(HWND child);
  HWND MainChild() const { return main_; }
  bool IsChild() const { return child_; }
  int32_t Side() const { return side_; }

  // ---- content ----
  virtual bool CreateContent() = 0;
  // Layout values (three, -1 = the content's default).
  virtual void SetLayout(const int32_t values[3]) = 0;
  virtual void GetLayout(int32_t values[3]) = 0;

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  // Messages of the content, before the dock window's own handling.
  virtual bool OnContentMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) { return false; }
  void SetSide(int32_t side) { side_ = side; }
  bool Enabled() const { return enabled_; }
  void SetEnabledFlag(bool e) { enabled_ = e; }

 private:
  void Paint();
  HWND main_ = nullptr;
  int32_t side_ = kDockBottom;
  bool child_ = false;
  bool enabled_ = true;
};

#endif
