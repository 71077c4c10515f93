// Fuzzed sequences of the exported format-parameter functions on two pages,
// checked against a model of each page's parameters after every call.
//
// The bytes are a program: one byte picks the function, the following ones
// its arguments.  A call may run with an allocation failure injected (the
// "arm" operation): it must then either succeed or fail with its stated
// status and leave the parameters as they were.  Filling and correcting
// against a format change many values at once; the model is then read back
// from the page.
#ifndef VKR_FUZZ_PARAM_SEQUENCE_HARNESS_H
#define VKR_FUZZ_PARAM_SEQUENCE_HARNESS_H

#include <map>
#include <vector>

#include "core/runtime/fault.h"
#include "fuzz/harness/fuzz_support.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace fuzzseq {

// Only the field that type selects counts; the others keep their defaults and are not compared. A
// double is kept as bits so that NaN and the sign of zero compare exactly.
struct Value {
  uint32_t type = 0;
  uint32_t asLong = 0;
  uint64_t doubleBits = 0;
  std::vector<VKR_WCHAR> text;  // without terminator
  std::vector<uint8_t> bytes;
};
using Model = std::map<uint32_t, Value>;

// The string and unknown getters return this through the same value as a length, which is why
// ReadBack bounds each length.
constexpr uint32_t kNotSet = 0x8203271Cu;
constexpr uint32_t kNoMemory = 0xC20303E8u;
constexpr uint32_t kInvalid = 0x82030001u;

inline std::vector<VKR_WCHAR> ReadText(FuzzInput& in, bool ascii) {
  std::vector<VKR_WCHAR> t(in.Below(12));
  for (VKR_WCHAR& c : t) {
    uint8_t v = in.U8();
    // Gives 0x20 to 0x7E, so 0x5F wraps to 0x20. Neither branch yields zero, which would end the
    // string early and break the model's length.
    if (ascii || v < 0xE0)
      c = static_cast<VKR_WCHAR>(0x20 + v % 0x5F);
    else
      c = static_cast<VKR_WCHAR>(0xA0 + in.U16() % 0xD700);  // stays below the surrogates
  }
  return t;
}

inline bool IsAscii(const std::vector<VKR_WCHAR>& t) {
  for (VKR_WCHAR c : t)
    if (c >= 0x80) return false;
  return true;
}

// Reads the page's parameters into a model through the exported getters.
inline Model ReadBack(IMG_PAGE page) {
  Model m;
  uint32_t count = 0;
  FUZZ_CHECK(IMG_PageGetFormatParamsCount(page, &count) == 0);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, id = 0;
    FUZZ_CHECK(IMG_PageGetFormatParamTypeID(page, i, &type, &id) == 0);
    // Step's enumeration case depends on this order: it takes the n-th map entry for the n-th
    // parameter.
    FUZZ_CHECK(i == 0 || id > previous);  // ascending, one entry per identifier
    previous = id;
    Value v;
    v.type = type;
    if (type == VKR_PARAM_LONG) {
      FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, id, &v.asLong) == 0);
    } else if (type == VKR_PARAM_DOUBLE) {
      double d = 0;
      FUZZ_CHECK(IMG_PageGetFormatDoubleParameter(page, id, &d) == 0);
      memcpy(&v.doubleBits, &d, sizeof d);
    } else if (type == VKR_PARAM_STRING) {
      uint32_t n = IMG_PageGetFormatStringParameterW(page, id, nullptr, 0);
      // The size counts the terminator, so an empty text gives 1. The upper bound also catches a
      // status returned in place of a length.
      FUZZ_CHECK(n >= 1 && n < 0x10000);
      std::vector<VKR_WCHAR> buffer(n + 1, 0x7777);
      FUZZ_CHECK(IMG_PageGetFormatStringParameterW(page, id, buffer.data(), static_cast<int32_t>(n)) == n);
      FUZZ_CHECK(buffer[n - 1] == 0 && buffer[n] == 0x7777);
      v.text.assign(buffer.begin(), buffer.begin() + (n - 1));
    } else if (type == VKR_PARAM_UNKNOWN) {
      uint32_t n = IMG_PageGetFormatUnknownParameter(page, id, nullptr, 0);
      FUZZ_CHECK(n < 0x10000);
      v.bytes.resize(n);
      if (n) FUZZ_CHECK(IMG_PageGetFormatUnknownParameter(page, id, v.bytes.data(), n) == n);
    } else {
      FUZZ_CHECK(!"unknown value type");
    }
    m[id] = v;
  }
  return m;
}

inline bool SameValue(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case VKR_PARAM_LONG: return a.asLong == b.asLong;
    case VKR_PARAM_DOUBLE: return a.doubleBits == b.doubleBits;
    case VKR_PARAM_STRING: return a.text == b.text;
    default: return a.bytes == b.bytes;
  }
}

inline bool SameModel(const Model& a, const Model& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !SameValue(i->second, j->second)) return false;
  return true;
}

// Keeps two pages and a model for each. Run creates the pages; each Step then makes one call,
// updates the model by the rules expected of that call and compares it with the page. An arm step
// only prepares the fault that the next changing call will meet.
class Sequence {
 public:
  explicit Sequence(FuzzInput& in) : in_(in) {}
  ~Sequence() {
    VkrFaultArm(0);
    for (IMG_PAGE p : pages_) IMG_PageDestroy(p);
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  void Run() {
    static const uint32_t kFormats[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 2; ++i) {
      IMG_PAGE p = nullptr;
      FUZZ_CHECK(IMG_PageCreateNew(3, 2, kFormats[in_.Below(6)], 0, &p) == 0);
      pages_[i] = p;
      // A new page may already carry parameters, so the model starts from what the getters report
      // rather than empty.
      models_[i] = ReadBack(p);
    }
    // The cap bounds the time of one run, as every step reads the whole parameter list back.
    for (int steps = 0; steps < 200 && !in_.empty(); ++steps) Step();
  }

 private:
  void Step() {
    // Bit 0 picks the page, the upper seven bits modulo 20 the function: 0x25 means page 1 and
    // kind 18, the resolution.
    const uint8_t op = in_.U8();
    const int which = op & 1;
    IMG_PAGE page = pages_[which];
    Model& m = models_[which];
    const Model before = m;
    const uint32_t id = FuzzParamId(in_);
    const uint32_t kind = (op >> 1) % 20;
    // Only calls that change parameters run with a fault injected.
    const bool changes = kind <= 4 || (kind >= 10 && kind <= 12) || kind == 16 || kind == 17 || kind == 18;
    // An arm waits through reading calls until a changing one uses it up.
    const bool armed = armNext_ && changes;
    if (changes) armNext_ = false;
    if (armed) VkrFaultArm(armCount_);
    bool resync = false;
    uint32_t st = 0;

    switch (kind) {
      case 0: {  // long
        uint32_t v = in_.U8() < 0xC0 ? in_.U8() : in_.U32();
        st = IMG_PageSetFormatLongParameter(page, id, v);
        // After an allowed failure the model stays as it was, and the end of Step then demands the
        // same of the page.
        if (Ok(st, armed, kNoMemory)) m[id] = Long(v);
        break;
      }
      case 1: {  // double
        double d = in_.F64();
        st = IMG_PageSetFormatDoubleParameter(page, id, d);
        if (Ok(st, armed, kNoMemory)) {
          Value v;
          v.type = VKR_PARAM_DOUBLE;
          memcpy(&v.doubleBits, &d, sizeof d);
          m[id] = v;
        }
        break;
      }
      case 2:    // string, 16-bit
      case 3: {  // string, 8-bit
        const bool wide = kind == 2;
        const bool null = in_.U8() < 0x30;
        // Read even when a null pointer is passed, so the flag does not shift the bytes of later
        // steps.
        std::vector<VKR_WCHAR> t = ReadText(in_, !wide);
        if (null) {
          st = wide ? IMG_PageSetFormatStringParameterW(page, id, nullptr)
                    : IMG_PageSetFormatStringParameterA(page, id, nullptr);
        } else if (wide) {
          std::vector<VKR_WCHAR> z(t);
          z.push_back(0);
          st = IMG_PageSetFormatStringParameterW(page, id, z.data());
        } else {
          std::vector<char> z(t.begin(), t.end());
          z.push_back(0);
          st = IMG_PageSetFormatStringParameterA(page, id, z.data());
        }
        // The string object failing is 0x82030001, the array 0xC20303E8.
        if (Ok(st, armed, kNoMemory, kInvalid)) {
          auto e = m.find(id);
          // A null text leaves an existing string alone; if the identifier is absent or has
          // another type, it becomes an empty string.
          if (!null || e == m.end() || e->second.type != VKR_PARAM_STRING) {
            Value v;
            v.type = VKR_PARAM_STRING;
            if (!null) v.text = t;
            m[id] = v;
          }
        }
        break;
      }
      case 4: {  // unknown
        const bool null = in_.U8() < 0x30;
        const uint32_t n = in_.Below(24);
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = in_.U8();
        uint8_t none = 0;  // data that is not null even when empty
        st = IMG_PageSetFormatUnknownParameter(page, id, null ? nullptr : n ? bytes.data() : &none, n);
        if (Ok(st, armed, kNoMemory)) {
          auto e = m.find(id);
          // Null data keeps an existing unknown value whatever n is, and otherwise creates n zero
          // bytes: n = 5 on an absent identifier gives five zeros.
          if (!null || e == m.end() || e->second.type != VKR_PARAM_UNKNOWN) {
            Value v;
            v.type = VKR_PARAM_UNKNOWN;
            v.bytes = null ? std::vector<uint8_t>(n, 0) : bytes;
            m[id] = v;
          }
        }
        break;
      }
      case 5: {  // get long
        const bool out = in_.Bit();
        // The pattern shows whether the getter wrote: it must survive a failed lookup, including
        // one that finds another type.
        uint32_t v = 0x5A5A5A5Au;
        st = IMG_PageGetFormatLongParameter(page, id, out ? &v : nullptr);
        const Value* e = Find(m, id, VKR_PARAM_LONG);
        FUZZ_CHECK(st == (e ? 0u : kNotSet));
        FUZZ_CHECK(v == (e && out ? e->asLong : 0x5A5A5A5Au));
        break;
      }
      case 6: {  // get double
        double d = 0.5;
        st = IMG_PageGetFormatDoubleParameter(page, id, &d);
        const Value* e = Find(m, id, VKR_PARAM_DOUBLE);
        FUZZ_CHECK(st == (e ? 0u : kNotSet));
        if (e) FUZZ_CHECK(memcmp(&d, &e->doubleBits, sizeof d) == 0);
        break;
      }
      case 7:    // get string, 16-bit
      case 8: {  // get string, 8-bit
        const bool wide = kind == 7;
        // Runs from -2 to 21, so negative and zero sizes are tried too; with those the getter must
        // only report the size a stored string needs.
        const int32_t size = static_cast<int32_t>(in_.Below(24)) - 2;
        const bool withBuffer = in_.U8() >= 0x20;
        const Value* e = Find(m, id, VKR_PARAM_STRING);
        if (!wide && e && !IsAscii(e->text)) break;  // code-page dependent
        const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
        std::vector<VKR_WCHAR> w(room + 1, 0x7777);
        std::vector<char> a(room + 1, 0x77);
        uint32_t r = wide ? IMG_PageGetFormatStringParameterW(page, id, withBuffer ? w.data() : nullptr, size)
                          : IMG_PageGetFormatStringParameterA(page, id, withBuffer ? a.data() : nullptr, size);
        if (!e) {
          FUZZ_CHECK(r == kNotSet);
          break;
        }
        const uint32_t n = static_cast<uint32_t>(e->text.size()) + 1;
        if (!withBuffer || size < 1) {
          FUZZ_CHECK(r == n);
          FUZZ_CHECK(wide ? w[0] == 0x7777 : a[0] == 0x77);
          break;
        }
        // A buffer too small is filled and still terminated. With ten characters, n is 11: size 4
        // returns 4, copies three and ends at index 3; size 20 returns 11.
        FUZZ_CHECK(r == (room < n ? room : n));
        const size_t copied = (room - 1 < e->text.size()) ? room - 1 : e->text.size();
        for (size_t i = 0; i < copied; ++i)
          FUZZ_CHECK(wide ? w[i] == e->text[i] : static_cast<VKR_WCHAR>(a[i]) == e->text[i]);
        FUZZ_CHECK(wide ? w[copied] == 0 : a[copied] == 0);
        FUZZ_CHECK(wide ? w[room] == 0x7777 : a[room] == 0x77);  // nothing past the buffer
        break;
      }
      case 9: {  // get unknown
        const uint32_t size = in_.Below(32);
        const bool withBuffer = in_.U8() >= 0x20;
        std::vector<uint8_t> b(size + 1, 0xEE);
        uint32_t r = IMG_PageGetFormatUnknownParameter(page, id, withBuffer ? b.data() : nullptr, size);
        const Value* e = Find(m, id, VKR_PARAM_UNKNOWN);
        if (!e) {
          FUZZ_CHECK(r == kNotSet);
          break;
        }
        const uint32_t n = static_cast<uint32_t>(e->bytes.size());
        if (!withBuffer) {
          FUZZ_CHECK(r == n);
          break;
        }
        // Unlike the string getters, no terminator is involved and size 0 with a buffer is not a
        // size query: it returns 0. Ten bytes read with size 4 return 4.
        const uint32_t copied = size < n ? size : n;
        FUZZ_CHECK(r == copied);
        FUZZ_CHECK(copied == 0 || memcmp(b.data(), e->bytes.data(), copied) == 0);
        FUZZ_CHECK(b[size] == 0xEE);
        break;
      }
      case 10:
        st = IMG_PageClearFormatParameterValue(page, id);
        // Success is demanded even for an absent identifier and with a fault armed, unlike the
        // setters.
        FUZZ_CHECK(st == 0);
        m.erase(id);
        break;
      case 11:
        st = IMG_PageClearFormatParams(page);
        FUZZ_CHECK(st == 0);
        m.clear();
        break;
      case 12: {  // copy from the other page, or from itself
        const bool self = in_.U8() < 0x30;
        IMG_PAGE source = pages_[self ? which : 1 - which];
        st = IMG_PageCopyFormatParams(page, source);
        // Copying from itself must change nothing; assigning the model to itself says the same. On
        // failure the target keeps its old parameters.
        if (Ok(st, armed, kNoMemory)) m = models_[self ? which : 1 - which];
        break;
      }
      case 13: {
        uint32_t n = 0xFFFF;
        FUZZ_CHECK(IMG_PageGetFormatParamsCount(page, &n) == 0 && n == m.size());
        FUZZ_CHECK(IMG_PageGetFormatParamsCount(page, nullptr) == 0);
        break;
      }
      case 14: {  // enumerate
        // The top three values, size() to size() + 2, are out of range and must fail without
        // touching got.
        const uint32_t index = in_.Below(static_cast<uint32_t>(m.size()) + 3);
        uint32_t type = 0x77, got = 0x77;
        st = IMG_PageGetFormatParamTypeID(page, index, in_.Bit() ? &type : nullptr, &got);
        if (index >= m.size()) {
          FUZZ_CHECK(st == kInvalid && got == 0x77);
        } else {
          auto e = m.begin();
          std::advance(e, index);
          FUZZ_CHECK(st == 0 && got == e->first && (type == 0x77 || type == e->second.type));
        }
        break;
      }
      case 15: {
        uint32_t type = 0x77;
        st = IMG_PageGetFormatParamType(page, id, &type);
        auto e = m.find(id);
        FUZZ_CHECK(st == (e == m.end() ? kNotSet : 0u));
        FUZZ_CHECK(type == (e == m.end() ? 0x77u : e->second.type));
        break;
      }
      case 16:    // fill defaults
      case 17: {  // correct
        const uint32_t formats = IMG_GetSupportedFormatsCount();
        // The last two values name no format. They must give kInvalid even with a fault armed, and
        // the parameters must stay as they were, because resync remains false.
        const uint32_t index = in_.Below(formats + 2);
        st = kind == 16 ? IMG_PageFillDefaultFormatParams(page, index)
                                    : IMG_PageCorrectFormatParams(page, index);
        if (index >= formats) {
          FUZZ_CHECK(st == kInvalid);
        } else {
          // Set for failures too, so a fault during filling or correcting is allowed to leave
          // changes behind; the model adopts them.
          resync = true;
          if (!armed && !IMG_FAILED(st)) {
            // The page now names the format.
            uint32_t fmtId = 0, got = 0;
            FUZZ_CHECK(IMG_GetFormatID(index, &fmtId) == 0);
            FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x464D5420u, &got) == 0 && got == fmtId);
          }
        }
        break;
      }
      case 18: {  // resolution
        const uint32_t x = in_.Bit() ? in_.U16() : 0, y = in_.Bit() ? in_.U16() : 0;
        st = IMG_PageSetDPI(page, x, y);
        // Two values can be written, so a fault could strike between them; the status is not
        // judged and the model takes what the page holds.
        if (armed) {
          resync = true;
          break;
        }
        FUZZ_CHECK(st == 0);
        if (x) m[0x44504958u] = Long(x);
        if (y) m[0x44504959u] = Long(y);
        // Starting at 1 shows that the getter really writes 0 when a resolution is missing or not
        // a long.
        uint32_t gx = 1, gy = 1;
        FUZZ_CHECK(IMG_PageGetDPI(page, &gx, &gy) == 0);
        const Value* ex = Find(m, 0x44504958u, VKR_PARAM_LONG);
        const Value* ey = Find(m, 0x44504959u, VKR_PARAM_LONG);
        FUZZ_CHECK(gx == (ex ? ex->asLong : 0) && gy == (ey ? ey->asLong : 0));
        break;
      }
      default:  // the next call runs with the countdown-th allocation failing
        armNext_ = true;
        armCount_ = 1 + in_.Below(6);
        break;
    }
    // Must come before ReadBack, or a pending fault could strike the checking itself.
    VkrFaultArm(0);
    if (resync) {
      m = ReadBack(page);
    } else {
      // Checks the model itself: a setter that failed must not have updated it, so the next
      // comparison holds the page to its old parameters.
      if (armed && IMG_FAILED(st)) FUZZ_CHECK(SameModel(m, before));
      // Runs after getters as well, which must change nothing. Only the page just used is read;
      // the other is compared when a step next picks it.
      FUZZ_CHECK(SameModel(ReadBack(page), m));
    }
  }

  // Whether a setter's status is success; a failure is allowed only with a
  // fault injected, and only as one of the stated statuses.
  static bool Ok(uint32_t st, bool armed, uint32_t allowed, uint32_t alsoAllowed = 0) {
    if (st == 0) return true;
    // An alsoAllowed of zero adds no status, since st cannot be zero here. Without a fault armed,
    // any failure breaks the check.
    FUZZ_CHECK(armed && (st == allowed || (alsoAllowed && st == alsoAllowed)));
    return false;
  }

  static Value Long(uint32_t v) {
    Value x;
    x.type = VKR_PARAM_LONG;
    x.asLong = v;
    return x;
  }

  static const Value* Find(const Model& m, uint32_t id, uint32_t type) {
    // An entry of another type counts as missing, as the getters must report it. The pointer leads
    // into the model and dies with the entry.
    auto e = m.find(id);
    return e != m.end() && e->second.type == type ? &e->second : nullptr;
  }

  FuzzInput& in_;
  IMG_PAGE pages_[2] = {nullptr, nullptr};
  Model models_[2];
  bool armNext_ = false;
  uint32_t armCount_ = 0;
};

}  // namespace fuzzseq

inline void RunParamSequence(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fuzzseq::Sequence s(in);
  s.Run();
}

#endif
