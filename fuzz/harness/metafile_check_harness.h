// The metafile record checkers over any bytes: as a standard metafile, as
// the body of a placeable one (after its 22-byte header, when the bytes
// start with the placeable key) and as an enhanced metafile.
//
// The checkers read the bytes only; the input sits in an exactly sized
// block, so a read past it is caught.  Promises checked:
//   - a standard metafile that passes reports its own length: even, at
//     least header and end record, within the data; its first length bytes
//     alone pass with the same length;
//   - dropping the enhanced metafile it carries in comments keeps it
//     passing, and doing it again changes nothing more;
//   - an enhanced metafile that passes reports a length within the data (a
//     multiple of 4), a description inside its header, the header's bounds;
//     its first length bytes alone pass with the same facts;
//   - the bitmap check of the bytes as a bitmap header asks for a table and
//     pixel sizes that fit 64 bits and holds no table beyond the data.
#ifndef VKR_FUZZ_METAFILE_CHECK_HARNESS_H
#define VKR_FUZZ_METAFILE_CHECK_HARNESS_H

#include <string.h>

#include <vector>

#include "formats/xmf/check/metafile_check.h"
#include "fuzz/harness/fuzz_support.h"

namespace fuzzxmf {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableHeader = 22;

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void CheckWmf(const uint8_t* data, size_t size) {
  // An exactly sized copy: the checker must not read past size.
  std::vector<uint8_t> bytes(data, data + size);
  size_t length = 0;
  if (!CheckWinMetafile(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &length)) return;
  FUZZ_CHECK(length >= 24 && length <= size && length % 2 == 0);
  std::vector<uint8_t> own(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
  size_t again = 0;
  FUZZ_CHECK(CheckWinMetafile(own.data(), own.size(), &again) && again == length);
  NeutralizeEmbeddedEnhMetafile(own.data(), own.size());
  FUZZ_CHECK(CheckWinMetafile(own.data(), own.size(), &again) && again == length);
  const std::vector<uint8_t> once = own;
  NeutralizeEmbeddedEnhMetafile(own.data(), own.size());
  FUZZ_CHECK(own == once);
}

inline void CheckEmf(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  EnhHeaderFacts facts;
  memset(&facts, 0, sizeof facts);
  if (!CheckEnhMetafile(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &facts)) return;
  FUZZ_CHECK(facts.length >= 88 && facts.length <= size && facts.length % 4 == 0);
  const uint32_t headerSize = Le32(data + 4);
  FUZZ_CHECK(headerSize <= facts.length);
  if (facts.descriptionChars)
    FUZZ_CHECK(facts.descriptionOffset >= 88 &&
               static_cast<uint64_t>(facts.descriptionOffset) + 2ull * facts.descriptionChars <= headerSize);
  for (int i = 0; i < 4; ++i) FUZZ_CHECK(facts.bounds[i] == static_cast<int32_t>(Le32(data + 8 + 4 * i)));
  std::vector<uint8_t> own(bytes.begin(), bytes.begin() + facts.length);
  EnhHeaderFacts again;
  FUZZ_CHECK(CheckEnhMetafile(own.data(), own.size(), &again));
  FUZZ_CHECK(memcmp(&again, &facts, sizeof facts) == 0);
}

inline void CheckDib(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first byte picks the colour usage and the rows held; the rest is
  // the header, table and pixels.
  const uint32_t usage = data[0] & 1u;
  const uint32_t rows = (data[0] & 2u) ? data[1] : UINT32_MAX;
  std::vector<uint8_t> bytes(data + 2, data + size);
  if (bytes.empty()) return;
  uint64_t table = 0, pixels = 0;
  if (!DibNeeds(bytes.data(), bytes.size(), usage, rows, &table, &pixels)) return;
  FUZZ_CHECK(table >= 12 && table <= bytes.size());
}

inline void RunMetafileCheck(const uint8_t* data, size_t size) {
  CheckWmf(data, size);
  if (size >= kPlaceableHeader && Le32(data) == kPlaceableKey)
    CheckWmf(data + kPlaceableHeader, size - kPlaceableHeader);
  CheckEmf(data, size);
  CheckDib(data, size);
}

}  // namespace fuzzxmf

using fuzzxmf::RunMetafileCheck;

#endif
