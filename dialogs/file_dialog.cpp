// The Open and Save dialogs and their docked panel.
#include "dialogs/file_dialog.h"

#include <commctrl.h>
#include <dlgs.h>
#include <string.h>

#include <new>

#include "core/page.h"
#include "dialogs/preview.h"
#include "dialogs/props.h"
#include "formats/parameter_set.h"
#include "formats/registry.h"
#include "vkrsdk30.h"

namespace {

const wchar_t kDialogProp[] = L"VKR_DIALOG_OBJECT";
// OFN_ENABLESIZING | OFN_LONGNAMES | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK
constexpr DWORD kAddedFlags = 0x00A81020u;
constexpr int32_t kDefaultPanelSize = 150;
constexpr int32_t kMinPanelSize = 100;

size_t CopyOut(const wchar_t* text, size_t length, VKR_WCHAR* out, size_t size) {
  if (size) {
    size_t n = length < size - 1 ? length : size - 1;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<VKR_WCHAR>(text[i]);
    out[n] = 0;
  }
  return length;
}

DWORD SystemMajorVersion() {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&v);
#pragma GCC diagnostic pop
  return v.dwMajorVersion;
}

// The toolbar of the frame: its "ToolbarWindow32" child with identifier
// 1088 or 1 (the first such child, else the next one).
struct ToolbarSearch {
  HWND found;
};
BOOL CALLBACK FindToolbar(HWND h, LPARAM lp) {
  wchar_t cls[32];
  if (!GetClassNameW(h, cls, 32) || wcscmp(cls, TOOLBARCLASSNAMEW) != 0) return TRUE;
  const int id = GetDlgCtrlID(h);
  if (id == 1088 || id == 1) {
    reinterpret_cast<ToolbarSearch*>(lp)->found = h;
    return FALSE;
  }
  return TRUE;
}

// The button's picture: a small framed landscape on light gray (0xC0C0C0,
// the transparent colour).
HBITMAP MakeButtonImage() {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(bits);
  const int stride = 48;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t b = 0xC0, g = 0xC0, r = 0xC0;
      const bool frame = (x == 1 || x == 14 || y == 2 || y == 13) && x >= 1 && x <= 14 && y >= 2 && y <= 13;
      const bool inside = x > 1 && x < 14 && y > 2 && y < 13;
      if (frame) {
        b = g = r = 0x40;
      } else if (inside) {
        if (y > 9 - (x % 5 < 3 ? x % 5 : 5 - x % 5)) {
          b = 0x30, g = 0x90, r = 0x30;  // hills
        } else if ((x - 10) * (x - 10) + (y - 5) * (y - 5) <= 3) {
          b = 0x20, g = 0xD0, r = 0xF0;  // sun
        } else {
          b = 0xF0, g = 0xC8, r = 0x90;  // sky
        }
      }
      p[y * stride + 3 * x] = b;
      p[y * stride + 3 * x + 1] = g;
      p[y * stride + 3 * x + 2] = r;
    }
  }
  return bmp;
}

}  // namespace

// ---- DockPanel ---------------------------------------------------------------------

DockPanel::~DockPanel() { End(); }

bool DockPanel::Start(HWND frame, DockWindow* content, DialogSettings* live, const wchar_t* showTip,
                      const wchar_t* hideTip) {
  content_ = content;
  live_ = live;
  showTip_ = showTip;
  hideTip_ = hideTip;
  shown_ = false;
  RECT r = {0, 0, kDefaultPanelSize, kDefaultPanelSize};
  if (!content->CreateDock(frame, false, r)) return false;
  content->SetLayout(live->layout);
  AddButton();
  // The frame may already be on screen (the first show came before).
  if (IsWindowVisible(frame)) FirstShow();
  return true;
}

void DockPanel::End() {
  toolbar_ = nullptr;
  buttonImage_.Reset();
  content_ = nullptr;
  live_ = nullptr;
}

void DockPanel::AddButton() {
  ToolbarSearch s = {nullptr};
  EnumChildWindows(Hwnd(), FindToolbar, reinterpret_cast<LPARAM>(&s));
  toolbar_ = s.found;
  if (!toolbar_) return;
  buttonImage_.Reset(MakeButtonImage());
  int image = -1;
  HIMAGELIST list = reinterpret_cast<HIMAGELIST>(SendMessageW(toolbar_, TB_GETIMAGELIST, 0, 0));
  if (list && buttonImage_.Get()) image = ImageList_AddMasked(list, buttonImage_.Get(), RGB(0xC0, 0xC0, 0xC0));
  if (image < 0 && buttonImage_.Get()) {
    TBADDBITMAP ab = {nullptr, reinterpret_cast<UINT_PTR>(buttonImage_.Get())};
    image = static_cast<int>(SendMessageW(toolbar_, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&ab)));
  }
  TBBUTTON buttons[2] = {};
  buttons[0].iBitmap = 0;
  buttons[0].fsStyle = BTNS_SEP;
  buttons[1].iBitmap = image < 0 ? I_IMAGENONE : image;
  buttons[1].idCommand = kToggleCommand;
  buttons[1].fsState = TBSTATE_ENABLED | (live_->visible ? TBSTATE_CHECKED : 0);
  buttons[1].fsStyle = BTNS_BUTTON;
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(toolbar_, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
  const int count = static_cast<int>(SendMessageW(toolbar_, TB_BUTTONCOUNT, 0, 0));
  RECT last = {}, client = {}, wr = {};
  SendMessageW(toolbar_, TB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last));
  GetClientRect(toolbar_, &client);
  GetWindowRect(toolbar_, &wr);
  const int width = client.right > last.right + 1 ? client.right : last.right + 1;
  SetWindowPos(toolbar_, nullptr, 0, 0, width + (wr.right - wr.left - client.right), wr.bottom - wr.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DockPanel::Dock() {
  if (!content_ || !content_->Hwnd()) return;
  RECT f, cur;
  GetWindowRect(Hwnd(), &f);
  GetWindowRect(content_->Hwnd(), &cur);
  int32_t w = cur.right - cur.left, h = cur.bottom - cur.top;
  if (w < kMinPanelSize) w = kMinPanelSize;
  if (h < kMinPanelSize) h = kMinPanelSize;
  RECT r;
  switch (content_->Side()) {
    case kDockRight:
      r = RECT{f.right - 2, f.top + 30, f.right - 2 + w, f.bottom - 30};
      break;
    case kDockLeft:
      r = RECT{f.left - w, f.top + 30, f.left, f.bottom - 30};
      break;
    case kDockTop:
      r = RECT{f.left + 30, f.top - h, f.right - 30, f.top};
      break;
    default:
      r = RECT{f.left + 30, f.bottom - 2, f.right - 30, f.bottom - 2 + h};
      break;
  }
  if (!EqualRect(&r, &cur)) {
    live_->panel = DialogRect{r.left, r.top, r.right, r.bottom};
    SetWindowPos(content_->Hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | SWP_NOZORDER);
  }
}

void DockPanel::FirstShow() {
  if (shown_ || !content_) return;
  shown_ = true;
  moving_ = true;
  const DialogRect& d = live_->dialog;
  if (!DialogRectEmpty(d))
    SetWindowPos(Hwnd(), nullptr, d.left, d.top, d.right - d.left, d.bottom - d.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  const DialogRect& p = live_->panel;
  const int w = DialogRectEmpty(p) ? kDefaultPanelSize : p.right - p.left;
  const int h = DialogRectEmpty(p) ? kDefaultPanelSize : p.bottom - p.top;
  SetWindowPos(content_->Hwnd(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  content_->SetLayout(live_->layout);
  if (live_->visible) {
    Dock();
    ShowWindow(content_->Hwnd(), SW_SHOWNOACTIVATE);
    live_->visible = 1;
  }
  moving_ = false;
}

void DockPanel::Toggle() {
  if (!content_) return;
  const bool show = !live_->visible;
  if (show) {
    Dock();
    ShowWindow(content_->Hwnd(), SW_SHOWNOACTIVATE);
  } else {
    ShowWindow(content_->Hwnd(), SW_HIDE);
  }
  live_->visible = show ? 1 : 0;
  if (toolbar_) SendMessageW(toolbar_, TB_CHECKBUTTON, kToggleCommand, MAKELPARAM(show ? TRUE : FALSE, 0));
}

void DockPanel::Record() {
  if (!content_ || !live_) return;
  content_->GetLayout(live_->layout);
  RECT r;
  GetWindowRect(content_->Hwnd(), &r);
  live_->panel = DialogRect{r.left, r.top, r.right, r.bottom};
  GetWindowRect(Hwnd(), &r);
  live_->dialog = DialogRect{r.left, r.top, r.right, r.bottom};
}

bool DockPanel::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kToggleCommand && content_) {
        Toggle();
        return true;
      }
      return false;
    case WM_NOTIFY: {
      NMHDR* h = reinterpret_cast<NMHDR*>(lp);
      if (h->code == TTN_GETDISPINFOW && h->idFrom == kToggleCommand && live_) {
        NMTTDISPINFOW* tip = reinterpret_cast<NMTTDISPINFOW*>(lp);
        tip->lpszText = const_cast<wchar_t*>(live_->visible ? hideTip_ : showTip_);
        tip->hinst = nullptr;
        return true;
      }
      return false;
    }
    case WM_SHOWWINDOW:
    case WM_SIZE:
    case WM_MOVE:
      if (!content_ || moving_) return false;
      if (!shown_) {
        *result = CallPrevious(msg, wp, lp);
        FirstShow();
        return true;
      }
      if (live_->visible && !(msg == WM_SIZE && wp == SIZE_MINIMIZED) && msg != WM_SHOWWINDOW) {
        *result = CallPrevious(msg, wp, lp);
        Dock();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// ---- ImageFileDialog ----------------------------------------------------------------

ImageFileDialog::ImageFileDialog(DialogKind kind) : kind_(kind), panel_(this) {
  memset(&ofn_, 0, sizeof ofn_);
  DialogSettingsDefaults(&stored_);
  live_ = stored_;
}

ImageFileDialog::~ImageFileDialog() {
  VKR_Free(file_);
  VKR_Free(initialDir_);
  VKR_Free(filter_);
  VKR_Free(subkey_);
}

uint32_t ImageFileDialog::Init(const VKR_WCHAR* folder, uint32_t dialogFlags, HWND owner) {
  ofn_.lStructSize = SystemMajorVersion() < 5 ? 136 : sizeof(OPENFILENAMEW);
  ofn_.hwndOwner = owner;
  ofn_.hInstance = KitModule();
  DWORD added = kAddedFlags;
  // A new name must be accepted by the Save dialog.
  if (kind_ == kDialogSave) added &= ~static_cast<DWORD>(OFN_FILEMUSTEXIST);
  ofn_.Flags = dialogFlags | added;
  ofn_.lpfnHook = &ImageFileDialog::Hook;
  ofn_.lCustData = reinterpret_cast<LPARAM>(this);
  if (folder && folder[0]) {
    size_t n = 0;
    while (folder[n]) ++n;
    initialDir_ = static_cast<wchar_t*>(VKR_Alloc(static_cast<uint32_t>((n + 1) * sizeof(wchar_t))));
    if (!initialDir_) return IMG_E_OUTOFMEMORY;
    for (size_t i = 0; i <= n; ++i) initialDir_[i] = static_cast<wchar_t>(folder[i]);
    ofn_.lpstrInitialDir = initialDir_;
  }
  file_ = static_cast<wchar_t*>(VKR_Alloc(kFileBufferChars * sizeof(wchar_t)));
  if (!file_) return IMG_E_OUTOFMEMORY;
  memset(file_, 0, kFileBufferChars * sizeof(wchar_t));
  ofn_.lpstrFile = file_;
  ofn_.nMaxFile = kFileBufferChars - 1;
  DialogSettingsDefaults(&stored_);
  live_ = stored_;
  return IMG_OK;
}

uint32_t ImageFileDialog::SetRegistry(HKEY root, const VKR_WCHAR* subkey) {
  const int32_t n = ds_WideToMulti(nullptr, 0, subkey, -1);
  if (n < 0) return IMG_E_INVALIDARG;
  char* copy = static_cast<char*>(VKR_Alloc(static_cast<uint32_t>(n) + 1));
  if (!copy) return IMG_E_OUTOFMEMORY;
  if (ds_WideToMulti(copy, n + 1, subkey, -1) < 0) {
    VKR_Free(copy);
    return IMG_E_INVALIDARG;
  }
  VKR_Free(subkey_);
  subkey_ = copy;
  root_ = root;
  return IMG_OK;
}

void ImageFileDialog::ReadSettings() {
  DialogSettingsDefaults(&stored_);
  if (root_ && subkey_) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root_, subkey_, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      uint32_t count = 0;
      const StoredValue* values = DialogStoredValues(kind_, &count);
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t data[16];
        DWORD type = 0, size = sizeof data;
        // A longer value answers ERROR_MORE_DATA and is left alone.
        if (RegQueryValueExA(key, values[i].name, nullptr, &type, data, &size) == ERROR_SUCCESS &&
            size <= sizeof data)
          DialogSettingsTake(&stored_, values[i], type, data, size);
      }
      RegCloseKey(key);
    }
  }
  live_ = stored_;
}

void ImageFileDialog::WriteSettings() {
  if (!root_ || !subkey_) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(root_, subkey_, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  uint32_t count = 0;
  const StoredValue* values = DialogStoredValues(kind_, &count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t data[16];
    const uint32_t size = DialogSettingsPut(stored_, values[i], data);
    RegSetValueExA(key, values[i].name, 0, values[i].type, data, size);
  }
  RegCloseKey(key);
}

uint32_t ImageFileDialog::Show(HWND parent) {
  if (!parent) parent = GetActiveWindow();
  if (!ofn_.hwndOwner) ofn_.hwndOwner = parent;
  const BOOL ok = RunSystemDialog();
  panel_.End();
  frame_ = nullptr;
  if (!ok) return IMG_E_CANCELLED;
  stored_ = live_;
  WriteSettings();
  return IMG_OK;
}

void ImageFileDialog::OnInitDialog() { panel_.Subclass(frame_); }

bool ImageFileDialog::OnFileOk() {
  panel_.Record();
  return true;
}

UINT_PTR CALLBACK ImageFileDialog::Hook(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    const OPENFILENAMEW* ofn = reinterpret_cast<const OPENFILENAMEW*>(lp);
    ImageFileDialog* self = reinterpret_cast<ImageFileDialog*>(ofn->lCustData);
    SetPropW(dlg, kDialogProp, self);
    self->frame_ = GetParent(dlg);
    self->OnInitDialog();
    return TRUE;
  }
  ImageFileDialog* self = static_cast<ImageFileDialog*>(GetPropW(dlg, kDialogProp));
  if (!self) return 0;
  switch (msg) {
    case WM_NOTIFY: {
      const OFNOTIFYW* n = reinterpret_cast<const OFNOTIFYW*>(lp);
      switch (n->hdr.code) {
        case CDN_INITDONE:
          self->OnInitDone();
          break;
        case CDN_SELCHANGE:
          self->OnSelChange();
          break;
        case CDN_FOLDERCHANGE:
          self->OnFolderChange();
          break;
        case CDN_HELP:
          self->OnHelp();
          break;
        case CDN_SHAREVIOLATION:
          self->OnShareViolation();
          break;
        case CDN_TYPECHANGE:
          self->OnTypeChange(n->lpOFN ? n->lpOFN->nFilterIndex : self->ofn_.nFilterIndex);
          break;
        case CDN_FILEOK: {
          const bool close = self->OnFileOk();
          SetWindowLongPtrW(dlg, DWLP_MSGRESULT, close ? 0 : 1);
          return close ? 0 : 1;
        }
        default:
          break;
      }
      return 0;
    }
    case WM_DESTROY:
      RemovePropW(dlg, kDialogProp);
      return 0;
    default:
      return 0;
  }
}

size_t ImageFileDialog::TypedName(wchar_t* out) {
  out[0] = 0;
  const LRESULT r = SendMessageW(frame_, CDM_GETSPEC, kFileBufferChars - 1, reinterpret_cast<LPARAM>(out));
  out[kFileBufferChars - 1] = 0;
  if (r <= 0) out[0] = 0;
  return wcslen(out);
}

size_t ImageFileDialog::PathName(VKR_WCHAR* out, size_t size) {
  if (frame_ && IsWindow(frame_)) {
    wchar_t typed[kFileBufferChars], path[kFileBufferChars];
    if (!TypedName(typed)) return CopyOut(L"", 0, out, size);
    path[0] = 0;
    if (SendMessageW(frame_, CDM_GETFILEPATH, kFileBufferChars - 1, reinterpret_cast<LPARAM>(path)) <= 0) path[0] = 0;
    path[kFileBufferChars - 1] = 0;
    return CopyOut(path, wcslen(path), out, size);
  }
  size_t n = 0;
  while (n < kFileBufferChars && file_[n]) ++n;
  return CopyOut(file_, n, out, size);
}

size_t ImageFileDialog::FileName(VKR_WCHAR* out, size_t size) {
  if (frame_ && IsWindow(frame_)) {
    wchar_t typed[kFileBufferChars];
    const size_t n = TypedName(typed);
    return CopyOut(typed, n, out, size);
  }
  const size_t at = ofn_.nFileOffset < kFileBufferChars ? ofn_.nFileOffset : kFileBufferChars - 1;
  size_t n = 0;
  while (at + n < kFileBufferChars && file_[at + n]) ++n;
  return CopyOut(file_ + at, n, out, size);
}

size_t ImageFileDialog::FileExt(VKR_WCHAR* out, size_t size) {
  if (frame_ && IsWindow(frame_)) {
    wchar_t typed[kFileBufferChars];
    const size_t n = TypedName(typed);
    const wchar_t* dot = wcsrchr(typed, L'.');
    if (!dot) return CopyOut(L"", 0, out, size);
    return CopyOut(dot + 1, n - static_cast<size_t>(dot + 1 - typed), out, size);
  }
  if (ofn_.nFileExtension == 0 || ofn_.nFileExtension >= kFileBufferChars) return CopyOut(L"", 0, out, size);
  size_t n = 0;
  while (ofn_.nFileExtension + n < kFileBufferChars && file_[ofn_.nFileExtension + n]) ++n;
  return CopyOut(file_ + ofn_.nFileExtension, n, out, size);
}

size_t ImageFileDialog::NextPath(uint64_t position, VKR_WCHAR* out, size_t size, uint64_t* next) {
  VKR_WCHAR buffer[kFileBufferChars];
  for (uint32_t i = 0; i < kFileBufferChars; ++i) buffer[i] = static_cast<VKR_WCHAR>(file_[i]);
  return DialogNextPath(buffer, kFileBufferChars, (ofn_.Flags & OFN_ALLOWMULTISELECT) != 0, position, out, size,
                        next);
}

// ---- Open -----------------------------------------------------------------------------

OpenImageDialog::~OpenImageDialog() { delete preview_; }

uint32_t OpenImageDialog::Create(const VKR_WCHAR* folder, uint32_t dialogFlags, uint32_t formatFlags, HWND owner) {
  uint32_t st = Init(folder, dialogFlags, owner);
  if (st != IMG_OK) return st;
  const uint32_t length = BuildOpenFilter(formatFlags, nullptr, 0);
  if (!IMG_FAILED(length) && length >= 1) {
    filter_ = static_cast<wchar_t*>(VKR_Alloc((length + 1) * sizeof(wchar_t)));
    if (filter_) {
      memset(filter_, 0, (length + 1) * sizeof(wchar_t));
      if (IMG_FAILED(BuildOpenFilter(formatFlags, reinterpret_cast<VKR_WCHAR*>(filter_), length + 1))) {
        VKR_Free(filter_);
        filter_ = nullptr;
      }
    }
  }
  ofn_.lpstrFilter = filter_;
  ofn_.nFilterIndex = filter_ ? 1 : 0;
  return IMG_OK;
}

BOOL OpenImageDialog::RunSystemDialog() {
  const BOOL ok = GetOpenFileNameW(&ofn_);
  delete preview_;
  preview_ = nullptr;
  return ok;
}

void OpenImageDialog::OnInitDialog() {
  ImageFileDialog::OnInitDialog();
  ReadSettings();
}

void OpenImageDialog::OnInitDone() {
  delete preview_;
  preview_ = new (std::nothrow) PreviewPane;
  if (!preview_) return;
  preview_->SetDialog(frame_);
  if (!panel_.Start(frame_, preview_, &live_, L"Show Preview", L"Hide Preview")) {
    delete preview_;
    preview_ = nullptr;
  }
}

void OpenImageDialog::OnSelChange() {
  if (preview_ && preview_->Hwnd()) preview_->SelectionChanged();
}

// ---- Save -----------------------------------------------------------------------------

SaveImageDialog::~SaveImageDialog() {
  delete options_;
  VKR_Free(ids_);
}

void SaveImageDialog::ReplaceExtension(const wchar_t* name, uint32_t index, wchar_t* out, size_t size) {
  size_t n = wcslen(name);
  if (n >= size) n = size - 1;
  memcpy(out, name, n * sizeof(wchar_t));
  out[n] = 0;
  if (index >= idCount_) return;
  const int32_t format = Formats().FindById(ids_[index]);
  if (format < 0) return;
  VKR_WCHAR patterns[256];
  if (IMG_FAILED(IMG_GetFormatExtensionsW(static_cast<uint32_t>(format), patterns, 256))) return;
  VKR_WCHAR in[kFileBufferChars], result[kFileBufferChars];
  size_t i = 0;
  for (; name[i] && i + 1 < kFileBufferChars; ++i) in[i] = static_cast<VKR_WCHAR>(name[i]);
  in[i] = 0;
  DialogReplaceExtension(in, patterns, result, kFileBufferChars);
  size_t k = 0;
  for (; result[k] && k + 1 < size; ++k) out[k] = static_cast<wchar_t>(result[k]);
  out[k] = 0;
}

uint32_t SaveImageDialog::Create(IMG_PAGE page, const VKR_WCHAR* folder, const VKR_WCHAR* name,
                                 uint32_t dialogFlags, uint32_t formatFlags, HWND owner) {
  uint32_t st = Init(folder, dialogFlags, owner);
  if (st != IMG_OK) return st;
  page_ = page;
  uint32_t count = 0;
  const uint32_t length = BuildSaveFilter(formatFlags, nullptr, 0, &count);
  if (IMG_FAILED(length)) return length;
  // No writable format to offer: the dialog cannot be made.
  if (length == 0 || count == 0) return IMG_E_NOOUTPUTFORMAT;
  filter_ = static_cast<wchar_t*>(VKR_Alloc((length + 1) * sizeof(wchar_t)));
  ids_ = static_cast<uint32_t*>(VKR_Alloc(count * sizeof(uint32_t)));
  if (!filter_ || !ids_) return IMG_E_OUTOFMEMORY;
  memset(filter_, 0, (length + 1) * sizeof(wchar_t));
  st = BuildSaveFilter(formatFlags, reinterpret_cast<VKR_WCHAR*>(filter_), length + 1, ids_);
  if (IMG_FAILED(st)) return st;
  idCount_ = count;
  ofn_.lpstrFilter = filter_;
  // The first entry: the page's 'FMT ' when it names a listed format.
  uint32_t fmt = 0, type = 0;
  PageRecord* record = reinterpret_cast<PageRecord*>(page);
  bool found = false;
  if (record->d.formatParams && record->d.formatParams->GetType(kParamFormat, &type) == IMG_OK &&
      type == VKR_PARAM_LONG && record->d.formatParams->GetLong(kParamFormat, &fmt) == IMG_OK) {
    for (uint32_t i = 0; i < count; ++i)
      if (ids_[i] == fmt) {
        selected_ = i;
        found = true;
        break;
      }
  }
  if (!found) {
    ParameterSet* params = PageParams(record, &st);
    if (!params) return st;
    st = params->SetLong(kParamFormat, ids_[0]);
    if (st != IMG_OK) return st;
    selected_ = 0;
  }
  ofn_.nFilterIndex = selected_ + 1;
  wchar_t given[kFileBufferChars];
  size_t n = 0;
  if (name) {
    for (; name[n] && n + 1 < kFileBufferChars; ++n) given[n] = static_cast<wchar_t>(name[n]);
  } else {
    wcscpy(given, L"Untitled");
    n = wcslen(given);
  }
  given[n] = 0;
  ReplaceExtension(given, selected_, file_, kFileBufferChars);
  return IMG_OK;
}

BOOL SaveImageDialog::RunSystemDialog() {
  const BOOL ok = GetSaveFileNameW(&ofn_);
  delete options_;
  options_ = nullptr;
  return ok;
}

void SaveImageDialog::OnInitDone() {
  ReadSettings();
  delete options_;
  options_ = new (std::nothrow) OptionsPane;
  if (!options_) return;
  if (!panel_.Start(frame_, options_, &live_, L"Show Options", L"Hide Options")) {
    delete options_;
    options_ = nullptr;
    return;
  }
  options_->SetPage(page_);
  if (selected_ < idCount_) options_->FormatChanged(ids_[selected_]);
  options_->SetLayout(live_.layout);
}

void SaveImageDialog::OnTypeChange(uint32_t filterIndex) {
  if (filterIndex < 1 || filterIndex > idCount_) return;
  selected_ = filterIndex - 1;
  if (options_) options_->FormatChanged(ids_[selected_]);
  wchar_t typed[kFileBufferChars], renamed[kFileBufferChars];
  if (!TypedName(typed)) return;
  ReplaceExtension(typed, selected_, renamed, kFileBufferChars);
  const int control = SystemMajorVersion() < 5 ? edt1 : cmb13;
  SendMessageW(frame_, CDM_SETCONTROLTEXT, control, reinterpret_cast<LPARAM>(renamed));
}

bool SaveImageDialog::OnFileOk() {
  ImageFileDialog::OnFileOk();
  if (options_) options_->Commit();
  return true;
}

