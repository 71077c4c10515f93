// Tone and colour options of `vkrimg convert` and the `vkrimg hist` command.
//
//   --brightness V|R,G,B   --contrast V|R,G,B   --gamma V|R,G,B
//   --autocontrast         --hls H,L,S          --balance R,G,B
//   --correction B,C,G (or nine values)   --curve B,C,G[,CHANNEL]
//   vkrimg hist FILE [--plot OUT.bmp]
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/vkrimg/ops.h"
#include "vkrlib30.h"

namespace vkrimg {
namespace {

// "V" (all three colours) or "R,G,B".
bool ParseTriple(const std::string& s, double v[3]) {
  const std::vector<std::string> parts = Split(s, ',');
  if (parts.size() != 1 && parts.size() != 3) return false;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!ParseDouble(parts[i], &v[i])) return false;
  // A single number has only reached v[0], so it is copied to the other two: "1.5" gives 1.5, 1.5,
  // 1.5. When parsing fails, v may be partly filled and must not be used.
  if (parts.size() == 1) v[1] = v[2] = v[0];
  return true;
}

typedef uint32_t (*ToneCall)(IMG_PAGE, double, double, double, const VKR_RECT*);

// The three wrappers below differ only in the library call and the wording of the message. A bad
// argument sets *error and returns 0, so a zero status alone does not mean that the page was
// changed.
uint32_t ApplyTone(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error, ToneCall call,
                   const char* what) {
  double v[3];
  if (!ParseTriple(op.args[0], v)) {
    *error = op.name + " takes " + what + " or R,G,B (numbers), not " + op.args[0];
    return 0;
  }
  // The ranges named in the messages are not tested here; the numbers go to the library as parsed
  // and its status is passed on.
  return call(page, v[0], v[1], v[2], ctx.Rect());
}

uint32_t ApplyBrightness(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  return ApplyTone(page, op, ctx, error, IMG_PageBrightness, "B (-255..255)");
}
uint32_t ApplyContrast(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  return ApplyTone(page, op, ctx, error, IMG_PageContrast, "C (0..2)");
}
uint32_t ApplyGamma(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  return ApplyTone(page, op, ctx, error, IMG_PageGammaCorrection, "G (0.125..8)");
}

uint32_t ApplyAutoContrast(IMG_PAGE page, const Operation&, Context& ctx, std::string*) {
  return IMG_PageAutoContrast(page, ctx.Rect());
}

uint32_t ApplyHls(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> parts = Split(op.args[0], ',');
  double v[3];
  if (parts.size() != 3 || !ParseDouble(parts[0], &v[0]) || !ParseDouble(parts[1], &v[1]) ||
      !ParseDouble(parts[2], &v[2])) {
    *error = "--hls takes H,L,S (hue degrees, lightness and saturation -1..1), not " + op.args[0];
    return 0;
  }
  // Gray pages become colour pages first.
  const uint32_t st = ConvertForOperation(page, [](uint32_t* code) {
    // ConvertForOperation supplies the address of a 32-bit code, which goes where a page handle
    // normally stands. The hue, lightness and saturation given here are therefore placeholders;
    // the user's values are used only in the call on the real page.
    return IMG_PageAdjustHLS(reinterpret_cast<IMG_PAGE>(code), nullptr, 1, 0, 0);
  });
  if (IMG_FAILED(st)) return st;
  return IMG_PageAdjustHLS(page, ctx.Rect(), v[0], v[1], v[2]);
}

uint32_t ApplyBalance(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> parts = Split(op.args[0], ',');
  int32_t v[3];
  if (parts.size() != 3 || !ParseInt(parts[0], &v[0]) || !ParseInt(parts[1], &v[1]) || !ParseInt(parts[2], &v[2])) {
    *error = "--balance takes R,G,B (whole offsets -255..255), not " + op.args[0];
    return 0;
  }
  return IMG_PageColorBalance(page, ctx.Rect(), v[0], v[1], v[2]);
}

// The second field is the argument count. Handlers with a 1 read op.args[0] without testing that
// it exists, so lowering the count means adding a test to the handler.
const OpEntry kEntries[] = {
    {"--brightness", 1, "--brightness B|R,G,B  add B (-255..255) to the colours (--rect)", ApplyBrightness},
    {"--contrast", 1, "--contrast C|R,G,B    stretch about the middle by C (0..2) (--rect)", ApplyContrast},
    {"--gamma", 1, "--gamma G|R,G,B       gamma correction, 255 (v / 255)^(1 / G) (--rect)", ApplyGamma},
    {"--autocontrast", 0, "--autocontrast        stretch each colour's used range to 0..255 (--rect)",
     ApplyAutoContrast},
    {"--hls", 1, "--hls H,L,S           rotate the hue H degrees, lightness and saturation by -1..1 (--rect)",
     ApplyHls},
    {"--balance", 1, "--balance R,G,B       add whole offsets to red, green, blue (--rect)", ApplyBalance},
};
OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

// ---- tone curves in one pass ---------------------------------------------------

// --correction B,C,G (all colours) or Br,Bg,Bb,Cr,Cg,Cb,Gr,Gg,Gb.
uint32_t ApplyCorrection(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> parts = Split(op.args[0], ',');
  // The nine slots are grouped by setting, then by colour: brightness in 0..2, contrast in 3..5,
  // gamma in 6..8, each as red, green, blue. With three values, value i lands at i * 3, the first
  // slot of its group.
  double v[9];
  bool ok = parts.size() == 3 || parts.size() == 9;
  for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseDouble(parts[i], &v[parts.size() == 3 ? i * 3 : i]);
  if (!ok) {
    *error = "--correction takes B,C,G (brightness -255..255, contrast 0..2, gamma 0.125..8) or nine values "
             "Br,Bg,Bb,Cr,Cg,Cb,Gr,Gg,Gb, not " + op.args[0];
    return 0;
  }
  // Spreads each group's first slot over the other two colours: "10,1.2,2" becomes 10,10,10,
  // 1.2,1.2,1.2, 2,2,2.
  if (parts.size() == 3)
    for (int k = 0; k < 3; ++k) v[k * 3 + 1] = v[k * 3 + 2] = v[k * 3];
  return IMG_PageCorrection(page, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], ctx.Rect());
}

// --curve B,C,G[,red|green|blue|all]: the library's tone table applied as a
// table to one colour (or all; gray pages: the gray value).
uint32_t ApplyCurve(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> parts = Split(op.args[0], ',');
  double v[3];
  bool ok = parts.size() == 3 || parts.size() == 4;
  for (size_t i = 0; ok && i < 3; ++i) ok = ParseDouble(parts[i], &v[i]);
  // Index into the table list passed to the library, which runs blue, green, red; -1 selects all
  // three, and -2 marks an unknown name, so that it can be told apart from "all".
  int byte = -1;  // all
  if (ok && parts.size() == 4) {
    const std::string& c = parts[3];
    byte = c == "blue" ? 0 : c == "green" ? 1 : c == "red" ? 2 : c == "all" ? -1 : -2;
    ok = byte != -2;
  }
  if (!ok) {
    *error = "--curve takes B,C,G[,red|green|blue|all] (brightness, contrast, gamma), not " + op.args[0];
    return 0;
  }
  uint8_t table[256];
  const uint32_t st = BuildToneTable(v[0], v[1], v[2], table);
  if (IMG_FAILED(st)) return st;
  // A colour that was not chosen keeps a null table: "green" gives null, table, null, while "all"
  // puts the same table in all three places.
  const uint8_t* t[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3; ++k)
    if (byte < 0 || byte == k) t[k] = table;
  return IMG_PageFilterTable(page, ctx.Rect(), t[0], t[1], t[2]);
}

const OpEntry kCurveEntries[] = {
    {"--correction", 1, "--correction B,C,G    brightness, contrast and gamma at once (or nine values; --rect)",
     ApplyCorrection},
    {"--curve", 1, "--curve B,C,G[,COLOUR] the tone curve as a table, to red, green, blue or all (--rect)",
     ApplyCurve},
};
OpTable g_curveTable(kCurveEntries, sizeof kCurveEntries / sizeof kCurveEntries[0]);

// ---- vkrimg hist ------------------------------------------------------------------

struct Channel {
  const char* name;
  uint32_t colour;  // of its bars in the plot (COLORREF)
  // counts[v] is the number of pixels whose value in this channel is v.
  uint32_t counts[256];
};

// One line of 64 cells, four values each, the cell's height as a character
// (on a square-root scale, so that small counts still show).
std::string TextPlot(const uint32_t* counts) {
  // Ten characters, index 0 being the blank for an empty cell. A filled cell gets 1 + 8 * sqrt(c /
  // top), cut to a whole number, so the index stays within 1..9: the fullest cell shows '@', a
  // quarter of it '+' (index 5), a hundredth '.'.
  static const char kLevels[] = " .:-=+*#%@";
  // The sums are 64-bit because four 32-bit counts can exceed 32 bits. If all counts are zero, top
  // stays 0, but the division below is never reached, since empty cells take the blank.
  uint64_t cells[64] = {}, top = 0;
  for (int v = 0; v < 256; ++v) cells[v / 4] += counts[v];
  for (uint64_t c : cells) top = c > top ? c : top;
  std::string line;
  for (uint64_t c : cells)
    line += c == 0 ? ' ' : kLevels[1 + static_cast<int>(8.0 * sqrt(static_cast<double>(c) / static_cast<double>(top)))];
  return line;
}

void PrintChannel(const Channel& c) {
  uint64_t total = 0, sum = 0;
  // -1 means that no used value has been seen yet. An empty channel keeps it and is printed as
  // range 0..0 with mean 0.0.
  int lo = -1, hi = -1;
  for (int v = 0; v < 256; ++v) {
    total += c.counts[v];
    // Weighted sum for the mean: 10 pixels of value 100 and 30 of value 200 give 7000 / 40 =
    // 175.0.
    sum += static_cast<uint64_t>(v) * c.counts[v];
    if (c.counts[v]) {
      if (lo < 0) lo = v;
      hi = v;
    }
  }
  printf("%-9s |%s|  range %d..%d  mean %.1f\n", c.name, TextPlot(c.counts).c_str(), lo < 0 ? 0 : lo,
         hi < 0 ? 0 : hi, total ? static_cast<double>(sum) / static_cast<double>(total) : 0.0);
}

// Panels of 256 x 100 pixels, one a channel, bars scaled to the panel's
// tallest, drawn with page fills on a white 24-bit page.
uint32_t DrawPlot(const Channel* channels, size_t count, const std::string& path, std::string* error) {
  const int32_t panel = 100, gap = 8, margin = 8;
  // The last panel has no gap after it, hence the single gap taken off: four channels make a page
  // of 272 x 440 pixels, one channel 272 x 116.
  const int32_t w = 256 + 2 * margin, h = static_cast<int32_t>(count) * (panel + gap) - gap + 2 * margin;
  IMG_PAGE plot = nullptr;
  uint32_t st = IMG_PageCreateNew(static_cast<uint32_t>(w), static_cast<uint32_t>(h), IMG_PF_BGR24, 0xFFFFFFu, &plot);
  if (IMG_FAILED(st)) return st;
  for (size_t k = 0; k < count && !IMG_FAILED(st); ++k) {
    const int32_t top = margin + static_cast<int32_t>(k) * (panel + gap);
    const VKR_RECT frame = {margin, top, margin + 256, top + panel};
    st = IMG_PageFill(plot, &frame, 0xF0F0F0u, 0);
    // If this stays 0 the bar loop does not run at all, which also keeps the division by it from
    // happening.
    uint32_t tallest = 0;
    for (uint32_t c : channels[k].counts) tallest = c > tallest ? c : tallest;
    for (int32_t v = 0; v < 256 && tallest && !IMG_FAILED(st); ++v) {
      // Rounds up, so that any nonzero count gets a bar of at least one row: with a tallest count
      // of 1000, a count of 1 gives 1, 250 gives 25 and 1000 the full 100. The product is taken in
      // 64 bits because a large count times 100 overflows 32.
      const int32_t bar = static_cast<int32_t>((static_cast<uint64_t>(channels[k].counts[v]) * panel + tallest - 1) / tallest);
      if (!bar) continue;
      const VKR_RECT r = {margin + v, top + panel - bar, margin + v + 1, top + panel};
      st = IMG_PageFill(plot, &r, channels[k].colour, 0);
    }
  }
  // The file is written only when every fill succeeded; the page is destroyed in either case.
  if (!IMG_FAILED(st)) st = SavePageAs(plot, path, error);
  IMG_PageDestroy(plot);
  return st;
}

}  // namespace

// Returns 2 for bad arguments and for failures that come with a message of their own, 1 for a
// failed library status, and 0 when everything was printed and saved.
int CmdHist(const std::vector<std::string>& args) {
  std::string file, plotPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--plot") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "vkrimg: --plot needs a file (--plot OUT.bmp)\n");
        return 2;
      }
      // Steps over the name as well, so that it is not taken for FILE on the next round. If --plot
      // is repeated, the last name counts.
      plotPath = args[++i];
    } else if (file.empty() && args[i].compare(0, 2, "--") != 0) {
      file = args[i];
    } else {
      fprintf(stderr, "vkrimg: hist takes FILE [--plot OUT.bmp], not %s\n", args[i].c_str());
      return 2;
    }
  }
  if (file.empty()) {
    fprintf(stderr, "vkrimg: hist takes FILE [--plot OUT.bmp]\n");
    return 2;
  }
  IMG_PAGE page = nullptr;
  uint32_t st = LoadFirstPage(file, &page);
  // Vector pages are counted as the pixels they draw.
  if (!IMG_FAILED(st))
    st = ConvertForOperation(page, [](uint32_t* code) {
      return IMG_PageGetHistogramm(reinterpret_cast<IMG_PAGE>(code), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  // The colours hold red in the low byte, so 0x0000D0 is a red and 0xD00000 a blue. The order of
  // the rows must match the order of the count arrays in the call below.
  static Channel channels[4] = {{"red", 0x0000D0u, {}}, {"green", 0x00A000u, {}}, {"blue", 0xD00000u, {}},
                                {"luminance", 0x404040u, {}}};
  if (!IMG_FAILED(st))
    st = IMG_PageGetHistogramm(page, nullptr, channels[0].counts, channels[1].counts, channels[2].counts,
                               channels[3].counts);
  if (IMG_FAILED(st)) {
    fprintf(stderr, "vkrimg: %s: %s\n", file.c_str(), StatusText(st).c_str());
    IMG_PageDestroy(page);
    return 1;
  }
  // Size and format have to be read before the page is destroyed; the counts are already in
  // channels and no longer need it.
  uint32_t w = 0, h = 0, format = 0;
  IMG_PageGetSize(page, &w, &h);
  IMG_PageGetFormat(page, &format);
  IMG_PageDestroy(page);
  const bool gray = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16;
  printf("%s: %u x %u, %llu pixels; 64 cells of 4 values, 0 at the left\n", file.c_str(), w, h,
         static_cast<unsigned long long>(w) * h);
  // A gray page shows only the luminance row, under the name "gray"; other pages show all four
  // rows.
  const Channel* shown = gray ? &channels[3] : channels;
  const size_t count = gray ? 1 : 4;
  if (gray) channels[3].name = "gray";
  for (size_t k = 0; k < count; ++k) PrintChannel(shown[k]);
  if (!plotPath.empty()) {
    std::string error;
    st = DrawPlot(shown, count, plotPath, &error);
    // The message is tested before the status, because a failure can be reported as text together
    // with a status of 0.
    if (!error.empty()) {
      fprintf(stderr, "vkrimg: %s\n", error.c_str());
      return 2;
    }
    if (IMG_FAILED(st)) {
      fprintf(stderr, "vkrimg: %s: %s\n", plotPath.c_str(), StatusText(st).c_str());
      return 1;
    }
    printf("plot written to %s\n", plotPath.c_str());
  }
  return 0;
}

}  // namespace vkrimg
