// The property list, its editors and the options pane.
#include "dialogs/props.h"

#include <commctrl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windowsx.h>

#include <new>

#include "core/page.h"
#include "formats/dialog_settings.h"
#include "formats/param_descriptors.h"
#include "formats/parameter_set.h"
#include "formats/registry.h"

namespace {

const wchar_t kPropListClass[] = L"VKR_PROPLIST";
const wchar_t kEditClass[] = L"VKR_EDIT";
const wchar_t kEmptyText[] = L"Specified Format Has No Parameters";

// Copies at most size - 1 characters and ends the text in every case, so size must be at least 1.
// A null name gives an empty string, and with size 64 a name of 70 characters keeps its first 63.
void CopyName(wchar_t* out, size_t size, const VKR_WCHAR* name) {
  size_t n = 0;
  if (name)
    for (; name[n] && n + 1 < size; ++n) out[n] = static_cast<wchar_t>(name[n]);
  out[n] = 0;
}

// ---- numeric field ---------------------------------------------------------------

class NumericEditor final : public PropEditor, public KitWindow {
 public:
  // The starting value is brought into the range first, and reported_ is set to the result, so
  // opening and closing the field without a change sends nothing. A stored 300 in a 0 to 255 field
  // shows as 255 and is reported once the user moves it to some other value.
  NumericEditor(uint32_t id, double minimum, double maximum, double value, uint32_t decimals)
      : PropEditor(id), min_(minimum), max_(maximum), decimals_(decimals) {
    value_ = Clamp(value);
    reported_ = value_;
  }
  // Builds a host window over the cell with an edit box and a spin button inside it. The host is
  // needed because the spin's WM_NOTIFY goes to its parent, where OnMessage does the stepping
  // itself.
  void Open(PropList* list, const RECT& cell) override {
    list_ = list;
    KitRegisterClass(kEditClass, 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), LoadCursorW(nullptr, IDC_IBEAM));
    if (!Create(kEditClass, list->Hwnd(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, cell)) return;
    const int w = cell.right - cell.left, h = cell.bottom - cell.top;
    // The spin is as wide as the cell is high, but takes at most half of the width: a cell of 100
    // by 19 gives a spin of 19 and an edit box of 81, a cell of 30 by 19 gives 15 and 15.
    const int spin = h < w / 2 ? h : w / 2;
    DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | (decimals_ ? 0 : ES_NUMBER);
    edit_ = CreateWindowExW(0, L"Edit", L"", style, 0, 0, w - spin, h, Hwnd(), nullptr, KitModule(), nullptr);
    spin_ = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS, w - spin, 0, spin, h,
                            Hwnd(), nullptr, KitModule(), nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(list->Font()), TRUE);
    SendMessageW(spin_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
    // The spin takes whole numbers, so the range is widened outwards to enclose the real one; 0.5
    // to 2.5 becomes 0 to 3. The exact limits are kept by Clamp when a step is applied.
    SendMessageW(spin_, UDM_SETRANGE32, static_cast<WPARAM>(static_cast<int>(floor(min_))),
                 static_cast<LPARAM>(static_cast<int>(ceil(max_))));
    ShowText();
    SetFocus(edit_);
    SendMessageW(edit_, EM_SETSEL, 0, -1);
  }
  // The one place where this editor reports. The text has to be read before the window goes, and
  // the message is sent after it has gone, when value_ holds the final number.
  void Close() override {
    if (!Hwnd()) return;
    ReadText();
    HWND h = Hwnd();
    // Cleared before the destruction, so that a focus message arriving while the window is torn
    // down finds no edit box to pass the focus to.
    edit_ = spin_ = nullptr;
    DestroyWindow(h);
    // Compares with the last value sent, not with the text, so retyping the same number counts as
    // no change. reported_ is updated before the message goes out, because the receiver runs
    // inside Report.
    if (value_ != reported_) {
      reported_ = value_;
      PropValue v;
      v.kind = kValueDouble;
      v.value.asDouble = value_;
      Report(list_, v);
    }
  }
  HWND Window() const override { return Hwnd(); }
  // Text for the cell while no editor window covers it: three decimals, or the value cut to a
  // whole number when decimals_ is 0. It comes from value_, so text still being typed does not
  // show here until ReadText has run.
  void ValueText(wchar_t* out, size_t size) const override {
    char text[64];
    if (decimals_) {
      snprintf(text, sizeof text, "%.3f", value_);
    } else {
      snprintf(text, sizeof text, "%d", static_cast<int>(value_));
    }
    CopyAscii(out, size, text);
  }

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (msg == WM_NOTIFY) {
      const NMHDR* h = reinterpret_cast<const NMHDR*>(lp);
      if (h->hwndFrom == spin_ && h->code == UDN_DELTAPOS) {
        const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(lp);
        // Typed text is taken over first; otherwise the step would start from the older value_ and
        // ShowText would wipe out what was typed. With 7 typed over a 3, one step up gives 8, and
        // at a maximum of 7 it stays 7.
        ReadText();
        value_ = Clamp(value_ + ud->iDelta);
        ShowText();
        *result = 1;  // the spin's own position stays out of it
        return true;
      }
    }
    // The host has nothing to type into, so it hands the focus on. The test of edit_ covers the
    // time before the edit box is made and after Close has begun.
    if (msg == WM_SETFOCUS && edit_) {
      SetFocus(edit_);
      return true;
    }
    return false;
  }

 private:
  static void CopyAscii(wchar_t* out, size_t size, const char* text) {
    size_t n = 0;
    for (; text[n] && n + 1 < size; ++n) out[n] = static_cast<wchar_t>(text[n]);
    out[n] = 0;
  }
  double Clamp(double v) const { return v < min_ ? min_ : (v > max_ ? max_ : v); }
  void ShowText() {
    VKR_WCHAR text[64];
    DialogShowNumber(value_, decimals_, text, 64);
    SetWindowTextW(edit_, reinterpret_cast<const wchar_t*>(text));
  }
  // Without an edit box value_ stays as it is, which lets callers run this at any time. The
  // current value and both limits go along with the text, of which the first 127 characters are
  // read.
  void ReadText() {
    if (!edit_) return;
    wchar_t text[128];
    GetWindowTextW(edit_, text, 128);
    value_ = DialogReadNumber(reinterpret_cast<const VKR_WCHAR*>(text), value_, min_, max_);
  }

  PropList* list_ = nullptr;
  HWND edit_ = nullptr, spin_ = nullptr;
  double min_, max_, value_, reported_;
  uint32_t decimals_;
};

// ---- text field ------------------------------------------------------------------

class TextEditor final : public PropEditor {
 public:
  TextEditor(uint32_t id, const wchar_t* text) : PropEditor(id) { SetText(text); }
  // Destroys a window left open without reporting its text. An edit that should count has to go
  // through Close, as PropList::CloseEditor does before rows are deleted.
  ~TextEditor() override {
    if (edit_) DestroyWindow(edit_);
  }
  void Open(PropList* list, const RECT& cell) override {
    list_ = list;
    edit_ = CreateWindowExW(0, L"Edit", text_, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, cell.left, cell.top,
                            cell.right - cell.left, cell.bottom - cell.top, list->Hwnd(), nullptr, KitModule(),
                            nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(list->Font()), TRUE);
    SetFocus(edit_);
  }
  // Reads up to 255 characters, the most text_ can hold, and reports when they differ from the
  // stored text. edit_ is null before the report, so a further Close from within the receiver
  // returns at once.
  void Close() override {
    if (!edit_) return;
    wchar_t now[256];
    GetWindowTextW(edit_, now, 256);
    DestroyWindow(edit_);
    edit_ = nullptr;
    if (wcscmp(now, text_) != 0) {
      SetText(now);
      PropValue v;
      v.kind = kValueText;
      // Points into this editor's own buffer, so the receiver has to copy the text before it
      // returns.
      v.value.asText = reinterpret_cast<const VKR_WCHAR*>(text_);
      Report(list_, v);
    }
  }
  HWND Window() const override { return edit_; }
  void ValueText(wchar_t* out, size_t size) const override { CopyName(out, size, reinterpret_cast<const VKR_WCHAR*>(text_)); }

 private:
  void SetText(const wchar_t* t) { CopyName(text_, 256, reinterpret_cast<const VKR_WCHAR*>(t)); }
  PropList* list_ = nullptr;
  HWND edit_ = nullptr;
  wchar_t text_[256];
};

// ---- drop-down list ----------------------------------------------------------------

class ComboEditor final : public PropEditor, public KitWindow {
 public:
  // doubles_ decides which half of an entry counts, for the search in SelectByValue as well as for
  // the value sent by Command; the other half is filled with 0 by MakeEditor.
  ComboEditor(uint32_t id, bool doubles) : PropEditor(id), doubles_(doubles) {}
  ~ComboEditor() override {
    CloseTheme();
    for (Entry* e : entries_) delete e;
  }
  // The first item added becomes the selection.
  bool Add(const wchar_t* text, uint32_t value, double dvalue) {
    Entry* e = new (std::nothrow) Entry;
    if (!e) return false;
    CopyName(e->text, 64, reinterpret_cast<const VKR_WCHAR*>(text));
    e->value = value;
    e->dvalue = dvalue;
    // From here on the list owns the entry and the destructor frees it. If the list could not
    // grow, the entry is still ours and is deleted at once.
    if (!entries_.Append(e)) {
      delete e;
      return false;
    }
    return true;
  }
  // The first entry with an equal value wins, doubles being compared exactly. Without a match the
  // first entry is shown: for choices 1, 4, 8 a value of 4 selects index 1 and a value of 5
  // selects index 0. Nothing is reported, so the stored parameter keeps its 5 until the user
  // chooses.
  void SelectByValue(uint32_t value, double dvalue) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (doubles_ ? entries_[i]->dvalue == dvalue : entries_[i]->value == value) {
        sel_ = static_cast<int32_t>(i);
        return;
      }
    sel_ = 0;
  }
  void SelectByIndex(int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < entries_.size()) sel_ = index;
  }
  // The box is made hidden, filled, subclassed and then sized and shown, so that its first
  // painting is already done by Paint. The height of 200 at creation is the room for the dropped
  // list; the closed box gets its height from the row.
  void Open(PropList* list, const RECT& cell) override {
    list_ = list;
    rowHeight_ = list->RowHeight();
    HWND h = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                             cell.left, cell.top, cell.right - cell.left, 200, list->Hwnd(), nullptr, KitModule(),
                             nullptr);
    if (!h) return;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(list->Font()), FALSE);
    for (Entry* e : entries_) SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->text));
    // The box has no sorting style, so its indexes equal those of entries_, which Command relies
    // on. Setting the selection by message raises no CBN_SELCHANGE, so opening the editor reports
    // nothing.
    SendMessageW(h, CB_SETCURSEL, sel_, 0);
    Subclass(h);
    if (Theme().open) theme_ = Theme().open(h, L"ComboBox");
    SetWindowPos(h, nullptr, cell.left, cell.top, cell.right - cell.left, rowHeight_ - 1,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    SetFocus(h);
  }
  // Has nothing to report, because Command sends a choice the moment it is made. The handle is
  // kept in a local, as it is still needed after the subclassing has been undone.
  void Close() override {
    HWND h = Hwnd();
    if (!h) return;
    CloseTheme();
    Unsubclass();
    DestroyWindow(h);
    listBox_ = nullptr;
  }
  HWND Window() const override { return Hwnd(); }
  void ValueText(wchar_t* out, size_t size) const override {
    if (sel_ >= 0 && static_cast<size_t>(sel_) < entries_.size())
      CopyName(out, size, reinterpret_cast<const VKR_WCHAR*>(entries_[sel_]->text));
    else if (size)
      out[0] = 0;
  }
  // A click on the value cell opens the list, as a click on a combo box does.
  void Click(POINT) override {
    if (Hwnd()) SendMessageW(Hwnd(), CB_SHOWDROPDOWN, TRUE, 0);
  }
  void DoubleClick(POINT) override {
    if (Hwnd()) SendMessageW(Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
  }
  // Takes notifications of its own box alone and returns false for others. Those of no interest,
  // such as the list opening or closing, still count as handled.
  bool Command(WPARAM wp, LPARAM lp) override {
    if (reinterpret_cast<HWND>(lp) != Hwnd() || !Hwnd()) return false;
    if (HIWORD(wp) == CBN_SELCHANGE) {
      int32_t s = static_cast<int32_t>(SendMessageW(Hwnd(), CB_GETCURSEL, 0, 0));
      if (s >= 0 && static_cast<size_t>(s) < entries_.size()) {
        sel_ = s;
        InvalidateRect(Hwnd(), nullptr, FALSE);
        PropValue v;
        if (doubles_) {
          v.kind = kValueDouble;
          v.value.asDouble = entries_[s]->dvalue;
        } else {
          v.kind = kValueLong;
          v.value.asLong = entries_[s]->value;
        }
        // The receiver may delete and insert the rows below this one before the call returns. The
        // row of the choice itself stays, so this editor is still alive afterwards.
        Report(list_, v);
      }
    }
    return true;
  }

 protected:
  bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
    switch (msg) {
      case WM_PAINT:
        Paint();
        return true;
      // Used as a sign that the mouse has moved over the box, to switch the highlighted button on.
      // A TME_LEAVE request is used up when it fires, so a new one is made each time the pointer
      // comes in; without it hot_ would stay set after the pointer left.
      case WM_SETCURSOR: {
        POINT pt;
        RECT rc;
        GetCursorPos(&pt);
        ScreenToClient(Hwnd(), &pt);
        GetClientRect(Hwnd(), &rc);
        bool hot = PtInRect(&rc, pt) != 0;
        if (hot != hot_) {
          hot_ = hot;
          if (hot) {
            TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, Hwnd(), 0};
            TrackMouseEvent(&t);
          }
          InvalidateRect(Hwnd(), nullptr, FALSE);
        }
        return false;
      }
      case WM_MOUSELEAVE:
        hot_ = false;
        InvalidateRect(Hwnd(), nullptr, FALSE);
        return false;
      case WM_LBUTTONDOWN:
        pressed_ = (wp & MK_LBUTTON) != 0;
        InvalidateRect(Hwnd(), nullptr, FALSE);
        return false;
      case WM_LBUTTONUP:
        pressed_ = false;
        InvalidateRect(Hwnd(), nullptr, FALSE);
        return false;
      // Overrides any requested height, so the box cannot grow over the grid line at the foot of
      // the row: with rows of 20 pixels it is 19 high. Moves that keep the size pass unchanged.
      case WM_WINDOWPOSCHANGING: {
        WINDOWPOS* wpos = reinterpret_cast<WINDOWPOS*>(lp);
        if (!(wpos->flags & SWP_NOSIZE)) wpos->cy = rowHeight_ - 1;
        return false;
      }
      case WM_WINDOWPOSCHANGED:
        PlaceList();
        return false;
      // For this message lParam is the handle of the dropped list, which is how the editor gets to
      // know it. Until the first one arrives PlaceList does nothing.
      case WM_CTLCOLORLISTBOX:
        if (!listBox_) listBox_ = reinterpret_cast<HWND>(lp);
        return false;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        InvalidateRect(Hwnd(), nullptr, FALSE);
        return false;
      default:
        return false;
    }
  }

 private:
  struct Entry {
    wchar_t text[64];
    uint32_t value;
    double dvalue;
  };
  void CloseTheme() {
    if (theme_ && Theme().close) Theme().close(theme_);
    theme_ = nullptr;
  }
  // Puts the list's top left corner at the box's bottom left corner, in screen coordinates. It
  // moves the list when the two differ and leaves its size and the activation alone.
  void PlaceList() {
    if (!listBox_ || !IsWindow(listBox_)) return;
    RECT rc, lr;
    GetWindowRect(Hwnd(), &rc);
    GetWindowRect(listBox_, &lr);
    if (lr.left != rc.left || lr.top != rc.bottom)
      SetWindowPos(listBox_, nullptr, rc.left, rc.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Draws the whole closed box in place of the system. The button is a square at the right end and
  // the text gets the rest: at 100 by 19 the button covers 81 to 100 and the text 0 to 81.
  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Hwnd(), &ps);
    RECT rc;
    GetClientRect(Hwnd(), &rc);
    const int h = rc.bottom - rc.top;
    RECT button = {rc.right - h, rc.top, rc.right, rc.bottom};
    RECT text = {rc.left, rc.top, rc.right - h, rc.bottom};
    if (theme_ && Theme().drawBackground) {
      // The theme's states are 1 normal, 2 hot and 3 pressed; pressed outranks hot, since the
      // pointer is usually over the button while it is held down.
      const int state = pressed_ ? 3 : (hot_ ? 2 : 1);
      Theme().drawBackground(theme_, dc, 1 /* CP_DROPDOWNBUTTON */, state, &button, nullptr);
    } else {
      DrawFrameControl(dc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (pressed_ ? DFCS_FLAT | DFCS_PUSHED : 0));
    }
    FillRect(dc, &text, GetSysColorBrush(COLOR_WINDOW));
    const bool focused = GetFocus() == Hwnd();
    if (focused) {
      RECT in = text;
      InflateRect(&in, -1, -1);
      FillRect(dc, &in, GetSysColorBrush(COLOR_HIGHLIGHT));
      DrawFocusRect(dc, &in);
    }
    wchar_t value[64];
    ValueText(value, 64);
    HGDIOBJ oldFont = SelectObject(dc, list_ ? list_->Font() : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
    RECT t = {text.left + 3, text.top + 2, text.right, text.bottom};
    DrawTextW(dc, value, -1, &t, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    EndPaint(Hwnd(), &ps);
  }

  PropList* list_ = nullptr;
  GrowableArray<Entry*> entries_;
  int32_t sel_ = 0;
  bool doubles_;
  HANDLE theme_ = nullptr;
  bool hot_ = false, pressed_ = false;
  int32_t rowHeight_ = 16;
  HWND listBox_ = nullptr;
};

}  // namespace

// The way from an editor to the stored parameters: the list's parent gets the message with the
// parameter's id, and for OptionsPane that ends in ValueChanged. It is sent, not posted, so v may
// live on the caller's stack, and rows may have changed by the time it returns. An editor that was
// not opened has no list and reports nothing.
void PropEditor::Report(PropList* list, const PropValue& v) {
  if (list && list->Hwnd()) SendMessageW(GetParent(list->Hwnd()), kMsgPropValue, Id(), reinterpret_cast<LPARAM>(&v));
}

// ---- property list ---------------------------------------------------------------

PropList::~PropList() { Clear(); }

HWND PropList::Create(HWND parent, const RECT& r) {
  KitRegisterClass(kPropListClass, CS_DBLCLKS, nullptr, LoadCursorW(nullptr, IDC_ARROW));
  font_.Reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  // Row height: a drop-down combo box's client height with the font, less 1.
  HWND probe = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent, nullptr,
                               KitModule(), nullptr);
  if (probe) {
    SendMessageW(probe, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    RECT pr;
    GetClientRect(probe, &pr);
    // With a client height of 21 the rows are 20 high, and an open combo box is then made 19,
    // leaving one line for the grid. A height of 4 or less is taken as unusable and the default
    // stays, as it does when the probe could not be made.
    if (pr.bottom > 4) rowHeight_ = pr.bottom - 1;
    DestroyWindow(probe);
  }
  HWND h = KitWindow::Create(kPropListClass, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, 0, r);
  if (!h) return nullptr;
  // The 1-pixel frame: a non-client border of one pixel.
  SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_BORDER);
  // Windows keeps the frame measurements it has until SWP_FRAMECHANGED makes it work them out
  // again; without this the new border would take up no room and WM_NCPAINT would draw over the
  // client area.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  // Made without WS_VISIBLE; Layout shows it when the rows no longer fit.
  scroll_ = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | SBS_VERT, 0, 0, GetSystemMetrics(SM_CXVSCROLL), 10, h,
                            nullptr, KitModule(), nullptr);
  return h;
}

// The open editor is closed while the rows still exist, because its last value is reported on the
// way and the receiver may look up or change rows. Editors belong to their rows and are deleted
// with them.
void PropList::Clear() {
  CloseEditor();
  for (Item* it : items_) {
    delete it->editor;
    delete it;
  }
  items_.Clear();
  selected_ = -1;
  reselect_ = -1;
  first_ = 0;
}

// Takes over the editor in all cases and deletes it on failure, so the caller must not touch it
// after a false. A null editor is allowed and gives a row with a name and no value. An index past
// the end appends. Neither the scroll bar nor the screen is updated here; callers finish with
// Layout.
bool PropList::Insert(size_t index, uint32_t id, const wchar_t* name, int32_t level, PropEditor* editor) {
  Item* it = new (std::nothrow) Item;
  if (!it) {
    delete editor;
    return false;
  }
  it->id = id;
  it->level = level;
  CopyName(it->name, 64, reinterpret_cast<const VKR_WCHAR*>(name));
  it->editor = editor;
  if (index > items_.size()) index = items_.size();
  if (!items_.Insert(index, it)) {
    delete editor;
    delete it;
    return false;
  }
  // Keeps the selection on the same item rather than the same number: with row 3 selected, an
  // insertion at 1 makes it row 4.
  if (selected_ >= static_cast<int32_t>(index)) ++selected_;
  return true;
}

// The children of a row are the rows after it with a deeper level, up to the first that is not
// deeper. For levels 0, 1, 2, 1, 0 and index 0 three rows go. The next row is deleted over and
// over, as the rest move up, and a selected child has its editor closed first.
void PropList::DeleteChildren(size_t index) {
  if (index >= items_.size()) return;
  const int32_t level = items_[index]->level;
  while (index + 1 < items_.size() && items_[index + 1]->level > level) {
    if (selected_ == static_cast<int32_t>(index + 1)) {
      CloseEditor();
      selected_ = -1;
    } else if (selected_ > static_cast<int32_t>(index + 1)) {
      --selected_;
    }
    delete items_[index + 1]->editor;
    delete items_[index + 1];
    items_.Erase(index + 1);
  }
}

// The scroll bar is a child window lying on the client area, so its width has to be taken off by
// hand while it is shown.
int32_t PropList::ClientWidth() const {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  return rc.right - (scrollShown_ ? GetSystemMetrics(SM_CXVSCROLL) : 0);
}

// Counts whole rows: a height of 110 with rows of 20 gives 5, though Paint also draws the part of
// the sixth.
int32_t PropList::VisibleRows() const {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  return rowHeight_ > 0 ? rc.bottom / rowHeight_ : 0;
}

// The lower limit is applied last and so wins in a narrow window: at a width of 30 the upper limit
// is 10, yet the divider ends at 20.
void PropList::ClampDivider() {
  const int32_t hi = ClientWidth() - 20;
  if (divider_ > hi) divider_ = hi;
  if (divider_ < 20) divider_ = 20;
}

// Also moves an open editor to its cell, and so serves to reposition it even when x is the present
// divider.
void PropList::SetDivider(int32_t x) {
  divider_ = x;
  ClampDivider();
  if (selected_ >= 0) {
    RECT cell;
    PropEditor* e = items_[selected_]->editor;
    if (e && e->Window() && CellRect(selected_, &cell))
      MoveWindow(e->Window(), cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, TRUE);
  }
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

// Brings scroll bar, first row and divider in line with the rows and the window size. The scroll
// bar is settled before the divider is clamped, because ClientWidth depends on scrollShown_.
void PropList::Layout() {
  if (!Hwnd()) return;
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  const int32_t rows = static_cast<int32_t>(items_.size());
  const int32_t visible = VisibleRows();
  const bool show = rows > visible && visible > 0;
  if (show != scrollShown_) {
    scrollShown_ = show;
    ShowWindow(scroll_, show ? SW_SHOWNA : SW_HIDE);
  }
  if (show) {
    const int sw = GetSystemMetrics(SM_CXVSCROLL);
    MoveWindow(scroll_, rc.right - sw, 0, sw, rc.bottom, TRUE);
    // Keeps the last page full: with 12 rows and 5 visible the first row is at most 7. The range 0
    // to 11 with a page of 5 lets the thumb travel to the same 7.
    if (first_ > rows - visible) first_ = rows - visible;
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, rows - 1, static_cast<UINT>(visible), first_, 0};
    SetScrollInfo(scroll_, SB_CTL, &si, TRUE);
  } else {
    first_ = 0;
  }
  ClampDivider();
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

// False for rows scrolled off the top; a row below the window still gets a rectangle, past the
// bottom edge. With rows of 20 and first_ at 2, row 5 spans 60 to 79, the last line being left to
// the grid.
bool PropList::CellRect(int32_t row, RECT* cell) const {
  if (row < first_) return false;
  const int32_t y = (row - first_) * rowHeight_;
  *cell = RECT{divider_ + 1, y, ClientWidth(), y + rowHeight_ - 1};
  return true;
}

// Scrolls by the least that brings the row in: with 5 visible rows from 0, row 7 makes 3 the
// first, so that it becomes the last one shown.
void PropList::EnsureVisible(int32_t row) {
  const int32_t visible = VisibleRows();
  if (row < first_) {
    first_ = row;
  } else if (visible > 0 && row >= first_ + visible) {
    first_ = row - visible + 1;
  }
  Layout();
}

// Closing can report a value, and the receiver may then remove or add rows, so callers must check
// their row numbers again. selected_ is left for the caller to change. An editor that is not open
// ignores the call.
void PropList::CloseEditor() {
  if (selected_ >= 0 && static_cast<size_t>(selected_) < items_.size() && items_[selected_]->editor) {
    items_[selected_]->editor->Close();
    InvalidateRect(Hwnd(), nullptr, FALSE);
  }
}

void PropList::RedrawRow(size_t) { InvalidateRect(Hwnd(), nullptr, FALSE); }

// Serves mouse, keyboard and reactivation; click is null for the latter two. Choosing the selected
// row again does not reopen its editor, it just passes the click on. A disabled list moves the
// selection but opens no editor.
void PropList::Select(int32_t row, const POINT* click, bool doubleClick) {
  if (row < 0 || static_cast<size_t>(row) >= items_.size()) return;
  if (row != selected_) {
    CloseEditor();
    // Closing may have rebuilt the rows below a choice.
    if (static_cast<size_t>(row) >= items_.size()) return;
    selected_ = row;
    // Scrolling comes before CellRect, whose answer depends on first_.
    EnsureVisible(row);
    RECT cell;
    if (enabled_ && items_[row]->editor && CellRect(row, &cell)) items_[row]->editor->Open(this, cell);
  }
  PropEditor* e = items_[row]->editor;
  // A click on the name merely selects. One on the value reaches the editor just opened, so a
  // single click can open a combo box and drop its list.
  if (e && click && click->x > divider_) {
    if (doubleClick) {
      e->DoubleClick(*click);
    } else {
      e->Click(*click);
    }
  }
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void PropList::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) CloseEditor();
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

void PropList::Paint(HDC dc) {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  rc.right = ClientWidth();
  HBRUSH back = GetSysColorBrush(enabled_ ? COLOR_WINDOW : COLOR_3DFACE);
  HPEN grid = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, grid);
  HGDIOBJ oldFont = SelectObject(dc, font_.Get());
  SetBkMode(dc, TRANSPARENT);
  if (items_.empty()) {
    FillRect(dc, &rc, back);
    RECT t = {rc.left, rc.top + 5, rc.right, rc.bottom};
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, kEmptyText, -1, &t, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  } else {
    int32_t y = 0;
    for (int32_t row = first_; row < static_cast<int32_t>(items_.size()) && y < rc.bottom; ++row, y += rowHeight_) {
      const Item* it = items_[row];
      RECT name = {0, y, divider_, y + rowHeight_ - 1};
      RECT value = {divider_ + 1, y, rc.right, y + rowHeight_ - 1};
      const bool sel = row == selected_;
      if (sel) {
        FillRect(dc, &name, GetSysColorBrush(enabled_ ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW));
        SetTextColor(dc, GetSysColor(enabled_ ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
      } else {
        FillRect(dc, &name, back);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      }
      // Children are indented by 8 pixels a level after a margin of 4, so a level 2 name starts at
      // 20.
      RECT nt = {4 + 8 * it->level, y, divider_ - 1, y + rowHeight_ - 1};
      DrawTextW(dc, it->name, -1, &nt, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      FillRect(dc, &value, back);
      // An open editor's window covers the cell and shows the value itself, so no text is drawn
      // beneath it.
      if (!(sel && it->editor && it->editor->Window())) {
        wchar_t text[128];
        text[0] = 0;
        if (it->editor) it->editor->ValueText(text, 128);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT vt = {divider_ + 4, y, rc.right, y + rowHeight_ - 1};
        DrawTextW(dc, text, -1, &vt, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
      MoveToEx(dc, 0, y + rowHeight_ - 1, nullptr);
      LineTo(dc, rc.right, y + rowHeight_ - 1);
      MoveToEx(dc, divider_, y, nullptr);
      LineTo(dc, divider_, y + rowHeight_);
    }
    // The space below the last row has to be filled here, because WM_ERASEBKGND is answered
    // without erasing; otherwise deleted rows would stay on the screen.
    if (y < rc.bottom) {
      RECT rest = {0, y, rc.right, rc.bottom};
      FillRect(dc, &rest, back);
    }
  }
  // A pen cannot be deleted while it is selected into a device context, so the old objects go back
  // first.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(grid);
}

bool PropList::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Hwnd(), &ps);
      Paint(dc);
      EndPaint(Hwnd(), &ps);
      return true;
    }
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(Hwnd());
      RECT wr;
      GetWindowRect(Hwnd(), &wr);
      RECT r = {0, 0, wr.right - wr.left, wr.bottom - wr.top};
      FrameRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
      ReleaseDC(Hwnd(), dc);
      return true;
    }
    case WM_SIZE:
      Layout();
      // Layout does not move the open editor; setting the divider to its present place does, and
      // fits the editor to the new width.
      if (selected_ >= 0) SetDivider(divider_);
      return true;
    // Asks a dialog to leave the arrow keys to the list, which WM_KEYDOWN needs to move the
    // selection.
    case WM_GETDLGCODE:
      *result = DLGC_WANTARROWS;
      return true;
    case WM_SETCURSOR: {
      POINT pt;
      GetCursorPos(&pt);
      ScreenToClient(Hwnd(), &pt);
      // wp is the window under the pointer. Child windows pass this message up to their parent,
      // and the test leaves them their own cursor, even next to the divider.
      if (reinterpret_cast<HWND>(wp) == Hwnd() && NearDivider(pt.x)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        *result = TRUE;
        return true;
      }
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      SetFocus(Hwnd());
      if (NearDivider(pt.x)) {
        // A double click fits the name column to the widest name, rows out of view included. A
        // name 70 pixels wide at level 1 counts as 78 and puts the divider at 86, which leaves
        // room for the margin of 4 and a few pixels over.
        if (msg == WM_LBUTTONDBLCLK) {
          HDC dc = GetDC(Hwnd());
          HGDIOBJ old = SelectObject(dc, font_.Get());
          int32_t widest = 0;
          for (const Item* it : items_) {
            SIZE s = {};
            GetTextExtentPoint32W(dc, it->name, static_cast<int>(wcslen(it->name)), &s);
            const int32_t w = s.cx + 8 * it->level;
            if (w > widest) widest = w;
          }
          SelectObject(dc, old);
          ReleaseDC(Hwnd(), dc);
          SetDivider(widest + 8);
        } else {
          dragging_ = true;
          // With the mouse captured, the moves and the release still arrive when the pointer
          // leaves the window during the drag.
          SetCapture(Hwnd());
        }
        return true;
      }
      // With first_ at 3 and rows of 20, a click at y 45 gives row 5. A click below the last row
      // gives a number past the end, which Select ignores.
      const int32_t row = first_ + pt.y / (rowHeight_ > 0 ? rowHeight_ : 1);
      Select(row, &pt, msg == WM_LBUTTONDBLCLK);
      return true;
    }
    case WM_MOUSEMOVE:
      if (dragging_) SetDivider(GET_X_LPARAM(lp));
      return true;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        ReleaseCapture();
      }
      return true;
    case WM_KEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {
        // With no selection either key starts at row 0.
        int32_t row = selected_ < 0 ? 0 : selected_ + (wp == VK_DOWN ? 1 : -1);
        if (row >= 0 && static_cast<size_t>(row) < items_.size()) Select(row, nullptr, false);
        return true;
      }
      return false;
    case WM_VSCROLL: {
      SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(scroll_, SB_CTL, &si);
      int32_t pos = first_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: --pos; break;
        case SB_LINEDOWN: ++pos; break;
        case SB_PAGEUP: pos -= VisibleRows(); break;
        case SB_PAGEDOWN: pos += VisibleRows(); break;
        case SB_THUMBTRACK:
        // The position comes from the scroll bar itself, as the message carries just 16 bits of
        // it.
        case SB_THUMBPOSITION: pos = si.nTrackPos; break;
        default: break;
      }
      const int32_t maxFirst = static_cast<int32_t>(items_.size()) - VisibleRows();
      // The order of the two limits matters: when all rows fit, maxFirst can be negative, and the
      // second test brings the result back to 0.
      if (pos > maxFirst) pos = maxFirst;
      if (pos < 0) pos = 0;
      if (pos != first_) {
        // The editor is a window fixed over its old cell, so it is closed, with its value
        // reported, before the rows move beneath it.
        CloseEditor();
        reselect_ = selected_;
        selected_ = -1;
        first_ = pos;
        Layout();
      }
      return true;
    }
    case WM_COMMAND:
      // Notifications of an editor window made directly in the list arrive here, as the list is
      // its parent. The selected row is the one whose editor can be open, so it is the one asked.
      if (selected_ >= 0 && static_cast<size_t>(selected_) < items_.size() && items_[selected_]->editor) {
        items_[selected_]->editor->Command(wp, lp);
        return true;
      }
      return false;
    case kMsgContentActivate:
      // Losing activation closes the editor, which stores a half-finished entry, and remembers the
      // row; gaining it opens that row again. Select checks the number, in case fewer rows are
      // left by then.
      if (LOWORD(wp) == WA_INACTIVE) {
        if (selected_ >= 0) {
          CloseEditor();
          reselect_ = selected_;
          selected_ = -1;
          InvalidateRect(Hwnd(), nullptr, FALSE);
        }
      } else if (reselect_ >= 0) {
        const int32_t row = reselect_;
        reselect_ = -1;
        Select(row, nullptr, false);
      }
      return true;
    case kMsgPropCount:
      *result = static_cast<LRESULT>(items_.size());
      return true;
    case kMsgPropSelected:
      *result = selected_;
      return true;
    case kMsgPropEditor:
      *result = selected_ >= 0 && items_[selected_]->editor
                    ? reinterpret_cast<LRESULT>(items_[selected_]->editor->Window())
                    : 0;
      return true;
    case kMsgPropRow: {
      PropRowInfo* info = reinterpret_cast<PropRowInfo*>(lp);
      // wp is unsigned, so this one comparison also turns away negative row numbers.
      if (!info || wp >= items_.size()) {
        *result = 0;
        return true;
      }
      const Item* it = items_[wp];
      info->id = it->id;
      info->level = it->level;
      wcscpy(info->name, it->name);
      info->value[0] = 0;
      if (it->editor) it->editor->ValueText(info->value, 128);
      *result = 1;
      return true;
    }
    default:
      return false;
  }
}

// ---- options pane ----------------------------------------------------------------

OptionsPane::~OptionsPane() {
  // The rows go first, because closing an open editor can still report a value, and ValueChanged
  // needs both descriptors_ and edited_ for it.
  list_.Clear();
  ParameterSetDestroy(edited_);
  VKR_Free(descriptors_);
}

bool OptionsPane::CreateContent() {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  if (!list_.Create(Hwnd(), rc)) return false;
  SetMainChild(list_.Hwnd());
  SetSide(kDockBottom);
  return true;
}

void OptionsPane::OnFinalMessage() {
  // Nothing may touch the object after this line. A pane not owned by its window is left to its
  // owner.
  if (ownedByWindow_) delete this;
}

void OptionsPane::SetLayout(const int32_t values[3]) {
  // The divider is the second of the three values, here and in GetLayout; the others are not used.
  // A -1 means no stored position and leaves the divider as it is.
  if (values[1] != -1) list_.SetDivider(values[1]);
}

void OptionsPane::GetLayout(int32_t values[3]) { values[1] = list_.Divider(); }

void OptionsPane::FormatChanged(uint32_t formatId) {
  // Done before the set is refilled: a value still being edited belongs to the old format, and
  // reported later it would be written into the new set.
  list_.CloseEditor();
  if (!edited_) edited_ = ParameterSetCreate();
  if (!edited_) return;
  PageRecord* page = page_ ? reinterpret_cast<PageRecord*>(page_) : nullptr;
  if (page && page->d.formatParams) {
    // edited_ is a working copy, so the page keeps its own parameters until Commit. After a failed
    // copy the set is emptied rather than used in part.
    if (edited_->CopyFrom(page->d.formatParams) != IMG_OK) edited_->Clear();
  } else {
    edited_->Clear();
  }
  // Has to follow the copy, which may have brought along the format stored with the page.
  edited_->SetLong(kParamFormat, formatId);
  Rebuild();
}

// Makes the rows anew from the format in edited_. The list is cleared before the descriptors are
// freed, since closing an editor can lead back into ValueChanged, which reads them.
void OptionsPane::Rebuild() {
  list_.Clear();
  VKR_Free(descriptors_);
  descriptors_ = nullptr;
  if (!edited_) return;
  uint32_t type = 0, id = 0x424D5020u;  // 'BMP '
  if (edited_->GetType(kParamFormat, &type) == IMG_OK) {
    if (type == VKR_PARAM_LONG) {
      edited_->GetLong(kParamFormat, &id);
    } else {
      // A format stored as some other type is dropped, and the BMP default in id is stored in its
      // place as a long.
      edited_->Remove(kParamFormat);
    }
  }
  edited_->SetLong(kParamFormat, id);
  int32_t index = Formats().FindById(id);
  // An id that no format has falls back to the first one. With no formats at all the index is -1,
  // no descriptors are fetched and the list shows its empty text.
  if (index < 0) index = Formats().Count() ? 0 : -1;
  formatIndex_ = index;
  if (index >= 0) {
    // Called with no buffer first to learn the size. The answer may be an error status instead of
    // a size, hence the test before anything is allocated.
    const uint32_t size = IMG_GetFormatSaveParams(static_cast<uint32_t>(index), nullptr, 0);
    if (size >= 4 && !IMG_FAILED(size)) {
      descriptors_ = static_cast<uint8_t*>(VKR_Alloc(size));
      if (descriptors_ && IMG_FAILED(IMG_GetFormatSaveParams(static_cast<uint32_t>(index), descriptors_, size))) {
        VKR_Free(descriptors_);
        descriptors_ = nullptr;
      }
    }
  }
  const FormatParameterList* list = reinterpret_cast<const FormatParameterList*>(descriptors_);
  if (list && list->count) {
    uint32_t pixelFormat = IMG_PF_BGR24;
    if (page_) IMG_PageGetFormat(page_, &pixelFormat);
    // Runs before the rows are made, because AddItems takes from edited_ both the values shown and
    // the choices whose children appear.
    ChooseImageType(Formats(), edited_, pixelFormat, static_cast<uint32_t>(index));
    size_t at = 0;
    AddItems(&at, list->items, list->count, 0);
  }
  list_.Layout();
}

// Picks the editor by the descriptor's kind and starts it with the value in edited_. A value that
// is missing or of another type starts number fields at their minimum and combo boxes at the first
// entry. The editor copies what it needs from the choices. Null, for an unknown kind or lack of
// memory, gives a row without a value.
PropEditor* OptionsPane::MakeEditor(const FormatParameter& d) {
  uint32_t lv = 0;
  double dv = 0;
  const bool hasLong = edited_->GetLong(d.id, &lv) == IMG_OK;
  const bool hasDouble = edited_->GetDouble(d.id, &dv) == IMG_OK;
  const double current = hasLong ? static_cast<double>(static_cast<int32_t>(lv)) : (hasDouble ? dv : 0.0);
  wchar_t text[64];
  auto whole = [&](double lo, double hi) -> PropEditor* {
    // A range from 0 up reads the stored 32 bits as unsigned, one that goes below 0 as signed:
    // 0xFFFFFFFF is 4294967295 in the first case, cut to 255 for a byte, and -1 in the second.
    double v = hasLong ? (lo >= 0 ? static_cast<double>(lv) : current) : lo;
    return new (std::nothrow) NumericEditor(d.id, lo, hi, v, 0);
  };
  auto combo = [&](bool doubles) { return new (std::nothrow) ComboEditor(d.id, doubles); };
  switch (d.kind) {
    case VKR_PARAMKIND_U8:
    case VKR_PARAMKIND_U16:
    case VKR_PARAMKIND_U32: {
      // Fewer than two choices leave nothing to pick from, so the parameter becomes a free number
      // field.
      if (d.choiceCount < 2) {
        if (d.kind == VKR_PARAMKIND_U8) return whole(0, 255);
        if (d.kind == VKR_PARAMKIND_U16) return whole(-32768, 32767);
        return whole(-2147483648.0, 2147483647.0);
      }
      ComboEditor* c = combo(false);
      if (!c) return nullptr;
      for (uint32_t i = 0; i < d.choiceCount; ++i) {
        uint32_t v;
        if (d.kind == VKR_PARAMKIND_U8) {
          v = static_cast<const uint8_t*>(d.choices)[i];
        } else if (d.kind == VKR_PARAMKIND_U16) {
          uint16_t t;
          // The choices are packed arrays of 1, 2 or 4 byte elements, copied out because they need
          // not be aligned. The smaller ones are widened without sign.
          memcpy(&t, static_cast<const uint8_t*>(d.choices) + 2 * i, 2);
          v = t;
        } else {
          memcpy(&v, static_cast<const uint8_t*>(d.choices) + 4 * i, 4);
        }
        swprintf(text, 64, L"%d", static_cast<int>(v));
        c->Add(text, v, 0);
      }
      c->SelectByValue(lv, 0);
      return c;
    }
    case VKR_PARAMKIND_STRING: {
      VKR_WCHAR s[256];
      s[0] = 0;
      edited_->GetString(d.id, s, 256, nullptr);
      return new (std::nothrow) TextEditor(d.id, reinterpret_cast<const wchar_t*>(s));
    }
    case VKR_PARAMKIND_DOUBLE: {
      if (d.choiceCount < 2)
        return new (std::nothrow) NumericEditor(d.id, -10000, 10000, hasDouble ? dv : -10000, 3);
      ComboEditor* c = combo(true);
      if (!c) return nullptr;
      for (uint32_t i = 0; i < d.choiceCount; ++i) {
        double v;
        memcpy(&v, static_cast<const uint8_t*>(d.choices) + 8 * i, 8);
        swprintf(text, 64, L"%f", v);
        c->Add(text, 0, v);
      }
      c->SelectByValue(0, dv);
      return c;
    }
    case VKR_PARAMKIND_LONG_RANGES: {
      FormatLongRange r = {0, 100};
      // Just the first range record is used; without one the range is 0 to 100.
      if (d.choiceCount) memcpy(&r, d.choices, sizeof r);
      return new (std::nothrow) NumericEditor(d.id, r.minimum, r.maximum, hasLong ? current : r.minimum, 0);
    }
    case VKR_PARAMKIND_DOUBLE_RANGES: {
      FormatDoubleRange r = {0, 100};
      if (d.choiceCount) memcpy(&r, d.choices, sizeof r);
      return new (std::nothrow) NumericEditor(d.id, r.minimum, r.maximum, hasDouble ? dv : r.minimum, 0);
    }
    case VKR_PARAMKIND_NAMED:
    case VKR_PARAMKIND_SUB:
    case VKR_PARAMKIND_NAMED_SUB: {
      ComboEditor* c = combo(false);
      if (!c) return nullptr;
      // The three record types differ in size but all begin with the 4 byte value, so one loop can
      // step through them by stride.
      const size_t stride = d.kind == VKR_PARAMKIND_NAMED ? sizeof(FormatNamedChoice)
                            : d.kind == VKR_PARAMKIND_SUB ? sizeof(FormatSubChoice)
                                                          : sizeof(FormatNamedSubChoice);
      for (uint32_t i = 0; i < d.choiceCount; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(d.choices) + stride * i;
        uint32_t v;
        memcpy(&v, p, 4);
        const VKR_WCHAR* name = nullptr;
        if (d.kind == VKR_PARAMKIND_NAMED) memcpy(&name, p + offsetof(FormatNamedChoice, name), sizeof name);
        if (d.kind == VKR_PARAMKIND_NAMED_SUB)
          memcpy(&name, p + offsetof(FormatNamedSubChoice, name), sizeof name);
        // Choices without a name, by kind or by a null pointer, are listed by their number.
        if (d.kind == VKR_PARAMKIND_SUB || !name) {
          swprintf(text, 64, L"%d", static_cast<int>(v));
        } else {
          CopyName(text, 64, name);
        }
        c->Add(text, v, 0);
      }
      c->SelectByValue(lv, 0);
      return c;
    }
    default:
      return nullptr;
  }
}

namespace {

// The sub-descriptors of the choice of d whose value is value (kinds 9 and
// 10), or false.
bool ChoiceSubs(const FormatParameter& d, uint32_t value, const FormatParameter** sub, uint32_t* count) {
  if (d.kind != VKR_PARAMKIND_SUB && d.kind != VKR_PARAMKIND_NAMED_SUB) return false;
  const size_t stride = d.kind == VKR_PARAMKIND_SUB ? sizeof(FormatSubChoice) : sizeof(FormatNamedSubChoice);
  for (uint32_t i = 0; i < d.choiceCount; ++i) {
    const uint8_t* p = static_cast<const uint8_t*>(d.choices) + stride * i;
    uint32_t v;
    memcpy(&v, p, 4);
    if (v != value) continue;
    // Both record types hold the value, then the count at 4 and the pointer at 8; FindDescriptor
    // reads them the same way. The outputs are written on a match alone, and the pointer may be
    // null, so callers test it.
    memcpy(count, p + 4, 4);
    memcpy(sub, p + 8, sizeof *sub);
    return true;
  }
  return false;
}

}  // namespace

// Adds a row for each usable descriptor and, straight after it, the rows of its current choice one
// level deeper. at is the next free row and moves on through the nested calls: a choice at row 2
// with two children fills 3 and 4, and its next sibling gets 5.
void OptionsPane::AddItems(size_t* at, const FormatParameter* d, uint32_t count, int32_t level) {
  for (uint32_t i = 0; i < count; ++i) {
    FormatParameter desc;
    memcpy(&desc, d + i, sizeof desc);  // packed records
    if (desc.kind < VKR_PARAMKIND_U8 || desc.kind > VKR_PARAMKIND_NAMED_SUB) continue;
    wchar_t name[64];
    if (desc.name) {
      CopyName(name, 64, desc.name);
    } else {
      // A descriptor without a name shows its id as four characters, high byte first; 0x424D5020
      // reads as BMP and a space.
      swprintf(name, 64, L"%c%c%c%c", (desc.id >> 24) & 0xFF, (desc.id >> 16) & 0xFF, (desc.id >> 8) & 0xFF,
               desc.id & 0xFF);
    }
    if (!list_.Insert((*at)++, desc.id, name, level, MakeEditor(desc))) {
      // Takes back the step, so that no gap is left for the next row. Insert has already deleted
      // the editor.
      --*at;
      continue;
    }
    uint32_t value = 0;
    const FormatParameter* sub = nullptr;
    uint32_t subCount = 0;
    // Children appear for a choice whose value is stored and among those offered. The level limit
    // ends the recursion should descriptors nest too deeply or refer back to themselves.
    if (level < 32 && edited_->GetLong(desc.id, &value) == IMG_OK && ChoiceSubs(desc, value, &sub, &subCount) &&
        sub)
      AddItems(at, sub, subCount, level + 1);
  }
}

// Searches depth first through the children of all choices, not just the current ones, and returns
// the first descriptor with the id. The result points into descriptors_ and is good until Rebuild
// frees them.
const FormatParameter* OptionsPane::FindDescriptor(const FormatParameter* d, uint32_t count, uint32_t id,
                                                   int depth) const {
  if (depth > 32) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (d[i].id == id) return d + i;
    if (d[i].kind != VKR_PARAMKIND_SUB && d[i].kind != VKR_PARAMKIND_NAMED_SUB) continue;
    const size_t stride = d[i].kind == VKR_PARAMKIND_SUB ? sizeof(FormatSubChoice) : sizeof(FormatNamedSubChoice);
    for (uint32_t c = 0; c < d[i].choiceCount; ++c) {
      const uint8_t* p = static_cast<const uint8_t*>(d[i].choices) + stride * c;
      uint32_t n;
      const FormatParameter* sub;
      memcpy(&n, p + 4, 4);
      memcpy(&sub, p + 8, sizeof sub);
      if (const FormatParameter* f = FindDescriptor(sub, n, id, depth + 1)) return f;
    }
  }
  return nullptr;
}

// Stores an edited value under the type its descriptor asks for, whatever kind the editor sent. An
// id not among the current descriptors is ignored.
void OptionsPane::ValueChanged(uint32_t id, const PropValue& v) {
  const FormatParameterList* list = reinterpret_cast<const FormatParameterList*>(descriptors_);
  if (!list || !edited_) return;
  const FormatParameter* found = FindDescriptor(list->items, list->count, id, 0);
  if (!found) return;
  FormatParameter d;
  memcpy(&d, found, sizeof d);
  auto asLong = [&]() -> uint32_t {
    if (v.kind == kValueLong) return v.value.asLong;
    double t = trunc(v.value.asDouble);
    // The limits come before the casts, which are undefined for doubles out of range; written with
    // a negation, the test also catches NaN. -1.5 is cut to -1 and stored as 0xFFFFFFFF, while
    // 3000000000 stays as it is.
    if (!(t >= -2147483648.0)) t = -2147483648.0;
    if (t > 4294967295.0) t = 4294967295.0;
    return t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
  };
  switch (d.kind) {
    case VKR_PARAMKIND_U8:
    case VKR_PARAMKIND_U16:
    case VKR_PARAMKIND_U32:
    case VKR_PARAMKIND_LONG_RANGES:
    case VKR_PARAMKIND_NAMED:
      edited_->SetLong(id, asLong());
      break;
    case VKR_PARAMKIND_STRING:
      if (v.kind == kValueText) edited_->SetString(id, v.value.asText, -1);
      break;
    case VKR_PARAMKIND_DOUBLE:
    case VKR_PARAMKIND_DOUBLE_RANGES:
      edited_->SetDouble(id, v.kind == kValueDouble ? v.value.asDouble
                                                    : static_cast<double>(static_cast<int32_t>(v.value.asLong)));
      break;
    case VKR_PARAMKIND_SUB:
    case VKR_PARAMKIND_NAMED_SUB: {
      const uint32_t value = asLong();
      const FormatParameter* sub = nullptr;
      uint32_t subCount = 0;
      // A value that is not offered, or a parameter without a row, leaves both the set and the
      // rows as they were.
      if (!ChoiceSubs(d, value, &sub, &subCount)) return;
      size_t row = 0;
      while (row < list_.Count() && list_.ItemId(row) != id) ++row;
      if (row == list_.Count()) return;
      // The order counts: the old choice's rows go, the new value is stored, the new children's
      // descriptors are applied to the set, and then AddItems reads the set. For a choice at row 2
      // and level 0 the new rows start at 3 with level 1.
      list_.DeleteChildren(row);
      edited_->SetLong(id, value);
      if (sub && subCount) {
        ApplyParameterDescriptors(edited_, subCount, sub);
        size_t at = row + 1;
        AddItems(&at, sub, subCount, list_.Level(row) + 1);
      }
      list_.Layout();
      break;
    }
    default:
      break;
  }
}

uint32_t OptionsPane::Commit() {
  // Brings a value still being typed into edited_ before the copy.
  list_.CloseEditor();
  if (!page_ || !edited_) return IMG_E_INVALIDARG;
  // page_ is a bare handle given by the caller, so its tag is checked before it is treated as a
  // PageRecord.
  if (!HasTag(page_, kPageTag)) return IMG_E_INVALIDARG;
  uint32_t status = IMG_OK;
  ParameterSet* target = PageParams(reinterpret_cast<PageRecord*>(page_), &status);
  if (!target) return status;
  // Replaces the page's parameters with the whole working set, the format included.
  return target->CopyFrom(edited_);
}

bool OptionsPane::OnContentMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case kMsgPropValue:
      if (lp) ValueChanged(static_cast<uint32_t>(wp), *reinterpret_cast<const PropValue*>(lp));
      *result = 0;
      return true;
    case kMsgOptions:
      switch (wp) {
        case 0:
          if (lp != -1) list_.SetDivider(static_cast<int32_t>(lp));
          break;
        case 1:
          *result = list_.Divider();
          break;
        case 2:
          FormatChanged(static_cast<uint32_t>(lp));
          break;
        // Exchanges the page and returns the former one; the pane does not free either. The rows
        // still show the old values until a format change, code 2, refills the set from the new
        // page.
        case 3:
          *result = reinterpret_cast<LRESULT>(page_);
          page_ = reinterpret_cast<IMG_PAGE>(lp);
          break;
        case 4:
          *result = Commit();
          break;
        default:
          break;
      }
      return true;
    case WM_ENABLE:
      SetEnabledFlag(wp != 0);
      list_.SetEnabled(wp != 0);
      InvalidateRect(Hwnd(), nullptr, TRUE);
      return false;
    default:
      return false;
  }
}
