// Drawing benchmark (Windows, runs under Wine): the renderer against the
// library's own scaling and against GDI's transfer of the same bytes, and
// printing of a page larger than its lock limit.  One line per figure:
//   name<TAB>median_ms<TAB>reps
// then the ratios the renderer is held to.
//   vkr_gdi_bench [REPS]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bench/photo_synth.h"
#include "vkrlib30.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return 1000.0 * double(t.QuadPart) / double(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median of reps runs of fn (setup runs before each, untimed).
double Time(int reps, const std::function<void()>& setup, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    if (setup) setup();
    const double start = Now();
    fn();
    t.push_back(Now() - start);
  }
  return Median(t);
}

IMG_PAGE Photo(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb = SynthPhoto(w, h);
  const int32_t stride = int32_t(w * 3);  // a multiple of 4 for the sizes here
  IMG_PAGE page = nullptr;
  // Top row first: the first stored row of a negative stride is the last.
  IMG_PageCreateFromMemory(w, h, 5, rgb.data() + size_t(h - 1) * size_t(stride), -stride, uint32_t(rgb.size()), 0,
                           nullptr, &page);
  return page;
}

// A memory context over a 32-bit DIB section.
struct Target {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  Target(int w, int h) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? atoi(argv[1]) : 7;
  IMG_PAGE photo = Photo(6000, 4000);
  if (!photo) {
    fprintf(stderr, "no photo page\n");
    return 1;
  }

  // 1. Box reduction into a 1500 x 1000 window against IMG_PageScale to that size.
  Target window(1500, 1000);
  const VKR_RECT dest = {0, 0, 1500, 1000};
  const double drawBox = Time(reps, nullptr, [&] { IMG_PageDrawF(photo, window.dc, &dest, 0, 0, 6000, 4000, 0, 1); });
  IMG_PAGE copy = nullptr;
  const double scaleBox = Time(
      reps,
      [&] {
        if (copy) IMG_PageDestroy(copy);
        IMG_PageClone(photo, &copy, nullptr);
      },
      [&] { IMG_PageScale(copy, 1500, 1000, 1); });
  IMG_PageDestroy(copy);

  // 2. A 1:1 draw of a 1920 x 1080 region against SetDIBitsToDevice of the same bytes.
  const VKR_RECT region = {1000, 1000, 2920, 2080};
  IMG_PAGE part = nullptr;
  IMG_PageClone(photo, &part, &region);
  Target screen(1920, 1080);
  const double draw11 = Time(reps, nullptr, [&] { IMG_PageDraw(part, screen.dc, 0, 0, 1920, 1080, 0, 0, 0); });
  std::vector<uint8_t> bytes(size_t(1920) * 3 * 1080);
  {
    DBitsData b;
    const VKR_RECT all = {0, 0, 1920, 1080};
    IMG_PageLockBlock(part, &all, IMG_LOCK_READ, &b);
    for (int y = 0; y < 1080; ++y)
      memcpy(bytes.data() + size_t(y) * 5760, b.bits + intptr_t(y) * b.stride, 5760);
    IMG_PageUnlockBlock(part, &b);
  }
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1920, -1080, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const double gdi11 = Time(reps, nullptr, [&] {
    SetDIBitsToDevice(screen.dc, 0, 0, 1920, 1080, 0, 0, 0, 1080, bytes.data(), &info, DIB_RGB_COLORS);
    GdiFlush();
  });
  IMG_PageDestroy(part);

  // 3. Printing (banded StretchDIBits) of the photo swapped to a file whose
  // views hold far fewer rows than the page.
  Target paper(1500, 1000);
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  IMG_PageSetSwapParamsW(photo, dir, 0x100000, 0, 1);
  const uint32_t swapped = IMG_PageSwapToDisk(photo, 1);
  const double print = Time(reps, nullptr, [&] { IMG_PagePrint(photo, paper.dc, &dest, nullptr, 0); });

  printf("draw_box_6000x4000_to_1500x1000\t%.2f\t%d\n", drawBox, reps);
  printf("scale_down4_box\t%.2f\t%d\n", scaleBox, reps);
  printf("draw_1to1_1920x1080\t%.2f\t%d\n", draw11, reps);
  printf("setdibits_1920x1080\t%.2f\t%d\n", gdi11, reps);
  printf("print_swapped_6000x4000%s\t%.2f\t%d\n", IMG_FAILED(swapped) ? "_in_memory" : "", print, reps);
  printf("ratio draw_box / scale_down4_box\t%.2f\n", drawBox / scaleBox);
  printf("ratio draw_1to1 / setdibits\t%.2f\n", draw11 / gdi11);
  IMG_PageDestroy(photo);
  return 0;
}
