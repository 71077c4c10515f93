// The format options editor: the property list "VKR_PROPLIST" with its
// value editors (numeric field "VKR_EDIT", text field, drop-down list), and
// OptionsPane, the Save dialog's panel, which edits a copy of a page's
// format parameters against the chosen format's save descriptors.
#ifndef VKR_DIALOGS_PROPS_H
#define VKR_DIALOGS_PROPS_H

#include <windows.h>

#include <stdint.h>

#include "core/growable.h"
#include "dialogs/dock.h"
#include "dialogs/kit.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

// Value reported by an editor (message kMsgPropValue to the list's parent,
// wParam the parameter identifier, lParam a PropValue*).
constexpr UINT kMsgPropValue = 0x9345;
constexpr uint32_t kValueDouble = 0, kValueLong = 1, kValueText = 2;
struct PropValue {
  uint32_t kind;
  union {
    double asDouble;
    uint32_t asLong;
    const VKR_WCHAR* asText;
  } value;
};

// The options pane's private message: wParam 0 set the divider (lParam,
// -1 keeps it), 1 the divider, 2 the page's list again with 'FMT ' =
// lParam, 3 set the page (lParam, returns the previous one), 4 commit.
constexpr UINT kMsgOptions = 0x8100;

// Queries of the property list (what a test reads, as a user sees it):
// kMsgPropCount the number of rows; kMsgPropRow (wParam row, lParam
// PropRowInfo*) 1 and the row, 0 for no such row; kMsgPropSelected the
// selected row or -1; kMsgPropEditor the open editor's window or null.
constexpr UINT kMsgPropCount = 0x8110;
constexpr UINT kMsgPropRow = 0x8111;
constexpr UINT kMsgPropSelected = 0x8112;
constexpr UINT kMsgPropEditor = 0x8113;
struct PropRowInfo {
  uint32_t id;
  int32_t level;
  wchar_t name[64];
  wchar_t value[128];
};

class PropList;

class PropEditor {
 public:
  explicit PropEditor(uint32_t id) : id_(id) {}
  virtual ~PropEditor() = default;
  uint32_t Id() const { return id_; }
  // Creates the editor's window over the value cell and shows it.
  virtual void Open(PropList* list, const RECT& cell) = 0;
  // Reports a changed value and removes the window.
  virtual void Close() = 0;
  virtual HWND Window() const = 0;
  // The value column's text.
  virtual void ValueText(wchar_t* out, size_t size) const = 0;
  virtual void Click(POINT) {}
  virtual void DoubleClick(POINT) {}
  // WM_COMMAND from the editor's controls; true when it was theirs.
  virtual bool Command(WPARAM, LPARAM) { return false; }

 protected:
  void Report(PropList* list, const PropValue& v);

 private:
  uint32_t id_;
};

class PropList final : public KitWindow {
 public:
  ~PropList() override;
  HWND Create(HWND parent, const RECT& r);
  // Items: the list owns their editors.
  void Clear();
  bool Insert(size_t index, uint32_t id, const wchar_t* name, int32_t level, PropEditor* editor);
  size_t Count() const { return items_.size(); }
  int32_t Level(size_t i) const { return items_[i]->level; }
  uint32_t ItemId(size_t i) const { return items_[i]->id; }
  // Removes the items after index whose level is deeper than its own.
  void DeleteChildren(size_t index);
  // Row count, scroll bar, redraw.
  void Layout();
  int32_t Divider() const { return divider_; }
  void SetDivider(int32_t x);
  int32_t RowHeight() const { return rowHeight_; }
  HFONT Font() const { return font_.Get(); }
  void SetEnabled(bool enabled);
  // Closes the open editor (which reports its value).
  void CloseEditor();
  void RedrawRow(size_t row);

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  struct Item {
    uint32_t id;
    int32_t level;
    wchar_t name[64];
    PropEditor* editor;
  };
  int32_t ClientWidth() const;
  int32_t VisibleRows() const;
  void Select(int32_t row, const POINT* click, bool doubleClick);
  void EnsureVisible(int32_t row);
  bool CellRect(int32_t row, RECT* cell) const;
  void Paint(HDC dc);
  void ClampDivider();
  bool NearDivider(int x) const { return x >= divider_ - 3 && x <= divider_ + 3; }

  GrowableArray<Item*> items_;
  GdiObject<HFONT> font_;
  HWND scroll_ = nullptr;
  int32_t rowHeight_ = 16;
  int32_t divider_ = 100;
  int32_t first_ = 0;
  int32_t selected_ = -1;
  int32_t reselect_ = -1;
  bool enabled_ = true;
  bool dragging_ = false;
  bool scrollShown_ = false;
};

class OptionsPane final : public DockWindow {
 public:
  ~OptionsPane() override;
  // The pane made by CreateFormatOptionsPane: deletes itself with its window.
  void SetOwnedByWindow() { ownedByWindow_ = true; }
  bool CreateContent() override;
  void SetLayout(const int32_t values[3]) override;
  void GetLayout(int32_t values[3]) override;
  // The page and the format identifier to edit for (the page may be null:
  // an empty list to start from).
  void SetPage(IMG_PAGE page) { page_ = page; }
  IMG_PAGE Page() const { return page_; }
  void FormatChanged(uint32_t formatId);
  // The page's parameter list becomes the edited list.  0 or the failure.
  uint32_t Commit();
  PropList& List() { return list_; }

 protected:
  bool OnContentMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  void OnFinalMessage() override;

 private:
  void Rebuild();
  void AddItems(size_t* at, const FormatParameter* d, uint32_t count, int32_t level);
  PropEditor* MakeEditor(const FormatParameter& d);
  const FormatParameter* FindDescriptor(const FormatParameter* d, uint32_t count, uint32_t id, int depth) const;
  void ValueChanged(uint32_t id, const PropValue& v);

  PropList list_;
  IMG_PAGE page_ = nullptr;
  ParameterSet* edited_ = nullptr;
  uint8_t* descriptors_ = nullptr;  // FormatParameterList of the format's save parameters
  int32_t formatIndex_ = -1;
  bool ownedByWindow_ = false;
};

#endif
