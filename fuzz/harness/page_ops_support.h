// What the page-operation harnesses share (geometry_ops, channel_ops,
// tone_ops, filter_ops, composite_ops): a small page built from the input,
// fuzzed arguments (rectangles, angles, colours), and the checks of the
// promises every operation makes.
//
// The input starts with the page: format (1..6), width and height (at most
// the harness's pixel budget, 1x1 and odd widths included), where the
// pixels live (memory, or a swap file mapped a view at a time), a palette
// and the pixel bytes (taken from the input and repeated over the page).
// What follows is the harness's program of calls.
//
// A call may run with an allocation failure injected or with a progress
// callback that asks to stop at its n-th tick; otherwise every call must
// succeed or fail on its arguments.  Around every call the page is
// snapshotted: a failure leaves it as it was (unless the operation's
// contract allows rows changed before a stop or a failed lock), a success
// leaves a valid page (format 1..6, size > 0, every row lockable).
#ifndef VKR_FUZZ_PAGE_OPS_SUPPORT_H
#define VKR_FUZZ_PAGE_OPS_SUPPORT_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <vector>

#include "core/page.h"
#include "core/platform/platform.h"
#include "core/runtime/fault.h"
#include "fuzz/harness/fuzz_support.h"
#include "fuzz/harness/page_snapshot.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace fuzzops {

// ---- the page ---------------------------------------------------------------

// Moves the page's pixels into a new swap file of the page's swap folder,
// whatever their size (the exported move refuses pages below 64 KiB, which
// is all a fuzzed page is).  False when the file cannot be had.
inline bool MoveToSwapFile(IMG_PAGE handle) {
  PageRecord* page = PageFromHandle(handle);
  DFrameBuffer* old = page->d.frameBuffer;
  VKR_WCHAR folder[1024], name[1024];
  const VKR_WCHAR prefix[] = {'v', 'k', 'z', 0};
  if (page->swapPath.size() > 0 && page->swapPath.size() < 1024) {
    memcpy(folder, page->swapPath.c_str(), (page->swapPath.size() + 1) * sizeof(VKR_WCHAR));
  } else if (VkrGetTempFolder(folder, 1024) == 0) {
    return false;
  }
  name[0] = 0;
  if (VkrGetTempFileName(folder, prefix, 0, name, 1024) != 0) return false;
  DFrameBuffer* fb = DMappedFrameBuffer_New();
  if (!fb) return false;
  if (IMG_FAILED(DMappedFrameBuffer_Init(fb, name, 0x10000)) ||
      IMG_FAILED(fb->InitStore(old->GetWidth(), old->GetHeight(), old->GetBPP(), old->GetAlign())) ||
      IMG_FAILED(fb->Copy(old, nullptr, 1))) {
    fb->Release();
    return false;
  }
  old->Release();
  page->d.frameBuffer = fb;
  return true;
}

// Writes the page's rows from a pattern of bytes (repeated).
inline void WriteRows(IMG_PAGE handle, const uint8_t* pattern, size_t n) {
  DFrameBuffer* fb = PageFromHandle(handle)->d.frameBuffer;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), bpp = fb->GetBPP();
  const size_t rowBytes = (static_cast<size_t>(w) * bpp + 7) / 8;
  size_t k = 0;
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData b;
    memset(&b, 0, sizeof b);
    uint32_t st = 0;
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &b, &st);
    FUZZ_CHECK(row != nullptr);
    for (size_t i = 0; i < rowBytes; ++i) {
      row[i] = n ? pattern[k] : static_cast<uint8_t>(i * 37 + y * 11);
      if (n && ++k == n) k = 0;
    }
    fb->UnlockRow(&b);
  }
}

// Reads a page from the front of the input; maxPixels bounds width x height.
// The page's change flags start cleared so that a call that sets them shows.
inline IMG_PAGE ReadPage(FuzzInput& in, uint32_t maxPixels, bool allowSwap = true) {
  const uint32_t format = 1 + in.Below(6);
  uint32_t w = 1 + in.U8() % 64, h = 1 + in.U8() % 64;
  if (w * h > maxPixels) h = maxPixels / w > 0 ? maxPixels / w : 1;
  const uint8_t where = in.U8();
  const uint32_t colour = in.U32();
  IMG_PAGE page = nullptr;
  // Gray pages take a gray colour only.
  const uint32_t fill = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16
                            ? (colour & 0xFF000000u) | (colour & 0xFF) * 0x010101u
                            : colour;
  FUZZ_CHECK(IMG_PageCreateNew(w, h, format, fill, &page) == 0 && page);
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    const uint32_t count = in.Below(format == IMG_PF_MONO ? 3 : 257);
    std::vector<VKR_RGBQUAD> entries(count ? count : 1);
    for (uint32_t i = 0; i < count; ++i) {
      entries[i].rgbBlue = in.U8();
      entries[i].rgbGreen = in.U8();
      entries[i].rgbRed = in.U8();
      entries[i].rgbReserved = 0;
    }
    if (count) FUZZ_CHECK(IMG_PageSetPalette(page, entries.data(), count) == 0);
  }
  size_t n = 0;
  const uint8_t* pattern = in.Take(in.U16() % 4096, &n);
  WriteRows(page, pattern, n);
  if (allowSwap && (where & 3) == 3) MoveToSwapFile(page);
  PageFromHandle(page)->d.changeFlags = 0;
  return page;
}

// Every promise of a page after a successful call.
inline void CheckValidPage(IMG_PAGE handle) {
  PageRecord* page = PageFromHandle(handle);
  FUZZ_CHECK(page != nullptr);
  uint32_t format = 0, w = 0, h = 0;
  FUZZ_CHECK(IMG_PageGetFormat(handle, &format) == 0 && format >= 1 && format <= 6);
  FUZZ_CHECK(IMG_PageGetSize(handle, &w, &h) == 0 && w > 0 && h > 0);
  DFrameBuffer* fb = page->d.frameBuffer;
  FUZZ_CHECK(fb != nullptr && fb->GetWidth() == w && fb->GetHeight() == h);
  FUZZ_CHECK(fb->GetBPP() == BitsPerPixelOfFormat(format));
  FUZZ_CHECK(page->d.bitmapInfo.biBitCount == fb->GetBPP());
  FUZZ_CHECK(page->d.bitmapInfo.biClrUsed <= (format == IMG_PF_MONO ? 2u : 256u));
  FUZZ_CHECK(fb->GetLockedBlocksCount() == 0);
  DBitsData bits;
  memset(&bits, 0, sizeof bits);
  // A block as large as the frame buffer's lock limits allow (a swap file
  // maps a view at a time), then every row.
  const uint32_t square = fb->GetMaxSquare();
  FUZZ_CHECK(square >= 1);
  const VKR_RECT block = {0, 0, static_cast<int32_t>(square < w ? square : w),
                          static_cast<int32_t>(square < h ? square : h)};
  const uint32_t locked = IMG_PageLockBlock(handle, &block, IMG_LOCK_READ, &bits);
  if (locked != 0)
    fprintf(stderr, "lock of %d x %d of %u x %u, format %u, frame buffer type %u: %08x\n", block.right,
            block.bottom, w, h, format, fb->GetType(), locked);
  FUZZ_CHECK(locked == 0);
  FUZZ_CHECK(IMG_PageUnlockBlock(handle, &bits) == 0);
  FUZZ_CHECK(TakeSnapshot(handle).pixelsRead);
}

// ---- arguments --------------------------------------------------------------

// A rectangle: inside, across the edges, empty, reversed, far outside, at
// the extremes of int32.
inline VKR_RECT ReadRect(FuzzInput& in, IMG_PAGE page) {
  uint32_t w = 1, h = 1;
  IMG_PageGetSize(page, &w, &h);
  VKR_RECT r;
  const uint8_t kind = in.U8();
  if (kind < 0xC0) {  // near the page
    r.left = static_cast<int32_t>(in.U8() % (w + 4)) - 2;
    r.top = static_cast<int32_t>(in.U8() % (h + 4)) - 2;
    r.right = static_cast<int32_t>(in.U8() % (w + 4)) - 2;
    r.bottom = static_cast<int32_t>(in.U8() % (h + 4)) - 2;
  } else if (kind < 0xE0) {  // small signed values
    r.left = static_cast<int8_t>(in.U8());
    r.top = static_cast<int8_t>(in.U8());
    r.right = static_cast<int8_t>(in.U8());
    r.bottom = static_cast<int8_t>(in.U8());
  } else {  // anything, extremes included
    static const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    auto value = [&]() {
      uint8_t b = in.U8();
      return b < 0x80 ? kEdges[b % 7] : static_cast<int32_t>(in.U32());
    };
    r.left = value();
    r.top = value();
    r.right = value();
    r.bottom = value();
  }
  return r;
}

// The rectangle argument of a call: null, or one of ReadRect's.
struct RectArg {
  VKR_RECT rect = {};
  bool given = false;
  const VKR_RECT* get() const { return given ? &rect : nullptr; }
};
inline RectArg ReadRectArg(FuzzInput& in, IMG_PAGE page) {
  RectArg a;
  a.given = in.U8() >= 0x30;
  if (a.given) a.rect = ReadRect(in, page);
  return a;
}

// The rectangle clipped to the page (null: the whole page); false when
// nothing is left.
inline bool ClipToPage(IMG_PAGE page, const VKR_RECT* rect, VKR_RECT* out) {
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  VKR_RECT r = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// A double: ordinary values of the range that matters, and NaN, the
// infinities, huge, tiny and negative zero.
inline double ReadDouble(FuzzInput& in, double low, double high) {
  const uint8_t kind = in.U8();
  if (kind < 0xA0) return low + (high - low) * (in.U16() / 65535.0);
  switch (kind % 12) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return 1e300;
    case 4: return -1e300;
    case 5: return std::numeric_limits<double>::denorm_min();
    case 6: return -0.0;
    case 7: return low;
    case 8: return high;
    case 9: return static_cast<double>(static_cast<int16_t>(in.U16()));
    case 10: return std::numeric_limits<double>::max();
    default: return in.F64();
  }
}

// A colour: the page's own colours often, anything else too.
inline uint32_t ReadColour(FuzzInput& in) {
  const uint8_t kind = in.U8();
  if (kind < 0x40) return 0x00FFFFFFu;
  if (kind < 0x60) return 0;
  return in.U32();
}

// ---- the call wrapper ---------------------------------------------------------

// The conditions a call runs under, read before it.
struct CallConditions {
  uint32_t faultAt = 0;  // the faultAt-th allocation from the call's start fails
  uint32_t stopAt = 0;   // the progress callback asks to stop at this tick
};

struct StopProbe {
  uint32_t ticks = 0;
  uint32_t stopAt = 0;
  static int VKR_CALL Proc(uint32_t, uint32_t, int64_t user) {
    StopProbe* self = reinterpret_cast<StopProbe*>(user);
    ++self->ticks;
    return self->stopAt && self->ticks >= self->stopAt ? 0 : 1;
  }
};

inline CallConditions ReadConditions(FuzzInput& in) {
  CallConditions c;
  const uint8_t b = in.U8();
  if (b >= 0xE0) c.faultAt = 1 + (b & 7);
  else if (b >= 0xD0) c.stopAt = 1 + (b & 7);
  return c;
}

// Runs one call on the pages under its conditions.  The callback goes on
// every page given (operations tick the callback of the page they change).
template <typename Call>
uint32_t RunUnder(const CallConditions& c, std::initializer_list<IMG_PAGE> pages, Call call) {
  StopProbe probe;
  probe.stopAt = c.stopAt;
  if (c.stopAt)
    for (IMG_PAGE p : pages) IMG_PageSetCallback(p, &StopProbe::Proc, reinterpret_cast<int64_t>(&probe));
  if (c.faultAt) VkrFaultArm(c.faultAt);
  const uint32_t st = call();
  VkrFaultArm(0);
  if (c.stopAt)
    for (IMG_PAGE p : pages) IMG_PageSetCallback(p, nullptr, 0);
  return st;
}

inline bool Disturbed(const CallConditions& c) { return c.faultAt != 0 || c.stopAt != 0; }

// The plain twins of the vector kernels give the same bytes: a successful
// call is repeated on a copy of the page taken before it (twin), with the
// plain loops forced by force(true) (force returns the previous setting and
// is given it back), and must give the same status and picture.
template <typename Force, typename Call>
uint32_t RunWithTwin(const CallConditions& c, IMG_PAGE page, IMG_PAGE twin, Force force, Call call) {
  const uint32_t st = RunUnder(c, {page}, [&] { return call(page); });
  if (twin && !IMG_FAILED(st)) {
    const bool previous = force(true);
    const uint32_t again = call(twin);
    force(previous);
    FUZZ_CHECK(again == st);
    const PageSnapshot a = TakeSnapshot(page), b = TakeSnapshot(twin);
    if (!b.SamePicture(a)) fprintf(stderr, "plain twin differs: %s\n", SnapshotDifferences(a, b).c_str());
    FUZZ_CHECK(b.SamePicture(a));
  }
  return st;
}

// A new page in memory with the page's size, format, palette and stored
// bytes (IMG_PageClone copies by colour: palette pages with repeated
// colours may come out renumbered).
inline IMG_PAGE ExactCopy(IMG_PAGE handle) {
  const PageRecord* page = PageFromHandle(handle);
  FUZZ_CHECK(page != nullptr);
  const PageDescriptor& d = page->d;
  IMG_PAGE copy = nullptr;
  FUZZ_CHECK(IMG_PageCreateNew(PageWidth(&d), PageHeight(&d), d.pixelFormat, 0, &copy) == 0 && copy);
  PageRecord* record = PageFromHandle(copy);
  FUZZ_CHECK(record != nullptr);
  PageDescriptor& c = record->d;
  memcpy(c.palette, d.palette, sizeof c.palette);
  c.bitmapInfo.biClrUsed = d.bitmapInfo.biClrUsed;
  c.bgColor = d.bgColor;
  DFrameBuffer* from = d.frameBuffer;
  DFrameBuffer* to = c.frameBuffer;
  const uint32_t w = from->GetWidth(), h = from->GetHeight();
  const size_t rowBytes = (static_cast<size_t>(w) * from->GetBPP() + 7) / 8;
  // Bands of whole rows, as many as both frame buffers' lock limits allow.
  uint32_t band = from->GetMaxRows(0) < to->GetMaxRows(0) ? from->GetMaxRows(0) : to->GetMaxRows(0);
  if (band == 0) band = 1;
  for (uint32_t y = 0; y < h; y += band) {
    const uint32_t rows = h - y < band ? h - y : band;
    const VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + rows)};
    DBitsData a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    FUZZ_CHECK(from->LockRect(&r, VKR_ACCESS_READ, &a) == 0 && a.bits);
    FUZZ_CHECK(to->LockRect(&r, VKR_ACCESS_WRITE, &b) == 0 && b.bits);
    for (uint32_t k = 0; k < rows; ++k)
      memcpy(b.bits + static_cast<ptrdiff_t>(k) * b.stride, a.bits + static_cast<ptrdiff_t>(k) * a.stride, rowBytes);
    to->UnlockRect(&b);
    from->UnlockRect(&a);
  }
  return copy;
}

// A copy of the page for RunWithTwin when the call runs undisturbed.
class Twin {
 public:
  Twin(IMG_PAGE page, const CallConditions& c) {
    if (Disturbed(c)) return;
    twin_ = ExactCopy(page);
    FUZZ_CHECK(TakeSnapshot(twin_).SamePicture(TakeSnapshot(page)));
  }
  ~Twin() {
    if (twin_) IMG_PageDestroy(twin_);
  }
  Twin(const Twin&) = delete;
  Twin& operator=(const Twin&) = delete;
  IMG_PAGE get() const { return twin_; }

 private:
  IMG_PAGE twin_ = nullptr;
};

// A failure without a fault or a stop is one of the argument statuses the
// operations state; with them, also out of memory, stopped and lock
// statuses.
inline void CheckFailureStatus(uint32_t st, const CallConditions& c) {
  if (!IMG_FAILED(st)) return;
  const bool argument = st == IMG_E_INVALIDARG || st == IMG_E_INVALIDFORMAT || st == IMG_E_INVALIDCOLOR ||
                        st == IMG_E_WRONGSTATE;
  if (!Disturbed(c)) FUZZ_CHECK(argument);
}

// The page after a call: a success leaves it valid; a failure leaves it as
// it was unless mayHaveChanged (an in-place operation stopped or failing a
// lock or allocation part way).
inline void CheckAfter(IMG_PAGE page, const PageSnapshot& before, uint32_t st, bool mayHaveChanged) {
  if (IMG_FAILED(st)) {
    if (mayHaveChanged) {
      CheckValidPage(page);
      return;
    }
    const PageSnapshot after = TakeSnapshot(page);
    if (after != before) fprintf(stderr, "changed: %s\n", SnapshotDifferences(before, after).c_str());
    FUZZ_CHECK(after == before);
    return;
  }
  CheckValidPage(page);
}

// Capability queries: the address of a format code in place of the page
// gets an answer (0, or the warning with the format to convert to written
// over the code), never a crash.
template <typename Call>
void QueryCodes(FuzzInput& in, Call call) {
  const uint8_t b = in.U8();
  uint32_t code = b < 0xF0 ? b % 10u : (b & 1 ? 0xFFFFu : 0x8000u);
  const uint32_t asked = code;
  const uint32_t st = call(reinterpret_cast<IMG_PAGE>(&code));
  FUZZ_CHECK(st == 0 || st == IMG_W_CONVERSION_NEEDED || IMG_FAILED(st));
  if (st != IMG_W_CONVERSION_NEEDED) FUZZ_CHECK(code == asked);
  else FUZZ_CHECK(code >= 1 && code <= 6);
}

}  // namespace fuzzops

#endif
