// PreviewPane, the Open dialog's panel: the selected file as a picture
// above a two-column information list, loaded and decoded on a worker
// thread of the pane's own after short timers, so that browsing a folder
// never waits for a file.
#ifndef VKR_DIALOGS_PREVIEW_H
#define VKR_DIALOGS_PREVIEW_H

#include <windows.h>

#include <commctrl.h>

#include <stdint.h>

#include <atomic>

#include "dialogs/dock.h"
#include "dialogs/kit.h"
#include "vkrlib30.h"

// Worker to window, sent: wParam 1 about to load (the answer decides),
// 2 structure loaded, 3 decode failed, 4 preview ready, 5 load failed.
constexpr UINT kMsgWorker = WM_APP + 13;
// Preview control query: 0 nothing shown, 1 an icon, 2 a page; lParam (may
// be null) a PreviewState* filled for a page.
constexpr UINT kMsgPreviewState = 0x8120;
struct PreviewState {
  uint32_t width, height, format;
};
// Pane query: the status of the last load or decode.
constexpr UINT kMsgPreviewStatus = 0x8121;

constexpr UINT_PTR kTimerLoad = 4096;
constexpr UINT_PTR kTimerDecode = 4097;
// While the structure is read the list's drawing is held, this long at most.
constexpr UINT_PTR kTimerRows = 4098;
constexpr UINT kRowsHoldMs = 100;
constexpr uint32_t kPathChars = 772;
// The progress bar follows the decode at most once per this many ms.
constexpr uint64_t kBarIntervalMs = 15;

// The picture area: a page (owned), or the file's shell icon, or nothing;
// a progress bar along its bottom edge.
class PreviewControl final : public KitWindow {
 public:
  ~PreviewControl() override;
  HWND Create(HWND parent);
  void TakePage(IMG_PAGE page);
  void ShowIcon(const wchar_t* path);
  void Drop();
  HWND Progress() const { return progress_; }

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  bool PictureRect(RECT* r) const;
  IMG_PAGE page_ = nullptr;
  HICON icon_ = nullptr;
  SIZE iconSize_ = {0, 0};
  HWND progress_ = nullptr;
};

class PreviewPane final : public DockWindow {
 public:
  ~PreviewPane() override;
  bool CreateContent() override;
  void SetLayout(const int32_t values[3]) override;
  void GetLayout(int32_t values[3]) override;
  // The common dialog's frame, asked for the selected path.
  void SetDialog(HWND frame) { frame_ = frame; }
  void SelectionChanged();
  // Ends the worker (cancel, quit, wait for it) and releases the events.
  void Shutdown();
  HWND List() const { return list_; }
  PreviewControl& Preview() { return preview_; }

 protected:
  bool OnContentMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  static DWORD WINAPI WorkerMain(void* self);
  static int VKR_CALL Progress(uint32_t position, uint32_t total, int64_t user);
  void Worker();
  void LoadStage();
  void DecodeStage();
  LRESULT FromWorker(WPARAM code);
  int32_t AddRow(const wchar_t* label, const wchar_t* value);
  void AddFileRows();
  void AddImageRows();
  void WriteStatus(uint32_t status);
  // The list's drawing held while rows go in (until ShowRows or kRowsHoldMs).
  void HoldRows();
  void ShowRows();
  void ApplyLayout();
  bool CustomDraw(NMLVCUSTOMDRAW* cd, LRESULT* result);

  KitSplitter splitter_;
  PreviewControl preview_;
  HWND list_ = nullptr;
  HWND frame_ = nullptr;
  int32_t statusRow_ = -1;
  wchar_t selected_[kPathChars] = {};
  wchar_t loading_[kPathChars] = {};
  IMG_IMAGE image_ = nullptr;
  uint32_t lastStatus_ = 0;
  int32_t layout_[3] = {-1, -1, -1};
  // Selections counted by the window; a worker result of an older one is
  // discarded.
  uint32_t generation_ = 0, loadGeneration_ = 0;
  bool closing_ = false;
  bool rowsHeld_ = false;
  // Progress of the running stage (worker thread).
  uint32_t stage_ = 0, stages_ = 1;
  int32_t lastBar_ = -1;  // the position last posted to the bar
  uint64_t lastBarAt_ = 0;  // when (GetTickCount64)
  int32_t barWidth_ = 1;
  // Set and cleared with the cancel event, read by the progress callback.
  std::atomic<bool> cancelled_{false};
  HANDLE thread_ = nullptr;
  HANDLE cancel_ = nullptr, load_ = nullptr, decode_ = nullptr, quit_ = nullptr, quitAck_ = nullptr;
};

#endif
