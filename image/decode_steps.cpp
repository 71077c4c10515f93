// The post-decode step list: the corrections a format module asks for on a
// page it has just decoded.
//
// Contents
//   channel order     workers by bytes per pixel, palette permutation
//   gamma             tone table on the colour bytes or the palette
//   step dispatch     one step through its operation's worker
//   ApplyDecodeSteps  the list in order, progress routed to the caller
#include "image/decode_steps.h"

#include <string.h>

#include "color/fill_rows.h"
#include "core/pixel_format.h"
#include "filters/tone_curve.h"
#include "vkrlib30.h"

namespace {

// New byte k of a pixel is old byte kChannelOrder[mode][k].
const uint8_t kChannelOrder[6][3] = {
    {0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0},
};

// ---- channel order ----------------------------------------------------------

template <uint32_t N>
void ReorderSpan(uint8_t* p, uint32_t count, const uint8_t* order) {
  const uint32_t a = order[0], b = order[1], c = order[2];
  for (uint32_t i = 0; i < count; ++i, p += N) {
    const uint8_t old[3] = {p[0], p[1], p[2]};
    p[0] = old[a];
    p[1] = old[b];
    p[2] = old[c];
  }
}

template <uint32_t N>
uint32_t ReorderPixels(PageDescriptor* d, const uint8_t* order, DCallback* progress) {
  VKR_RECT r;
  if (!ClipToPage(d, nullptr, &r)) return IMG_OK;
  return ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, nullptr,
                        [order](uint8_t* p, uint32_t, uint32_t n) { ReorderSpan<N>(p, n, order); });
}

// All 256 entries, one tick per entry (a stop request is not honoured: a
// palette half permuted would be worse than either).
uint32_t ReorderPalette(PageDescriptor* d, const uint8_t* order, DCallback* progress) {
  if (progress) progress->Start(256);
  for (VKR_RGBQUAD& q : d->palette) {
    const uint8_t old[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
    q.rgbBlue = old[order[0]];
    q.rgbGreen = old[order[1]];
    q.rgbRed = old[order[2]];
    if (progress) progress->Tick(1);
  }
  if (progress) progress->Finish();
  return IMG_OK;
}

// ---- gamma ----------------------------------------------------------------

// Bytes 0..C-1 of pixels of N bytes through table.
template <uint32_t N, uint32_t C>
void ToneSpan(uint8_t* p, uint32_t count, const uint8_t* table) {
  for (uint32_t i = 0; i < count; ++i, p += N)
    for (uint32_t k = 0; k < C; ++k) p[k] = table[p[k]];
}

template <uint32_t N, uint32_t C>
uint32_t TonePixels(PageDescriptor* d, const uint8_t* table, DCallback* progress) {
  VKR_RECT r;
  if (!ClipToPage(d, nullptr, &r)) return IMG_OK;
  return ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, nullptr,
                        [table](uint8_t* p, uint32_t, uint32_t n) { ToneSpan<N, C>(p, n, table); });
}

uint32_t TonePalette(PageDescriptor* d, const uint8_t* table, DCallback*) {
  for (VKR_RGBQUAD& q : d->palette) {
    q.rgbBlue = table[q.rgbBlue];
    q.rgbGreen = table[q.rgbGreen];
    q.rgbRed = table[q.rgbRed];
  }
  return IMG_OK;
}

typedef uint32_t (*ReorderWorker)(PageDescriptor*, const uint8_t*, DCallback*);
typedef uint32_t (*ToneWorker)(PageDescriptor*, const uint8_t*, DCallback*);

// Workers by pixel format (null: none).  Gray pages have no channel order.
const ReorderWorker kReorder[] = {nullptr, ReorderPalette, ReorderPalette, nullptr, nullptr,
                                  ReorderPixels<3>, ReorderPixels<4>};
static_assert(IsPerFormat(kReorder), "one worker per format code");
const ToneWorker kTone[] = {nullptr, TonePalette, TonePalette, TonePixels<1, 1>, TonePixels<2, 1>,
                            TonePixels<3, 3>, TonePixels<4, 3>};
static_assert(IsPerFormat(kTone), "one worker per format code");

bool IsRaster(uint32_t format) { return IsRasterFormat(format); }

// ---- step dispatch ----------------------------------------------------------

uint32_t ApplyStep(PageRecord* page, const ConversionStep& step) {
  IMG_PAGE handle = reinterpret_cast<IMG_PAGE>(page);
  switch (step.kind) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      return PageReorderChannels(page, step.kind, &page->callback);
    case VKR_STEP_INVERT: return IMG_PageInvert(handle, nullptr);
    case VKR_STEP_MIRROR: return IMG_PageFlip(handle, 0);
    case VKR_STEP_UPSIDE_DOWN: return IMG_PageFlip(handle, 1);
    case VKR_STEP_HALF_TURN: return IMG_PageRotate(handle, 1);
    case VKR_STEP_TURN_CW: return IMG_PageRotate(handle, 2);
    case VKR_STEP_TURN_CCW: return IMG_PageRotate(handle, 0);
    case VKR_STEP_GAMMA: return PageApplyGamma(page, step.argument.real, &page->callback);
    default: return IMG_OK;  // not a post-decode step
  }
}

// Routes what the page's own callback reports to a DCallback for as long as
// it lives, then puts the page's function back.
class CallbackRoute {
 public:
  CallbackRoute(PageRecord* page, DCallback* target) : page_(page) {
    page->callback.GetExtCallBack(&proc_, &user_);
    link_.parent = target;
    page->callback.SetExtCallBack(&DCallbackCascade2DCallback,
                                  static_cast<int64_t>(reinterpret_cast<intptr_t>(&link_)));
  }
  ~CallbackRoute() { page_->callback.SetExtCallBack(proc_, user_); }
  CallbackRoute(const CallbackRoute&) = delete;
  CallbackRoute& operator=(const CallbackRoute&) = delete;
  // The next operation starts a run of its own.
  void Restart() {
    DCallback* target = link_.parent;
    link_ = DCallbackLink{};
    link_.parent = target;
  }

 private:
  PageRecord* page_;
  IMG_PROGRESS_PROC proc_ = nullptr;
  int64_t user_ = 0;
  DCallbackLink link_;
};

}  // namespace

uint32_t PageReorderChannels(PageRecord* page, uint32_t mode, DCallback* progress) {
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (!IsRaster(format)) return IMG_E_INVALIDFORMAT;
  ReorderWorker worker = kReorder[format];
  if (!worker || mode == 0 || mode > 5) return IMG_OK;
  if (format >= IMG_PF_BGR24 && !d->frameBuffer) return IMG_E_WRONGSTATE;
  uint32_t st = worker(d, kChannelOrder[mode], progress);
  if (!IMG_FAILED(st)) d->changeFlags |= 1u;
  return st;
}

uint32_t PageApplyGamma(PageRecord* page, double gamma, DCallback* progress) {
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (!IsRaster(format)) return IMG_E_INVALIDFORMAT;
  if (format >= IMG_PF_GRAY8 && !d->frameBuffer) return IMG_E_WRONGSTATE;
  uint8_t table[256];
  BuildToneCurve(0.0, 1.0, gamma, table);
  uint32_t st = kTone[format](d, table, progress);
  if (!IMG_FAILED(st)) d->changeFlags |= 1u;
  return st;
}

uint32_t ApplyDecodeSteps(PageRecord* page, const StepList& steps, DCallback* progress) {
  const uint32_t count = static_cast<uint32_t>(steps.size());
  if (count == 0) return IMG_OK;
  DCallbackCascade stages;
  if (progress) stages.ChainTo(progress);
  stages.InitInternalCallBack(count, 10000);
  uint32_t st = IMG_OK;
  {
    CallbackRoute route(page, &stages);
    for (uint32_t i = 0; i < count; ++i) {
      st = ApplyStep(page, steps[i]);
      if (IMG_FAILED(st)) break;
      st = IMG_OK;
      if (i + 1 < count) {
        if (!stages.CheckInternalCallBack()) {
          st = IMG_E_CANCELLED;
          break;
        }
        route.Restart();
      }
    }
  }
  stages.FinishInternalCallBack();
  return st;
}
