// Channels, colour statistics and cropping on two fuzzed pages
// (page_ops_support.h): counting colours, the gray test, reading, writing,
// filling, inverting, copying and permuting channels, splitting into three
// gray pages, cropping and finding the crop box, with fuzzed rectangles,
// positions, channel numbers, modes and colours.
//
// After the two pages, each call is: conditions, an operation byte, its
// arguments.  The readers leave the pages exactly as they were; a failure
// leaves them as they were, except that a fill, invert, copy or swap
// stopped or failing part way may have changed rows already (then only the
// page's validity is checked).  Results are checked where the contract
// states them: counts within the pixels counted, a crop to the clipped
// rectangle, a crop box inside the page, three gray pages of the page's
// size or none.
#ifndef VKR_FUZZ_CHANNEL_OPS_HARNESS_H
#define VKR_FUZZ_CHANNEL_OPS_HARNESS_H

#include "fuzz/harness/page_ops_support.h"

namespace fuzzchannels {

using namespace fuzzops;

// Bytes below 0xF0 give 0 to 4, so 4, the first number past the valid channels, turns up often:
// 0x0E is 14, and 14 % 5 is 4. The other bytes take a raw 32-bit number.
inline uint32_t ReadChannel(FuzzInput& in) {
  const uint8_t b = in.U8();
  return b < 0xF0 ? b % 5 : in.U32();
}

// A coordinate: inside the page mostly, around and far outside too.
inline uint32_t ReadCoordinate(FuzzInput& in, uint32_t extent) {
  const uint8_t b = in.U8();
  // The modulus reaches two positions past the last valid one: with an extent of 10 the result is
  // 0 to 11, and 10 and 11 lie outside the page.
  if (b < 0xE0) return in.U8() % (extent + 2);
  return b & 1 ? 0xFFFFFFFFu : in.U32();
}

// Owns two pages for the length of one input and runs calls on them. A page changed by one call is
// the starting point of the next, so an operation also meets what earlier ones left behind.
class Program {
 public:
  explicit Program(FuzzInput& in) : in_(in) {}
  ~Program() {
    for (IMG_PAGE p : pages_)
      if (p) IMG_PageDestroy(p);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Run() {
    pages_[0] = ReadPage(in_, 4096);
    pages_[1] = ReadPage(in_, 1024);
    // Twelve calls at most keep a run short, however long the input is.
    for (int calls = 0; calls < 12 && !in_.empty(); ++calls) Step();
  }

 private:
  void Step() {
    const CallConditions c = ReadConditions(in_);
    const uint8_t op = in_.U8();
    // The top bit picks the page and the whole byte picks the operation, so the two are linked:
    // 0x80 means the second page and, as 128 % 12 is 8, a split.
    const int which = op >> 7;
    IMG_PAGE page = pages_[which], other = pages_[1 - which];
    uint32_t w = 0, h = 0, format = 0;
    IMG_PageGetSize(page, &w, &h);
    IMG_PageGetFormat(page, &format);
    const PageSnapshot before = TakeSnapshot(page), otherBefore = TakeSnapshot(other);
    // These flags choose the checks after the switch. An operation that sets neither (set channel,
    // split, crop) must leave the page as it was on any failure, even under disturbing conditions.
    bool reader = false, inPlace = false;
    uint32_t st = 0;
    switch (op % 12) {
      case 0: {
        const RectArg r = ReadRectArg(in_, page);
        const bool withCount = in_.U8() >= 0x10;
        // A recognisable start value: a success that never stores a count leaves a number far
        // above the pixels of a small page, and the bound below catches it.
        uint32_t count = 0x77777777u;
        st = RunUnder(c, {page}, [&] { return IMG_PageCountColors(page, r.get(), withCount ? &count : nullptr); });
        reader = true;
        if (!withCount) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        VKR_RECT clip;
        if (!IMG_FAILED(st)) {
          const bool any = ClipToPage(page, r.get(), &clip);
          // A rectangle that misses the page leaves nothing to count, so only 0 passes. One
          // clipped to 3 by 2 pixels must give 1 to 6.
          const uint64_t pixels = any ? static_cast<uint64_t>(clip.right - clip.left) * (clip.bottom - clip.top) : 0;
          FUZZ_CHECK(count <= pixels && (pixels == 0 || count >= 1));
          // Gray with alpha has 65536 possible byte pairs, yet the limit stays 256: alpha must not
          // make two equal grays count as different colours.
          if (format <= IMG_PF_GRAYA16) FUZZ_CHECK(count <= (format == IMG_PF_MONO ? 2u : 256u));
        }
        break;
      }
      case 1: {
        const bool withResult = in_.Bit();
        uint32_t result = 0x77;
        st = RunUnder(c, {page}, [&] { return IMG_PageIsGrayscale(page, withResult ? &result : nullptr); });
        reader = true;
        if (!IMG_FAILED(st) && withResult) {
          FUZZ_CHECK(result == 0 || result == 1);
          if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) FUZZ_CHECK(result == 1);
        }
        break;
      }
      case 2: {
        const uint32_t x = ReadCoordinate(in_, w), y = ReadCoordinate(in_, h), channel = ReadChannel(in_);
        const bool withValue = in_.U8() >= 0x10;
        uint32_t value = 0x7777;
        st = RunUnder(c, {page}, [&] {
          return IMG_PageGetChannel(page, x, y, channel, withValue ? &value : nullptr);
        });
        reader = true;
        if (!withValue) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        // A read outside the page may succeed, but must then give 255. The start value 0x7777 is
        // above 255, so a value never stored fails too.
        if (!IMG_FAILED(st) && withValue) FUZZ_CHECK(value <= 255 && ((x < w && y < h) || value == 255));
        break;
      }
      case 3: {
        const uint32_t x = ReadCoordinate(in_, w), y = ReadCoordinate(in_, h), channel = ReadChannel(in_);
        const uint8_t value = in_.U8();
        st = RunUnder(c, {page}, [&] { return IMG_PageSetChannel(page, x, y, channel, value); });
        if (channel > 3) FUZZ_CHECK(IMG_FAILED(st));
        // Read back only inside the page: outside it a successful read gives 255, whatever was
        // written. The read is made directly, not under the call's conditions.
        if (!IMG_FAILED(st) && x < w && y < h) {
          uint32_t got = 0;
          FUZZ_CHECK(IMG_PageGetChannel(page, x, y, channel, &got) == 0 && got == value);
        }
        break;
      }
      case 4: {
        const RectArg r = ReadRectArg(in_, page);
        const uint32_t channel = ReadChannel(in_);
        const uint8_t value = in_.U8();
        st = RunUnder(c, {page}, [&] { return IMG_PageFillChannel(page, r.get(), channel, value); });
        inPlace = true;
        if (channel > 3) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      case 5: {
        const RectArg r = ReadRectArg(in_, page);
        const uint32_t channel = ReadChannel(in_);
        st = RunUnder(c, {page}, [&] { return IMG_PageInvertChannel(page, channel, r.get()); });
        inPlace = true;
        if (channel > 3) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      case 6: {
        // A quarter of the byte values copy within one page, where source and destination rows can
        // overlap.
        const bool self = in_.U8() < 0x40;
        IMG_PAGE source = self ? page : other;
        const uint32_t dc = ReadChannel(in_), sc = ReadChannel(in_);
        const RectArg r = ReadRectArg(in_, page);
        const bool withPosition = in_.U8() >= 0x40;
        VKR_POINT at;
        // Gives -8 to 71, so the destination may start left of or above the page, or beyond a
        // small one.
        at.x = static_cast<int32_t>(in_.U8() % 80) - 8;
        at.y = static_cast<int32_t>(in_.U8() % 80) - 8;
        if (in_.U8() >= 0xF0) {
          at.x = static_cast<int32_t>(in_.U32());
          at.y = static_cast<int32_t>(in_.U32());
        }
        st = RunUnder(c, {page, source}, [&] {
          return IMG_PageCopyChannel(page, dc, source, sc, r.get(), withPosition ? &at : nullptr);
        });
        inPlace = true;
        if (dc > 3 || sc > 3) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      case 7: {
        const uint32_t mode = in_.U8() < 0xF0 ? in_.U8() % 7 : in_.U32();
        st = RunUnder(c, {page}, [&] { return IMG_PageSwapChannels(page, mode); });
        inPlace = true;
        break;
      }
      case 8: Split(c, page, &st); break;
      case 9: {
        const RectArg r = ReadRectArg(in_, page);
        VKR_RECT clip;
        // Clipped before the call, because the crop changes the page's size. On a page 10 wide,
        // columns 6 to 20 clip to 6 to 10, a width of 4; against the cropped page the same
        // rectangle would be empty.
        const bool any = ClipToPage(page, r.get(), &clip);
        st = RunUnder(c, {page}, [&] { return IMG_PageCrop(page, r.get()); });
        if (r.given && !any) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        if (!IMG_FAILED(st)) {
          uint32_t nw = 0, nh = 0;
          IMG_PageGetSize(page, &nw, &nh);
          if (r.given) {
            FUZZ_CHECK(nw == static_cast<uint32_t>(clip.right - clip.left) &&
                       nh == static_cast<uint32_t>(clip.bottom - clip.top));
          } else {
            // Without a rectangle the crop covers the whole page, so success must change nothing.
            FUZZ_CHECK(TakeSnapshot(page) == before);
          }
        }
        break;
      }
      case 10: {
        const bool withResult = in_.U8() >= 0x10;
        const uint32_t colour = ReadColour(in_), flags = in_.U8() < 0xF0 ? in_.U8() % 4 : in_.U32();
        VKR_RECT box = {-7, -7, -7, -7};
        st = RunUnder(c, {page}, [&] { return IMG_PageFindCropBox(page, withResult ? &box : nullptr, colour, flags); });
        reader = true;
        if (!withResult) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        // The strict comparisons demand at least one pixel in every box reported, and the start
        // value of -7 fails if a side was not written.
        if (!IMG_FAILED(st) && withResult)
          FUZZ_CHECK(box.left >= 0 && box.top >= 0 && box.left < box.right && box.top < box.bottom &&
                     box.right <= static_cast<int32_t>(w) && box.bottom <= static_cast<int32_t>(h));
        break;
      }
      default: {
        const uint32_t channel = ReadChannel(in_);
        uint32_t count = 0, value = 0, result = 0;
        IMG_PAGE first = nullptr;
        VKR_RECT box;
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageCountColors(q, nullptr, &count); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageIsGrayscale(q, &result); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageGetChannel(q, 0, 0, channel, &value); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageSetChannel(q, 0, 0, channel, 1); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageFillChannel(q, nullptr, channel, 1); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageInvertChannel(q, channel, nullptr); });
        // The real page is the source here and the destination in the next call. Both count as
        // reading, so even as destination it must come out unchanged.
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageCopyChannel(q, channel, page, 0, nullptr, nullptr); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageCopyChannel(page, channel, q, 0, nullptr, nullptr); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageSwapChannels(q, 1); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageSplit3(q, &first, nullptr, nullptr, 0); });
        FUZZ_CHECK(first == nullptr);
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageCrop(q, nullptr); });
        QueryCodes(in_, [&](IMG_PAGE q) { return IMG_PageFindCropBox(q, &box, 0, 0); });
        reader = true;
        break;
      }
    }
    CheckFailureStatus(st, c);
    if (reader) {
      // Readers change nothing, whatever their status.
      FUZZ_CHECK(TakeSnapshot(page) == before);
    } else {
      // The looser check needs both an operation that works in place and conditions that can
      // disturb it; either one alone still demands an unchanged page after a failure.
      CheckAfter(page, before, st, inPlace && Disturbed(c));
    }
    FUZZ_CHECK(TakeSnapshot(other) == otherBefore);  // a source is only read
  }

  // Bits 0 to 2 of the first byte choose which outputs are requested, and bits 3 and 4 together
  // make the first two share an address: 0x1B passes a, a and null, which must be refused.
  void Split(const CallConditions& c, IMG_PAGE page, uint32_t* st) {
    const uint8_t outs = in_.U8();
    const uint32_t model = in_.U8() < 0xF0 ? in_.U8() % 6 : in_.U32();
    // Non-null markers, so that a slot set to null by the call can be told from one it never
    // touched.
    IMG_PAGE a = reinterpret_cast<IMG_PAGE>(0x11), b = reinterpret_cast<IMG_PAGE>(0x22),
             d = reinterpret_cast<IMG_PAGE>(0x33);
    IMG_PAGE* slots[3] = {outs & 1 ? &a : nullptr, outs & 2 ? &b : nullptr, outs & 4 ? &d : nullptr};
    if ((outs & 0x18) == 0x18 && slots[0] && slots[1]) slots[1] = slots[0];  // two at one address
    *st = RunUnder(c, {page}, [&] { return IMG_PageSplit3(page, slots[0], slots[1], slots[2], model); });
    const bool aliased = slots[0] && slots[0] == slots[1];
    if (!slots[0] && !slots[1] && !slots[2]) FUZZ_CHECK(*st == IMG_E_INVALIDARG);
    if (aliased || model > 4) FUZZ_CHECK(*st == IMG_E_INVALIDARG);
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    for (int i = 0; i < 3; ++i) {
      // With a shared address the second slot is the same variable as the first, already checked.
      if (!slots[i] || (i == 1 && aliased)) continue;
      IMG_PAGE out = *slots[i];
      if (IMG_FAILED(*st)) {
        // The stated result of a failure: null, or the slot untouched when
        // the arguments were refused before any output was looked at.
        FUZZ_CHECK(out == nullptr || *st == IMG_E_INVALIDARG);
        continue;
      }
      FUZZ_CHECK(out != nullptr);
      CheckValidPage(out);
      uint32_t f = 0, ow = 0, oh = 0;
      IMG_PageGetFormat(out, &f);
      IMG_PageGetSize(out, &ow, &oh);
      FUZZ_CHECK(f == IMG_PF_GRAY8 && ow == w && oh == h);
      // Each page returned belongs to the caller, so it is destroyed here, on its own and before
      // the next call.
      FUZZ_CHECK(IMG_PageDestroy(out) == 0);
    }
  }

  FuzzInput& in_;
  // Null until read, so the destructor can skip a page that was never made.
  IMG_PAGE pages_[2] = {nullptr, nullptr};
};

}  // namespace fuzzchannels

inline void RunChannelOps(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fuzzchannels::Program p(in);
  p.Run();
}

#endif
