// The dialog driver.
#include "unit/dialogs/dialog_driver.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

namespace dialog_test {

namespace {

// Finds windows by class name and works them through window messages, with a Find record carrying
// the query into the enumeration callback and the match back out. RunDialog keeps the modal dialog
// on the calling thread, whose message loop has to answer, while a second thread waits for the
// frame, hands it to the driver and then watches for the end. Reads and selections are sent and
// wait for their answer; OK and Cancel are posted, so the driver does not block while the dialog
// closes.
struct Find {
  const wchar_t* cls;
  bool visible;
  HWND found;
};

BOOL CALLBACK Match(HWND h, LPARAM lp) {
  Find* f = reinterpret_cast<Find*>(lp);
  wchar_t c[64];
  if (GetClassNameW(h, c, 64) && wcscmp(c, f->cls) == 0 && (!f->visible || IsWindowVisible(h))) {
    // Returning FALSE ends the enumeration, so the first match wins; without one, found stays
    // null.
    f->found = h;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindThreadWindow(DWORD thread, const wchar_t* cls, bool visible) {
  Find f = {cls, visible, nullptr};
  EnumThreadWindows(thread, Match, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND FindDescendant(HWND parent, const wchar_t* cls) {
  Find f = {cls, false, nullptr};
  // The enumeration also descends into nested children, and hidden ones match as well.
  EnumChildWindows(parent, Match, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    Sleep(20);
  }
  // One last look after the deadline catches a change during the final sleep and gives a limit of
  // 0 ms one try.
  return pred();
}

std::wstring WindowText(HWND h) {
  wchar_t t[1024] = {};
  SendMessageW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(t));
  return t;
}

std::wstring ListRow(HWND list, int row, int column) {
  wchar_t t[512] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = t;
  item.cchTextMax = 512;
  // The list view writes through this pointer, so it must belong to the same process.
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return t;
}

int ListCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

bool SelectInShellView(HWND frame, const wchar_t* name) {
  HWND view = FindDescendant(frame, L"SHELLDLL_DefView");
  HWND list = view ? FindDescendant(view, WC_LISTVIEWW) : nullptr;
  if (!list) return false;
  const int n = ListCount(list);
  for (int i = 0; i < n; ++i) {
    std::wstring text = ListRow(list, i, 0);
    // The view may hide known extensions.
    std::wstring want = name;
    // The shown text must be the name without its last extension: "a.b" stands for "a.b.tif", but
    // "a" does not, because another dot follows.
    const bool hiddenExtension = want.compare(0, text.size(), text) == 0 && want.size() > text.size() &&
                                 want[text.size()] == L'.' && want.find(L'.', text.size() + 1) == std::wstring::npos;
    if (text == want || hiddenExtension) {
      LVITEMW none = {};
      none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      // Item -1 addresses all items; clearing them first leaves just the wanted one selected.
      SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
      LVITEMW item = {};
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      item.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
      return true;
    }
  }
  return false;
}

std::wstring FileNameField(HWND frame) {
  wchar_t t[1024] = {};
  SendMessageW(frame, CDM_GETSPEC, 1024, reinterpret_cast<LPARAM>(t));
  return t;
}

void TypeFileName(HWND frame, const wchar_t* name) {
  SendMessageW(frame, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(name));
}

bool ChooseFileType(HWND frame, int index) {
  HWND types = GetDlgItem(frame, cmb1);
  if (!types) return false;
  if (SendMessageW(types, CB_SETCURSEL, index, 0) == CB_ERR) return false;
  // CB_SETCURSEL does not notify the parent, so the messages that a user's choice would cause are
  // sent by hand.
  SendMessageW(frame, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
  SendMessageW(frame, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
  return true;
}

void PressOk(HWND frame) {
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));
}

void PressCancel(HWND frame) {
  PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(frame, IDCANCEL)));
}

uint32_t RunDialog(const std::function<uint32_t()>& show, const std::function<void(DialogRun&)>& driver, int limitMs,
                   bool* timedOut) {
  DialogRun run;
  run.thread = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread t([&] {
    if (WaitFor([&] { return (run.frame = FindThreadWindow(run.thread, L"#32770", true)) != nullptr; }, limitMs)) {
      // Let the dialog settle (first layout, the panel shown).
      WaitFor([&] { return FindThreadWindow(run.thread, L"VKR_DOCKWINDOW", true) != nullptr; }, 2000);
      if (getenv("VKR_DIALOG_TRACE")) fprintf(stderr, "driver: frame %p\n", (void*)run.frame);
      driver(run);
      if (getenv("VKR_DIALOG_TRACE")) fprintf(stderr, "driver: done\n");
    }
    // This wait starts afresh after the driver returns, so a run can last longer than limitMs. It
    // also covers the case where no frame appeared and the driver was skipped.
    const bool closed = WaitFor([&] { return done.load(); }, limitMs);
    if (!closed) {
      run.timedOut = true;
      // Searched again, hidden windows included, since run.frame may be null.
      HWND f = FindThreadWindow(run.thread, L"#32770", false);
      if (f) PressCancel(f);
    }
  });
  const uint32_t st = show();
  done = true;
  // The thread uses run and done by reference, so it must end before they go out of scope.
  t.join();
  if (timedOut) *timedOut = run.timedOut;
  return st;
}

}  // namespace dialog_test
