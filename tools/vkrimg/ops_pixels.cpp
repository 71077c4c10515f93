// vkrimg convert: pixels, palette and the page record.
//
//   --probe x,y                    print the pixel: colour, alpha, index, channels
//   --page-info                    print the page record: size, format, name, dpi, colours, flags
//   --set-pixel x,y,RRGGBB[AA][,append]  one pixel (nearest palette entry, or appended)
//   --set-index x,y,N              one pixel's palette index (or gray value)
//   --palette RRGGBB,...           the first palette entries
//   --palette-entry N,RRGGBB       one palette entry
//   --replace-color OLD,NEW        pixels of OLD take NEW (RRGGBB or RRGGBBAA; --rect)
//   --to-gray                      colours become their gray value in place (--rect)
//   --bgcolor RRGGBB[AA]           the page's background colour
//   --merge-alpha                  32-bit pages composed over the background colour
//   --transparent RRGGBB           the page's transparent colour (kept for hosts)
//   --dpi X[,Y]                    the resolution saved with the page
//   --name TEXT                    the page's name
//   --clear-params                 the page's format parameters removed
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/vkrimg/ops.h"

namespace {

using vkrimg::Context;
using vkrimg::Operation;

// "x,y" at the start of a field list.
bool ParseXY(const std::vector<std::string>& f, int32_t* x, int32_t* y) {
  // The size is tested first so that f[0] and f[1] exist. Further fields are ignored here, and
  // each caller checks its own exact count. Negative numbers can be parsed, so the range check
  // against the page is left to the library.
  return f.size() >= 2 && vkrimg::ParseInt(f[0], x) && vkrimg::ParseInt(f[1], y);
}

// COLORREF to "RRGGBB".
std::string Hex(uint32_t colour) {
  // Red is in the low byte, so 0x000080FF prints as "FF8000". The top byte is dropped, and callers
  // print alpha separately. Six digits and the terminator fit in the 8 bytes.
  char b[8];
  snprintf(b, sizeof b, "%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
  return b;
}

// Reads the format, the colour and the index in turn and gives up at the first failure, before
// anything is printed. Channels are treated more gently, since a channel that can't be read only
// shows as "-".
uint32_t ApplyProbe(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  int32_t x = 0, y = 0;
  if (f.size() != 2 || !ParseXY(f, &x, &y)) {
    *error = "--probe takes x,y, not " + op.args[0];
    return 0;
  }
  uint32_t format = 0, value = 0, index = 0;
  uint32_t st = IMG_PageGetFormat(page, &format);
  if (!IMG_FAILED(st)) st = IMG_PageGetPixel(page, x, y, &value);
  if (!IMG_FAILED(st)) st = IMG_PageGetPixelIndex(page, x, y, &index);
  if (IMG_FAILED(st)) return st;
  std::string channels;
  // Tries four channels whatever the format is. With values 255, 0 and 16 and a failing fourth
  // read, the text becomes "FF,00,10,-". The casts to unsigned are reached only after the pixel
  // read at the same position has succeeded.
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t v = 0;
    char b[8] = "-";
    if (!IMG_FAILED(IMG_PageGetChannel(page, static_cast<uint32_t>(x), static_cast<uint32_t>(y), c, &v)))
      snprintf(b, sizeof b, "%02X", v & 0xFFu);
    channels += (c ? "," : "") + std::string(b);
  }
  // Byte 3 is the index on palette pages, else the alpha (255 without one).
  const bool indexed = format == IMG_PF_MONO || format == IMG_PF_INDEX8;
  // An index of 0xFFFFFFFF stands for "no index" and prints as "-". The temporary strings behind
  // the c_str() pointers live until the printf call has finished.
  printf("probe %d,%d: %s alpha %02X index %s channels %s\n", x, y, Hex(value).c_str(),
         indexed ? 255u : value >> 24, index == 0xFFFFFFFFu ? "-" : std::to_string(index).c_str(), channels.c_str());
  return 0;
}

// Each branch calls the library twice: once without a buffer to learn the length, then with a
// buffer of that length. A length of 0 or above 65536 gives an empty name, which also keeps an
// error value from turning into a huge allocation.
std::string PageName(IMG_PAGE page) {
  if (vkrimg::NarrowEntryPoints()) {
    const uint32_t n = IMG_PageGetNameA(page, nullptr, 0);
    if (n == 0 || n > 1u << 16) return "";
    std::string name(n, 0);
    IMG_PageGetNameA(page, &name[0], n);
    // Going through c_str() cuts the string at the first zero, so a terminator counted in n does
    // not end up in the result.
    return name.c_str();
  }
  const uint32_t n = IMG_PageGetNameW(page, nullptr, 0);
  if (n == 0 || n > 1u << 16) return "";
  std::vector<VKR_WCHAR> w(n, 0);
  IMG_PageGetNameW(page, w.data(), n);
  // Counts up to the first zero but not beyond the buffer, so the conversion to UTF-8 gets the
  // text without its terminator.
  size_t length = 0;
  while (length < w.size() && w[length]) ++length;
  return vkrimg::ToUtf8(w.data(), length);
}

// The reads are chained, and one failure returns its status with no partial record printed.
uint32_t ApplyPageInfo(IMG_PAGE page, const Operation&, Context&, std::string*) {
  uint32_t w = 0, h = 0, format = 0, dx = 0, dy = 0, bg = 0, transparent = 0, flags = 0;
  uint32_t st = IMG_PageGetSize(page, &w, &h);
  if (!IMG_FAILED(st)) st = IMG_PageGetFormat(page, &format);
  if (!IMG_FAILED(st)) st = IMG_PageGetDPI(page, &dx, &dy);
  if (!IMG_FAILED(st)) st = IMG_PageGetBgColor(page, &bg);
  if (!IMG_FAILED(st)) st = IMG_PageGetTransparentColor(page, &transparent);
  if (!IMG_FAILED(st)) st = IMG_PageGetIntFlags(page, &flags);
  if (IMG_FAILED(st)) return st;
  IMG_PROGRESS_PROC proc = nullptr;
  int64_t user = 0;
  // The status is not looked at: proc starts as null, so a call that leaves it alone is printed as
  // progress "off".
  IMG_PageGetCallback(page, &proc, &user);
  printf("page-info: %u x %u, format %u, name \"%s\", %u x %u dpi, background %s alpha %02X, transparent %s, "
         "flags 0x%X, progress %s\n",
         w, h, format, PageName(page).c_str(), dx, dy, Hex(bg).c_str(), bg >> 24, Hex(transparent).c_str(), flags,
         proc ? "on" : "off");
  return 0;
}

uint32_t ApplySetPixel(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  int32_t x = 0, y = 0;
  uint32_t colour = 0, alpha = 255;
  // The field count is settled before f[2] and f[3] are used. A fourth field is accepted only if
  // it is "append", which lets the flags below go by the count.
  bool ok = (f.size() == 3 || (f.size() == 4 && f[3] == "append")) && ParseXY(f, &x, &y) &&
            vkrimg::ParseColourAlpha(f[2], &colour, &alpha);
  if (!ok) {
    *error = "--set-pixel takes x,y,RRGGBB[AA][,append], not " + op.args[0];
    return 0;
  }
  uint32_t flags = f.size() == 4 ? 3u : 2u;  // exact or appended to the palette; else nearest
  // Eight digits mean that alpha was written out. "5,7,FF000080,append" ends with colour
  // 0x800000FF and flags 3 | 4 = 7, while "5,7,FF0000" keeps the top byte clear and uses flags 2.
  if (f[2].size() == 8) {
    colour |= alpha << 24;
    flags |= 4u;  // alpha from the top byte
  }
  // The format is settled by asking the pixel read, not the pixel write. The position 0, 0 and v
  // are only fillers for the query; the real position is used once the page has been converted.
  const uint32_t st = vkrimg::ConvertForOperation(page, [](uint32_t* code) {
    uint32_t v = 0;
    return IMG_PageGetPixel(reinterpret_cast<IMG_PAGE>(code), 0, 0, &v);
  });
  return IMG_FAILED(st) ? st : IMG_PageSetPixel(page, x, y, colour, flags);
}

uint32_t ApplySetIndex(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  int32_t x = 0, y = 0;
  uint32_t index = 0;
  // Keeping index at 255 or below makes the cast to a byte in the last call lossless.
  if (f.size() != 3 || !ParseXY(f, &x, &y) || !vkrimg::ParseUint(f[2], &index) || index > 255) {
    *error = "--set-index takes x,y,N (a palette index or gray value 0..255), not " + op.args[0];
    return 0;
  }
  // Here the query goes to the same function that does the work. Its zero position and index are
  // placeholders, and a failed conversion leaves the pixel unset.
  const uint32_t st = vkrimg::ConvertForOperation(page, [](uint32_t* code) {
    return IMG_PageSetPixelIndex(reinterpret_cast<IMG_PAGE>(code), 0, 0, 0);
  });
  return IMG_FAILED(st) ? st : IMG_PageSetPixelIndex(page, x, y, static_cast<uint8_t>(index));
}

// RRGGBB to a palette entry (blue in the low byte).
uint32_t Entry(uint32_t colour) { return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu); }

// Builds the whole list before touching the page, so one bad colour means that no entry is
// changed. The page is not converted first; whether it can take a palette is for the library to
// answer through the status.
uint32_t ApplyPalette(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  std::vector<VKR_RGBQUAD> entries;
  bool ok = f.size() <= 256;
  for (size_t i = 0; ok && i < f.size(); ++i) {
    // For "FF8000" ParseColour gives 0x000080FF with red lowest, and Entry turns it into
    // 0x00FF8000. The bytes taken from it below are then blue 00, green 80 and red FF.
    const uint32_t e = Entry(vkrimg::ParseColour(f[i], &ok));
    VKR_RGBQUAD q;
    q.rgbBlue = static_cast<uint8_t>(e);
    q.rgbGreen = static_cast<uint8_t>(e >> 8);
    q.rgbRed = static_cast<uint8_t>(e >> 16);
    q.rgbReserved = 0;
    entries.push_back(q);
  }
  if (!ok) {
    *error = "--palette takes RRGGBB[,RRGGBB...] (up to 256 entries), not " + op.args[0];
    return 0;
  }
  return IMG_PageSetPalette(page, entries.data(), static_cast<uint32_t>(entries.size()));
}

uint32_t ApplyPaletteEntry(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t index = 0, colour = 0;
  bool ok = f.size() == 2 && vkrimg::ParseUint(f[0], &index) && index <= 255;
  // The colour is parsed only after the count check has passed, because f[1] may not exist
  // otherwise.
  if (ok) colour = vkrimg::ParseColour(f[1], &ok);
  if (!ok) {
    *error = "--palette-entry takes N,RRGGBB (N 0..255), not " + op.args[0];
    return 0;
  }
  // The entry is read before it is written because the new colour covers only the low three bytes.
  // If the read fails, nothing is written.
  uint32_t entry = 0;  // the reserved byte stays as it was
  uint32_t st = IMG_PageGetPaletteItem(page, &entry, static_cast<uint8_t>(index));
  if (IMG_FAILED(st)) return st;
  // Keeps the top byte and replaces the rest: an old entry 0x00112233 with the new colour FF8000
  // becomes 0x00FF8000.
  entry = (entry & 0xFF000000u) | Entry(colour);
  return IMG_PageSetPaletteItem(page, &entry, static_cast<uint8_t>(index));
}

// Both colours are always passed with an alpha byte, but the flag that makes it count is set only
// when at least one was given with eight digits.
uint32_t ApplyReplaceColor(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t from = 0, to = 0, fromAlpha = 255, toAlpha = 255;
  if (f.size() != 2 || !vkrimg::ParseColourAlpha(f[0], &from, &fromAlpha) ||
      !vkrimg::ParseColourAlpha(f[1], &to, &toAlpha)) {
    *error = "--replace-color takes OLD,NEW (RRGGBB or RRGGBBAA each), not " + op.args[0];
    return 0;
  }
  uint32_t flags = 0;
  // One eight-digit colour is enough to bring alpha in for both, and a six-digit partner then
  // takes part as opaque. "FF0000,00FF0080" passes 0xFF0000FF and 0x8000FF00 with flag 4.
  if (f[0].size() == 8 || f[1].size() == 8) flags |= 4u;  // alpha takes part
  return IMG_PageReplaceColor(page, from | fromAlpha << 24, to | toAlpha << 24, ctx.Rect(), flags);
}

// Works on the page in its present format, with no conversion query beforehand. The rectangle
// comes from the context.
uint32_t ApplyToGray(IMG_PAGE page, const Operation&, Context& ctx, std::string*) {
  return IMG_PageToGrayscale(page, ctx.Rect());
}

uint32_t ApplyBgColor(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  uint32_t colour = 0, alpha = 255;
  if (!vkrimg::ParseColourAlpha(op.args[0], &colour, &alpha)) {
    *error = "--bgcolor takes RRGGBB[AA], not " + op.args[0];
    return 0;
  }
  // The shift binds tighter than the "|", so alpha lands in the top byte. Six digits give an
  // opaque background, so "FF0000" is stored as 0xFF0000FF.
  return IMG_PageSetBgColor(page, colour | alpha << 24);
}

// The call takes no colour of its own: the background comes from the page, so a --bgcolor meant
// for this step has to be applied before it.
uint32_t ApplyMergeAlpha(IMG_PAGE page, const Operation&, Context&, std::string*) {
  return PageMergeAlphaWithBgColor(page);
}

// Takes no alpha, unlike --bgcolor: the colour goes to the page just as ParseColour returns it.
uint32_t ApplyTransparent(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  bool ok = false;
  const uint32_t colour = vkrimg::ParseColour(op.args[0], &ok);
  if (!ok) {
    *error = "--transparent takes RRGGBB, not " + op.args[0];
    return 0;
  }
  return IMG_PageSetTransparentColor(page, colour);
}

uint32_t ApplyDpi(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t x = 0, y = 0;
  bool ok = (f.size() == 1 || f.size() == 2) && vkrimg::ParseUint(f[0], &x) && x > 0;
  // The vertical value starts as a copy of the horizontal one and is replaced only by a second
  // field. "300" gives 300 x 300 and "300,150" gives 300 x 150. The copy must come after x has
  // been parsed.
  y = x;
  if (ok && f.size() == 2) ok = vkrimg::ParseUint(f[1], &y) && y > 0;
  if (!ok) {
    *error = "--dpi takes X[,Y] (dots per inch, above 0), not " + op.args[0];
    return 0;
  }
  return IMG_PageSetDPI(page, x, y);
}

// Plain ASCII text takes the narrow call, as its bytes need no conversion. Other text is widened
// first unless the narrow entry points are asked for, in which case its bytes are passed on
// unchanged.
uint32_t ApplyName(IMG_PAGE page, const Operation& op, Context&, std::string*) {
  const std::string& s = op.args[0];
  bool ascii = true;
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and would
  // pass as ASCII.
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || vkrimg::NarrowEntryPoints()) return IMG_PageSetNameA(page, s.c_str());
  return IMG_PageSetNameW(page, vkrimg::ToWide(s).c_str());
}

// With --keep-params the page then takes OUT's defaults like any other.
uint32_t ApplyClearParams(IMG_PAGE page, const Operation&, Context&, std::string*) {
  return IMG_PageClearFormatParams(page);
}

// The functions listed with 1 use op.args[0] without a check of their own, so the count here must
// match what they read. Those listed with 0 never touch op.args.
const vkrimg::OpEntry kEntries[] = {
    {"--probe", 1, "--probe x,y          print pixel (x, y): colour, alpha, index, channels", ApplyProbe},
    {"--page-info", 0, "--page-info          print the page record: size, format, name, dpi, colours, flags",
     ApplyPageInfo},
    {"--set-pixel", 1, "--set-pixel x,y,RRGGBB[AA][,append]  one pixel (nearest palette entry, or appended)",
     ApplySetPixel},
    {"--set-index", 1, "--set-index x,y,N    one pixel's palette index or gray value", ApplySetIndex},
    {"--palette", 1, "--palette RRGGBB,...  the first palette entries (indexed pages)", ApplyPalette},
    {"--palette-entry", 1, "--palette-entry N,RRGGBB  palette entry N", ApplyPaletteEntry},
    {"--replace-color", 1, "--replace-color OLD,NEW  pixels of OLD take NEW, RRGGBB[AA] (--rect)", ApplyReplaceColor},
    {"--to-gray", 0, "--to-gray            colours become gray in place, format kept (--rect)", ApplyToGray},
    {"--bgcolor", 1, "--bgcolor RRGGBB[AA] the page's background colour (--merge-alpha)", ApplyBgColor},
    {"--merge-alpha", 0, "--merge-alpha        compose 32-bit pixels over the background colour", ApplyMergeAlpha},
    {"--transparent", 1, "--transparent RRGGBB the page's transparent colour (kept for hosts)", ApplyTransparent},
    {"--dpi", 1, "--dpi X[,Y]          the page's resolution", ApplyDpi},
    {"--name", 1, "--name TEXT          the page's name", ApplyName},
    {"--clear-params", 0, "--clear-params       drop the page's format parameters (those --keep-params keeps)",
     ApplyClearParams},
};
// The entry count follows from the array size, so it stays right when options are added or
// removed.
vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

}  // namespace
