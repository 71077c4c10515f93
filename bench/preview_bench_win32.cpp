// The Open dialog's preview against the library alone (Windows, runs under
// Wine with a display: tools/with-xvfb.sh).  A 6000 x 4000 24-bit BMP is
// shown by the real preview pane, hosted in a window of this program that
// answers the pane's path query as the common dialog does; the pane's two
// 300 ms timers are fired at once (the same WM_TIMER the system would send),
// so the figures are the work the user waits for: file information, loading
// the structure, decoding, reducing, handing the page over and painting it
// (the icon and the rows paint while a timer runs: timed apart).
// Next to it, the same calls the pane's worker makes, stage by stage, and
// the library alone (IMG_ImageLoadW, IMG_PageScale to the same size).
// One line per figure:
//   name<TAB>median_ms<TAB>reps
// then the ratio the preview is held to.
//   vkr_preview_bench [REPS] [WHAT] [BMP]
// WHAT: all (the default), pane, calls or library, for profiling one part;
// BMP: the file to show (written with the photo when missing, and kept).
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/photo_synth.h"
#include "dialogs/preview.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kSmallWidth = 800, kSmallHeight = 533;  // min(800 / 6000, 600 / 4000) of each side

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return 1000.0 * double(t.QuadPart) / double(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The photo as a BMP file at path.
bool WritePhoto(const std::wstring& path) {
  std::vector<uint8_t> rgb = SynthPhoto(kWidth, kHeight);
  const int32_t stride = int32_t(kWidth * 3);
  IMG_PAGE page = nullptr;
  if (IMG_PageCreateFromMemory(kWidth, kHeight, IMG_PF_BGR24, rgb.data() + size_t(kHeight - 1) * size_t(stride),
                               -stride, uint32_t(rgb.size()), 0, nullptr, &page) != IMG_OK)
    return false;
  IMG_PAGE own = nullptr;
  const bool cloned = IMG_PageClone(page, &own, nullptr) == IMG_OK;
  IMG_PageDestroy(page);
  if (!cloned) return false;
  IMG_PageSetFormatLongParameter(own, 0x464D5420u, 0x424D5020u);  // 'FMT ' = 'BMP '
  IMG_IMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  if (IMG_ImageInsertPage(image, -1, own) != IMG_OK) {
    IMG_PageDestroy(own);
    IMG_ImageDestroy(image);
    return false;
  }
  const uint32_t st = IMG_ImageSaveToFileW(image, reinterpret_cast<const VKR_WCHAR*>(path.c_str()), 1);
  IMG_ImageDestroy(image);
  return !IMG_FAILED(st);
}

// ---- the host of the pane: answers CDM_GETFILEPATH like the dialog ---------

std::wstring g_selected;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == CDM_GETFILEPATH) {
    wchar_t* out = reinterpret_cast<wchar_t*>(lp);
    const size_t room = static_cast<size_t>(wp);
    if (!out || room == 0) return -1;
    const size_t n = g_selected.size() < room - 1 ? g_selected.size() : room - 1;
    wmemcpy(out, g_selected.c_str(), n);
    out[n] = 0;
    return static_cast<LRESULT>(g_selected.size() + 1);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Runs the window thread's messages until done() holds or ms have passed;
// *at: when it first held.  done() is asked after every message the thread
// handled, those the worker sends included (they are handled inside
// PeekMessage), and the thread sleeps between messages as a dialog's message
// loop does.
bool Pump(const std::function<bool()>& done, int ms, double* at) {
  const double end = Now() + ms;
  for (;;) {
    if (done()) {
      *at = Now();
      return true;
    }
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      const bool now = done();  // a sent message handled on the way
      if (now) *at = Now();
      TranslateMessage(&m);
      DispatchMessageW(&m);
      if (now) return true;
      continue;
    }
    if (Now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

// Handles what is pending (painting, mostly); the time it took.
double Settle() {
  const double start = Now();
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  GdiFlush();
  return Now() - start;
}

struct PaneTimes {
  std::vector<double> select, load, decode, paint, total, gaps;
};

// One selection of path shown to the end: false when a stage does not end
// within its time limit.  What the window does while a timer runs (painting
// the icon and the rows) is timed apart: in the dialog it is hidden by the
// timer.
bool ShowOnce(PreviewPane& pane, const std::wstring& path, PaneTimes* t) {
  HWND preview = pane.Preview().Hwnd();
  HWND list = pane.List();
  g_selected = path;
  const double t0 = Now();
  pane.SelectionChanged();
  const double t1 = Now();
  double gaps = Settle();
  // Timer 4096 fires now.
  const double t1b = Now();
  SendMessageW(pane.Hwnd(), WM_TIMER, kTimerLoad, 0);
  // The structure is loaded when the image rows are there (after "Modified").
  double t2 = 0;
  if (!Pump([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 4; }, 20000, &t2)) {
    fprintf(stderr, "no image rows (%d rows, status %08x)\n", int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)),
            unsigned(SendMessageW(pane.Hwnd(), kMsgPreviewStatus, 0, 0)));
    return false;
  }
  gaps += Settle();
  // Timer 4097 fires now.
  const double t2b = Now();
  SendMessageW(pane.Hwnd(), WM_TIMER, kTimerDecode, 0);
  PreviewState s = {};
  double t3 = 0;
  if (!Pump([&] { return SendMessageW(preview, kMsgPreviewState, 0, reinterpret_cast<LPARAM>(&s)) == 2; }, 20000,
            &t3)) {
    fprintf(stderr, "no page shown (status %08x)\n", unsigned(SendMessageW(pane.Hwnd(), kMsgPreviewStatus, 0, 0)));
    return false;
  }
  if (s.width != kSmallWidth || s.height != kSmallHeight) {
    fprintf(stderr, "the preview shows %ux%u\n", s.width, s.height);
    return false;
  }
  // The page's paint, pending since the handover.
  const double paint = Settle();
  t->select.push_back(t1 - t0);
  t->load.push_back(t2 - t1b);
  t->decode.push_back(t3 - t2b);
  t->paint.push_back(paint);
  t->total.push_back((t1 - t0) + (t2 - t1b) + (t3 - t2b) + paint);
  t->gaps.push_back(gaps);
  return true;
}

int VKR_CALL CountTicks(uint32_t, uint32_t, int64_t user) {
  ++*reinterpret_cast<uint64_t*>(static_cast<intptr_t>(user));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 7;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path;
  bool own = false;
  const std::string what = argc > 2 ? argv[2] : "all";
  const bool runPane = what == "all" || what == "pane", runCalls = what == "all" || what == "calls",
             runLibrary = what == "all" || what == "library";
  if (argc > 3) {
    wchar_t given[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, argv[3], -1, given, MAX_PATH);
    path = given;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && !WritePhoto(path)) {
      fprintf(stderr, "cannot write the picture\n");
      return 1;
    }
  } else {
    path = std::wstring(dir) + L"vkr-preview-bench-" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
    if (!WritePhoto(path)) {
      fprintf(stderr, "cannot write the picture\n");
      return 1;
    }
    own = true;
  }
  const VKR_WCHAR* vpath = reinterpret_cast<const VKR_WCHAR*>(path.c_str());

  // ---- the pane, hosted in a window of its own ----
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VKR_PREVIEW_BENCH";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, L"preview", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 500, 760,
                               nullptr, nullptr, wc.hInstance, nullptr);
  if (!frame) fprintf(stderr, "no window (error %lu)\n", GetLastError());
  ShowWindow(frame, SW_SHOW);
  UpdateWindow(frame);
  PaneTimes pane;
  bool paneOk = false;
  {
    PreviewPane p;
    const RECT r = {0, 0, 400, 700};
    if (runPane && frame && p.CreateDock(frame, true, r)) {
      ShowWindow(p.Hwnd(), SW_SHOW);
      p.SetDialog(frame);
      paneOk = true;
      for (int i = 0; i < reps + 1 && paneOk; ++i) {
        PaneTimes* into = &pane;
        PaneTimes warm;
        if (i == 0) into = &warm;  // the first run warms the file cache
        paneOk = ShowOnce(p, path, into);
      }
    }
    if (runPane && !paneOk) fprintf(stderr, "the pane did not show the picture (frame %p, pane %p)\n", (void*)frame, (void*)p.Hwnd());
    p.Shutdown();
    DestroyWindow(p.Hwnd());
  }

  // ---- the worker's calls, stage by stage ----
  std::vector<double> open, decode, reduce, close, draw, worker;
  uint64_t ticks = 0;
  HDC dc = GetDC(frame);
  for (int i = 0; runCalls && i < reps + 1; ++i) {
    IMG_IMAGE image = nullptr;
    const double t0 = Now();
    IMG_ImageCreateEmpty(&image);
    IMG_ImageSetCallback(image, CountTicks, static_cast<int64_t>(reinterpret_cast<intptr_t>(&ticks)));
    const uint32_t loaded = IMG_ImageLoadW(image, vpath, IMG_LOAD_LAZY);
    const double t1 = Now();
    const uint32_t decoded = IMG_ImageDecodePage(image, 0);
    const double t2 = Now();
    IMG_PAGE page = nullptr;
    IMG_ImageGetPage(image, 0, &page);
    uint32_t query = 0;
    IMG_PageGetFormat(page, &query);
    const uint32_t q = IMG_PageScale(reinterpret_cast<IMG_PAGE>(&query), kSmallWidth, kSmallHeight, 1);
    const uint32_t scaled = IMG_PageScale(page, kSmallWidth, kSmallHeight, 1);
    const double t3 = Now();
    IMG_ImageCloseFileData(image);
    const double t4 = Now();
    const VKR_RECT dest = {2, 2, 398, 266}, source = {0, 0, int32_t(kSmallWidth), int32_t(kSmallHeight)};
    const uint32_t drawn = IMG_PageStretchDraw(page, dc, &dest, &source, IMG_DRAW_OVER_BGCOLOR, 1);
    GdiFlush();
    const double t5 = Now();
    IMG_ImageDestroy(image);
    if (IMG_FAILED(loaded) || IMG_FAILED(decoded) || q != IMG_OK || scaled != IMG_OK || IMG_FAILED(drawn)) {
      fprintf(stderr, "stage failed: %08x %08x %08x %08x %08x\n", loaded, decoded, q, scaled, drawn);
      return 1;
    }
    if (i == 0) continue;
    open.push_back(t1 - t0);
    decode.push_back(t2 - t1);
    reduce.push_back(t3 - t2);
    close.push_back(t4 - t3);
    draw.push_back(t5 - t4);
    worker.push_back(t5 - t0);
  }
  ReleaseDC(frame, dc);

  // ---- the library alone ----
  std::vector<double> library;
  for (int i = 0; runLibrary && i < reps + 1; ++i) {
    IMG_IMAGE image = nullptr;
    const double t0 = Now();
    IMG_ImageCreateEmpty(&image);
    const uint32_t loaded = IMG_ImageLoadW(image, vpath, 0);
    IMG_PAGE page = nullptr;
    IMG_ImageGetPage(image, 0, &page);
    const uint32_t scaled = IMG_PageScale(page, kSmallWidth, kSmallHeight, 1);
    const double t1 = Now();
    IMG_ImageDestroy(image);
    if (IMG_FAILED(loaded) || scaled != IMG_OK) {
      fprintf(stderr, "library failed: %08x %08x\n", loaded, scaled);
      return 1;
    }
    if (i > 0) library.push_back(t1 - t0);
  }
  // The same on a thread of its own, the window thread waiting for it as
  // the pane's does: what a worker thread costs by itself.
  std::vector<double> threaded;
  struct Job {
    const VKR_WCHAR* path;
    uint32_t status;
    IMG_IMAGE image;
  } job = {vpath, 0, nullptr};
  auto body = [](void* arg) -> DWORD {
    Job* j = static_cast<Job*>(arg);
    IMG_IMAGE image = nullptr;
    IMG_ImageCreateEmpty(&image);
    const uint32_t loaded = IMG_ImageLoadW(image, j->path, 0);
    IMG_PAGE page = nullptr;
    IMG_ImageGetPage(image, 0, &page);
    const uint32_t scaled = IMG_PageScale(page, kSmallWidth, kSmallHeight, 1);
    j->image = image;
    j->status = IMG_FAILED(loaded) ? loaded : scaled;
    return 0;
  };
  for (int i = 0; runLibrary && i < reps + 1; ++i) {
    const double t0 = Now();
    HANDLE t = CreateThread(nullptr, 0, body, &job, 0, nullptr);
    if (!t) break;
    while (MsgWaitForMultipleObjects(1, &t, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    const double t1 = Now();
    CloseHandle(t);
    IMG_ImageDestroy(job.image);
    job.image = nullptr;
    if (job.status != IMG_OK) {
      fprintf(stderr, "library on a thread failed: %08x\n", job.status);
      return 1;
    }
    if (i > 0) threaded.push_back(t1 - t0);
  }
  DestroyWindow(frame);
  if (own) DeleteFileW(path.c_str());

  auto line = [&](const char* name, const std::vector<double>& v) { printf("%s\t%.2f\t%d\n", name, Median(v), reps); };
  if (paneOk) {
    line("pane_selection_and_icon", pane.select);
    line("pane_structure_and_rows", pane.load);
    line("pane_decode_reduce_handover", pane.decode);
    line("pane_paint", pane.paint);
    line("pane_total", pane.total);
    line("pane_painting_while_the_timers_run", pane.gaps);
  }
  if (runCalls) {
    line("calls_open_structure", open);
    line("calls_decode", decode);
    line("calls_reduce_mode1", reduce);
    line("calls_close_file_data", close);
    line("calls_draw_800x533_to_396x264", draw);
    line("calls_total", worker);
    printf("progress ticks per run\t%llu\n", static_cast<unsigned long long>(ticks / uint64_t(reps + 1)));
  }
  if (runLibrary) {
    line("library_load_and_scale", library);
    line("library_load_and_scale_on_a_thread", threaded);
  }
  if (paneOk && runLibrary)
    printf("ratio pane_total / library_load_and_scale\t%.2f\n", Median(pane.total) / Median(library));
  if (runCalls && runLibrary)
    printf("ratio calls_total / library_load_and_scale\t%.2f\n", Median(worker) / Median(library));
  return (runPane && !paneOk) ? 1 : 0;
}
