// Parameter descriptors: offered values and defaults for all ten kinds, sub-
// descriptors, the image type for saving, and filling / correcting a page's
// parameters for a format.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "core/page.h"
#include "core/parameter_set.h"
#include "core/runtime/fault.h"
#include "fake_modules.h"
#include "formats/param_descriptors.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace {

// Checks how lists of parameter descriptors are applied to a ParameterSet, first directly and then
// through the page functions that take a registry index. The direct tests run the table
// kEveryKind: Store writes the starting entries, ApplyParameterDescriptors changes the set, and
// Describe turns the result into one string to compare. The page tests register four fake formats
// through the global g_fake, which SetUp fills before RegisterBuiltin is called. Registry indices
// 0 to 3 then select a BMP-like table, a format with no descriptors and two whose descriptor
// callback fails.
constexpr uint32_t Id(const char (&s)[5]) { return VKR_FOURCC(s[0], s[1], s[2], s[3]); }

// "ID:value" for every entry in identifier order: longs as numbers, doubles
// with a 'd', strings quoted, unknown blocks as their size with a 'u'.
std::string Describe(ParameterSet* set) {
  std::string out;
  for (uint32_t i = 0; i < set->GetCount(); ++i) {
    uint32_t type = 0, id = 0;
    set->GetAt(i, &type, &id);
    // The first character sits in the top byte, so shifting by 24 down to 0 restores reading
    // order; the last 0 ends the string.
    char name[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
    char value[64];
    if (type == VKR_PARAM_LONG) {
      uint32_t v = 0;
      set->GetLong(id, &v);
      // Longs are stored unsigned, so the cast is what makes a stored 0xFFFFFFF6 print as -10.
      snprintf(value, sizeof value, "%d", static_cast<int32_t>(v));
    } else if (type == VKR_PARAM_DOUBLE) {
      double v = 0;
      set->GetDouble(id, &v);
      // %g drops trailing zeros: 3.0 comes out as "3d", which the expected strings rely on.
      snprintf(value, sizeof value, "%gd", v);
    } else if (type == VKR_PARAM_STRING) {
      VKR_WCHAR w[32] = {};
      uint32_t len = 0;
      set->GetString(id, w, 32, &len);
      std::string s = "\"";
      // At most 31 characters are shown; with two quotes and the terminator that needs 34 of the
      // 64 bytes in value.
      for (uint32_t k = 0; k < len && k < 31; ++k) s += char(w[k]);
      snprintf(value, sizeof value, "%s\"", s.c_str());
    } else {
      uint32_t n = 0;
      set->GetUnknown(id, nullptr, 0, &n);
      snprintf(value, sizeof value, "%uu", n);
    }
    // No space goes before the first entry, so an empty set gives an empty string.
    if (!out.empty()) out += ' ';
    out += std::string(name) + ":" + value;
  }
  return out;
}

// ---- a table of every kind ----

const uint8_t kU8Default = 2;
// Defaults and choices hang off a descriptor as untyped pointers, so the element type here must
// match the kind that uses it: bytes for U8, 16-bit values for U16 and so on.
const uint8_t kU8Choices[] = {1, 2, 3};
const VKR_WCHAR kStringDefault[] = T16("x");
const uint16_t kU16Default = 400;
const uint16_t kU16Choices[] = {300, 400};
const uint32_t kU32Default = 80000;
const uint32_t kU32Choices[] = {70000, 80000};
const double kDoubleDefault = 1.5;
const double kDoubleChoices[] = {0.5, 1.5};
const uint32_t kLongRangeDefault = 96;
// Bounds are compared as signed values and belong to the range: -5 is offered and -4 is not. 20
// falls in the gap between the two ranges and is replaced by the default 96.
const FormatLongRange kLongRanges[] = {{-10, -5}, {50, 19200}};
const double kDoubleRangeDefault = 2.5;
// The gap between 1.0 and 2.0 matters: 1.5 lies inside the overall span but in neither range, so
// it becomes 2.5.
const FormatDoubleRange kDoubleRanges[] = {{0.0, 1.0}, {2.0, 3.0}};
const uint32_t kNamedDefault = 5;
const FormatNamedChoice kNamed[] = {{1, T16("one")}, {5, T16("five")}};
const uint32_t kSeven = 7, kNine = 9, kOne = 1, kFour = 4, kTen = 10;
const uint32_t kSevenChoice[] = {7};
const uint8_t kNineChoice[] = {9};
const FormatParameter kSubA[] = {{Id("SUBA"), 1, VKR_PARAMKIND_U32, &kSeven, kSevenChoice, nullptr}};
const FormatParameter kSubB[] = {{Id("SUBB"), 1, VKR_PARAMKIND_U8, &kNine, kNineChoice, nullptr}};
const FormatLongRange kSubDRange[] = {{0, 10}};
const FormatParameter kSubD[] = {{Id("SUBD"), 1, VKR_PARAMKIND_LONG_RANGES, &kTen, kSubDRange, nullptr}};
const FormatSubChoice kSubCChoices[] = {{1, 1, kSubD}};
// The middle of a three-step chain: the default 4 of KASB selects this list, the default 1 of SUBC
// selects kSubD, and SUBD then gets 10.
const FormatParameter kSubC[] = {{Id("SUBC"), 1, VKR_PARAMKIND_SUB, &kOne, kSubCChoices, nullptr}};
// Value 2 is offered but has an empty list, so choosing it adds no further entries, while value 1
// brings in SUBA.
const FormatSubChoice kSubChoices[] = {{1, 1, kSubA}, {2, 0, nullptr}};
const FormatNamedSubChoice kNamedSubChoices[] = {{3, 1, kSubB, T16("three")}, {4, 1, kSubC, T16("four")}};
// Used without a default: a missing entry stays missing, and 9, which is not in the list, is left
// as it is.
const uint32_t kNoDefaultChoices[] = {1, 2};

// OfferedValues addresses these rows by index, so a row added in the middle shifts its cases. The
// last two rows have kinds outside the ten; both name a default, yet neither appears in an
// expected result.
const FormatParameter kEveryKind[] = {
    {Id("K1U8"), 3, VKR_PARAMKIND_U8, &kU8Default, kU8Choices, nullptr},
    {Id("K2ST"), 0, VKR_PARAMKIND_STRING, kStringDefault, nullptr, nullptr},
    {Id("K3US"), 2, VKR_PARAMKIND_U16, &kU16Default, kU16Choices, nullptr},
    {Id("K4UL"), 2, VKR_PARAMKIND_U32, &kU32Default, kU32Choices, nullptr},
    {Id("K5DB"), 2, VKR_PARAMKIND_DOUBLE, &kDoubleDefault, kDoubleChoices, nullptr},
    {Id("K6LR"), 2, VKR_PARAMKIND_LONG_RANGES, &kLongRangeDefault, kLongRanges, nullptr},
    {Id("K7DR"), 2, VKR_PARAMKIND_DOUBLE_RANGES, &kDoubleRangeDefault, kDoubleRanges, nullptr},
    {Id("K8NM"), 2, VKR_PARAMKIND_NAMED, &kNamedDefault, kNamed, nullptr},
    {Id("K9SB"), 2, VKR_PARAMKIND_SUB, &kOne, kSubChoices, nullptr},
    {Id("KASB"), 2, VKR_PARAMKIND_NAMED_SUB, &kFour, kNamedSubChoices, nullptr},
    {Id("KNOD"), 2, VKR_PARAMKIND_U32, nullptr, kNoDefaultChoices, nullptr},
    {Id("KBAD"), 0, 11, &kU32Default, nullptr, nullptr},
    {Id("KZER"), 0, 0, &kU32Default, nullptr, nullptr},
};
constexpr uint32_t kEveryKindCount = sizeof kEveryKind / sizeof kEveryKind[0];

// One entry to store before a test. In the tables type 4 is a long, 5 a double and 2 a string; the
// type decides whether value or text is read, so text must be set for strings.
struct Setter {
  const char* id;
  uint32_t type;
  double value;           // long or double
  const char* text;       // strings
};

// A null after means that the expected string is the next unused one in kApplyResults, so both
// tables must keep the same order.
struct ApplyCase {
  const char* what;
  std::vector<Setter> before;
  const char* after;
};

// In the second case K9SB is 2, which has no sub-descriptors, and KASB is 3, so SUBB:9 is added
// while SUBA, SUBC and SUBD stay absent. In the third, both fall back to 1 and 4 and the whole
// chain down to SUBD:10 appears.
const ApplyCase kApplyCases[] = {
    {"empty set takes every default, and the chosen values' sub-descriptors at any depth",
     {},
     "K1U8:2 K3US:400 K4UL:80000 K5DB:1.5d K6LR:96 K7DR:2.5d K8NM:5 K9SB:1 KASB:4 SUBA:7 SUBC:1 SUBD:10"},
    {"offered values stay",
     {{"K1U8", 4, 3, nullptr}, {"K2ST", 2, 0, "keep"}, {"K3US", 4, 300, nullptr}, {"K4UL", 4, 70000, nullptr},
      {"K5DB", 5, 0.5, nullptr}, {"K6LR", 4, -7, nullptr}, {"K7DR", 5, 0.25, nullptr}, {"K8NM", 4, 1, nullptr},
      {"K9SB", 4, 2, nullptr}, {"KASB", 4, 3, nullptr}, {"KNOD", 4, 2, nullptr}},
     "K1U8:3 K2ST:\"keep\" K3US:300 K4UL:70000 K5DB:0.5d K6LR:-7 K7DR:0.25d K8NM:1 K9SB:2 KASB:3 KNOD:2 SUBB:9"},
    {"values outside the offer take the default; without a default they stay",
     {{"K1U8", 4, 4, nullptr}, {"K3US", 4, 301, nullptr}, {"K4UL", 4, 1, nullptr}, {"K5DB", 5, 1.0, nullptr},
      {"K6LR", 4, 20, nullptr}, {"K7DR", 5, 1.5, nullptr}, {"K8NM", 4, 3, nullptr}, {"K9SB", 4, 5, nullptr},
      {"KASB", 4, 5, nullptr}, {"KNOD", 4, 9, nullptr}},
     "K1U8:2 K3US:400 K4UL:80000 K5DB:1.5d K6LR:96 K7DR:2.5d K8NM:5 K9SB:1 KASB:4 KNOD:9 SUBA:7 SUBC:1 SUBD:10"},
    {"range bounds are inclusive",
     {{"K6LR", 4, -10, nullptr}, {"K7DR", 5, 3.0, nullptr}}, nullptr},
    {"mistyped entries are replaced; string defaults are not stored; no default keeps the entry",
     {{"K1U8", 2, 0, "s"}, {"K5DB", 4, 1, nullptr}, {"K2ST", 4, 5, nullptr}, {"KNOD", 5, 2.0, nullptr}},
     nullptr},
    {"sub-descriptors of the chosen value are corrected too",
     {{"K9SB", 4, 1, nullptr}, {"SUBA", 4, 8, nullptr}, {"KASB", 4, 3, nullptr}, {"SUBB", 5, 9.0, nullptr}},
     nullptr},
};

// Expected results of the cases given with nullptr above, in order.
const char* const kApplyResults[] = {
    "K1U8:2 K3US:400 K4UL:80000 K5DB:1.5d K6LR:-10 K7DR:3d K8NM:5 K9SB:1 KASB:4 SUBA:7 SUBC:1 SUBD:10",
    "K1U8:2 K3US:400 K4UL:80000 K5DB:1.5d K6LR:96 K7DR:2.5d K8NM:5 K9SB:1 KASB:4 KNOD:2d SUBA:7 SUBC:1 SUBD:10",
    "K1U8:2 K3US:400 K4UL:80000 K5DB:1.5d K6LR:96 K7DR:2.5d K8NM:5 K9SB:1 KASB:3 SUBA:7 SUBB:9",
};

// A failed ASSERT in here leaves this helper but not the test that called it, so the caller goes
// on and its later comparison fails too.
void Store(ParameterSet* set, const Setter& s) {
  uint32_t id = VKR_FOURCC(s.id[0], s.id[1], s.id[2], s.id[3]);
  if (s.type == VKR_PARAM_LONG) {
    // The value goes through int32_t because converting a negative double straight to an unsigned
    // type is undefined; -7 becomes 0xFFFFFFF9.
    ASSERT_EQ(0u, set->SetLong(id, static_cast<uint32_t>(static_cast<int32_t>(s.value))));
  } else if (s.type == VKR_PARAM_DOUBLE) {
    ASSERT_EQ(0u, set->SetDouble(id, s.value));
  } else {
    VKR_WCHAR w[16] = {};
    // Copying stops at 15 characters, so the last element of the zeroed buffer always remains as
    // terminator.
    for (int i = 0; s.text[i] && i < 15; ++i) w[i] = static_cast<VKR_WCHAR>(s.text[i]);
    ASSERT_EQ(0u, set->SetString(id, w, -1));
  }
}

TEST(ApplyDescriptors, EveryKind) {
  // Counts the cases without an expected string of their own, not the loop's rounds.
  size_t result = 0;
  for (const ApplyCase& c : kApplyCases) {
    SCOPED_TRACE(c.what);
    ParameterSet* set = ParameterSetCreate();
    ASSERT_NE(nullptr, set);
    for (const Setter& s : c.before) Store(set, s);
    EXPECT_EQ(0u, ApplyParameterDescriptors(set, kEveryKindCount, kEveryKind));
    // The conditional evaluates one branch, so result advances just when after is null. Describe
    // returns a std::string, which makes this a comparison of text and not of pointers.
    EXPECT_EQ(c.after ? c.after : kApplyResults[result++], Describe(set));
    ParameterSetDestroy(set);
  }
}

TEST(ApplyDescriptors, OfferedValues) {
  // 65936 is 65536 + 400: its low 16 bits equal an offered u16 choice, so a comparison cut to 16
  // bits would wrongly accept it. In the same way 257 has the low byte 1.
  struct {
    size_t descriptor;
    double value;
    bool offered;
  } const cases[] = {
      {0, 1, true},     {0, 0, false},      {0, 257, false},  // a u8 choice compares the whole long
      {2, 400, true},   {2, 65936, false},  {3, 80000, true}, {3, 80001, false},
      {5, -5, true},    {5, -4, false},     {5, 50, true},    {5, 19200, true}, {5, 19201, false},
      {7, 5, true},     {7, 2, false},      {8, 2, true},     {9, 4, true},     {9, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "descriptor " << c.descriptor << " value " << c.value);
    EXPECT_EQ(c.offered, DescriptorOffersLong(&kEveryKind[c.descriptor],
                                              static_cast<uint32_t>(static_cast<int32_t>(c.value))));
  }
  EXPECT_TRUE(DescriptorOffersDouble(&kEveryKind[4], 0.5));
  EXPECT_FALSE(DescriptorOffersDouble(&kEveryKind[4], 0.75));
  EXPECT_TRUE(DescriptorOffersDouble(&kEveryKind[6], 1.0));
  // The upper bound has no tolerance: a ten-millionth above 1.0 is already outside.
  EXPECT_FALSE(DescriptorOffersDouble(&kEveryKind[6], 1.0000001));
  // Kinds of the other value type offer nothing.
  EXPECT_FALSE(DescriptorOffersLong(&kEveryKind[4], 1));
  // 70000 is among this descriptor's choices, so the refusal can come from the value type alone.
  EXPECT_FALSE(DescriptorOffersDouble(&kEveryKind[3], 70000.0));
  EXPECT_FALSE(DescriptorOffersLong(&kEveryKind[1], 0));
}

TEST(ApplyDescriptors, ListThatContainsItselfEnds) {
  // The two arrays point at each other, so they are declared first and filled by assignment
  // afterwards.
  static FormatSubChoice loop[1];
  static FormatParameter self[1];
  loop[0] = {1, 1, self};
  self[0] = {Id("LOOP"), 1, VKR_PARAMKIND_SUB, &kOne, loop, nullptr};
  ParameterSet* set = ParameterSetCreate();
  ASSERT_NE(nullptr, set);
  // LOOP takes its default 1, whose sub-list is this same list again. The call has to return with
  // success instead of following the cycle forever.
  EXPECT_EQ(0u, ApplyParameterDescriptors(set, 1, self));
  EXPECT_EQ("LOOP:1", Describe(set));
  ParameterSetDestroy(set);
}

// ---- a format with a BMP-like save table ----

const uint32_t kTypeDefault = 19, kDpiDefault = 96, kDither = 1, kGray = 0, kAlpha = 0, kComp = 1;
const FormatNamedChoice kYesNo[] = {{0, T16("No")}, {1, T16("Yes")}};
const FormatNamedChoice kCompressions[] = {{1, T16("No Compressed")}, {32773, T16("Run-Length")}};
// These four descriptors are copied by value into the lists below, so a change here reaches every
// image type that lists them.
const FormatParameter kDith = {Id("DITH"), 2, VKR_PARAMKIND_NAMED, &kDither, kYesNo, T16("Dither")};
const FormatParameter kGrayP = {Id("GRAY"), 2, VKR_PARAMKIND_NAMED, &kGray, kYesNo, T16("Grayscale")};
const FormatParameter kAlfa = {Id("ALFA"), 2, VKR_PARAMKIND_NAMED, &kAlpha, kYesNo, T16("Alpha")};
const FormatParameter kCompP = {Id("COMP"), 2, VKR_PARAMKIND_NAMED, &kComp, kCompressions, T16("Compression")};
const FormatParameter kMonoSub[] = {kDith};
const FormatParameter kIndex1Sub[] = {kDith, kGrayP};
const FormatParameter kIndexSub[] = {kCompP, kDith, kGrayP};
const FormatParameter kGraySub[] = {kGrayP};
const FormatParameter kAlphaSub[] = {kAlfa, kGrayP};
// The chosen type decides which further entries a page gets: 9 brings COMP, DITH and GRAY, 16 just
// GRAY, and 21 ALFA and GRAY.
const FormatNamedSubChoice kTypes[] = {
    {1, 1, kMonoSub, T16("1 (Mono)")},          {2, 2, kIndex1Sub, T16("1 (Indexed)")},
    {5, 3, kIndexSub, T16("4 (Indexed)")},      {9, 3, kIndexSub, T16("8 (Indexed)")},
    {19, 1, kGraySub, T16("15 (Hi-Color)")},    {20, 1, kGraySub, T16("16 (Hi-Color)")},
    {16, 1, kGraySub, T16("24 (True-Color)")},  {21, 2, kAlphaSub, T16("32 (True-Color)")},
};
const FormatLongRange kDpi[] = {{50, 19200}};
const FormatParameter kSaveTable[] = {
    {Id("ITYP"), 8, VKR_PARAMKIND_NAMED_SUB, &kTypeDefault, kTypes, T16("Image type")},
    {Id("DPIX"), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpi, T16("X-DPI")},
    {Id("DPIY"), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpi, T16("Y-DPI")},
};

uint32_t VKR_CALL SaveParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  if (forOpen) return FakeNoParams(buffer, size, forOpen);
  // A null buffer is passed on with size 0, whatever size the caller gave.
  return static_cast<uint32_t>(Fill_FormatParameters(buffer, kSaveTable, 3, buffer ? size : 0));
}
// Shared by both failing callbacks; the tests expect exactly this value back from
// PageCorrectParams.
uint32_t g_paramsFailure = 0x82780021u;
uint32_t VKR_CALL FailingParams(FormatParameterList*, uint32_t, uint32_t) { return g_paramsFailure; }
// Fails only when asked to fill.
uint32_t VKR_CALL FailingFill(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  // A call without a buffer succeeds with SaveParams' answer, so the error first shows on the call
  // that passes one; FailingParams fails either call.
  return buffer ? g_paramsFailure : SaveParams(buffer, size, forOpen);
}

// Pairs of page format and image type. A filled page of format 5 therefore gets ITYP 16, although
// the descriptor's own default is 19.
const FormatDefaultType kDefaultTypes[] = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
// Replaces types the save table does not offer by ones it does: 7 becomes 9. A type found in
// neither place, such as 23, falls back to the page format's entry in kDefaultTypes.
const FormatTypeMapEntry kTypeMap[] = {{3, 5},  {4, 5},  {6, 9},   {7, 9},   {8, 9},
                                       {10, 9}, {11, 9}, {12, 9}, {17, 16}, {18, 16}};

constexpr uint32_t kFakeId = VKR_FOURCC('B', 'M', 'P', 'X');

// Each test gets its own registry and page list. Pages made with Page() belong to the fixture, so
// a test must not destroy them itself.
class FormatParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because g_fake keeps a pointer to the array after SetUp has returned. The order fixes
    // the registry indices the tests use.
    static const FakeFormat formats[] = {
        {kFakeId, kSlotDecodePage | kSlotPrepareSave | kSlotWritePages, 16, 0, T16("Like BMP"), T16("*.bmx"),
         SaveParams, kDefaultTypes, 6, kTypeMap, 10},
        {VKR_FOURCC('N', 'O', 'N', 'E'), kSlotDecodePage, 12, 0, T16("No parameters"), T16("*.non"), nullptr,
         kDefaultTypes, 2, nullptr, 0},
        {VKR_FOURCC('F', 'A', 'I', 'L'), kSlotDecodePage, 12, 0, T16("Failing"), T16("*.fai"), FailingParams,
         nullptr, 0, nullptr, 0},
        {VKR_FOURCC('F', 'I', 'L', 'L'), kSlotDecodePage, 12, 0, T16("Failing fill"), T16("*.fil"), FailingFill,
         nullptr, 0, nullptr, 0},
    };
    // Starts from a fresh configuration, so settings left in the global by another test do not
    // carry over.
    g_fake = FakeModuleConfig();
    g_fake.formats = formats;
    g_fake.count = 4;
    ASSERT_EQ(0u, r_.RegisterBuiltin(FakeTableEntry));
    ASSERT_EQ(4u, r_.Count());
  }
  void TearDown() override {
    // Disarmed first, since a test that stops at a failed ASSERT may leave the fault armed for the
    // clean-up or the next test.
    VkrFaultArm(0);
    for (IMG_PAGE p : pages_) IMG_PageDestroy(p);
  }
  PageRecord* Page(uint32_t format) {
    IMG_PAGE p = nullptr;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(0u, IMG_PageCreateNew(2, 2, format, 0, &p));
    pages_.push_back(p);
    return reinterpret_cast<PageRecord*>(p);
  }
  static std::string Params(PageRecord* page) { return Describe(page->d.formatParams); }
  FormatRegistry r_;
  std::vector<IMG_PAGE> pages_;
};

TEST_F(FormatParamsTest, FillDefaultsByPixelFormat) {
  // Describe prints longs as signed, so the expected id is converted the same way. The identifier
  // is 'FMT ' with a trailing space, hence the space before the colon.
  const int fmt = static_cast<int32_t>(kFakeId);
  const struct {
    uint32_t format;
    std::string params;
  } cases[] = {
      {5, "DPIX:96 DPIY:96 FMT :" + std::to_string(fmt) + " GRAY:0 ITYP:16"},
      {2, "COMP:1 DITH:1 DPIX:96 DPIY:96 FMT :" + std::to_string(fmt) + " GRAY:0 ITYP:9"},
      {6, "ALFA:0 DPIX:96 DPIY:96 FMT :" + std::to_string(fmt) + " GRAY:0 ITYP:21"},
      {1, "DITH:1 DPIX:96 DPIY:96 FMT :" + std::to_string(fmt) + " GRAY:0 ITYP:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    PageRecord* page = Page(c.format);
    // An entry no descriptor knows: filling starts over and drops it, whereas correcting keeps
    // such entries, as ZZZZ shows in the next test.
    page->d.formatParams->SetLong(Id("JUNK"), 1);
    EXPECT_EQ(0u, PageFillDefaultParams(r_, page, 0));
    EXPECT_EQ(c.params, Params(page));
  }
  // Enumeration follows the identifiers: 'DPIX' comes first.
  uint32_t type = 0, id = 0;
  EXPECT_EQ(0u, PageFillDefaultParams(r_, Page(5), 0));
  EXPECT_EQ(0u, IMG_PageGetFormatParamTypeID(pages_.back(), 0, &type, &id));
  EXPECT_EQ(Id("DPIX"), id);
  EXPECT_EQ(VKR_PARAM_LONG, type);
}

TEST_F(FormatParamsTest, CorrectKeepsValidValues) {
  const std::string fmt = "FMT :" + std::to_string(static_cast<int32_t>(kFakeId));
  // The image type is settled first and decides the rest: ITYP 7 maps to 9, which adds COMP and
  // DITH to a page that would otherwise get 16. A type stored as text is ignored even though "9"
  // names an offered one, and a wrong 'FMT ' value of 77 is overwritten.
  const struct {
    const char* what;
    uint32_t format;
    std::vector<Setter> before;
    std::string after;
  } cases[] = {
      {"resolution below the range", 5, {{"DPIX", 4, 20, nullptr}}, "DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:16"},
      {"resolution inside the range", 5, {{"DPIX", 4, 300, nullptr}}, "DPIX:300 DPIY:96 " + fmt + " GRAY:0 ITYP:16"},
      {"type map", 5, {{"ITYP", 4, 7, nullptr}}, "COMP:1 DITH:1 DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:9"},
      {"neither offered nor mapped", 6, {{"ITYP", 4, 23, nullptr}},
       "ALFA:0 DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:21"},
      {"offered type stays", 5, {{"ITYP", 4, 19, nullptr}, {"GRAY", 4, 1, nullptr}},
       "DPIX:96 DPIY:96 " + fmt + " GRAY:1 ITYP:19"},
      {"type 0 names none", 2, {{"ITYP", 4, 0, nullptr}}, "COMP:1 DITH:1 DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:9"},
      {"a type as text names none", 5, {{"ITYP", 2, 0, "9"}}, "DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:16"},
      {"other parameters stay", 5, {{"ZZZZ", 5, 2.5, nullptr}, {"FMT ", 4, 77, nullptr}},
       "DPIX:96 DPIY:96 " + fmt + " GRAY:0 ITYP:16 ZZZZ:2.5d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageRecord* page = Page(c.format);
    for (const Setter& s : c.before) Store(page->d.formatParams, s);
    EXPECT_EQ(0u, PageCorrectParams(r_, page, 0));
    EXPECT_EQ(c.after, Params(page));
  }
}

TEST_F(FormatParamsTest, CorrectWithoutSetFills) {
  PageRecord* page = Page(5);
  ParameterSetDestroy(page->d.formatParams);
  // Cleared so that the page has no set at all and nothing refers to the destroyed one.
  page->d.formatParams = nullptr;
  EXPECT_EQ(0u, PageCorrectParams(r_, page, 0));
  // Must stop here on null, since Params reads through this pointer.
  ASSERT_NE(nullptr, page->d.formatParams);
  EXPECT_EQ("DPIX:96 DPIY:96 FMT :" + std::to_string(static_cast<int32_t>(kFakeId)) + " GRAY:0 ITYP:16",
            Params(page));
}

TEST_F(FormatParamsTest, FormatsWithoutParametersOrFailing) {
  const uint32_t none = VKR_FOURCC('N', 'O', 'N', 'E');
  PageRecord* page = Page(2);
  // No descriptors: the type comes from the format's tables alone.
  EXPECT_EQ(0u, PageFillDefaultParams(r_, page, 1));
  EXPECT_EQ("FMT :" + std::to_string(static_cast<int32_t>(none)) + " ITYP:9", Params(page));
  // This format is given just the first two default types, for page formats 1 and 2. Page format 3
  // has no entry, so the 12 from the format's own row is used.
  page = Page(3);
  EXPECT_EQ(0u, PageFillDefaultParams(r_, page, 1));
  EXPECT_EQ("FMT :" + std::to_string(static_cast<int32_t>(none)) + " ITYP:12", Params(page));
  // A failing GetParams is the result; only 'FMT ' changed.
  for (uint32_t index : {2u, 3u}) {
    SCOPED_TRACE(index);
    page = Page(5);
    // 20 is below the range's lower bound of 50, so any correction that ran would turn it into 96.
    page->d.formatParams->SetLong(Id("DPIX"), 20);
    EXPECT_EQ(g_paramsFailure, PageCorrectParams(r_, page, index));
    uint32_t id = 0;
    EXPECT_EQ(0u, page->d.formatParams->GetLong(Id("FMT "), &id));
    EXPECT_EQ(r_.Info(index)->id, id);
    uint32_t dpi = 0;
    EXPECT_EQ(0u, page->d.formatParams->GetLong(Id("DPIX"), &dpi));
    EXPECT_EQ(20u, dpi);
    // Just 'FMT ' and DPIX: no ITYP or other default was added before the error came back.
    EXPECT_EQ(2u, page->d.formatParams->GetCount());
  }
}

TEST_F(FormatParamsTest, UnknownFormatIndex) {
  PageRecord* page = Page(5);
  page->d.formatParams->SetLong(Id("DPIX"), 20);
  // Four formats are registered, so 4 is the first index past the end.
  EXPECT_EQ(IMG_E_INVALIDARG, PageFillDefaultParams(r_, page, 4));
  EXPECT_EQ(IMG_E_INVALIDARG, PageCorrectParams(r_, page, 4));
  // The same bad index gives a different error here than from the two page functions above.
  EXPECT_EQ(IMG_E_WRONGSTATE, ChooseImageType(r_, page->d.formatParams, 5, 4));
  // Even 'FMT ' is absent: an unknown index is refused before anything is written, unlike a
  // failing descriptor callback.
  EXPECT_EQ("DPIX:20", Params(page));
  IMG_PAGE handle = reinterpret_cast<IMG_PAGE>(page);
  // The public functions take no registry argument, so the first invalid index comes from the
  // library's own count and not from r_.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageFillDefaultFormatParams(handle, IMG_GetSupportedFormatsCount()));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCorrectFormatParams(handle, IMG_GetSupportedFormatsCount()));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageFillDefaultFormatParams(nullptr, 0));
  uint32_t notAPage[4] = {4, 0, 0, 0};
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCorrectFormatParams(reinterpret_cast<IMG_PAGE>(notAPage), 0));
  EXPECT_EQ("DPIX:20", Params(page));
}

TEST_F(FormatParamsTest, OutOfMemoryForTheDescriptorList) {
  PageRecord* page = Page(5);
  ASSERT_EQ(0u, PageFillDefaultParams(r_, page, 0));
  // An out-of-range value that a completed correction would replace, so the later comparison can
  // tell whether anything was changed.
  page->d.formatParams->SetLong(Id("DPIX"), 20);
  std::string before = Params(page);
  // 'FMT ' already holds the id, so the next allocation is the list.
  VkrFaultArm(1);
  EXPECT_EQ(IMG_E_OUTOFMEMORY, PageCorrectParams(r_, page, 0));
  VkrFaultArm(0);
  // The set still holds DPIX:20 next to the filled defaults: running out of memory leaves no
  // half-corrected page.
  EXPECT_EQ(before, Params(page));
}

}  // namespace
