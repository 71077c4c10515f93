// Descriptor tables built from fuzzed bytes, run through
// Fill_FormatParameters and ApplyParameterDescriptors.
//
// The table is made of separately allocated, exactly sized pieces (so any
// read past one is caught), well formed except where the bytes ask for a
// missing array or an unknown kind.  Promises checked:
//   - Fill measures and then copies: the copy has the table's records and
//     values, every pointer lands inside the block, a block one byte short
//     is refused without being overrun, a table Fill refuses is refused in
//     both calls;
//   - the copy stays valid once the table is freed, and applying it to a
//     set gives exactly what applying the table gave;
//   - applying with an allocation failure injected answers 0 or 0xC20303E8
//     and nothing else.
#ifndef VKR_FUZZ_PARAM_DESCRIPTORS_HARNESS_H
#define VKR_FUZZ_PARAM_DESCRIPTORS_HARNESS_H

#include <vector>

#include "core/parameter_set.h"
#include "core/runtime/fault.h"
#include "formats/param_descriptors.h"
#include "fuzz/harness/fuzz_support.h"
#include "vkrsdk30.h"

namespace fuzzdesc {

// Turns one run of input bytes into a descriptor table, a list of starting values and a fault
// position, then compares what the table does with what its copy in one block does. TableBuilder
// owns the source pieces, and the Check functions walk source and copy side by side, so they must
// finish before the table is freed. The sets compared at the end are all built from the same
// seeds: one gets the table, one the block, and one the block with a failure armed. That shared
// start is what makes comparing them entry by entry meaningful.
constexpr int kMaxDepth = 3;        // sub-descriptor levels below the top
constexpr int kMaxDescriptors = 48; // in the whole tree

// Size of one choice record / of the default value, by kind (0: none).
inline size_t ChoiceBytes(uint32_t kind) {
  // A kind with size 0 here gets no choices array from Descriptor, although its choiceCount may
  // still be above 0.
  static const uint8_t k[11] = {0, 1, 0, 2, 4, 8, sizeof(FormatLongRange), sizeof(FormatDoubleRange),
                                sizeof(FormatNamedChoice), sizeof(FormatSubChoice),
                                sizeof(FormatNamedSubChoice)};
  // Descriptor also makes kinds above 10, which would index past the table without this test.
  return kind <= 10 ? k[kind] : 0;
}
inline size_t DefaultBytes(uint32_t kind) {
  // This differs from the choice sizes from kind 6 on: a default there is one 4 or 8 byte value,
  // not a whole range or named record. String defaults are handled by their own branches before
  // this is asked.
  static const uint8_t k[11] = {0, 1, 0, 2, 4, 8, 4, 8, 4, 4, 4};
  return kind <= 10 ? k[kind] : 0;
}

inline size_t TextLength(const VKR_WCHAR* t) {
  // Counts units before the terminator, so callers add 1 to cover it as well.
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

// Owns every piece of a table.
class TableBuilder {
 public:
  explicit TableBuilder(FuzzInput& in) : in_(in) {}
  ~TableBuilder() { Free(); }
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;

  void Free() {
    for (void* p : pieces_) free(p);
    // Emptying the list lets the destructor run after an explicit Free without freeing a piece
    // twice.
    pieces_.clear();
  }

  // Recurses through Descriptor and Sub, which calls back with depth + 1. A count of 0 gives null,
  // so an empty table is passed on as a null pointer.
  FormatParameter* Array(uint32_t n, int depth) {
    if (n == 0) return nullptr;
    FormatParameter* a = static_cast<FormatParameter*>(Alloc(n * sizeof(FormatParameter)));
    for (uint32_t i = 0; i < n; ++i) {
      FormatParameter d;
      Descriptor(&d, depth);
      memcpy(&a[i], &d, sizeof d);
    }
    return a;
  }

 private:
  void* Alloc(size_t n) {
    void* p = malloc(n ? n : 1);
    // Callers use the result unchecked, so running out of memory ends the run here.
    if (!p) abort();
    pieces_.push_back(p);
    return p;
  }

  const VKR_WCHAR* Text() {
    // From 0 to 5 letters plus the terminator: n = 3 allocates 4 units. The text may be empty but
    // the pointer is not null.
    uint32_t n = in_.Below(6);
    VKR_WCHAR* t = static_cast<VKR_WCHAR*>(Alloc((n + 1) * sizeof(VKR_WCHAR)));
    for (uint32_t i = 0; i < n; ++i) t[i] = static_cast<VKR_WCHAR>('a' + in_.Below(26));
    t[n] = 0;
    return t;
  }

  void Descriptor(FormatParameter* d, int depth) {
    // The total is tested only when Sub is about to start an array. An array already begun is
    // still completed, so the count can pass kMaxDescriptors.
    ++made_;
    d->id = FuzzParamId(in_);
    // Values from 8 up spread over kinds 1 to 10, for example 23 gives 1 + 3 = 4. Of the eight
    // below, odd ones give kind 0 and even ones 11 to 17, so 4 gives 15.
    uint8_t k = in_.U8();
    // Now and then a kind no reader knows.
    d->kind = k < 8 ? (k & 1 ? 0u : 11u + k) : 1u + k % 10u;
    // One byte steers the optional parts: bit 0 the default, bit 1 the name, 0x40 lets sub-arrays
    // go missing and 0x80 leaves out the choices array.
    const uint8_t flags = in_.U8();
    d->defaultValue = nullptr;
    if (flags & 1) {
      if (d->kind == VKR_PARAMKIND_STRING) {
        d->defaultValue = Text();
      } else if (DefaultBytes(d->kind)) {
        size_t n = DefaultBytes(d->kind), got = 0;
        uint8_t* v = static_cast<uint8_t*>(Alloc(n));
        // Take may deliver fewer than n bytes when the input runs out; the rest of the value then
        // stays zero.
        memset(v, 0, n);
        const uint8_t* src = in_.Take(n, &got);
        memcpy(v, src, got);
        d->defaultValue = v;
      }
    }
    d->name = (flags & 2) ? Text() : nullptr;
    // Set before the array exists, and kept when the function returns early, so a table can hold a
    // count above 0 beside null choices.
    d->choiceCount = in_.Below(7);
    d->choices = nullptr;
    const size_t size = ChoiceBytes(d->kind);
    if (d->choiceCount == 0 || size == 0 || (flags & 0x80)) return;  // 0x80: a missing array
    uint8_t* c = static_cast<uint8_t*>(Alloc(d->choiceCount * size));
    memset(c, 0, d->choiceCount * size);
    for (uint32_t i = 0; i < d->choiceCount; ++i) {
      uint8_t* rec = c + i * size;
      switch (d->kind) {
        case VKR_PARAMKIND_NAMED: {
          FormatNamedChoice ch;
          ch.value = SmallValue();
          ch.name = in_.Bit() ? Text() : nullptr;
          memcpy(rec, &ch, sizeof ch);
          break;
        }
        case VKR_PARAMKIND_SUB: {
          FormatSubChoice ch;
          ch.value = SmallValue();
          // The order of reads decides what an input means: moving this call changes the table
          // that a saved input builds.
          Sub(&ch.subCount, &ch.sub, depth, flags);
          memcpy(rec, &ch, sizeof ch);
          break;
        }
        case VKR_PARAMKIND_NAMED_SUB: {
          FormatNamedSubChoice ch;
          ch.value = SmallValue();
          Sub(&ch.subCount, &ch.sub, depth, flags);
          ch.name = in_.Bit() ? Text() : nullptr;
          memcpy(rec, &ch, sizeof ch);
          break;
        }
        default: {
          size_t got = 0;
          // Plain values and ranges are raw input bytes, so bounds may be in any order and doubles
          // may be NaN. Bytes the input no longer supplies stay zero from the memset.
          const uint8_t* src = in_.Take(size, &got);
          memcpy(rec, src, got);
          break;
        }
      }
    }
    d->choices = c;
  }

  // Values that stored longs and defaults are likely to meet.
  uint32_t SmallValue() {
    // Below 0xF0 the result is 0 to 7, for example 43 gives 3; otherwise four more bytes give any
    // 32-bit value. ReadSeeds uses the same rule for longs, so stored values and choice values
    // often coincide.
    uint8_t v = in_.U8();
    return v < 0xF0 ? v % 8u : in_.U32();
  }

  void Sub(uint32_t* count, const FormatParameter** sub, int depth, uint8_t flags) {
    *count = 0;
    *sub = nullptr;
    // The top array has depth 0, so descriptors at depth 3 get no sub-descriptors. This and the
    // total end the recursion even on long inputs.
    if (depth >= kMaxDepth || made_ >= kMaxDescriptors) return;
    *count = in_.Below(4);
    // The count stays above 0 here while the pointer is null.
    if (*count && (flags & 0x40) && in_.Bit()) return;  // a missing sub-array
    *sub = Array(*count, depth + 1);
  }

  FuzzInput& in_;
  std::vector<void*> pieces_;
  int made_ = 0;
};

// ---- checking the copy --------------------------------------------------

struct Block {
  const uint8_t* base;
  size_t size;
  bool Holds(const void* p, size_t n) const {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    // Testing n <= size first keeps size - n from wrapping. With size 100 and n 8, offsets 0 to 92
    // pass and 93 fails. A null pointer fails too, even for n = 0.
    return q >= base && n <= size && static_cast<size_t>(q - base) <= size - n;
  }
};

inline void CheckText(const VKR_WCHAR* source, const VKR_WCHAR* copy, const Block& b) {
  FUZZ_CHECK((source == nullptr) == (copy == nullptr));
  if (!source) return;
  const size_t n = TextLength(source);
  // The range is proved before memcmp reads it. The length comes from the source and includes the
  // terminator, so a longer copy fails the comparison.
  FUZZ_CHECK(b.Holds(copy, (n + 1) * sizeof(VKR_WCHAR)));
  FUZZ_CHECK(memcmp(source, copy, (n + 1) * sizeof(VKR_WCHAR)) == 0);
}

// Declared ahead because CheckDescriptor and CheckArray call each other for sub-descriptors.
inline void CheckArray(const FormatParameter* source, const FormatParameter* copy, uint32_t n,
                       const Block& b);

inline void CheckDescriptor(const FormatParameter& s, const FormatParameter& c, const Block& b) {
  FUZZ_CHECK(s.id == c.id && s.kind == c.kind);
  CheckText(s.name, c.name, b);
  if (s.kind == VKR_PARAMKIND_STRING) {
    CheckText(static_cast<const VKR_WCHAR*>(s.defaultValue), static_cast<const VKR_WCHAR*>(c.defaultValue), b);
    // For a string the copy may drop its choices: a count of 0 passes whatever the source had. A
    // kept count must match, and a pointer that is not null must lead into the block; the choices
    // themselves are not compared.
    FUZZ_CHECK(c.choiceCount == 0 || c.choiceCount == s.choiceCount);
    FUZZ_CHECK(c.choiceCount == 0 || c.choices == nullptr || b.Holds(c.choices, 1));
    return;
  }
  FUZZ_CHECK((s.defaultValue == nullptr) == (c.defaultValue == nullptr));
  if (s.defaultValue) {
    // The size is not 0 here, because Descriptor gives a default only to strings and to kinds with
    // a default size.
    FUZZ_CHECK(b.Holds(c.defaultValue, DefaultBytes(s.kind)));
    FUZZ_CHECK(memcmp(s.defaultValue, c.defaultValue, DefaultBytes(s.kind)) == 0);
  }
  FUZZ_CHECK(s.choiceCount == c.choiceCount);
  const size_t size = ChoiceBytes(s.kind);
  if (s.choiceCount == 0) return;
  // With a count above 0 a null pointer fails, so a table with a missing array gets through the
  // run only if Fill refused it when measuring.
  FUZZ_CHECK(b.Holds(c.choices, s.choiceCount * size));
  const uint8_t* sc = static_cast<const uint8_t*>(s.choices);
  const uint8_t* cc = static_cast<const uint8_t*>(c.choices);
  for (uint32_t i = 0; i < s.choiceCount; ++i) {
    switch (s.kind) {
      case VKR_PARAMKIND_NAMED: {
        FormatNamedChoice a, z;
        memcpy(&a, sc + i * size, sizeof a);
        memcpy(&z, cc + i * size, sizeof z);
        // Fields are compared one by one because the name pointers differ between table and block
        // by design.
        FUZZ_CHECK(a.value == z.value);
        CheckText(a.name, z.name, b);
        break;
      }
      case VKR_PARAMKIND_SUB: {
        FormatSubChoice a, z;
        memcpy(&a, sc + i * size, sizeof a);
        memcpy(&z, cc + i * size, sizeof z);
        // The counts must agree before CheckArray, which walks both arrays by the source's count.
        FUZZ_CHECK(a.value == z.value && a.subCount == z.subCount);
        CheckArray(a.sub, z.sub, a.subCount, b);
        break;
      }
      case VKR_PARAMKIND_NAMED_SUB: {
        FormatNamedSubChoice a, z;
        memcpy(&a, sc + i * size, sizeof a);
        memcpy(&z, cc + i * size, sizeof z);
        FUZZ_CHECK(a.value == z.value && a.subCount == z.subCount);
        CheckArray(a.sub, z.sub, a.subCount, b);
        CheckText(a.name, z.name, b);
        break;
      }
      default:
        // These records hold no pointers, so bytes can be compared directly, which also lets NaN
        // equal itself.
        FUZZ_CHECK(memcmp(sc + i * size, cc + i * size, size) == 0);
        break;
    }
  }
}

inline void CheckArray(const FormatParameter* source, const FormatParameter* copy, uint32_t n,
                       const Block& b) {
  // The copy's pointer is not looked at for an empty array, so null or any other value passes.
  if (n == 0) return;
  FUZZ_CHECK(b.Holds(copy, n * sizeof(FormatParameter)));
  for (uint32_t i = 0; i < n; ++i) {
    FormatParameter s, c;
    memcpy(&s, &source[i], sizeof s);
    // Copied out bytewise, so a record may start at any address in the block, aligned or not.
    memcpy(&c, &copy[i], sizeof c);
    CheckDescriptor(s, c, b);
  }
}

// ---- sets -----------------------------------------------------------------

struct Seed {
  uint32_t id, type;
  uint64_t bits;     // long or double
  // Up to 4 letters and the terminator.
  VKR_WCHAR text[5];
  uint8_t bytes[6];
  uint32_t byteCount;
};

inline std::vector<Seed> ReadSeeds(FuzzInput& in) {
  std::vector<Seed> seeds(in.Below(8));
  for (Seed& s : seeds) {
    // Clearing the record also terminates the text, since at most 4 of its 5 units are written
    // later.
    memset(&s, 0, sizeof s);
    // Identifiers may repeat within the list. The seeds are stored in list order for each set, so
    // repeats affect them alike.
    s.id = FuzzParamId(in);
    static const uint32_t kTypes[4] = {VKR_PARAM_LONG, VKR_PARAM_DOUBLE, VKR_PARAM_STRING, VKR_PARAM_UNKNOWN};
    s.type = kTypes[in.Below(4)];
    if (s.type == VKR_PARAM_LONG) {
      uint8_t v = in.U8();
      s.bits = v < 0xF0 ? v % 8u : in.U32();
    } else if (s.type == VKR_PARAM_DOUBLE) {
      s.bits = in.U64();
    } else if (s.type == VKR_PARAM_STRING) {
      uint32_t n = in.Below(5);
      for (uint32_t i = 0; i < n; ++i) s.text[i] = static_cast<VKR_WCHAR>('a' + in.Below(26));
    } else {
      s.byteCount = in.Below(7);
      for (uint32_t i = 0; i < s.byteCount; ++i) s.bytes[i] = in.U8();
    }
  }
  return seeds;
}

// The caller owns the set and destroys it. No failure may be armed during this call, because every
// store must answer 0.
inline ParameterSet* SeededSet(const std::vector<Seed>& seeds) {
  ParameterSet* set = ParameterSetCreate();
  FUZZ_CHECK(set != nullptr);
  for (const Seed& s : seeds) {
    uint32_t st = 0;
    if (s.type == VKR_PARAM_LONG) {
      st = set->SetLong(s.id, static_cast<uint32_t>(s.bits));
    } else if (s.type == VKR_PARAM_DOUBLE) {
      double d;
      // Moves the bits unchanged, so NaN patterns from the input reach the set too.
      memcpy(&d, &s.bits, sizeof d);
      st = set->SetDouble(s.id, d);
    } else if (s.type == VKR_PARAM_STRING) {
      st = set->SetString(s.id, s.text, -1);
    } else {
      st = set->SetUnknown(s.id, s.bytes, s.byteCount);
    }
    FUZZ_CHECK(st == 0);
  }
  return set;
}

// Entry by entry: identifiers, types and values (doubles bit for bit).
inline bool SameSet(ParameterSet* a, ParameterSet* b) {
  const uint32_t n = a->GetCount();
  // Entries are then matched by position, so two sets with the same values in a different order
  // count as different.
  if (n != b->GetCount()) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t ta = 0, ia = 0, tb = 0, ib = 0;
    if (a->GetAt(i, &ta, &ia) != 0 || b->GetAt(i, &tb, &ib) != 0) return false;
    if (ta != tb || ia != ib) return false;
    if (ta == VKR_PARAM_LONG) {
      uint32_t x = 0, y = 0;
      a->GetLong(ia, &x);
      b->GetLong(ib, &y);
      if (x != y) return false;
    } else if (ta == VKR_PARAM_DOUBLE) {
      double x = 0, y = 0;
      a->GetDouble(ia, &x);
      b->GetDouble(ib, &y);
      // Comparing bits makes equal NaNs match and tells 0.0 from -0.0, which == would do the other
      // way round.
      if (memcmp(&x, &y, sizeof x) != 0) return false;
    } else if (ta == VKR_PARAM_STRING) {
      VKR_WCHAR x[16], y[16];
      uint32_t lx = 0, ly = 0;
      a->GetString(ia, x, 16, &lx);
      b->GetString(ib, y, 16, &ly);
      // 15 leaves room for the terminator in 16 units. Texts made here have at most 5 letters, so
      // they are compared whole.
      if (lx != ly || memcmp(x, y, (lx < 15 ? lx : 15) * sizeof(VKR_WCHAR)) != 0) return false;
    } else {
      uint8_t x[16], y[16];
      uint32_t nx = 0, ny = 0;
      a->GetUnknown(ia, x, 16, &nx);
      b->GetUnknown(ib, y, 16, &ny);
      if (nx != ny || memcmp(x, y, nx < 16 ? nx : 16) != 0) return false;
    }
  }
  return true;
}

}  // namespace fuzzdesc

inline void RunParamDescriptors(const uint8_t* data, size_t size) {
  using namespace fuzzdesc;
  FuzzInput in(data, size);
  // From 0 to 8 top-level descriptors; the fault byte, the table and the seeds follow in that
  // order.
  const uint32_t count = in.Below(9);
  const uint8_t faultAt = in.U8();
  TableBuilder table(in);
  const FormatParameter* items = table.Array(count, 0);
  const std::vector<Seed> seeds = ReadSeeds(in);

  ParameterSet* direct = SeededSet(seeds);
  // Applying must answer 0 for any table, including those with missing arrays or unknown kinds
  // that Fill may refuse.
  FUZZ_CHECK(ApplyParameterDescriptors(direct, count, items) == 0);

  const int32_t need = Fill_FormatParameters(nullptr, items, count, 0);
  if (need < 0) {
    // Refused when measuring, refused when writing.
    uint8_t scratch[64];
    memset(scratch, 0xA5, sizeof scratch);
    FUZZ_CHECK(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(scratch), items, count,
                                     sizeof scratch) < 0);
    // Only this set needs releasing here; the table's pieces go with its destructor.
    ParameterSetDestroy(direct);
    return;
  }
  // The block holds at least the 4-byte count and the top records. Even an empty table needs 4
  // bytes, so need - 1 below stays positive.
  FUZZ_CHECK(static_cast<size_t>(need) >= 4 + count * sizeof(FormatParameter));

  // One byte short: refused, and the block is not overrun (exact size).
  uint8_t* shortBlock = static_cast<uint8_t*>(malloc(static_cast<size_t>(need) - 1));
  FUZZ_CHECK(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(shortBlock), items, count,
                                   static_cast<uint32_t>(need) - 1) < 0);
  free(shortBlock);

  uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(need)));
  FUZZ_CHECK(Fill_FormatParameters(reinterpret_cast<FormatParameterList*>(block), items, count,
                                   static_cast<uint32_t>(need)) == need);
  const FormatParameterList* list = reinterpret_cast<const FormatParameterList*>(block);
  uint32_t listed;
  memcpy(&listed, block, 4);
  FUZZ_CHECK(listed == count);
  const Block b{block, static_cast<size_t>(need)};
  // Must run before the table is freed, since it reads the source through items.
  CheckArray(items, list->items, count, b);

  // The copy alone from here on.
  table.Free();
  // From here items dangles, so only list->items may be passed on. A pointer in the block still
  // aimed at the old table would show up as a use after free under the address sanitizer.
  ParameterSet* copied = SeededSet(seeds);
  FUZZ_CHECK(ApplyParameterDescriptors(copied, count, list->items) == 0);
  FUZZ_CHECK(SameSet(direct, copied));

  // An allocation failure somewhere in applying.
  ParameterSet* faulty = SeededSet(seeds);
  // Armed only after SeededSet, whose stores must not fail. The count runs from 1 to 8: a fault
  // byte of 12 gives 5.
  VkrFaultArm(1u + faultAt % 8u);
  const uint32_t st = ApplyParameterDescriptors(faulty, count, list->items);
  // Disarmed before the checks, so a failure not yet used up cannot hit the comparison or a later
  // run.
  VkrFaultArm(0);
  FUZZ_CHECK(st == 0 || st == 0xC20303E8u);
  // An answer of 0 must mean the full result, so a failure swallowed halfway is caught here. After
  // an error the contents are not compared, but the set must still be destroyable.
  if (st == 0) FUZZ_CHECK(SameSet(direct, faulty));

  ParameterSetDestroy(faulty);
  ParameterSetDestroy(copied);
  ParameterSetDestroy(direct);
  free(block);
}

#endif
