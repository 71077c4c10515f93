// Free rotation, shear and deskew in `vkrimg convert`:
//
//   --rotate ANGLE            (the tool's --rotate hands over the angles that
//                             are not 90, 180 or 270) turn clockwise by ANGLE
//   --background RRGGBB[AA]   the background of later rotations, shears and
//                             deskews (default white; AA: its alpha)
//   --interp nearest|bilinear the interpolation of those (default bilinear)
//   --shear ANGLE[,vertical]  slant rows right (or columns down) by ANGLE
//   --deskew                  straighten the lines of a scanned page
//
// Pages whose format the operation does not take (1-bit, indexed with
// interpolation) are converted first to the format it asks for.  On palette
// pages a background colour missing from the palette is added to it; on
// gray pages it becomes its gray value.
#include <math.h>

#include "ops.h"

namespace vkrimg {
namespace {

constexpr uint32_t kAlphaFlag = 4;  // the background's alpha from its high byte

// The background colour of the context and the flags that resolve it on
// this page: exact or added for palettes, nearest for grays.
uint32_t BackgroundFlags(IMG_PAGE page, const Context& ctx) {
  uint32_t format = 0;
  IMG_PageGetFormat(page, &format);
  const uint32_t policy = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16 ? 2u : 3u;
  return policy | (ctx.backgroundAlpha ? kAlphaFlag : 0u);
}

uint32_t ApplyBackground(IMG_PAGE, const Operation& op, Context& ctx, std::string* error) {
  uint32_t colour = 0, alpha = 255;
  if (!ParseColourAlpha(op.args[0], &colour, &alpha)) {
    *error = "--background takes RRGGBB or RRGGBBAA, not " + op.args[0];
    return 0;
  }
  ctx.background = (colour & 0x00FFFFFFu) | (alpha << 24);
  ctx.backgroundAlpha = op.args[0].size() == 8;
  return 0;
}

uint32_t ApplyInterp(IMG_PAGE, const Operation& op, Context& ctx, std::string* error) {
  const std::string& a = op.args[0];
  if (a == "nearest") {
    ctx.rotateInterpolation = 0;
  } else if (a == "bilinear") {
    ctx.rotateInterpolation = 1;
  } else {
    *error = "--interp takes nearest or bilinear, not " + a;
  }
  return 0;
}

// An angle in degrees: a finite number.
bool ParseAngle(const std::string& s, double* angle) { return ParseDouble(s, angle) && isfinite(*angle); }

uint32_t ApplyShear(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  const std::vector<std::string> parts = Split(op.args[0], ',');
  double angle = 0;
  uint32_t axis = 0;
  if (parts.size() > 2 || !ParseAngle(parts[0], &angle) || fabs(angle) > 45.0 ||
      (parts.size() == 2 && parts[1] != "vertical" && parts[1] != "horizontal")) {
    *error = "--shear takes ANGLE[,vertical] with ANGLE from -45 to 45, not " + op.args[0];
    return 0;
  }
  if (parts.size() == 2 && parts[1] == "vertical") axis = 1;
  const uint32_t interp = ctx.rotateInterpolation;
  uint32_t st = ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageShear(reinterpret_cast<IMG_PAGE>(code), angle, axis, 0, interp, 0);
  });
  if (IMG_FAILED(st)) return st;
  return IMG_PageShear(page, angle, axis, ctx.background, interp, BackgroundFlags(page, ctx));
}

uint32_t ApplyDeskew(IMG_PAGE page, const Operation&, Context& ctx, std::string*) {
  const uint32_t interp = ctx.rotateInterpolation;
  uint32_t st = ConvertForOperation(
      page, [&](uint32_t* code) { return IMG_PageDeskew(reinterpret_cast<IMG_PAGE>(code), 0, interp, 0); });
  if (IMG_FAILED(st)) return st;
  return IMG_PageDeskew(page, ctx.background, interp, BackgroundFlags(page, ctx));
}

const OpEntry kEntries[] = {
    {"--background", 1, "--background RRGGBB[AA]  background of later --rotate ANGLE, --shear, --deskew (white)",
     ApplyBackground},
    {"--interp", 1, "--interp nearest|bilinear  interpolation of those (default bilinear)", ApplyInterp},
    {"--shear", 1, "--shear ANGLE[,vertical]  slant rows right (columns down) by -45..45 degrees", ApplyShear},
    {"--deskew", 0, "--deskew             straighten the text lines of a scanned page", ApplyDeskew},
};
OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

}  // namespace

uint32_t ApplyFreeRotation(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  double angle = 0;
  if (!ParseAngle(op.args[0], &angle)) {
    *error = "--rotate takes an angle in degrees (90, 180, 270 or any other), not " + op.args[0];
    return 0;
  }
  // Clockwise like the quarter turns of the same option.
  angle = -angle;
  const uint32_t interp = ctx.rotateInterpolation;
  uint32_t st = ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageFreeRotate(reinterpret_cast<IMG_PAGE>(code), angle, 0, interp, 0);
  });
  if (IMG_FAILED(st)) return st;
  return IMG_PageFreeRotate(page, angle, ctx.background, interp, BackgroundFlags(page, ctx));
}

}  // namespace vkrimg
