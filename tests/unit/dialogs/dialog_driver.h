// Driving the real dialogs as a user would: the dialog runs modally on the
// test's thread while a driver thread waits for its window, works its
// controls through window messages, reads what they show and presses OK or
// Cancel.  Every run has a time limit; on overrun the driver cancels the
// dialog and the run fails.
#ifndef VKR_TESTS_DIALOGS_DIALOG_DRIVER_H
#define VKR_TESTS_DIALOGS_DIALOG_DRIVER_H

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dialog_test {

// A top-level window of the thread with this class (visible ones only when
// visible is set), or null.
HWND FindThreadWindow(DWORD thread, const wchar_t* cls, bool visible);
// The first descendant of parent with this class, or null.
HWND FindDescendant(HWND parent, const wchar_t* cls);
// Polls until pred() holds or ms have passed.
bool WaitFor(const std::function<bool()>& pred, int ms);

std::wstring WindowText(HWND h);
// Rows of a report list view: "label=value" per row.
std::wstring ListRow(HWND list, int row, int column);
int ListCount(HWND list);

// Selects the shell view's item named name (as a click would).
bool SelectInShellView(HWND frame, const wchar_t* name);
// Text of the file-name field.
std::wstring FileNameField(HWND frame);
void TypeFileName(HWND frame, const wchar_t* name);
// Chooses the file-type entry index (0-based) as a user picking it.
bool ChooseFileType(HWND frame, int index);
void PressOk(HWND frame);
void PressCancel(HWND frame);

struct DialogRun {
  HWND frame = nullptr;
  DWORD thread = 0;
  std::atomic<bool> timedOut{false};
};

// Runs show() on this thread and driver(run) on a driver thread once the
// dialog's frame is visible.  Returns show()'s status.  The driver must
// press OK or Cancel; after limitMs the dialog is cancelled.
uint32_t RunDialog(const std::function<uint32_t()>& show, const std::function<void(DialogRun&)>& driver, int limitMs,
                   bool* timedOut);

}  // namespace dialog_test

#endif
