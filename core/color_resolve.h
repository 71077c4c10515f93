// The colour rule: turning a caller colour (COLORREF, red in the low byte,
// byte 3 alpha) into the value a page of a palette or gray format stores.
//
// Policies (flags & 3):
//   0 exact        palette: the entry with the same red, green and blue,
//                  searched from the last used entry down; gray: the colour
//                  must be a gray (R = G = B) and its value is R
//   1 index        byte 0 is the index (gray value) and must be below the
//                  used count
//   2 nearest      palette: the first entry of smallest colour distance;
//                  gray: the gray value of the colour
//   3 exact or add as 0; a palette colour that is missing is appended
//                  (B, G, R, 0) while the palette has room
// Every failure is 0x82032711 ("Invalid color").
#ifndef VKR_CORE_COLOR_RESOLVE_H
#define VKR_CORE_COLOR_RESOLVE_H

#include <stdint.h>

#include "vkrsdk30.h"

constexpr uint32_t kColorPolicyMask = 3u;
constexpr uint32_t kColorPolicyExact = 0u;
constexpr uint32_t kColorPolicyIndex = 1u;
constexpr uint32_t kColorPolicyNearest = 2u;
constexpr uint32_t kColorPolicyExactOrAdd = 3u;

// Resolves *colour in place: bytes 0..2 become the index or gray value
// (byte 3 is kept).  palette null: a gray page (no palette); *paletteSize is
// then only the bound of policy 1.  capacity: 2 for 1-bit pages, else 256;
// a used count above it counts as the capacity.  Policy 3 may grow the
// palette and *paletteSize.  *colour is untouched on failure.
uint32_t ResolveColor(uint32_t* color, uint32_t flags, VKR_RGBQUAD* palette, uint32_t* paletteSize,
                      uint32_t capacity);

// The rule applied to a page of format 1..4 (page palette and used count for
// 1 and 2, gray values for 3 and 4).  Formats 5 and 6 need no resolution:
// *colour is left as it is and 0 returned.
uint32_t ResolvePageColor(PageDescriptor* d, uint32_t* color, uint32_t flags);

#endif
