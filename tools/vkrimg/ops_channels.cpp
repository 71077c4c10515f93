// vkrimg options of the channel and cropping family: --crop, --autocrop,
// --swap-channels, --split3; one channel at a time: --fill-channel,
// --invert-channel, --copy-channel, --set-channel.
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
  // Split keeps empty fields, so the count check alone rejects a missing or extra comma: "1,2,3"
  // gives three fields and fails before any number is read.
  const std::vector<std::string> f = vkrimg::Split(s, ',');
  int32_t v[4];
  if (f.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!vkrimg::ParseInt(f[i], &v[i])) return false;
  // Only the sizes must not be negative. A negative x or y passes, and so does a zero width or
  // height.
  if (v[2] < 0 || v[3] < 0) return false;
  // The edges are summed in 64 bits because x + w can exceed int32_t: x = 2147483647 with w = 10
  // would overflow, and is instead held at INT32_MAX. No lower clamp is needed, since adding a
  // non-negative size cannot go below the range. The rectangle is written only on success.
  const int64_t right = static_cast<int64_t>(v[0]) + v[2], bottom = static_cast<int64_t>(v[1]) + v[3];
  *r = VKR_RECT{v[0], v[1], static_cast<int32_t>(right > INT32_MAX ? INT32_MAX : right),
                static_cast<int32_t>(bottom > INT32_MAX ? INT32_MAX : bottom)};
  return true;
}

// Parses the box, lets the library name a pixel format it can crop and converts the page to that,
// then crops. The box is checked first, so a malformed argument leaves the page unconverted.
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
  // Conversion has to come before the format is read and the pixel sampled: the colour encoding
  // chosen below must match the page as it is after conversion.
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
    // The sampled value is passed on in the page's own terms, which flags = 1 marks. On palette
    // pages the index sits in the top byte, so 0x05000000 becomes 5; on gray pages the value is
    // the low byte. Other formats keep the low 24 bits and flags 0, dropping the top byte.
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
  // A box equal to the whole page means there is no margin to remove, so the page is left alone
  // and the crop call skipped.
  if (box.left == 0 && box.top == 0 && box.right == static_cast<int32_t>(w) && box.bottom == static_cast<int32_t>(h))
    return 0;
  return IMG_PageCrop(page, &box);
}

// Accepts a mode by name or number. A name's position in kNames is the mode passed to the library,
// so the order of the array must not change: "blue-red" is 2.
uint32_t ApplySwapChannels(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  static const char* const kNames[] = {"none", "green-red", "blue-red", "rotate", "blue-green", "rotate-back"};
  const std::string& a = op.args[0];
  // 6 lies outside the valid modes and means that no name matched; only then is the argument tried
  // as a number, which must be 0 to 5.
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
  // A dot counts as the start of an extension only when it comes after the last slash. "a/b.bmp"
  // with k = 2 gives "a/b-2.bmp", while "out.d/page" has its dot in the directory and gives
  // "out.d/page-2".
  const size_t slash = out.find_last_of("/\\"), dot = out.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? out.substr(0, dot) : out, ext = hasExt ? out.substr(dot) : std::string();
  return stem + "-" + std::to_string(k) + ext;
}

// Splits the page into three new pages and saves each beside the command's output file, under
// names built by NumberedPath. As in kNames, the position in kModels is the number given to the
// library.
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
  // Starting from null gives the clean-up loop defined values even when the split fails.
  IMG_PAGE parts[3] = {nullptr, nullptr, nullptr};
  st = IMG_PageSplit3(page, &parts[0], &parts[1], &parts[2], model);
  // Saving stops at the first failure, whether it shows as a status or as a text in *error; both
  // must be tested because SavePageAs can report through either.
  for (int k = 0; k < 3 && !IMG_FAILED(st) && error->empty(); ++k)
    st = vkrimg::SavePageAs(parts[k], NumberedPath(ctx.outPath, k + 1), error);
  // Runs after success and failure alike, since this function owns the three parts.
  for (IMG_PAGE p : parts) IMG_PageDestroy(p);
  return st;
}

const vkrimg::OpEntry kEntries[] = {
    {"--crop", 1, "--crop x,y,w,h       cut the page down to a rectangle", ApplyCrop},
    {"--autocrop", -1, "--autocrop [RRGGBB]  crop away margins of a colour (default: the top-left pixel's)",
     ApplyAutocrop},
    {"--swap-channels", 1, "--swap-channels MODE permute blue, green, red: 0..5, green-red, blue-red, blue-green, rotate, rotate-back",
     ApplySwapChannels},
    {"--split3", 1, "--split3 MODEL       also write OUT-1, OUT-2, OUT-3: gray pages of rgb, hls, ycbcr, yiq or xyz",
     ApplySplit3},
};
// The table keeps a pointer to kEntries, so the array must have static lifetime. The count is
// computed from the array: a new option needs only a new row.
vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

// ---- one channel at a time ------------------------------------------------

// A channel by name (blue, green, red, alpha, gray) or number 0..3.
bool ParseChannel(const std::string& s, uint32_t* channel) {
  static const char* const kNames[] = {"blue", "green", "red", "alpha"};
  for (uint32_t i = 0; i < 4; ++i)
    if (s == kNames[i]) return *channel = i, true;
  // "gray" is another name for channel 0, the same number as "blue".
  if (s == "gray") return *channel = 0, true;
  // On a false return *channel may already hold a rejected number, so callers must not use it.
  return vkrimg::ParseUint(s, channel) && *channel <= 3;
}

// The range is checked on the 32-bit value before narrowing; otherwise 256 would wrap to 0 and be
// accepted.
bool ParseByte(const std::string& s, uint8_t* v) {
  uint32_t x = 0;
  if (!vkrimg::ParseUint(s, &x) || x > 255) return false;
  *v = static_cast<uint8_t>(x);
  return true;
}

const char kChannels[] = "CHANNEL blue, green, red, alpha, gray or 0..3";

// --fill-channel CHANNEL,VALUE: the channel of the page (or --rect) becomes VALUE.
uint32_t ApplyFillChannel(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t channel = 0;
  uint8_t value = 0;
  if (f.size() != 2 || !ParseChannel(f[0], &channel) || !ParseByte(f[1], &value)) {
    *error = std::string("--fill-channel takes CHANNEL,VALUE (") + kChannels + "; VALUE 0..255), not " + op.args[0];
    return 0;
  }
  const uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageFillChannel(reinterpret_cast<IMG_PAGE>(code), nullptr, channel, value);
  });
  // Without an earlier --rect, ctx.Rect() is null and the whole page is filled.
  return IMG_FAILED(st) ? st : IMG_PageFillChannel(page, ctx.Rect(), channel, value);
}

// --invert-channel CHANNEL: the channel of the page (or --rect) becomes 255 - v.
uint32_t ApplyInvertChannel(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  uint32_t channel = 0;
  if (!ParseChannel(op.args[0], &channel)) {
    *error = std::string("--invert-channel takes CHANNEL (") + kChannels + "), not " + op.args[0];
    return 0;
  }
  const uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageInvertChannel(reinterpret_cast<IMG_PAGE>(code), channel, nullptr);
  });
  return IMG_FAILED(st) ? st : IMG_PageInvertChannel(page, channel, ctx.Rect());
}

// --copy-channel FILE,FROM[,TO][@x,y]: channel TO (default FROM) of the page
// (or --rect) takes channel FROM of FILE's first page from (x, y) on.
uint32_t ApplyCopyChannel(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  std::string arg = op.args[0];
  VKR_POINT at = {0, 0};
  const size_t sign = arg.rfind('@');
  bool ok = true;
  if (sign != std::string::npos) {
    const std::vector<std::string> xy = vkrimg::Split(arg.substr(sign + 1), ',');
    int32_t x = 0, y = 0;
    ok = xy.size() == 2 && vkrimg::ParseInt(xy[0], &x) && vkrimg::ParseInt(xy[1], &y);
    at.x = x;
    at.y = y;
    arg = arg.substr(0, sign);
  }
  // The file name may hold commas: the channels are the last fields.
  std::vector<std::string> f = vkrimg::Split(arg, ',');
  uint32_t from = 0, to = 0;
  std::string file;
  // The two-channel reading is tried first. "a.bmp,1,red" copies channel 1 to channel 2; in
  // "my,file.bmp,red" the field "file.bmp" is no channel, so red serves as both FROM and TO. A
  // name ending in a field such as ",1" therefore needs both channels spelled out.
  if (ok && f.size() >= 3 && ParseChannel(f[f.size() - 2], &from) && ParseChannel(f.back(), &to)) {
    f.resize(f.size() - 2);
  } else if (ok && f.size() >= 2 && ParseChannel(f.back(), &from)) {
    to = from;
    f.resize(f.size() - 1);
  } else {
    ok = false;
  }
  // Because Split keeps empty fields, joining the rest with commas restores the name exactly,
  // doubled commas included. An argument like ",red" leaves an empty name and is rejected below.
  for (size_t i = 0; ok && i < f.size(); ++i) file += (i ? "," : "") + f[i];
  if (!ok || file.empty()) {
    *error = "--copy-channel takes FILE,FROM[,TO][@x,y] (channels blue, green, red, alpha, gray or 0..3), not " +
             op.args[0];
    return 0;
  }
  // Owned here once loaded. Nothing after the load check returns early, so each later path reaches
  // the IMG_PageDestroy at the end.
  IMG_PAGE source = nullptr;
  uint32_t st = vkrimg::LoadFirstPage(file, &source);
  if (IMG_FAILED(st)) return st;
  // The source takes the page's progress callback, so that Ctrl-C stops it too.
  IMG_PROGRESS_PROC proc = nullptr;
  int64_t user = 0;
  if (!IMG_FAILED(IMG_PageGetCallback(page, &proc, &user))) IMG_PageSetCallback(source, proc, user);
  uint32_t df = 0, sf = 0;
  IMG_PageGetFormat(page, &df);
  IMG_PageGetFormat(source, &sf);
  // Two pages take part, so ConvertForOperation, which handles one, does not fit. Both codes start
  // as the current formats and the query may change either; a page is converted only if its code
  // changed.
  uint32_t nd = df, ns = sf;
  st = IMG_PageCopyChannel(reinterpret_cast<IMG_PAGE>(&nd), to, reinterpret_cast<IMG_PAGE>(&ns), from, nullptr,
                           nullptr);
  if (st == IMG_W_CONVERSION_NEEDED) {
    // Clears the conversion notice, so that from here st reports only whether the conversions
    // worked.
    st = 0;
    if (nd != df) st = IMG_PageConvertToFormat(page, nd);
    if (!IMG_FAILED(st) && ns != sf) st = IMG_PageConvertToFormat(source, ns);
  }
  if (!IMG_FAILED(st)) st = IMG_PageCopyChannel(page, to, source, from, ctx.Rect(), &at);
  IMG_PageDestroy(source);
  return st;
}

// --set-channel x,y,CHANNEL,VALUE: one channel of one pixel.
uint32_t ApplySetChannel(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t x = 0, y = 0, channel = 0;
  uint8_t value = 0;
  if (f.size() != 4 || !vkrimg::ParseUint(f[0], &x) || !vkrimg::ParseUint(f[1], &y) || !ParseChannel(f[2], &channel) ||
      !ParseByte(f[3], &value)) {
    *error = std::string("--set-channel takes x,y,CHANNEL,VALUE (") + kChannels + "; VALUE 0..255), not " + op.args[0];
    return 0;
  }
  // Unlike the other channel options, this one asks for no conversion: the page keeps its format
  // and the library's status is returned as it is. "10,20,alpha,128" sets channel 3 of pixel (10,
  // 20) to 128.
  return IMG_PageSetChannel(page, x, y, channel, value);
}

const vkrimg::OpEntry kChannelEntries[] = {
    {"--fill-channel", 1, "--fill-channel C,V   channel C (blue green red alpha gray, 0..3) becomes V (--rect)",
     ApplyFillChannel},
    {"--invert-channel", 1, "--invert-channel C   channel C becomes 255 - C (--rect)", ApplyInvertChannel},
    {"--copy-channel", 1, "--copy-channel FILE,FROM[,TO][@x,y]  channel TO takes FILE's channel FROM (--rect)",
     ApplyCopyChannel},
    {"--set-channel", 1, "--set-channel x,y,C,V  channel C of pixel (x, y) becomes V", ApplySetChannel},
};
// A second table for the same file, registered separately from g_table; an option is found only if
// its row is in one of the registered tables.
vkrimg::OpTable g_channelTable(kChannelEntries, sizeof kChannelEntries / sizeof kChannelEntries[0]);

}  // namespace
