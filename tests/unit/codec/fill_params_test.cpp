// Fill_FormatParameters: descriptor lists as one self-contained block.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "vkrsdk30.h"

namespace {

#ifdef _WIN32
// VKR_WCHAR takes wide literals on Windows and char16_t literals elsewhere, so a string passed to
// Arena::Text has to be written with TXT to compile on both.
#define TXT(s) L##s
#else
#define TXT(s) u##s
#endif

// The fill function returns either a byte count or a status in one int32_t. These statuses have
// the top bit set and so turn negative in the cast, which is why the tests check for a size with n
// > 0.
constexpr int32_t kBadTable = static_cast<int32_t>(0x82030001u);
constexpr int32_t kTooSmall = static_cast<int32_t>(0x820303EBu);

// Packs the first character into the top byte, so "DITH" gives 0x44495448. The parameter type
// accepts exactly four characters and the terminator, hence the trailing spaces in shorter ids
// such as "BPP ". The uint8_t casts keep a negative char from spreading its sign into the higher
// bytes.
constexpr uint32_t Id(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Everything a source table consists of lives in one block of this arena, so
// a test can overwrite and free the whole table after filling a list.
class Arena {
 public:
  Arena() : block_(new uint8_t[kSize]) { memset(block_, 0, kSize); }
  ~Arena() { delete[] block_; }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <typename T>
  T* Put(const T* items, size_t n) {
    // Rounds up to a multiple of 8 so that doubles and pointers land aligned: an offset of 13
    // becomes 16, and 16 stays 16.
    used_ = (used_ + 7) & ~size_t(7);
    EXPECT_LE(used_ + n * sizeof(T), kSize);
    T* p = reinterpret_cast<T*>(block_ + used_);
    memcpy(static_cast<void*>(p), items, n * sizeof(T));
    used_ += n * sizeof(T);
    return p;
  }
  template <typename T>
  T* One(const T& v) {
    return Put(&v, 1);
  }
  const VKR_WCHAR* Text(const VKR_WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    // The extra element carries the terminating zero along.
    return Put(s, n + 1);
  }
  // Scribbles over the whole table, then releases it.
  void Destroy() {
    memset(block_, 0xEE, kSize);
    delete[] block_;
    // The destructor still runs after Destroy; the null makes its delete[] do nothing. Nothing may
    // be put into the arena from here on.
    block_ = nullptr;
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  uint8_t* block_;
  // Offset of the first free byte. It only grows: single items are not given back.
  size_t used_ = 0;
};

// A table with one descriptor of every kind; 'ITYP' (kind 10) and 'MODE'
// (kind 9) bring in sub-descriptors, two of its choices share one sub-array,
// and 'MODE' nests a second level.
struct Table {
  // Points into the arena, so it is valid only until the arena is destroyed. The count covers the
  // top level alone, not the nested descriptors.
  const FormatParameter* items;
  uint32_t count;
};

// Builds from the inside out: strings, values and sub-arrays go into the arena first, because a
// record is copied with the pointers it holds at that moment. Descriptors are written as id,
// choice count, kind, default, choices, name; sub-choices as value, sub-descriptor count,
// sub-descriptors and, for kind 10, a name. The local arrays are only sources for Put, so no
// finished record points to the stack.
Table BuildTable(Arena& a) {
  const uint8_t u8[] = {1, 4, 8};
  const uint16_t u16[] = {300, 65535};
  const uint32_t u32[] = {1, 4, 8, 16, 24, 32};
  const double f64[] = {0.5, 2.25, -7.125};
  const FormatLongRange lr[] = {{50, 19200}, {-5, 5}};
  const FormatDoubleRange dr[] = {{-1.5, 1.5}};
  const FormatNamedChoice yesNo[] = {{0, a.Text(TXT("No"))}, {1, a.Text(TXT("Yes"))}};
  const FormatNamedChoice comp[] = {{1, a.Text(TXT("No Compressed"))}, {32773, a.Text(TXT("Run-Length"))}};

  const FormatParameter dith = {Id("DITH"), 2, 8, a.One(uint32_t(1)), a.Put(yesNo, 2), a.Text(TXT("Dither"))};
  const FormatParameter gray = {Id("GRAY"), 2, 8, a.One(uint32_t(0)), a.Put(yesNo, 2), a.Text(TXT("Grayscale"))};
  const FormatParameter compD = {Id("COMP"), 2, 8, a.One(uint32_t(1)), a.Put(comp, 2), a.Text(TXT("Compression"))};
  const FormatParameter mono[] = {dith};
  const FormatParameter indexed[] = {compD, dith, gray};
  const FormatParameter* monoSub = a.Put(mono, 1);
  // Choices 5 and 9 both get this pointer. Describer writes the contents out under each of them,
  // so the text comparison holds whether a list keeps one copy of the array or two.
  const FormatParameter* indexedSub = a.Put(indexed, 3);
  const FormatNamedSubChoice ityp[] = {{1, 1, monoSub, a.Text(TXT("1 (Mono)"))},
                                       {5, 3, indexedSub, a.Text(TXT("4 (Indexed)"))},
                                       {9, 3, indexedSub, a.Text(TXT("8 (Indexed)"))},
                                       {16, 0, nullptr, a.Text(TXT("24 (True-Color)"))}};

  // Two levels below 'MODE': its choice 2 brings in 'LEVL', whose choice 7
  // brings in 'GRAY'.
  const FormatSubChoice levlChoices[] = {{7, 1, a.Put(&gray, 1)}, {8, 0, nullptr}};
  const FormatParameter levl = {Id("LEVL"), 2, 9, a.One(uint32_t(7)), a.Put(levlChoices, 2), nullptr};
  const FormatSubChoice modeChoices[] = {{2, 1, a.Put(&levl, 1)}};

  // The type given to One must match what the kind reads as its default: one byte for kind 1, two
  // for kind 3, a double for kinds 5 and 7, text for kind 2 and a uint32_t otherwise. Some rows
  // leave pointers null on purpose: QUAL has no name, DEPT no default, and NONE has no name,
  // default or choices. Kind 8 occurs only among the sub-descriptors.
  const FormatParameter table[] = {
      {Id("ITYP"), 4, 10, a.One(uint32_t(9)), a.Put(ityp, 4), a.Text(TXT("Image type"))},
      {Id("DPIX"), 2, 6, a.One(uint32_t(96)), a.Put(lr, 2), a.Text(TXT("X-DPI"))},
      {Id("BPP "), 3, 1, a.One(uint8_t(8)), a.Put(u8, 3), a.Text(TXT("Bits"))},
      {Id("TX02"), 0, 2, a.Text(TXT("none yet")), nullptr, a.Text(TXT("Description"))},
      {Id("QUAL"), 2, 3, a.One(uint16_t(300)), a.Put(u16, 2), nullptr},
      {Id("DEPT"), 6, 4, nullptr, a.Put(u32, 6), a.Text(TXT("Depth"))},
      {Id("GAMA"), 3, 5, a.One(2.25), a.Put(f64, 3), a.Text(TXT("Gamma"))},
      {Id("SCAL"), 1, 7, a.One(0.75), a.Put(dr, 1), a.Text(TXT("Scale"))},
      {Id("MODE"), 1, 9, a.One(uint32_t(2)), a.Put(modeChoices, 1), a.Text(TXT("Mode"))},
      {Id("NONE"), 0, 4, nullptr, nullptr, nullptr},
  };
  return Table{a.Put(table, sizeof table / sizeof table[0]), sizeof table / sizeof table[0]};
}

// Writes a descriptor array as text, following every pointer.  With a block
// given, every pointer that is followed must lie inside it.
class Describer {
 public:
  // A null block switches the bounds check off, which is how the source table is described.
  Describer(const void* block, size_t size)
      : begin_(static_cast<const uint8_t*>(block)), end_(begin_ + size) {}

  // Recurses through Descriptor for kinds 9 and 10 and ends where a choice has no sub-descriptors.
  // A table that contains itself would never end here.
  std::string Array(const FormatParameter* items, uint32_t n) {
    std::string s = "[";
    // A choice without sub-descriptors has a null array, which is not a stray pointer.
    if (n) Check(items, n * sizeof(FormatParameter));
    for (uint32_t i = 0; i < n; ++i) s += Descriptor(items[i]);
    return s + "]";
  }
  const std::vector<std::string>& outside() const { return outside_; }

 private:
  // Notes the current descriptor's id and lets the walk go on, so one pass can report several
  // places. A range ending exactly at end_ still counts as inside.
  void Check(const void* p, size_t n) {
    if (!begin_) return;
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (!q || q < begin_ || q + n > end_) outside_.push_back(where_);
  }
  std::string Text(const VKR_WCHAR* t) {
    if (!t) return "-";
    std::string s;
    // Checks each character before reading it, so the terminator has to lie inside the block too.
    for (size_t i = 0;; ++i) {
      Check(t + i, sizeof *t);
      if (!t[i]) break;
      s += static_cast<char>(t[i]);
    }
    return "'" + s + "'";
  }
  template <typename T>
  T Read(const void* base, size_t index) {
    // Copied out bytewise because the records are packed and a value may sit at an address
    // unaligned for its type.
    T v;
    Check(static_cast<const uint8_t*>(base) + index * sizeof(T), sizeof(T));
    memcpy(&v, static_cast<const uint8_t*>(base) + index * sizeof(T), sizeof(T));
    return v;
  }
  static std::string Num(double v) {
    char b[40];
    // Seventeen significant digits tell any two different doubles apart, so equal text means equal
    // values.
    snprintf(b, sizeof b, "%.17g", v);
    return b;
  }

  std::string Descriptor(const FormatParameter& d) {
    char id[5] = {char(d.id >> 24), char(d.id >> 16), char(d.id >> 8), char(d.id), 0};
    // Set before the first pointer is followed, so that a stray name is already reported under
    // this id.
    where_ = id;
    std::string s = std::string("{") + id + " k" + std::to_string(d.kind) + " n" +
                    std::to_string(d.choiceCount) + " name " + Text(d.name) + " def ";
    const void* dv = d.defaultValue;
    if (!dv) {
      s += "-";
    } else {
      switch (d.kind) {
        case 1: s += std::to_string(Read<uint8_t>(dv, 0)); break;
        case 2: s += Text(static_cast<const VKR_WCHAR*>(dv)); break;
        case 3: s += std::to_string(Read<uint16_t>(dv, 0)); break;
        case 5:
        case 7: s += Num(Read<double>(dv, 0)); break;
        default: s += std::to_string(Read<uint32_t>(dv, 0)); break;
      }
    }
    const void* c = d.choices;
    s += " choices";
    // Marks a count without an array, so a copy that lost its choices cannot give the same text as
    // the source.
    if (d.choiceCount && !c) s += " NULL";
    for (uint32_t i = 0; c && i < d.choiceCount; ++i) {
      s += " ";
      switch (d.kind) {
        case 1: s += std::to_string(Read<uint8_t>(c, i)); break;
        case 3: s += std::to_string(Read<uint16_t>(c, i)); break;
        case 4: s += std::to_string(Read<uint32_t>(c, i)); break;
        case 5: s += Num(Read<double>(c, i)); break;
        case 6: {
          FormatLongRange r = Read<FormatLongRange>(c, i);
          s += std::to_string(r.minimum) + ".." + std::to_string(r.maximum);
          break;
        }
        case 7: {
          FormatDoubleRange r = Read<FormatDoubleRange>(c, i);
          s += Num(r.minimum) + ".." + Num(r.maximum);
          break;
        }
        case 8: {
          FormatNamedChoice r = Read<FormatNamedChoice>(c, i);
          s += std::to_string(r.value) + "=" + Text(r.name);
          break;
        }
        case 9: {
          FormatSubChoice r = Read<FormatSubChoice>(c, i);
          // The nested call leaves where_ at the last inner id. Putting it back makes the checks
          // on the remaining choices report this descriptor again.
          std::string here = where_;
          s += std::to_string(r.value) + "->" + Array(r.sub, r.subCount);
          where_ = here;
          break;
        }
        case 10: {
          FormatNamedSubChoice r = Read<FormatNamedSubChoice>(c, i);
          std::string here = where_;
          s += std::to_string(r.value) + "=" + Text(r.name) + "->" + Array(r.sub, r.subCount);
          where_ = here;
          break;
        }
        default: s += "?"; break;
      }
    }
    return s + "}";
  }

  const uint8_t* begin_;
  const uint8_t* end_;
  std::string where_;
  std::vector<std::string> outside_;
};

// Owns one allocation for a list and frees it at the end of the scope. The size is kept as the
// capacity to pass to the fill call and as the bounds for Describer.
struct ListBlock {
  explicit ListBlock(uint32_t n) : p(static_cast<FormatParameterList*>(MKallocI(n, 255))), size(n) {}
  ~ListBlock() { MKfree(p); }
  FormatParameterList* p;
  uint32_t size;
};

// Takes the description of the source first, fills a list in two calls (a null list asks for the
// size, the second call must return the same number), destroys the source, and only then describes
// the copy. Equal text shows the contents survived, and the bounds check shows that the pointers
// followed stay within the list's own block.
TEST(FillFormatParameters, ListIsADeepCopyThatOutlivesTheTable) {
  auto* arena = new Arena;
  Table t = BuildTable(*arena);
  const std::string expected = Describer(nullptr, 0).Array(t.items, t.count);
  // The description reaches every level of the table.
  ASSERT_NE(expected.find("'8 (Indexed)'->[{COMP"), std::string::npos) << expected;
  ASSERT_NE(expected.find("{LEVL k9 n2 name - def 7 choices 7->[{GRAY"), std::string::npos) << expected;

  int32_t n = Fill_FormatParameters(nullptr, t.items, t.count, 0);
  ASSERT_GT(n, 0);
  ListBlock list(static_cast<uint32_t>(n));
  ASSERT_NE(list.p, nullptr);
  ASSERT_EQ(Fill_FormatParameters(list.p, t.items, t.count, list.size), n);

  arena->Destroy();
  delete arena;

  ASSERT_EQ(list.p->count, t.count);
  Describer inside(list.p, list.size);
  std::string copy = inside.Array(list.p->items, list.p->count);
  EXPECT_EQ(copy, expected);
  for (const std::string& where : inside.outside()) ADD_FAILURE() << "pointer outside the list in " << where;
}

TEST(FillFormatParameters, RecordsFollowTheCountInTableOrder) {
  Arena arena;
  Table t = BuildTable(arena);
  int32_t n = Fill_FormatParameters(nullptr, t.items, t.count, 0);
  ListBlock list(static_cast<uint32_t>(n));
  ASSERT_EQ(Fill_FormatParameters(list.p, t.items, t.count, list.size), n);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(list.p);
  for (uint32_t i = 0; i < t.count; ++i) {
    uint32_t id;
    // Reads the id by raw offset to pin the layout: a 4-byte count, then packed records of 36
    // bytes. Record 2 therefore starts at byte 4 + 72 = 76.
    memcpy(&id, raw + 4 + 36 * i, 4);
    EXPECT_EQ(id, t.items[i].id) << i;
    // Copies, never the table's own data.
    // Packed records: take the pointers out before comparing.
    const void* copyName = list.p->items[i].name;
    const void* sourceName = t.items[i].name;
    const void* copyChoices = list.p->items[i].choices;
    const void* sourceChoices = t.items[i].choices;
    // A null name or null choices stays null in the copy, so both sides would be equal and the
    // inequality check would fail.
    if (sourceName) {
      EXPECT_NE(copyName, sourceName);
    }
    if (sourceChoices) {
      EXPECT_NE(copyChoices, sourceChoices);
    }
  }
  // The strings and choices come on top of the count and the records; for the ten rows here the
  // lower bound is 364 bytes.
  EXPECT_GE(static_cast<uint32_t>(n), 4 + 36 * t.count);
}

TEST(FillFormatParameters, StringDescriptorsKeepNoChoices) {
  // A string has no choice records: a count given anyway must not leave a
  // pointer back into the table.
  static const uint32_t junk[4] = {1, 2, 3, 4};
  const FormatParameter table[] = {{Id("TX02"), 4, 2, nullptr, junk, nullptr}};
  alignas(8) uint8_t block[256];
  auto* list = reinterpret_cast<FormatParameterList*>(block);
  ASSERT_GT(Fill_FormatParameters(list, table, 1, sizeof block), 0);
  // Taken out of the packed record first, since EXPECT_EQ binds its arguments by reference.
  const void* choices = list->items[0].choices;
  EXPECT_EQ(list->items[0].choiceCount, 0u);
  EXPECT_EQ(choices, nullptr);
  EXPECT_EQ(list->items[0].kind, 2u);
}

TEST(FillFormatParameters, TooSmallListIsRefusedUntouched) {
  Arena arena;
  Table t = BuildTable(arena);
  int32_t n = Fill_FormatParameters(nullptr, t.items, t.count, 0);
  ASSERT_GT(n, 0);
  std::vector<uint8_t> block(static_cast<size_t>(n), 0x5A);
  auto* list = reinterpret_cast<FormatParameterList*>(block.data());
  // No room at all, room for the count alone, and one byte short. The 0x5A fill would reveal a
  // partial write before the refusal.
  for (uint32_t size : {0u, 4u, static_cast<uint32_t>(n) - 1}) {
    EXPECT_EQ(Fill_FormatParameters(list, t.items, t.count, size), kTooSmall) << size;
    for (uint8_t b : block) ASSERT_EQ(b, 0x5A) << size;
  }
  // A larger list is fine; the result is the bytes used.
  std::vector<uint8_t> larger(static_cast<size_t>(n) + 64);
  EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(larger.data()), t.items, t.count,
                                  static_cast<uint32_t>(larger.size())),
            n);
}

TEST(FillFormatParameters, EmptyTableIsACountOfZero) {
  // Just the 4-byte count. A null table is accepted here because its count is zero; with a count
  // of one it is a bad table.
  EXPECT_EQ(Fill_FormatParameters(nullptr, nullptr, 0, 0), 4);
  uint32_t block[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block), nullptr, 0, 8), 4);
  EXPECT_EQ(block[0], 0u);
  // The second word was within the given size of 8, yet must stay as it was: only the bytes
  // reported as used are written.
  EXPECT_EQ(block[1], 0xFFFFFFFFu);
}

TEST(FillFormatParameters, BadTablesFail) {
  static const uint32_t one = 1;
  static const FormatNamedChoice named[] = {{0, nullptr}};
  static const FormatParameter badKind[] = {{Id("BAD "), 0, 11, nullptr, nullptr, nullptr}};
  static const FormatSubChoice nestedBad[] = {{1, 1, badKind}};
  static const FormatSubChoice nullSub[] = {{1, 2, nullptr}};
  static FormatParameter self[1] = {{Id("SELF"), 1, 9, &one, nullptr, nullptr}};
  static FormatSubChoice loop[1] = {{1, 1, self}};
  // Closes the circle self, loop, self. It has to happen before the cases are built, because
  // self[0] is copied into them by value.
  self[0].choices = loop;

  // Each case has one defect and is otherwise well formed. Kinds 0 and 11 lie just outside the
  // range 1 to 10. The null name inside 'named' is not a defect, as the valid first row uses it as
  // well.
  struct Case {
    const char* what;
    FormatParameter d;
  } cases[] = {
      {"kind 0", {Id("K0  "), 1, 0, &one, named, nullptr}},
      {"kind 11", {Id("K11 "), 0, 11, nullptr, nullptr, nullptr}},
      {"choices missing", {Id("NOCH"), 2, 4, &one, nullptr, nullptr}},
      {"bad kind below a choice", {Id("NEST"), 1, 9, &one, nestedBad, nullptr}},
      {"sub-descriptors missing", {Id("NOSB"), 1, 9, &one, nullSub, nullptr}},
      {"a table that contains itself", self[0]},
  };
  alignas(8) uint8_t block[4096];
  for (const Case& c : cases) {
    // The valid row in front means the fault has to be found past the first descriptor, both when
    // only asking for the size and when filling a block.
    const FormatParameter table[] = {{Id("OKAY"), 1, 8, &one, named, nullptr}, c.d};
    EXPECT_EQ(Fill_FormatParameters(nullptr, table, 2, 0), kBadTable) << c.what;
    EXPECT_EQ(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block), table, 2, sizeof block),
              kBadTable)
        << c.what;
  }
  EXPECT_EQ(Fill_FormatParameters(nullptr, nullptr, 1, 0), kBadTable);
}

}  // namespace
