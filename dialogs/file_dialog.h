// The Open and Save dialogs: the system's Explorer-style common file dialog
// with the library's filter, hooked so that a panel docks to its side
// (DockPanel), with the panel's state kept in the registry.
//
// Contents
//   DockPanel        subclasses the dialog's frame: the docked window, the
//                    toolbar button, restoring and recording positions
//   ImageFileDialog  one OPENFILENAMEW and the dialog's notifications
//   OpenImageDialog / SaveImageDialog
#ifndef VKR_DIALOGS_FILE_DIALOG_H
#define VKR_DIALOGS_FILE_DIALOG_H

#include <windows.h>

#include <commdlg.h>
#include <stdint.h>

#include "dialogs/dock.h"
#include "dialogs/kit.h"
#include "formats/dialog_settings.h"
#include "vkrlib30.h"

constexpr UINT kToggleCommand = 65000;
constexpr uint32_t kFileBufferChars = 772;

class ImageFileDialog;

class DockPanel final : public KitWindow {
 public:
  explicit DockPanel(ImageFileDialog* dialog) : dialog_(dialog) {}
  ~DockPanel() override;
  // CDN_INITDONE: the docked window and its content, the toolbar button.
  bool Start(HWND frame, DockWindow* content, DialogSettings* live, const wchar_t* showTip,
             const wchar_t* hideTip);
  // CDN_FILEOK: layout values and both rectangles into the live settings.
  void Record();
  // Releases what the panel made (after the dialog closed).
  void End();
  DockWindow* Content() const { return content_; }

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  void Dock();
  void Toggle();
  void AddButton();
  void FirstShow();

  ImageFileDialog* dialog_;
  DockWindow* content_ = nullptr;
  DialogSettings* live_ = nullptr;
  HWND toolbar_ = nullptr;
  GdiObject<HBITMAP> buttonImage_;
  const wchar_t* showTip_ = L"Show";
  const wchar_t* hideTip_ = L"Hide";
  bool shown_ = false;  // the first show / size / move has been handled
  bool moving_ = false;
};

class ImageFileDialog {
 public:
  ImageFileDialog(DialogKind kind);
  virtual ~ImageFileDialog();

  DialogKind Kind() const { return kind_; }
  // Common set-up: flags, folder, buffer.  0 or 0xC20303E8.
  uint32_t Init(const VKR_WCHAR* folder, uint32_t dialogFlags, HWND owner);
  // IMG_OD_SetRegistry: 0 or 0xC20303E8.
  uint32_t SetRegistry(HKEY root, const VKR_WCHAR* subkey);
  // Shows the dialog modally: 0 confirmed, 0x820301F4 cancelled or failed.
  uint32_t Show(HWND parent);

  // Text queries: the text and its full length (the size rule is the caller's).
  size_t PathName(VKR_WCHAR* out, size_t size);
  size_t FileName(VKR_WCHAR* out, size_t size);
  size_t FileExt(VKR_WCHAR* out, size_t size);
  size_t NextPath(uint64_t position, VKR_WCHAR* out, size_t size, uint64_t* next);
  HWND Frame() const { return frame_; }

  static UINT_PTR CALLBACK Hook(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  // The dialog's operations, in order.
  virtual BOOL RunSystemDialog() = 0;
  virtual void OnInitDialog();
  virtual bool OnFileOk();
  virtual void OnFolderChange() {}
  virtual void OnHelp() {}
  virtual void OnInitDone() = 0;
  virtual void OnSelChange() {}
  virtual void OnShareViolation() {}
  virtual void OnTypeChange(uint32_t filterIndex) {}

  void ReadSettings();
  void WriteSettings();
  // The file name typed in the live dialog (CDM_GETSPEC) into out (kFileBufferChars).
  size_t TypedName(wchar_t* out);

  DialogKind kind_;
  OPENFILENAMEW ofn_;
  wchar_t* file_ = nullptr;        // kFileBufferChars
  wchar_t* initialDir_ = nullptr;
  wchar_t* filter_ = nullptr;
  HKEY root_ = nullptr;
  char* subkey_ = nullptr;         // 8-bit, for the registry functions
  DialogSettings stored_;
  DialogSettings live_;
  DockPanel panel_;
  HWND frame_ = nullptr;
};

class OpenImageDialog final : public ImageFileDialog {
 public:
  OpenImageDialog() : ImageFileDialog(kDialogOpen) {}
  ~OpenImageDialog() override;
  uint32_t Create(const VKR_WCHAR* folder, uint32_t dialogFlags, uint32_t formatFlags, HWND owner);

 protected:
  BOOL RunSystemDialog() override;
  void OnInitDialog() override;
  void OnInitDone() override;
  void OnSelChange() override;

 private:
  class PreviewPane* preview_ = nullptr;
};

class SaveImageDialog final : public ImageFileDialog {
 public:
  SaveImageDialog() : ImageFileDialog(kDialogSave) {}
  ~SaveImageDialog() override;
  uint32_t Create(IMG_PAGE page, const VKR_WCHAR* folder, const VKR_WCHAR* name, uint32_t dialogFlags,
                  uint32_t formatFlags, HWND owner);

 protected:
  BOOL RunSystemDialog() override;
  void OnInitDone() override;
  bool OnFileOk() override;
  void OnTypeChange(uint32_t filterIndex) override;

 private:
  // name with the extension of filter entry index (0-based) into out.
  void ReplaceExtension(const wchar_t* name, uint32_t index, wchar_t* out, size_t size);

  class OptionsPane* options_ = nullptr;
  IMG_PAGE page_ = nullptr;
  uint32_t* ids_ = nullptr;
  uint32_t idCount_ = 0;
  uint32_t selected_ = 0;
};

#endif
