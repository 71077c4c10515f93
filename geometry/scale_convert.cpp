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
#include "core/arith.h"
#include "geometry/scale_internal.h"

namespace {

// Readers: Get(s, pos, ctx, out) with pos a byte offset (a bit index for
// 1-bit sources); Step is the position distance of neighbouring pixels.
template <int K>
struct Reader;

template <>
struct Reader<0> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    o[0] = c.gray[(s[p >> 3] >> (7 - (p & 7))) & 1];
  }
};
template <>
struct Reader<1> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    const VKR_RGBQUAD& q = c.palette[(s[p >> 3] >> (7 - (p & 7))) & 1];
    o[0] = q.rgbBlue;
    o[1] = q.rgbGreen;
    o[2] = q.rgbRed;
  }
};
template <>
struct Reader<2> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    o[0] = c.gray[s[p]];
  }
};
template <>
struct Reader<3> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext& c, uint8_t* o) {
    const VKR_RGBQUAD& q = c.palette[s[p]];
    o[0] = q.rgbBlue;
    o[1] = q.rgbGreen;
    o[2] = q.rgbRed;
  }
};
template <>
struct Reader<4> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) { o[0] = s[p]; }
};
template <>
struct Reader<5> {
  static constexpr uint32_t kStep = 1;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = o[1] = o[2] = s[p];
  }
};
template <>
struct Reader<6> {
  static constexpr uint32_t kStep = 2;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) { o[0] = s[p]; }
};
template <>
struct Reader<7> {
  static constexpr uint32_t kStep = 2;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = s[p];
    o[1] = s[p + 1];
  }
};
template <>
struct Reader<8> {
  static constexpr uint32_t kStep = 2;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = o[1] = o[2] = s[p];
  }
};
template <>
struct Reader<9> {
  static constexpr uint32_t kStep = 2;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = o[1] = o[2] = s[p];
    o[3] = s[p + 1];
  }
};
template <>
struct Reader<10> {
  static constexpr uint32_t kStep = 3;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = static_cast<uint8_t>(GrayValue(s[p], s[p + 1], s[p + 2]));
  }
};
template <>
struct Reader<11> {
  static constexpr uint32_t kStep = 3;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = s[p];
    o[1] = s[p + 1];
    o[2] = s[p + 2];
  }
};
template <>
struct Reader<12> {
  static constexpr uint32_t kStep = 4;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = static_cast<uint8_t>(GrayValue(s[p], s[p + 1], s[p + 2]));
  }
};
template <>
struct Reader<13> {
  static constexpr uint32_t kStep = 4;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = static_cast<uint8_t>(GrayValue(s[p], s[p + 1], s[p + 2]));
    o[1] = s[p + 3];
  }
};
template <>
struct Reader<14> {
  static constexpr uint32_t kStep = 4;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = s[p];
    o[1] = s[p + 1];
    o[2] = s[p + 2];
  }
};
template <>
struct Reader<15> {
  static constexpr uint32_t kStep = 4;
  static void Get(const uint8_t* s, uint32_t p, const ReadContext&, uint8_t* o) {
    o[0] = s[p];
    o[1] = s[p + 1];
    o[2] = s[p + 2];
    o[3] = s[p + 3];
  }
};

constexpr uint32_t kReadChannels[16] = {1, 3, 1, 3, 1, 3, 1, 2, 3, 4, 1, 3, 1, 2, 3, 4};

template <int K>
void ConvertSpan(const uint8_t* s, uint32_t pos0, uint32_t n, const ReadContext& ctx,
                 uint8_t* out) {
  constexpr uint32_t C = kReadChannels[K];
  uint32_t p = pos0;
  for (uint32_t i = 0; i < n; ++i, p += Reader<K>::kStep, out += C) Reader<K>::Get(s, p, ctx, out);
}

template <int K>
void GatherSpan(const uint8_t* s, uint32_t base, const uint32_t* pos, uint32_t n,
                const ReadContext& ctx, uint8_t* out) {
  constexpr uint32_t C = kReadChannels[K];
  for (uint32_t i = 0; i < n; ++i, out += C) Reader<K>::Get(s, base + pos[i], ctx, out);
}

template <int W>
void WriteSpan(const uint8_t* in, uint32_t n, uint8_t* d) {
  for (uint32_t i = 0; i < n; ++i) {
    if (W == 0) {
      *d++ = *in++;
    } else if (W == 1) {
      *d++ = *in++;
      *d++ = 255;
    } else if (W == 2) {
      *d++ = *in++;
      *d++ = *in++;
    } else if (W == 3) {
      *d++ = *in++;
      *d++ = *in++;
      *d++ = *in++;
    } else if (W == 4) {
      *d++ = *in++;
      *d++ = *in++;
      *d++ = *in++;
      *d++ = 255;
    } else {
      *d++ = *in++;
      *d++ = *in++;
      *d++ = *in++;
      *d++ = *in++;
    }
  }
}

constexpr uint32_t kWriteChannels[6] = {1, 1, 2, 3, 3, 4};

const ConvertSpanFn kConvert[16] = {
    ConvertSpan<0>,  ConvertSpan<1>,  ConvertSpan<2>,  ConvertSpan<3>,
    ConvertSpan<4>,  ConvertSpan<5>,  ConvertSpan<6>,  ConvertSpan<7>,
    ConvertSpan<8>,  ConvertSpan<9>,  ConvertSpan<10>, ConvertSpan<11>,
    ConvertSpan<12>, ConvertSpan<13>, ConvertSpan<14>, ConvertSpan<15>,
};
const GatherSpanFn kGather[16] = {
    GatherSpan<0>,  GatherSpan<1>,  GatherSpan<2>,  GatherSpan<3>,
    GatherSpan<4>,  GatherSpan<5>,  GatherSpan<6>,  GatherSpan<7>,
    GatherSpan<8>,  GatherSpan<9>,  GatherSpan<10>, GatherSpan<11>,
    GatherSpan<12>, GatherSpan<13>, GatherSpan<14>, GatherSpan<15>,
};
const WriteSpanFn kWrite[6] = {WriteSpan<0>, WriteSpan<1>, WriteSpan<2>,
                               WriteSpan<3>, WriteSpan<4>, WriteSpan<5>};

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

ConvertSpanFn ConvertSpanFor(int readKind) { return kConvert[readKind]; }
GatherSpanFn GatherSpanFor(int readKind) { return kGather[readKind]; }
WriteSpanFn WriteSpanFor(int writeKind) { return kWrite[writeKind]; }
