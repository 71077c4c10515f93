// The BMP module on a 6000 x 4000 picture: decoding 24-bit, 8-bit and 8-bit
// run-length files from memory into a page, and writing the 24-bit page,
// next to the memory-bandwidth floor of the bytes each must move.
//
// Counters
//   x_floor   time of one operation / time of memcpy of (bytes read + bytes
//             written) / 2: the floor of the peer benchmark
//   MB_in     bytes of the file read (decode) or of the page read (encode)
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/photo_synth.h"
#include "core/page_life.h"
#include "core/parameter_set.h"
#include "core/runtime/progress.h"
#include "core/swap.h"
#include "formats/bmp/bmp_module.h"
#include "formats/format_module.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;

using Clock = std::chrono::steady_clock;

double FloorSeconds(size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    const Clock::time_point s = Clock::now();
    memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    t.push_back(std::chrono::duration<double>(Clock::now() - s).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file of the photo: 24 bits, 8-bit indices (the top bits of green and
// red, 64 gray-ish colours: long runs for run-length data) or their
// run-length encoding, or 4-bit run-length data of 16 such colours.
enum Kind { k24, kPal8, kRle8, kRle4 };

std::vector<uint8_t> MakeFile(Kind kind) {
  const std::vector<uint8_t> photo = SynthPhoto(kWidth, kHeight);
  const uint32_t bits = kind == k24 ? 24 : kind == kRle4 ? 4 : 8;
  const uint32_t stride = ((kWidth * bits + 31) / 32) * 4;
  const uint32_t colors = bits == 24 ? 0 : 1u << bits;
  std::vector<uint8_t> f(54 + 4 * colors, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 10, uint32_t(f.size()));
  Put32(f, 14, 40);
  Put32(f, 18, kWidth);
  Put32(f, 22, kHeight);
  f[26] = 1;
  f[28] = uint8_t(bits);
  Put32(f, 30, kind == kRle8 ? 1 : kind == kRle4 ? 2 : 0);
  Put32(f, 46, colors);
  for (uint32_t i = 0; i < colors; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = uint8_t(i);
  // One index per byte for the run-length encoders.
  std::vector<uint8_t> row(std::max<size_t>(stride, kWidth), 0), code(BmpRleRowBound(kWidth));
  for (uint32_t k = 0; k < kHeight; ++k) {
    const uint8_t* src = &photo[size_t(kHeight - 1 - k) * kWidth * 3];
    if (bits == 24) {
      memcpy(row.data(), src, size_t(kWidth) * 3);
    } else if (bits == 4) {
      for (uint32_t x = 0; x < kWidth; ++x) row[x] = uint8_t((src[3 * x + 1] >> 6) << 2 | (src[3 * x + 2] >> 6));
    } else {
      for (uint32_t x = 0; x < kWidth; ++x) row[x] = uint8_t((src[3 * x + 1] >> 5) << 3 | (src[3 * x + 2] >> 5));
    }
    if (kind == kRle8 || kind == kRle4) {
      size_t n = kind == kRle8 ? BmpEncodeRle8Row(row.data(), kWidth, code.data())
                               : BmpEncodeRle4Row(row.data(), kWidth, code.data());
      f.insert(f.end(), code.begin(), code.begin() + n);
    } else {
      f.insert(f.end(), row.begin(), row.begin() + stride);
    }
  }
  Put32(f, 2, uint32_t(f.size()));
  return f;
}

// Decodes the file from memory into a new page the way the loader does.
uint32_t Decode(std::vector<uint8_t>& file, PageRecord** out) {
  const FormatFunctions& fn = *Formats().Functions(0);
  DSIO* stream = nullptr;
  if (DFixedMemoryBlock_Create(&stream, file.data(), file.size(), VKR_ACCESS_READ) < 0) return IMG_E_OUTOFMEMORY;
  uint32_t st = 0;
  PageRecord* page = PageRecordNew(&st);
  void* h = nullptr;
  fn.Open(VKR_FMT_OPEN_READ, &h);
  uint32_t count = 0;
  fn.GetPageCount(h, stream, &count);
  st = fn.GetPageInfo(h, 0, stream, &page->d);
  DFrameBuffer* fb = nullptr;
  if (!VKR_FAILED(st)) fb = CreatePageFrameBuffer(page, PageWidth(&page->d), PageHeight(&page->d), PageBpp(&page->d), 4, &st);
  if (fb) {
    page->d.frameBuffer = fb;
    StepList steps;
    DCallbackImpl cb;
    st = fn.DecodePage(h, 0, stream, &page->d, &steps, &cb);
  }
  fn.Close(h);
  stream->Release();
  *out = page;
  return st;
}

void BM_BmpDecode(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  std::vector<uint8_t> file = MakeFile(kind);
  const size_t pageBytes = size_t(kWidth) * kHeight * (kind == k24 ? 3 : 1);
  double spent = 0;
  for (auto _ : state) {
    PageRecord* page = nullptr;
    const Clock::time_point t = Clock::now();
    const uint32_t st = Decode(file, &page);
    spent += std::chrono::duration<double>(Clock::now() - t).count();
    if (VKR_FAILED(st)) state.SkipWithError("decode failed");
    state.PauseTiming();
    PageRecordFree(page);
    state.ResumeTiming();
  }
  const double floor = FloorSeconds((file.size() + pageBytes) / 2);
  state.counters["x_floor"] = spent / double(state.iterations()) / floor;
  state.counters["MB_in"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_BmpDecode)->Arg(k24)->Arg(kPal8)->Arg(kRle8)->Arg(kRle4)->Unit(benchmark::kMillisecond)->UseRealTime();

struct PageRows {
  PageRecord* page;
  uint32_t next;
  static uint32_t VKR_CALL Fill(uint8_t* row, void* context) {
    PageRows* r = static_cast<PageRows*>(context);
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = 0;
    uint8_t* p = r->page->d.frameBuffer->LockRow(r->next++, VKR_ACCESS_READ, &bits, &st);
    if (!p) return st;
    memcpy(row, p, size_t(kWidth) * 3);
    return r->page->d.frameBuffer->UnlockRow(&bits);
  }
};

void BM_BmpEncode(benchmark::State& state) {
  std::vector<uint8_t> file = MakeFile(k24);
  PageRecord* page = nullptr;
  if (VKR_FAILED(Decode(file, &page))) state.SkipWithError("decode failed");
  page->d.formatParams->SetLong(kParamImageType, 16);
  std::vector<uint8_t> out(file.size() + 4096);
  const FormatFunctions& fn = *Formats().Functions(0);
  double spent = 0;
  for (auto _ : state) {
    const Clock::time_point t = Clock::now();
    DSIO* stream = nullptr;
    DFixedMemoryBlock_Create(&stream, out.data(), out.size(), VKR_ACCESS_READWRITE);
    void* h = nullptr;
    fn.Open(VKR_FMT_OPEN_WRITE, &h);
    PageRows rows{page, 0};
    PageDescriptor* prepared[1] = {&page->d};
    FMT_RowSourceProc sources[1] = {&PageRows::Fill};
    void* contexts[1] = {&rows};
    DCallbackImpl cb;
    if (VKR_FAILED(fn.WritePages(h, stream, prepared, sources, contexts, 1, &cb))) state.SkipWithError("write failed");
    fn.Close(h);
    stream->Release();
    spent += std::chrono::duration<double>(Clock::now() - t).count();
  }
  // The row source's copy is the saver's (the converter's), not counted in the floor.
  const double floor = FloorSeconds(file.size());
  state.counters["x_floor"] = spent / double(state.iterations()) / floor;
  state.counters["MB_in"] = double(file.size()) / 1e6;
  PageRecordFree(page);
}
BENCHMARK(BM_BmpEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {
// The frame buffer alone (a zero-filled 72 MB store in fresh memory): what a
// decode pays before the first pixel.
void BM_BmpFrameBufferOnly(benchmark::State& state) {
  for (auto _ : state) {
    DFrameBuffer* fb = DMemFrameBuffer_New();
    fb->InitStore(kWidth, kHeight, 24, 4);
    state.PauseTiming();
    fb->Release();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BmpFrameBufferOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
