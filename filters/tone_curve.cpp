// The tone curve and its export (ordinal 198, BuildToneTable).
#include "filters/tone_curve.h"

#include <math.h>

namespace {

// A bound replaces a value beyond it.
double Clamp(double v, double low, double high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

}  // namespace

void BuildToneCurve(double brightness, double contrast, double gamma, uint8_t table[256]) {
  const double g = Clamp(gamma, 0.125, 8.0);
  const double c = Clamp(contrast, 0.0, 2.0);
  const double b = Clamp(brightness, -255.0, 255.0);
  const double exponent = 1.0 / g;
  for (int v = 0; v < 256; ++v) {
    double t = g == 1.0 ? static_cast<double>(v) : 255.0 * pow(static_cast<double>(v) / 255.0, exponent);
    if (c != 1.0) t = (t - 127.5) * c + 127.5;
    if (b != 0.0) t = t + b;
    // Written so that a value that is not a number (a NaN argument) lands on
    // 0 instead of an undefined conversion.
    uint8_t entry = 0;
    if (t >= 0.0) {
      const double r = trunc(t + 0.5);
      entry = r >= 255.0 ? 255 : static_cast<uint8_t>(r);
    }
    table[v] = entry;
  }
}

IMG_API IMG_STATUS VKR_CALL BuildToneTable(double brightness, double contrast, double gamma,
                                           uint8_t* table) {
  if (!table) return IMG_E_INVALIDARG;
  BuildToneCurve(brightness, contrast, gamma, table);
  return IMG_OK;
}
