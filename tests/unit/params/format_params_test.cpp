// Exported format-parameter functions on pages.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "core/runtime/fault.h"
#include "params_support.h"
#include "vkrlib30.h"

namespace {

// Identifier shared by the string tests. It sorts after BLOB, DPIX and GAMA, which fixes its place
// in the expected dumps.
const uint32_t kTx = Fourcc("TX02");

TEST(FormatParams, EveryFunctionTestsThePageTag) {
  // Only the first word is set and the rest are zeros, so the tag alone is what can give this
  // block away.
  uint32_t notAPage[330] = {0x4D494D47u};  // an image tag
  IMG_PAGE bad = reinterpret_cast<IMG_PAGE>(notAPage);
  TestPage good;
  uint32_t u = 0;
  double d = 0;
  VKR_WCHAR w[4];
  char a[4];
  // Each entry takes just the page and binds everything else, so one loop can feed all of them a
  // null and a wrongly tagged handle. The copy function appears twice because the bad page can be
  // its destination or its source.
  const std::function<uint32_t(IMG_PAGE)> calls[] = {
      [&](IMG_PAGE p) { return IMG_PageGetFormatLongParameter(p, 1, &u); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatDoubleParameter(p, 1, &d); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatStringParameterW(p, 1, w, 4); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatStringParameterA(p, 1, a, 4); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatUnknownParameter(p, 1, a, 4); },
      [&](IMG_PAGE p) { return IMG_PageSetFormatLongParameter(p, 1, 2); },
      [&](IMG_PAGE p) { return IMG_PageSetFormatDoubleParameter(p, 1, 2.0); },
      [&](IMG_PAGE p) { return IMG_PageSetFormatStringParameterW(p, 1, WTEXT("x")); },
      [&](IMG_PAGE p) { return IMG_PageSetFormatStringParameterA(p, 1, "x"); },
      [&](IMG_PAGE p) { return IMG_PageSetFormatUnknownParameter(p, 1, "x", 1); },
      [&](IMG_PAGE p) { return IMG_PageClearFormatParameterValue(p, 1); },
      [&](IMG_PAGE p) { return IMG_PageClearFormatParams(p); },
      [&](IMG_PAGE p) { return IMG_PageCopyFormatParams(p, good.handle()); },
      [&](IMG_PAGE p) { return IMG_PageCopyFormatParams(good.handle(), p); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatParamsCount(p, &u); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatParamTypeID(p, 0, &u, &u); },
      [&](IMG_PAGE p) { return IMG_PageGetFormatParamType(p, 1, &u); },
  };
  int i = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call(nullptr), IMG_E_INVALIDARG) << i;
    EXPECT_EQ(call(bad), IMG_E_INVALIDARG) << i;
    ++i;
  }
  EXPECT_EQ(notAPage[0], 0x4D494D47u);
  // A copy from a bad source into this page was among the calls, so both pages must be checked
  // before the destination is given a set.
  EXPECT_EQ(good.set(), nullptr);
}

// A page without a set answers like an empty one, and only setters make it.
TEST(FormatParams, PageWithoutASet) {
  TestPage page;
  IMG_PAGE p = page.handle();
  // The sevens are markers: a failed lookup must leave its outputs alone, which is checked further
  // down.
  uint32_t u = 7, type = 7, id = 7;
  double d = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(p, 1, &u), IMG_E_PARAMNOTSET);
  EXPECT_EQ(IMG_PageGetFormatDoubleParameter(p, 1, &d), IMG_E_PARAMNOTSET);
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, 1, nullptr, 0), IMG_E_PARAMNOTSET);
  EXPECT_EQ(IMG_PageGetFormatStringParameterA(p, 1, nullptr, 0), IMG_E_PARAMNOTSET);
  EXPECT_EQ(IMG_PageGetFormatUnknownParameter(p, 1, nullptr, 0), IMG_E_PARAMNOTSET);
  EXPECT_EQ(IMG_PageGetFormatParamType(p, 1, &type), IMG_E_PARAMNOTSET);
  // Lookup by index answers differently from lookup by identifier: with no entries, index 0 is out
  // of range and therefore an invalid argument, not a parameter that is not set.
  EXPECT_EQ(IMG_PageGetFormatParamTypeID(p, 0, &type, &id), IMG_E_INVALIDARG);
  // Clearing something that is not there counts as success and must not create a set either.
  EXPECT_EQ(IMG_PageClearFormatParameterValue(p, 1), IMG_OK);
  EXPECT_EQ(IMG_PageClearFormatParams(p), IMG_OK);
  EXPECT_EQ(IMG_PageGetFormatParamsCount(p, &u), IMG_OK);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(IMG_PageGetFormatParamsCount(p, nullptr), IMG_OK);
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(page.set(), nullptr);

  // Out of memory while making the set: the page stays without one.
  VkrFaultArm(1);
  EXPECT_EQ(IMG_PageSetFormatLongParameter(p, 1, 2), IMG_E_OUTOFMEMORY);
  VkrFaultArm(0);
  EXPECT_EQ(page.set(), nullptr);

  // The failure above left nothing behind, so the same call works once memory is available and
  // creates the set on the way.
  EXPECT_EQ(IMG_PageSetFormatLongParameter(p, 1, 2), IMG_OK);
  ASSERT_NE(page.set(), nullptr);
  EXPECT_EQ(IMG_PageGetFormatLongParameter(p, 1, &u), IMG_OK);
  EXPECT_EQ(u, 2u);
}

TEST(FormatParams, PageParamsMakesTheSetOnce) {
  TestPage page;
  uint32_t status = 5;
  ParameterSet* first = PageParams(&page.rec, &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, IMG_OK);
  // The status pointer is optional, and an existing set is returned instead of a new one. Callers
  // may rely on the pointer staying the same between these calls.
  EXPECT_EQ(PageParams(&page.rec, nullptr), first);
  // A second page is needed because the first already has its set, so the armed fault would not be
  // met there.
  TestPage other;
  VkrFaultArm(1);
  EXPECT_EQ(PageParams(&other.rec, &status), nullptr);
  VkrFaultArm(0);
  EXPECT_EQ(status, IMG_E_OUTOFMEMORY);
}

TEST(FormatParams, SettersAndGettersOfEachType) {
  TestPage page;
  IMG_PAGE p = page.handle();
  ASSERT_EQ(IMG_PageSetFormatLongParameter(p, Fourcc("DPIX"), 300), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatDoubleParameter(p, Fourcc("GAMA"), 0.45), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(p, kTx, WTEXT("abc")), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(p, Fourcc("BLOB"), "\x01\x02", 2), IMG_OK);
  // The dump shows identifier, type code and value. BLOB was set last and still comes first,
  // because entries are ordered by identifier and not by time of setting.
  EXPECT_EQ(Dump(page.set()), "BLOB:11=0102 DPIX:4=300 GAMA:5=0.450000 TX02:2=abc");

  uint32_t u = 0;
  double d = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(p, Fourcc("DPIX"), &u), IMG_OK);
  EXPECT_EQ(u, 300u);
  // A null output only asks whether a long is present.
  EXPECT_EQ(IMG_PageGetFormatLongParameter(p, Fourcc("DPIX"), nullptr), IMG_OK);
  EXPECT_EQ(IMG_PageGetFormatDoubleParameter(p, Fourcc("GAMA"), &d), IMG_OK);
  // Exact comparison is fine here: the value is stored as a double and comes back unchanged.
  EXPECT_EQ(d, 0.45);
  // Getters do not convert between types, so a long read as a double counts as not set.
  EXPECT_EQ(IMG_PageGetFormatDoubleParameter(p, Fourcc("DPIX"), &d), IMG_E_PARAMNOTSET);

  // Enumeration in identifier order, types by index and by identifier.
  const uint32_t order[] = {Fourcc("BLOB"), Fourcc("DPIX"), Fourcc("GAMA"), kTx};
  // Type codes in the same order as the identifiers above: unknown, long, double, string.
  const uint32_t types[] = {11, 4, 5, 2};
  uint32_t count = 0;
  ASSERT_EQ(IMG_PageGetFormatParamsCount(p, &count), IMG_OK);
  ASSERT_EQ(count, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t type = 0, id = 0, byId = 0;
    ASSERT_EQ(IMG_PageGetFormatParamTypeID(p, i, &type, &id), IMG_OK);
    EXPECT_EQ(id, order[i]);
    EXPECT_EQ(type, types[i]);
    ASSERT_EQ(IMG_PageGetFormatParamType(p, id, &byId), IMG_OK);
    EXPECT_EQ(byId, types[i]);
    EXPECT_EQ(IMG_PageGetFormatParamTypeID(p, i, nullptr, nullptr), IMG_OK);
  }
  // With four entries the valid indexes are 0 to 3, so 4 is the first one refused, even when no
  // output is asked for.
  EXPECT_EQ(IMG_PageGetFormatParamTypeID(p, 4, nullptr, nullptr), IMG_E_INVALIDARG);

  // A long over a string: the string is gone, its getter answers "not set".
  ASSERT_EQ(IMG_PageSetFormatLongParameter(p, kTx, 1), IMG_OK);
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, kTx, nullptr, 0), IMG_E_PARAMNOTSET);

  ASSERT_EQ(IMG_PageClearFormatParameterValue(p, Fourcc("GAMA")), IMG_OK);
  // The second call finds nothing to remove and must still succeed.
  ASSERT_EQ(IMG_PageClearFormatParameterValue(p, Fourcc("GAMA")), IMG_OK);
  EXPECT_EQ(Dump(page.set()), "BLOB:11=0102 DPIX:4=300 TX02:4=1");
  ASSERT_EQ(IMG_PageClearFormatParams(p), IMG_OK);
  ASSERT_EQ(IMG_PageGetFormatParamsCount(p, &count), IMG_OK);
  EXPECT_EQ(count, 0u);
}

TEST(FormatParams, StringGetterLengthAndTruncation) {
  TestPage page;
  IMG_PAGE p = page.handle();
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(p, kTx, WTEXT("abc")), IMG_OK);
  // Counts include the terminator, so "abc" needs 4. With a null buffer or a size of zero or less
  // the getter reports that need and writes nothing. Otherwise it returns the units it wrote: size
  // 2 gives "a" plus terminator and returns 2, size 9 returns 4. A result equal to the size may
  // therefore mean that the text was cut.
  struct Case {
    bool buffer;
    int32_t size;
    uint32_t result;
    const char* text;  // null: buffer untouched
  } cases[] = {
      {false, 10, 4, nullptr}, {true, 0, 4, nullptr}, {true, -3, 4, nullptr},
      {true, 1, 1, ""},        {true, 2, 2, "a"},     {true, 3, 3, "ab"},
      {true, 4, 4, "abc"},     {true, 9, 4, "abc"},
  };
  for (const Case& c : cases) {
    VKR_WCHAR w[10];
    char a[10];
    // The '#' marks cells the getter did not touch.
    for (int i = 0; i < 10; ++i) w[i] = a[i] = '#';
    EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, kTx, c.buffer ? w : nullptr, c.size), c.result)
        << c.size;
    EXPECT_EQ(IMG_PageGetFormatStringParameterA(p, kTx, c.buffer ? a : nullptr, c.size), c.result)
        << c.size;
    std::string wide;
    // Collects the cells up to the first untouched one and shows a terminator as '|'. Size 3 gives
    // "ab|", an untouched buffer gives an empty string, and anything written past the terminator
    // would make the text longer than expected.
    for (int i = 0; i < 10 && w[i] != '#'; ++i) wide += w[i] ? char(w[i]) : '|';
    std::string narrow;
    for (int i = 0; i < 10 && a[i] != '#'; ++i) narrow += a[i] ? a[i] : '|';
    std::string expected = c.text ? std::string(c.text) + "|" : "";
    EXPECT_EQ(wide, expected) << c.size;
    EXPECT_EQ(narrow, expected) << c.size;
  }
}

#ifndef _WIN32
// The 8-bit form counts and cuts the converted text (UTF-8 here), so the
// size it reports is enough for the whole text.
TEST(FormatParams, EightBitStringCountsConvertedUnits) {
  TestPage page;
  IMG_PAGE p = page.handle();
  ASSERT_EQ(IMG_PageSetFormatStringParameterA(p, kTx, "\xC3\xA9t\xC3\xA9"), IMG_OK);  // "été"
  // Three characters and a terminator make 4 wide units, while the same text takes 2 + 1 + 2 bytes
  // and a terminator, 6 in all, in the 8-bit form.
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, kTx, nullptr, 0), 4u);
  uint32_t n = IMG_PageGetFormatStringParameterA(p, kTx, nullptr, 0);
  EXPECT_EQ(n, 6u);
  char buf[8] = {};
  EXPECT_EQ(IMG_PageGetFormatStringParameterA(p, kTx, buf, static_cast<int32_t>(n)), n);
  EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
}
#endif

TEST(FormatParams, StringSetterNullTextAndEightBitForm) {
  TestPage page;
  IMG_PAGE p = page.handle();
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(p, kTx, nullptr), IMG_OK);
  // Null text for a missing identifier still creates an entry; the 1 is the terminator of an empty
  // string.
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, kTx, nullptr, 0), 1u);
  ASSERT_EQ(IMG_PageSetFormatStringParameterA(p, kTx, "narrow"), IMG_OK);
  // Over an existing string, null text changes nothing, so the read below still finds "narrow"
  // with 6 + 1 = 7 units.
  ASSERT_EQ(IMG_PageSetFormatStringParameterA(p, kTx, nullptr), IMG_OK);
  VKR_WCHAR w[16];
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(p, kTx, w, 16), 7u);
  EXPECT_EQ(WString(w), WString(WTEXT("narrow")));
  // Null text over a long replaces it by an empty string.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(p, 5, 1), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(p, 5, nullptr), IMG_OK);
  uint32_t type = 0;
  ASSERT_EQ(IMG_PageGetFormatParamType(p, 5, &type), IMG_OK);
  EXPECT_EQ(type, VKR_PARAM_STRING);

  // The string object cannot be made: 0x82030001 and nothing changes.
  const std::string before = Dump(page.set());
  // The first request is for the string object and the second for its text. The set itself reports
  // IMG_E_OUTOFMEMORY for both, but the page function answers IMG_E_INVALIDARG, and callers see
  // only that.
  for (uint32_t k = 1; k <= 2; ++k) {
    VkrFaultArm(k);
    EXPECT_EQ(IMG_PageSetFormatStringParameterW(p, kTx, WTEXT("new")), IMG_E_INVALIDARG) << k;
    VkrFaultArm(0);
    EXPECT_EQ(Dump(page.set()), before);
  }
}

TEST(FormatParams, UnknownGetterCounts) {
  TestPage page;
  IMG_PAGE p = page.handle();
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(p, 1, data, 5), IMG_OK);
  // Null data for a new identifier stores a block of zeros, four bytes here.
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(p, 2, nullptr, 4), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(p, 1, nullptr, 99), IMG_OK);  // stays
  // Without a buffer the result is the full length, whatever size was passed. With one it is the
  // number of bytes copied, the smaller of size and length: 3 of 5 gives 3, and 8 gives 5. Size 0
  // with a buffer gives 0, unlike the string getters, which report the needed length in that case.
  struct Case {
    uint32_t id;
    bool buffer;
    uint32_t size;
    uint32_t result;
    const char* bytes;  // expected buffer content, '.' untouched
  } cases[] = {
      {1, false, 0, 5, "........"}, {1, false, 3, 5, "........"}, {1, true, 0, 0, "........"},
      {1, true, 3, 3, "\1\2\3....."}, {1, true, 8, 5, "\1\2\3\4\5..."},
      {2, true, 8, 4, "\0\0\0\0...."},
  };
  for (const Case& c : cases) {
    uint8_t buf[8];
    memset(buf, '.', 8);
    EXPECT_EQ(IMG_PageGetFormatUnknownParameter(p, c.id, c.buffer ? buf : nullptr, c.size), c.result);
    // Compared with memcmp because the expected bytes may contain zeros, which would end a string
    // comparison early.
    EXPECT_EQ(memcmp(buf, c.bytes, 8), 0) << c.id << " " << c.size;
  }
}

TEST(FormatParams, CopyBetweenPages) {
  TestPage src, dst, bare;
  ASSERT_EQ(IMG_PageSetFormatLongParameter(src.handle(), Fourcc("DPIX"), 72), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(src.handle(), kTx, WTEXT("text")), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(src.handle(), 3, "abc", 3), IMG_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(dst.handle(), Fourcc("ZZZZ"), 1), IMG_OK);
  const std::string original = Dump(src.set());

  // Same page: nothing changes.
  EXPECT_EQ(IMG_PageCopyFormatParams(src.handle(), src.handle()), IMG_OK);
  EXPECT_EQ(Dump(src.set()), original);

  // The destination's entries are replaced by deep copies.
  EXPECT_EQ(IMG_PageCopyFormatParams(dst.handle(), src.handle()), IMG_OK);
  EXPECT_EQ(Dump(dst.set()), original);
  // Changing the source afterwards is what proves the copy deep: a shared string would turn up as
  // "changed" in the destination.
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(src.handle(), kTx, WTEXT("changed")), IMG_OK);
  EXPECT_EQ(Dump(dst.set()), original);

  // A destination without a set gets one.
  EXPECT_EQ(IMG_PageCopyFormatParams(bare.handle(), dst.handle()), IMG_OK);
  EXPECT_EQ(Dump(bare.set()), original);

  // A source without a set (or with an empty one) leaves the destination empty.
  TestPage none;
  EXPECT_EQ(IMG_PageCopyFormatParams(dst.handle(), none.handle()), IMG_OK);
  uint32_t count = 9;
  ASSERT_EQ(IMG_PageGetFormatParamsCount(dst.handle(), &count), IMG_OK);
  EXPECT_EQ(count, 0u);
  // Reading from a page must not give it a set as a side effect.
  EXPECT_EQ(none.set(), nullptr);
  // From here the source has a set with no entries, a separate case from having no set at all.
  ASSERT_EQ(IMG_PageClearFormatParams(src.handle()), IMG_OK);
  EXPECT_EQ(IMG_PageCopyFormatParams(bare.handle(), src.handle()), IMG_OK);
  ASSERT_EQ(IMG_PageGetFormatParamsCount(bare.handle(), &count), IMG_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
