// Pages edited inside a file: the chain of first-level directories read and
// relinked.  Inserting appends the new directories (libtiff's append mode)
// and links them in at their place; deleting and moving only relink, so no
// other page is decoded or rewritten.  Directories taken out of the chain
// stay in the file as unused bytes.
#include <stdlib.h>
#include <string.h>

#include "tiff_module.h"

namespace ft30tif {
namespace {

// A short read counts as failure, so callers never decode a partly filled buffer.
bool ReadAt(DSIO* s, uint64_t at, void* p, uint32_t n) {
  return s->Seek(int64_t(at), VKR_SEEK_SET) == int64_t(at) && s->Read(p, n) == int64_t(n);
}
bool WriteAt(DSIO* s, uint64_t at, const void* p, uint32_t n) {
  return s->Seek(int64_t(at), VKR_SEEK_SET) == int64_t(at) && s->Write(p, n) == int64_t(n);
}

// Takes n bytes in the file's byte order: 01 02 gives 258 when big is set and 513 when it is not.
// Put is the inverse and drops whatever does not fit in n bytes.
uint64_t Get(const uint8_t* p, uint32_t n, bool big) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t(p[big ? i : n - 1 - i]) << (8 * (n - 1 - i));
  return v;
}
void Put(uint8_t* p, uint32_t n, bool big, uint64_t v) {
  for (uint32_t i = 0; i < n; ++i) p[big ? n - 1 - i : i] = uint8_t(v >> (8 * i));
}

// Compares instead of subtracting, because a 64-bit difference does not fit the int that qsort
// expects.
int CompareOffsets(const void* a, const void* b) {
  const uint64_t x = *static_cast<const uint64_t*>(a), y = *static_cast<const uint64_t*>(b);
  return x < y ? -1 : x > y;
}

}  // namespace

// Fills c->ifds with the directory offsets in page order. The struct is cleared first and ifds may
// already be allocated when an error is returned, so the caller must run FreeChain after a failure
// too.
uint32_t ReadChain(DSIO* s, Chain* c) {
  memset(c, 0, sizeof *c);
  const int64_t size = s->GetDataSize();
  uint8_t h[16];
  if (size < 8 || !ReadAt(s, 0, h, 8)) return kBadData;
  if (h[0] == 'I' && h[1] == 'I') c->bigEndian = false;
  else if (h[0] == 'M' && h[1] == 'M') c->bigEndian = true;
  else return kBadData;
  const uint64_t version = Get(h + 2, 2, c->bigEndian);
  uint64_t next;
  if (version == 42) {
    next = Get(h + 4, 4, c->bigEndian);
  } else if (version == 43) {
    c->big = true;
    // BigTIFF has a 16-byte header, which also states its offset size; only 8 is accepted.
    if (size < 16 || !ReadAt(s, 0, h, 16) || Get(h + 4, 2, c->bigEndian) != 8) return kBadData;
    next = Get(h + 8, 8, c->bigEndian);
  } else {
    return kBadData;
  }
  c->ifds = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * (kMaxPages + 1)));
  if (!c->ifds) return kOutOfMemory;
  const uint32_t countBytes = c->big ? 8 : 2, entryBytes = c->big ? 20 : 12, linkBytes = c->big ? 8 : 4;
  while (next != 0) {
    // The page cap also ends a chain that links back to itself, which would never reach the
    // closing 0.
    if (c->count == kMaxPages || next + countBytes > uint64_t(size)) return kBadChain;
    uint8_t b[8];
    if (!ReadAt(s, next, b, countBytes)) return kBadChain;
    const uint64_t entries = Get(b, countBytes, c->bigEndian);
    const uint64_t link = next + countBytes + entries * entryBytes;
    // The link follows the entries: a classic directory at 8 with 10 entries has it at 8 + 2 + 120
    // = 130.
    if (entries > 0xFFFF || link + linkBytes > uint64_t(size)) return kBadChain;
    c->ifds[c->count++] = next;
    if (!ReadAt(s, link, b, linkBytes)) return kBadChain;
    next = Get(b, linkBytes, c->bigEndian);
  }
  // A loop: one directory twice.
  uint64_t* sorted = static_cast<uint64_t*>(malloc(sizeof(uint64_t) * (c->count + 1)));
  if (!sorted) return kOutOfMemory;
  // Sorting works on a copy because c->ifds must keep the page order.
  memcpy(sorted, c->ifds, sizeof(uint64_t) * c->count);
  qsort(sorted, c->count, sizeof(uint64_t), CompareOffsets);
  bool loop = false;
  for (uint32_t i = 1; i < c->count; ++i) loop = loop || sorted[i] == sorted[i - 1];
  free(sorted);
  return loop ? kBadChain : 0;
}

void FreeChain(Chain* c) {
  free(c->ifds);
  c->ifds = nullptr;
  c->count = 0;
}

// Offsets in order must come from ReadChain on this stream, since the entry counts are read again
// here without its bounds checks. For order {800, 8} the header gets 800, directory 800 links to
// 8, and directory 8 gets 0.
uint32_t WriteChain(DSIO* s, const Chain& c, const uint64_t* order, uint32_t count) {
  if (count == 0) return kBadPage;  // a TIFF holds at least one page
  const uint32_t countBytes = c.big ? 8 : 2, entryBytes = c.big ? 20 : 12, linkBytes = c.big ? 8 : 4;
  uint8_t b[8];
  Put(b, linkBytes, c.bigEndian, order[0]);
  if (!WriteAt(s, c.big ? 8 : 4, b, linkBytes)) return kWriteFailed;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAt(s, order[i], b, countBytes)) return kBadChain;
    const uint64_t link = order[i] + countBytes + Get(b, countBytes, c.bigEndian) * entryBytes;
    Put(b, linkBytes, c.bigEndian, i + 1 < count ? order[i + 1] : 0);
    if (!WriteAt(s, link, b, linkBytes)) return kWriteFailed;
  }
  return 0;
}

}  // namespace ft30tif
