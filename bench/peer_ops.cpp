// Peer-benchmark program: times the library's operations on the shared
// benchmark inputs, single-threaded (the rows named op@mt with a thread
// per processor, IMG_SetThreadCount 0), and prints one line per operation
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
  IMG_PAGE skewedText = nullptr;  // the deskew input (SkewedTextPage)
  IMG_PAGE framed = nullptr;   // the photo centred on a white 7000x5000 page (Framed)
  // Set by an operation to add to its note (what one run read, say).
  std::string detail;

  PeerContext() = default;
  PeerContext(const PeerContext&) = delete;
  PeerContext& operator=(const PeerContext&) = delete;
  ~PeerContext() {
    IMG_PageDestroy(photo24);
    IMG_PageDestroy(skewedText);
    IMG_PageDestroy(framed);
  }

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

// A raw 6000x4000 file (RGB or RGBA, top row first) loaded into a page of
// format (24 or 32 bits) through row locks, kept in *slot; null with
// ctx.error set on failure.
IMG_PAGE LoadRaw(PeerContext& ctx, const char* name, uint32_t format, IMG_PAGE* slot) {
  if (*slot) return *slot;
  const uint32_t w = 6000, h = 4000, n = format == IMG_PF_BGRA32 ? 4 : 3;
  FILE* f = fopen(ctx.Path(name).c_str(), "rb");
  if (!f) {
    ctx.error = std::string(name) + " missing";
    return nullptr;
  }
  IMG_PAGE page = nullptr;
  uint32_t st = IMG_PageCreateNew(w, h, format, 0, &page);
  std::vector<uint8_t> row(w * n);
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
      bits.bits[n * x] = row[n * x + 2];
      bits.bits[n * x + 1] = row[n * x + 1];
      bits.bits[n * x + 2] = row[n * x];
      if (n == 4) bits.bits[n * x + 3] = row[n * x + 3];
    }
    st = IMG_PageUnlockBlock(page, &bits);
  }
  fclose(f);
  if (IMG_FAILED(st)) {
    IMG_PageDestroy(page);
    ctx.error = std::string(name) + " page: status " + std::to_string(st);
    return nullptr;
  }
  return *slot = page;
}

// photo24.rgb as a 24-bit page.
IMG_PAGE Photo24(PeerContext& ctx) { return LoadRaw(ctx, "photo24.rgb", IMG_PF_BGR24, &ctx.photo24); }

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

// ---- free rotation, shear and deskew -----------------------------------------

// RGB(40, 80, 120) as a COLORREF (red in the low byte).
constexpr uint32_t kRotateBackground = 0x00785028u;

double OpRot30(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) {
    const uint32_t st = IMG_PageSetSwapParamsW(p, nullptr, 0, 0, 2);
    return IMG_FAILED(st) ? st : IMG_PageFreeRotate(p, 30.0, kRotateBackground, 1, 0);
  });
}

double OpRot30Nearest(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) {
    const uint32_t st = IMG_PageSetSwapParamsW(p, nullptr, 0, 0, 2);
    return IMG_FAILED(st) ? st : IMG_PageFreeRotate(p, 30.0, kRotateBackground, 0, 0);
  });
}

double OpShear20(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageShear(p, 20.0, 0, kRotateBackground, 1, 0); });
}

// A 2480 x 3508 gray page (A4 at 300 dpi) of text-like bars: lines of
// words 24 rows high, 50 apart, on white, running down to the right by
// 1.7 degrees.  Made once, outside the timer.
IMG_PAGE SkewedTextPage(PeerContext& ctx) {
  if (ctx.skewedText) return ctx.skewedText;
  const uint32_t w = 2480, h = 3508;
  IMG_PAGE page = nullptr;
  uint32_t st = IMG_PageCreateNew(w, h, IMG_PF_GRAY8, 0x00FFFFFFu, &page);
  const double m = 0.029679, margin = 200;  // tan 1.7 degrees
  for (uint32_t y = 0; y < h && !IMG_FAILED(st); ++y) {
    VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + 1)};
    DBitsData bits;
    st = IMG_PageLockBlock(page, &r, IMG_LOCK_WRITE, &bits);
    if (IMG_FAILED(st)) break;
    for (uint32_t x = 0; x < w; ++x) {
      const double line = y - x * m - margin;
      const int64_t k = line < 0 ? -1 : static_cast<int64_t>(line / 50);
      const uint32_t word = static_cast<uint32_t>((x / 37 + k * 5) % 9);
      const bool ink = k >= 0 && line - k * 50.0 < 24.0 && word != 0 && x > margin && x + margin < w &&
                       y + margin < h;
      bits.bits[x] = ink ? 20 : 255;
    }
    st = IMG_PageUnlockBlock(page, &bits);
  }
  if (IMG_FAILED(st)) {
    IMG_PageDestroy(page);
    ctx.error = "skewed text page: status " + std::to_string(st);
    return nullptr;
  }
  return ctx.skewedText = page;
}

double OpDeskew(PeerContext& ctx) {
  IMG_PAGE text = SkewedTextPage(ctx);
  if (!text) return -1;
  IMG_PAGE copy = nullptr;
  if (IMG_FAILED(IMG_PageClone(text, &copy, nullptr))) {
    ctx.error = "clone failed";
    return -1;
  }
  Stopwatch watch;
  const uint32_t st = IMG_PageDeskew(copy, 0x00FFFFFFu, 1, 0);
  const double ms = watch.ElapsedMs();
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(copy, &w, &h);
  IMG_PageDestroy(copy);
  if (IMG_FAILED(st) || w == 2480) {  // found straight: the detection failed
    ctx.error = IMG_FAILED(st) ? "status " + std::to_string(st) : "no skew found";
    return -1;
  }
  return ms;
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

// ---- tone and colour ---------------------------------------------------------

// Times a read-only operation on the photo page itself.
template <typename Op>
double OnPhoto(PeerContext& ctx, Op&& op) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  Stopwatch watch;
  const uint32_t st = op(photo);
  const double ms = watch.ElapsedMs();
  if (IMG_FAILED(st)) {
    ctx.error = "status " + std::to_string(st);
    return -1;
  }
  return ms;
}

double OpHist(PeerContext& ctx) {
  static uint32_t h[3][256];
  return OnPhoto(ctx, [](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, h[0], h[1], h[2], nullptr); });
}

double OpHistLum(PeerContext& ctx) {
  static uint32_t h[4][256];
  return OnPhoto(ctx, [](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, h[0], h[1], h[2], h[3]); });
}

double OpGamma(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageGammaCorrection(p, 2.0, 2.0, 2.0, nullptr); });
}

double OpAutoContrast(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageAutoContrast(p, nullptr); });
}

double OpHls30(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageAdjustHLS(p, nullptr, 30.0, 0.0, 0.2); });
}

double OpBalance(PeerContext& ctx) {
  return OnPhotoCopy(ctx, [](IMG_PAGE p) { return IMG_PageColorBalance(p, nullptr, 20, -10, 5); });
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
double TimeSaveAs(PeerContext& ctx, IMG_PAGE page, uint32_t format, uint32_t ityp, uint32_t comp,
                  const std::string& path) {
  IMG_IMAGE image = nullptr;
  IMG_PAGE copy = nullptr;
  if (!page || IMG_FAILED(IMG_ImageCreateEmpty(&image))) return -1;
  uint32_t st = IMG_ImageInsertPageCopy(image, 0, page);
  if (!IMG_FAILED(st)) st = IMG_ImageGetPage(image, 0, &copy);
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x464D5420u, format);  // 'FMT '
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

double TimeSave(PeerContext& ctx, IMG_PAGE page, uint32_t ityp, uint32_t comp, const std::string& path) {
  return TimeSaveAs(ctx, page, 0x424D5020u, ityp, comp, path);  // 'BMP '
}

double OpDecode(PeerContext& ctx) { return TimeLoad(ctx, ctx.Path("photo24.bmp")); }

// PNG and JPEG through the ft30png (libpng) and ft30jpg (libjpeg-turbo) plug-ins.
double OpPngDecode(PeerContext& ctx) { return TimeLoad(ctx, ctx.Path("photo24.png")); }
double OpPngEncode(PeerContext& ctx) {
  const double ms = TimeSaveAs(ctx, Photo24(ctx), 0x504E4720u, 16, 0, ctx.Path("out_ours.png"));  // 'PNG '
  FILE* f = fopen(ctx.Path("out_ours.png").c_str(), "rb");
  if (f) {
    fseek(f, 0, SEEK_END);
    ctx.detail = "; level 6, libpng's adaptive filters, " + std::to_string(ftell(f)) + " bytes";
    fclose(f);
  }
  return ms;
}
double OpJpegDecode(PeerContext& ctx) { return TimeLoad(ctx, ctx.Path("photo24.jpg")); }
double OpJpegEncodeQ90(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  IMG_IMAGE image = nullptr;
  IMG_PAGE copy = nullptr;
  if (IMG_FAILED(IMG_ImageCreateEmpty(&image))) return -1;
  uint32_t st = IMG_ImageInsertPageCopy(image, 0, photo);
  if (!IMG_FAILED(st)) st = IMG_ImageGetPage(image, 0, &copy);
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x464D5420u, 0x4A504547u);  // 'FMT ' 'JPEG'
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x49545950u, 16);          // 'ITYP'
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x5155414Cu, 90);          // 'QUAL'
  if (!IMG_FAILED(st)) st = IMG_PageSetFormatLongParameter(copy, 0x53554253u, 2);           // 'SUBS' 4:2:0
  double ms = -1;
  if (!IMG_FAILED(st)) {
    Stopwatch watch;
    st = IMG_ImageSaveToFileA(image, ctx.Path("out_ours.jpg").c_str(), 1);
    ms = watch.ElapsedMs();
  }
  IMG_ImageDestroy(image);
  if (IMG_FAILED(st)) {
    ctx.error = "save status " + std::to_string(st);
    return -1;
  }
  return ms;
}

// TIFF through the ft30tif plug-in (libtiff).
double OpTiffLzwDecode(PeerContext& ctx) { return TimeLoad(ctx, ctx.Path("photo24_lzw.tif")); }
double OpTiffLzwEncode(PeerContext& ctx) {
  return TimeSaveAs(ctx, Photo24(ctx), 0x54494646u, 16, 5, ctx.Path("out_ours.tif"));  // 'TIFF', 24-bit, LZW
}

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

// ---- colour statistics, channels, cropping ---------------------------------

double OpCountColors(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  uint32_t count = 0;
  Stopwatch watch;
  const uint32_t st = IMG_PageCountColors(photo, nullptr, &count);
  const double ms = watch.ElapsedMs();
  if (IMG_FAILED(st)) {
    ctx.error = "status " + std::to_string(st);
    return -1;
  }
  ctx.detail = "; " + std::to_string(count) + " colours";
  return ms;
}

double OpSplit3Hls(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  IMG_PAGE parts[3] = {nullptr, nullptr, nullptr};
  Stopwatch watch;
  const uint32_t st = IMG_PageSplit3(photo, &parts[0], &parts[1], &parts[2], 1);
  const double ms = watch.ElapsedMs();
  for (IMG_PAGE p : parts) IMG_PageDestroy(p);
  if (IMG_FAILED(st)) {
    ctx.error = "status " + std::to_string(st);
    return -1;
  }
  return ms;
}

// The photo at (500, 500) of a white 7000x5000 24-bit page (made once, not timed).
IMG_PAGE Framed(PeerContext& ctx) {
  if (ctx.framed) return ctx.framed;
  IMG_PAGE photo = Photo24(ctx), page = nullptr;
  if (!photo) return nullptr;
  uint32_t st = IMG_PageCreateNew(7000, 5000, IMG_PF_BGR24, 0x00FFFFFFu, &page);
  for (int32_t y = 0; y < 4000 && !IMG_FAILED(st); ++y) {
    const VKR_RECT from = {0, y, 6000, y + 1}, to = {500, 500 + y, 6500, 501 + y};
    DBitsData s, d;
    st = IMG_PageLockBlock(photo, &from, IMG_LOCK_READ, &s);
    if (IMG_FAILED(st)) break;
    st = IMG_PageLockBlock(page, &to, IMG_LOCK_WRITE, &d);
    if (!IMG_FAILED(st)) {
      memcpy(d.bits, s.bits, 6000 * 3);
      st = IMG_PageUnlockBlock(page, &d);
    }
    IMG_PageUnlockBlock(photo, &s);
  }
  if (IMG_FAILED(st)) {
    IMG_PageDestroy(page);
    ctx.error = "framed page: status " + std::to_string(st);
    return nullptr;
  }
  return ctx.framed = page;
}

int VKR_CALL CountRows(uint32_t, uint32_t, int64_t user) {
  ++*reinterpret_cast<uint32_t*>(static_cast<intptr_t>(user));
  return 1;
}

double OpFindCropBox(PeerContext& ctx) {
  IMG_PAGE page = Framed(ctx);
  if (!page) return -1;
  uint32_t rows = 0;  // one progress tick per row scanned
  IMG_PageSetCallback(page, CountRows, static_cast<int64_t>(reinterpret_cast<intptr_t>(&rows)));
  VKR_RECT box = {0, 0, 0, 0};
  Stopwatch watch;
  const uint32_t st = IMG_PageFindCropBox(page, &box, 0x00FFFFFFu, 0);
  const double ms = watch.ElapsedMs();
  IMG_PageSetCallback(page, nullptr, 0);
  if (IMG_FAILED(st)) {
    ctx.error = "status " + std::to_string(st);
    return -1;
  }
  const uint32_t whole = static_cast<uint32_t>(box.top + 1 + (5000 - box.bottom + 1));
  ctx.detail = "; box " + std::to_string(box.left) + "," + std::to_string(box.top) + "," + std::to_string(box.right) +
               "," + std::to_string(box.bottom) + "; rows read " + std::to_string(rows) + " of 5000: " +
               std::to_string(whole) + " whole, " + std::to_string(rows - whole) + " only outside the box (" +
               std::to_string(box.left + 7000 - box.right) + " of 7000 pixels)";
  return ms;
}

// ---- compositing -----------------------------------------------------------------

// fg32.rgba and bg32.rgba (RGBA, top row first) as 32-bit pages, loaded on
// first use (not timed) and released at exit.
struct CompositeInputs {
  IMG_PAGE fg32 = nullptr, bg32 = nullptr;
  ~CompositeInputs() {
    IMG_PageDestroy(fg32);
    IMG_PageDestroy(bg32);
  }
};
CompositeInputs g_composite;

IMG_PAGE Raw32(PeerContext& ctx, const char* name, IMG_PAGE* slot) {
  return LoadRaw(ctx, name, IMG_PF_BGRA32, slot);
}

// Times op on a copy of page (the copy is made outside the timer).
template <typename Op>
double OnCopy(PeerContext& ctx, IMG_PAGE page, Op&& op) {
  if (!page) return -1;
  IMG_PAGE copy = nullptr;
  if (IMG_FAILED(IMG_PageClone(page, &copy, nullptr))) {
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

double OpBlend(PeerContext& ctx) {
  IMG_PAGE fg = Raw32(ctx, "fg32.rgba", &g_composite.fg32);
  IMG_PAGE bg = Raw32(ctx, "bg32.rgba", &g_composite.bg32);
  if (!fg || !bg) return -1;
  return OnCopy(ctx, bg, [fg](IMG_PAGE p) { return IMG_PageAlphaPlace(p, nullptr, fg, 0, 0, 255, 4); });
}

double OpBlendMultiply(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  const VKR_RECT all = {0, 0, 6000, 4000};
  return OnCopy(ctx, photo, [photo, &all](IMG_PAGE p) { return IMG_PageBlend(p, &all, photo, 0, 0, 1, 0); });
}

double OpRop3E2(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  return OnCopy(ctx, photo, [photo](IMG_PAGE p) {
    return IMG_PageRop3(p, nullptr, photo, 0, 0, 0, nullptr, 0, 0, 0x00785028u, 0xE2, 0);
  });
}

double OpTile64(PeerContext& ctx) {
  IMG_PAGE photo = Photo24(ctx);
  if (!photo) return -1;
  IMG_PAGE tile = nullptr;
  const VKR_RECT corner = {0, 0, 64, 64};
  if (IMG_FAILED(IMG_PageClone(photo, &tile, &corner))) {
    ctx.error = "tile clone failed";
    return -1;
  }
  const double ms = OnCopy(ctx, photo, [tile](IMG_PAGE p) { return IMG_PageTile(p, nullptr, tile, nullptr, nullptr, 0); });
  IMG_PageDestroy(tile);
  return ms;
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

// ---- all cores -----------------------------------------------------------------

// op with a thread per processor (BENCH_MT_THREADS, when set, gives the
// count); the setting goes back to one thread after.
template <double (*Op)(PeerContext&)>
double AllCores(PeerContext& ctx) {
  const char* n = getenv("BENCH_MT_THREADS");
  if (IMG_FAILED(IMG_SetThreadCount(n && *n ? static_cast<uint32_t>(atoi(n)) : 0))) {
    ctx.error = "IMG_SetThreadCount failed";
    return -1;
  }
  const double ms = Op(ctx);
  IMG_SetThreadCount(1);
  return ms;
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
//   hist@lum        per-channel histograms and the luminance
//   autocontrast    each colour's used range stretched to 0..255
//   hls@30          hue +30 degrees, saturation +0.2
//   balance         colour balance red +20, green -10, blue +5
//   fill            whole page with one colour
//   invert          whole page
//   gray@inplace    24-bit page to gray in place (IMG_PageToGrayscale)
//   flip@h, flip@v  mirror left-right / upside down, in place
//   up2_cubic@nearest  nearest neighbour to 12000x8000
//   rot30@nearest   rot30 by nearest neighbour
//   shear20         horizontal shear by 20 degrees with the sub-pixel shift
//   deskew          a 2480x3508 gray page of text-like bars tilted by 1.7
//                   degrees (made here), detected and rotated back
//   count_colors    colours of the 24-bit photo
//   split3@hls      the photo into hue, lightness, saturation pages
//   find_crop_box   the photo's box on a white 7000x5000 page around it
//   blend@multiply  the photo multiplied with itself (IMG_PageBlend mode 1)
//   rop3@0xE2       raster operation 0xE2, the photo as source, a constant pattern
//   tile@64         a 64 x 64 corner of the photo tiled over the whole photo
//   blur@std        the built-in mean blur (3x3, divisor 9)
//   median@r7       median of radius 7 (15x15 window)
//   despeckle       radius 1, threshold 32
//   op@mt           op with a thread per processor (IMG_SetThreadCount 0);
//                   an operation that cannot split its work runs as on one
//                   thread
const PeerOp kOps[] = {
    {"decode", OpDecode, "IMG_ImageLoadA of photo24.bmp (decoded at once)"},
    {"encode", OpEncode, "IMG_ImageSaveToFileA, 24-bit BMP ('ITYP' 16)"},
    {"down4_box", OpDown4Box, "IMG_PageScale mode 1 (area average) to 1500x1000"},
    {"up2_cubic", OpUp2Cubic, "IMG_PageScale mode 2 (cubic B-spline) to 12000x8000, in memory"},
    {"rot90", OpRot90, "IMG_PageRotate 2 (a quarter turn clockwise)"},
    {"rot30", OpRot30, "IMG_PageFreeRotate 30, bilinear (12-bit weights), background RGB(40,80,120), in memory"},
    {"conv3", OpConv3, "IMG_PageFilterMatrix 3x3 -1 x8 around 9, divisor 1"},
    {"median3", OpMedian3, "IMG_PageFilterMedian radius 1 (low median: 4th of 9)"},
    {"median5", OpMedian5, "IMG_PageFilterMedian radius 2 (low median: 12th of 25)"},
    {"quant_fs", OpQuantFs, "IMG_PageReduceColors 256, dither 1 (octree, serpentine Floyd-Steinberg)"},
    {"quant_nodither", OpQuantNoDither, "IMG_PageReduceColors 256, dither 0 (octree)"},
    {"gray", OpGray, "IMG_PageConvertToFormat 3 (8-bit gray page)"},
    {"hist", OpHist, "IMG_PageGetHistogramm, red, green and blue (no luminance)"},
    {"gamma", OpGamma, "IMG_PageGammaCorrection 2.0 on all three colours, in place"},
    {"blend", OpBlend, "IMG_PageAlphaPlace opacity 255, flag 4 (fg32 over bg32 by its alpha), 32-bit result"},
    {"fill", OpFill, "IMG_PageFill, whole 24-bit page, RGB(40,80,120)"},
    {"invert", OpInvert, "IMG_PageInvert, whole 24-bit page"},
    {"decode@pal8", OpDecodePal8, "IMG_ImageLoadA of the photo at 256 colours, 8-bit BMP (24,001,078 bytes)"},
    {"decode@rle8", OpDecodeRle8, "IMG_ImageLoadA of the photo at 256 colours, 8-bit run-length BMP"},
    {"gray@inplace", OpGrayInPlace, "IMG_PageToGrayscale, whole 24-bit page, in place"},
    {"flip@h", OpFlipH, "IMG_PageFlip 0 (left and right), in place"},
    {"flip@v", OpFlipV, "IMG_PageFlip 1 (upside down), in place"},
    {"up2_cubic@nearest", OpUp2Nearest, "IMG_PageScale mode 0 (nearest) to 12000x8000, in memory"},
    {"png_decode", OpPngDecode, "IMG_ImageLoadA of photo24.png (ft30png, libpng)"},
    {"png_encode", OpPngEncode, "IMG_ImageSaveToFileA, 24-bit PNG"},
    {"jpeg_decode", OpJpegDecode, "IMG_ImageLoadA of photo24.jpg (ft30jpg, libjpeg-turbo, accurate integer IDCT, fancy upsampling)"},
    {"jpeg_encode@q90", OpJpegEncodeQ90, "IMG_ImageSaveToFileA, quality 90, 4:2:0, baseline, standard tables"},
    {"tiff_lzw_decode", OpTiffLzwDecode, "IMG_ImageLoadA of photo24_lzw.tif (ft30tif, libtiff)"},
    {"tiff_lzw_encode", OpTiffLzwEncode, "IMG_ImageSaveToFileA, 24-bit TIFF, LZW, horizontal predictor, default strips"},
    {"rot30@nearest", OpRot30Nearest, "IMG_PageFreeRotate 30, nearest neighbour, in memory"},
    {"shear20", OpShear20, "IMG_PageShear 20 horizontally with the 10-bit sub-pixel shift (7456x4000)"},
    {"deskew", OpDeskew, "IMG_PageDeskew of a 2480x3508 gray page of text bars tilted by 1.7 degrees, bilinear"},
    {"count_colors", OpCountColors, "IMG_PageCountColors, whole 24-bit photo (2 MB colour set)"},
    {"split3@hls", OpSplit3Hls, "IMG_PageSplit3 model 1 (HLS), three 8-bit gray pages in memory"},
    {"find_crop_box", OpFindCropBox, "IMG_PageFindCropBox, white, the photo centred on a 7000x5000 24-bit page"},
    {"hist@lum", OpHistLum, "IMG_PageGetHistogramm, red, green, blue and luminance"},
    {"autocontrast", OpAutoContrast, "IMG_PageAutoContrast, whole 24-bit page, in place"},
    {"hls@30", OpHls30, "IMG_PageAdjustHLS hue +30, lightness 0, saturation +0.2, in place"},
    {"balance", OpBalance, "IMG_PageColorBalance red +20, green -10, blue +5, in place"},
    {"blend@multiply", OpBlendMultiply, "IMG_PageBlend mode 1, the 24-bit photo into a copy of it"},
    {"rop3@0xE2", OpRop3E2, "IMG_PageRop3 0xE2, source the photo, pattern RGB(40,80,120), 24-bit"},
    {"tile@64", OpTile64, "IMG_PageTile of a 64x64 24-bit corner over the 6000x4000 photo"},
    {"blur@std", OpBlurStd, "IMG_PageFilterStdMatrix 0 (3x3 mean, divisor 9)"},
    {"median@r7", OpMedianR7, "IMG_PageFilterMedian radius 7 (15x15)"},
    {"despeckle", OpDespeckle, "IMG_PageFilterDespeckle (radius 1, threshold 32)"},
    {"gamma@mt", AllCores<OpGamma>, "gamma, a thread per processor"},
    {"blend@mt", AllCores<OpBlend>, "blend, a thread per processor"},
    {"gray@inplace@mt", AllCores<OpGrayInPlace>, "gray@inplace, a thread per processor"},
    {"hls@30@mt", AllCores<OpHls30>, "hls@30, a thread per processor"},
    {"balance@mt", AllCores<OpBalance>, "balance, a thread per processor"},
    {"blend@multiply@mt", AllCores<OpBlendMultiply>, "blend@multiply, a thread per processor"},
    {"rot90@mt", AllCores<OpRot90>, "rot90, a thread per processor"},
    {"conv3@mt", AllCores<OpConv3>, "conv3, a thread per processor"},
    {"blur@std@mt", AllCores<OpBlurStd>, "blur@std, a thread per processor"},
    {"rot30@mt", AllCores<OpRot30>, "rot30, a thread per processor"},
    {"rot30@nearest@mt", AllCores<OpRot30Nearest>, "rot30@nearest, a thread per processor"},
    {"decode@mt", AllCores<OpDecode>, "decode, a thread per processor"},
    {"encode@mt", AllCores<OpEncode>, "encode, a thread per processor"},
    {"down4_box@mt", AllCores<OpDown4Box>, "down4_box, a thread per processor"},
    {"up2_cubic@mt", AllCores<OpUp2Cubic>, "up2_cubic, a thread per processor"},
    {"median3@mt", AllCores<OpMedian3>, "median3, a thread per processor"},
    {"median5@mt", AllCores<OpMedian5>, "median5, a thread per processor"},
    {"quant_fs@mt", AllCores<OpQuantFs>, "quant_fs, a thread per processor"},
    {"quant_nodither@mt", AllCores<OpQuantNoDither>, "quant_nodither, a thread per processor"},
    {"gray@mt", AllCores<OpGray>, "gray, a thread per processor"},
    {"hist@mt", AllCores<OpHist>, "hist, a thread per processor"},
    {"fill@mt", AllCores<OpFill>, "fill, a thread per processor"},
    {"invert@mt", AllCores<OpInvert>, "invert, a thread per processor"},
    {"decode@pal8@mt", AllCores<OpDecodePal8>, "decode@pal8, a thread per processor"},
    {"decode@rle8@mt", AllCores<OpDecodeRle8>, "decode@rle8, a thread per processor"},
    {"flip@h@mt", AllCores<OpFlipH>, "flip@h, a thread per processor"},
    {"flip@v@mt", AllCores<OpFlipV>, "flip@v, a thread per processor"},
    {"up2_cubic@nearest@mt", AllCores<OpUp2Nearest>, "up2_cubic@nearest, a thread per processor"},
    {"png_decode@mt", AllCores<OpPngDecode>, "png_decode, a thread per processor"},
    {"png_encode@mt", AllCores<OpPngEncode>, "png_encode, a thread per processor"},
    {"jpeg_decode@mt", AllCores<OpJpegDecode>, "jpeg_decode, a thread per processor"},
    {"jpeg_encode@q90@mt", AllCores<OpJpegEncodeQ90>, "jpeg_encode@q90, a thread per processor"},
    {"tiff_lzw_decode@mt", AllCores<OpTiffLzwDecode>, "tiff_lzw_decode, a thread per processor"},
    {"tiff_lzw_encode@mt", AllCores<OpTiffLzwEncode>, "tiff_lzw_encode, a thread per processor"},
    {"shear20@mt", AllCores<OpShear20>, "shear20, a thread per processor"},
    {"deskew@mt", AllCores<OpDeskew>, "deskew, a thread per processor"},
    {"count_colors@mt", AllCores<OpCountColors>, "count_colors, a thread per processor"},
    {"split3@hls@mt", AllCores<OpSplit3Hls>, "split3@hls, a thread per processor"},
    {"find_crop_box@mt", AllCores<OpFindCropBox>, "find_crop_box, a thread per processor"},
    {"hist@lum@mt", AllCores<OpHistLum>, "hist@lum, a thread per processor"},
    {"autocontrast@mt", AllCores<OpAutoContrast>, "autocontrast, a thread per processor"},
    {"rop3@0xE2@mt", AllCores<OpRop3E2>, "rop3@0xE2, a thread per processor"},
    {"tile@64@mt", AllCores<OpTile64>, "tile@64, a thread per processor"},
    {"median@r7@mt", AllCores<OpMedianR7>, "median@r7, a thread per processor"},
    {"despeckle@mt", AllCores<OpDespeckle>, "despeckle, a thread per processor"},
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
  ctx.detail.clear();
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
  printf("%s\t%s\t%.2f\t%d\t%s%s\n", op.id, kPeer, Median(times), static_cast<int>(times.size()),
         op.note, ctx.detail.c_str());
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
