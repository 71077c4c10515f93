// Noise (IMG_PageFilterNoise): pseudo-random offsets added to the pixels of
// a rectangle.
//
// The generator is the calling thread's own: s = s x 214013 + 2531011
// (modulo 2^32), drawing (s >> 16) & 0x7FFF; s is 1 when the thread starts
// and the library never reseeds it, so one thread's calls continue one
// sequence.  An offset is trunc((draw / 32767 - 0.5) x amplitude).
#include "core/ops/ops.h"

namespace {

thread_local uint32_t t_noiseState = 1;

inline int32_t NextOffset(double amplitude) {
  t_noiseState = t_noiseState * 214013u + 2531011u;
  const uint32_t draw = (t_noiseState >> 16) & 0x7FFFu;
  return static_cast<int32_t>((draw / 32767.0 - 0.5) * amplitude);
}

inline uint8_t AddClamped(uint8_t v, int32_t d) {
  const int32_t s = v + d;
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

// Gray pages (B = 1, 2): one offset per pixel on byte 0.
template <uint32_t B>
void GrayNoise(uint8_t* p, uint32_t n, double amplitude, uint32_t) {
  for (uint32_t i = 0; i < n; ++i, p += B) p[0] = AddClamped(p[0], NextOffset(amplitude));
}

// Colour pages (B = 3, 4): bytes 0 to 2, one offset per pixel with
// IMG_NOISE_MONO, else one per byte in byte order.
template <uint32_t B>
void ColourNoise(uint8_t* p, uint32_t n, double amplitude, uint32_t flags) {
  const bool mono = (flags & IMG_NOISE_MONO) != 0;
  for (uint32_t i = 0; i < n; ++i, p += B) {
    if (mono) {
      const int32_t d = NextOffset(amplitude);
      for (uint32_t k = 0; k < 3; ++k) p[k] = AddClamped(p[k], d);
    } else {
      for (uint32_t k = 0; k < 3; ++k) p[k] = AddClamped(p[k], NextOffset(amplitude));
    }
  }
}

typedef void (*NoiseSpan)(uint8_t* p, uint32_t n, double amplitude, uint32_t flags);

const NoiseSpan kNoiseSpans[7] = {nullptr, nullptr, nullptr, GrayNoise<1>, GrayNoise<2>, ColourNoise<3>,
                                  ColourNoise<4>};

NoiseSpan SelectNoise(uint32_t format, uint32_t* preferred) {
  const NoiseSpan f = format < 7 ? kNoiseSpans[format] : nullptr;
  *preferred = f ? format : (format == IMG_PF_MONO || format == IMG_PF_INDEX8) ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return f;
}

bool NoiseCapability(uint32_t format, uint32_t* preferred) { return SelectNoise(format, preferred) != nullptr; }

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterNoise(IMG_PAGE handle, const VKR_RECT* rect, int32_t amplitude,
                                                uint32_t flags) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, NoiseCapability, &status);
  if (!page) return status;
  uint32_t format;
  const NoiseSpan span = SelectNoise(page->d.pixelFormat, &format);
  if (!span || !page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!ClipToPage(&page->d, rect, &r)) return IMG_OK;
  // One tick per row whose answer is ignored: the drivers' stop request is
  // not used, the ticks go to a run of our own.
  ProgressRun run(&page->callback, static_cast<uint32_t>(r.bottom - r.top));
  const double a = amplitude;
  uint32_t rows = 0;
  status = ForEachRowSpanAt(page->d.frameBuffer, r, VKR_ACCESS_READWRITE, nullptr, &rows,
                            [&](uint8_t* p, uint32_t, uint32_t n, uint32_t x, uint32_t) {
                              span(p, n, a, flags);
                              if (x + n == static_cast<uint32_t>(r.right)) run.Tick(1);
                            });
  if (rows) page->d.changeFlags |= 1u;
  return status;
}
