// vkrimg convert: compositing with a second file.
//
//   --place FILE[@x,y]             the file's first page copied onto the page at (x, y)
//                                  (sources with alpha composed by their alpha)
//   --blend FILE,MODE[@x,y]        blended byte by byte: copy multiply screen darken dodge
//                                  burn exclusion overlay hardlight softlight xor (or 0..10)
//   --alpha-place FILE,OPACITY[@x,y]  composed with opacity 0..255 (times the source's alpha)
//   --tile FILE[,FADE]             tiled over the page (or --rect), faded by 0..255
//   --rop CODE[,src=S][,pat=P]     raster operation CODE (hex, e.g. E2 or 0xE2) on the page
//                                  (or --rect); S and P a FILE[@x,y] or a colour RRGGBB[AA]
//                                  (default black)
// Pages are converted first to the formats the operation's capability
// query names.
#include <string.h>

#include <string>

#include "tools/vkrimg/ops.h"

namespace {

using vkrimg::Context;
using vkrimg::Operation;

IMG_PAGE AsCode(uint32_t* format) { return reinterpret_cast<IMG_PAGE>(format); }

// A second input page, destroyed with its owner.
struct Input {
  IMG_PAGE page = nullptr;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { IMG_PageDestroy(page); }
};

// "FILE@x,y" into the file and the position (0, 0 without "@").
bool SplitAt(const std::string& s, std::string* file, int32_t* x, int32_t* y) {
  const size_t at = s.rfind('@');
  *x = *y = 0;
  if (at == std::string::npos) {
    *file = s;
    return !s.empty();
  }
  *file = s.substr(0, at);
  const std::vector<std::string> xy = vkrimg::Split(s.substr(at + 1), ',');
  return !file->empty() && xy.size() == 2 && vkrimg::ParseInt(xy[0], x) && vkrimg::ParseInt(xy[1], y);
}

// Asks the operation through its capability query, with codes in both
// slots, which formats the two pages need, and converts them.
template <typename Query>
uint32_t ConvertPair(IMG_PAGE dst, IMG_PAGE src, Query query) {
  uint32_t df = 0, sf = 0;
  IMG_PageGetFormat(dst, &df);
  IMG_PageGetFormat(src, &sf);
  uint32_t nd = df, ns = sf;
  uint32_t st = query(&nd, &ns);
  if (IMG_FAILED(st)) return st;
  if (st != IMG_W_CONVERSION_NEEDED) return 0;
  if (nd != df) {
    st = IMG_PageConvertToFormat(dst, nd);
    if (IMG_FAILED(st)) return st;
  }
  if (ns != sf) {
    st = IMG_PageConvertToFormat(src, ns);
    if (IMG_FAILED(st)) return st;
  }
  return 0;
}

// The destination rectangle of the source page p put at (x, y); a negative
// position is clipped by the operation, which moves the source start in.
uint32_t SourceSize(IMG_PAGE p, VKR_RECT* r, int32_t x, int32_t y) {
  uint32_t w = 0, h = 0;
  const uint32_t st = IMG_PageGetSize(p, &w, &h);
  *r = VKR_RECT{x, y, x + static_cast<int32_t>(w), y + static_cast<int32_t>(h)};
  return st;
}

using PlaceRun = uint32_t (*)(IMG_PAGE dst, const VKR_RECT* rect, IMG_PAGE src, uint32_t value);
using ValueParser = uint32_t (*)(const std::string& text, bool* ok);

// --place, --blend, --alpha-place: FILE[,VALUE][@x,y] (fields 1: no value)
// loaded, both pages converted as the operation asks, then run.
uint32_t PlaceLike(IMG_PAGE page, const Operation& op, std::string* error, const char* form, size_t fields,
                   PlaceRun run, ValueParser value) {
  const std::string& a = op.args[0];
  std::string head, file, rest;
  int32_t x = 0, y = 0;
  // FILE[,VALUE][@x,y]: the position is the last "@".
  if (!SplitAt(a, &head, &x, &y)) {
    *error = op.name + " takes " + form + ", not " + a;
    return 0;
  }
  uint32_t v = 0;
  if (fields == 2) {
    const size_t comma = head.rfind(',');
    bool ok = comma != std::string::npos;
    if (ok) {
      file = head.substr(0, comma);
      v = value(head.substr(comma + 1), &ok);
    }
    if (!ok || file.empty()) {
      *error = op.name + " takes " + form + ", not " + a;
      return 0;
    }
  } else {
    file = head;
  }
  Input src;
  uint32_t st = vkrimg::LoadFirstPage(file, &src.page);
  if (IMG_FAILED(st)) return st;
  VKR_RECT r;
  st = SourceSize(src.page, &r, x, y);
  if (IMG_FAILED(st)) return st;
  st = ConvertPair(page, src.page, [&](uint32_t* d, uint32_t* s) { return run(AsCode(d), &r, AsCode(s), v); });
  if (IMG_FAILED(st)) return st;
  return run(page, &r, src.page, v);
}

uint32_t NoValue(const std::string&, bool* ok) {
  *ok = true;
  return 0;
}

const char* const kModes[] = {"copy", "multiply", "screen", "darken", "dodge", "burn",
                              "exclusion", "overlay", "hardlight", "softlight", "xor"};

uint32_t ModeValue(const std::string& s, bool* ok) {
  for (uint32_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i)
    if (s == kModes[i]) {
      *ok = true;
      return i;
    }
  uint32_t v = 0;
  *ok = vkrimg::ParseUint(s, &v) && v <= 10;
  return v;
}

uint32_t ByteValue(const std::string& s, bool* ok) {
  uint32_t v = 0;
  *ok = vkrimg::ParseUint(s, &v) && v <= 255;
  return v;
}

uint32_t ApplyPlace(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  return PlaceLike(page, op, error, "FILE[@x,y]", 1,
                   [](IMG_PAGE d, const VKR_RECT* r, IMG_PAGE s, uint32_t) { return IMG_PagePlace(d, r, s, 0, 0, 4); },
                   NoValue);
}

uint32_t ApplyBlend(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  return PlaceLike(page, op, error,
                   "FILE,MODE[@x,y] (MODE: copy multiply screen darken dodge burn exclusion overlay hardlight "
                   "softlight xor, or 0..10)",
                   2,
                   [](IMG_PAGE d, const VKR_RECT* r, IMG_PAGE s, uint32_t mode) {
                     return IMG_PageBlend(d, r, s, 0, 0, mode, 0);
                   },
                   ModeValue);
}

uint32_t ApplyAlphaPlace(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  return PlaceLike(page, op, error, "FILE,OPACITY[@x,y] (OPACITY 0..255)", 2,
                   [](IMG_PAGE d, const VKR_RECT* r, IMG_PAGE s, uint32_t a) {
                     return IMG_PageAlphaPlace(d, r, s, 0, 0, static_cast<uint8_t>(a), 4);
                   },
                   ByteValue);
}

uint32_t ApplyTile(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  bool ok = !f.empty() && !f[0].empty() && f.size() <= 2;
  uint32_t fade = 255;
  if (ok && f.size() == 2) fade = ByteValue(f[1], &ok);
  if (!ok) {
    *error = "--tile takes FILE[,FADE] (FADE 0..255), not " + op.args[0];
    return 0;
  }
  Input src;
  uint32_t st = vkrimg::LoadFirstPage(f[0], &src.page);
  if (IMG_FAILED(st)) return st;
  const VKR_RECT* rect = ctx.Rect();
  st = ConvertPair(page, src.page, [&](uint32_t* d, uint32_t* s) {
    return IMG_PageAlphaTile(AsCode(d), rect, AsCode(s), nullptr, nullptr, static_cast<uint8_t>(fade), 4);
  });
  if (IMG_FAILED(st)) return st;
  if (f.size() == 1) return IMG_PageTile(page, rect, src.page, nullptr, nullptr, 4);  // not faded
  return IMG_PageAlphaTile(page, rect, src.page, nullptr, nullptr, static_cast<uint8_t>(fade), 4);
}

// src= or pat= of --rop: a colour RRGGBB[AA] or FILE[@x,y].
struct RopOperand {
  Input input;
  int32_t x = 0, y = 0;
  uint32_t colour = 0;
  bool Parse(const std::string& v, uint32_t* status) {
    uint32_t c = 0, a = 255;
    if ((v.size() == 6 || v.size() == 8) && vkrimg::ParseColourAlpha(v, &c, &a)) {
      colour = c | a << 24;
      return true;
    }
    std::string file;
    if (!SplitAt(v, &file, &x, &y)) return false;
    *status = vkrimg::LoadFirstPage(file, &input.page);
    return true;
  }
};

uint32_t ApplyRop(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::string form = "--rop takes CODE[,src=FILE[@x,y]|RRGGBB[AA]][,pat=FILE[@x,y]|RRGGBB[AA]] (CODE hex 00..FF)";
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  std::string code = f.empty() ? "" : f[0];
  if (code.size() > 2 && (code.compare(0, 2, "0x") == 0 || code.compare(0, 2, "0X") == 0)) code = code.substr(2);
  uint32_t rop = 0;
  bool ok = code.size() >= 1 && code.size() <= 2 && vkrimg::ParseUint(code, &rop, 16);
  RopOperand src, pat;
  uint32_t st = 0;
  for (size_t i = 1; ok && i < f.size(); ++i) {
    if (f[i].compare(0, 4, "src=") == 0)
      ok = src.Parse(f[i].substr(4), &st);
    else if (f[i].compare(0, 4, "pat=") == 0)
      ok = pat.Parse(f[i].substr(4), &st);
    else
      ok = false;
    if (IMG_FAILED(st)) return st;
  }
  if (!ok) {
    *error = form + ", not " + op.args[0];
    return 0;
  }
  st = vkrimg::ConvertForOperation(page, [&](uint32_t* d) {
    return IMG_PageRop3(AsCode(d), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, static_cast<uint8_t>(rop), 0);
  });
  if (IMG_FAILED(st)) return st;
  return IMG_PageRop3(page, ctx.Rect(), src.input.page, src.x, src.y, src.colour, pat.input.page, pat.x, pat.y,
                      pat.colour, static_cast<uint8_t>(rop), 0);
}

const vkrimg::OpEntry kEntries[] = {
    {"--place", 1, "--place FILE[@x,y]   copy FILE's first page onto the page at x,y (alpha composed)", ApplyPlace},
    {"--blend", 1,
     "--blend FILE,MODE[@x,y]  blend FILE in: copy multiply screen darken dodge burn exclusion overlay "
     "hardlight softlight xor",
     ApplyBlend},
    {"--alpha-place", 1, "--alpha-place FILE,OPACITY[@x,y]  compose FILE over the page, opacity 0..255",
     ApplyAlphaPlace},
    {"--tile", 1, "--tile FILE[,FADE]   tile FILE over the page (or --rect), faded 0..255", ApplyTile},
    {"--rop", 1,
     "--rop CODE[,src=S][,pat=P]  raster operation CODE (hex) with source and pattern FILE[@x,y] or RRGGBB[AA]",
     ApplyRop},
};

vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

}  // namespace
