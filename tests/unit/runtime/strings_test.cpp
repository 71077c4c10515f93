// String entry points and DStringW / DString: truncation, terminators,
// argument errors, formatting.  Non-ASCII conversions are checked per
// system (strings_posix.cpp, strings_win32.cpp).
#include "runtime_test.h"

namespace {

// Each row gives a size in units that includes the terminator, so at most size - 1 units are
// copied. "hello" fits whole at size 6 (5 copied) and loses its last letter at size 5 (4 copied).
// A null source acts as an empty string.
TEST(Strings, StrcpynTruncatesAndTerminates) {
  struct Case {
    const VKR_WCHAR* src;
    uint32_t size;
    uint32_t copied;
    const VKR_WCHAR* result;
  };
  const Case cases[] = {
      {T16("hello"), 10, 5, T16("hello")}, {T16("hello"), 6, 5, T16("hello")},
      {T16("hello"), 5, 4, T16("hell")},   {T16("hello"), 1, 0, T16("")},
      {T16(""), 4, 0, T16("")},            {nullptr, 4, 0, T16("")},
  };
  for (const Case& c : cases) {
    VKR_WCHAR buffer[12];
    // Filling with 'x' first makes a stray write visible. The buffer holds 12 units and the
    // largest size in the table is 10, so reading buffer[c.size] stays in range.
    for (VKR_WCHAR& u : buffer) u = 'x';
    EXPECT_EQ(ds_strcpyn(buffer, c.src, c.size), c.copied);
    EXPECT_EQ(WString(buffer), WString(c.result));
    EXPECT_EQ(buffer[c.size], 'x');  // nothing written past size
  }
  VKR_WCHAR one = 'x';
  // Size 0 leaves no room even for the terminator, so the destination must stay untouched.
  EXPECT_EQ(ds_strcpyn(&one, T16("abc"), 0), 0u);
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(ds_strcpyn(nullptr, T16("abc"), 4), 0u);
}

TEST(Strings, AsciiConversionContract) {
  char narrow[8];
  // A null destination with size 0 asks for the length, which leaves out the terminator: 6 here,
  // not 7.
  EXPECT_EQ(ds_WideToMulti(nullptr, 0, T16("abcdef"), -1), 6);
  EXPECT_EQ(ds_WideToMulti(nullptr, 0, T16("abcdef"), 3), 3);
  EXPECT_EQ(ds_WideToMulti(narrow, 8, T16("abcdef"), -1), 6);
  EXPECT_STREQ(narrow, "abcdef");
  EXPECT_EQ(ds_WideToMulti(narrow, 4, T16("abcdef"), -1), 3);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(ds_WideToMulti(narrow, 8, T16(""), -1), 0);
  EXPECT_STREQ(narrow, "");
  VKR_WCHAR wide[8];
  EXPECT_EQ(ds_MultiToWide(nullptr, 0, "abcdef", -1), 6);
  EXPECT_EQ(ds_MultiToWide(wide, 8, "abcdef", 2), 2);
  EXPECT_EQ(WString(wide), WString(T16("ab")));
  EXPECT_EQ(ds_MultiToWide(wide, 3, "abcdef", -1), 2);
  EXPECT_EQ(WString(wide), WString(T16("ab")));
  // Failures are negative.
  EXPECT_LT(ds_WideToMulti(narrow, 8, nullptr, -1), 0);
  // Size 0 is a length query only with a null destination; with a real buffer it is an error.
  EXPECT_LT(ds_WideToMulti(narrow, 0, T16("a"), -1), 0);
  EXPECT_LT(ds_MultiToWide(wide, 8, "a", -2), 0);
  EXPECT_LT(ds_MultiToWide(wide, -1, "a", -1), 0);
}

TEST(Strings, DStringFormatFindAndConvert) {
  DStringW w;
  ASSERT_TRUE(w.Format("%s-%04d-%x", "page", 42, 255));
  EXPECT_EQ(WString(w.c_str()), WString(T16("page-0042-ff")));
  EXPECT_EQ(w.Find(T16("0042")), 5);
  // The match begins at index 5, so a search from 6 is already past it.
  EXPECT_EQ(w.Find(T16("0042"), 6), -1);
  EXPECT_EQ(w.Find('-'), 4);
  EXPECT_EQ(w.ReverseFind('-'), 9);
  ASSERT_TRUE(w.Append(T16("!")));
  ASSERT_TRUE(w.Append(" tail", -1));
  DString n;
  ASSERT_TRUE(w.ToMulti(n));
  EXPECT_STREQ(n.c_str(), "page-0042-ff! tail");
  ASSERT_TRUE(n.Format("%u/%u", 3u, 7u));
  EXPECT_STREQ(n.c_str(), "3/7");
  EXPECT_EQ(n.size(), 3u);
}

TEST(Strings, CheckPath) {
  WString temp = TempFolder();
  EXPECT_EQ(_CheckPath(temp.c_str(), -1), 0);
  // Without the trailing separator, and by length.
  WString bare = temp.substr(0, temp.size() - 1);
  EXPECT_EQ(_CheckPath(bare.c_str(), -1), 0);
  WString longer = temp + T16("zzz");
  // The given length ends the path before "zzz", so only the existing folder is checked.
  EXPECT_EQ(_CheckPath(longer.c_str(), static_cast<int32_t>(temp.size())), 0);
  WString missing = temp + T16("vkr-no-such-folder");
  EXPECT_EQ(static_cast<uint32_t>(_CheckPath(missing.c_str(), -1)), 0x83F40003u);
  WString file = NewTempFile();
  EXPECT_EQ(static_cast<uint32_t>(_CheckPath(file.c_str(), -1)), 0x83F4010Bu);
  VkrDeleteFile(file.c_str());
  EXPECT_LT(_CheckPath(T16(""), -1), 0);
  EXPECT_LT(_CheckPath(nullptr, -1), 0);
  EXPECT_LT(_CheckPath(temp.c_str(), 0), 0);
}

}  // namespace
