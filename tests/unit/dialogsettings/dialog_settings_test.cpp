// The dialogs' stored settings (outside input: values of the wrong type or
// size never reach a field) and their portable text rules.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "formats/dialog_settings.h"
#include "vkrlib30.h"

namespace {

using WString = std::basic_string<VKR_WCHAR>;

// Each byte passes through unsigned char first, so a byte from 0x80 up becomes 0x80 to 0xFF rather
// than a sign-extended value. Copying stops at the first zero, which is why Buffer adds its
// embedded zeros itself.
WString W(const char* s) {
  WString r;
  for (; *s; ++s) r.push_back(static_cast<VKR_WCHAR>(static_cast<unsigned char>(*s)));
  return r;
}

// Looks an entry up by text in the kind's table. An unknown name records a non-fatal failure and
// falls back to the first entry, so the caller still gets a valid reference and the test runs on.
const StoredValue& Stored(DialogKind kind, const char* name) {
  uint32_t n = 0;
  const StoredValue* v = DialogStoredValues(kind, &n);
  for (uint32_t i = 0; i < n; ++i)
    if (strcmp(v[i].name, name) == 0) return v[i];
  ADD_FAILURE() << "no value " << name;
  return v[0];
}

TEST(DialogSettings, DefaultsAndWriteOrder) {
  DialogSettings s;
  // The filler makes a visible or layout field that the defaults call skips hold something other
  // than the expected 1 or -1.
  memset(&s, 0x5A, sizeof s);
  DialogSettingsDefaults(&s);
  EXPECT_EQ(s.visible, 1u);
  EXPECT_TRUE(DialogRectEmpty(s.panel));
  EXPECT_TRUE(DialogRectEmpty(s.dialog));
  for (int32_t v : s.layout) EXPECT_EQ(v, -1);

  struct Case {
    DialogKind kind;
    std::vector<std::string> names;
  } cases[] = {
      {kDialogOpen, {"VKR_OD_Preview", "VKR_OD_SPos", "VKR_OD_Col1", "VKR_OD_Col2", "VKR_OD_PreviewPos", "VKR_OD_Pos"}},
      {kDialogSave, {"VKR_SD_Options", "VKR_SD_MPos", "VKR_SD_PreviewPos", "VKR_SD_Pos"}},
  };
  for (const Case& c : cases) {
    uint32_t n = 0;
    const StoredValue* v = DialogStoredValues(c.kind, &n);
    // Fatal on purpose: the loop below indexes names with the table's count, so the two must agree
    // first.
    ASSERT_EQ(n, c.names.size());
    for (uint32_t i = 0; i < n; ++i) {
      // The std::string operand makes this a comparison of text, not of pointers.
      EXPECT_EQ(c.names[i], v[i].name);
      // A rectangle is stored as four 32-bit coordinates, 16 bytes; a number takes 4.
      EXPECT_EQ(v[i].size, v[i].type == kStoredBinary ? 16u : 4u) << v[i].name;
    }
  }
}

TEST(DialogSettings, StoredValuesOfWrongTypeOrSizeKeepTheDefault) {
  // Coordinates are little-endian, low byte first: 0x2C, 1 is 44 + 256 = 300, and 0xF4, 1 is 244 +
  // 256 = 500.
  const uint8_t rect[16] = {10, 0, 0, 0, 20, 0, 0, 0, 0x2C, 1, 0, 0, 0xF4, 1, 0, 0};  // 10,20,300,500
  const uint8_t dword[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    uint32_t type;
    const uint8_t* data;
    size_t size;
    bool taken;
  } cases[] = {
      {"VKR_OD_Pos", kStoredBinary, rect, 16, true},
      {"VKR_OD_Pos", kStoredBinary, rect, 12, false},  // short rectangle
      {"VKR_OD_Pos", kStoredBinary, rect, 3, false},
      {"VKR_OD_Pos", kStoredDword, rect, 4, false},  // a number where a rectangle belongs
      {"VKR_OD_Pos", 1u /* text */, rect, 16, false},
      {"VKR_OD_Pos", kStoredBinary, nullptr, 16, false},
      {"VKR_OD_SPos", kStoredDword, dword, 4, true},
      {"VKR_OD_SPos", kStoredBinary, dword, 4, false},
      {"VKR_OD_SPos", kStoredDword, rect, 8, false},  // a long number
      {"VKR_OD_SPos", 1u, dword, 4, false},
      {"VKR_OD_Preview", kStoredDword, dword, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    DialogSettings s;
    DialogSettingsDefaults(&s);
    // The dword bytes read as -1, which is also the layout default. Starting from 77 keeps a
    // wrongly accepted number from looking like an untouched field.
    s.layout[0] = 77;
    DialogSettings before = s;
    EXPECT_EQ(DialogSettingsTake(&s, Stored(kDialogOpen, c.name), c.type, c.data, c.size), c.taken);
    if (!c.taken) {
      // Compares the whole record, so a refused value must leave the other fields alone too, not
      // just its own.
      EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    }
  }
  DialogSettings s;
  DialogSettingsDefaults(&s);
  ASSERT_TRUE(DialogSettingsTake(&s, Stored(kDialogOpen, "VKR_OD_Pos"), kStoredBinary, rect, 16));
  EXPECT_EQ(s.dialog.left, 10);
  EXPECT_EQ(s.dialog.top, 20);
  EXPECT_EQ(s.dialog.right, 300);
  EXPECT_EQ(s.dialog.bottom, 500);
  ASSERT_TRUE(DialogSettingsTake(&s, Stored(kDialogOpen, "VKR_OD_SPos"), kStoredDword, dword, 4));
  EXPECT_EQ(s.layout[0], -1);
}

TEST(DialogSettings, WrittenBytesReadBack) {
  for (DialogKind kind : {kDialogOpen, kDialogSave}) {
    DialogSettings s;
    DialogSettingsDefaults(&s);
    s.visible = 0;
    // The values are picked to expose lossy storage: -5 needs its sign kept, and 65537 (0x10001)
    // would come back as 1 if only 16 bits were stored.
    s.panel = DialogRect{-5, 6, 700, 800};
    s.dialog = DialogRect{1, 2, 3, 4};
    s.layout[0] = 120;
    s.layout[1] = -1;
    s.layout[2] = 65537;
    uint32_t n = 0;
    const StoredValue* v = DialogStoredValues(kind, &n);
    DialogSettings back;
    // Starts from the defaults, not from a copy of s, so an entry this dialog kind does not store
    // stays visibly at -1.
    DialogSettingsDefaults(&back);
    for (uint32_t i = 0; i < n; ++i) {
      // 16 bytes is the largest stored size, that of a rectangle.
      uint8_t bytes[16];
      uint32_t size = DialogSettingsPut(s, v[i], bytes);
      EXPECT_TRUE(DialogSettingsTake(&back, v[i], v[i].type, bytes, size));
    }
    EXPECT_EQ(back.visible, 0u);
    EXPECT_EQ(back.panel.left, -5);
    EXPECT_EQ(back.panel.bottom, 800);
    EXPECT_EQ(back.dialog.right, 3);
    EXPECT_EQ(back.layout[1], -1);
    if (kind == kDialogOpen) {
      EXPECT_EQ(back.layout[0], 120);
      EXPECT_EQ(back.layout[2], 65537);
    } else {  // the save dialog keeps only the divider
      EXPECT_EQ(back.layout[0], -1);
      EXPECT_EQ(back.layout[2], -1);
    }
  }
}

TEST(DialogText, SizeRule) {
  const WString text = W("C:\\img\\a.png");
  VKR_WCHAR buf[32];
  // Without a size there is no capacity to honour, so a buffer alone is refused. The reverse, a
  // size without a buffer, is a plain length query.
  EXPECT_EQ(DialogTextResultW(text.c_str(), text.size(), buf, nullptr), IMG_E_INVALIDARG);
  uint32_t size = 0;
  EXPECT_EQ(DialogTextResultW(text.c_str(), text.size(), nullptr, &size), IMG_OK);
  EXPECT_EQ(size, text.size() + 1);
  // On input the size is the capacity in characters, terminator included; on output it is the size
  // needed. With 5, four characters and the zero fit, and 13 comes back for the 12-character path.
  // The status is still IMG_OK, so a caller detects a cut only by comparing sizes.
  size = 5;
  EXPECT_EQ(DialogTextResultW(text.c_str(), text.size(), buf, &size), IMG_OK);
  EXPECT_EQ(WString(buf), W("C:\\i"));
  EXPECT_EQ(size, text.size() + 1);
  size = 0;
  buf[0] = 'x';
  EXPECT_EQ(DialogTextResultW(text.c_str(), text.size(), buf, &size), IMG_OK);
  EXPECT_EQ(buf[0], 'x');  // size 0: nothing written
  size = 32;
  EXPECT_EQ(DialogTextResultW(text.c_str(), text.size(), buf, &size), IMG_OK);
  EXPECT_EQ(WString(buf), text);
  char a[4];
  size = 4;
  EXPECT_EQ(DialogTextResultA("", 0, a, &size), IMG_OK);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(a[0], 0);
}

// The first pattern of the list supplies the extension. Only what follows the last dot of the file
// name is replaced, so a dot in a folder name does not count, a trailing dot is not doubled, and
// an empty pattern list just strips the extension.
TEST(DialogText, ExtensionReplacement) {
  struct Case {
    const char* name;
    const char* patterns;
    const char* expected;
  } cases[] = {
      {"photo.tif", "*.bmp;*.dib", "photo.bmp"},
      {"Untitled", "*.bmp;*.dib", "Untitled.bmp"},
      {"archive.tar.gz", "*.bmp", "archive.tar.bmp"},
      {"C:\\my.dir\\scan", "*.tif;*.tiff", "C:\\my.dir\\scan.tif"},
      {"name.", "*.png", "name.png"},
      {"x.jpg", "", "x"},
  };
  for (const Case& c : cases) {
    VKR_WCHAR out[64];
    WString name = W(c.name), patterns = W(c.patterns);
    size_t n = DialogReplaceExtension(name.c_str(), patterns.c_str(), out, 64);
    EXPECT_EQ(WString(out), W(c.expected)) << c.name;
    EXPECT_EQ(n, strlen(c.expected));
  }
  VKR_WCHAR small[5];
  WString name = W("photo.tif"), patterns = W("*.bmp");
  // The result is the full length without the terminator, 9 for photo.bmp, even though five cells
  // hold only four characters and the zero.
  EXPECT_EQ(DialogReplaceExtension(name.c_str(), patterns.c_str(), small, 5), 9u);
  EXPECT_EQ(WString(small), W("phot"));
}

// Lays the texts out one after the other, each ended by a zero, then pads with zeros or cuts to
// exactly count cells. {"D:\\i", "ab"} takes 4 + 1 + 2 + 1 = 8 cells, so a count of 8 leaves no
// room for the final empty text.
WString Buffer(std::initializer_list<const char*> texts, size_t count) {
  WString b;
  for (const char* t : texts) {
    b += W(t);
    b.push_back(0);
  }
  b.resize(count, 0);
  return b;
}

std::vector<WString> Walk(const WString& buffer, bool multi) {
  std::vector<WString> paths;
  uint64_t pos = kDialogStartPosition;
  // Position 0 marks the end. The guard bounds the walk at ten steps, so a position that never
  // reaches 0 gives a wrong list instead of a hang.
  for (int guard = 0; pos != 0 && guard < 10; ++guard) {
    VKR_WCHAR out[64];
    // Preset to a non-zero value, so a call that fails to set next cannot end the walk by
    // accident.
    uint64_t next = 99;
    DialogNextPath(buffer.data(), buffer.size(), multi, pos, out, 64, &next);
    paths.push_back(out);
    pos = next;
  }
  return paths;
}

// With several texts the first is the folder and the others are names joined to it; a separator is
// added only if the folder does not already end in a backslash or slash. A single text is itself
// the whole path.
TEST(DialogText, MultipleSelectionWalk) {
  struct Case {
    WString buffer;
    bool multi;
    std::vector<WString> expected;
  } cases[] = {
      {Buffer({"D:\\img", "a.png", "b.png"}, 40), true, {W("D:\\img\\a.png"), W("D:\\img\\b.png")}},
      {Buffer({"D:\\", "a.png", "b.png"}, 40), true, {W("D:\\a.png"), W("D:\\b.png")}},
      {Buffer({"pics/", "a.png", "b.png"}, 40), true, {W("pics/a.png"), W("pics/b.png")}},
      {Buffer({"D:\\img\\one.bmp"}, 40), true, {W("D:\\img\\one.bmp")}},
      {Buffer({"D:\\img\\one.bmp"}, 40), false, {W("D:\\img\\one.bmp")}},
      // a buffer without its final empty text: the walk stops at its end
      {Buffer({"D:\\i", "ab"}, 8), true, {W("D:\\i\\ab")}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.buffer, c.multi), c.expected);

  // positions outside the buffer, or the end, yield an empty text
  WString b = Buffer({"D:\\img", "a.png"}, 20);
  // 0 is the end mark, 21 lies past the 20 cells, and 1 << 40 does not fit in 32 bits. Both
  // outputs are preset to non-zero values, so the checks show that they are really written.
  for (uint64_t pos : {uint64_t{0}, uint64_t{21}, uint64_t{1} << 40}) {
    VKR_WCHAR out[8] = {'x'};
    uint64_t next = 5;
    EXPECT_EQ(DialogNextPath(b.data(), b.size(), true, pos, out, 8, &next), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(next, 0u);
  }
  // the full length is reported when the output is short
  VKR_WCHAR out[6];
  uint64_t next = 0;
  // The joined path needs 6 + 1 + 5 = 12 characters; six cells keep the first five and the
  // terminator.
  EXPECT_EQ(DialogNextPath(b.data(), b.size(), true, kDialogStartPosition, out, 6, &next), 12u);
  EXPECT_EQ(WString(out), W("D:\\im"));
}

// Blank text gives the minimum, while text with no digit right after the optional sign keeps the
// current value; so ".5" does not count as a number. Parsed values are clamped to the range, and
// surplus decimals are cut: 1.2345678 gives 1.234567, where rounding would give 1.234568.
TEST(DialogText, NumericFieldText) {
  struct Case {
    const char* text;
    double current, minimum, maximum;
    double expected;
  } cases[] = {
      {"300", 7, 0, 255, 255},
      {"1.2345678", 0, -10000, 10000, 1.234567},
      {"  -2.5", 0, -10000, 10000, -2.5},
      {"+12", 0, -10000, 10000, 12},
      {"abc", 3.5, -10000, 10000, 3.5},
      {"-x", 3.5, -10000, 10000, 3.5},
      {".5", 3.5, -10000, 10000, 3.5},
      {"", 3.5, -10000, 10000, -10000},
      {"   ", 3.5, 2, 9, 2},
      {"99999999999999999999", 0, -2147483648.0, 2147483647.0, 2147483647.0},
  };
  for (const Case& c : cases) {
    WString t = W(c.text);
    EXPECT_DOUBLE_EQ(DialogReadNumber(t.c_str(), c.current, c.minimum, c.maximum), c.expected) << c.text;
  }
  // With decimals the value is rounded, 1.234567 to 1.235. With none it is cut toward zero, so
  // 255.9 shows 255 and -3.7 shows -3, and a huge value stops at the largest signed 32-bit number.
  struct Shown {
    double value;
    uint32_t decimals;
    const char* text;
  } shown[] = {{1.234567, 3, "1.235"}, {-10000, 3, "-10000.000"}, {255.9, 0, "255"}, {-3.7, 0, "-3"},
               {1e300, 0, "2147483647"}};
  for (const Shown& s : shown) {
    VKR_WCHAR out[32];
    DialogShowNumber(s.value, s.decimals, out, 32);
    EXPECT_EQ(WString(out), W(s.text));
  }
}

}  // namespace
