// Tone and colour adjustment on a fuzzed page (page_ops_support.h):
// brightness, contrast, gamma, the three at once, tables, histograms, auto
// contrast, hue / lightness / saturation and colour balance, with fuzzed
// rectangles, values (NaN, infinities, huge values), tables and counters.
//
// After the page, each call is: conditions, an operation byte, its
// arguments.  A failure leaves the page as it was, except that a call
// stopped or failing part way may have changed rows already (then only the
// page's validity is checked).  The histogram changes nothing, writes its
// counters only when it succeeds, and then counts every pixel of the
// clipped rectangle once.
#ifndef VKR_FUZZ_TONE_OPS_HARNESS_H
#define VKR_FUZZ_TONE_OPS_HARNESS_H

#include "filters/hls_rows.h"
#include "filters/tone_rows.h"
#include "fuzz/harness/page_ops_support.h"

namespace fuzztone {

using namespace fuzzops;

// A table of 256 bytes: null, the identity, the inverse, a constant, or
// bytes of the input repeated.
struct Table {
  uint8_t bytes[256];
  bool given = false;
  const uint8_t* get() const { return given ? bytes : nullptr; }
};

inline Table ReadTable(FuzzInput& in) {
  Table t;
  const uint8_t kind = in.U8();
  if (kind < 0x40) return t;
  t.given = true;
  size_t n = 0;
  const uint8_t* p = kind < 0xC0 ? in.Take(1 + in.U8() % 32, &n) : nullptr;
  const uint8_t constant = in.U8();
  for (int v = 0; v < 256; ++v) {
    if (n) t.bytes[v] = p[v % n];
    else if (kind < 0xD0) t.bytes[v] = static_cast<uint8_t>(v);
    else if (kind < 0xE0) t.bytes[v] = static_cast<uint8_t>(255 - v);
    else t.bytes[v] = constant;
  }
  return t;
}

inline int32_t ReadOffset(FuzzInput& in) {
  const uint8_t b = in.U8();
  if (b < 0xE0) return static_cast<int32_t>(in.U16() % 601) - 300;
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -256, 256, -255, 255, 0, -1};
  return b < 0xF8 ? kEdges[b & 7] : static_cast<int32_t>(in.U32());
}

// The plain loops of the tables and of the colour model, forced or not.
inline bool ForcePlain(bool plain) {
  const bool tables = TablesForcePlain(plain);
  const bool hls = HlsForcePlain(plain);
  return tables && hls;
}

inline void RunToneOps(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IMG_PAGE page = ReadPage(in, 4096);
  for (int calls = 0; calls < 10 && !in.empty(); ++calls) {
    const CallConditions c = ReadConditions(in);
    const uint8_t op = in.U8() % 11;
    const PageSnapshot before = TakeSnapshot(page);
    const Twin twin(page, c);
    auto run = [&](auto call) { return RunWithTwin(c, page, twin.get(), ForcePlain, call); };
    bool reader = false;
    uint32_t st = 0;
    switch (op) {
      case 0: {
        const RectArg r = ReadRectArg(in, page);
        const double red = ReadDouble(in, -300, 300), green = ReadDouble(in, -300, 300),
                     blue = ReadDouble(in, -300, 300);
        st = run([&](IMG_PAGE p) { return IMG_PageBrightness(p, red, green, blue, r.get()); });
        break;
      }
      case 1: {
        const RectArg r = ReadRectArg(in, page);
        const double red = ReadDouble(in, -0.5, 2.5), green = ReadDouble(in, -0.5, 2.5),
                     blue = ReadDouble(in, -0.5, 2.5);
        st = run([&](IMG_PAGE p) { return IMG_PageContrast(p, red, green, blue, r.get()); });
        break;
      }
      case 2: {
        const RectArg r = ReadRectArg(in, page);
        const double red = ReadDouble(in, -1, 9), green = ReadDouble(in, -1, 9), blue = ReadDouble(in, -1, 9);
        st = run([&](IMG_PAGE p) { return IMG_PageGammaCorrection(p, red, green, blue, r.get()); });
        break;
      }
      case 3: {
        const RectArg r = ReadRectArg(in, page);
        double v[9];
        for (int i = 0; i < 9; ++i) v[i] = i < 3 ? ReadDouble(in, -300, 300) : i < 6 ? ReadDouble(in, -0.5, 2.5)
                                                                                    : ReadDouble(in, -1, 9);
        st = run([&](IMG_PAGE p) {
          return IMG_PageCorrection(p, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], r.get());
        });
        break;
      }
      case 4: {
        const RectArg r = ReadRectArg(in, page);
        const Table t0 = ReadTable(in), t1 = ReadTable(in), t2 = ReadTable(in);
        st = run([&](IMG_PAGE p) { return IMG_PageFilterTable(p, r.get(), t0.get(), t1.get(), t2.get()); });
        break;
      }
      case 5: {
        const RectArg r = ReadRectArg(in, page);
        const uint8_t which = in.U8();
        std::vector<uint32_t> counters(4 * 256, 0x77777777u);
        uint32_t* slot[4];
        for (int i = 0; i < 4; ++i) slot[i] = which & (1 << i) ? &counters[i * 256] : nullptr;
        st = RunUnder(c, {page}, [&] { return IMG_PageGetHistogramm(page, r.get(), slot[0], slot[1], slot[2], slot[3]); });
        reader = true;
        if ((which & 15) == 0) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        VKR_RECT clip;
        const bool any = ClipToPage(page, r.get(), &clip);
        const uint64_t pixels = any ? static_cast<uint64_t>(clip.right - clip.left) * (clip.bottom - clip.top) : 0;
        for (int i = 0; i < 4; ++i) {
          if (!slot[i]) continue;
          uint64_t sum = 0;
          bool untouched = true;
          for (int v = 0; v < 256; ++v) {
            sum += slot[i][v];
            untouched = untouched && slot[i][v] == 0x77777777u;
          }
          if (IMG_FAILED(st)) FUZZ_CHECK(untouched);
          else FUZZ_CHECK(sum == pixels);
        }
        break;
      }
      case 6: {
        const RectArg r = ReadRectArg(in, page);
        st = run([&](IMG_PAGE p) { return IMG_PageAutoContrast(p, r.get()); });
        break;
      }
      case 7: {
        const RectArg r = ReadRectArg(in, page);
        const double hue = ReadDouble(in, -720, 720), light = ReadDouble(in, -1.2, 1.2),
                     sat = ReadDouble(in, -1.2, 1.2);
        st = run([&](IMG_PAGE p) { return IMG_PageAdjustHLS(p, r.get(), hue, light, sat); });
        // Single precision first: a huge double becomes an infinity.
        const bool finite = isfinite(static_cast<float>(hue)) && isfinite(static_cast<float>(light)) &&
                            isfinite(static_cast<float>(sat));
        if (!finite) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      case 8: {
        const RectArg r = ReadRectArg(in, page);
        const int32_t red = ReadOffset(in), green = ReadOffset(in), blue = ReadOffset(in);
        st = run([&](IMG_PAGE p) { return IMG_PageColorBalance(p, r.get(), red, green, blue); });
        break;
      }
      case 9: {  // the tone curve alone
        const double b = ReadDouble(in, -300, 300), k = ReadDouble(in, -0.5, 2.5), g = ReadDouble(in, -1, 9);
        const bool withTable = in.U8() >= 0x10;
        uint8_t table[257];
        memset(table, 0xA5, sizeof table);
        st = BuildToneTable(b, k, g, withTable ? table : nullptr);
        FUZZ_CHECK(st == (withTable ? 0u : IMG_E_INVALIDARG));
        FUZZ_CHECK(table[256] == 0xA5);
        // Rising or falling, never both: the curve is monotonic for any
        // values within the bounds (a NaN counts as no bound at all).
        if (withTable && isfinite(b) && isfinite(k) && isfinite(g)) {
          bool up = false, down = false;
          for (int v = 1; v < 256; ++v) {
            up = up || table[v] > table[v - 1];
            down = down || table[v] < table[v - 1];
          }
          FUZZ_CHECK(!(up && down));
        }
        reader = true;
        break;
      }
      default: {
        uint32_t counters[256];
        uint8_t table[256];
        for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v ^ 0x5A);
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageBrightness(q, 10, 10, 10, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageContrast(q, 1.5, 1, 1, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageGammaCorrection(q, 2, 2, 2, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageCorrection(q, 1, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterTable(q, nullptr, table, table, table); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageGetHistogramm(q, nullptr, counters, nullptr, nullptr, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageAutoContrast(q, nullptr); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageAdjustHLS(q, nullptr, 30, 0.1, 0.1); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageColorBalance(q, nullptr, 5, 5, 5); });
        reader = true;
        break;
      }
    }
    CheckFailureStatus(st, c);
    if (reader) FUZZ_CHECK(TakeSnapshot(page) == before);
    else CheckAfter(page, before, st, Disturbed(c));
  }
  FUZZ_CHECK(IMG_PageDestroy(page) == 0);
}

}  // namespace fuzztone

inline void RunToneOps(const uint8_t* data, size_t size) { fuzztone::RunToneOps(data, size); }

#endif
