// Registration, validation and the flags word, module life, lookups and the
// exported format queries.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "core/runtime/fault.h"
#include "fake_modules.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace {

// Drives a format registry through fake modules and checks which formats it accepts, the flags
// word it computes, and what it releases. The fixture tests put a description into g_fake or
// g_fake2, hand the matching entry point to a local FormatRegistry, then read back its records or
// the counters the fake kept. The later query tests share one process-wide registry instead, to
// which ProcessBase appends four look-alike formats, so they address formats relative to the index
// it returns. The process registry has to be released before that append and not after it, because
// the index is remembered for the rest of the run. The last test covers the conversion step list
// and stands apart from the registry.
constexpr uint32_t kDec = kSlotDecodePage, kDecAll = kSlotDecodePages, kPrep = kSlotPrepareSave;
constexpr uint32_t kWrite = kSlotWritePages, kIns = kSlotInsertPages, kDel = kSlotDeletePages;
constexpr uint32_t kMove = kSlotMovePages, kV8 = kSlotVector8, kV16 = kSlotVector16;

// One format as a module would describe it, with the expected outcome. When registered is false
// the flags field is not compared, since there is no record to read.
struct FlagCase {
  const char* what;
  uint32_t slots;
  uint32_t defaultImageType;
  uint32_t moduleFlags;
  bool registered;
  uint32_t flags;
};

// The expected word is built from slots more than from the module's own claim. A decoder gives
// 0x10, saving gives 0x20, and decoding all pages, inserting, moving or deleting adds 0x800000.
// Insert, move and delete also have 0x400000, 0x200000 and 0x100000. So "inserts" is 0x10 + 0x20 +
// 0x800000 + 0x400000 = 0xC00030. The insert slot serves as the writer there, but without the
// prepare slot it leaves only 0x800010.
const FlagCase kFlagCases[] = {
    {"decodes one page", kDec, 0, 0, true, 0x10},
    {"decodes all pages at once", kDecAll, 0, 0, true, 0x800010},
    {"saves only", kPrep | kWrite, 16, 0, true, 0x20},
    {"saves with type 0x8000", kPrep | kWrite, 0x8000, 0, true, 0x20},
    {"saves with type 24", kPrep | kWrite, 24, 0, true, 0x20},
    {"saves with type 1", kPrep | kWrite, 1, 0, true, 0x20},
    {"default type 25 cannot save", kDec | kPrep | kWrite, 25, 0, true, 0x10},
    {"default type 0 cannot save", kDec | kPrep | kWrite, 0, 0, true, 0x10},
    {"default type 25 and no decoder", kPrep | kWrite, 25, 0, false, 0},
    {"prepare without a writer", kDec | kPrep, 16, 0, true, 0x10},
    {"writer without prepare", kDec | kWrite, 16, 0, true, 0x10},
    {"inserts", kDec | kPrep | kIns, 16, 0, true, 0xC00030},
    {"insert slot of a format that cannot save", kDec | kIns, 16, 0, true, 0x800010},
    {"moves", kDec | kMove, 0, 0, true, 0xA00010},
    {"deletes", kDec | kDel, 0, 0, true, 0x900010},
    {"every slot", kDec | kDecAll | kPrep | kWrite | kIns | kDel | kMove, 16, 0, true, 0xF00030},
    {"neither reads nor writes", 0, 16, 0, false, 0},
    {"claims readable and writable without slots", 0, 16, 0x30, false, 0},
    {"no GetParams", kDec | kSlotNoParams, 0, 0, false, 0},
    {"GetFormat refuses", kDec | kSlotRefuse, 0, 0, false, 0},
    {"vector table with both first slots", kDec | kV8 | kV16, 0, 0, true, 0x110},
    {"vector table with slot 8 only", kDec | kV8, 0, 0, false, 0},
    {"vector table with slot 16 only", kDec | kV16, 0, 0, false, 0},
    {"module bits are kept", kDec, 0, 0x1000000, true, 0x1000010},
    {"page-editing bits are computed", kDec, 0, 0x700000, true, 0x10},
    {"multi-page bit of the module stays", kDec, 0, 0x800000, true, 0x800010},
};

// The fake modules take their behaviour from globals and also count calls in them, so both are
// reset before a test; otherwise one test's counters would leak into the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeModuleConfig();
    g_fake2 = FakeModuleConfig();
    g_termOrder[0] = 0;
  }
  // Disarms even when an ASSERT leaves a test between arming and disarming; a fault still armed
  // would hit an allocation of a later test.
  void TearDown() override { VkrFaultArm(0); }
};

// Starts from a zeroed record, so fields not set here stay zero or null.
FakeFormat Format(uint32_t id, uint32_t slots, uint32_t defaultImageType = 0, uint32_t moduleFlags = 0) {
  FakeFormat f = {};
  f.id = id;
  f.slots = slots;
  f.defaultImageType = defaultImageType;
  f.moduleFlags = moduleFlags;
  f.name = T16("Fake");
  f.extensions = T16("*.fk");
  return f;
}

TEST_F(RegistryTest, ValidationAndFlagsOfEveryCase) {
  const size_t n = sizeof kFlagCases / sizeof kFlagCases[0];
  FakeFormat formats[n];
  // Ids run from 1000 so that a case can be found independently of its position in the registry,
  // which shifts after a rejected format.
  for (size_t i = 0; i < n; ++i)
    formats[i] = Format(static_cast<uint32_t>(1000 + i), kFlagCases[i].slots, kFlagCases[i].defaultImageType,
                        kFlagCases[i].moduleFlags);
  g_fake.formats = formats;
  g_fake.count = static_cast<uint32_t>(n);
  // Declared after the formats array and therefore destroyed before it, while the pointer in
  // g_fake is still valid.
  FormatRegistry r;
  ASSERT_EQ(0u, r.RegisterBuiltin(FakeTableEntry));
  // The registered formats keep the module's order; the others are skipped.
  uint32_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(kFlagCases[i].what);
    int32_t index = r.FindById(static_cast<uint32_t>(1000 + i));
    // A rejected case leaves the running index alone. The case at position 8 has no decoder and
    // cannot save, so id 1008 gives -1 and id 1009 is expected at index 8.
    if (!kFlagCases[i].registered) {
      EXPECT_EQ(-1, index);
      continue;
    }
    EXPECT_EQ(static_cast<int32_t>(at), index);
    // Must stop the test on -1: cast to unsigned it would be far out of range, and the null record
    // from Info would be dereferenced below.
    ASSERT_GE(index, 0);
    EXPECT_EQ(kFlagCases[i].flags, r.Info(static_cast<uint32_t>(index))->flags);
    ++at;
  }
  EXPECT_EQ(at, r.Count());
}

TEST_F(RegistryTest, RecordsReachTheModuleZeroFilledWithTheirSizes) {
  FakeFormat f = Format(1, kDec);
  g_fake.formats = &f;
  g_fake.count = 1;
  FormatRegistry r;
  ASSERT_EQ(0u, r.RegisterBuiltin(FakeTableEntry));
  EXPECT_EQ(72u, g_fake.seenInfoSize);
  EXPECT_EQ(nullptr, g_fake.seenModule);
  EXPECT_EQ(96u, g_fake.seenSizes[0]);
  EXPECT_EQ(104u, g_fake.seenSizes[1]);
  EXPECT_EQ(80u, g_fake.seenSizes[2]);
  EXPECT_TRUE(g_fake.recordsZeroed);
  ASSERT_EQ(1u, r.Count());
  EXPECT_EQ(96u, r.Info(0)->size);
  EXPECT_EQ(104u, r.Functions(0)->size);
  EXPECT_EQ(80u, r.Vector(0)->size);
  // Index 1 equals the count here, the first one past the end; the accessors answer null for it.
  EXPECT_EQ(nullptr, r.Info(1));
  EXPECT_EQ(nullptr, r.Functions(1));
  EXPECT_EQ(nullptr, r.Vector(1));
}

// The initCalls field tells the two kinds of rejection apart: 0 means the module was turned down
// before InitModule ran, 1 means InitModule itself refused.
struct ModuleCase {
  const char* what;
  uint32_t entryStatus;
  uint32_t version;
  uint32_t count;
  bool withGetFormat;
  uint32_t initStatus;
  bool registered;
  int initCalls;
};

TEST_F(RegistryTest, ModulesThatFailRegistration) {
  // Version 0x30001 is the lowest one accepted here: 0x30000 fails and 0x30100 passes. A warning
  // status such as 0x42780001 does not stop registration, while 0x82780001 does.
  const ModuleCase cases[] = {
      {"accepted", 0, 0x30001, 1, true, 0, true, 1},
      {"newer version", 0, 0x30100, 1, true, 0, true, 1},
      {"warning from the entry point", 0x42780001u, 0x30001, 1, true, 0, true, 1},
      {"entry point fails", 0x82780001u, 0x30001, 1, true, 0, false, 0},
      {"old version", 0, 0x30000, 1, true, 0, false, 0},
      {"no formats", 0, 0x30001, 0, true, 0, false, 0},
      {"no GetFormat", 0, 0x30001, 1, false, 0, false, 0},
      {"InitModule fails", 0, 0x30001, 1, true, 0x82780003u, false, 1},
  };
  FakeFormat f = Format(7, kDec);
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per case, so the counters are cleared here; without this the
    // second accepted case would see two InitModule calls.
    g_fake = FakeModuleConfig();
    g_fake.formats = &f;
    g_fake.count = c.count;
    g_fake.entryStatus = c.entryStatus;
    g_fake.version = c.version;
    g_fake.withGetFormat = c.withGetFormat;
    g_fake.initStatus = c.initStatus;
    {
      // The registry lives in an inner block because its destructor makes the terminate call,
      // which is counted after the block ends.
      FormatRegistry r;
      uint32_t st = r.RegisterBuiltin(FakeTableEntry);
      EXPECT_EQ(c.registered, !VKR_FAILED(st));
      EXPECT_EQ(c.registered ? 1u : 0u, r.ModuleCount());
      EXPECT_EQ(c.registered ? 1u : 0u, r.Count());
      EXPECT_EQ(c.initCalls, g_fake.initCalls);
    }
    // Release terminates registered modules only.
    EXPECT_EQ(c.registered ? 1 : 0, g_fake.termCalls);
  }
}

TEST_F(RegistryTest, NullEntryPointFails) {
  FormatRegistry r;
  EXPECT_TRUE(VKR_FAILED(r.RegisterBuiltin(nullptr)));
  EXPECT_EQ(0u, r.ModuleCount());
}

TEST_F(RegistryTest, ModuleWithoutUsableFormatsStaysRegistered) {
  // One format has no slots and the other only half of the vector pair, so both are rejected.
  // Unlike a module reporting zero formats, this one still registers and has to be terminated.
  FakeFormat f[2] = {Format(1, 0), Format(2, kDec | kV8)};
  g_fake.formats = f;
  g_fake.count = 2;
  FormatRegistry r;
  EXPECT_EQ(0u, r.RegisterBuiltin(FakeTableEntry));
  EXPECT_EQ(1u, r.ModuleCount());
  EXPECT_EQ(0u, r.Count());
  r.Release();
  EXPECT_EQ(1, g_fake.termCalls);
  EXPECT_EQ(0u, r.ModuleCount());
}

TEST_F(RegistryTest, FormatsFollowRegistrationOrderAndRelease) {
  FakeFormat a[2] = {Format(0xA1, kDec), Format(0xA2, kDec)};
  // Repeats id 0xA1 on purpose: duplicates are kept, and this later one can be reached by index 2
  // but not through FindById.
  FakeFormat b[1] = {Format(0xA1, kPrep | kWrite, 16)};
  g_fake.formats = a;
  g_fake.count = 2;
  g_fake2.formats = b;
  g_fake2.count = 1;
  FormatRegistry r;
  ASSERT_EQ(0u, r.RegisterBuiltin(FakeTableEntry));
  ASSERT_EQ(0u, r.RegisterBuiltin(FakeTableEntry2));
  ASSERT_EQ(3u, r.Count());
  EXPECT_EQ(0xA1u, r.Info(0)->id);
  EXPECT_EQ(0xA2u, r.Info(1)->id);
  EXPECT_EQ(0xA1u, r.Info(2)->id);
  // Lookup by id finds the first registered.
  EXPECT_EQ(0, r.FindById(0xA1));
  EXPECT_EQ(1, r.FindById(0xA2));
  EXPECT_EQ(-1, r.FindById(0xA3));
  r.Release();
  // Termination follows registration order, not the reverse.
  EXPECT_STREQ("12", g_termOrder);
  EXPECT_EQ(0u, r.Count());
}

TEST_F(RegistryTest, OutOfMemoryForOneFormatSkipsOnlyThatFormat) {
  FakeFormat f[3] = {Format(1, kDec), Format(2, kDec), Format(3, kDec)};
  g_fake.formats = f;
  g_fake.count = 3;
  // Count the allocations of a clean registration, then fail each in turn:
  // every outcome is a registry that is consistent and frees what it has.
  uint32_t requests;
  {
    FormatRegistry r;
    // A number far above what registration needs makes nothing fail, yet lets the requests be
    // counted. The count is read before disarming.
    VkrFaultArm(1000000);
    ASSERT_EQ(0u, r.RegisterBuiltin(FakeTableEntry));
    requests = VkrFaultRequests();
    VkrFaultArm(0);
  }
  ASSERT_GT(requests, 3u);
  bool sawSkippedFormat = false;
  // Starts at 1 because arming with 0 means no fault at all.
  for (uint32_t k = 1; k <= requests; ++k) {
    SCOPED_TRACE(k);
    FormatRegistry r;
    VkrFaultArm(k);
    uint32_t st = r.RegisterBuiltin(FakeTableEntry);
    // Disarmed before the checks, so that their own allocations cannot be the ones that fail.
    VkrFaultArm(0);
    // A failed registration has to leave the registry empty, with no half-added module.
    if (VKR_FAILED(st)) {
      EXPECT_EQ(0u, r.ModuleCount());
      EXPECT_EQ(0u, r.Count());
      continue;
    }
    EXPECT_EQ(1u, r.ModuleCount());
    // One failed request may cost at most one of the three formats, so 2 or 3 remain.
    EXPECT_GE(r.Count(), 2u);
    if (r.Count() == 2) sawSkippedFormat = true;
    for (uint32_t i = 0; i < r.Count(); ++i) {
      EXPECT_NE(nullptr, r.Functions(i));
      EXPECT_NE(nullptr, r.Vector(i));
    }
  }
  // Guards against a loop that passes without having reached the path where a single format is
  // dropped.
  EXPECT_TRUE(sawSkippedFormat);
}

// ---- the process registry and the exported queries ----

// Nothing is registered while the library loads: the first use builds the
// registry, once, however many threads come first.  (Runs before
// ProcessBase adds its look-alikes: the release drops whatever was there.)
TEST(ProcessRegistry, FirstUseFromManyThreadsBuildsOnce) {
  FormatRegistryRelease();
  // Asks through FormatRegistryBuilt because calling Formats() would itself build the registry.
  EXPECT_FALSE(FormatRegistryBuilt());
  constexpr int kThreads = 8;
  uint32_t counts[kThreads] = {};
  const FormatRegistry* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &counts, &seen] {
      // The thread number is captured by value, since the loop variable moves on while threads
      // start. Each thread writes only its own array elements, so no lock is needed, and the joins
      // below make the results visible here.
      seen[t] = &Formats();
      counts[t] = IMG_GetSupportedFormatsCount();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(FormatRegistryBuilt());
  int bmp = 0;
  // Comparing addresses would miss a registry filled twice in place; a second build would show up
  // as two entries with this id.
  for (uint32_t i = 0; i < Formats().Count(); ++i) bmp += Formats().Info(i)->id == 0x424D5020u;
  EXPECT_EQ(1, bmp);  // each built-in once
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(&Formats(), seen[t]);
    EXPECT_EQ(Formats().Count(), counts[t]);
  }
  EXPECT_EQ(0x424D5020u, Formats().Info(0)->id);  // the built-ins first
}

// Registers the built-in look-alikes into the process registry once and
// answers the index of its first format ('BMP ').
uint32_t ProcessBase() {
  // The static initialiser runs once, whichever test comes first. The count is taken before
  // registering, so it is the index of the first appended format. Releasing the process registry
  // afterwards would leave this value stale, as the lambda does not run again. Callers use base +
  // i rather than FindById, which would find the real built-in 'BMP ' first.
  static uint32_t base = [] {
    uint32_t b = Formats().Count();
    Formats().RegisterBuiltin(FakeBuiltinsEntry);
    return b;
  }();
  return base;
}

TEST(FormatQueries, CountIdAndFlags) {
  uint32_t base = ProcessBase();
  uint32_t count = IMG_GetSupportedFormatsCount();
  EXPECT_EQ(base + 4, count);
  const uint32_t ids[4] = {0x424D5020u, 0x574D4620u, 0x414D4620u, 0x454D4620u};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t id = 0, flags = 0;
    EXPECT_EQ(0u, IMG_GetFormatID(base + i, &id));
    EXPECT_EQ(ids[i], id);
    EXPECT_EQ(0u, IMG_GetFormatFlags(base + i, &flags));
    // The first look-alike decodes and saves (0x30); the other three are vector formats that only
    // read (0x110).
    EXPECT_EQ(i == 0 ? 0x30u : 0x110u, flags);
  }
  // A null output pointer is accepted as long as the index is valid.
  EXPECT_EQ(0u, IMG_GetFormatID(base, nullptr));
  EXPECT_EQ(0u, IMG_GetFormatFlags(base, nullptr));
  uint32_t untouched = 77;
  // The count is the first invalid index; on failure the output variable keeps its 77.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatID(count, &untouched));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatFlags(count, &untouched));
  EXPECT_EQ(77u, untouched);
}

TEST(FormatQueries, TextSizeRules) {
  uint32_t base = ProcessBase();
  VKR_WCHAR w[32];
  // "BMP - Windows Bitmap" is 20 characters.
  EXPECT_EQ(21u, IMG_GetFormatNameW(base, nullptr, 0));
  // A size of zero or below is a size query even when a buffer is given, and the answer includes
  // the terminator: 20 + 1 = 21.
  EXPECT_EQ(21u, IMG_GetFormatNameW(base, w, 0));
  EXPECT_EQ(21u, IMG_GetFormatNameW(base, w, -3));
  for (auto& c : w) c = 'x';
  // Size 5 leaves room for four characters and the terminator. The result is the number of
  // elements written, so 5 here means a cut text, while 21 for size 21 below is an exact fit. The
  // untouched 'x' in w[5] shows that nothing is written past the size.
  EXPECT_EQ(5u, IMG_GetFormatNameW(base, w, 5));
  EXPECT_EQ(0, memcmp(w, T16("BMP "), 5 * sizeof(VKR_WCHAR)));
  EXPECT_EQ('x', w[5]);
  EXPECT_EQ(1u, IMG_GetFormatNameW(base, w, 1));
  EXPECT_EQ(0, w[0]);
  EXPECT_EQ(21u, IMG_GetFormatNameW(base, w, 32));
  EXPECT_EQ(0, memcmp(w, T16("BMP - Windows Bitmap"), 21 * sizeof(VKR_WCHAR)));
  EXPECT_EQ(21u, IMG_GetFormatNameW(base, w, 21));

  char a[32];
  // Filling with 'x' means the string comparisons below succeed only if the terminator was really
  // written.
  memset(a, 'x', sizeof a);
  EXPECT_EQ(21u, IMG_GetFormatNameA(base, nullptr, 0));
  EXPECT_EQ(5u, IMG_GetFormatNameA(base, a, 5));
  EXPECT_STREQ("BMP ", a);
  EXPECT_EQ(21u, IMG_GetFormatNameA(base, a, 32));
  EXPECT_STREQ("BMP - Windows Bitmap", a);

  // The error comes back through the same return value as the length, so a caller has to rule it
  // out before using the result as a size.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatNameW(IMG_GetSupportedFormatsCount(), w, 32));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatNameA(IMG_GetSupportedFormatsCount(), a, 32));
}

TEST(FormatQueries, EveryTextOfAFormat) {
  uint32_t base = ProcessBase();
  // Pairs the wide and the narrow query for one text, so both are held to the same expected
  // string.
  struct {
    uint32_t (*w)(uint32_t, VKR_WCHAR*, int32_t);
    uint32_t (*a)(uint32_t, char*, int32_t);
    const char* text;
  } const cases[] = {
      {IMG_GetFormatNameW, IMG_GetFormatNameA, "Enhanced Windows metafile"},
      {IMG_GetFormatExtensionsW, IMG_GetFormatExtensionsA, "*.emf"},
      {IMG_GetFormatDescriptionW, IMG_GetFormatDescriptionA, "Fake files"},
      {IMG_GetFormatMIMEtypeW, IMG_GetFormatMIMEtypeA, "image/x-fake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t n = static_cast<uint32_t>(strlen(c.text)) + 1;
    VKR_WCHAR w[64];
    char a[64];
    EXPECT_EQ(n, c.w(base + 3, w, 64));
    // Runs to n inclusive of the terminator: for "*.emf" n is 6 and the last comparison is 0 with
    // 0.
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(static_cast<VKR_WCHAR>(c.text[i]), w[i]);
    EXPECT_EQ(n, c.a(base + 3, a, 64));
    EXPECT_STREQ(c.text, a);
  }
}

TEST(FormatQueries, ParameterListsComeFromTheFormat) {
  uint32_t base = ProcessBase();
  EXPECT_EQ(0u, IMG_GetFormatOpenParams(base, nullptr, 0));
  // Starts non-zero so that the 0 checked below must have been written by the call.
  uint32_t list = 0xFFFFFFFFu;
  EXPECT_EQ(0u, IMG_GetFormatSaveParams(base, &list, sizeof list));
  EXPECT_EQ(0u, list);
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatOpenParams(IMG_GetSupportedFormatsCount(), nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_GetFormatSaveParams(IMG_GetSupportedFormatsCount(), nullptr, 0));
}

TEST(StepListTest, AppendsAndReadsBack) {
  StepList list;
  // Goes through the base type, so the calls are made the way a holder of the interface makes
  // them.
  ConversionStepList* seen = &list;
  EXPECT_EQ(0u, seen->GetCount());
  EXPECT_EQ(nullptr, seen->GetAt(0));
  EXPECT_EQ(IMG_E_INVALIDARG, seen->Append(nullptr));
  for (uint32_t k = 0; k < 20; ++k) {
    // A fresh local in each pass: the entries read after the loop can only be right if the list
    // kept the contents, not the address.
    ConversionStep s = {};
    s.kind = k;
    s.argument.real = k * 0.5;
    ASSERT_EQ(0u, seen->Append(&s));
  }
  ASSERT_EQ(20u, seen->GetCount());
  EXPECT_EQ(13u, seen->GetAt(13)->kind);
  // 13 x 0.5 = 6.5 is exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(6.5, seen->GetAt(13)->argument.real);
  EXPECT_EQ(nullptr, seen->GetAt(20));
}

}  // namespace
