// vkrimg options of the channel and cropping family: --crop, --autocrop,
// --swap-channels, --split3.
#include <stdint.h>

#include <string>
#include <vector>

#include "ops.h"

namespace {

using vkrimg::Context;
using vkrimg::Operation;

// "x,y,w,h" to a rectangle.  (Parsed here: the tool's own ParseRect takes
// the Windows RECT on that target, which this file does not include.)
bool ParseBox(const std::string& s, VKR_RECT* r) {
  const std::vector<std::string> f = vkrimg::Split(s, ',');
  int32_t v[4];
  if (f.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!vkrimg::ParseInt(f[i], &v[i])) return false;
  if (v[2] < 0 || v[3] < 0) return false;
  const int64_t right = static_cast<int64_t>(v[0]) + v[2], bottom = static_cast<int64_t>(v[1]) + v[3];
  *r = VKR_RECT{v[0], v[1], static_cast<int32_t>(right > INT32_MAX ? INT32_MAX : right),
                static_cast<int32_t>(bottom > INT32_MAX ? INT32_MAX : bottom)};
  return true;
}

uint32_t ApplyCrop(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  VKR_RECT r;
  if (!ParseBox(op.args[0], &r)) {
    *error = "--crop takes x,y,w,h, not " + op.args[0];
    return 0;
  }
  const uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageCrop(reinterpret_cast<IMG_PAGE>(code), &r);
  });
  return IMG_FAILED(st) ? st : IMG_PageCrop(page, &r);
}

// The background: the colour given (the nearest palette entry or gray on
// indexed and gray pages), else the top-left pixel's own value.
uint32_t ApplyAutocrop(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  uint32_t st = vkrimg::ConvertForOperation(page, [](uint32_t* code) {
    VKR_RECT box;
    return IMG_PageFindCropBox(reinterpret_cast<IMG_PAGE>(code), &box, 0, 0);
  });
  if (IMG_FAILED(st)) return st;
  uint32_t format = 0;
  st = IMG_PageGetFormat(page, &format);
  if (IMG_FAILED(st)) return st;
  uint32_t colour = 0, flags = 0;
  if (!op.args.empty()) {
    bool ok = false;
    colour = vkrimg::ParseColour(op.args[0], &ok);
    if (!ok) {
      *error = "--autocrop takes RRGGBB (or nothing: the top-left pixel's colour), not " + op.args[0];
      return 0;
    }
    flags = 2;  // nearest palette entry (formats 1 to 4)
  } else {
    uint32_t value = 0;
    st = IMG_PageGetPixel(page, 0, 0, &value);
    if (IMG_FAILED(st)) return st;
    if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
      colour = value >> 24, flags = 1;  // the palette index itself
    } else if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
      colour = value & 0xFFu, flags = 1;  // the gray value
    } else {
      colour = value & 0x00FFFFFFu;
    }
  }
  VKR_RECT box;
  st = IMG_PageFindCropBox(page, &box, colour, flags);
  if (IMG_FAILED(st)) return st;
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  if (box.left == 0 && box.top == 0 && box.right == static_cast<int32_t>(w) && box.bottom == static_cast<int32_t>(h))
    return 0;
  return IMG_PageCrop(page, &box);
}

uint32_t ApplySwapChannels(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  static const char* const kNames[] = {"none", "green-red", "blue-red", "rotate", "blue-green", "rotate-back"};
  const std::string& a = op.args[0];
  uint32_t mode = 6;
  for (uint32_t i = 0; i < 6; ++i)
    if (a == kNames[i]) mode = i;
  if (mode == 6 && (!vkrimg::ParseUint(a, &mode) || mode > 5)) {
    *error = "--swap-channels takes 0..5 or none, green-red, blue-red, rotate, blue-green, rotate-back, not " + a;
    return 0;
  }
  const uint32_t st = vkrimg::ConvertForOperation(page, [mode](uint32_t* code) {
    return IMG_PageSwapChannels(reinterpret_cast<IMG_PAGE>(code), mode);
  });
  return IMG_FAILED(st) ? st : IMG_PageSwapChannels(page, mode);
}

// OUT.ext gives OUT-1.ext, OUT-2.ext, OUT-3.ext.
std::string NumberedPath(const std::string& out, int k) {
  const size_t slash = out.find_last_of("/\\"), dot = out.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? out.substr(0, dot) : out, ext = hasExt ? out.substr(dot) : std::string();
  return stem + "-" + std::to_string(k) + ext;
}

uint32_t ApplySplit3(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  static const char* const kModels[] = {"rgb", "hls", "ycbcr", "yiq", "xyz"};
  const std::string& a = op.args[0];
  uint32_t model = 5;
  for (uint32_t i = 0; i < 5; ++i)
    if (a == kModels[i]) model = i;
  if (model == 5 && (!vkrimg::ParseUint(a, &model) || model > 4)) {
    *error = "--split3 takes rgb, hls, ycbcr, yiq, xyz or 0..4, not " + a;
    return 0;
  }
  uint32_t st = vkrimg::ConvertForOperation(page, [](uint32_t* code) {
    IMG_PAGE p = nullptr;
    return IMG_PageSplit3(reinterpret_cast<IMG_PAGE>(code), &p, nullptr, nullptr, 0);
  });
  if (IMG_FAILED(st)) return st;
  IMG_PAGE parts[3] = {nullptr, nullptr, nullptr};
  st = IMG_PageSplit3(page, &parts[0], &parts[1], &parts[2], model);
  for (int k = 0; k < 3 && !IMG_FAILED(st) && error->empty(); ++k)
    st = vkrimg::SavePageAs(parts[k], NumberedPath(ctx.outPath, k + 1), error);
  for (IMG_PAGE p : parts) IMG_PageDestroy(p);
  return st;
}

const vkrimg::OpSpec kSpecs[] = {
    {"--crop", 1, "--crop x,y,w,h       cut the page down to a rectangle", ApplyCrop},
    {"--autocrop", -1, "--autocrop [RRGGBB]  crop away margins of a colour (default: the top-left pixel's)",
     ApplyAutocrop},
    {"--swap-channels", 1, "--swap-channels MODE permute blue, green, red: 0..5, green-red, blue-red, blue-green, rotate, rotate-back",
     ApplySwapChannels},
    {"--split3", 1, "--split3 MODEL       also write OUT-1, OUT-2, OUT-3: gray pages of rgb, hls, ycbcr, yiq or xyz",
     ApplySplit3},
};
vkrimg::OpTable g_table(kSpecs, sizeof kSpecs / sizeof kSpecs[0]);

}  // namespace
