// Stored dialog settings and the dialogs' text rules under arbitrary input:
// registry values of any type and size (a field changes only for a value
// of exactly its type and size, and is then what the bytes say), walks of
// arbitrary file buffers and positions (never outside the buffer, always
// ending), extension replacement and numeric text (always in range).
#ifndef VKR_FUZZ_DIALOG_SETTINGS_HARNESS_H
#define VKR_FUZZ_DIALOG_SETTINGS_HARNESS_H

#include <math.h>
#include <string.h>

#include <vector>

#include "formats/dialog_settings.h"
#include "fuzz/harness/fuzz_support.h"

inline void RunDialogSettings(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const DialogKind kind = (in.U8() & 1) ? kDialogSave : kDialogOpen;
  uint32_t count = 0;
  const StoredValue* values = DialogStoredValues(kind, &count);
  DialogSettings s;
  DialogSettingsDefaults(&s);
  for (int round = 0; round < 8 && !in.empty(); ++round) {
    const StoredValue& value = values[in.U8() % count];
    const uint32_t type = in.U8() % 6;
    const size_t n = in.U8() % 24;
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = in.U8();
    DialogSettings before = s;
    const bool taken = DialogSettingsTake(&s, value, type, n ? bytes.data() : nullptr, n);
    FUZZ_CHECK(taken == (type == value.type && n == value.size));
    if (!taken) {
      FUZZ_CHECK(memcmp(&before, &s, sizeof s) == 0);
    } else {
      uint8_t back[16];
      FUZZ_CHECK(DialogSettingsPut(s, value, back) == value.size);
      FUZZ_CHECK(memcmp(back, bytes.data(), value.size) == 0);
    }
  }
  // A file buffer of arbitrary units and a walk from an arbitrary position.
  const size_t units = in.U8() % 64 + 1;
  std::vector<VKR_WCHAR> buffer(units);
  for (VKR_WCHAR& c : buffer) c = static_cast<VKR_WCHAR>(in.U8() % 4 == 0 ? 0 : 'a' + in.U8() % 3);
  const bool multi = in.U8() & 1;
  uint64_t pos = in.U8() % 3 == 0 ? in.U64() : kDialogStartPosition;
  for (int steps = 0; pos != 0; ++steps) {
    FUZZ_CHECK(steps <= static_cast<int>(units) + 1);
    VKR_WCHAR out[40];
    uint64_t next = 0;
    const size_t len = DialogNextPath(buffer.data(), units, multi, pos, out, 40, &next);
    FUZZ_CHECK(len <= 2 * units + 1);
    size_t shown = 0;
    while (out[shown]) ++shown;
    FUZZ_CHECK(shown == (len < 39 ? len : 39));
    FUZZ_CHECK(next == 0 || (next > pos && next <= units));
    pos = next;
  }
  // A name given an extension, and a numeric field's text.
  VKR_WCHAR name[32], patterns[16], out[24];
  for (VKR_WCHAR& c : name) c = static_cast<VKR_WCHAR>(".\\/a;"[in.U8() % 5]);
  name[in.U8() % 32] = 0;
  name[31] = 0;
  for (VKR_WCHAR& c : patterns) c = static_cast<VKR_WCHAR>("*.b;"[in.U8() % 4]);
  patterns[in.U8() % 16] = 0;
  patterns[15] = 0;
  const size_t len = DialogReplaceExtension(name, patterns, out, 24);
  size_t shown = 0;
  while (out[shown]) ++shown;
  FUZZ_CHECK(shown == (len < 23 ? len : 23));
  VKR_WCHAR text[16];
  for (VKR_WCHAR& c : text) c = static_cast<VKR_WCHAR>(" +-.0123456789x"[in.U8() % 15]);
  text[in.U8() % 16] = 0;
  text[15] = 0;
  const double lo = static_cast<int16_t>(in.U16()), hi = lo + in.U16();
  const double v = DialogReadNumber(text, lo, lo, hi);
  FUZZ_CHECK(v >= lo && v <= hi && !isnan(v));
  VKR_WCHAR shownText[32];
  DialogShowNumber(v, in.U8() & 1 ? 3 : 0, shownText, 32);
}

#endif
