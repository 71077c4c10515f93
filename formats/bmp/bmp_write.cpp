// The BMP module's writing side.
//
// Contents
//   run-length encoders   BmpEncodeRle8Row, BmpEncodeRle4Row
//   PrepareSave           the page's target from its parameters
//   row producers         prepared rows into file rows, by (bits, format)
//   WritePages            headers, palette or masks, rows, header rewrite
//
// Files are written bottom row first.  Uncompressed rows are gathered into
// pieces of many file rows and written with one call each; run-length rows
// go out one after another, and the headers are rewritten afterwards with
// the sizes the encoded data took.
#include <string.h>

#include "core/parameter_set.h"
#include "core/runtime/progress.h"
#include "formats/bmp/bmp_module.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kWrongState = IMG_E_WRONGSTATE;
// Target size of the gathering buffers of both writers. A row that needs more still gets a buffer
// large enough for itself.
constexpr uint32_t kPieceBytes = 1u << 20;

// Masks the upper half of the byte, so stray high bits affect neither the comparisons nor the
// packed output.
inline uint8_t Nibble(const uint8_t* p, uint32_t i) { return static_cast<uint8_t>(p[i] & 0x0F); }

}  // namespace

// ---- run-length encoders --------------------------------------------------------

size_t BmpRleRowBound(uint32_t width) { return 2 * static_cast<size_t>(width) + 8; }

// Literals of 1 or 2 pixels go out as runs of one; longer ones as (0, n),
// the pixels and a pad byte for an odd n; a literal reaching 254 pixels is
// sent in pieces of 254.  A literal grows until two equal pixels follow.
size_t BmpEncodeRle8Row(const uint8_t* p, uint32_t w, uint8_t* out) {
  // s is the first pixel not yet written and n the length of the literal collected from there. Row
  // 5 5 5 7 8 starts with a run of three. Then 7 becomes a literal, the lone 8 joins it, and both
  // go out as runs of one: 03 05 01 07 01 08 00 00.
  uint8_t* o = out;
  uint32_t s = 0, n = 0;
  while (s < w) {
    uint32_t i = s + n + 1;
    while (i < w && p[i] != p[i - 1]) ++i;
    // The search stopped one past the first pixel of an equal pair, or at the row's end. Stepping
    // back by one leaves that pixel out of the literal.
    n = i - s - 1;
    const uint32_t r = s + n;  // where a repeat may begin
    // 254 is even, so these pieces need no pad byte, and it fits the one-byte count. s moves up as
    // n goes down, so s + n stays equal to r.
    while (n >= 254) {
      *o++ = 0;
      *o++ = 254;
      memcpy(o, p + s, 254);
      o += 254;
      s += 254;
      n -= 254;
    }
    uint32_t repeat = 0;
    // r equals w once the last pixel has joined the literal; repeat then stays 0 and only the
    // literal is written.
    if (r < w) {
      repeat = 1;
      while (r + repeat < w && p[r + repeat] == p[r]) ++repeat;
    }
    // This happens only at the row's last pixel, as the search otherwise stops at an equal pair.
    // The next pass finds r == w and writes the literal.
    if (r < w && repeat < 2) {  // a lone pixel joins the literal
      ++n;
      continue;
    }
    // Literals this short cannot use the (0, n) form, because (0, 1) and (0, 2) are the
    // end-of-bitmap and delta codes.
    if (n == 1 || n == 2) {
      for (uint32_t k = 0; k < n; ++k) {
        *o++ = 1;
        *o++ = p[s + k];
      }
    } else if (n >= 3) {
      *o++ = 0;
      *o++ = static_cast<uint8_t>(n);
      // Costs at most two bytes a pixel: a literal of three takes 0, 3, the pixels and a pad, six
      // bytes in all. BmpRleRowBound depends on this.
      memcpy(o, p + s, n);
      o += n;
      if (n & 1u) *o++ = 0;
    }
    s += n;
    n = 0;
    if (s < w) {
      // A count is one byte, so a run of 300 goes out as 255 and 45.
      for (uint32_t left = repeat; left;) {
        const uint32_t c = left < 255 ? left : 255;
        *o++ = static_cast<uint8_t>(c);
        *o++ = p[r];
        left -= c;
      }
      s += repeat;
    }
  }
  *o++ = 0;
  *o++ = 0;
  return static_cast<size_t>(o - out);
}

namespace {

// Packs count 4-bit pixels from p[at] two per byte (an odd last one in a
// high nibble) and pads the bytes to an even count.
uint8_t* PackLiteral4(const uint8_t* p, uint32_t at, uint32_t count, uint8_t* o) {
  // Five pixels fill three bytes and get one byte of padding, because the format wants literal
  // data to end on a 16-bit boundary. The count written by the caller is in pixels, not bytes.
  const uint32_t bytes = (count + 1) / 2;
  for (uint32_t k = 0; k < count; k += 2) {
    const uint8_t lo = k + 1 < count ? Nibble(p, at + k + 1) : 0;
    *o++ = static_cast<uint8_t>(Nibble(p, at + k) << 4 | lo);
  }
  if (bytes & 1u) *o++ = 0;
  return o;
}

}  // namespace

// Runs repeat two alternating pixels (p[j] == p[j - 2]); a literal reaches up
// to where such a run begins, or the rest of the row when fewer than three
// pixels would follow it.
size_t BmpEncodeRle4Row(const uint8_t* p, uint32_t w, uint8_t* out) {
  uint8_t* o = out;
  // The search below compares with the pixel two places back, so rows of one or two pixels are
  // written directly as a single run.
  if (w >= 1 && w <= 2) {
    *o++ = static_cast<uint8_t>(w);
    *o++ = static_cast<uint8_t>(Nibble(p, 0) << 4 | (w == 2 ? Nibble(p, 1) : 0));
  } else if (w > 2) {
    // a is the first pixel not yet written and k the length of the literal before the next run.
    // Row 1 2 3 4 3 4 3 4 finds its first match at j = 4, so k = 3: the literal 1 2 3 goes out as
    // 00 03 12 30, then a run of five from pixel 3 as 05 43.
    uint32_t a = 0, k = 0;
    do {
      uint32_t j = a + k + 2;
      while (j < w && Nibble(p, j) != Nibble(p, j - 2)) ++j;
      const uint32_t m = j - a - 1;
      // Fewer than three pixels are not worth a literal. k = 0 makes the run start at a itself,
      // and two unrelated pixels still form a valid run of two.
      k = m < 3 ? 0 : m;
      // When three or fewer pixels would remain after the literal, they join it. Otherwise at
      // least four remain, so the run measured below is at least two pixels long.
      if (a + k + 3 >= w) k = w - a;
      // 252 pixels pack into 126 bytes, an even number, so the pieces need no padding.
      while (k >= 252) {
        *o++ = 0;
        *o++ = 252;
        o = PackLiteral4(p, a, 252, o);
        a += 252;
        k -= 252;
      }
      // The same position as before the pieces were written, since a grew by what k lost.
      const uint32_t b = a + k;
      uint32_t run = 0;
      if (b + 2 < w) {
        uint32_t e = b + 2;
        while (e < w && Nibble(p, e) == Nibble(p, e - 2)) ++e;
        // Counts pixels, not pairs. An odd run is fine, as the decoder alternates the two nibbles
        // and stops after the count.
        run = e - b;
      }
      if (b < w && run < 2) {
        ++k;
        continue;
      }
      // One or two pixels must go out as encoded runs here too, since (0, 1) and (0, 2) are
      // control codes. This happens at the end of a row or after pieces of 252.
      if (k == 1) {
        *o++ = 1;
        *o++ = static_cast<uint8_t>(Nibble(p, a) << 4);
      } else if (k == 2) {
        *o++ = 2;
        *o++ = static_cast<uint8_t>(Nibble(p, a) << 4 | Nibble(p, a + 1));
      } else if (k >= 3) {
        *o++ = 0;
        *o++ = static_cast<uint8_t>(k);
        o = PackLiteral4(p, a, k, o);
      }
      a += k;
      k = 0;
      if (run >= 2) {
        const uint8_t pair = static_cast<uint8_t>(Nibble(p, a) << 4 | Nibble(p, a + 1));
        // A run of 300 becomes 254 and 46, both with the same pair byte.
        for (uint32_t left = run; left;) {
          const uint32_t c = left < 254 ? left : 254;  // even pieces keep the two pixels in phase
          *o++ = static_cast<uint8_t>(c);
          *o++ = pair;
          left -= c;
        }
        a += run;
      }
    } while (a < w);
  }
  *o++ = 0;
  *o++ = 0;
  return static_cast<size_t>(o - out);
}

// ---- PrepareSave -------------------------------------------------------------------

namespace {

// The long value of id, or fallback when absent or of another type.
uint32_t LongOr(ParameterSet* set, uint32_t id, uint32_t fallback, bool* present = nullptr) {
  uint32_t v = 0;
  const bool have = set && set->GetLong(id, &v) == 0;
  if (present) *present = have;
  return have ? v : fallback;
}

// File bits per pixel of an image type, 0 for a type BMP cannot store.
uint32_t BitsOfImageType(uint32_t type) {
  switch (type) {
    case 1: case 2: return 1;
    case 5: return 4;
    case 9: return 8;
    case 16: return 24;
    case 19: case 20: return 16;
    case 21: return 32;
    default: return 0;
  }
}

// Sets the format the saver must convert the page to; width and height are left as they are. Gray
// formats get a ramp in which entry i is gray level i. An 8-bit gray file needs it, since
// WritePages stores d->palette and writes the gray bytes as indices.
void SetTarget(PageDescriptor* d, uint32_t format, uint32_t bits, uint32_t colors) {
  d->pixelFormat = format;
  d->bitmapInfo.biBitCount = static_cast<uint16_t>(bits);
  d->bitmapInfo.biClrUsed = colors;
  d->bitmapInfo.biCompression = 0;
  d->bitmapInfo.biSizeImage = 0;
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    for (uint32_t i = 0; i < 256; ++i) {
      d->palette[i].rgbBlue = d->palette[i].rgbGreen = d->palette[i].rgbRed = static_cast<uint8_t>(i);
      d->palette[i].rgbReserved = 0;
    }
  }
}

void SetColor(VKR_RGBQUAD* e, uint8_t v) {
  e->rgbBlue = e->rgbGreen = e->rgbRed = v;
  e->rgbReserved = 0;
}

// Without a list there is nothing to record, and that counts as success.
uint32_t AppendStep(ConversionStepList* list, uint32_t kind, uint32_t value) {
  if (!list) return 0;
  ConversionStep step;
  memset(&step, 0, sizeof step);
  step.kind = kind;
  step.argument.value = value;
  return list->Append(&step);
}

}  // namespace

// Chooses the prepared page's format from the parameters and appends the conversion steps; no
// pixels are touched. The (file bits, page format) pairs chosen here must be present in
// kProducers, or WritePages refuses the page. Success is answered with 1.
uint32_t VKR_CALL BmpPrepareSave(uint32_t pageCount, PageDescriptor** sources, PageDescriptor** prepared,
                                 ConversionStepList** steps, uint32_t* statuses) {
  (void)sources;
  if (pageCount == 0) return kBmpBadPage;
  if (!prepared || !prepared[0]) return kBmpBadHandle;
  // BMP holds a single page, so the second of several is marked as the point to stop.
  if (pageCount > 1 && statuses) statuses[1] = VKR_SAVE_STOP_HERE;
  PageDescriptor* d = prepared[0];
  ParameterSet* params = d->formatParams;
  bool haveType = false;
  const uint32_t type = LongOr(params, kParamImageType, 0, &haveType);
  if (!haveType || BitsOfImageType(type) == 0) return kBmpBadImageType;
  const bool gray = LongOr(params, kBmpParamGray, 0) != 0;
  const uint32_t dither = LongOr(params, kBmpParamDither, 0);
  const bool alpha = LongOr(params, kBmpParamAlpha, 0) != 0;
  uint32_t comp = kBmpCompNone;
  // Only the 4-bit and 8-bit types look at 'COMP'. A missing value reads as 0, which is neither
  // choice, and is refused.
  if (type == 5 || type == 9) {
    comp = LongOr(params, kBmpParamComp, 0);
    if (comp != kBmpCompNone && comp != kBmpCompRle) return kBmpBadCompression;
  }
  ConversionStepList* list = steps ? steps[0] : nullptr;
  uint32_t st = 0;
  switch (type) {
    // Mono has a fixed black and white palette, and the keep-palette step goes with it. Type 2
    // below leaves the palette entries as they are.
    case 1:
      SetTarget(d, 1, 1, 2);
      SetColor(&d->palette[0], 0);
      SetColor(&d->palette[1], 255);
      st = AppendStep(list, VKR_STEP_KEEP_PALETTE, 0);
      break;
    case 2:
      SetTarget(d, 1, 1, 2);
      break;
    case 5:
      // Prepared as one index per byte with 16 colours; Pack4 or BmpEncodeRle4Row halves the rows
      // when writing.
      SetTarget(d, 2, 8, 16);
      if (gray) {
        // Sixteen even gray levels: 0x11 is 17, and 15 x 17 = 255.
        for (uint32_t i = 0; i < 16; ++i) SetColor(&d->palette[i], static_cast<uint8_t>(i * 0x11));
        st = AppendStep(list, VKR_STEP_KEEP_PALETTE, 0);
      }
      // Run-length rows are written bottom first straight from the frame buffer, which a row
      // source running from the top cannot serve. The saver must therefore convert the whole page
      // beforehand.
      if (comp == kBmpCompRle && statuses) statuses[0] = VKR_SAVE_WHOLE_PAGE;
      break;
    case 9:
      SetTarget(d, gray ? 3 : 2, 8, 256);
      if (comp == kBmpCompRle && statuses) statuses[0] = VKR_SAVE_WHOLE_PAGE;
      break;
    // The 16-bit types are prepared as 24-bit or gray rows too; the row producers reduce them to
    // 16 bits.
    case 16: case 19: case 20:
      if (gray)
        SetTarget(d, 3, 8, 256);
      else
        SetTarget(d, 5, 24, 0);
      break;
    // Gray with alpha takes two bytes per pixel, gray and then alpha; without alpha one gray byte
    // is enough.
    default:  // 21
      if (gray)
        SetTarget(d, alpha ? 4 : 3, alpha ? 16 : 8, 256);
      else
        SetTarget(d, 6, 32, 0);
      break;
  }
  if (!st && (type == 1 || type == 2 || type == 5 || type == 9)) st = AppendStep(list, VKR_STEP_DITHER, dither);
  return st ? st : 1;
}

// ---- row producers -------------------------------------------------------------------

namespace {

// Lookup tables that scale 8-bit channels and shift them into place, so a pixel is three lookups
// joined by OR. The fields do not overlap: white gives 0xFFFF with six green bits and 0x7FFF with
// five.
struct HiColorTables {
  uint16_t blue[256], green[256], red[256];
  void Build(bool six) {
    for (uint32_t v = 0; v < 256; ++v) {
      // The division truncates, so only 255 reaches 31: 254 x 31 / 255 gives 30.
      blue[v] = static_cast<uint16_t>(v * 31 / 255);
      green[v] = static_cast<uint16_t>((six ? v * 63 / 255 : v * 31 / 255) << 5);
      red[v] = static_cast<uint16_t>((v * 31 / 255) << (six ? 11 : 10));
    }
  }
};

// hi points to tables that are filled only for 16-bit files, so other producers must not read it.
struct ProduceContext {
  uint32_t width;
  const HiColorTables* hi;
};

// Turns one prepared row (src) into one file row (dst).
using RowProducer = void (*)(const uint8_t* src, uint8_t* dst, const ProduceContext& c);

// The left pixel goes into the high nibble. Its upper bits drop out in the cast after the shift,
// while the right pixel needs the mask. An odd last pixel leaves the low nibble 0.
void Pack4(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  const uint32_t pairs = c.width / 2;
  for (uint32_t i = 0; i < pairs; ++i) dst[i] = static_cast<uint8_t>(src[2 * i] << 4 | (src[2 * i + 1] & 0x0F));
  if (c.width & 1u) dst[pairs] = static_cast<uint8_t>(src[c.width - 1] << 4);
}

inline void Put16(uint8_t* dst, uint32_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}

void HiColorFromBgr(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  const HiColorTables& t = *c.hi;
  for (uint32_t x = 0; x < c.width; ++x, src += 3, dst += 2)
    Put16(dst, t.blue[src[0]] | t.green[src[1]] | t.red[src[2]]);
}

void HiColorFromGray(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  const HiColorTables& t = *c.hi;
  for (uint32_t x = 0; x < c.width; ++x, dst += 2) Put16(dst, t.blue[src[x]] | t.green[src[x]] | t.red[src[x]]);
}

void BgrFromGray(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  for (uint32_t x = 0; x < c.width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
}

// Gray pages carry no alpha, and the fourth byte is written as 0.
void BgraFromGray(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  for (uint32_t x = 0; x < c.width; ++x, dst += 4) {
    dst[0] = dst[1] = dst[2] = src[x];
    dst[3] = 0;
  }
}

void BgraFromGrayAlpha(const uint8_t* src, uint8_t* dst, const ProduceContext& c) {
  for (uint32_t x = 0; x < c.width; ++x, src += 2, dst += 4) {
    dst[0] = dst[1] = dst[2] = src[0];
    dst[3] = src[1];
  }
}

struct ProducerEntry {
  uint32_t fileBits;
  uint32_t pageFormat;
  RowProducer producer;  // null: the prepared row is the file row
};

// A null producer is allowed only where the prepared row already has the file's layout, bit depth
// included, because such rows are fetched straight into the output piece.
const ProducerEntry kProducers[] = {
    {1, 1, nullptr},           {4, 2, Pack4},        {8, 2, nullptr},
    {8, 3, nullptr},           {16, 5, HiColorFromBgr}, {16, 3, HiColorFromGray},
    {24, 5, nullptr},          {24, 3, BgrFromGray}, {32, 6, nullptr},
    {32, 3, BgraFromGray},     {32, 4, BgraFromGrayAlpha},
};

const ProducerEntry* FindProducer(uint32_t fileBits, uint32_t pageFormat) {
  for (const ProducerEntry& e : kProducers)
    if (e.fileBits == fileBits && e.pageFormat == pageFormat) return &e;
  return nullptr;
}

void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
  Le16(p, v & 0xFFFFu);
  Le16(p + 2, v >> 16);
}

// Windows' MulDiv: a x b / c rounded half away from zero, -1 when c is 0 or
// the result does not fit.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // Guards the division. The product below is taken in 64 bits, where two 32-bit factors always
  // fit.
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  // Adds half the divisor, with the sign of the quotient, before the truncating division. For 96
  // DPI: 96 x 10000 = 960000, plus 127, divided by 254 is 3780.
  int64_t q = ((p < 0) != (c < 0)) ? (p - (c < 0 ? -half : half)) / c : (p + (c < 0 ? -half : half)) / c;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

// Header size fields have 32 bits; a size that does not fit is written as 0 instead of a truncated
// number.
uint32_t Fits32(uint64_t v) { return v <= 0xFFFFFFFFu ? static_cast<uint32_t>(v) : 0; }

// Repeats after partial writes until the data is out, in requests of at most 1 GiB. A write of 0
// bytes is treated as an error, or the loop would not end.
uint32_t WriteAll(DSIO* stream, const void* data, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size) {
    const uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    const int64_t n = stream->Write(p, piece);
    if (n < 0) return VKR_STATUS_FROM_I64(n);
    if (n == 0) return IMG_E_BUFFERTOOSMALL;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

// ---- WritePages ------------------------------------------------------------------------

namespace {

// Memory of the runtime allocator, zero-filled, freed on scope exit.
class Buffer {
 public:
  Buffer() = default;
  // Copying is disabled because two owners would free the same memory.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { MKfree(p_); }
  bool Allocate(size_t bytes) {
    // Asks for at least one byte, so a size of zero is not mistaken for a failed allocation. Call
    // it once per object: a second call would replace p_ without freeing it.
    p_ = static_cast<uint8_t*>(MKallocI(bytes ? bytes : 1, 255));
    if (p_) memset(p_, 0, bytes ? bytes : 1);
    return p_ != nullptr;
  }
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
};

struct FileLayout {
  uint32_t width, height, bits, compression, colors;
  uint64_t stride, dataOffset;
  int32_t ppmX, ppmY;
};

// Fills the 14-byte file header and the 40-byte info header. The height is written as positive,
// which marks the rows as stored bottom-up, the order both writers produce. Run-length files come
// through here twice, the second time with their real sizes.
void BuildHeaders(uint8_t* h, const FileLayout& f, uint64_t fileSize, uint64_t imageSize) {
  memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  Le32(h + 2, Fits32(fileSize));
  Le32(h + 10, static_cast<uint32_t>(f.dataOffset));
  Le32(h + 14, 40);
  Le32(h + 18, f.width);
  Le32(h + 22, f.height);
  Le16(h + 26, 1);
  Le16(h + 28, f.bits);
  Le32(h + 30, f.compression);
  Le32(h + 34, Fits32(imageSize));
  Le32(h + 38, static_cast<uint32_t>(f.ppmX));
  Le32(h + 42, static_cast<uint32_t>(f.ppmY));
  Le32(h + 46, f.colors);
}

// Rows of the prepared page, top row first: from the row source, or from
// the prepared frame buffer when the saver converted the whole page.
class PreparedRows {
 public:
  PreparedRows(FMT_RowSourceProc source, void* context, DFrameBuffer* fb, uint32_t rowBytes)
      : source_(source), context_(context), fb_(fb), rowBytes_(rowBytes) {}
  uint32_t Next(uint8_t* out) {
    // Advances even when a row source delivers the rows, but only the frame buffer path uses the
    // number.
    const uint32_t row = row_++;
    if (source_) return source_(out, context_);
    return CopyRow(row, out);
  }
  // Row y of the frame buffer (used for run-length files, bottom row first).
  uint32_t CopyRow(uint32_t y, uint8_t* out) {
    if (!fb_) return kWrongState;
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = 0;
    uint8_t* p = fb_->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    // A failed lock without a status of its own still has to be reported as a failure.
    if (!p) return st ? st : kWrongState;
    // rowBytes_ excludes padding, so the frame buffer's own row stride does not matter.
    memcpy(out, p, rowBytes_);
    return fb_->UnlockRow(&bits);
  }

 private:
  FMT_RowSourceProc source_;
  void* context_;
  DFrameBuffer* fb_;
  uint32_t rowBytes_;
  uint32_t row_ = 0;
};

uint32_t WriteUncompressed(DSIO* stream, const FileLayout& f, PreparedRows& rows, uint32_t pageRowBytes,
                           const ProducerEntry& producer, const ProduceContext& context, DCallback& progress) {
  const uint32_t s = static_cast<uint32_t>(f.stride);
  // A 24-bit row of 1000 pixels takes 3000 bytes, so a piece holds 1048576 / 3000 = 349 rows. Rows
  // longer than the piece size go one at a time.
  uint32_t perPiece = kPieceBytes / s;
  if (perPiece == 0) perPiece = 1;
  if (perPiece > f.height) perPiece = f.height;
  Buffer piece, source;
  if (!piece.Allocate(static_cast<size_t>(perPiece) * s)) return kBmpOutOfMemory;
  if (producer.producer && !source.Allocate(pageRowBytes)) return kBmpOutOfMemory;
  const uint32_t fileRowBytes = static_cast<uint32_t>((static_cast<uint64_t>(f.width) * f.bits + 7) / 8);
  for (uint32_t first = 0; first < f.height;) {
    const uint32_t count = f.height - first < perPiece ? f.height - first : perPiece;
    // The piece holds file rows bottom-up: the page's row first + k goes to
    // slot count - 1 - k.
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t* dst = piece.get() + static_cast<size_t>(count - 1 - k) * s;
      // Without a producer the row lands directly in its slot. It fits because PrepareSave gives
      // those formats the same bit depth as the file.
      uint32_t st = rows.Next(producer.producer ? source.get() : dst);
      if (VKR_FAILED(st)) return st;
      if (producer.producer) producer.producer(source.get(), dst, context);
      // Clears the padding, where a row source may have written or an earlier piece left bytes
      // behind.
      memset(dst + fileRowBytes, 0, s - fileRowBytes);
      if (!progress.Tick(1)) return kBmpCancelled;
    }
    // Pieces go from the end of the file towards its start. With 10 rows and 4 per piece they
    // begin at file rows 6, 2 and 0. WritePages has already set the full data size, so these
    // offsets lie within it.
    const uint64_t at = f.dataOffset + static_cast<uint64_t>(f.height - first - count) * s;
    const int64_t pos = stream->Seek(static_cast<int64_t>(at), VKR_SEEK_SET);
    if (pos < 0) return VKR_STATUS_FROM_I64(pos);
    uint32_t st = WriteAll(stream, piece.get(), static_cast<uint64_t>(count) * s);
    if (st) return st;
    first += count;
  }
  return 0;
}

uint32_t WriteCompressed(DSIO* stream, const FileLayout& f, PreparedRows& rows, DCallback& progress,
                         uint64_t* end) {
  const size_t bound = BmpRleRowBound(f.width);
  // Never smaller than one worst-case row, so after a flush the next row always fits.
  const size_t capacity = bound > kPieceBytes ? bound : kPieceBytes;
  Buffer piece, source;
  if (!piece.Allocate(capacity) || !source.Allocate(f.width)) return kBmpOutOfMemory;
  int64_t pos = stream->Seek(static_cast<int64_t>(f.dataOffset), VKR_SEEK_SET);
  if (pos < 0) return VKR_STATUS_FROM_I64(pos);
  size_t used = 0;
  for (uint32_t i = 0; i < f.height; ++i) {
    uint32_t st = rows.CopyRow(f.height - 1 - i, source.get());
    if (VKR_FAILED(st)) return st;
    // Flushes before encoding, because the encoders do not check for space and rely on having
    // bound bytes.
    if (capacity - used < bound) {
      st = WriteAll(stream, piece.get(), used);
      if (st) return st;
      used = 0;
    }
    used += f.bits == 8 ? BmpEncodeRle8Row(source.get(), f.width, piece.get() + used)
                        : BmpEncodeRle4Row(source.get(), f.width, piece.get() + used);
    if (!progress.Tick(1)) return kBmpCancelled;
  }
  uint32_t st = WriteAll(stream, piece.get(), used);
  if (st) return st;
  // The end is asked of the stream, as the encoded length is known only now.
  pos = stream->Seek(0, VKR_SEEK_CUR);
  if (pos < 0) return VKR_STATUS_FROM_I64(pos);
  *end = static_cast<uint64_t>(pos);
  return 0;
}

}  // namespace

// Writes the page PrepareSave described: headers with palette or masks first, then the rows.
// Uncompressed files have a known size from the start; run-length files get their length and
// headers corrected afterwards. Offsets count from stream position 0, so the bitmap takes up the
// whole stream.
uint32_t VKR_CALL BmpWritePages(void* handle, DSIO* stream, PageDescriptor** prepared,
                                FMT_RowSourceProc* rowSources, void** rowContexts, uint32_t pageCount,
                                DCallback* progress) {
  if (!BmpIsHandle(handle)) return kBmpBadHandle;
  if (pageCount == 0) return kBmpBadPage;
  if (!stream || !prepared || !prepared[0]) return kBmpBadHandle;
  PageDescriptor* d = prepared[0];
  ParameterSet* params = d->formatParams;
  bool haveType = false;
  const uint32_t type = LongOr(params, kParamImageType, 0, &haveType);
  const uint32_t b = BitsOfImageType(type);
  if (!haveType || b == 0) return kBmpBadImageType;
  bool compressed = false;
  if (type == 5 || type == 9) {
    const uint32_t comp = LongOr(params, kBmpParamComp, 0);
    if (comp != kBmpCompNone && comp != kBmpCompRle) return kBmpBadImageType;
    compressed = comp == kBmpCompRle;
  }
  // Fails when the page's format is not one PrepareSave would choose for this type.
  const ProducerEntry* producer = FindProducer(b, d->pixelFormat);
  if (!producer || d->bitmapInfo.biWidth <= 0 || d->bitmapInfo.biHeight <= 0) return kBmpBadImageType;

  FileLayout f;
  f.width = static_cast<uint32_t>(d->bitmapInfo.biWidth);
  f.height = static_cast<uint32_t>(d->bitmapInfo.biHeight);
  f.bits = b;
  f.stride = ((static_cast<uint64_t>(f.width) * b + 31) / 32) * 4;
  const uint64_t pageRowBytes = ((static_cast<uint64_t>(f.width) * d->bitmapInfo.biBitCount + 31) / 32) * 4;
  if (f.stride > 0x7FFFFFFFu || pageRowBytes > 0x7FFFFFFFu) return kBmpOutOfMemory;
  // Palette bytes are four per colour: 4 << 1 = 8, 4 << 4 = 64 and 4 << 8 = 1024. The 5-6-5 type
  // has three 4-byte masks instead.
  const uint64_t extra = b <= 8 ? (4u << b) : type == 20 ? 12u : 0u;
  f.dataOffset = 54 + extra;
  const uint64_t planned = f.dataOffset + static_cast<uint64_t>(f.height) * f.stride;
  // Only 5-6-5 needs bit fields, because 5-5-5 is what an uncompressed 16-bit BMP means by
  // default.
  f.compression = type == 20 ? 3u : compressed ? (b == 8 ? 1u : 2u) : 0u;
  f.colors = b <= 8 ? (1u << b) : 0u;
  uint32_t dpiX = LongOr(params, kParamDpiX, 0), dpiY = LongOr(params, kParamDpiY, 0);
  // A single given resolution serves both axes; with neither, both header fields become 0.
  if (dpiX == 0) dpiX = dpiY;
  if (dpiY == 0) dpiY = dpiX;
  f.ppmX = MulDiv(static_cast<int32_t>(dpiX), 10000, 254);
  f.ppmY = MulDiv(static_cast<int32_t>(dpiY), 10000, 254);

  uint32_t st = stream->SetDataSize(static_cast<int64_t>(planned));
  if (st) return st;
  // Room for the headers and the largest palette, 256 entries of 4 bytes.
  uint8_t head[54 + 1024];
  BuildHeaders(head, f, planned, 0);
  if (b <= 8) {
    for (uint32_t i = 0; i < f.colors; ++i) {
      uint8_t* e = head + 54 + 4 * i;
      e[0] = d->palette[i].rgbBlue;
      e[1] = d->palette[i].rgbGreen;
      e[2] = d->palette[i].rgbRed;
      e[3] = 0;
    }
  } else if (type == 20) {
    // Masks in the order red, green, blue. They must match the shifts in
    // HiColorTables::Build(true).
    Le32(head + 54, 0xF800u);
    Le32(head + 58, 0x07E0u);
    Le32(head + 62, 0x001Fu);
  }
  int64_t pos = stream->Seek(0, VKR_SEEK_SET);
  if (pos < 0) return VKR_STATUS_FROM_I64(pos);
  // dataOffset counts the headers plus palette or masks, so exactly the filled part of head goes
  // out.
  st = WriteAll(stream, head, f.dataOffset);
  if (st) return st;

  HiColorTables tables;
  // Left unfilled for other depths, whose producers do not read it.
  if (b == 16) tables.Build(type == 20);
  ProduceContext context = {f.width, &tables};
  DCallbackImpl quiet;
  DCallback& cb = progress ? *progress : quiet;
  PreparedRows rows(rowSources ? rowSources[0] : nullptr, rowContexts ? rowContexts[0] : nullptr,
                    d->frameBuffer, static_cast<uint32_t>((static_cast<uint64_t>(f.width) * d->bitmapInfo.biBitCount + 7) / 8));
  cb.Start(f.height);
  if (!compressed) {
    st = WriteUncompressed(stream, f, rows, static_cast<uint32_t>(pageRowBytes), *producer, context, cb);
  } else {
    // CopyRow copies one byte per pixel and the encoder reads f.width of them, so the buffer must
    // match the page in depth and size.
    if (!d->frameBuffer || d->frameBuffer->GetBPP() != 8 || d->frameBuffer->GetWidth() != f.width ||
        d->frameBuffer->GetHeight() != f.height)
      return kWrongState;
    uint64_t end = 0;
    st = WriteCompressed(stream, f, rows, cb, &end);
    // Sets the length to what the encoder produced instead of the planned uncompressed size.
    if (!st) st = stream->SetDataSize(static_cast<int64_t>(end));
    if (!st) {
      BuildHeaders(head, f, end, end - f.dataOffset);
      pos = stream->Seek(0, VKR_SEEK_SET);
      // Only the 54 header bytes change; the palette behind them is already in place.
      st = pos < 0 ? VKR_STATUS_FROM_I64(pos) : WriteAll(stream, head, 54);
    }
  }
  if (st) return st;
  cb.Finish();
  return 0;
}
