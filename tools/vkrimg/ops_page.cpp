// vkrimg convert: where the pixels live, and resampling a part of the page.
//
//   --swap-defaults FOLDER[,all|threshold|huge]  swap settings of pages made from now on
//   --swap [FOLDER]               move the page's pixels to a swap file (later options
//                                 work on the swapped page)
//   --unswap                      move them back to memory
//   --zoom x,y,w,h[,WxH]          the rectangle resampled to W x H (default: the page's size)
//   --zoomf l,t,r,b[,WxH]         the same with fractional edges
// --zoom and --zoomf take the interpolation of --mode.
#include <string>
#include <vector>

#include "tools/vkrimg/ops.h"

namespace {

using vkrimg::Context;
using vkrimg::Operation;

const uint32_t kMinView = 0x10000;  // the smallest view and threshold the library takes

uint32_t ApplySwapDefaults(IMG_PAGE, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  static const char* const kModes[] = {"threshold", "all", "huge"};
  uint32_t mode = 1;
  bool ok = f.size() == 1 || f.size() == 2;
  if (ok && f.size() == 2) {
    mode = 3;
    for (uint32_t i = 0; i < 3; ++i)
      if (f[1] == kModes[i]) mode = i;
    ok = mode < 3;
  }
  if (!ok) {
    *error = "--swap-defaults takes FOLDER[,all|threshold|huge] (empty FOLDER: the temporary folder), not " +
             op.args[0];
    return 0;
  }
  if (vkrimg::NarrowEntryPoints()) return IMG_SetDefaultSwapParamsA(f[0].c_str(), kMinView, kMinView, mode);
  return IMG_SetDefaultSwapParamsW(vkrimg::ToWide(f[0]).c_str(), kMinView, kMinView, mode);
}

uint32_t ApplySwap(IMG_PAGE page, const Operation& op, Context&, std::string*) {
  if (!op.args.empty()) {
    const uint32_t st = vkrimg::NarrowEntryPoints()
                            ? IMG_PageSetSwapParamsA(page, op.args[0].c_str(), kMinView, kMinView, 1)
                            : IMG_PageSetSwapParamsW(page, vkrimg::ToWide(op.args[0]).c_str(), kMinView, kMinView, 1);
    if (IMG_FAILED(st)) return st;
  }
  // A page below 64 KiB stays in memory (a warning, not a failure).
  return IMG_PageSwapToDisk(page, 1);
}

uint32_t ApplyUnswap(IMG_PAGE page, const Operation&, Context&, std::string*) {
  return IMG_PageUnSwapToMemory(page);
}

// ",WxH" at the end of a field list: the size, else the page's own.
bool ParseSize(const std::string& s, uint32_t* w, uint32_t* h) {
  const size_t x = s.find('x');
  return x != std::string::npos && vkrimg::ParseUint(s.substr(0, x), w) && vkrimg::ParseUint(s.substr(x + 1), h) &&
         *w > 0 && *h > 0;
}

// The page becomes width x height and takes its old contents through draw
// (which resamples from the old copy into the new page).
template <typename Draw>
uint32_t Resample(IMG_PAGE page, uint32_t width, uint32_t height, int32_t mode, Draw draw) {
  uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageScale(reinterpret_cast<IMG_PAGE>(code), width, height, mode);
  });
  if (IMG_FAILED(st)) return st;
  IMG_PAGE old = nullptr;
  st = IMG_PageClone(page, &old, nullptr);
  if (IMG_FAILED(st)) return st;
  st = IMG_IsValidPageHandle(old);  // the copy is a live page of the library
  if (IMG_FAILED(st)) return st;
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  if (w != width || h != height) st = IMG_PageScale(page, width, height, 0);  // new size; contents redrawn
  if (!IMG_FAILED(st)) st = draw(old);
  IMG_PageDestroy(old);
  return st;
}

uint32_t ApplyZoom(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  bool ok = f.size() == 4 || (f.size() == 5 && ParseSize(f[4], &w, &h));
  VKR_RECT r = {0, 0, 0, 0};
  if (ok) ok = vkrimg::ParseRect(f[0] + "," + f[1] + "," + f[2] + "," + f[3], &r);
  if (!ok) {
    *error = "--zoom takes x,y,w,h[,WxH], not " + op.args[0];
    return 0;
  }
  return Resample(page, w, h, ctx.mode,
                  [&](IMG_PAGE old) { return IMG_PageScaleFrom(page, nullptr, old, &r, ctx.mode); });
}

uint32_t ApplyZoomF(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  double e[4] = {0, 0, 0, 0};
  bool ok = f.size() == 4 || (f.size() == 5 && ParseSize(f[4], &w, &h));
  for (int i = 0; ok && i < 4; ++i) ok = vkrimg::ParseDouble(f[i], &e[i]);
  if (ok) ok = e[2] > e[0] && e[3] > e[1];
  if (!ok) {
    *error = "--zoomf takes left,top,right,bottom[,WxH] (numbers, right > left, bottom > top), not " + op.args[0];
    return 0;
  }
  return Resample(page, w, h, ctx.mode, [&](IMG_PAGE old) {
    return IMG_PageScaleFromF(page, nullptr, old, e[0], e[1], e[2], e[3], ctx.mode);
  });
}

const vkrimg::OpEntry kEntries[] = {
    {"--swap-defaults", 1, "--swap-defaults FOLDER[,all|threshold|huge]  swap settings of pages made later",
     ApplySwapDefaults},
    {"--swap", -1, "--swap [FOLDER]      move the page's pixels to a swap file (later options use it)", ApplySwap},
    {"--unswap", 0, "--unswap             move the page's pixels back to memory", ApplyUnswap},
    {"--zoom", 1, "--zoom x,y,w,h[,WxH]  resample the rectangle to W x H (default the page's size; --mode)",
     ApplyZoom},
    {"--zoomf", 1, "--zoomf l,t,r,b[,WxH]  the same with fractional edges", ApplyZoomF},
};
vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

}  // namespace
