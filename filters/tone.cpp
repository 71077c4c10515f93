// Tone operations: brightness, contrast and gamma through tone curves, the
// caller's own tables, and the automatic contrast stretch.
//
// Contents
//   ToneCorrection        the three curves of a call, applied by the table worker
//   IMG_PageBrightness, IMG_PageContrast, IMG_PageGammaCorrection,
//   IMG_PageCorrection    thin entries over ToneCorrection
//   IMG_PageFilterTable   the caller's tables (null: identity)
//   IMG_PageAutoContrast  each colour's used range stretched to 0..255
//
// The tone operations take their values red first; the tables are kept in
// byte order (blue, green, red), so index 2 of a triple builds table 0.
#include <string.h>

#include "core/ops/ops.h"
#include "filters/histogram.h"
#include "filters/tone_apply.h"
#include "filters/tone_curve.h"

namespace {

// Triples in the callers' order: red, green, blue.
struct Triple {
  double red, green, blue;
};

uint32_t ToneCorrection(IMG_PAGE handle, const Triple& brightness, const Triple& contrast, const Triple& gamma,
                        const VKR_RECT* rect) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, TableCapability, &status);
  if (!page) return status;
  uint8_t tables[3][256];
  BuildToneCurve(brightness.blue, contrast.blue, gamma.blue, tables[0]);
  BuildToneCurve(brightness.green, contrast.green, gamma.green, tables[1]);
  BuildToneCurve(brightness.red, contrast.red, gamma.red, tables[2]);
  const uint8_t* const t[3] = {tables[0], tables[1], tables[2]};
  return ApplyTables(page, rect, t, PaletteRect::kClippedIsWhole, &page->callback);
}

const Triple kNoBrightness = {0, 0, 0};
const Triple kNoContrast = {1, 1, 1};
const Triple kNoGamma = {1, 1, 1};

// Auto contrast's table of one colour: lo..hi stretched onto 0..255 with
// step floor(2^24 / (hi - lo)), (v - lo) step >> 16 saturated at 255; the
// identity elsewhere and for a constant colour.
void StretchTable(uint32_t lo, uint32_t hi, uint8_t table[256]) {
  memcpy(table, kIdentityTable, 256);
  if (hi <= lo) return;
  const uint32_t step = (1u << 24) / (hi - lo);
  for (uint32_t v = lo; v <= hi; ++v) {
    const uint32_t t = ((v - lo) * step) >> 16;
    table[v] = static_cast<uint8_t>(t > 255 ? 255 : t);
  }
}

// The smallest and largest value with a non-zero count (both 0 when the
// histogram is empty).
void UsedRange(const uint32_t* histogram, uint32_t* lo, uint32_t* hi) {
  uint32_t l = 0;
  while (l < 256 && histogram[l] == 0) ++l;
  if (l == 256) {
    *lo = *hi = 0;
    return;
  }
  uint32_t h = 255;
  while (histogram[h] == 0) --h;
  *lo = l;
  *hi = h;
}

}  // namespace

// Tone curves of brightness (red, green, blue), contrast 1, gamma 1.
IMG_API IMG_STATUS VKR_CALL IMG_PageBrightness(IMG_PAGE page, double red, double green, double blue,
                                               const VKR_RECT* rect) {
  return ToneCorrection(page, Triple{red, green, blue}, kNoContrast, kNoGamma, rect);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageContrast(IMG_PAGE page, double red, double green, double blue,
                                             const VKR_RECT* rect) {
  return ToneCorrection(page, kNoBrightness, Triple{red, green, blue}, kNoGamma, rect);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGammaCorrection(IMG_PAGE page, double red, double green, double blue,
                                                    const VKR_RECT* rect) {
  return ToneCorrection(page, kNoBrightness, kNoContrast, Triple{red, green, blue}, rect);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageCorrection(IMG_PAGE page, double brightnessRed, double brightnessGreen,
                                               double brightnessBlue, double contrastRed, double contrastGreen,
                                               double contrastBlue, double gammaRed, double gammaGreen,
                                               double gammaBlue, const VKR_RECT* rect) {
  return ToneCorrection(page, Triple{brightnessRed, brightnessGreen, brightnessBlue},
                        Triple{contrastRed, contrastGreen, contrastBlue}, Triple{gammaRed, gammaGreen, gammaBlue},
                        rect);
}

// table0 maps byte 0 (blue, gray), table1 byte 1, table2 byte 2; a null
// table is the identity.
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterTable(IMG_PAGE handle, const VKR_RECT* rect, const uint8_t* table0,
                                                const uint8_t* table1, const uint8_t* table2) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, TableCapability, &status);
  if (!page) return status;
  const uint32_t format = page->d.pixelFormat;
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    if (!table0) return IMG_OK;
  } else if (!table0 && !table1 && !table2) {
    return IMG_OK;
  }
  const uint8_t* const t[3] = {table0 ? table0 : kIdentityTable, table1 ? table1 : kIdentityTable,
                               table2 ? table2 : kIdentityTable};
  return ApplyTables(page, rect, t, PaletteRect::kClippedIsWhole, &page->callback);
}

// Stretches each colour's used range of rect to 0..255.  Progress runs
// through a cascade of two stages (count, apply) over the page's callback.
IMG_API IMG_STATUS VKR_CALL IMG_PageAutoContrast(IMG_PAGE handle, const VKR_RECT* rect) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, TableCapability, &status);
  if (!page) return status;
  ScratchBuffer counts;
  if (!counts.Alloc(4 * 256 * sizeof(uint32_t))) return IMG_E_OUTOFMEMORY;
  uint32_t(*h)[256] = counts.as<uint32_t[256]>();
  DCallbackCascade cascade;
  cascade.SetExtCallBack(&DCallbackCascade2DCallback,
                         static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<DCallback*>(&page->callback))));
  cascade.InitInternalCallBack(2, 10000);
  struct Finish {
    DCallbackCascade& c;
    ~Finish() { c.FinishInternalCallBack(); }
  } finish{cascade};

  status = CountHistograms(page, rect, false, &cascade, h);
  if (IMG_FAILED(status)) return status;
  uint32_t lo[3], hi[3];
  bool allFromZero = true, anyToFull = false;
  for (uint32_t c = kHistRed; c <= kHistBlue; ++c) {
    UsedRange(h[c], &lo[c], &hi[c]);
    allFromZero = allFromZero && lo[c] == 0;
    anyToFull = anyToFull || hi[c] == 255;
  }
  if (allFromZero && anyToFull) return status;
  if (!cascade.CheckInternalCallBack()) return IMG_E_CANCELLED;
  uint8_t tables[3][256];
  StretchTable(lo[kHistBlue], hi[kHistBlue], tables[0]);
  StretchTable(lo[kHistGreen], hi[kHistGreen], tables[1]);
  StretchTable(lo[kHistRed], hi[kHistRed], tables[2]);
  const uint8_t* const t[3] = {tables[0], tables[1], tables[2]};
  return ApplyTables(page, rect, t, PaletteRect::kClippedIsWhole, &cascade);
}
