// ErrorDiffusion: serpentine Floyd-Steinberg state and row workers.
#include "color/error_diffusion.h"

#include <string.h>

#include "color/quantize_detail.h"
#include "core/arith.h"
#include "vkrlib30.h"

using namespace quantize_detail;

// ---- ErrorDiffusion ---------------------------------------------------------

ErrorDiffusion::~ErrorDiffusion() {
  MKfree(errors_);
  MKfree(indices_);
}

uint32_t ErrorDiffusion::Init(uint32_t width) {
  MKfree(errors_);
  MKfree(indices_);
  const size_t n = 3 * (static_cast<size_t>(width) + 2);
  errors_ = AllocArray<int32_t>(n);
  indices_ = AllocArray<uint8_t>(static_cast<size_t>(width) + 1);
  if (!errors_ || !indices_) {
    MKfree(errors_);
    MKfree(indices_);
    errors_ = nullptr;
    indices_ = nullptr;
    return IMG_E_OUTOFMEMORY;
  }
  memset(errors_, 0, n * sizeof(int32_t));
  width_ = width;
  row_ = 0;
  sevenfoldOf_ = nullptr;
  return IMG_OK;
}

namespace {

// A diffused channel value u = value + (s + 8) / 16 lies in -255..510 (the
// stored column error is 5e + e' + 3e'' and the carried one 7e, each |e| at
// most 255, so |s| <= 16 x 255).  These tables give, for u + 256, the cell
// key bits of the clamped value in the channel's place (bits 0..17) and the
// clamped value itself in bits 24..31.
struct ClampedCellSpread {
  uint32_t r[768], g[768], b[768];
  constexpr ClampedCellSpread() : r(), g(), b() {
    for (int32_t i = 0; i < 768; ++i) {
      const int32_t u = i - 256;
      const uint32_t v = static_cast<uint32_t>(u < 0 ? 0 : (u > 255 ? 255 : u));
      r[i] = kColorCellSpread.v[v] | (v << 24);
      g[i] = (kColorCellSpread.v[v] << 1) | (v << 24);
      b[i] = (kColorCellSpread.v[v] << 2) | (v << 24);
    }
  }
};
constexpr ClampedCellSpread kClampedCellSpread{};
constexpr uint32_t kCellKeyMask = (1u << 18) - 1;

}  // namespace

void ErrorDiffusion::ColorRow(const uint8_t* pixels, uint32_t bpp, NearestTree* tree,
                               const VKR_RGBQUAD* palette, uint8_t* out) {
  if (sevenfoldOf_ != palette || row_ == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      sevenfold_[0][i] = 7 * palette[i].rgbBlue;
      sevenfold_[1][i] = 7 * palette[i].rgbGreen;
      sevenfold_[2][i] = 7 * palette[i].rgbRed;
    }
    for (uint32_t c = 0; c < 3; ++c) sevenfold_[c][256] = 0;
    sevenfoldOf_ = palette;
  }
  const bool forward = (row_ & 1u) == 0;
  if (bpp == 4)
    forward ? ColorRowIn<1, 4>(pixels, tree, palette, out) : ColorRowIn<-1, 4>(pixels, tree, palette, out);
  else
    forward ? ColorRowIn<1, 3>(pixels, tree, palette, out) : ColorRowIn<-1, 3>(pixels, tree, palette, out);
  ++row_;
}

// Per channel, with a the previous pixel's adjusted value and p its palette
// colour, the carried error 7 (a - p) enters s, so the sum the next pixel
// divides, s + 8, is (column error + 8 + 7a) - 7p: everything but 7p is
// known before the previous index is, and the wait from one index to the
// next is one load of 7p, a subtraction, the division, the value's addition
// and the two table loads of the cell.
template <int kStep, uint32_t kBytes>
void ErrorDiffusion::ColorRowIn(const uint8_t* pixels, NearestTree* tree, const VKR_RGBQUAD* palette,
                                 uint8_t* out) {
  const int32_t w = static_cast<int32_t>(width_);
  const uint16_t* const cellAnswer = tree->cellAnswer_;
  const uint8_t* const answers = tree->answers_;
  const int32_t* const sevenB = sevenfold_[0];
  const int32_t* const sevenG = sevenfold_[1];
  const int32_t* const sevenR = sevenfold_[2];
  const uint32_t* const spR = kClampedCellSpread.r;
  const uint32_t* const spG = kClampedCellSpread.g;
  const uint32_t* const spB = kClampedCellSpread.b;
  int32_t* const columns = errors_ + 3;  // column x at 3x, its neighbours inside the row
  uint32_t index = 256;                   // the zero entry: nothing carried
  int32_t ab = 0, ag = 0, ar = 0;         // previous adjusted values
  int32_t pb = 0, pg = 0, pr = 0;         // previous errors
  ptrdiff_t x = kStep > 0 ? 0 : w - 1;
  for (int32_t i = 0; i < w; ++i, x += kStep) {
    int32_t* const col = columns + 3 * x;
    int32_t* const behind = col - 3 * kStep;
    const uint8_t* const p = pixels + kBytes * x;
    const int32_t tb = col[0] + 8 + 7 * ab - sevenB[index];
    const int32_t tg = col[1] + 8 + 7 * ag - sevenG[index];
    const int32_t tr = col[2] + 8 + 7 * ar - sevenR[index];
    // u + 256 >= 1: unsigned table positions
    const uint32_t kb = spB[static_cast<uint32_t>(p[0] + 256 + tb / 16)];
    const uint32_t kg = spG[static_cast<uint32_t>(p[1] + 256 + tg / 16)];
    const uint32_t kr = spR[static_cast<uint32_t>(p[2] + 256 + tr / 16)];
    const uint32_t cell = (kb | kg | kr) & kCellKeyMask;
    ab = static_cast<int32_t>(kb >> 24);
    ag = static_cast<int32_t>(kg >> 24);
    ar = static_cast<int32_t>(kr >> 24);
    uint32_t v = cellAnswer[cell];
    if (VKR_QUANT_RARE(v >= 256)) {
      v = v < NearestTree::kCellWalk
              ? answers[(v << 6) | ((ab & 3) << 4) | ((ag & 3) << 2) | (ar & 3)]
              : tree->Slow(cell, static_cast<uint32_t>(ab), static_cast<uint32_t>(ag),
                           static_cast<uint32_t>(ar));
    }
    index = v;
    const VKR_RGBQUAD& q = palette[v];
    const int32_t eb = ab - q.rgbBlue, eg = ag - q.rgbGreen, er = ar - q.rgbRed;
    behind[0] += 3 * eb;
    behind[1] += 3 * eg;
    behind[2] += 3 * er;
    col[0] = 5 * eb + pb;
    col[1] = 5 * eg + pg;
    col[2] = 5 * er + pr;
    pb = eb;
    pg = eg;
    pr = er;
    out[x] = static_cast<uint8_t>(v);
  }
}
