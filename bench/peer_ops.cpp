// Peer-benchmark program: times the library's operations on the shared
// benchmark inputs, single-threaded, and prints one line per operation
//
//     op<TAB>ours<TAB>median_ms<TAB>reps<TAB>note
//
// median_ms is NA for an operation the library does not have yet and FAIL
// when it fails.  It uses the library only through its public interface.
//
//   vkr_peer_ops WORKDIR REPS [OP...]
//
// WORKDIR holds photo24.bmp (6000x4000, 24-bit), fg32.bmp and bg32.bmp
// (32-bit with alpha) and their raw top-down copies photo24.rgb, fg32.rgba,
// bg32.rgba; outputs may be written there.  With OP arguments only those
// operations run.
//
// Repetition rule: one timed warm-up; if it took less than BENCH_SLOW_MS
// (2000) REPS more runs are timed and the warm-up discarded; below
// BENCH_VERY_SLOW_MS (8000) two more runs, median of three; else the warm-up
// alone.
//
// Adding an operation: write a function that performs it once on the inputs
// of the context and returns the milliseconds of the operation alone
// (Stopwatch around the call; loading inputs and checking results stay
// outside), or a negative value on failure; then put it into its row of
// kOps below.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "vkrlib30.h"

namespace {

struct PeerContext {
  std::string workdir;
  // Set by an operation to say why it failed.
  std::string error;
  // Inputs shared by several operations are loaded here on first use (not
  // timed) and released at the end.
  IMG_PAGE photo24 = nullptr;  // photo24.rgb as a 24-bit page (Photo24)

  PeerContext() = default;
  PeerContext(const PeerContext&) = delete;
  PeerContext& operator=(const PeerContext&) = delete;
  ~PeerContext() { IMG_PageDestroy(photo24); }

  std::string Path(const char* name) const { return workdir + "/" + name; }
};

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double ElapsedMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

using OpFn = double (*)(PeerContext&);

struct PeerOp {
  const char* id;
  OpFn run;          // null: not in the library yet
  const char* note;  // what is measured, printed in the note column
};

// ---- fill and invert -------------------------------------------------------

// photo24.rgb (RGB, top row first) loaded into a 24-bit page through row
// locks; null with ctx.error set on failure.
IMG_PAGE Photo24(PeerContext& ctx) {
  if (ctx.photo24) return ctx.photo24;
  const uint32_t w = 6000, h = 4000;
  FILE* f = fopen(ctx.Path("photo24.rgb").c_str(), "rb");
  if (!f) {
    ctx.error = "photo24.rgb missing";
    return nullptr;
  }
  IMG_PAGE page = nullptr;
  uint32_t st = IMG_PageCreateNew(w, h, IMG_PF_BGR24, 0, &page);
  std::vector<uint8_t> row(w * 3);
  for (uint32_t y = 0; y < h && !IMG_FAILED(st); ++y) {
    if (fread(row.data(), 1, row.size(), f) != row.size()) {
      st = IMG_E_BADFILEDATA;
      break;
    }
    VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + 1)};
    DBitsData bits;
    st = IMG_PageLockBlock(page, &r, IMG_LOCK_WRITE, &bits);
    if (IMG_FAILED(st)) break;
    for (uint32_t x = 0; x < w; ++x) {
      bits.bits[3 * x] = row[3 * x + 2];
      bits.bits[3 * x + 1] = row[3 * x + 1];
      bits.bits[3 * x + 2] = row[3 * x];
    }
    st = IMG_PageUnlockBlock(page, &bits);
  }
  fclose(f);
  if (IMG_FAILED(st)) {
    IMG_PageDestroy(page);
    ctx.error = "photo24 page: status " + std::to_string(st);
    return nullptr;
  }
  return ctx.photo24 = page;
}

// Times op on a copy of the photo page (the copy is made outside the timer).
template <typename Op>
double OnPhotoCopy(PeerContext& ctx, Op&& op) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  IMG_PAGE copy = nullptr;
  if (IMG_FAILED(IMG_PageClone(photo, &copy, nullptr))) {
    ctx.error = "clone failed";
    return -1;
  }
  Stopwatch watch;
  const uint32_t st = op(copy);
  const double ms = watch.ElapsedMs();
  IMG_PageDestroy(copy);
  if (IMG_FAILED(st)) {
    ctx.error = "status " + std::to_string(st);
    return -1;
  }
  return ms;
}

double OpFill(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageFill(p, nullptr, 0x00785028u, 0); });
}

double OpInvert(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageInvert(p, nullptr); });
}

// ---- scaling, turns and flips ----------------------------------------------

// The page's new frame buffers stay in memory (swap mode 2: only above
// 1 GiB to a file), as the peers' results do; the 288,000,000-byte result
// of a doubling is above the default swap threshold.
uint32_t ScaleInMemory(IMG_PAGE p, uint32_t w, uint32_t h, int32_t mode) {
  const uint32_t st = IMG_PageSetSwapParamsW(p, nullptr, 0, 0, 2);
  return IMG_FAILED(st) ? st : IMG_PageScale(p, w, h, mode);
}

double OpDown4Box(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return ScaleInMemory(p, 1500, 1000, 1); });
}

double OpUp2Cubic(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return ScaleInMemory(p, 12000, 8000, 2); });
}

double OpUp2Nearest(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return ScaleInMemory(p, 12000, 8000, 0); });
}

double OpRot90(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageRotate(p, 2); });
}

double OpFlipH(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageFlip(p, 0); });
}

double OpFlipV(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageFlip(p, 1); });
}

// ---- conversion and colour reduction ---------------------------------------

double OpQuantFs(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageReduceColors(p, 256, nullptr, 1); });
}

double OpQuantNoDither(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageReduceColors(p, 256, nullptr, 0); });
}

double OpGray(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageConvertToFormat(p, IMG_PF_GRAY8); });
}

double OpGrayInPlace(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageToGrayscale(p, nullptr); });
}

// ---- filters -------------------------------------------------------------------

// The new frame buffers (the convolution's result, the rank filters' padded
// copy) stay in memory, as the peers' results do.
template <typename Op>
double FilterInMemory(PeerContext& ctx, Op&& op) {
  return OnPhotoCopy(ctx, [&op](IMG_PAGE p) {
    const uint32_t st = IMG_PageSetSwapParamsW(p, nullptr, 0, 0, 2);
    return IMG_FAILED(st) ? st : op(p);
  });
}

double OpConv3(PeerContext& ctx) {
  static const int32_t sharpen[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
  const IMG_FilterMatrix m = {3, 1, 0, sharpen};
  return FilterInMemory(ctx, [&m](IMG_PAGE p) { return IMG_PageFilterMatrix(p, &m, 0); });
}

double OpBlurStd(PeerContext& ctx) {
  return FilterInMemory(ctx, [](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, 0); });
}

double OpMedian3(PeerContext& ctx) {
  return FilterInMemory(ctx, [](IMG_PAGE p) { return IMG_PageFilterMedian(p, 1, 0); });
}

double OpMedian5(PeerContext& ctx) {
  return FilterInMemory(ctx, [](IMG_PAGE p) { return IMG_PageFilterMedian(p, 2, 0); });
}

double OpMedianR7(PeerContext& ctx) {
  return FilterInMemory(ctx, [](IMG_PAGE p) { return IMG_PageFilterMedian(p, 7, 0); });
}

double OpDespeckle(PeerContext& ctx) {
  return FilterInMemory(ctx, [](IMG_PAGE p) { return IMG_PageFilterDespeckle(p, 0); });
}

// ---- BMP files ---------------------------------------------------------------

// Loads path into a new image and times the load alone (decoded at once).
double TimeLoad(PeerContext& ctx, const std::string& path) {
  IMG_IMAGE image = nullptr;
  if (IMG_FAILED(IMG_ImageCreateEmpty(&image))) {
    ctx.error = "no image";
    return -1;
  }
  Stopwatch watch;
  const uint32_t st = IMG_ImageLoadA(image, path.c_str(), 0);
  const double ms = watch.ElapsedMs();
  IMG_ImageDestroy(image);
  if (IMG_FAILED(st)) {
    ctx.error = "load status " + std::to_string(st);
    return -1;
  }
  return ms;
}

// Saves a copy of page to path as a BMP of image type ityp ('COMP' comp for
// the indexed types) and times the save alone.
double TimeSave(PeerContext& ctx, IMG_PAGE page, uint32_t ityp, uint32_t comp, const std::string& path) {
  IMG_IMAGE image = nullptr;
  IMG_PAGE copy = nullptr;
  if (!page || IMG_FAILED(IMG_ImageCreateEmpty(&image))) return -1;
  uint32_t st = IMG_ImageInsertPageCopy(image, 0, page);
  if (!IMG_FAILED(st)) st = IMG_ImageGetPage(image, 0, &copy);
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x464D5420u, 0x424D5020u);  // 'FMT ' 'BMP '
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x49545950u, ityp);        // 'ITYP'
  if (!IMG_FAILED(st) && comp) st = IMG_PageSetFormatLongParameter(copy, 0x434F4D50u, comp);  // 'COMP'
  double ms = -1;
  if (!IMG_FAILED(st)) {
    Stopwatch watch;
    st = IMG_ImageSaveToFileA(image, path.c_str(), 1);
    ms = watch.ElapsedMs();
  }
  IMG_ImageDestroy(image);
  if (IMG_FAILED(st)) {
    ctx.error = "save status " + std::to_string(st);
    return -1;
  }
  return ms;
}

double OpDecode(PeerContext& ctx) { return TimeLoad(ctx, ctx.Path("photo24.bmp")); }

double OpEncode(PeerContext& ctx) { return TimeSave(ctx, Photo24(ctx), 16, 0, ctx.Path("out_ours.bmp")); }

// The photo reduced to 256 colours without dithering, written once (outside
// every timer) as vkr_pal8.bmp (uncompressed) and vkr_rle8.bmp (run-length).
bool IndexedInputs(PeerContext& ctx) {
  static bool made = false;
  if (made) return true;
  IMG_PAGE photo = Photo24(ctx), copy = nullptr;
  if (!photo || IMG_FAILED(IMG_PageClone(photo, &copy, nullptr))) return false;
  bool ok = !IMG_FAILED(IMG_PageReduceColors(copy, 256, nullptr, 0)) &&
            TimeSave(ctx, copy, 9, 1, ctx.Path("vkr_pal8.bmp")) >= 0 &&
            TimeSave(ctx, copy, 9, 32773, ctx.Path("vkr_rle8.bmp")) >= 0;
  IMG_PageDestroy(copy);
  if (!ok && ctx.error.empty()) ctx.error = "indexed inputs";
  return made = ok;
}

double OpDecodePal8(PeerContext& ctx) {
  return IndexedInputs(ctx) ? TimeLoad(ctx, ctx.Path("vkr_pal8.bmp")) : -1;
}

double OpDecodeRle8(PeerContext& ctx) {
  return IndexedInputs(ctx) ? TimeLoad(ctx, ctx.Path("vkr_rle8.bmp")) : -1;
}

// Geometry and parameters of each operation, as the peers run them:
//   decode          photo24.bmp into a page
//   encode          that page to a BMP file
//   decode@pal8     the photo at 256 colours (no dithering), 8-bit BMP
//   decode@rle8     the same, run-length encoded
//   down4_box       area average to 1500x1000
//   up2_cubic       cubic B-spline to 12000x8000
//   rot90           quarter turn
//   rot30           30 degrees onto the expanded 7196x6464 canvas, RGB(40,80,120)
//   conv3           sharpen kernel -1 x8 / 9 (centre 17), 3x3
//   median3/median5 median over 3x3 / 5x5
//   quant_fs        to 256 colours with Floyd-Steinberg
//   quant_nodither  to 256 colours without dithering
//   gray            to 8-bit gray
//   hist            per-channel histogram
//   gamma           gamma 2.0: out = 255 (in/255)^(1/2)
//   blend           fg32 source-over bg32
//   fill            whole page with one colour
//   invert          whole page
//   gray@inplace    24-bit page to gray in place (IMG_PageToGrayscale)
//   flip@h, flip@v  mirror left-right / upside down, in place
//   up2_cubic@nearest  nearest neighbour to 12000x8000
//   blur@std        the built-in mean blur (3x3, divisor 9)
//   median@r7       median of radius 7 (15x15 window)
//   despeckle       radius 1, threshold 32
const PeerOp kOps[] = {
    {"decode", OpDecode, "IMG_ImageLoadA of photo24.bmp (decoded at once)"},
    {"encode", OpEncode, "IMG_ImageSaveToFileA, 24-bit BMP ('ITYP' 16)"},
    {"down4_box", OpDown4Box, "IMG_PageScale mode 1 (area average) to 1500x1000"},
    {"up2_cubic", OpUp2Cubic, "IMG_PageScale mode 2 (cubic B-spline) to 12000x8000, in memory"},
    {"rot90", OpRot90, "IMG_PageRotate 2 (a quarter turn clockwise)"},
    {"rot30", nullptr, ""},
    {"conv3", OpConv3, "IMG_PageFilterMatrix 3x3 -1 x8 around 9, divisor 1"},
    {"median3", OpMedian3, "IMG_PageFilterMedian radius 1 (low median: 4th of 9)"},
    {"median5", OpMedian5, "IMG_PageFilterMedian radius 2 (low median: 12th of 25)"},
    {"quant_fs", OpQuantFs, "IMG_PageReduceColors 256, dither 1 (octree, serpentine Floyd-Steinberg)"},
    {"quant_nodither", OpQuantNoDither, "IMG_PageReduceColors 256, dither 0 (octree)"},
    {"gray", OpGray, "IMG_PageConvertToFormat 3 (8-bit gray page)"},
    {"hist", nullptr, ""},
    {"gamma", nullptr, ""},
    {"blend", nullptr, ""},
    {"fill", OpFill, "IMG_PageFill, whole 24-bit page, RGB(40,80,120)"},
    {"invert", OpInvert, "IMG_PageInvert, whole 24-bit page"},
    {"decode@pal8", OpDecodePal8, "IMG_ImageLoadA of the photo at 256 colours, 8-bit BMP (24,001,078 bytes)"},
    {"decode@rle8", OpDecodeRle8, "IMG_ImageLoadA of the photo at 256 colours, 8-bit run-length BMP"},
    {"gray@inplace", OpGrayInPlace, "IMG_PageToGrayscale, whole 24-bit page, in place"},
    {"flip@h", OpFlipH, "IMG_PageFlip 0 (left and right), in place"},
    {"flip@v", OpFlipV, "IMG_PageFlip 1 (upside down), in place"},
    {"up2_cubic@nearest", OpUp2Nearest, "IMG_PageScale mode 0 (nearest) to 12000x8000, in memory"},
    {"blur@std", OpBlurStd, "IMG_PageFilterStdMatrix 0 (3x3 mean, divisor 9)"},
    {"median@r7", OpMedianR7, "IMG_PageFilterMedian radius 7 (15x15)"},
    {"despeckle", OpDespeckle, "IMG_PageFilterDespeckle (radius 1, threshold 32)"},
};

const char kPeer[] = "ours";

double EnvMs(const char* name, double fallback) {
  const char* s = getenv(name);
  return s && *s ? atof(s) : fallback;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void PrintFail(const PeerOp& op, const PeerContext& ctx) {
  std::string note = op.note;
  if (!ctx.error.empty()) note += (note.empty() ? "" : "; ") + ctx.error;
  printf("%s\t%s\tFAIL\t0\t%s\n", op.id, kPeer, note.c_str());
  fflush(stdout);
}

void RunOp(const PeerOp& op, PeerContext& ctx, int reps) {
  if (!op.run) {
    printf("%s\t%s\tNA\t0\tnot in the library yet\n", op.id, kPeer);
    fflush(stdout);
    return;
  }
  const double slow = EnvMs("BENCH_SLOW_MS", 2000), verySlow = EnvMs("BENCH_VERY_SLOW_MS", 8000);
  ctx.error.clear();
  std::vector<double> times;
  double warm = op.run(ctx);
  if (warm < 0) return PrintFail(op, ctx);
  int more = reps;
  if (warm >= slow) {
    times.push_back(warm);
    more = warm < verySlow ? 2 : 0;
  }
  for (int i = 0; i < more; i++) {
    double t = op.run(ctx);
    if (t < 0) return PrintFail(op, ctx);
    times.push_back(t);
  }
  printf("%s\t%s\t%.2f\t%d\t%s\n", op.id, kPeer, Median(times), static_cast<int>(times.size()),
         op.note);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s WORKDIR REPS [OP...]\n", argv[0]);
    return 2;
  }
  PeerContext ctx;
  ctx.workdir = argv[1];
  int reps = atoi(argv[2]);
  reps = std::max(1, std::min(reps, 63));

  for (const PeerOp& op : kOps) {
    bool wanted = argc == 3;
    for (int i = 3; i < argc && !wanted; i++) wanted = strcmp(argv[i], op.id) == 0;
    if (wanted) RunOp(op, ctx, reps);
  }
  return 0;
}
