// What the Open and Save dialogs keep between runs, and the portable half of
// the dialogs' text handling.
//
// Contents
//   DialogSettings          the persisted record and its defaults
//   stored values           names, types and sizes per dialog kind; taking a
//                           stored value (outside input) and writing one
//   text results            the size rule of every text query
//   extension replacement   a name given a format's first pattern
//   multiple selection      walking the paths of a multi-selection buffer
//   numeric text            reading and showing a numeric field's value
//
// Nothing here touches the registry or a window: the dialogs (dialogs/) read
// the stored bytes and hand them over, so that every rule about sizes and
// types is tested natively and fuzzed.
#ifndef VKR_FORMATS_DIALOG_SETTINGS_H
#define VKR_FORMATS_DIALOG_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include "vkrtypes30.h"

// ---- DialogSettings --------------------------------------------------------

struct DialogRect {
  int32_t left, top, right, bottom;
};

inline bool DialogRectEmpty(const DialogRect& r) { return r.right <= r.left || r.bottom <= r.top; }

struct DialogSettings {
  uint32_t visible;    // panel shown
  DialogRect panel;    // docked window, screen pixels
  DialogRect dialog;   // the dialog's frame, screen pixels
  int32_t layout[3];   // the panel content's layout values, -1 = its default
};

// visible 1, both rectangles all zero, layout values -1.
void DialogSettingsDefaults(DialogSettings* s);

// ---- stored values -----------------------------------------------------------

enum DialogKind : uint32_t { kDialogOpen = 0, kDialogSave = 1 };

// Registry value types the settings use (the system's numbers).
constexpr uint32_t kStoredBinary = 3u;  // REG_BINARY
constexpr uint32_t kStoredDword = 4u;   // REG_DWORD, little-endian

enum DialogField : uint32_t {
  kFieldVisible,
  kFieldPanel,
  kFieldDialog,
  kFieldLayout1,
  kFieldLayout2,
  kFieldLayout3,
};

struct StoredValue {
  const char* name;  // value name under the dialog's key
  uint32_t type;     // kStoredDword or kStoredBinary
  uint32_t size;     // exact size in bytes: 4 or 16
  DialogField field;
};

// The values a dialog kind stores, in the order they are written.
const StoredValue* DialogStoredValues(DialogKind kind, uint32_t* count);

// Takes one stored value into s: only when its type and size are exactly
// those of its entry; anything else (another type, a short or long block,
// no data) leaves the field at what it was.  data is read for size bytes at most.
// Returns whether the field was set.
bool DialogSettingsTake(DialogSettings* s, const StoredValue& value, uint32_t type, const uint8_t* data,
                        size_t size);

// The bytes of one field as they are stored (value.size bytes, little-endian)
// into out, which holds at least 16 bytes.  Returns value.size.
uint32_t DialogSettingsPut(const DialogSettings& s, const StoredValue& value, uint8_t* out);

// ---- text results ------------------------------------------------------------
//
// The rule of every text query: a null size is 0x82030001; with a buffer
// and a size above 0 the buffer receives the text cut to size - 1 units and
// terminated; in every case *size becomes the text's length + 1.

uint32_t DialogTextResultW(const VKR_WCHAR* text, size_t length, VKR_WCHAR* buffer, uint32_t* size);
uint32_t DialogTextResultA(const char* text, size_t length, char* buffer, uint32_t* size);

// ---- extension replacement ---------------------------------------------------
//
// name with its extension (from its last "." on, when the last "." comes
// after the last separator) replaced by the first pattern of patterns
// without its leading character: "*.bmp;*.dib" gives ".bmp".  The result is
// cut to outSize - 1 units and terminated (outSize > 0).  Returns the
// result's length.
size_t DialogReplaceExtension(const VKR_WCHAR* name, const VKR_WCHAR* patterns, VKR_WCHAR* out, size_t outSize);

// ---- multiple selection ------------------------------------------------------
//
// buffer: the file buffer of the common dialog, count units, a sequence of
// terminated texts ended by an empty one (a folder and the names, or one full
// path).  Positions are cursors into the buffer: offset + 1, 0 for "no more".
// The walk never reads outside the buffer: a position beyond it yields an
// empty text and the end.

constexpr uint64_t kDialogStartPosition = 1u;

// The next path into out (outSize units, joined "folder\name"); returns its
// full length, which may exceed outSize - 1 (then out holds the cut text).
// *next receives the position after it.
size_t DialogNextPath(const VKR_WCHAR* buffer, size_t count, bool multiSelect, uint64_t position,
                      VKR_WCHAR* out, size_t outSize, uint64_t* next);

// ---- numeric text -----------------------------------------------------------

// Reads a numeric field's text: leading spaces, an optional sign, digits and
// an optional "." with at most 6 digits (more are ignored).  Empty text
// gives minimum; text without a digit after the sign gives current.  The
// result is clamped into [minimum, maximum].
double DialogReadNumber(const VKR_WCHAR* text, double current, double minimum, double maximum);

// The text a numeric field shows: with decimals "%10.*f" with 3 decimals,
// leading spaces removed; without, "%d" of the value truncated.
void DialogShowNumber(double value, uint32_t decimals, VKR_WCHAR* out, size_t outSize);

#endif
