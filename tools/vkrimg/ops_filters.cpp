// Filters of `vkrimg convert`: the built-in and caller's matrices, the rank
// filters (median, despeckle, dust and scratch), mosaic and noise.  Each
// converts the page first when the filter's capability query asks for
// another format.
#include <string>
#include <vector>

#include "tools/vkrimg/ops.h"
#include "vkrlib30.h"

namespace vkrimg {
namespace {

// The built-in matrices by name, in the library's index order.
const char* const kMatrixNames[IMG_STD_MATRIX_COUNT] = {
    "blur", "blur-weighted", "sharpen", "sharpen-strong", "edges-diagonal", "edges-4", "edges-8", "high-pass", "emboss",
};

// Joins the names with "|" for the error text of --filter. The separator stays empty while s is
// still empty, so the list has no leading bar.
std::string MatrixNameList() {
  std::string s;
  for (const char* n : kMatrixNames) s += (s.empty() ? "" : "|") + std::string(n);
  return s;
}

// Uses one callable twice: first for the capability query, where the address of a format code
// stands in the page argument, then on the real page. The callable must therefore pass its
// argument straight to the library and not look into it or change anything of its own, since it
// can run more than once. A failed conversion is returned and the filter is not run.
template <typename Call>
uint32_t ConvertThen(IMG_PAGE page, Call call) {
  const uint32_t st = ConvertForOperation(page, [&](uint32_t* code) { return call(reinterpret_cast<IMG_PAGE>(code)); });
  return IMG_FAILED(st) ? st : call(page);
}

uint32_t ApplyFilter(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  // The count serves as the "not found" value, because valid indexes end one below it. "blur"
  // gives 0 and "sharpen" gives 2.
  uint32_t index = IMG_STD_MATRIX_COUNT;
  for (uint32_t i = 0; i < IMG_STD_MATRIX_COUNT; ++i)
    if (op.args[0] == kMatrixNames[i]) index = i;
  if (index == IMG_STD_MATRIX_COUNT) {
    *error = "--filter takes " + MatrixNameList() + ", not " + op.args[0];
    // A bad argument is told through *error with status 0. A failing status from these functions
    // comes from the conversion or the filter call.
    return 0;
  }
  return ConvertThen(page, [index](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, index); });
}

uint32_t ApplyMatrix(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = Split(op.args[0], ',');
  uint32_t n = 0;
  int32_t divisor = 0, bias = 0;
  std::vector<int32_t> w;
  // The order of the tests matters: the size check guards f[1] and f[2], and n is limited to 15
  // before it is squared. A matrix of N = 3 needs 3 + 9 = 12 fields, and N = 1 needs 4.
  bool ok = f.size() >= 4 && ParseUint(f[0], &n) && n >= 1 && n <= 15 && ParseInt(f[1], &divisor) && divisor != 0 &&
            ParseInt(f[2], &bias) && f.size() == 3 + static_cast<size_t>(n) * n;
  // Stops at the first weight that does not parse. If ok survives, w holds exactly n * n values in
  // the order they were given.
  for (size_t i = 3; ok && i < f.size(); ++i) {
    int32_t v;
    ok = ParseInt(f[i], &v);
    w.push_back(v);
  }
  if (!ok) {
    *error = "--matrix takes N,DIVISOR,BIAS and N*N weights (N 1..15, DIVISOR not 0), not " + op.args[0];
    return 0;
  }
  // m only borrows the weights, so w and m must both live until ConvertThen returns. That is also
  // why the lambda may hold m by reference.
  const IMG_FilterMatrix m = {n, divisor, bias, w.data()};
  return ConvertThen(page, [&m](IMG_PAGE p) { return IMG_PageFilterMatrix(p, &m, 0); });
}

// Only the form of the radius is checked here. Its size goes to the library as given, and a
// refusal comes back as the status.
uint32_t ApplyMedian(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  uint32_t r = 0;
  if (!ParseUint(op.args[0], &r)) {
    *error = "--median takes a radius R (0 or more), not " + op.args[0];
    return 0;
  }
  return ConvertThen(page, [r](IMG_PAGE p) { return IMG_PageFilterMedian(p, r, 0); });
}

uint32_t ApplyDespeckle(IMG_PAGE page, const Operation&, Context&, std::string*) {
  return ConvertThen(page, [](IMG_PAGE p) { return IMG_PageFilterDespeckle(p, 0); });
}

uint32_t ApplyDust(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = Split(op.args[0], ',');
  uint32_t r = 0, t = 0;
  // The limit of 255 makes the later cast of t to a byte lossless.
  if (f.size() != 2 || !ParseUint(f[0], &r) || !ParseUint(f[1], &t) || t > 255) {
    *error = "--dust takes R,T (radius, threshold 0..255), not " + op.args[0];
    return 0;
  }
  return ConvertThen(page, [r, t](IMG_PAGE p) { return IMG_PageFilterDustScratch(p, r, static_cast<uint8_t>(t), 0); });
}

uint32_t ApplyMosaic(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = Split(op.args[0], ',');
  const size_t x = f[0].find('x');
  uint32_t w = 0, h = 0;
  // "8x4,average" gives w = 8, h = 4 and the averaging mode. A second field other than "average"
  // is refused, so the mode below can be chosen by the field count alone.
  bool ok = x != std::string::npos && ParseUint(f[0].substr(0, x), &w) && ParseUint(f[0].substr(x + 1), &h) &&
            (f.size() == 1 || (f.size() == 2 && f[1] == "average"));
  if (!ok) {
    *error = "--mosaic takes WxH[,average], not " + op.args[0];
    return 0;
  }
  const uint32_t mode = f.size() == 2 ? IMG_MOSAIC_AVERAGE : 0;
  return ConvertThen(page, [w, h, mode](IMG_PAGE p) { return IMG_PageFilterMosaic(p, w, h, mode); });
}

uint32_t ApplyNoise(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> f = Split(op.args[0], ',');
  int32_t a = 0;
  if (f.empty() || f.size() > 2 || !ParseInt(f[0], &a) || (f.size() == 2 && f[1] != "mono")) {
    *error = "--noise takes A[,mono] (amplitude, one offset per pixel with mono), not " + op.args[0];
    return 0;
  }
  // The second field was already checked to be "mono", so its presence is enough to set the flag.
  const uint32_t flags = f.size() == 2 ? IMG_NOISE_MONO : 0;
  // Noise is the one filter in this table that is given the rectangle; the other calls pass none.
  const VKR_RECT* rect = ctx.Rect();
  return ConvertThen(page, [rect, a, flags](IMG_PAGE p) { return IMG_PageFilterNoise(p, rect, a, flags); });
}

// The number is the argument count. The functions with 1 read op.args[0] without checking that it
// exists, so they rely on the count being enforced before they run.
const OpEntry kEntries[] = {
    {"--filter", 1, "--filter NAME          built-in 3x3 matrix: blur, blur-weighted, sharpen, sharpen-strong, "
                    "edges-diagonal, edges-4, edges-8, high-pass, emboss", ApplyFilter},
    {"--matrix", 1, "--matrix N,DIV,BIAS,w1,...  N x N correlation matrix (weights row by row)", ApplyMatrix},
    {"--median", 1, "--median R             median of radius R", ApplyMedian},
    {"--despeckle", 0, "--despeckle            removes isolated specks (radius 1, threshold 32)", ApplyDespeckle},
    {"--dust", 1, "--dust R,T             dust and scratches: radius R, threshold T", ApplyDust},
    {"--mosaic", 1, "--mosaic WxH[,average] cells of W x H pixels (sample or average)", ApplyMosaic},
    {"--noise", 1, "--noise A[,mono]       noise of amplitude A (one offset per pixel with mono); --rect", ApplyNoise},
};

// The length is taken from the array, so a new option needs only a new entry above.
OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

}  // namespace
}  // namespace vkrimg
