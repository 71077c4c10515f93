// Channel operations: one byte position of every pixel (or of the palette
// entries of indexed pages) read, written, filled, inverted, copied from
// another page, and the colour bytes of a page permuted.
//
// Contents
//   format tables   what each operation needs per pixel format and channel
//   pixel access    IMG_PageGetChannel, IMG_PageSetChannel
//   fill, invert    palette workers and row workers
//   copy            source readers into a channel row, destination writer
//   swap            palette and row permutations
//
// Channels 0..2 are bytes 0..2 of a pixel (blue, green, red; the gray value
// is channel 0); channel 3 is alpha: byte 3 of a 32-bit pixel, byte 1 of a
// gray + alpha pixel.  On indexed pages a colour channel is that byte of
// the palette entries.
#include <string.h>

#include "core/ops/ops.h"

namespace {

constexpr uint32_t kChannels = 4;

// ---- format tables ----------------------------------------------------------------
//
// Per pixel format (row) and channel (column): 0 when the operation has a
// worker, else the format it needs.

// Reading a channel (get, and the source of a copy).
const uint8_t kNeedRead[7][kChannels] = {
    {6, 6, 6, 6}, {0, 0, 0, 6}, {0, 0, 0, 6}, {0, 0, 0, 4}, {0, 0, 0, 0}, {0, 0, 0, 6}, {0, 0, 0, 0},
};
// Writing a channel byte of pixels (set, and the destination of a copy).
const uint8_t kNeedWrite[7][kChannels] = {
    {6, 6, 6, 6}, {5, 5, 5, 6}, {5, 5, 5, 6}, {0, 5, 5, 4}, {0, 5, 5, 0}, {0, 0, 0, 6}, {0, 0, 0, 0},
};
// Filling or inverting a channel (indexed pages through their palette).
const uint8_t kNeedFill[7][kChannels] = {
    {6, 6, 6, 6}, {0, 0, 0, 6}, {0, 0, 0, 6}, {0, 5, 5, 4}, {0, 6, 6, 0}, {0, 0, 0, 6}, {0, 0, 0, 0},
};

uint32_t Need(const uint8_t (*table)[kChannels], uint32_t format, uint32_t channel) {
  return table[format < 7 ? format : 0][channel];
}

// A capability rule over one of the tables for a fixed channel.
struct ChannelRule {
  const uint8_t (*table)[kChannels];
  uint32_t channel;
  bool operator()(uint32_t format, uint32_t* preferred) const {
    const uint32_t need = Need(table, format, channel);
    if (need == 0) return true;
    *preferred = need;
    return false;
  }
};

// The byte of a channel inside a pixel.
uint32_t ChannelByte(uint32_t format, uint32_t channel) {
  return format == IMG_PF_GRAYA16 && channel == 3 ? 1u : channel;
}

// Channel reads that go through the palette: indexed pages, and the colour
// channels 1 and 2 of gray pages (their gray palette).
bool ReadsPalette(uint32_t format, uint32_t channel) {
  return format == IMG_PF_MONO || format == IMG_PF_INDEX8 ||
         ((format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) && (channel == 1 || channel == 2));
}

uint8_t PaletteByte(const VKR_RGBQUAD& q, uint32_t channel) {
  return reinterpret_cast<const uint8_t*>(&q)[channel];
}
void SetPaletteByte(VKR_RGBQUAD* q, uint32_t channel, uint8_t v) { reinterpret_cast<uint8_t*>(q)[channel] = v; }

// The single pixel (x, y), locked with access; 1-bit pages from the byte
// that holds it.
uint32_t LockPixel(DFrameBuffer* fb, uint32_t x, uint32_t y, uint32_t access, ScopedLock* lock) {
  if (!fb) return IMG_E_WRONGSTATE;
  const int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
  return lock->Lock(fb, VKR_RECT{xi, yi, xi + 1, yi + 1}, access);
}

bool Inside(const PageDescriptor* d, uint32_t x, uint32_t y) { return x < PageWidth(d) && y < PageHeight(d); }

// ---- fill and invert ------------------------------------------------------------------

// Byte `channel` of `entries` palette entries set to v, or complemented.
void FillPalette(PageDescriptor* d, uint32_t entries, uint32_t channel, uint8_t v) {
  for (uint32_t i = 0; i < entries; ++i) SetPaletteByte(&d->palette[i], channel, v);
}
void InvertPalette(PageDescriptor* d, uint32_t channel) {
  for (VKR_RGBQUAD& q : d->palette) SetPaletteByte(&q, channel, static_cast<uint8_t>(~PaletteByte(q, channel)));
}

// Row workers over n pixels of N bytes starting at the channel's byte.
typedef void (*ChannelRow)(uint8_t* p, uint32_t n, uint8_t v);

template <uint32_t N>
void FillRow(uint8_t* p, uint32_t n, uint8_t v) {
  if (N == 1) {
    memset(p, v, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) p[static_cast<size_t>(i) * N] = v;
}

template <uint32_t N>
void InvertRow(uint8_t* p, uint32_t n, uint8_t) {
  for (uint32_t i = 0; i < n; ++i) p[static_cast<size_t>(i) * N] = static_cast<uint8_t>(~p[static_cast<size_t>(i) * N]);
}

// By pixel format; formats 1 and 2 are served through their palette.
const ChannelRow kFillRows[7] = {nullptr, nullptr, nullptr, FillRow<1>, FillRow<2>, FillRow<3>, FillRow<4>};
const ChannelRow kInvertRows[7] = {nullptr, nullptr, nullptr, InvertRow<1>, InvertRow<2>, InvertRow<3>, InvertRow<4>};

// The channel of rect (clipped) through a row worker, one tick per row.
uint32_t ChannelRows(PageRecord* page, const VKR_RECT* rect, uint32_t channel, ChannelRow row, uint8_t v) {
  PageDescriptor* d = &page->d;
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  const uint32_t off = ChannelByte(d->pixelFormat, channel);
  uint32_t rows = 0;
  const uint32_t st = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, &page->callback, &rows,
                                     [=](uint8_t* p, uint32_t, uint32_t count) { row(p + off, count, v); });
  if (rows) d->changeFlags |= 1u;
  return st;
}

// ---- copy ------------------------------------------------------------------------

// Readers: count source pixels into channel bytes.  lut is the channel's
// byte of every palette entry (palette reads), unused otherwise.
typedef void (*ChannelReader)(const uint8_t* src, uint32_t bitOffset, uint32_t n, const uint8_t* lut, uint8_t* out);

void ReadBits(const uint8_t* src, uint32_t bitOffset, uint32_t n, const uint8_t* lut, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = bitOffset + i;
    out[i] = lut[(src[b >> 3] >> (7 - (b & 7))) & 1u];
  }
}

template <uint32_t N>
void ReadIndex(const uint8_t* src, uint32_t, uint32_t n, const uint8_t* lut, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) out[i] = lut[src[static_cast<size_t>(i) * N]];
}

template <uint32_t N>
void ReadByte(const uint8_t* src, uint32_t, uint32_t n, const uint8_t*, uint8_t* out) {
  if (N == 1) {
    memcpy(out, src, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = src[static_cast<size_t>(i) * N];
}

// Source readers by format: palette reads (indexed pages; channels 1, 2 of
// gray pages) and direct reads.
const ChannelReader kPaletteReaders[7] = {nullptr, ReadBits, ReadIndex<1>, ReadIndex<1>, ReadIndex<2>, nullptr, nullptr};
const ChannelReader kDirectReaders[7] = {nullptr, nullptr, nullptr, ReadByte<1>, ReadByte<2>, ReadByte<3>, ReadByte<4>};

template <uint32_t N>
void WriteByte(uint8_t* dst, uint32_t n, const uint8_t* in) {
  if (N == 1) {
    memmove(dst, in, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) dst[static_cast<size_t>(i) * N] = in[i];
}
typedef void (*ChannelWriter)(uint8_t* dst, uint32_t n, const uint8_t* in);
const ChannelWriter kWriters[7] = {nullptr, nullptr, nullptr, WriteByte<1>, WriteByte<2>, WriteByte<3>, WriteByte<4>};

// ---- swap ---------------------------------------------------------------------------

// New bytes 0, 1, 2 from the old bytes of each mode.
const uint8_t kSwapOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};

template <uint32_t N>
void SwapRow(uint8_t* p, uint32_t n, const uint8_t* order) {
  const uint32_t o0 = order[0], o1 = order[1], o2 = order[2];
  for (uint32_t i = 0; i < n; ++i, p += N) {
    const uint8_t b0 = p[o0], b1 = p[o1], b2 = p[o2];
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
  }
}
typedef void (*SwapRowFn)(uint8_t* p, uint32_t n, const uint8_t* order);
const SwapRowFn kSwapRows[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, SwapRow<3>, SwapRow<4>};

bool SwapCapability(uint32_t format, uint32_t* preferred) {
  if (format >= IMG_PF_MONO && format <= IMG_PF_BGRA32) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

}  // namespace

// ---- pixel access ----------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageGetChannel(IMG_PAGE handle, uint32_t x, uint32_t y, uint32_t channel,
                                               uint32_t* value) {
  if (value) *value = 255;
  if (channel >= kChannels) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = OpEnter(handle, ChannelRule{kNeedRead, channel}, &status);
  if (!page) return status;
  if (!value) return IMG_E_INVALIDARG;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (Need(kNeedRead, format, channel)) return IMG_E_INVALIDFORMAT;
  if (!Inside(d, x, y)) return IMG_OK;
  ScopedLock lock;
  status = LockPixel(d->frameBuffer, x, y, VKR_ACCESS_READ, &lock);
  if (IMG_FAILED(status)) return status;
  const uint8_t* p = lock.bits();
  uint32_t v;
  if (format == IMG_PF_MONO)
    v = PaletteByte(d->palette[(p[0] >> (7 - lock.bitOffset() % 8)) & 1u], channel);
  else if (ReadsPalette(format, channel))
    v = PaletteByte(d->palette[p[0]], channel);
  else
    v = p[ChannelByte(format, channel)];
  status = lock.Unlock();
  if (IMG_FAILED(status)) return status;
  *value = v;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetChannel(IMG_PAGE handle, uint32_t x, uint32_t y, uint32_t channel,
                                               uint8_t value) {
  if (channel >= kChannels) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = OpEnter(handle, ChannelRule{kNeedWrite, channel}, &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  if (Need(kNeedWrite, d->pixelFormat, channel)) return IMG_E_INVALIDFORMAT;
  if (!Inside(d, x, y)) return IMG_OK;
  ScopedLock lock;
  status = LockPixel(d->frameBuffer, x, y, VKR_ACCESS_READWRITE, &lock);
  if (IMG_FAILED(status)) return status;
  lock.bits()[ChannelByte(d->pixelFormat, channel)] = value;
  return lock.Unlock();
}

// ---- fill and invert ------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageFillChannel(IMG_PAGE handle, const VKR_RECT* rect, uint32_t channel,
                                                uint8_t value) {
  if (channel >= kChannels) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = OpEnter(handle, ChannelRule{kNeedFill, channel}, &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (Need(kNeedFill, format, channel)) return IMG_E_INVALIDFORMAT;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    if (!IsWholePage(d, rect)) return IMG_E_INVALIDARG;
    FillPalette(d, format == IMG_PF_MONO ? 2u : 256u, channel, value);
    d->changeFlags |= 1u;
    return IMG_OK;
  }
  return ChannelRows(page, rect, channel, kFillRows[format], value);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageInvertChannel(IMG_PAGE handle, uint32_t channel, const VKR_RECT* rect) {
  if (channel >= kChannels) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = OpEnter(handle, ChannelRule{kNeedFill, channel}, &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (Need(kNeedFill, format, channel)) return IMG_E_INVALIDFORMAT;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    InvertPalette(d, channel);
    d->changeFlags |= 1u;
    return IMG_OK;
  }
  return ChannelRows(page, rect, channel, kInvertRows[format], 0);
}

// ---- copy ---------------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageCopyChannel(IMG_PAGE destination, uint32_t destinationChannel, IMG_PAGE source,
                                                uint32_t sourceChannel, const VKR_RECT* destinationRect,
                                                const VKR_POINT* sourcePosition) {
  if (destinationChannel >= kChannels || sourceChannel >= kChannels) return IMG_E_INVALIDARG;
  OpSlot slots[2] = {MakeSlot(destination), MakeSlot(source)};
  uint32_t status;
  const auto rule = [=](const uint32_t* formats, uint32_t* needed) {
    const uint32_t nd = Need(kNeedWrite, formats[0], destinationChannel);
    const uint32_t ns = Need(kNeedRead, formats[1], sourceChannel);
    if (nd) needed[0] = nd;
    if (ns) needed[1] = ns;
    return nd == 0 && ns == 0;
  };
  if (!OpEnterSlots(slots, 2, rule, &status)) return status;
  PageRecord* dst = slots[0].page;
  PageRecord* src = slots[1].page;
  const uint32_t df = dst->d.pixelFormat, sf = src->d.pixelFormat;
  if (Need(kNeedWrite, df, destinationChannel) || Need(kNeedRead, sf, sourceChannel)) return IMG_E_INVALIDFORMAT;
  if (!dst->d.frameBuffer || !src->d.frameBuffer) return IMG_E_WRONGSTATE;
  const int32_t sx = sourcePosition ? sourcePosition->x : 0, sy = sourcePosition ? sourcePosition->y : 0;
  VKR_RECT dr, sr;
  if (!ClipPair(&dst->d, &src->d, destinationRect, sx, sy, &dr, &sr)) return IMG_OK;

  uint8_t lut[256];
  ChannelReader reader;
  uint32_t srcOff = 0;
  if (ReadsPalette(sf, sourceChannel)) {
    for (uint32_t i = 0; i < 256; ++i) lut[i] = PaletteByte(src->d.palette[i], sourceChannel);
    reader = kPaletteReaders[sf];
  } else {
    reader = kDirectReaders[sf];
    srcOff = ChannelByte(sf, sourceChannel);
  }
  const ChannelWriter writer = kWriters[df];
  const uint32_t dstOff = ChannelByte(df, destinationChannel);
  ScratchBuffer row;
  if (!row.Alloc(static_cast<size_t>(dr.right - dr.left))) return IMG_E_OUTOFMEMORY;
  uint8_t* channelRow = row.get();
  uint32_t rows = 0;
  status = ForEachRowPair(dst->d.frameBuffer, dr, VKR_ACCESS_READWRITE, src->d.frameBuffer, sr, &dst->callback,
                          [&](const RowPair& p) -> uint32_t {
                            reader(p.src + srcOff, p.srcBitOffset, p.count, lut, channelRow);
                            writer(p.dst + dstOff, p.count, channelRow);
                            ++rows;
                            return IMG_OK;
                          });
  if (rows) dst->d.changeFlags |= 1u;
  return status;
}

// ---- swap ----------------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageSwapChannels(IMG_PAGE handle, uint32_t mode) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, SwapCapability, &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  uint32_t preferred;
  if (!SwapCapability(format, &preferred)) return IMG_E_INVALIDFORMAT;
  if (!d->frameBuffer) return IMG_E_WRONGSTATE;
  if (mode == 0 || mode >= 6 || format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) return IMG_OK;
  const uint8_t* order = kSwapOrder[mode];
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    // Permuted into a copy, so that a stop request leaves the palette whole.
    VKR_RGBQUAD palette[256];
    ProgressRun run(&page->callback, 256);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t* q = reinterpret_cast<const uint8_t*>(&d->palette[i]);
      palette[i] = VKR_RGBQUAD{q[order[0]], q[order[1]], q[order[2]], q[3]};
      status = run.Tick();
      if (IMG_FAILED(status)) return status;
    }
    memcpy(d->palette, palette, sizeof palette);
    d->changeFlags |= 1u;
    return IMG_OK;
  }
  const SwapRowFn swap = kSwapRows[format];
  VKR_RECT r;
  if (!ClipToPage(d, nullptr, &r)) return IMG_OK;
  uint32_t rows = 0;
  status = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, &page->callback, &rows,
                          [=](uint8_t* p, uint32_t, uint32_t n) { swap(p, n, order); });
  if (rows) d->changeFlags |= 1u;
  return status;
}
