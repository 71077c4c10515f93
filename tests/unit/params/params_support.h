// Shared helpers of the parameter tests: 16-bit literals, a hand-built page,
// and a readable dump of a parameter set.
#ifndef VKR_TESTS_PARAMS_SUPPORT_H
#define VKR_TESTS_PARAMS_SUPPORT_H

#include <stdint.h>

#include <string>

#include "core/page.h"
#include "core/parameter_set.h"

#ifdef _WIN32
#define WTEXT(s) L##s
#else
#define WTEXT(s) u##s
#endif

using WString = std::basic_string<VKR_WCHAR>;

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// A literal with embedded NULs (identifiers below 0x01000000 dump as such).
template <size_t N>
std::string Bin(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// A page record with the tag and no parameter set; only what the parameter
// functions read.
struct TestPage {
  PageRecord rec{};
  TestPage() {
    rec.tag = kPageTag;
    rec.d.filePageIndex = -1;
  }
  ~TestPage() { ParameterSetDestroy(rec.d.formatParams); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;
  IMG_PAGE handle() { return reinterpret_cast<IMG_PAGE>(&rec); }
  ParameterSet* set() { return rec.d.formatParams; }
};

// "id:type=value" for every entry in index order, e.g. "DPIX:4=300 TX02:2=abc".
inline std::string Dump(ParameterSet* set) {
  std::string out;
  if (!set) return out;
  for (uint32_t i = 0; i < set->GetCount(); ++i) {
    uint32_t type = 0, id = 0;
    set->GetAt(i, &type, &id);
    if (!out.empty()) out += ' ';
    for (int s = 24; s >= 0; s -= 8) out += char((id >> s) & 0xFF);
    out += ':' + std::to_string(type) + '=';
    if (type == VKR_PARAM_LONG) {
      uint32_t v = 0;
      set->GetLong(id, &v);
      out += std::to_string(v);
    } else if (type == VKR_PARAM_DOUBLE) {
      double v = 0;
      set->GetDouble(id, &v);
      out += std::to_string(v);
    } else if (type == VKR_PARAM_STRING) {
      uint32_t len = 0;
      set->GetString(id, nullptr, 0, &len);
      WString w(len + 1, 0);
      set->GetString(id, &w[0], len + 1, nullptr);
      for (uint32_t k = 0; k < len; ++k) out += char(w[k]);
    } else if (type == VKR_PARAM_UNKNOWN) {
      uint32_t n = 0;
      set->GetUnknown(id, nullptr, 0, &n);
      std::string bytes(n, '\0');
      set->GetUnknown(id, &bytes[0], n, nullptr);
      static const char kHex[] = "0123456789abcdef";
      for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      if (n == 0) out += '-';
    }
  }
  return out;
}

#endif
