// The renderer on real GDI targets (memory device contexts over DIB
// sections): 1:1 draws of every format, clipped and negative source
// windows, fractional windows, mapped device contexts, channel masks,
// alpha over the background colour and over what the target shows, and
// the refusals that must leave the target untouched.
#include "gdi_test_util.h"

#include <math.h>

#include "core/runtime/progress.h"
#include "geometry/scale.h"

using namespace gdit;

namespace {

constexpr uint32_t kFill = 0x123456;  // target pixels before drawing

// A pattern byte for pixel (x, y), byte k.
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 37 + y * 11 + k * 71 + 5); }

// Entries are stored blue, green, red, so the last one shows as 0x3264C8. Pixel values must stay
// below 4; 1-bit pages reach just the first two entries.
const std::vector<RGBQUAD> kPalette4 = {{0, 0, 0, 0}, {255, 255, 255, 0}, {10, 20, 30, 0}, {200, 100, 50, 0}};

// What an opaque page pixel looks like drawn: 0x00RRGGBB.
uint32_t Shown(IMG_PAGE page, uint32_t x, uint32_t y) {
  const PageDescriptor& d = Record(page)->d;
  const std::vector<uint8_t> p = PagePixel(page, x, y);
  // Alpha is dropped for both formats that have it, so this is the expected colour for opaque
  // drawing or for pixels with alpha 255.
  switch (d.pixelFormat) {
    case IMG_PF_MONO:
    case IMG_PF_INDEX8: {
      const RGBQUAD& q = reinterpret_cast<const RGBQUAD*>(d.palette)[p[0]];
      return q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
    }
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16:
      return p[0] * 0x010101u;
    default:
      return Rgb(p);
  }
}

// One draw call: x, y, w, h is the window on the target, and sx, sy is the page pixel that belongs
// at its top left corner, which may lie off the page.
struct OneToOne {
  const char* what;
  uint32_t format;
  int32_t x, y;
  uint32_t w, h;
  int32_t sx, sy;
};

TEST(Render, OneToOneDrawsTheSourcePixelsClippedToThePage) {
  const OneToOne cases[] = {
      {"mono", IMG_PF_MONO, 2, 3, 9, 5, 1, 2},
      {"indexed", IMG_PF_INDEX8, 0, 0, 12, 9, 0, 0},
      {"gray", IMG_PF_GRAY8, 4, 1, 6, 6, 3, 3},
      {"gray alpha drawn opaque", IMG_PF_GRAYA16, 1, 1, 8, 8, 2, 0},
      {"24-bit", IMG_PF_BGR24, 5, 5, 20, 20, 0, 0},
      {"32-bit", IMG_PF_BGRA32, 3, 2, 7, 4, 5, 4},
      {"window beyond right and bottom", IMG_PF_BGR24, 1, 1, 20, 20, 6, 5},
      {"negative source: page column 0 lands inside", IMG_PF_BGR24, 2, 2, 10, 10, -3, -2},
      {"negative source beyond the page", IMG_PF_INDEX8, 0, 0, 30, 30, -4, -5},
      {"target position outside the context", IMG_PF_BGR24, -3, -2, 10, 10, 0, 0},
  };
  for (const OneToOne& c : cases) {
    // Alpha bytes are set to 255 here, which leaves these cases to check placement and clipping.
    // Opaque drawing of varying alpha is covered by the background colour test.
    const bool alpha = c.format == IMG_PF_GRAYA16 || c.format == IMG_PF_BGRA32;
    IMG_PAGE page = MakePage(c.format, 13, 10,
                             [&](uint32_t x, uint32_t y, uint32_t k) {
                               if (c.format == IMG_PF_INDEX8) return uint8_t((x + y) % 4);
                               if (alpha && k == (c.format == IMG_PF_GRAYA16 ? 1u : 3u)) return uint8_t(255);
                               return Pattern(x, y, k);
                             },
                             c.format <= IMG_PF_INDEX8 ? kPalette4 : std::vector<RGBQUAD>{});
    Target t(24, 20, kFill);
    ASSERT_EQ(0u, IMG_PageDraw(page, t.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, IMG_DRAW_OPAQUE)) << c.what;
    for (int32_t ty = 0; ty < t.h; ++ty)
      for (int32_t tx = 0; tx < t.w; ++tx) {
        // Page pixel that belongs at this target position. With x = 2 and sx = -3, target column 5
        // shows page column 0, and columns 2 to 4 keep the fill because px is negative there.
        const int32_t px = c.sx + (tx - c.x), py = c.sy + (ty - c.y);
        // Both limits matter: the requested window and the 13 x 10 page. A window starting at -3
        // loses its first columns to the context edge, so target column 0 shows page column 3.
        const bool inside = tx >= c.x && tx < c.x + int32_t(c.w) && ty >= c.y && ty < c.y + int32_t(c.h) &&
                            px >= 0 && px < 13 && py >= 0 && py < 10;
        const uint32_t want = inside ? Shown(page, uint32_t(px), uint32_t(py)) : kFill;
        ASSERT_EQ(want, t.At(tx, ty)) << c.what << " at " << tx << "," << ty;
      }
    IMG_PageDestroy(page);
  }
}

// The engine's own result for a window resampled to w x h (what the
// renderer must transfer), through the selector and a worker, as 0x00RRGGBB.
std::vector<uint32_t> Resampled(IMG_PAGE page, double l, double t, double r, double b, uint32_t w, uint32_t h,
                                uint32_t mode) {
  std::vector<uint32_t> out(size_t(w) * h, 0);
  DFrameBuffer* fb = nullptr;
  // The frame buffer writes straight into out, with rows of w * 4 bytes, so the vector must not be
  // resized while it is in use; it is released before out is returned.
  EXPECT_EQ(0u, DUserMemFrameBuffer_New(w, h, 32, int32_t(w * 4), out.data(), &fb));
  PageDescriptor& d = Record(page)->d;
  // Selected by page format, 32-bit output and mode. Using the same engine for the expected values
  // means the test judges the window and placement the renderer chose, not the quality of the
  // resampling.
  ScaleWorker worker = SelectScaleWorker(d.pixelFormat, nullptr, IMG_PF_BGRA32, nullptr, int32_t(mode));
  EXPECT_NE(nullptr, worker);
  const RECT whole = {0, 0, int32_t(w), int32_t(h)};
  DCallbackImpl progress;
  // A palette is handed over for the 1-bit and indexed formats and null for the others.
  EXPECT_EQ(0u, worker(d.frameBuffer, l, t, r, b, fb, &whole, &progress,
                       d.pixelFormat <= IMG_PF_INDEX8 ? d.palette : nullptr));
  fb->Release();
  return out;
}

// A window l, t, r, b in fractional page pixels, drawn into the device rectangle dest. Mode 0 is
// nearest, 1 area and 2 cubic, as the case names say.
struct Fractional {
  const char* what;
  uint32_t format;
  RECT dest;
  double l, t, r, b;
  uint32_t mode;
};

TEST(Render, FractionalWindowsResampleOnceAtDeviceSizeAndClipWithTheDeviceEdges) {
  const Fractional cases[] = {
      {"area, inside the page", IMG_PF_BGR24, {2, 3, 16, 14}, 0.5, 0.25, 7.5, 5.75, 1},
      {"cubic, enlarging", IMG_PF_BGR24, {0, 0, 30, 21}, 1.25, 2.0, 6.25, 9.0, 2},
      {"nearest, reducing", IMG_PF_BGR24, {1, 1, 6, 4}, 0, 0, 12.5, 9.5, 0},
      {"area, window past every edge", IMG_PF_BGR24, {0, 0, 28, 20}, -2.5, -1.5, 15.5, 11.5, 1},
      {"cubic, window past the left edge only", IMG_PF_BGR24, {3, 0, 23, 10}, -3.0, 0.0, 7.0, 5.0, 2},
      {"area, indexed page", IMG_PF_INDEX8, {0, 0, 20, 15}, 0.5, 0.5, 12.5, 9.5, 1},
      {"cubic, gray page", IMG_PF_GRAY8, {0, 0, 17, 13}, 1.0, 0.5, 11.5, 9.0, 2},
      {"nearest, 1-bit page past the top", IMG_PF_MONO, {0, 0, 26, 20}, 0.0, -2.0, 13.0, 8.0, 0},
      {"area, opaque 32-bit page", IMG_PF_BGRA32, {1, 2, 9, 8}, 0.25, 0.75, 12.0, 9.25, 1},
  };
  for (const Fractional& c : cases) {
    IMG_PAGE page = MakePage(c.format, 13, 10,
                             [&](uint32_t x, uint32_t y, uint32_t k) {
                               if (c.format == IMG_PF_INDEX8) return uint8_t((x * y + x) % 4);
                               // The draw below passes flags 0, which blends by alpha. At 255 the
                               // blend gives the colour itself, (255 * f + 126) / 255 = f, so the
                               // plain resampled pixels can be expected.
                               if (c.format == IMG_PF_BGRA32 && k == 3) return uint8_t(255);
                               return Pattern(x, y, k);
                             },
                             c.format <= IMG_PF_INDEX8 ? kPalette4 : std::vector<RGBQUAD>{});
    Target t(32, 24, kFill);
    const VKR_RECT dest = c.dest;
    ASSERT_EQ(0u, IMG_PageDrawF(page, t.dc, &dest, c.l, c.t, c.r, c.b, 0, c.mode)) << c.what;
    // The clipping of the window to the page, device edges moved along.
    double l = c.l, tp = c.t, r = c.r, b = c.b;
    int32_t dl = c.dest.left, dt = c.dest.top, dr = c.dest.right, db = c.dest.bottom;
    // Device pixels per page pixel, taken from the unclipped window. Every edge below must use
    // this same scale; working it out again after a cut would shift the picture.
    const double sx = (dr - dl) / (r - l), sy = (db - dt) / (b - tp);
    // The edge moves inwards to a whole device pixel, and l then follows by exactly that many
    // pixels. For -2.5 to 15.5 on 28 pixels the scale is 1.556: 3.89 rounds up to 4, and l becomes
    // -2.5 + 4 / 1.556 = 0.071, not 0.
    if (l < 0) {
      const int32_t n = int32_t(ceil(dl - sx * l));
      l += (n - dl) / sx;
      dl = n;
    }
    // Same rule for the top. The 1-bit case has scale 2 and starts at -2, so the device top moves
    // from 0 to 4 and the window top lands on row 0.
    if (tp < 0) {
      const int32_t n = int32_t(ceil(dt - sy * tp));
      tp += (n - dt) / sy;
      dt = n;
    }
    // Right and bottom round down, again inwards. In the same window past every edge, 28 - 3.89 =
    // 24.11 becomes 24 and r becomes 12.929, leaving 20 device columns.
    if (r > 13) {
      const int32_t n = int32_t(floor(dr - (r - 13) * sx));
      r -= (dr - n) / sx;
      dr = n;
    }
    if (b > 10) {
      const int32_t n = int32_t(floor(db - (b - 10) * sy));
      b -= (db - n) / sy;
      db = n;
    }
    const uint32_t w = uint32_t(dr - dl), h = uint32_t(db - dt);
    // The clamps take up rounding errors of the divisions above, which could leave an edge a hair
    // outside the page.
    const std::vector<uint32_t> want =
        Resampled(page, l < 0 ? 0 : l, tp < 0 ? 0 : tp, r > 13 ? 13 : r, b > 10 ? 10 : b, w, h, c.mode);
    for (int32_t ty = 0; ty < t.h; ++ty)
      for (int32_t tx = 0; tx < t.w; ++tx) {
        const bool inside = tx >= dl && tx < dr && ty >= dt && ty < db;
        // Indexed from the clipped corner, since the expected image covers just the part of dest
        // that the page reaches. The mask removes the top byte, as At does for the target.
        const uint32_t expect = inside ? want[size_t(ty - dt) * w + uint32_t(tx - dl)] & 0xFFFFFFu : kFill;
        ASSERT_EQ(expect, t.At(tx, ty)) << c.what << " at " << tx << "," << ty;
      }
    IMG_PageDestroy(page);
  }
}

TEST(Render, MappedContextDrawsOneSourcePixelPerDevicePixel) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 13, 10, Pattern);
  Target t(24, 20, kFill);
  // The mode comes first because GDI ignores the extent calls in the fixed mapping modes. One
  // logical unit then covers two device pixels each way.
  SetMapMode(t.dc, MM_ANISOTROPIC);
  SetWindowExtEx(t.dc, 1, 1, nullptr);
  SetViewportExtEx(t.dc, 2, 2, nullptr);
  // Logical (1, 1) - (5, 4) is device (2, 2) - (10, 8): 8 x 6 page pixels from (3, 2).
  ASSERT_EQ(0u, IMG_PageDraw(page, t.dc, 1, 1, 4, 3, 3, 2, 0));
  for (int32_t ty = 0; ty < t.h; ++ty)
    for (int32_t tx = 0; tx < t.w; ++tx) {
      // The mapping widens the window, not the pixels: device (2, 2) shows page (3, 2), and the
      // last one, (9, 7), shows page (10, 7).
      const bool inside = tx >= 2 && tx < 10 && ty >= 2 && ty < 8;
      ASSERT_EQ(inside ? Shown(page, uint32_t(3 + tx - 2), uint32_t(2 + ty - 2)) : kFill, t.At(tx, ty))
          << tx << "," << ty;
    }
  IMG_PageDestroy(page);
}

// A combination of channel flags and the colour bits that survive it.
struct MaskCase {
  uint32_t flags;
  uint32_t keep;  // 0x00RRGGBB bits that stay
};

TEST(Render, ChannelMasksClearTheirChannelsOpaqueAndWithAlpha) {
  // Flag 0x100 clears blue, 0x200 green and 0x400 red, and they add up: 0x300 leaves red alone,
  // 0x700 leaves nothing.
  const MaskCase masks[] = {{0x100, 0xFFFF00}, {0x200, 0xFF00FF}, {0x400, 0x00FFFF},
                            {0x300, 0xFF0000}, {0x600, 0x0000FF}, {0x700, 0x000000}};
  IMG_PAGE opaque = MakePage(IMG_PF_BGR24, 6, 5, Pattern);
  IMG_PAGE alpha = MakePage(IMG_PF_BGRA32, 6, 5, [](uint32_t x, uint32_t y, uint32_t k) {
    // The sum passes 255 in the last column: (5, 4) gives 262, stored as 6. The checks read alpha
    // back from the page, so the wrap does no harm.
    return k == 3 ? uint8_t(x * 50 + y * 3) : Pattern(x, y, k);
  });
  for (const MaskCase& m : masks) {
    Target t(6, 5, kFill);
    ASSERT_EQ(0u, IMG_PageDraw(opaque, t.dc, 0, 0, 6, 5, 0, 0, m.flags)) << m.flags;
    Target u(6, 5, kFill);
    ASSERT_EQ(0u, IMG_PageDraw(alpha, u.dc, 0, 0, 6, 5, 0, 0, m.flags)) << m.flags;
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 6; ++x) {
        // On an opaque page a cleared channel becomes 0; the target's old value must not remain in
        // it.
        EXPECT_EQ(Rgb(PagePixel(opaque, x, y)) & m.keep, t.At(x, y)) << m.flags << " opaque " << x << "," << y;
        const std::vector<uint8_t> p = PagePixel(alpha, x, y);
        // The mask applies to the page's colour before blending, so the target still shows through
        // a cleared channel. With blue cleared and alpha 100 over 0x56: (155 * 86 + 126) / 255 =
        // 52.
        EXPECT_EQ(OverRgb(Rgb(p) & m.keep, kFill, p[3]), u.At(x, y)) << m.flags << " alpha " << x << "," << y;
      }
  }
  IMG_PageDestroy(opaque);
  IMG_PageDestroy(alpha);
}

TEST(Render, AlphaOverTheTargetOrOverTheBackgroundColour) {
  // 32-bit and gray-with-alpha pages, alpha varying per pixel (0 and 255 included).
  IMG_PAGE colour = MakePage(IMG_PF_BGRA32, 8, 4, [](uint32_t x, uint32_t y, uint32_t k) {
    return k == 3 ? uint8_t(x == 0 ? 0 : x == 7 ? 255 : x * 33 + y) : Pattern(x, y, k);
  });
  IMG_PAGE gray = MakePage(IMG_PF_GRAYA16, 8, 4, [](uint32_t x, uint32_t y, uint32_t k) {
    // Runs from 0 at (0, 0) to 7 * 36 + 3 = 255 at (7, 3) without wrapping.
    return k == 1 ? uint8_t(x * 36 + y) : Pattern(x, y, k);
  });
  const uint32_t bg = 0x00336699;  // COLORREF: red 0x99, green 0x66, blue 0x33
  const uint32_t bgRgb = 0x996633;
  for (IMG_PAGE page : {colour, gray}) {
    // Set before all three draws, so the first one also proves that a background colour has no
    // effect unless IMG_DRAW_OVER_BGCOLOR asks for it.
    IMG_PageSetBgColor(page, bg);
    Target over(8, 4, kFill), onBg(8, 4, kFill), opaque(8, 4, kFill);
    ASSERT_EQ(0u, IMG_PageDraw(page, over.dc, 0, 0, 8, 4, 0, 0, 0));
    ASSERT_EQ(0u, IMG_PageDraw(page, onBg.dc, 0, 0, 8, 4, 0, 0, IMG_DRAW_OVER_BGCOLOR));
    ASSERT_EQ(0u, IMG_PageDraw(page, opaque.dc, 0, 0, 8, 4, 0, 0, IMG_DRAW_OPAQUE));
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        const std::vector<uint8_t> p = PagePixel(page, x, y);
        // Gray with alpha has two bytes per pixel, the 32-bit page four, which is enough to tell
        // the two apart here.
        const bool isGray = p.size() == 2;
        const uint32_t f = isGray ? p[0] * 0x010101u : Rgb(p);
        const uint32_t a = isGray ? p[1] : p[3];
        EXPECT_EQ(OverRgb(f, kFill, a), over.At(x, y)) << x << "," << y;
        // The target's fill must not show through at all: where alpha is 0 the result is the
        // background colour exactly, (255 * b + 126) / 255 = b.
        EXPECT_EQ(OverRgb(f, bgRgb, a), onBg.At(x, y)) << x << "," << y;
        EXPECT_EQ(f, opaque.At(x, y)) << x << "," << y;
      }
  }
  IMG_PageDestroy(colour);
  IMG_PageDestroy(gray);
}

TEST(Render, HalfAlphaOverBlackAndNoAlphaLeavesTheTarget) {
  IMG_PAGE half = MakePage(IMG_PF_BGRA32, 16, 16, [](uint32_t x, uint32_t y, uint32_t k) {
    // x * 16 + y takes each value from 0 to 255 once over the 16 x 16 page, so the rounding is
    // checked for every colour level.
    return k == 3 ? uint8_t(128) : uint8_t(x * 16 + y);
  });
  Target black(16, 16, 0);
  ASSERT_EQ(0u, IMG_PageDraw(half, black.dc, 0, 0, 16, 16, 0, 0, 0));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      // Written out from the blend over black: 200 gives (25600 + 126) / 255 = 100, and 255 gives
      // 128.
      const uint32_t v = (128 * (x * 16 + y) + 126) / 255;
      ASSERT_EQ(v * 0x010101u, black.At(x, y)) << x << "," << y;
    }
  // The colour 200 is there to be noticed: it would appear if a pixel with alpha 0 were drawn at
  // all.
  IMG_PAGE clear = MakePage(IMG_PF_BGRA32, 4, 4, [](uint32_t, uint32_t, uint32_t k) {
    return k == 3 ? uint8_t(0) : uint8_t(200);
  });
  Target t(4, 4, kFill);
  ASSERT_EQ(0u, IMG_PageDraw(clear, t.dc, 0, 0, 4, 4, 0, 0, 0));
  EXPECT_EQ(kFill, t.At(1, 1));
  // A COLORREF holds red in its lowest byte, so 0x000000FF has to arrive in the DIB as 0xFF0000.
  IMG_PageSetBgColor(clear, 0x000000FF);
  ASSERT_EQ(0u, IMG_PageDraw(clear, t.dc, 0, 0, 4, 4, 0, 0, IMG_DRAW_OVER_BGCOLOR));
  EXPECT_EQ(0xFF0000u, t.At(1, 1));
  IMG_PageDestroy(half);
  IMG_PageDestroy(clear);
}

TEST(Render, PagesWithoutAlphaAreOpaqueWhateverTheFlags) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 5, 5, Pattern);
  Target t(5, 5, kFill);
  // Flags 0 blends pages that have alpha; a 24-bit page has none, so its pixels replace the
  // target's.
  ASSERT_EQ(0u, IMG_PageDraw(page, t.dc, 0, 0, 5, 5, 0, 0, 0));
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 5; ++x) ASSERT_EQ(Rgb(PagePixel(page, x, y)), t.At(x, y));
  IMG_PageDestroy(page);
}

TEST(Render, RefusalsAndEmptyDrawsLeaveTheTarget) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 5, 5, Pattern);
  // One target takes all the calls below, so the single pixel check after them covers every
  // refusal and every empty draw.
  Target t(5, 5, kFill);
  const VKR_RECT dest = {0, 0, 5, 5};
  const VKR_RECT src = {0, 0, 5, 5};
  EXPECT_EQ(0u, IMG_PageDrawF(page, t.dc, nullptr, 0, 0, 5, 5, 0, 1));  // no destination: nothing
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDrawF(page, t.dc, &dest, 0, 0, 5, 5, 0, 3));  // no worker for mode 3
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDrawF(page, t.dc, &dest, 0, 0, 5, 5, 0, 0xFFFFFFFFu));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDrawF(page, t.dc, &dest, 2, 0, 2, 5, 0, 0));  // empty window
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDrawF(page, t.dc, &dest, 3, 0, 1, 5, 0, 0));  // reversed
  // Stretch drawing needs a source rectangle; null does not mean the whole page here, as it does
  // when printing.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageStretchDraw(page, t.dc, &dest, nullptr, 0, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageStretchDraw(page, nullptr, &dest, &src, 0, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDraw(nullptr, t.dc, 0, 0, 5, 5, 0, 0, 0));
  uint32_t code = IMG_PF_BGR24;
  // A handle that points at a bare number holding a valid format code, not at a page, must be
  // recognised and refused.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageDraw(reinterpret_cast<IMG_PAGE>(&code), t.dc, 0, 0, 5, 5, 0, 0, 0));
  EXPECT_EQ(0u, IMG_PageDraw(page, t.dc, 0, 0, 5, 5, 7, 7, 0));  // window wholly off the page
  // The window covers page columns -9 to -5, none of which exist. That counts as success with
  // nothing to draw, not as a bad argument.
  EXPECT_EQ(0u, IMG_PageDraw(page, t.dc, 0, 0, 5, 5, -9, 0, 0));
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 5; ++x) ASSERT_EQ(kFill, t.At(x, y)) << x << "," << y;
  // The caller's rectangles stay as they were.
  const VKR_RECT wide = {-4, -4, 9, 9};
  // Both rectangles reach past the page and the context, so the draw has to clip them; the checks
  // below require it to do that on copies.
  VKR_RECT d2 = wide, s2 = {-2, -2, 7, 7};
  EXPECT_EQ(0u, IMG_PageStretchDraw(page, t.dc, &d2, &s2, 0, 1));
  EXPECT_EQ(0, memcmp(&d2, &wide, sizeof d2));
  EXPECT_EQ(-2, s2.left);
  IMG_PageDestroy(page);
}

TEST(Render, VectorPagesPlayTheirPicture) {
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all = {0, 0, 200, 200};
  FillRect(rec, &all, red);
  DeleteObject(red);
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  // The first call, with no buffer, returns the size needed; the second copies the picture out,
  // after which the metafile handle can go.
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
  ASSERT_FALSE(IMG_FAILED(IMG_ImageLoadFromMemory(image, bytes.data(), bytes.size())));
  IMG_PAGE page = nullptr;
  // The page is reached through the image and is not destroyed by itself; destroying the image at
  // the end is the only cleanup, so the page must not be used after that.
  ASSERT_EQ(0u, IMG_ImageGetPage(image, 0, &page));
  uint32_t w = 0, h = 0, format = 0;
  IMG_PageGetSize(page, &w, &h);
  IMG_PageGetFormat(page, &format);
  ASSERT_EQ(IMG_PF_VECTOR, format);
  Target t(20, 20, kFill);
  const VKR_RECT dest = {2, 2, 18, 18};
  // The whole picture goes into a 16 x 16 rectangle. The centre must be red, while the corner (0,
  // 0), outside dest, keeps the fill.
  ASSERT_EQ(0u, IMG_PageDrawF(page, t.dc, &dest, 0, 0, w, h, 0, 1));
  EXPECT_EQ(0xFF0000u, t.At(10, 10));
  EXPECT_EQ(kFill, t.At(0, 0));
  // Printing plays it too; the raster-only operations refuse it.
  Target paper(20, 20, kFill);
  ASSERT_EQ(0u, IMG_PagePrint(page, paper.dc, &dest, nullptr, 0));
  EXPECT_EQ(0xFF0000u, paper.At(10, 10));
  EXPECT_EQ(kFill, paper.At(0, 0));
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageGetDibSection(page, &bitmap, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr));
  EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageGetDC(page, nullptr, nullptr, &dc));
  EXPECT_EQ(IMG_E_INVALIDFORMAT, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB, nullptr));
  IMG_ImageDestroy(image);
}

}  // namespace

namespace {

// A page in a swap file whose views hold a few rows: the 1:1 draw cannot
// take the rows in one lock and resamples them instead, the reduced draw
// reads them lock by lock; both give the page's pixels.
TEST(Render, SwappedPagesDrawLikePagesInMemory) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 3000, 64, Pattern);
  ASSERT_EQ(0u, IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 1));
  ASSERT_FALSE(IMG_FAILED(IMG_PageSwapToDisk(page, 1)));
  // Without these two checks the test could pass on a page still in memory. The buffer must be of
  // the file kind and unable to lock all 64 rows at once.
  ASSERT_EQ(uint32_t(VKR_FB_FILE), Record(page)->d.frameBuffer->GetType());
  ASSERT_GT(64u, Record(page)->d.frameBuffer->GetMaxRows(3000));
  Target t(200, 60, kFill);
  // Takes columns 2700 to 2899 and rows 2 to 61, so mistakes in reaching far into a row or in
  // moving between views would show.
  ASSERT_EQ(0u, IMG_PageDraw(page, t.dc, 0, 0, 200, 60, 2700, 2, 0));
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 200; ++x)
      ASSERT_EQ(Shown(page, uint32_t(2700 + x), uint32_t(2 + y)), t.At(x, y)) << x << "," << y;
  const VKR_RECT dest = {0, 0, 150, 32};
  ASSERT_EQ(0u, IMG_PageDrawF(page, t.dc, &dest, 0, 0, 3000, 64, 0, 1));
  // Computed from the same swapped page, reducing 20 to 1 across and 2 to 1 down. The first draw's
  // pixels below row 31 and right of column 149 remain and are not compared.
  const std::vector<uint32_t> want = Resampled(page, 0, 0, 3000, 64, 150, 32, 1);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 150; ++x) ASSERT_EQ(want[size_t(y) * 150 + x] & 0xFFFFFF, t.At(x, y)) << x << "," << y;
  IMG_PageDestroy(page);
}

}  // namespace
