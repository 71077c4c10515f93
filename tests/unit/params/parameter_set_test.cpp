// The parameter set itself: order, replacement, owned values, copies, and
// failures that must leave the set as it was.
#include <gtest/gtest.h>

#include <string.h>

#include "core/runtime/fault.h"
#include "params_support.h"
#include "vkrlib30.h"

namespace {

struct SetHolder {
  ParameterSet* set = ParameterSetCreate();
  ~SetHolder() { ParameterSetDestroy(set); }
  ParameterSet* operator->() { return set; }
};

TEST(ParameterSet, KeepsUnsignedIdentifierOrderWithoutDuplicates) {
  SetHolder s;
  ASSERT_NE(s.set, nullptr);
  const uint32_t ids[] = {0x80000000u, 5u, 0xFFFFFFFFu, 0u, 0x7FFFFFFFu, 5u, 0x44504958u, 0u};
  for (uint32_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) ASSERT_EQ(s->SetLong(ids[i], i), IMG_OK);

  const uint32_t expected[] = {0u, 5u, 0x44504958u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  ASSERT_EQ(s->GetCount(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    uint32_t type = 0, id = 0;
    ASSERT_EQ(s->GetAt(i, &type, &id), IMG_OK);
    EXPECT_EQ(id, expected[i]) << i;
    EXPECT_EQ(type, VKR_PARAM_LONG);
  }
  uint32_t v = 99;
  EXPECT_EQ(s->GetLong(5u, &v), IMG_OK);
  EXPECT_EQ(v, 5u);  // the second set replaced the first
  EXPECT_EQ(s->GetLong(0u, &v), IMG_OK);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(s->GetAt(6, nullptr, nullptr), IMG_E_INVALIDARG);

  // Removing keeps the order of the rest; removing a missing id is fine.
  EXPECT_EQ(s->Remove(0x44504958u), IMG_OK);
  EXPECT_EQ(s->Remove(0x44504958u), IMG_OK);
  uint32_t id = 0;
  ASSERT_EQ(s->GetAt(2, nullptr, &id), IMG_OK);
  EXPECT_EQ(id, 0x7FFFFFFFu);
  EXPECT_EQ(s->GetCount(), 5u);
}

// Every pair of value types: the newer value replaces the older one (and the
// older one's owned storage is freed, which the sanitizer build checks).
TEST(ParameterSet, ReplacementAcrossTypes) {
  const uint32_t id = Fourcc("TX02");
  const uint8_t bytes[3] = {1, 2, 0xFF};
  struct Value {
    uint32_t type;
    const char* dump;
  } values[] = {{VKR_PARAM_LONG, "TX02:4=7"},
                {VKR_PARAM_DOUBLE, "TX02:5=2.500000"},
                {VKR_PARAM_STRING, "TX02:2=abc"},
                {VKR_PARAM_UNKNOWN, "TX02:11=0102ff"}};
  auto set = [&](ParameterSet* s, uint32_t type) {
    switch (type) {
      case VKR_PARAM_LONG: return s->SetLong(id, 7);
      case VKR_PARAM_DOUBLE: return s->SetDouble(id, 2.5);
      case VKR_PARAM_STRING: return s->SetString(id, WTEXT("abc"), -1);
      default: return s->SetUnknown(id, bytes, 3);
    }
  };
  for (const Value& first : values) {
    for (const Value& second : values) {
      SetHolder s;
      ASSERT_EQ(set(s.set, first.type), IMG_OK);
      ASSERT_EQ(set(s.set, second.type), IMG_OK);
      EXPECT_EQ(Dump(s.set), second.dump) << first.type << " then " << second.type;
      uint32_t type = 0;
      EXPECT_EQ(s->GetType(id, &type), IMG_OK);
      EXPECT_EQ(type, second.type);
      // The other getters answer "not set" and leave the entry alone.
      uint32_t l;
      double d;
      uint32_t n;
      EXPECT_EQ(s->GetLong(id, &l) == IMG_OK, second.type == VKR_PARAM_LONG);
      EXPECT_EQ(s->GetDouble(id, &d) == IMG_OK, second.type == VKR_PARAM_DOUBLE);
      EXPECT_EQ(s->GetString(id, nullptr, 0, &n) == IMG_OK, second.type == VKR_PARAM_STRING);
      EXPECT_EQ(s->GetUnknown(id, nullptr, 0, &n) == IMG_OK, second.type == VKR_PARAM_UNKNOWN);
      EXPECT_EQ(Dump(s.set), second.dump);
    }
  }
}

TEST(ParameterSet, MissingIdentifiersAreNotSetAndNeverCreated) {
  SetHolder s;
  uint32_t l = 5, n = 5;
  double d = 5;
  VKR_WCHAR w[4] = {'x', 0};
  EXPECT_EQ(s->GetLong(1, &l), IMG_E_PARAMNOTSET);
  EXPECT_EQ(s->GetDouble(1, &d), IMG_E_PARAMNOTSET);
  EXPECT_EQ(s->GetString(1, w, 4, &n), IMG_E_PARAMNOTSET);
  EXPECT_EQ(s->GetUnknown(1, w, 4, &n), IMG_E_PARAMNOTSET);
  EXPECT_EQ(s->GetType(1, &n), IMG_E_PARAMNOTSET);
  EXPECT_EQ(s->GetType(1, nullptr), IMG_E_PARAMNOTSET);
  EXPECT_EQ(l, 5u);
  EXPECT_EQ(d, 5.0);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(w[0], 'x');
  EXPECT_EQ(s->GetCount(), 0u);
  // A present value with a null out pointer: 0, nothing written.
  ASSERT_EQ(s->SetLong(1, 3), IMG_OK);
  EXPECT_EQ(s->GetLong(1, nullptr), IMG_OK);
  EXPECT_EQ(s->GetType(1, nullptr), IMG_OK);
}

TEST(ParameterSet, StringCountsAndNullText) {
  SetHolder s;
  const uint32_t id = 9;
  // An explicit count takes exactly that many units.
  ASSERT_EQ(s->SetString(id, WTEXT("abcdef"), 3), IMG_OK);
  EXPECT_EQ(Dump(s.set), Bin("\0\0\0\t:2=abc"));
  // Null text leaves an existing string alone...
  ASSERT_EQ(s->SetString(id, nullptr, -1), IMG_OK);
  uint32_t len = 0;
  ASSERT_EQ(s->GetString(id, nullptr, 0, &len), IMG_OK);
  EXPECT_EQ(len, 3u);
  // ...and otherwise stores an empty string, replacing another type.
  ASSERT_EQ(s->SetLong(id, 1), IMG_OK);
  ASSERT_EQ(s->SetString(id, nullptr, -1), IMG_OK);
  uint32_t type = 0;
  ASSERT_EQ(s->GetType(id, &type), IMG_OK);
  EXPECT_EQ(type, VKR_PARAM_STRING);
  ASSERT_EQ(s->GetString(id, nullptr, 0, &len), IMG_OK);
  EXPECT_EQ(len, 0u);
  ASSERT_EQ(s->SetString(id + 1, nullptr, -1), IMG_OK);
  ASSERT_EQ(s->GetString(id + 1, nullptr, 0, &len), IMG_OK);
  EXPECT_EQ(len, 0u);

  // GetString truncates to size - 1 units and terminates; size 0 writes nothing.
  ASSERT_EQ(s->SetString(id, WTEXT("hello"), -1), IMG_OK);
  VKR_WCHAR buf[8];
  struct Case {
    uint32_t size;
    WString text;
  } cases[] = {{1, WTEXT("")}, {3, WTEXT("he")}, {6, WTEXT("hello")}, {8, WTEXT("hello")}};
  for (const Case& c : cases) {
    for (VKR_WCHAR& ch : buf) ch = 'x';
    len = 0;
    ASSERT_EQ(s->GetString(id, buf, c.size, &len), IMG_OK);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(WString(buf), c.text) << c.size;
  }
  buf[0] = 'x';
  ASSERT_EQ(s->GetString(id, buf, 0, nullptr), IMG_OK);
  EXPECT_EQ(buf[0], 'x');
}

TEST(ParameterSet, UnknownBlocks) {
  SetHolder s;
  const uint8_t data[4] = {9, 8, 7, 6};
  // Null data: a new entry gets zeros of the given size...
  ASSERT_EQ(s->SetUnknown(1, nullptr, 3), IMG_OK);
  // ...an existing unknown entry stays as it is...
  ASSERT_EQ(s->SetUnknown(2, data, 4), IMG_OK);
  ASSERT_EQ(s->SetUnknown(2, nullptr, 1), IMG_OK);
  // ...an entry of another type is replaced by zeros.
  ASSERT_EQ(s->SetDouble(3, 1.0), IMG_OK);
  ASSERT_EQ(s->SetUnknown(3, nullptr, 2), IMG_OK);
  // Zero bytes are a value too.
  ASSERT_EQ(s->SetUnknown(4, data, 0), IMG_OK);
  EXPECT_EQ(Dump(s.set), Bin("\0\0\0\1:11=000000 \0\0\0\2:11=09080706 \0\0\0\3:11=0000 \0\0\0\4:11=-"));

  // Same-type replacement copies anew; the block does not alias the caller's.
  uint8_t mine[2] = {1, 2};
  ASSERT_EQ(s->SetUnknown(2, mine, 2), IMG_OK);
  mine[0] = 0x55;
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  uint32_t n = 0;
  ASSERT_EQ(s->GetUnknown(2, out, 4, &n), IMG_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 0xAA);  // only the value's bytes are written
  ASSERT_EQ(s->GetUnknown(2, out, 1, &n), IMG_OK);
  EXPECT_EQ(n, 2u);
}

TEST(ParameterSet, CopyFromIsDeepAndReplacesEverything) {
  SetHolder a, b;
  const uint8_t bytes[2] = {0xAB, 0xCD};
  ASSERT_EQ(a->SetLong(Fourcc("DPIX"), 300), IMG_OK);
  ASSERT_EQ(a->SetDouble(Fourcc("GAMA"), 2.2), IMG_OK);
  ASSERT_EQ(a->SetString(Fourcc("TX02"), WTEXT("note"), -1), IMG_OK);
  ASSERT_EQ(a->SetUnknown(Fourcc("ICCP"), bytes, 2), IMG_OK);
  ASSERT_EQ(a->SetUnknown(Fourcc("NONE"), bytes, 0), IMG_OK);
  ASSERT_EQ(b->SetLong(Fourcc("ZZZZ"), 1), IMG_OK);
  const std::string original = Dump(a.set);

  ASSERT_EQ(b->CopyFrom(a.set), IMG_OK);
  EXPECT_EQ(Dump(b.set), original);
  // Changing or destroying the source leaves the copy alone.
  ASSERT_EQ(a->SetString(Fourcc("TX02"), WTEXT("other"), -1), IMG_OK);
  ParameterSetDestroy(a.set);
  a.set = nullptr;
  EXPECT_EQ(Dump(b.set), original);

  // The set itself as source changes nothing; a null source empties.
  ASSERT_EQ(b->CopyFrom(b.set), IMG_OK);
  EXPECT_EQ(Dump(b.set), original);
  ASSERT_EQ(b->CopyFrom(nullptr), IMG_OK);
  EXPECT_EQ(b->GetCount(), 0u);
}

// Each allocation a copy makes may fail: the destination then keeps exactly
// what it had; once none fails, the copy is complete.
TEST(ParameterSet, FailedCopyLeavesTheDestinationAlone) {
  SetHolder a, b;
  const uint8_t bytes[3] = {1, 2, 3};
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(a->SetLong(100 + i, i), IMG_OK);
  ASSERT_EQ(a->SetString(1, WTEXT("text"), -1), IMG_OK);
  ASSERT_EQ(a->SetUnknown(2, bytes, 3), IMG_OK);
  ASSERT_EQ(b->SetString(7, WTEXT("keep"), -1), IMG_OK);
  const std::string before = Dump(b.set);
  bool done = false;
  for (uint32_t k = 1; k < 64 && !done; ++k) {
    VkrFaultArm(k);
    uint32_t status = b->CopyFrom(a.set);
    done = VkrFaultRequests() < k;  // the k-th allocation never came
    VkrFaultArm(0);
    if (status == IMG_OK) {
      EXPECT_EQ(Dump(b.set), Dump(a.set)) << k;
      b->Clear();
      ASSERT_EQ(b->SetString(7, WTEXT("keep"), -1), IMG_OK);
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(status, IMG_E_OUTOFMEMORY) << k;
      EXPECT_EQ(Dump(b.set), before) << k;
    }
  }
  EXPECT_TRUE(done);
}

TEST(ParameterSet, FailedSettersLeaveTheSetAlone) {
  SetHolder s;
  ASSERT_EQ(s->SetString(1, WTEXT("old"), -1), IMG_OK);
  ASSERT_EQ(s->SetUnknown(2, "ab", 2), IMG_OK);
  const std::string before = Dump(s.set);
  struct Case {
    const char* what;
    uint32_t countdown;
    uint32_t (*call)(ParameterSet*);
  } cases[] = {
      {"string object", 1, [](ParameterSet* p) { return p->SetString(1, WTEXT("new"), -1); }},
      {"string text", 2, [](ParameterSet* p) { return p->SetString(1, WTEXT("new"), -1); }},
      {"string replacing another type", 1,
       [](ParameterSet* p) { return p->SetString(2, WTEXT("new"), -1); }},
      {"unknown block", 1, [](ParameterSet* p) { return p->SetUnknown(1, "xyz", 3); }},
      {"unknown zeros", 1, [](ParameterSet* p) { return p->SetUnknown(3, nullptr, 8); }},
  };
  for (const Case& c : cases) {
    VkrFaultArm(c.countdown);
    uint32_t status = c.call(s.set);
    VkrFaultArm(0);
    EXPECT_EQ(status, IMG_E_OUTOFMEMORY) << c.what;
    EXPECT_EQ(Dump(s.set), before) << c.what;
  }
}

// When the array cannot be resized in place a new block takes the entries.
TEST(ParameterSet, GrowthFallsBackToANewBlock) {
  SetHolder s;
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(s->SetLong(i, i * 10), IMG_OK);
  const std::string before = Dump(s.set);
  VkrFaultArm(1);  // the resize fails, the fresh allocation succeeds
  EXPECT_EQ(s->SetLong(100, 1000), IMG_OK);
  VkrFaultArm(0);
  EXPECT_EQ(Dump(s.set), before + Bin(" \0\0\0d:4=1000"));
}

}  // namespace
