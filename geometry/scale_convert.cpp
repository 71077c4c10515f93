// Read and write kinds of the cross-format scale workers.  Every source
// pixel is read through a read kind into the channels that are filtered;
// every result is stored through a write kind.  Both are chosen once per
// call from the bits per pixel of source and destination and whether a
// source palette was given.
//
//   read kind  source              destination  value
//    0         1 bit               8 / 16       gray of palette entry 0 / 1
//    1         1 bit               24 / 32      palette entry 0 / 1
//    2         8 bit, palette      8 / 16       gray of the palette entry
//    3         8 bit, palette      24 / 32      the palette entry
//    4         8 bit, no palette   8 / 16       the byte
//    5         8 bit, no palette   24 / 32      the byte as blue, green, red
//    6         16 bit              8            byte 0 (the gray)
//    7         16 bit              16           both bytes
//    8         16 bit              24           byte 0 as blue, green, red
//    9         16 bit              32           byte 0 as blue, green, red; byte 1
//   10         24 bit              8 / 16       gray
//   11         24 bit              24 / 32      the three bytes
//   12         32 bit              8            gray
//   13         32 bit              16           gray, byte 3
//   14         32 bit              24           the first three bytes
//   15         32 bit              32           all four bytes
//
//   write kind destination  when                     stored
//    0         8 bit        always                   one byte
//    1         16 bit       source not 16 / 32 bit   gray, alpha 255
//    2         16 bit       source 16 / 32 bit       gray, alpha
//    3         24 bit       always                   three bytes
//    4         32 bit       source not 16 / 32 bit   three bytes, alpha 255
//    5         32 bit       source 16 / 32 bit       four bytes
//
// Write kinds 1 and 4 add the alpha byte: the alpha is not filtered.
#include <stddef.h>

#include <tuple>
#include <utility>

#include "core/arith.h"
#include "geometry/scale_internal.h"

namespace {

// Readers: Get(s, pos, ctx, out) with pos a byte offset (a bit index for
// 1-bit sources); kStep is the position distance of neighbouring pixels,
// kChannels the bytes a read gives.

// Palette index of the pixel at p: a bit of a 1-bit row (Bit) or a byte.
template <bool Bit>
inline uint32_t IndexAt(const uint8_t* s, uint32_t p) {
  return Bit ? (s[p >> 3] >> (7 - (p & 7))) & 1 : s[p];
}

// The gray of the palette entry.
template <bool Bit>
struct PaletteGray {
  static constexpr uint32_t kStep = 1, kChannels = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    o[0] = c.gray[IndexAt<Bit>(s, p)];
  }
};

// The palette entry's blue, green and red.
template <bool Bit>
struct PaletteColor {
  static constexpr uint32_t kStep = 1, kChannels = 3;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    const VKR_RGBQUAD& q = c.palette[IndexAt<Bit>(s, p)];
    o[0] = q.rgbBlue;
    o[1] = q.rgbGreen;
    o[2] = q.rgbRed;
  }
};

// The first N bytes of a pixel of Step bytes.
template <uint32_t Step, uint32_t N>
struct FirstBytes {
  static constexpr uint32_t kStep = Step, kChannels = N;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    for (uint32_t k = 0; k < N; ++k) o[k] = s[p + k];
  }
};

// Byte 0 as blue, green and red; then byte 1 (Alpha).
template <uint32_t Step, bool Alpha>
struct SpreadByte {
  static constexpr uint32_t kStep = Step, kChannels = Alpha ? 4 : 3;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = o[1] = o[2] = s[p];
    if (Alpha) o[3] = s[p + 1];
  }
};

// The gray of bytes 0..2 (blue, green, red); then byte 3 (Alpha).
template <uint32_t Step, bool Alpha>
struct GrayOfColor {
  static constexpr uint32_t kStep = Step, kChannels = Alpha ? 2 : 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = static_cast<uint8_t>(GrayValue(s[p], s[p + 1], s[p + 2]));
    if (Alpha) o[1] = s[p + 3];
  }
};

// By read kind.
typedef std::tuple<PaletteGray<true>, PaletteColor<true>, PaletteGray<false>,
                   PaletteColor<false>, FirstBytes<1, 1>, SpreadByte<1, false>,
                   FirstBytes<2, 1>, FirstBytes<2, 2>, SpreadByte<2, false>, SpreadByte<2, true>,
                   GrayOfColor<3, false>, FirstBytes<3, 3>, GrayOfColor<4, false>,
                   GrayOfColor<4, true>, FirstBytes<4, 3>, FirstBytes<4, 4>>
    Readers;
template <size_t K>
using Reader = typename std::tuple_element<K, Readers>::type;

template <size_t K>
void ConvertSpan(const uint8_t* s, uint32_t pos0, uint32_t n, const ReadContext& ctx,
                 uint8_t* out) {
  constexpr uint32_t C = Reader<K>::kChannels;
  uint32_t p = pos0;
  for (uint32_t i = 0; i < n; ++i, p += Reader<K>::kStep, out += C) Reader<K>::Get(s, p, ctx, out);
}

template <size_t K>
void GatherSpan(const uint8_t* s, uint32_t base, const uint32_t* pos, uint32_t n,
                const ReadContext& ctx, uint8_t* out) {
  constexpr uint32_t C = Reader<K>::kChannels;
  for (uint32_t i = 0; i < n; ++i, out += C) Reader<K>::Get(s, base + pos[i], ctx, out);
}

// The spans of every read kind.
template <class Kinds>
struct ReadSpans;
template <size_t... K>
struct ReadSpans<std::index_sequence<K...>> {
  static constexpr ConvertSpanFn kConvert[] = {ConvertSpan<K>...};
  static constexpr GatherSpanFn kGather[] = {GatherSpan<K>...};
};
typedef ReadSpans<std::make_index_sequence<std::tuple_size<Readers>::value>> ReadKinds;

// Write kinds: the N filtered bytes of a pixel as they are, then (Alpha)
// an alpha of 255.
template <uint32_t N, bool Alpha>
void WriteSpan(const uint8_t* in, uint32_t n, uint8_t* d) {
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t k = 0; k < N; ++k) *d++ = *in++;
    if (Alpha) *d++ = 255;
  }
}

constexpr uint32_t kWriteChannels[6] = {1, 1, 2, 3, 3, 4};
const WriteSpanFn kWrite[6] = {WriteSpan<1, false>, WriteSpan<1, true>, WriteSpan<2, false>,
                               WriteSpan<3, false>, WriteSpan<3, true>, WriteSpan<4, false>};

}  // namespace

ConversionKinds ChooseConversionKinds(uint32_t srcBpp, uint32_t dstBpp, bool hasPalette) {
  const bool narrow = dstBpp <= 16;  // destination of 8 or 16 bits
  int r;
  switch (srcBpp) {
    case 1:
      r = narrow ? 0 : 1;
      break;
    case 8:
      r = hasPalette ? (narrow ? 2 : 3) : (narrow ? 4 : 5);
      break;
    case 16:
      r = dstBpp == 8 ? 6 : dstBpp == 16 ? 7 : dstBpp == 24 ? 8 : 9;
      break;
    case 24:
      r = narrow ? 10 : 11;
      break;
    default:
      r = dstBpp == 8 ? 12 : dstBpp == 16 ? 13 : dstBpp == 24 ? 14 : 15;
      break;
  }
  const bool srcAlpha = srcBpp == 16 || srcBpp == 32;
  int w;
  switch (dstBpp) {
    case 8:
      w = 0;
      break;
    case 16:
      w = srcAlpha ? 2 : 1;
      break;
    case 24:
      w = 3;
      break;
    default:
      w = srcAlpha ? 5 : 4;
      break;
  }
  ConversionKinds k = {r, w, kWriteChannels[w]};
  return k;
}

void PrepareReadContext(const ConversionKinds& k, const VKR_RGBQUAD* palette, ReadContext* ctx) {
  uint32_t entries = 0;
  if (k.readKind <= 1) {
    // A 1-bit source without a palette reads as black and white.
    static const VKR_RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (!palette) palette = kBlackWhite;
    entries = 2;
  } else if (k.readKind <= 3) {
    entries = 256;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    ctx->palette[i] = palette[i];
    ctx->gray[i] = static_cast<uint8_t>(
        GrayValue(palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed));
  }
}

ConvertSpanFn ConvertSpanFor(int readKind) { return ReadKinds::kConvert[readKind]; }
GatherSpanFn GatherSpanFor(int readKind) { return ReadKinds::kGather[readKind]; }
WriteSpanFn WriteSpanFor(int writeKind) { return kWrite[writeKind]; }
