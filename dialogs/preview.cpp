// The preview pane: picture control, information list, worker thread.
#include "dialogs/preview.h"

#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "vkrsdk30.h"

namespace {

// Shows the file selected in the dialog as an icon first, then as rows of properties, then as a
// decoded picture. SelectionChanged starts a timer whose expiry wakes the worker thread; LoadStage
// reads the structure, a second timer leads to DecodeStage, and the finished page ends in
// PreviewControl. The worker reports through kMsgWorker with SendMessage, so it stands still while
// FromWorker runs on the window's thread, and that is what lets both use image_, loading_ and
// lastStatus_ without a lock. A generation number rejects results of an earlier selection.
// Shutdown must end the worker before the windows and events go.
const wchar_t kPreviewClass[] = L"VKR_IMG_PREVIEW";
// A page beyond either limit is reduced by DecodeStage to fit 800 by 600; one of exactly 1600 by
// 1200 is kept as it is.
constexpr uint32_t kMaxPreviewWidth = 1600, kMaxPreviewHeight = 1200;

// Widens byte by byte to the character of the same value and cuts the text to size - 1 characters.
// Without the unsigned cast a byte such as 0xE9 could be sign-extended to 0xFFE9. size must be at
// least 1.
void ToWide(const char* s, wchar_t* out, size_t size) {
  size_t n = 0;
  for (; s[n] && n + 1 < size; ++n) out[n] = static_cast<wchar_t>(static_cast<unsigned char>(s[n]));
  out[n] = 0;
}

}  // namespace

// ---- preview control -------------------------------------------------------------

PreviewControl::~PreviewControl() { Drop(); }

HWND PreviewControl::Create(HWND parent) {
  KitRegisterClass(kPreviewClass, CS_HREDRAW | CS_VREDRAW, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                   LoadCursorW(nullptr, IDC_ARROW));
  RECT r = {0, 0, 10, 10};
  HWND h = KitWindow::Create(kPreviewClass, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_STATICEDGE, r);
  if (!h) return nullptr;
  // Created hidden; Progress shows the bar at the first tick of a stage. The size is a placeholder
  // until WM_SIZE places it.
  progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 10, 10, h, nullptr, KitModule(), nullptr);
  return h;
}

// The control owns its page and its icon. TakePage and ShowIcon both begin here, so at most one of
// the two is set.
void PreviewControl::Drop() {
  if (page_) IMG_PageDestroy(page_);
  page_ = nullptr;
  if (icon_) DestroyIcon(icon_);
  icon_ = nullptr;
}

// Takes ownership of the page, which Drop later destroys.
void PreviewControl::TakePage(IMG_PAGE page) {
  Drop();
  page_ = page;
  uint32_t bg = 0;
  // A background value beyond the 24 colour bits is replaced with the window colour, the one
  // WM_ERASEBKGND fills with around the picture.
  if (IMG_PageGetBgColor(page, &bg) == IMG_OK && bg > 0xFFFFFFu) IMG_PageSetBgColor(page, GetSysColor(COLOR_WINDOW));
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

void PreviewControl::ShowIcon(const wchar_t* path) {
  Drop();
  SHFILEINFOW info = {};
  if (SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_ICON) && info.hIcon) {
    // The icon from SHGetFileInfo belongs to the caller; Drop destroys it.
    icon_ = info.hIcon;
    ICONINFO ii = {};
    iconSize_ = SIZE{32, 32};
    if (GetIconInfo(icon_, &ii)) {
      BITMAP bm = {};
      if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) iconSize_ = SIZE{bm.bmWidth, bm.bmHeight};
      // GetIconInfo makes new bitmaps for its caller, so both are deleted here. A monochrome icon
      // has no colour bitmap and keeps the size of 32 by 32.
      if (ii.hbmColor) DeleteObject(ii.hbmColor);
      if (ii.hbmMask) DeleteObject(ii.hbmMask);
    }
  }
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

// Centres the page with a margin of 2 pixels a side, shrinking it in proportion when needed but
// not enlarging it. A page of 1000 by 500 in a client area of 204 by 204 has 200 by 200 to use;
// the width ratio 5 beats 2.5, so it becomes 200 by 100 at left 2, top 52. Returns false and
// leaves the rectangle unset without a page or without room.
bool PreviewControl::PictureRect(RECT* r) const {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  if (page_) {
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page_, &w, &h);
    const int aw = rc.right - 4, ah = rc.bottom - 4;
    if (!w || !h || aw <= 0 || ah <= 0) return false;
    int dw = static_cast<int>(w), dh = static_cast<int>(h);
    if (dw > aw || dh > ah) {
      if (static_cast<double>(w) / aw >= static_cast<double>(h) / ah) {
        dw = aw;
        dh = MulDiv(static_cast<int>(h), aw, static_cast<int>(w));
      } else {
        dh = ah;
        dw = MulDiv(static_cast<int>(w), ah, static_cast<int>(h));
      }
    }
    // A very long, thin page can round to 0 in one direction; one pixel stays visible.
    if (dw < 1) dw = 1;
    if (dh < 1) dh = 1;
    r->left = (rc.right - dw) / 2;
    r->top = (rc.bottom - dh) / 2;
    r->right = r->left + dw;
    r->bottom = r->top + dh;
    return true;
  }
  return false;
}

bool PreviewControl::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_SIZE:
      // Keeps the bar in the bottom 10 pixels: a height of 200 puts it at y = 190.
      MoveWindow(progress_, 0, HIWORD(lp) > 10 ? HIWORD(lp) - 10 : 0, LOWORD(lp), 10, TRUE);
      return false;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      RECT rc, pic;
      GetClientRect(Hwnd(), &rc);
      uint32_t format = 0;
      if (page_) IMG_PageGetFormat(page_, &format);
      const int saved = SaveDC(dc);
      // The picture's area is left out so that it does not flash before WM_PAINT draws over it. A
      // vector page gets its whole background filled. RestoreDC removes the clipping again.
      if (format != IMG_PF_VECTOR && PictureRect(&pic)) ExcludeClipRect(dc, pic.left, pic.top, pic.right, pic.bottom);
      FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
      RestoreDC(dc, saved);
      *result = 1;
      return true;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Hwnd(), &ps);
      RECT rc, pic;
      GetClientRect(Hwnd(), &rc);
      if (page_ && PictureRect(&pic)) {
        uint32_t w = 0, h = 0;
        IMG_PageGetSize(page_, &w, &h);
        VKR_RECT dest = {pic.left, pic.top, pic.right, pic.bottom};
        VKR_RECT source = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        IMG_PageStretchDraw(page_, dc, &dest, &source, IMG_DRAW_OVER_BGCOLOR, 1);
      } else if (icon_) {
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        DrawIconEx(dc, (rc.right - iconSize_.cx) / 2, (rc.bottom - iconSize_.cy) / 2, icon_, iconSize_.cx,
                   iconSize_.cy, 0, nullptr, DI_NORMAL);
      }
      EndPaint(Hwnd(), &ps);
      return true;
    }
    case kMsgPreviewState: {
      // Answers 2 for a page, 1 for an icon and 0 for neither. The structure is optional and is
      // filled just for a page.
      PreviewState* s = reinterpret_cast<PreviewState*>(lp);
      if (page_) {
        if (s) {
          IMG_PageGetSize(page_, &s->width, &s->height);
          IMG_PageGetFormat(page_, &s->format);
        }
        *result = 2;
      } else {
        *result = icon_ ? 1 : 0;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- pane ------------------------------------------------------------------------

PreviewPane::~PreviewPane() {
  // The worker uses image_, so it has to end before the image is destroyed.
  Shutdown();
  if (image_) IMG_ImageDestroy(image_);
  image_ = nullptr;
}

bool PreviewPane::CreateContent() {
  SetSide(kDockRight);
  // The cancel and quit events are manual-reset and stay signalled; load_ and decode_ are
  // auto-reset, so one signal starts one stage.
  cancel_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  load_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  decode_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  quitAck_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!cancel_ || !load_ || !decode_ || !quit_ || !quitAck_) return false;
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  if (!splitter_.Create(Hwnd(), rc)) return false;
  if (!preview_.Create(splitter_.Hwnd())) return false;
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                          0, 0, 10, 10, splitter_.Hwnd(), nullptr, KitModule(), nullptr);
  if (!list_) return false;
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
               LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  // A provisional width; ApplyLayout sets the real ones below.
  col.cx = 60;
  col.pszText = const_cast<wchar_t*>(L"Parameter");
  SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  col.pszText = const_cast<wchar_t*>(L"Value");
  SendMessageW(list_, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
  splitter_.SetPanes(preview_.Hwnd(), list_);
  SetMainChild(splitter_.Hwnd());
  ApplyLayout();
  // Started last, because the worker uses the events and windows created above. When a step fails,
  // Shutdown releases the events made so far.
  thread_ = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
  return thread_ != nullptr;
}

// Runs from WM_DESTROY and again from the destructor; the second pass finds the thread and the
// events already null. closing_ is set first, so that FromWorker refuses whatever the worker still
// sends.
void PreviewPane::Shutdown() {
  closing_ = true;
  if (Hwnd()) {
    KillTimer(Hwnd(), kTimerLoad);
    KillTimer(Hwnd(), kTimerDecode);
    KillTimer(Hwnd(), kTimerRows);
  }
  if (thread_) {
    cancelled_ = true;
    SetEvent(cancel_);
    SetEvent(quit_);
    // The worker may be sending to this thread's windows: their messages
    // are answered (with "discard") while waiting.
    for (;;) {
      DWORD r = MsgWaitForMultipleObjects(1, &quitAck_, FALSE, INFINITE, QS_SENDMESSAGE);
      if (r != WAIT_OBJECT_0 + 1) break;
      MSG m;
      // PeekMessage delivers the waiting sent messages although it removes nothing from the queue.
      // Without it the worker would hang in SendMessage and this loop would wait for it for ever.
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // The worker sends nothing after quitAck_, so a plain wait is enough here. The events are
    // closed after it, since the thread waits on them.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  for (HANDLE* h : {&cancel_, &load_, &decode_, &quit_, &quitAck_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

void PreviewPane::SetLayout(const int32_t values[3]) {
  for (int i = 0; i < 3; ++i) layout_[i] = values[i];
  ApplyLayout();
}

void PreviewPane::ApplyLayout() {
  if (!splitter_.Hwnd()) return;
  RECT rc;
  GetClientRect(splitter_.Hwnd(), &rc);
  int32_t pos = layout_[0];
  // -1 stands for a default: the smaller of the width and half the height. An area of 240 by 600
  // gives 240, a square picture pane; 300 by 400 gives 200.
  if (pos == -1) pos = rc.right < rc.bottom / 2 ? rc.right : rc.bottom / 2;
  splitter_.SetPosition(pos);
  RECT lc;
  GetClientRect(list_, &lc);
  if (layout_[1] == -1) {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, lc.right / 3);
    // The second column takes the remainder, so rounding loses no pixel: a width of 200 splits
    // into 66 and 134.
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, lc.right - lc.right / 3);
  } else {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, layout_[1]);
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, layout_[2]);
  }
}

// Reads the current state in the order SetLayout takes it: splitter position, then the two column
// widths.
void PreviewPane::GetLayout(int32_t values[3]) {
  values[0] = splitter_.Position();
  values[1] = static_cast<int32_t>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
  values[2] = static_cast<int32_t>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 1, 0));
}

void PreviewPane::SelectionChanged() {
  if (!frame_ || closing_) return;
  wchar_t path[kPathChars] = {};
  SendMessageW(frame_, CDM_GETFILEPATH, kPathChars - 1, reinterpret_cast<LPARAM>(path));
  path[kPathChars - 1] = 0;
  // The buffer starts out zeroed, so an unanswered request also ends here. The pane then keeps
  // what it shows.
  if (!path[0]) return;
  KillTimer(Hwnd(), kTimerLoad);
  KillTimer(Hwnd(), kTimerDecode);
  // The flag stops the worker at its next progress tick, and the new generation makes FromWorker
  // reject a stage that finishes anyway. Both stay in force until the next load begins.
  cancelled_ = true;
  SetEvent(cancel_);
  ++generation_;
  // Drawing has to be switched on again before the list is emptied, as the previous file may have
  // left it held.
  ShowRows();
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  statusRow_ = -1;
  // Stored apart from loading_, which the worker may still be reading; FromWorker copies it over
  // when the next load starts.
  wcscpy(selected_, path);
  preview_.ShowIcon(path);
  // Each further selection restarts the 300 ms, so running through a list with the arrow keys
  // loads nothing until the user pauses.
  SetTimer(Hwnd(), kTimerLoad, 300, nullptr);
}

void PreviewPane::HoldRows() {
  if (rowsHeld_) return;
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  rowsHeld_ = true;
  SetTimer(Hwnd(), kTimerRows, kRowsHoldMs, nullptr);
}

void PreviewPane::ShowRows() {
  if (!rowsHeld_) return;
  KillTimer(Hwnd(), kTimerRows);
  rowsHeld_ = false;
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  // Turning drawing back on does not repaint what changed in the meantime, so the list is
  // invalidated.
  InvalidateRect(list_, nullptr, TRUE);
}

// Appends a row by inserting at the current item count; returns its index, or a negative number
// when the insertion fails.
int32_t PreviewPane::AddRow(const wchar_t* label, const wchar_t* value) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<wchar_t*>(label);
  int row = static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return row;
  item.iSubItem = 1;
  item.pszText = const_cast<wchar_t*>(value);
  SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return row;
}

// Gives three rows for a file (Name, File Size, Modified) and four for a folder. WriteStatus
// depends on these counts, so a row added here must be matched there.
void PreviewPane::AddFileRows() {
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(loading_, &fd);
  if (f == INVALID_HANDLE_VALUE) return;
  FindClose(f);
  AddRow(L"Name", fd.cFileName);
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    AddRow(L"Type", L"Folder");
    AddRow(L"Path", loading_);
  } else {
    wchar_t size[64];
    // The size comes in two halves of 32 bits: high 1 and low 0 make 4294967296 bytes.
    const unsigned long long bytes = (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    swprintf(size, 64, L"%llu byte(s)", bytes);
    AddRow(L"File Size", size);
  }
  FILETIME local;
  SYSTEMTIME st;
  char date[64] = "", time[64] = "";
  if (FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st)) {
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 64);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 64);
  }
  char both[130];
  snprintf(both, sizeof both, "%s %s", date, time);
  wchar_t w[130];
  ToWide(both, w, 130);
  AddRow(L"Modified", w);
}

void PreviewPane::AddImageRows() {
  IMG_PAGE page = nullptr;
  if (IMG_ImageGetPage(image_, 0, &page) != IMG_OK || !page) return;
  uint32_t id = 0;
  if (IMG_PageGetFormatLongParameter(page, 0x464D5420u, &id) != IMG_OK) {
    MessageBeep(MB_OK);
    return;
  }
  // The calls below take the format's index in the library's list, not its id, so the list is
  // searched for the id.
  int32_t index = -1;
  const uint32_t n = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < n && index < 0; ++i) {
    uint32_t fid = 0;
    if (IMG_GetFormatID(i, &fid) == IMG_OK && fid == id) index = static_cast<int32_t>(i);
  }
  if (index < 0) return;
  VKR_WCHAR text[256];
  IMG_GetFormatDescriptionW(static_cast<uint32_t>(index), text, 256);
  AddRow(L"File Type", reinterpret_cast<const wchar_t*>(text));
  // This empty row has index 4, after the three file rows and File Type. WriteStatus puts a
  // decoding error into it.
  AddRow(L"", L"");
  uint32_t w = 0, h = 0, count = 0, flags = 0;
  IMG_PageGetSize(page, &w, &h);
  wchar_t v[128];
  swprintf(v, 128, L"%dx%d", static_cast<int>(w), static_cast<int>(h));
  AddRow(L"Dimensions", v);
  IMG_GetFormatFlags(static_cast<uint32_t>(index), &flags);
  if (flags & IMG_FMT_MULTIPAGE) {
    IMG_ImageGetPagesCount(image_, &count);
    swprintf(v, 128, L"%d", static_cast<int>(count));
    AddRow(L"Pages", v);
  }
  // The first call, without a buffer, asks for the size. Less than 4 bytes could not hold the
  // entry count, and an error code arrives through the same return value.
  const uint32_t size = IMG_GetFormatOpenParams(static_cast<uint32_t>(index), nullptr, 0);
  if (size < 4 || IMG_FAILED(size)) return;
  uint8_t* block = static_cast<uint8_t*>(VKR_Alloc(size));
  if (!block) return;
  if (!IMG_FAILED(IMG_GetFormatOpenParams(static_cast<uint32_t>(index), block, size))) {
    const FormatParameterList* list = reinterpret_cast<const FormatParameterList*>(block);
    for (uint32_t i = 0; i < list->count; ++i) {
      FormatParameter d;
      // Copying the entry out means that reading its fields does not depend on how the block is
      // aligned.
      memcpy(&d, &list->items[i], sizeof d);
      wchar_t label[64] = {};
      if (d.name) {
        size_t k = 0;
        for (; d.name[k] && k < 63; ++k) label[k] = static_cast<wchar_t>(d.name[k]);
      }
      uint32_t lv = 0;
      double dv = 0;
      // Cleared for each parameter, since the buffer is shared; a named value that matches no
      // choice therefore shows as empty text.
      v[0] = 0;
      bool shown = false;
      switch (d.kind) {
        case VKR_PARAMKIND_U8:
        case VKR_PARAMKIND_U16:
        case VKR_PARAMKIND_U32:
        case VKR_PARAMKIND_LONG_RANGES:
          if ((shown = IMG_PageGetFormatLongParameter(page, d.id, &lv) == IMG_OK))
            swprintf(v, 128, L"%d", static_cast<int>(lv));
          break;
        case VKR_PARAMKIND_STRING:
          shown = !IMG_FAILED(IMG_PageGetFormatStringParameterW(page, d.id, reinterpret_cast<VKR_WCHAR*>(v), 128));
          break;
        case VKR_PARAMKIND_DOUBLE:
          if ((shown = IMG_PageGetFormatDoubleParameter(page, d.id, &dv) == IMG_OK)) swprintf(v, 128, L"%.3f", dv);
          break;
        case VKR_PARAMKIND_NAMED:
          if ((shown = IMG_PageGetFormatLongParameter(page, d.id, &lv) == IMG_OK)) {
            for (uint32_t c = 0; c < d.choiceCount; ++c) {
              FormatNamedChoice ch;
              memcpy(&ch, static_cast<const uint8_t*>(d.choices) + c * sizeof ch, sizeof ch);
              if (ch.value == lv && ch.name) {
                size_t k = 0;
                for (; ch.name[k] && k < 127; ++k) v[k] = static_cast<wchar_t>(ch.name[k]);
                v[k] = 0;
              }
            }
          }
          break;
        default:
          break;
      }
      // Parameters that the page does not supply get no row.
      if (shown) AddRow(label, v);
    }
  }
  VKR_Free(block);
}

void PreviewPane::WriteStatus(uint32_t status) {
  const int count = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
  static const char* const kSeverity[4] = {"Success [0x%.8lx]", "Warning [0x%.8lx]", "Error [0x%.8lx]",
                                           "Falure [0x%.8lx]"};
  char left[64];
  // The two top bits of a status are its severity and pick the text: 0x820301F4 gives 2, an error,
  // and 0xC20303E8 gives 3.
  snprintf(left, sizeof left, kSeverity[status >> 30], static_cast<unsigned long>(status));
  char right[600] = "";
  if ((status >> 30) != 0) {
    char facility[200] = "", message[380] = "";
    const int32_t f = IMG_Err_FormatFacility(status, facility, sizeof facility);
    const int32_t m = IMG_Err_FormatErrorCode(status, message, sizeof message);
    if (f < 0 || m < 0) {
      snprintf(right, sizeof right, "Invalid error code");
    } else {
      // The longest result, 199 + 3 + 379 characters, still fits into right.
      snprintf(right, sizeof right, "%s : %s", facility[0] ? facility : "Unknown facility",
               message[0] ? message : "Unknown error");
    }
  }
  wchar_t wl[64], wr[600];
  ToWide(left, wl, 64);
  ToWide(right, wr, 600);
  // Three rows mean that loading failed before the image rows, so the status is appended. More
  // than four mean that the image rows are there, and the empty row 4 takes it. A folder has
  // exactly four rows and gets no status.
  if (count == 3) {
    statusRow_ = AddRow(wl, wr);
  } else if (count > 4) {
    statusRow_ = 4;
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = wl;
    SendMessageW(list_, LVM_SETITEMTEXTW, 4, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = wr;
    SendMessageW(list_, LVM_SETITEMTEXTW, 4, reinterpret_cast<LPARAM>(&item));
  }
  if (statusRow_ >= 0) SendMessageW(list_, LVM_REDRAWITEMS, statusRow_, statusRow_);
}

// The list asks in stages, and each answer requests the next: the whole control, then the item,
// then the cell, where the colours are set. The notification arrives by way of the splitter, which
// is the list's parent.
bool PreviewPane::CustomDraw(NMLVCUSTOMDRAW* cd, LRESULT* result) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
      // The empty area: gray under the first column, white under the second.
      RECT rc;
      GetClientRect(list_, &rc);
      const int col1 = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
      RECT gray = {rc.left, rc.top, rc.left + col1, rc.bottom};
      RECT white = {rc.left + col1, rc.top, rc.right, rc.bottom};
      HBRUSH g = CreateSolidBrush(RGB(0xD4, 0xD4, 0xD4));
      FillRect(cd->nmcd.hdc, &gray, g);
      DeleteObject(g);
      FillRect(cd->nmcd.hdc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      *result = CDRF_NOTIFYITEMDRAW;
      return true;
    }
    case CDDS_ITEMPREPAINT:
      *result = CDRF_NOTIFYSUBITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(cd->nmcd.dwItemSpec);
      if (cd->iSubItem == 0) {
        cd->clrTextBk = RGB(0xD4, 0xD4, 0xD4);
      } else {
        // Even rows are light gray and odd rows white in the value column; the label column stays
        // gray throughout.
        cd->clrTextBk = (row & 1) ? RGB(0xFF, 0xFF, 0xFF) : RGB(0xE8, 0xE8, 0xE8);
      }
      cd->clrText = row == statusRow_ ? RGB(0xFF, 0, 0) : GetSysColor(COLOR_WINDOWTEXT);
      *result = CDRF_NEWFONT;
      return true;
    }
    default:
      return false;
  }
}

// ---- worker ----------------------------------------------------------------------

DWORD WINAPI PreviewPane::WorkerMain(void* self) {
  static_cast<PreviewPane*>(self)->Worker();
  return 0;
}

void PreviewPane::Worker() {
  // When several events are signalled the lowest index wins. A waiting load may thus still start
  // before the quit, but FromWorker refuses it at once; a waiting decode loses to the quit.
  HANDLE waits[3] = {load_, quit_, decode_};
  for (;;) {
    const DWORD r = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1 || r == WAIT_FAILED) {
      SetEvent(quitAck_);
      return;
    }
    if (r == WAIT_OBJECT_0) LoadStage();
    if (r == WAIT_OBJECT_0 + 2) DecodeStage();
  }
}

int VKR_CALL PreviewPane::Progress(uint32_t position, uint32_t total, int64_t user) {
  PreviewPane* p = reinterpret_cast<PreviewPane*>(static_cast<intptr_t>(user));
  // The cancel event's state, mirrored in a flag: a tick costs no system call.
  if (p->cancelled_.load(std::memory_order_relaxed)) return 0;
  HWND bar = p->preview_.Progress();
  // -1 marks a stage that has not ticked yet. The bar's range is its width in pixels, so one step
  // is one pixel. Messages are posted, not sent, so the worker does not wait for the window's
  // thread.
  if (p->lastBar_ < 0) {
    RECT rc;
    GetClientRect(bar, &rc);
    p->barWidth_ = rc.right > 0 ? rc.right : 1;
    PostMessageW(bar, PBM_SETRANGE32, 0, p->barWidth_);
    PostMessageW(bar, PBM_SETPOS, 0, 0);
    ShowWindowAsync(bar, SW_SHOWNA);
    p->lastBar_ = 0;
    p->lastBarAt_ = GetTickCount64();
  }
  if (total) {
    // Earlier stages count as complete. With a bar of 200 pixels, stage_ 1 of 2 and position 50 of
    // 100, done is 150 and pos is 150 * 200 / 200 = 150.
    const uint64_t done = static_cast<uint64_t>(p->stage_) * total + (position < total ? position : total);
    const int pos =
        static_cast<int>(done * static_cast<uint64_t>(p->barWidth_) / (static_cast<uint64_t>(p->stages_) * total));
    // A new position goes to the bar once a frame of the screen at most:
    // one message per pixel kept the window thread busy for nothing seen.
    // The end of a stage always goes, so the bar never stays behind.
    if (pos != p->lastBar_) {
      const uint64_t now = GetTickCount64();
      if (now - p->lastBarAt_ >= kBarIntervalMs || position >= total) {
        p->lastBar_ = pos;
        p->lastBarAt_ = now;
        PostMessageW(bar, PBM_SETPOS, pos, 0);
      }
    }
  }
  return 1;
}

void PreviewPane::LoadStage() {
  // The window's thread prepares loading_ and image_ during this call, so image_ must not be read
  // before it returns. 0 means there is nothing to load.
  if (!SendMessageW(Hwnd(), kMsgWorker, 1, 0)) return;
  IMG_IMAGE image = image_;
  lastBar_ = -1;
  stage_ = 0;
  stages_ = 1;
  uint32_t status = IMG_ImageLoadW(image, reinterpret_cast<const VKR_WCHAR*>(loading_), IMG_LOAD_LAZY);
  ShowWindowAsync(preview_.Progress(), SW_HIDE);
  if (IMG_FAILED(status)) {
    lastStatus_ = status;
    // Cleared before the report, so a decode signal that comes later finds no image and returns.
    image_ = nullptr;
    IMG_ImageDestroy(image);
    SendMessageW(Hwnd(), kMsgWorker, 5, 0);
    return;
  }
  lastStatus_ = 0;
  // Refused when another file has been selected or the pane is closing. Otherwise image_ stays in
  // place for DecodeStage.
  if (!SendMessageW(Hwnd(), kMsgWorker, 2, 0)) {
    image_ = nullptr;
    IMG_ImageDestroy(image);
  }
}

void PreviewPane::DecodeStage() {
  IMG_IMAGE image = image_;
  if (!image) return;
  uint32_t status = IMG_OK;
  uint32_t count = 0;
  IMG_PAGE page = nullptr;
  uint32_t w = 0, h = 0, format = 0;
  IMG_ImageGetPagesCount(image, &count);
  if (count == 0) {
    status = IMG_E_PAGEINDEX;
  } else {
    IMG_ImageGetPage(image, 0, &page);
    IMG_PageGetSize(page, &w, &h);
    IMG_PageGetFormat(page, &format);
    // Also keeps the divisions by w and h below from meeting a zero.
    if (w == 0 || h == 0) status = IMG_E_INVALIDFORMAT;
  }
  if (status == IMG_OK) {
    const bool reduce = (w > kMaxPreviewWidth || h > kMaxPreviewHeight) && format != IMG_PF_VECTOR;
    lastBar_ = -1;
    stage_ = 0;
    stages_ = reduce ? 2 : 1;
    status = IMG_ImageDecodePage(image, 0);
    // Warnings count as success; the comparisons that follow test for IMG_OK alone.
    if (!IMG_FAILED(status)) status = IMG_OK;
    // Decoding may run to its end in spite of a cancellation; this saves the scaling.
    if (status == IMG_OK && cancelled_.load()) status = IMG_E_CANCELLED;
    if (status == IMG_OK && reduce) {
      stage_ = 1;
      IMG_ImageGetPage(image, 0, &page);
      IMG_PageGetFormat(page, &format);
      const double fx = 800.0 / w, fy = 600.0 / h;
      // The smaller factor makes both sides fit: 3200 by 1200 gives 0.25 and 0.5, so the result is
      // 800 by 300.
      const double f = fx < fy ? fx : fy;
      uint32_t nw = static_cast<uint32_t>(w * f), nh = static_cast<uint32_t>(h * f);
      if (nw < 1) nw = 1;
      if (nh < 1) nh = 1;
      // A trial call on the bare format, without pixels. If a conversion is needed, query comes
      // back with the format the new page must have.
      uint32_t query = format;
      uint32_t q = IMG_PageScale(reinterpret_cast<IMG_PAGE>(&query), nw, nh, 1);
      if (q == IMG_OK) {
        status = IMG_PageScale(page, nw, nh, 1);
      } else {
        uint32_t need = IMG_PF_BGR24;
        if (q == IMG_W_CONVERSION_NEEDED) need = query;
        IMG_PAGE small = nullptr;
        status = IMG_PageCreateNew(nw, nh, need, 0xFFFFFFu, &small);
        if (status == IMG_OK) status = IMG_PageScaleFrom(small, nullptr, page, nullptr, 1);
        if (status == IMG_OK) {
          // The reduced page takes the place of page 0. It belongs to the image once inserted, so
          // it is destroyed here only when the insertion fails.
          IMG_ImageDeletePage(image, 0);
          status = IMG_ImageInsertPage(image, 0, small);
          if (status != IMG_OK) IMG_PageDestroy(small);
        } else if (small) {
          IMG_PageDestroy(small);
        }
      }
    }
  }
  ShowWindowAsync(preview_.Progress(), SW_HIDE);
  lastStatus_ = status;
  if (status == IMG_OK) {
    IMG_ImageCloseFileData(image);
    SendMessageW(Hwnd(), kMsgWorker, 4, 0);
  } else {
    SendMessageW(Hwnd(), kMsgWorker, 3, 0);
  }
  if (image_) {  // not taken by the window
    image = image_;
    image_ = nullptr;
    IMG_ImageDestroy(image);
  }
}

// Handles the worker's reports on the window's thread: 1 asks to begin a load, 2 structure read, 3
// decoding failed, 4 page ready, 5 loading failed. Zero tells the worker to drop what it has.
LRESULT PreviewPane::FromWorker(WPARAM code) {
  if (closing_) return 0;
  switch (code) {
    case 1: {
      // The cancellation came from the selection that led to this load, so it is lifted before the
      // new work starts.
      ResetEvent(cancel_);
      cancelled_ = false;
      ResetEvent(decode_);  // a decode timer of the previous file may have fired
      wcscpy(loading_, selected_);
      loadGeneration_ = generation_;
      // An image is left over when a new selection stopped the decode timer before DecodeStage
      // could use it up.
      if (image_) IMG_ImageDestroy(image_);
      image_ = nullptr;
      // The file rows go in with the list's drawing held: they show with
      // the image rows or the status once the structure is read (painting
      // them in between kept the worker's next message waiting), or after
      // kRowsHoldMs when that takes longer.
      HoldRows();
      AddFileRows();
      const size_t n = wcslen(loading_);
      // A path ending in a backslash, a missing file or a failed creation leaves just the file
      // rows, shown at once; the worker returns to waiting.
      if (!n || loading_[n - 1] == L'\\' || GetFileAttributesW(loading_) == INVALID_FILE_ATTRIBUTES ||
          IMG_ImageCreateEmpty(&image_) != IMG_OK) {
        ShowRows();
        return 0;
      }
      IMG_ImageSetCallback(image_, &PreviewPane::Progress, static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
      return 1;
    }
    case 2:
      if (loadGeneration_ != generation_) return 0;
      HoldRows();
      AddImageRows();
      ShowRows();
      // A second pause, so that files passed over quickly show their properties without being
      // decoded.
      SetTimer(Hwnd(), kTimerDecode, 300, nullptr);
      return 1;
    case 3:
    case 5:
      if (loadGeneration_ != generation_) return 0;
      ShowRows();
      WriteStatus(lastStatus_);
      return 1;
    case 4: {
      if (loadGeneration_ != generation_ || !image_) return 0;
      IMG_PAGE page = nullptr;
      // The page is taken out of the image first, so destroying the image does not take it along;
      // the preview control owns it from here.
      if (IMG_ImageRemovePage(image_, 0, &page) == IMG_OK && page) preview_.TakePage(page);
      IMG_ImageDestroy(image_);
      image_ = nullptr;
      return 1;
    }
    default:
      return 0;
  }
}

bool PreviewPane::OnContentMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case kMsgWorker:
      *result = FromWorker(wp);
      return true;
    case kMsgPreviewStatus:
      *result = static_cast<LRESULT>(lastStatus_);
      return true;
    case WM_TIMER:
      if (wp == kTimerRows) {
        ShowRows();
        return true;
      }
      if (wp == kTimerLoad || wp == kTimerDecode) {
        // Windows timers repeat, so this one is stopped at its first tick, and its event wakes the
        // worker once.
        KillTimer(Hwnd(), wp);
        SetEvent(wp == kTimerLoad ? load_ : decode_);
        return true;
      }
      return false;
    case WM_NOTIFY: {
      NMHDR* h = reinterpret_cast<NMHDR*>(lp);
      if (h->hwndFrom == list_ && h->code == NM_CUSTOMDRAW)
        return CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lp), result);
      return false;
    }
    case WM_DESTROY:
      // The child windows still exist at this message, so the worker is stopped before the bar and
      // the list it reports to disappear.
      Shutdown();
      return false;
    default:
      return false;
  }
}
