// The dialogs' exported functions: handles, creation, showing, queries.
//
// A dialog handle is a DialogRecord (leading tag, registered in the set of
// live handles) holding the dialog object, so that a stale or foreign
// pointer is refused without touching its memory.
#include <windows.h>

#include <string.h>

#include <new>

#include "core/handles.h"
#include "dialogs/file_dialog.h"
#include "dialogs/props.h"
#include "formats/dialog_settings.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace {

constexpr uint32_t kDialogTag = 0x44494C47u;  // 'DILG'
constexpr size_t kTextChars = 2 * kFileBufferChars;

struct DialogRecord {
  uint32_t tag;
  DialogKind kind;
  ImageFileDialog* dialog;
};

ImageFileDialog* FromHandle(IMG_DIALOG handle) {
  if (!handle || !HandleIsLive(handle, kDialogTag)) return nullptr;
  return reinterpret_cast<DialogRecord*>(handle)->dialog;
}

IMG_DIALOG Register(ImageFileDialog* dialog, DialogKind kind) {
  void* mem = VKR_Alloc(sizeof(DialogRecord));
  if (!mem) {
    delete dialog;
    return nullptr;
  }
  DialogRecord* r = new (mem) DialogRecord{kDialogTag, kind, dialog};
  if (!HandleRegister(r)) {
    VKR_Free(mem);
    delete dialog;
    return nullptr;
  }
  return reinterpret_cast<IMG_DIALOG>(r);
}

uint32_t Destroy(IMG_DIALOG handle) {
  if (!handle) return IMG_OK;
  ImageFileDialog* d = FromHandle(handle);
  if (!d) return IMG_E_INVALIDARG;
  DialogRecord* r = reinterpret_cast<DialogRecord*>(handle);
  HandleUnregister(r);
  r->tag = 0;
  delete d;
  VKR_Free(r);
  return IMG_OK;
}

// 8-bit text of a 16-bit one; the caller frees it.  Null for null, and on
// failure (*status set).
VKR_WCHAR* Widen(const char* s, uint32_t* status) {
  *status = IMG_OK;
  if (!s) return nullptr;
  const int32_t n = ds_MultiToWide(nullptr, 0, s, -1);
  if (n < 0) {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  VKR_WCHAR* w = static_cast<VKR_WCHAR*>(VKR_Alloc(static_cast<uint32_t>(n + 1) * sizeof(VKR_WCHAR)));
  if (!w) {
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  if (ds_MultiToWide(w, n + 1, s, -1) < 0) {
    VKR_Free(w);
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  return w;
}

// A 16-bit result given to an 8-bit caller under the size rule.
uint32_t NarrowResult(const VKR_WCHAR* text, char* buffer, uint32_t* size) {
  if (!size) return IMG_E_INVALIDARG;
  const int32_t n = ds_WideToMulti(nullptr, 0, text, -1);
  if (n < 0) return DialogTextResultA("", 0, buffer, size);
  char* narrow = static_cast<char*>(VKR_Alloc(static_cast<uint32_t>(n) + 1));
  if (!narrow) return IMG_E_OUTOFMEMORY;
  const int32_t got = ds_WideToMulti(narrow, n + 1, text, -1);
  const uint32_t st = DialogTextResultA(narrow, got > 0 ? static_cast<size_t>(got) : 0, buffer, size);
  VKR_Free(narrow);
  return st;
}

using TextQuery = size_t (ImageFileDialog::*)(VKR_WCHAR* out, size_t size);

uint32_t QueryW(IMG_DIALOG handle, TextQuery query, VKR_WCHAR* buffer, uint32_t* size) {
  ImageFileDialog* d = FromHandle(handle);
  if (!d || !size) return IMG_E_INVALIDARG;
  VKR_WCHAR text[kTextChars];
  const size_t n = (d->*query)(text, kTextChars);
  return DialogTextResultW(text, n < kTextChars ? n : kTextChars - 1, buffer, size);
}

// The 8-bit forms: the 16-bit export fills a whole buffer, whose text goes
// to the caller converted.
using WideQueryExport = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, VKR_WCHAR*, uint32_t*);

uint32_t QueryA(WideQueryExport wide, IMG_DIALOG handle, char* buffer, uint32_t* size) {
  if (!size) return IMG_E_INVALIDARG;
  VKR_WCHAR text[kTextChars];
  uint32_t room = kTextChars;
  const uint32_t st = wide(handle, text, &room);
  if (st != IMG_OK) return st;
  return NarrowResult(text, buffer, size);
}

uint32_t SetRegistry(IMG_DIALOG handle, IMG_HKEY root, const VKR_WCHAR* subkey) {
  ImageFileDialog* d = FromHandle(handle);
  if (!d || !subkey) return IMG_E_INVALIDARG;
  return d->SetRegistry(static_cast<HKEY>(root), subkey);
}

using SetRegistryExport = IMG_STATUS(VKR_CALL*)(IMG_DIALOG, IMG_HKEY, const VKR_WCHAR*);

uint32_t SetRegistryA(SetRegistryExport wide, IMG_DIALOG handle, IMG_HKEY root, const char* subkey) {
  if (!FromHandle(handle) || !subkey) return IMG_E_INVALIDARG;
  uint32_t st;
  VKR_WCHAR* w = Widen(subkey, &st);
  if (!w) return st;
  st = wide(handle, root, w);
  VKR_Free(w);
  return st;
}

uint32_t Show(IMG_DIALOG handle, IMG_HWND parent) {
  ImageFileDialog* d = FromHandle(handle);
  if (!d) return IMG_E_INVALIDARG;
  return d->Show(static_cast<HWND>(parent));
}

// The next path; position moves only when a buffer was filled.
uint32_t NextPath(IMG_DIALOG handle, uint64_t* position, VKR_WCHAR* text, size_t* length, bool fills) {
  ImageFileDialog* d = FromHandle(handle);
  if (!d || !position) return IMG_E_INVALIDARG;
  uint64_t next = 0;
  size_t n = d->NextPath(*position, text, kTextChars, &next);
  *length = n < kTextChars ? n : kTextChars - 1;
  if (fills) *position = next;
  return IMG_OK;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_CreateOpenDialogW(const VKR_WCHAR* folder, const VKR_WCHAR* unused,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out) {
  (void)unused;
  if (!out) return IMG_E_INVALIDARG;
  *out = nullptr;
  OpenImageDialog* d = new (std::nothrow) OpenImageDialog;
  if (!d) return IMG_OK;
  const uint32_t st = d->Create(folder, dialogFlags, formatFlags, static_cast<HWND>(owner));
  if (st != IMG_OK) {
    delete d;
    return st == IMG_E_OUTOFMEMORY ? IMG_OK : st;
  }
  *out = Register(d, kDialogOpen);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_CreateOpenDialogA(const char* folder, const char* unused, uint32_t dialogFlags,
                                                  uint32_t formatFlags, IMG_HWND owner, IMG_DIALOG* out) {
  (void)unused;
  if (!out) return IMG_E_INVALIDARG;
  uint32_t st;
  VKR_WCHAR* w = Widen(folder, &st);
  if (st != IMG_OK) return st;
  st = IMG_CreateOpenDialogW(w, nullptr, dialogFlags, formatFlags, owner, out);
  VKR_Free(w);
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_CreateSaveDialogW(IMG_PAGE page, const VKR_WCHAR* folder, const VKR_WCHAR* name,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out) {
  if (!out) return IMG_E_INVALIDARG;
  *out = nullptr;
  if (IMG_IsValidPageHandle(page) != IMG_OK) return IMG_E_INVALIDARG;
  SaveImageDialog* d = new (std::nothrow) SaveImageDialog;
  if (!d) return IMG_OK;
  const uint32_t st = d->Create(page, folder, name, dialogFlags, formatFlags, static_cast<HWND>(owner));
  if (st != IMG_OK) {
    delete d;
    return st == IMG_E_OUTOFMEMORY ? IMG_OK : st;
  }
  *out = Register(d, kDialogSave);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_CreateSaveDialogA(IMG_PAGE page, const char* folder, const char* name,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out) {
  if (!out) return IMG_E_INVALIDARG;
  uint32_t st, st2;
  VKR_WCHAR* wf = Widen(folder, &st);
  VKR_WCHAR* wn = Widen(name, &st2);
  if (st == IMG_OK) st = st2;
  if (st == IMG_OK) st = IMG_CreateSaveDialogW(page, wf, wn, dialogFlags, formatFlags, owner, out);
  VKR_Free(wf);
  VKR_Free(wn);
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_ShowOpenDialog(IMG_DIALOG dialog, IMG_HWND parent) { return Show(dialog, parent); }
IMG_API IMG_STATUS VKR_CALL IMG_ShowSaveDialog(IMG_DIALOG dialog, IMG_HWND parent) { return Show(dialog, parent); }
IMG_API IMG_STATUS VKR_CALL IMG_DestroyOpenDialog(IMG_DIALOG dialog) { return Destroy(dialog); }
IMG_API IMG_STATUS VKR_CALL IMG_DestroySaveDialog(IMG_DIALOG dialog) { return Destroy(dialog); }

IMG_API IMG_STATUS VKR_CALL IMG_OD_SetRegistryW(IMG_DIALOG dialog, IMG_HKEY root, const VKR_WCHAR* subkey) {
  return SetRegistry(dialog, root, subkey);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_SetRegistryA(IMG_DIALOG dialog, IMG_HKEY root, const char* subkey) {
  return SetRegistryA(IMG_OD_SetRegistryW, dialog, root, subkey);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_SetRegistryW(IMG_DIALOG dialog, IMG_HKEY root, const VKR_WCHAR* subkey) {
  return SetRegistry(dialog, root, subkey);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_SetRegistryA(IMG_DIALOG dialog, IMG_HKEY root, const char* subkey) {
  return SetRegistryA(IMG_SD_SetRegistryW, dialog, root, subkey);
}

IMG_API IMG_STATUS VKR_CALL IMG_OD_GetPathNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size) {
  return QueryW(dialog, &ImageFileDialog::PathName, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetPathNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size) {
  return QueryA(IMG_OD_GetPathNameW, dialog, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetPathNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size) {
  return QueryW(dialog, &ImageFileDialog::PathName, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetPathNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size) {
  return QueryA(IMG_SD_GetPathNameW, dialog, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size) {
  return QueryW(dialog, &ImageFileDialog::FileName, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size) {
  return QueryA(IMG_OD_GetFileNameW, dialog, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetFileNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size) {
  return QueryW(dialog, &ImageFileDialog::FileName, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetFileNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size) {
  return QueryA(IMG_SD_GetFileNameW, dialog, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileExtW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size) {
  return QueryW(dialog, &ImageFileDialog::FileExt, buffer, size);
}
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileExtA(IMG_DIALOG dialog, char* buffer, uint32_t* size) {
  return QueryA(IMG_OD_GetFileExtW, dialog, buffer, size);
}

IMG_API IMG_STATUS VKR_CALL IMG_OD_GetStartPosition(IMG_DIALOG dialog, uint64_t* position) {
  if (!FromHandle(dialog)) return IMG_E_INVALIDARG;
  if (position) *position = kDialogStartPosition;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_OD_GetNextPathNameW(IMG_DIALOG dialog, uint64_t* position, VKR_WCHAR* buffer,
                                                    uint32_t* size) {
  if (!size) return IMG_E_INVALIDARG;
  VKR_WCHAR text[kTextChars];
  size_t n = 0;
  const uint32_t st = NextPath(dialog, position, text, &n, buffer && *size != 0);
  if (st != IMG_OK) return st;
  return DialogTextResultW(text, n, buffer, size);
}

// The 16-bit form walks a copy of the position, which the caller's follows
// only when its buffer is filled.
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetNextPathNameA(IMG_DIALOG dialog, uint64_t* position, char* buffer,
                                                    uint32_t* size) {
  if (!size) return IMG_E_INVALIDARG;
  uint64_t at = position ? *position : 0;
  VKR_WCHAR text[kTextChars];
  uint32_t room = kTextChars;
  const uint32_t st = IMG_OD_GetNextPathNameW(dialog, position ? &at : nullptr, text, &room);
  if (st != IMG_OK) return st;
  if (buffer && *size != 0) *position = at;
  return NarrowResult(text, buffer, size);
}

IMG_API IMG_HWND VKR_CALL CreateFormatOptionsPane(IMG_HWND parent) {
  OptionsPane* pane = new (std::nothrow) OptionsPane;
  if (!pane) return nullptr;
  RECT r = {0, 0, 200, 150};
  if (parent) GetClientRect(static_cast<HWND>(parent), &r);
  if (!pane->CreateDock(static_cast<HWND>(parent), true, r)) {
    delete pane;
    return nullptr;
  }
  pane->SetOwnedByWindow();
  pane->FormatChanged(0x424D5020u);  // 'BMP ' until told otherwise
  ShowWindow(pane->Hwnd(), SW_SHOWNA);
  return pane->Hwnd();
}
