// ft30gif: the GIF format plug-in, on giflib, written against the plug-in
// SDK (vkrsdk30.h) alone.
//
// Contents
//   survey      the frames of a file read without decoding them (count,
//               sizes, the limits), for the page count and the headers
//   frames      the frames decoded and composed on the logical screen as
//               their disposal methods say
//   writing     8-bit (or fewer colours) pages, one frame each
//   entry point parameters, GetFormat, fmt_GetDllInfo
//
// Every frame is a page.  A file of one frame without transparency reads as
// an 8-bit indexed page with the frame's colours (the screen outside the
// frame in the background colour); otherwise each page is the screen after
// its frame was drawn, as 32 bits with alpha: pixels no frame has painted
// and transparent pixels are transparent black; disposal 2 clears the
// frame's rectangle to transparent, disposal 3 restores the screen as it was
// before the frame.
#include <stdlib.h>
#include <string.h>

#include <gif_lib.h>

#include "../common/plugin_util.h"

namespace ft30gif {
namespace {

// Every status this module returns is built with facility 113, and InitModule registers the
// message texts under the same number, so the two must stay equal for a code to find its text.
constexpr plugin::Statuses kStatus{113};
constexpr uint32_t kFormatId = VKR_FOURCC('G', 'I', 'F', ' ');
// SurveyFile counts a frame before it compares, so frame 10000 is accepted and frame 10001 ends
// the survey as too large. The Frame parameter's range is derived from this value too.
constexpr uint32_t kMaxFrames = 10000;
// LZW codes of at most 12 bits give a few thousand pixels per byte at best.
constexpr uint64_t kMaxRatio = 8192;
// All frames of a file together may hold at most this many pixels.
constexpr uint64_t kMaxFramePixels = uint64_t(1) << 31;

// giflib's read callback; UserData is the stream OpenGif passed to DGifOpen. giflib takes any
// count other than n as a failed read, so a negative stream result becomes 0 rather than a
// negative byte count.
int ReadFn(GifFileType* gif, GifByteType* p, int n) {
  DSIO* s = static_cast<DSIO*>(gif->UserData);
  const int64_t got = s->Read(p, uint32_t(n));
  return got < 0 ? 0 : int(got);
}

int WriteFn(GifFileType* gif, const GifByteType* p, int n) {
  DSIO* s = static_cast<DSIO*>(gif->UserData);
  const int64_t put = s->Write(p, uint32_t(n));
  return put < 0 ? 0 : int(put);
}

// Each pass over the file starts here with a fresh decoder, hence the seek to the start. DGifOpen
// reads the header and the screen descriptor, so SWidth and SHeight are valid as soon as it
// returns. Null covers a failed seek as well as a failed open.
GifFileType* OpenGif(DSIO* s) {
  if (s->Seek(0, VKR_SEEK_SET) != 0) return nullptr;
  int error = 0;
  return DGifOpen(s, ReadFn, &error);
}

// Frees the decoder with its saved frames and colour maps, so pointers into them end here. The
// stream stays open, because giflib holds only a callback and not a file of its own. Null is
// accepted.
void CloseGif(GifFileType* gif) {
  int error = 0;
  if (gif) DGifCloseFile(gif, &error);
}

// Decodes every frame (DGifSlurp) and answers how many were read whole: a
// failure inside a frame leaves that frame counted but incomplete.
uint32_t CompleteFrames(GifFileType* gif) {
  const bool failed = DGifSlurp(gif) == GIF_ERROR;
  // A failed run takes one frame off the count: ImageCount 3 gives 2, and 0 stays 0.
  const int n = gif->ImageCount - (failed && gif->ImageCount > 0 ? 1 : 0);
  return n > 0 ? uint32_t(n) : 0;
}

// ---- survey --------------------------------------------------------------------------

struct Survey {
  // Size of the logical screen, which is the size of every page, and the number of frames that can
  // be read as pages.
  uint32_t width, height, frames;
  bool transparency;  // a graphic control block names a transparent index
};

// Works in two passes. The first walks the records and checks the limits without unpacking pixels;
// only then does the second decode all frames into memory to learn how many are whole. The order
// matters, since DGifSlurp allocates a raster for each frame. The result is written on success
// only.
uint32_t SurveyFile(DSIO* s, Survey* out) {
  GifFileType* gif = OpenGif(s);
  if (!gif) return kStatus.OpenFailed();
  Survey v = {uint32_t(gif->SWidth), uint32_t(gif->SHeight), 0, false};
  uint64_t pixels = 0;
  uint32_t st = 0;
  for (bool done = false; !done && !VKR_FAILED(st);) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      st = v.frames ? 0 : kStatus.BadData();  // frames before a cut stay readable
      break;
    }
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
          st = v.frames ? 0 : kStatus.BadData();
          done = true;
          break;
        }
        // Summed in 64 bits, because a single frame of 65535 x 65535 is already 4294836225 pixels,
        // about twice the limit of 2147483648.
        pixels += uint64_t(gif->Image.Width) * uint64_t(gif->Image.Height);
        if (++v.frames > kMaxFrames || pixels > kMaxFramePixels) {
          st = kStatus.TooLarge();
          break;
        }
        int size = 0;
        GifByteType* block = nullptr;
        // Steps over the compressed blocks without unpacking them. An error here leaves the frame
        // counted and no status set, because the second pass decides whether that frame is whole.
        if (DGifGetCode(gif, &size, &block) == GIF_ERROR) {
          done = true;
          break;
        }
        while (block)
          if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
            done = true;
            break;
          }
        break;
      }
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
          done = true;
          break;
        }
        // ext[0] is the length of the block and ext[1] its packed flags, where bit 0 says that a
        // transparent index is given. For example 0x09 means disposal 2 with transparency, and
        // 0x08 disposal 2 without it.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) v.transparency = true;
        while (ext)
          if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
            done = true;
            break;
          }
        break;
      }
      case TERMINATE_RECORD_TYPE:
      default:
        done = true;
        break;
    }
  }
  CloseGif(gif);
  if (VKR_FAILED(st)) return st;
  if (v.frames == 0) return kStatus.OpenFailed();
  if (v.width == 0 || v.height == 0) return kStatus.BadData();
  // Checked as 32-bit pixels even for an indexed file, because ComposeFrames builds a BGRA screen
  // in both cases. A screen of 8000 x 8000 needs 256000000 bytes, over 64 MiB, and 256000000 /
  // 8192 = 31250, so a file shorter than 31250 bytes is refused.
  if (plugin::TooLarge(v.width, v.height, 6, s->GetDataSize(), kMaxRatio)) return kStatus.TooLarge();
  // The pages are the frames the decoder reads whole: a frame whose data is
  // damaged, and every frame after it, is not a page.
  gif = OpenGif(s);
  if (!gif) return kStatus.OpenFailed();
  const uint32_t whole = CompleteFrames(gif);
  CloseGif(gif);
  if (whole == 0) return kStatus.BadData();
  // Lowering the count can turn a file of several frames into one of a single frame, which Indexed
  // then judges by the transparency flag found in the first pass.
  if (whole < v.frames) v.frames = whole;
  *out = v;
  return 0;
}

// GetPageInfo and StorePage both ask this, so the header announced for a page and the pixels
// stored in it agree on 8 or 32 bits.
bool Indexed(const Survey& v) { return v.frames == 1 && !v.transparency; }

// ---- frames --------------------------------------------------------------------------

const ColorMapObject* MapOf(const GifFileType* gif, const SavedImage& f) {
  // A frame's own colour map goes before the file's global one. Both may be absent, so callers
  // must check for null. The map belongs to the decoder.
  return f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap : gif->SColorMap;
}

// Draws frame k onto the BGRA screen.
void DrawFrame(const GifFileType* gif, int k, uint8_t* screen, uint32_t w, uint32_t h) {
  const SavedImage& f = gif->SavedImages[k];
  // These defaults hold for a frame without a graphic control block, as the call below then leaves
  // them alone. NO_TRANSPARENT_COLOR is -1, which no pixel index can equal.
  GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), k, &gcb);
  const ColorMapObject* map = MapOf(gif, f);
  const GifImageDesc& r = f.ImageDesc;
  if (!f.RasterBits || !map) return;
  for (int y = 0; y < r.Height; ++y) {
    // Frames may reach past the screen, so rows and columns are clipped one by one. With Left 90,
    // Width 20 and a screen 100 wide, columns 0 to 9 are drawn and 10 to 19 skipped.
    const int64_t sy = int64_t(r.Top) + y;
    if (sy < 0 || sy >= int64_t(h)) continue;
    // The row offset is taken in 64 bits, since y * Width can exceed an int. DGifSlurp has already
    // put interlaced rows in order, so y is the real row.
    const GifByteType* src = f.RasterBits + int64_t(y) * r.Width;
    for (int x = 0; x < r.Width; ++x) {
      const int64_t sx = int64_t(r.Left) + x;
      if (sx < 0 || sx >= int64_t(w)) continue;
      const int v = src[x];
      // A skipped pixel keeps what earlier frames left there, or stays transparent if nothing was
      // painted. The second test also keeps the lookup inside the colour map.
      if (v == gcb.TransparentColor || v >= map->ColorCount) continue;
      uint8_t* p = screen + 4 * (uint64_t(sy) * w + uint64_t(sx));
      p[0] = map->Colors[v].Blue;
      p[1] = map->Colors[v].Green;
      p[2] = map->Colors[v].Red;
      p[3] = 255;
    }
  }
}

// Applies frame k's disposal to the screen (saved: the screen before it).
void Dispose(const GifFileType* gif, int k, uint8_t* screen, const uint8_t* saved, uint32_t w, uint32_t h) {
  GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), k, &gcb);
  // Only frame k was drawn since the copy was taken, so putting back the whole screen undoes just
  // that frame.
  if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
    memcpy(screen, saved, size_t(w) * h * 4);
    return;
  }
  // The remaining modes leave the frame in place as the ground for the next one.
  if (gcb.DisposalMode != DISPOSE_BACKGROUND) return;
  const GifImageDesc& r = gif->SavedImages[k].ImageDesc;
  for (int y = 0; y < r.Height; ++y) {
    const int64_t sy = int64_t(r.Top) + y;
    if (sy < 0 || sy >= int64_t(h)) continue;
    for (int x = 0; x < r.Width; ++x) {
      const int64_t sx = int64_t(r.Left) + x;
      if (sx >= 0 && sx < int64_t(w)) memset(screen + 4 * (uint64_t(sy) * w + uint64_t(sx)), 0, 4);
    }
  }
}

// Writes the screen (BGRA), or the one indexed frame, into a page.
uint32_t StorePage(const GifFileType* gif, const Survey& v, const uint8_t* screen, PageDescriptor* d,
                   DCallback* progress) {
  DFrameBuffer* fb = d->frameBuffer;
  if (!fb) return kStatus.BadArgument();
  const uint32_t format = Indexed(v) ? 2 : 6, bpp = plugin::BitsOfFormat(format);
  // A frame buffer without a size is created here to fit the page. One that already has a size
  // must match it exactly, which the next check enforces, because the row copies below rely on it.
  if (fb->GetWidth() == 0) {
    const uint32_t st = fb->InitStore(v.width, v.height, bpp, 4);
    if (VKR_FAILED(st)) return st;
  }
  if (fb->GetWidth() != v.width || fb->GetHeight() != v.height || fb->GetBPP() != bpp) return kStatus.BadArgument();
  const SavedImage& f = gif->SavedImages[0];
  const GifImageDesc& r = f.ImageDesc;
  for (uint32_t y = 0; y < v.height; ++y) {
    DBitsData bits;
    uint32_t st = 0;
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
    if (!row) return VKR_FAILED(st) ? st : kStatus.BadData();
    if (format == 6) {
      memcpy(row, screen + uint64_t(y) * v.width * 4, size_t(v.width) * 4);
    } else {
      // The indexed page is taken straight from the frame's raster and not from the composed
      // screen, which holds colours and no longer indices. The row is filled with the background
      // index first, then overlaid where the frame covers it.
      memset(row, gif->SBackGroundColor, v.width);
      // Screen row to frame row: with Top 3, screen row 5 is frame row 2, and screen row 2 gives
      // -1, so it stays background.
      const int64_t fy = int64_t(y) - r.Top;
      if (fy >= 0 && fy < r.Height && f.RasterBits)
        for (int x = 0; x < r.Width; ++x) {
          const int64_t sx = int64_t(r.Left) + x;
          if (sx >= 0 && sx < int64_t(v.width)) row[sx] = f.RasterBits[fy * r.Width + x];
        }
    }
    st = fb->UnlockRow(&bits);
    if (VKR_FAILED(st)) return st;
    if (progress && !progress->Tick(1)) return plugin::kCancelled;
  }
  return 0;
}

// Decodes the file and hands out pages: for each k in 0..last, visit(k,
// screen after frame k) with the screen composed so far.
template <typename Visit>
uint32_t ComposeFrames(DSIO* s, const Survey& v, uint32_t last, Visit&& visit) {
  GifFileType* gif = OpenGif(s);
  if (!gif) return kStatus.OpenFailed();
  // A cut file keeps the frames read whole before the cut.
  const uint32_t whole = CompleteFrames(gif);
  // last is counted from zero, so last + 1 whole frames are needed: for last 4, a file with 4
  // whole frames fails and one with 5 passes.
  if (whole <= last) {
    CloseGif(gif);
    return kStatus.BadData();
  }
  const uint64_t bytes = uint64_t(v.width) * v.height * 4;
  // Zeroed memory is transparent black, the state of pixels that no frame has painted.
  uint8_t* screen = static_cast<uint8_t*>(calloc(1, size_t(bytes)));
  uint8_t* saved = static_cast<uint8_t*>(malloc(size_t(bytes)));
  uint32_t st = screen && saved ? 0 : kStatus.OutOfMemory();
  for (uint32_t k = 0; k <= last && !VKR_FAILED(st); ++k) {
    // The copy must be taken before drawing, as disposal 3 goes back to this state.
    memcpy(saved, screen, size_t(bytes));
    DrawFrame(gif, int(k), screen, v.width, v.height);
    // The page is handed out between drawing and disposal, because a frame's disposal shapes only
    // what the next frame is drawn on. Every frame from 0 has to be composed, even when only the
    // last one is wanted.
    st = visit(gif, k, screen);
    Dispose(gif, int(k), screen, saved, v.width, v.height);
  }
  free(screen);
  free(saved);
  CloseGif(gif);
  return st;
}

// ---- reading slots ---------------------------------------------------------------------

struct Handle {
  uint32_t mode;
  bool surveyed;
  DSIO* stream;
  Survey survey;
};

// Runs the survey once per handle and stream, so the later calls reuse the count and size. The
// stream is compared by pointer. A failed survey is not remembered, and the next call tries again.
uint32_t Surveyed(Handle* h, DSIO* s) {
  if (h->surveyed && h->stream == s) return 0;
  const uint32_t st = SurveyFile(s, &h->survey);
  if (VKR_FAILED(st)) return st;
  h->surveyed = true;
  h->stream = s;
  return 0;
}

// Compares the six bytes at the stream's current position; it does not seek, so the caller must
// have the stream at the start of the file.
uint32_t VKR_CALL Recognize(DSIO* s) {
  uint8_t b[6];
  if (!s || !plugin::ReadAll(s, b, 6)) return VKR_RANK_NONE;
  return memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0 ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

// No stream is known yet, so nothing is read here. The zeroed handle has surveyed false, which
// makes the first call that brings a stream run the survey.
uint32_t VKR_CALL Open(uint32_t mode, void** out) {
  if (!out) return kStatus.BadArgument();
  *out = calloc(1, sizeof(Handle));
  if (!*out) return kStatus.OutOfMemory();
  static_cast<Handle*>(*out)->mode = mode;
  return 0;
}

uint32_t VKR_CALL Close(void* handle) {
  free(handle);
  return 0;
}

uint32_t VKR_CALL GetPageCount(void* handle, DSIO* s, uint32_t* count) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !count) return kStatus.BadArgument();
  const uint32_t st = Surveyed(h, s);
  if (VKR_FAILED(st)) return st;
  *count = h->survey.frames;
  return 0;
}

uint32_t VKR_CALL GetPageInfo(void* handle, uint32_t page, DSIO* s, PageDescriptor* d) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !d) return kStatus.BadArgument();
  uint32_t st = Surveyed(h, s);
  if (VKR_FAILED(st)) return st;
  if (page >= h->survey.frames) return kStatus.BadPage();
  const bool indexed = Indexed(h->survey);
  plugin::SetHeader(d, indexed ? 2 : 6, h->survey.width, h->survey.height, 0);
  if (indexed) {
    // The frame's colours, read from the file's header and first frame.
    GifFileType* gif = OpenGif(s);
    if (!gif) return kStatus.OpenFailed();
    if (CompleteFrames(gif) == 0) st = kStatus.BadData();
    // The map lives inside the decoder, so its colours are copied into the page's palette before
    // CloseGif below.
    const ColorMapObject* map = !VKR_FAILED(st) ? MapOf(gif, gif->SavedImages[0]) : nullptr;
    if (!VKR_FAILED(st) && !map) st = kStatus.BadData();
    if (!VKR_FAILED(st)) {
      const int n = map->ColorCount > 256 ? 256 : map->ColorCount;
      for (int i = 0; i < n; ++i) d->palette[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
      d->bitmapInfo.biClrUsed = uint32_t(n);
    }
    CloseGif(gif);
    if (VKR_FAILED(st)) return st;
  }
  // ITYP uses the numbers of the shared image types: 9 is an 8-bit palette, 21 is RGBA.
  const uint32_t pairs[][2] = {{VKR_FOURCC('F', 'M', 'T', ' '), kFormatId},
                               {VKR_FOURCC('I', 'T', 'Y', 'P'), indexed ? 9u : 21u},
                               {VKR_FOURCC('P', 'A', 'G', 'E'), page}};
  return plugin::SetLongs(d, pairs, 3) ? 0 : kStatus.OutOfMemory();
}

uint32_t VKR_CALL DecodePage(void* handle, uint32_t page, DSIO* s, PageDescriptor* d, ConversionStepList*,
                             DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || !d) return kStatus.BadArgument();
  uint32_t st = Surveyed(h, s);
  if (VKR_FAILED(st)) return st;
  if (page >= h->survey.frames) return kStatus.BadPage();
  const Survey v = h->survey;
  // StorePage ticks once per row and only the wanted page is stored, so the total is one page
  // height. Composing the frames before it does not move the progress.
  if (progress) progress->Start(v.height);
  st = ComposeFrames(s, v, page, [&](const GifFileType* gif, uint32_t k, const uint8_t* screen) -> uint32_t {
    return k == page ? StorePage(gif, v, screen, d, progress) : 0;
  });
  if (progress) progress->Finish();
  return st;
}

// Serves all requested pages in a single pass over the frames, where a call of DecodePage for each
// would decode the file again every time. Pages may be asked for in any order and more than once.
uint32_t VKR_CALL DecodePages(void* handle, uint32_t pageCount, DSIO* s, PageDescriptor** d, ConversionStepList**,
                              DCallback* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s || (pageCount && !d)) return kStatus.BadArgument();
  uint32_t st = Surveyed(h, s);
  if (VKR_FAILED(st) || pageCount == 0) return st;
  const Survey v = h->survey;
  // Which descriptor wants which frame.
  uint32_t last = 0;
  for (uint32_t i = 0; i < pageCount; ++i) {
    if (!d[i]) return kStatus.BadArgument();
    // A negative filePageIndex means the descriptor's own position. Indexes 4, -1, 2 therefore ask
    // for frames 4, 1 and 2, and the pass runs up to frame 4.
    const uint32_t f = d[i]->filePageIndex >= 0 ? uint32_t(d[i]->filePageIndex) : i;
    if (f >= v.frames) return kStatus.BadPage();
    if (f > last) last = f;
  }
  if (progress) progress->Start(v.height * pageCount);
  st = ComposeFrames(s, v, last, [&](const GifFileType* gif, uint32_t k, const uint8_t* screen) -> uint32_t {
    // Searches all descriptors for each frame and does not stop at the first match, so two that
    // name the same frame both get it.
    for (uint32_t i = 0; i < pageCount; ++i) {
      const uint32_t f = d[i]->filePageIndex >= 0 ? uint32_t(d[i]->filePageIndex) : i;
      if (f != k) continue;
      const uint32_t r = StorePage(gif, v, screen, d[i], progress);
      if (VKR_FAILED(r)) return r;
    }
    return 0;
  });
  if (progress) progress->Finish();
  return st;
}

// ---- writing ---------------------------------------------------------------------------

uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor**, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t*) {
  if (pageCount && !prepared) return kStatus.BadArgument();
  for (uint32_t i = 0; i < pageCount; ++i) {
    PageDescriptor* d = prepared[i];
    if (!d) return kStatus.BadArgument();
    const uint32_t type = plugin::GetLong(d, VKR_FOURCC('I', 'T', 'Y', 'P'), 9);
    // Only palette types can be stored. All four are known to PrepareTarget, which is why its
    // result can be ignored below. Types 1 and 2 give 1-bit rows; 5 and 9 give 8-bit rows with 16
    // or 256 colours.
    if (type != 1 && type != 2 && type != 5 && type != 9) return kStatus.BadType();
    uint32_t st = 0;
    plugin::PrepareTarget(d, type, steps ? steps[i] : nullptr, &st);
    if (VKR_FAILED(st)) return st;
  }
  return 0;
}

uint32_t WriteFrame(GifFileType* gif, PageDescriptor* d, FMT_RowSourceProc source, void* context,
                    DCallback* progress, uint8_t* row, uint8_t* line) {
  const uint32_t w = uint32_t(d->bitmapInfo.biWidth), h = uint32_t(d->bitmapInfo.biHeight);
  uint32_t colours = d->pixelFormat == 1 ? 2 : d->bitmapInfo.biClrUsed;
  if (colours < 2) colours = 2;
  if (colours > 256) colours = 256;
  // GifMakeMapObject accepts only powers of two, so the map is rounded up: 200 colours give 256
  // entries, 16 stay 16. The added entries are black from the memset.
  int size = 2;
  while (size < int(colours)) size *= 2;
  GifColorType map[256];
  memset(map, 0, sizeof map);
  for (uint32_t i = 0; i < colours; ++i)
    map[i] = {d->palette[i].rgbRed, d->palette[i].rgbGreen, d->palette[i].rgbBlue};
  ColorMapObject* object = GifMakeMapObject(size, map);
  if (!object) return kStatus.OutOfMemory();
  const int ok = EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, object);
  // The image descriptor call keeps its own copy of the map, so this one can be freed whether or
  // not that call succeeded.
  GifFreeMapObject(object);
  if (ok == GIF_ERROR) return kStatus.WriteFailed();
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t st = plugin::NextRow(d, source, context, y, row, kStatus.BadData());
    if (VKR_FAILED(st)) return st;
    if (d->pixelFormat == 1) {
      // giflib takes one byte per pixel, so bits are spread out from bit 7 down: pixel 10 is in
      // byte 1, shifted right by 5.
      for (uint32_t x = 0; x < w; ++x) line[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
      memcpy(line, row, w);
    }
    if (EGifPutLine(gif, line, int(w)) == GIF_ERROR) return kStatus.WriteFailed();
    if (progress && !progress->Tick(1)) return plugin::kCancelled;
  }
  return 0;
}

uint32_t VKR_CALL WritePages(void* handle, DSIO* s, PageDescriptor** prepared, FMT_RowSourceProc* sources,
                             void** contexts, uint32_t pageCount, DCallback* progress) {
  if (!handle || !s || !prepared || !pageCount) return kStatus.BadArgument();
  // All pages are checked before the target is emptied, so a page of a wrong kind leaves an
  // existing file as it was. The screen takes the largest width and the largest height separately:
  // pages of 100 x 50 and 60 x 80 give 100 x 80.
  uint32_t sw = 0, sh = 0, rows = 0, widest = 0;
  for (uint32_t i = 0; i < pageCount; ++i) {
    const PageDescriptor* d = prepared[i];
    // GIF stores sizes in 16 bits, hence 65535.
    if (!d || d->bitmapInfo.biWidth <= 0 || d->bitmapInfo.biHeight <= 0 || d->bitmapInfo.biWidth > 65535 ||
        d->bitmapInfo.biHeight > 65535 || d->pixelFormat > 2)
      return kStatus.BadType();
    sw = uint32_t(d->bitmapInfo.biWidth) > sw ? uint32_t(d->bitmapInfo.biWidth) : sw;
    sh = uint32_t(d->bitmapInfo.biHeight) > sh ? uint32_t(d->bitmapInfo.biHeight) : sh;
    // NextRow needs room for a padded row: 100 pixels of 1 bit take (100 + 31) / 32 * 4 = 16
    // bytes.
    const uint32_t padded = plugin::PaddedRow(d);
    widest = padded > widest ? padded : widest;
    rows += uint32_t(d->bitmapInfo.biHeight);
  }
  if (VKR_FAILED(s->SetDataSize(0)) || s->Seek(0, VKR_SEEK_SET) != 0) return kStatus.WriteFailed();
  uint8_t* row = static_cast<uint8_t*>(malloc(widest + 8));
  uint8_t* line = static_cast<uint8_t*>(malloc(sw + 8));
  int error = 0;
  GifFileType* gif = row && line ? EGifOpen(s, WriteFn, &error) : nullptr;
  uint32_t st = gif ? 0 : (row && line ? kStatus.WriteFailed() : kStatus.OutOfMemory());
  if (gif) {
    // Graphic control blocks belong to GIF89a. The version must be chosen before the screen
    // descriptor, because that call writes the file's signature. No global colour map is given,
    // since WriteFrame stores one with each frame.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, int(sw), int(sh), 8, 0, nullptr) == GIF_ERROR) st = kStatus.WriteFailed();
  }
  if (progress) progress->Start(rows);
  for (uint32_t i = 0; i < pageCount && !VKR_FAILED(st); ++i) {
    if (pageCount > 1) {
      // Pages follow one another: each frame replaces the screen.
      GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_ERROR) {
        st = kStatus.WriteFailed();
        break;
      }
    }
    // Without a row source, NextRow locks the rows of the page's own frame buffer instead.
    st = WriteFrame(gif, prepared[i], sources ? sources[i] : nullptr, contexts ? contexts[i] : nullptr, progress,
                    row, line);
  }
  if (progress) progress->Finish();
  // Closing writes the trailer and can fail on its own. It runs after an earlier error too, to
  // release the encoder, but then the first error is the one returned.
  if (gif && EGifCloseFile(gif, &error) == GIF_ERROR && !VKR_FAILED(st)) st = kStatus.WriteFailed();
  free(row);
  free(line);
  return st;
}

// ---- parameters and entry point ---------------------------------------------------------

const uint32_t kDitherDefault = 1;
const FormatNamedChoice kDitherChoices[] = {{0, PLUGIN_W("No")}, {1, PLUGIN_W("Yes")}};
const FormatParameter kPaletteSub[] = {
    {VKR_FOURCC('D', 'I', 'T', 'H'), 2, VKR_PARAMKIND_NAMED, &kDitherDefault, kDitherChoices, PLUGIN_W("Dither")},
};
// These are the same four types PrepareSave accepts; a type added here must be added there and be
// known to PrepareTarget. Each offers the one dither parameter.
const FormatNamedSubChoice kTypeChoices[] = {
    {1, 1, kPaletteSub, PLUGIN_W("1 (Mono)")},
    {2, 1, kPaletteSub, PLUGIN_W("1 (Indexed)")},
    {5, 1, kPaletteSub, PLUGIN_W("4 (Indexed)")},
    {9, 1, kPaletteSub, PLUGIN_W("8 (Indexed)")},
};
const uint32_t kTypeDefault = 9;
const FormatParameter kSaveParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 4, VKR_PARAMKIND_NAMED_SUB, &kTypeDefault, kTypeChoices, PLUGIN_W("Image type")},
};
// The two kinds of page GetPageInfo can report.
const uint32_t kOpenTypes[] = {9, 21};
const FormatLongRange kPageRange[] = {{0, int32_t(kMaxFrames) - 1}};
const FormatParameter kOpenParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 2, VKR_PARAMKIND_U32, nullptr, kOpenTypes, PLUGIN_W("Image type")},
    {VKR_FOURCC('P', 'A', 'G', 'E'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kPageRange, PLUGIN_W("Frame")},
};

uint32_t VKR_CALL GetParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  return plugin::FillParams(buffer, size, forOpen, kOpenParams, kSaveParams);
}

// The second number of each pair, here and in the map below, is 2 or 9, both types that
// PrepareSave accepts.
const FormatDefaultType kDefaultTypes[] = {{1, 2}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}};
const FormatTypeMapEntry kTypeMap[] = {{10, 9}, {11, 9}, {16, 9}, {19, 9}, {20, 9}, {21, 9}};

// Positional, so the order must follow FormatFunctions. The first two numbers are not read, and
// the three null entries leave the library's own functions for inserting, deleting and moving
// pages in place.
const plugin::FormatDescription kFormat = plugin::Describe(
    kFormatId, PLUGIN_W("GIF - Graphics Interchange Format"), PLUGIN_W("*.gif"),
    PLUGIN_W("GIF Files"), PLUGIN_W("image/gif"), kDefaultTypes, kTypeMap, 9, GetParams,
    {0, 0, Recognize, Open, Close, GetPageCount, GetPageInfo, DecodePage,
     DecodePages, PrepareSave, WritePages, nullptr, nullptr, nullptr});

uint32_t VKR_CALL GetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions* vec) {
  return plugin::DescribeFormat(kFormat, kStatus, index, info, fn, vec);
}

uint32_t VKR_CALL InitModule(FormatDllInfo*) {
  plugin::RegisterTexts(kStatus.facility, "FormatGif");
  return 0;
}

// Takes back the texts InitModule registered, by the same facility number.
uint32_t VKR_CALL TermModule(FormatDllInfo*) {
  UnRegisterFacilityErrorInfo(kStatus.facility);
  return 0;
}

}  // namespace
}  // namespace ft30gif

// The other functions of the module have no outside name: the host gets InitModule, TermModule and
// GetFormat from the structure filled here, and the reading and writing functions from GetFormat.
VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info) {
  return plugin::DescribeModule(info, ft30gif::kStatus, PLUGIN_W("GIF (giflib)"),
                                ft30gif::InitModule, ft30gif::TermModule, ft30gif::GetFormat);
}
