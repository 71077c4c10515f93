// Stored dialog settings and the dialogs' portable text rules.
#include "formats/dialog_settings.h"

#include <stdio.h>
#include <string.h>

#include "vkrlib30.h"

// Holds the rules that turn stored bytes, caller buffers and typed text into dialog state, and
// back. DialogStoredValues picks the table for a dialog kind. Each entry of it drives both
// DialogSettingsTake and DialogSettingsPut, so type, size and field come from one place. Defaults
// should be set first, because a refused value leaves its field untouched. The text functions
// share one convention: a result is cut to the room given and terminated, while the reported
// length is that of the full text. DialogNextPath is stateless and continues from the cursor its
// caller passes back.
void DialogSettingsDefaults(DialogSettings* s) {
  s->visible = 1;
  s->panel = DialogRect{0, 0, 0, 0};
  s->dialog = DialogRect{0, 0, 0, 0};
  for (int32_t& v : s->layout) v = -1;
}

// ---- stored values -----------------------------------------------------------

namespace {

const StoredValue kOpenValues[] = {
    {"VKR_OD_Preview", kStoredDword, 4, kFieldVisible},    {"VKR_OD_SPos", kStoredDword, 4, kFieldLayout1},
    {"VKR_OD_Col1", kStoredDword, 4, kFieldLayout2},       {"VKR_OD_Col2", kStoredDword, 4, kFieldLayout3},
    {"VKR_OD_PreviewPos", kStoredBinary, 16, kFieldPanel}, {"VKR_OD_Pos", kStoredBinary, 16, kFieldDialog},
};
// Save has no entry for kFieldLayout1 or kFieldLayout3, so layout[0] and layout[2] keep their
// earlier values when this table drives the loading.
const StoredValue kSaveValues[] = {
    {"VKR_SD_Options", kStoredDword, 4, kFieldVisible},
    {"VKR_SD_MPos", kStoredDword, 4, kFieldLayout2},
    {"VKR_SD_PreviewPos", kStoredBinary, 16, kFieldPanel},
    {"VKR_SD_Pos", kStoredBinary, 16, kFieldDialog},
};

uint32_t ReadLe32(const uint8_t* p) {
  // Each byte is widened before its shift. Left as a promoted int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

DialogRect ReadRect(const uint8_t* p) {
  return DialogRect{static_cast<int32_t>(ReadLe32(p)), static_cast<int32_t>(ReadLe32(p + 4)),
                    static_cast<int32_t>(ReadLe32(p + 8)), static_cast<int32_t>(ReadLe32(p + 12))};
}

// Fields sit at fixed offsets 0, 4, 8 and 12, the same order ReadRect expects. A right of 256 is
// stored as 00 01 00 00 at bytes 8 to 11. Negative coordinates survive the trip through uint32_t.
void WriteRect(uint8_t* p, const DialogRect& r) {
  WriteLe32(p, static_cast<uint32_t>(r.left));
  WriteLe32(p + 4, static_cast<uint32_t>(r.top));
  WriteLe32(p + 8, static_cast<uint32_t>(r.right));
  WriteLe32(p + 12, static_cast<uint32_t>(r.bottom));
}

}  // namespace

const StoredValue* DialogStoredValues(DialogKind kind, uint32_t* count) {
  if (kind == kDialogSave) {
    *count = sizeof(kSaveValues) / sizeof(kSaveValues[0]);
    return kSaveValues;
  }
  *count = sizeof(kOpenValues) / sizeof(kOpenValues[0]);
  return kOpenValues;
}

bool DialogSettingsTake(DialogSettings* s, const StoredValue& value, uint32_t type, const uint8_t* data,
                        size_t size) {
  // The exact size match must come before any read: the readers below take 4 or 16 bytes without
  // checking. It protects them only while each table entry pairs rectangles with 16 and the other
  // fields with 4.
  if (!data || type != value.type || size != value.size) return false;
  switch (value.field) {
    case kFieldVisible:
      s->visible = ReadLe32(data);
      return true;
    case kFieldPanel:
      s->panel = ReadRect(data);
      return true;
    case kFieldDialog:
      s->dialog = ReadRect(data);
      return true;
    case kFieldLayout1:
    case kFieldLayout2:
    case kFieldLayout3:
      // Relies on the three layout enumerators being consecutive: kFieldLayout3 is 5 and
      // kFieldLayout1 is 3, giving index 2.
      s->layout[value.field - kFieldLayout1] = static_cast<int32_t>(ReadLe32(data));
      return true;
  }
  return false;
}

uint32_t DialogSettingsPut(const DialogSettings& s, const StoredValue& value, uint8_t* out) {
  switch (value.field) {
    case kFieldVisible:
      WriteLe32(out, s.visible);
      break;
    case kFieldPanel:
      WriteRect(out, s.panel);
      break;
    case kFieldDialog:
      WriteRect(out, s.dialog);
      break;
    case kFieldLayout1:
    case kFieldLayout2:
    case kFieldLayout3:
      WriteLe32(out, static_cast<uint32_t>(s.layout[value.field - kFieldLayout1]));
      break;
  }
  return value.size;
}

// ---- text results ------------------------------------------------------------

namespace {

// *size is both input (room in units) and output (units needed). With length 5 and *size 4, three
// units and a terminator are written and *size becomes 6, which tells the caller to retry with
// more room. A null text counts as empty. The needed size saturates at 0xFFFFFFFF instead of
// wrapping.
template <typename Char>
uint32_t TextResult(const Char* text, size_t length, Char* buffer, uint32_t* size) {
  if (!size) return IMG_E_INVALIDARG;
  if (!text) length = 0;
  if (buffer && *size != 0) {
    // *size is known to be nonzero here, so the subtraction cannot wrap.
    size_t n = length < *size - 1 ? length : *size - 1;
    if (n) memcpy(buffer, text, n * sizeof(Char));
    buffer[n] = 0;
  }
  *size = length + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length + 1);
  return IMG_OK;
}

size_t WLen(const VKR_WCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Appends src[0..n) to out at *at, keeping room for the terminator; *at
// counts the full length even past the room.
void Append(VKR_WCHAR* out, size_t outSize, size_t* at, const VKR_WCHAR* src, size_t n) {
  for (size_t i = 0; i < n; ++i, ++*at)
    if (*at + 1 < outSize) out[*at] = src[i];
}

}  // namespace

uint32_t DialogTextResultW(const VKR_WCHAR* text, size_t length, VKR_WCHAR* buffer, uint32_t* size) {
  return TextResult(text, length, buffer, size);
}

uint32_t DialogTextResultA(const char* text, size_t length, char* buffer, uint32_t* size) {
  return TextResult(text, length, buffer, size);
}

// ---- extension replacement ---------------------------------------------------

size_t DialogReplaceExtension(const VKR_WCHAR* name, const VKR_WCHAR* patterns, VKR_WCHAR* out, size_t outSize) {
  size_t len = WLen(name);
  size_t stem = len;
  // Scans backwards with i one past the unit examined, so the unsigned index stops at 0. A null
  // name has length 0 and is never read.
  for (size_t i = len; i > 0; --i) {
    VKR_WCHAR c = name[i - 1];
    // A dot before the last separator belongs to a folder: "a.b\c" keeps its whole text as the
    // stem.
    if (c == '\\' || c == '/') break;
    if (c == '.') {
      stem = i - 1;
      break;
    }
  }
  size_t at = 0;
  Append(out, outSize, &at, name, stem);
  // Without patterns the old extension is still dropped: "a.png" gives "a".
  if (patterns && patterns[0]) {
    // Starts at 1 to skip the leading character. For "*.bmp;*.dib" the scan stops at 5 and four
    // units are appended, so "photo.png" becomes "photo.bmp" with length 9.
    size_t end = 1;
    while (patterns[end] && patterns[end] != ';') ++end;
    Append(out, outSize, &at, patterns + 1, end - 1);
  }
  if (outSize) out[at < outSize ? at : outSize - 1] = 0;
  return at;
}

// ---- multiple selection ------------------------------------------------------

namespace {

// Length of the text at offset within the buffer (stops at its end).
size_t TextAt(const VKR_WCHAR* buffer, size_t count, size_t offset) {
  size_t n = 0;
  while (offset + n < count && buffer[offset + n]) ++n;
  return n;
}

// Position of the text after the one at offset (0 when it is empty or
// beyond the buffer).
uint64_t NextText(const VKR_WCHAR* buffer, size_t count, size_t offset) {
  size_t after = offset + TextAt(buffer, count, offset) + 1;
  // An empty text marks the end of the list, and so does running out of buffer when the closing
  // terminator is absent.
  if (after >= count || buffer[after] == 0) return 0;
  return after + 1;
}

}  // namespace

size_t DialogNextPath(const VKR_WCHAR* buffer, size_t count, bool multiSelect, uint64_t position,
                      VKR_WCHAR* out, size_t outSize, uint64_t* next) {
  *next = 0;
  if (outSize) out[0] = 0;
  // Checked at 64 bits before the narrowing below, so a large cursor cannot be shortened into a
  // valid offset.
  if (!buffer || position == 0 || position > count) return 0;
  size_t at = 0;
  size_t p = static_cast<size_t>(position - 1);
  const size_t firstLen = TextAt(buffer, count, 0);
  // The start position names the folder, not a file. With "C:\pics", "a.bmp", "b.bmp" in the
  // buffer, position 1 moves on to offset 8, yields "C:\pics\a.bmp" and sets *next to 15. A lone
  // text, or single selection, is returned as it stands and *next stays 0.
  if (p == 0) {
    uint64_t second = NextText(buffer, count, 0);
    if (!multiSelect || second == 0) {
      Append(out, outSize, &at, buffer, firstLen);
      if (outSize) out[at < outSize ? at : outSize - 1] = 0;
      return at;
    }
    p = static_cast<size_t>(second - 1);
  }
  // folder + separator + name at p
  Append(out, outSize, &at, buffer, firstLen);
  // firstLen stands for "not found". A forward slash counts as the closing separator only when the
  // folder has no backslash: "C:/" is joined directly, while "C:\a/" still gets a backslash.
  size_t lastBack = firstLen, lastSlash = firstLen;
  for (size_t i = 0; i < firstLen; ++i) {
    if (buffer[i] == '\\') lastBack = i;
    if (buffer[i] == '/') lastSlash = i;
  }
  bool endsWithSeparator = firstLen > 0 && ((lastBack != firstLen && lastBack == firstLen - 1) ||
                                            (lastBack == firstLen && lastSlash == firstLen - 1));
  if (!endsWithSeparator) {
    static const VKR_WCHAR kBack[1] = {'\\'};
    Append(out, outSize, &at, kBack, 1);
  }
  Append(out, outSize, &at, buffer + p, TextAt(buffer, count, p));
  if (outSize) out[at < outSize ? at : outSize - 1] = 0;
  *next = NextText(buffer, count, p);
  return at;
}

// ---- numeric text -----------------------------------------------------------

double DialogReadNumber(const VKR_WCHAR* text, double current, double minimum, double maximum) {
  double value;
  size_t i = 0;
  static const VKR_WCHAR kEmpty[1] = {0};
  if (!text) text = kEmpty;
  while (text[i] == ' ') ++i;
  if (text[i] == 0) {
    value = minimum;
  } else {
    bool negative = false;
    // Either sign is consumed, but only '-' sets the flag.
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    if (text[i] < '0' || text[i] > '9') {
      value = current;
    } else {
      // Accumulated in a double, so a long run of digits loses precision instead of overflowing an
      // integer.
      double whole = 0;
      while (text[i] >= '0' && text[i] <= '9') whole = whole * 10 + (text[i++] - '0');
      double fraction = 0, scale = 1;
      if (text[i] == '.') {
        ++i;
        // At most six digits count, which keeps scale at 1000000 or below. "-12.5" gives whole 12,
        // fraction 5 and scale 10, hence -12.5. Text after the number is ignored.
        for (int d = 0; d < 6 && text[i] >= '0' && text[i] <= '9'; ++d, ++i) {
          fraction = fraction * 10 + (text[i] - '0');
          scale *= 10;
        }
      }
      value = whole + fraction / scale;
      if (negative) value = -value;
    }
  }
  // The upper bound is applied last, so it wins if minimum exceeds maximum.
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return value;
}

void DialogShowNumber(double value, uint32_t decimals, VKR_WCHAR* out, size_t outSize) {
  char text[64];
  if (decimals) {
    // decimals acts only as a switch: any nonzero value shows three places. 1.5 is padded to width
    // 10, then trimmed to "1.500".
    snprintf(text, sizeof text, "%10.*f", 3, value);
  } else {
    // Both limits are applied before the cast, since converting an out-of-range double to int is
    // undefined. The cast drops the fraction towards zero: -2.9 shows "-2".
    if (!(value > -2147483648.0)) value = -2147483648.0;  // NaN too
    if (value > 2147483647.0) value = 2147483647.0;
    snprintf(text, sizeof text, "%d", static_cast<int>(value));
  }
  const char* p = text;
  while (*p == ' ') ++p;
  size_t n = 0;
  for (; p[n] && n + 1 < outSize; ++n) out[n] = static_cast<VKR_WCHAR>(p[n]);
  if (outSize) out[n] = 0;
}
