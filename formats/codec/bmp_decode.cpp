// BMP pixel decoding: BMPDecodeEx.
//
// Contents
//   channel tables     bit-field channels of any width scaled to 8 bits
//   row workers        one stored row into one page row, by bit depth
//   DecodeRows         uncompressed data: chunks of stored rows into blocks
//   run-length data    8-bit and 4-bit codes from a large buffer, runs clipped
//   BMPDecodeEx        argument checks and the choice of the path
//
// Stored rows run bottom-up for a positive source stride (file row k is page
// row height - 1 - k) and top-down for a negative one.  Uncompressed data is
// read in pieces of many rows, so large images cost one pass over the data;
// the page is written through locks of whole row blocks.
#include <string.h>

#include "vkrsdk30.h"

namespace {

constexpr uint32_t kInvalidArg = 0x82030001u;
constexpr uint32_t kBadData = 0x82032714u;  // "Bad file data"
constexpr uint32_t kCancelled = 0x820301F4u;
constexpr uint32_t kOutOfMemory = 0xC20303E8u;

// Bytes read from the stream at once: large enough to pass the stream's own
// buffer, small enough to stay in the cache while the rows are converted.
constexpr uint32_t kChunkBytes = 1u << 20;
// Run-length data is read in pieces of this size.
constexpr uint32_t kRleBufferBytes = 1u << 18;

uint32_t StatusOf(int64_t result) { return VKR_STATUS_FROM_I64(result); }

// Memory of the runtime allocator, freed on scope exit.
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { MKfree(p_); }
  bool Allocate(size_t bytes) {
    MKfree(p_);
    p_ = static_cast<uint8_t*>(MKallocI(bytes ? bytes : 1, 255));
    return p_ != nullptr;
  }
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
};

// ---- channel tables ----------------------------------------------------------
//
// A channel of a bit-field pixel is (pixel & mask) >> shift, scaled from
// 0..max to 0..255 with rounding: (v x 255 + max / 2) / max.  Masks are first
// cut to the pixel's bits.  A channel wider than 16 bits drops its low bits
// first, so every table has at most 65536 entries.  A zero mask gives 0.

struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;  // applied after masking: the mask's lowest bit and the dropped low bits
  const uint8_t* table = nullptr;
};

uint32_t LowestBit(uint32_t m) {
  uint32_t n = 0;
  while (!(m & 1u)) {
    m >>= 1;
    ++n;
  }
  return n;
}

uint32_t HighestBit(uint32_t m) {
  uint32_t n = 0;
  while (m >>= 1) ++n;
  return n;
}

class ChannelSet {
 public:
  // masks: red, green, blue.  false when out of memory.
  bool Build(const uint32_t* masks, uint32_t pixelBits) {
    const uint32_t keep = pixelBits >= 32 ? 0xFFFFFFFFu : ((1u << pixelBits) - 1u);
    size_t total = 0;
    uint32_t maxima[3];
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[c];
      ch.mask = masks[c] & keep;
      maxima[c] = 0;
      if (!ch.mask) continue;
      uint32_t low = LowestBit(ch.mask);
      uint32_t span = HighestBit(ch.mask) - low + 1;
      ch.shift = low + (span > 16 ? span - 16 : 0);
      maxima[c] = ch.mask >> ch.shift;
      total += static_cast<size_t>(maxima[c]) + 1;
    }
    if (!store_.Allocate(total + 1)) return false;
    uint8_t* at = store_.get();
    *at++ = 0;  // the table of a zero mask: its one entry
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[c];
      if (!ch.mask) {
        ch.table = store_.get();
        continue;
      }
      const uint64_t max = maxima[c];
      for (uint64_t v = 0; v <= max; ++v) at[v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
      ch.table = at;
      at += max + 1;
    }
    return true;
  }
  const Channel& red() const { return channels_[0]; }
  const Channel& green() const { return channels_[1]; }
  const Channel& blue() const { return channels_[2]; }

 private:
  Channel channels_[3];
  Block store_;
};

inline uint8_t Expand(const Channel& c, uint32_t pixel) { return c.table[(pixel & c.mask) >> c.shift]; }

// ---- row workers ---------------------------------------------------------------

struct RowContext {
  uint32_t width;
  uint32_t copyBytes;  // bytes of a page row for the copying workers
  const ChannelSet* channels;
};

using RowWorker = void (*)(const uint8_t* src, uint8_t* dst, const RowContext& c);

void CopyRow(const uint8_t* src, uint8_t* dst, const RowContext& c) { memcpy(dst, src, c.copyBytes); }

void Unpack4(const uint8_t* src, uint8_t* dst, const RowContext& c) {
  const uint32_t pairs = c.width / 2;
  for (uint32_t i = 0; i < pairs; ++i) {
    dst[2 * i] = static_cast<uint8_t>(src[i] >> 4);
    dst[2 * i + 1] = static_cast<uint8_t>(src[i] & 0x0F);
  }
  if (c.width & 1u) dst[c.width - 1] = static_cast<uint8_t>(src[pairs] >> 4);
}

// 16-bit pixels (little-endian) through the channel tables into blue, green, red.
void Fields16(const uint8_t* src, uint8_t* dst, const RowContext& c) {
  const Channel r = c.channels->red(), g = c.channels->green(), b = c.channels->blue();
  for (uint32_t x = 0; x < c.width; ++x, src += 2, dst += 3) {
    const uint32_t p = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8);
    dst[0] = Expand(b, p);
    dst[1] = Expand(g, p);
    dst[2] = Expand(r, p);
  }
}

// 24-bit bit-field pixels into blue, green, red.
void Fields24(const uint8_t* src, uint8_t* dst, const RowContext& c) {
  const Channel r = c.channels->red(), g = c.channels->green(), b = c.channels->blue();
  for (uint32_t x = 0; x < c.width; ++x, src += 3, dst += 3) {
    const uint32_t p = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                       (static_cast<uint32_t>(src[2]) << 16);
    dst[0] = Expand(b, p);
    dst[1] = Expand(g, p);
    dst[2] = Expand(r, p);
  }
}

// 32-bit bit-field pixels into blue, green, red, alpha 255.
void Fields32(const uint8_t* src, uint8_t* dst, const RowContext& c) {
  const Channel r = c.channels->red(), g = c.channels->green(), b = c.channels->blue();
  for (uint32_t x = 0; x < c.width; ++x, src += 4, dst += 4) {
    uint32_t p;
    memcpy(&p, src, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    p = __builtin_bswap32(p);
#endif
    dst[0] = Expand(b, p);
    dst[1] = Expand(g, p);
    dst[2] = Expand(r, p);
    dst[3] = 255;
  }
}

// 32-bit pixels whose masks are the plain byte layout: bytes as stored,
// alpha 255 (bit fields carry no alpha).
void Opaque32(const uint8_t* src, uint8_t* dst, const RowContext& c) {
  memcpy(dst, src, static_cast<size_t>(c.width) * 4);
  for (uint32_t x = 0; x < c.width; ++x) dst[4 * x + 3] = 255;
}

// ---- uncompressed rows ---------------------------------------------------------
//
// Stored rows are read in pieces of many rows.  When a page row is the
// stored row as it is (same bits per pixel and stride), a piece is read
// straight into the locked block of page rows and, for bottom-up data, its
// rows are put in page order while they are still in the cache; otherwise
// the piece is read into a buffer and each row converted into the block.

// Reads want bytes; *got receives what the data held.
uint32_t ReadFully(DSIO* stream, uint8_t* out, uint64_t want, uint64_t* got) {
  *got = 0;
  while (*got < want) {
    const uint64_t left = want - *got;
    const int64_t n = stream->Read(out + *got, left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left));
    if (n < 0) return StatusOf(n);
    if (n == 0) break;
    *got += static_cast<uint64_t>(n);
  }
  return 0;
}

void SwapRows(uint8_t* a, uint8_t* b, uint8_t* spare, size_t n) {
  memcpy(spare, a, n);
  memcpy(a, b, n);
  memcpy(b, spare, n);
}

uint32_t DecodeRows(DSIO* stream, DFrameBuffer* fb, uint32_t height, uint32_t stride, uint32_t rowBytes,
                    bool topDown, RowWorker worker, const RowContext& context, DCallback& progress) {
  uint32_t rowsPerChunk = kChunkBytes / stride;
  if (rowsPerChunk == 0) rowsPerChunk = 1;
  if (rowsPerChunk > height) rowsPerChunk = height;
  uint32_t lockRows = fb->GetMaxRows(0);
  if (lockRows == 0) lockRows = 1;
  if (rowsPerChunk > lockRows) rowsPerChunk = lockRows;

  const bool copy = worker == CopyRow;
  Block chunk, spare;
  if (!chunk.Allocate(static_cast<size_t>(rowsPerChunk) * stride) || !spare.Allocate(stride)) return kOutOfMemory;
  for (uint32_t done = 0; done < height;) {
    const uint32_t count = height - done < rowsPerChunk ? height - done : rowsPerChunk;
    // The padding of the very last row may be missing from the data.
    const uint64_t want = static_cast<uint64_t>(count) * stride;
    const uint64_t need = want - (done + count == height ? stride - rowBytes : 0);
    VKR_RECT rect;
    rect.left = 0;
    rect.right = static_cast<int32_t>(context.width);
    rect.top = static_cast<int32_t>(topDown ? done : height - done - count);
    rect.bottom = rect.top + static_cast<int32_t>(count);
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = fb->LockRect(&rect, VKR_ACCESS_WRITE, &bits);
    if (VKR_FAILED(st)) return st;
    uint64_t got = 0;
    if (copy && bits.stride == static_cast<int32_t>(stride) && bits.bitOffset == 0) {
      uint8_t* block = bits.bits;
      st = ReadFully(stream, block, want, &got);
      if (!st && got < need) st = kBadData;
      if (!st) {
        if (got < want) memset(block + got, 0, static_cast<size_t>(want - got));
        for (uint32_t k = 0; k < count && stride > rowBytes; ++k)
          memset(block + static_cast<size_t>(k) * stride + rowBytes, 0, stride - rowBytes);
        if (!topDown)
          for (uint32_t k = 0; k < count / 2; ++k)
            SwapRows(block + static_cast<size_t>(k) * stride, block + static_cast<size_t>(count - 1 - k) * stride,
                     spare.get(), stride);
      }
    } else {
      st = ReadFully(stream, chunk.get(), want, &got);
      if (!st && got < need) st = kBadData;
      if (!st) {
        if (got < want) memset(chunk.get() + got, 0, static_cast<size_t>(want - got));
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t pageRow = topDown ? k : count - 1 - k;  // within the block
          worker(chunk.get() + static_cast<size_t>(k) * stride,
                 bits.bits + static_cast<ptrdiff_t>(pageRow) * bits.stride, context);
        }
      }
    }
    const uint32_t unlocked = fb->UnlockRect(&bits);
    if (VKR_FAILED(st)) return st;
    if (VKR_FAILED(unlocked)) return unlocked;
    done += count;
    if (!progress.Tick(count)) return kCancelled;
  }
  return 0;
}

// ---- run-length data -----------------------------------------------------------
//
// Codes (byte pairs): (n > 0, v) a run of n pixels; (0, 0) end of row;
// (0, 1) end of bitmap; (0, 2, dx, dy) move right dx and up dy stored rows;
// (0, n >= 3) n literal pixels, their bytes padded to an even count.  For
// 4-bit data a run alternates the two nibbles of v (high first) and
// literal pixels are packed two per byte.  Pixels beyond the row are
// dropped, rows beyond the image end the decoding.  Data that ends between
// two codes without the end of bitmap ends the decoding too: the rows not
// reached keep their pixels.  Data that ends inside a code (the escape byte
// alone, a delta without both offsets, a run without its value, a literal
// whose bytes run past the data) or holds no code at all is truncated: the
// decode fails with kBadData.  Only the pad byte after a literal's last
// byte may be missing.  A read failure is the decode's status.
//
// The codes are decoded straight from a large buffer of the stream.  While
// more data may follow, the buffer holds at least kCodeReach bytes from the
// code being decoded on, so a code needs no check against the end of the
// data; only the last bytes of the stream are decoded with every check, and
// only there can the data end inside a code.  A
// row is put together in a row buffer with room past the row's end, so each
// run and literal is written in whole 8- or 16-byte pieces, and the span of
// the row the codes reached is then copied into the page through locks of
// many rows at once.

#if defined(__GNUC__)
#define VKR_RLE_RARE(c) __builtin_expect(!!(c), 0)
#define VKR_RLE_COLD __attribute__((noinline, cold))
#else
#define VKR_RLE_RARE(c) (c)
#define VKR_RLE_COLD
#endif

// The most bytes one code may touch from its first byte: two code bytes
// and a literal of 255 pixels read in 16-byte pieces.
constexpr uint32_t kCodeReach = 2 + 256;
// Bytes of the row buffer past the row: a piece may start at the row's end.
constexpr uint32_t kRowSlack = 32;

inline uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  memcpy(p, &v, 8);
}

// Four packed bytes as eight 4-bit pixels, high nibble first: each byte is
// moved into a 16-bit lane of its own, then split into its two nibbles.
inline uint64_t UnpackNibbles(uint32_t packed) {
  uint64_t v = packed;
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  return ((v >> 4) & 0x000F000F000F000Full) | ((v & 0x000F000F000F000Full) << 8);
}

// The sequential bytes of a stream in a buffer that keeps the unread bytes
// together: Refill moves them to the front and reads behind them.
class RleInput {
 public:
  RleInput(DSIO* stream, uint8_t* buffer, uint32_t capacity)
      : stream_(stream), buffer_(buffer), capacity_(capacity) {}

  // Makes at least kCodeReach unread bytes lie together, or all the bytes
  // the stream still has (ended() then answers true).
  void Refill() {
    if (ended_ || len_ - pos_ >= kCodeReach) return;
    memmove(buffer_, buffer_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    while (!ended_ && len_ < kCodeReach) {
      const int64_t got = stream_->Read(buffer_ + len_, capacity_ - len_);
      if (got <= 0) {
        if (got < 0) status_ = StatusOf(got);
        ended_ = true;
      } else {
        len_ += static_cast<uint32_t>(got);
      }
    }
  }
  const uint8_t* at() const { return buffer_ + pos_; }
  const uint8_t* end() const { return buffer_ + len_; }
  void MoveTo(const uint8_t* p) { pos_ = static_cast<uint32_t>(p - buffer_); }
  bool ended() const { return ended_; }
  // The read failure that ended the data, 0 for its plain end.
  uint32_t status() const { return status_; }

 private:
  DSIO* stream_;
  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t pos_ = 0, len_ = 0;
  uint32_t status_ = 0;
  bool ended_ = false;
};

class RleDecoder {
 public:
  RleDecoder(DFrameBuffer* fb, uint32_t width, uint32_t height, bool topDown, uint8_t* row,
             DCallback& progress)
      : fb_(fb), width_(width), height_(height), topDown_(topDown), row_(row), progress_(progress) {
    const uint32_t most = fb->GetMaxRows(0);
    blockRows_ = most == 0 ? 1 : most < height ? most : height;
  }

  template <bool kFourBit>
  uint32_t Run(RleInput& in) {
    in.Refill();
    if (in.at() == in.end()) return in.status() ? in.status() : kBadData;  // no code at all
    Stop stop = kMore;
    while (stop == kMore) {
      in.Refill();
      const uint8_t* p = in.at();
      if (in.ended())
        p = LastCodes<kFourBit>(p, in.end(), &stop);
      else
        p = Codes<kFourBit, false>(p, in.end() - kCodeReach, &stop);
      in.MoveTo(p);
    }
    uint32_t st = failure_;
    if ((stop == kOut || stop == kCut) && in.status())
      st = in.status();  // the row being written is not put into the page
    else if (stop == kCut)
      st = kBadData;
    else if (stop != kFailed && y_ < height_)
      st = Flush();
    const uint32_t unlocked = Unlock();
    return st ? st : unlocked;
  }

 private:
  enum Stop {
    kMore,    // the codes reached the end of the part decoded without checks
    kEnd,     // end of bitmap, or the rows reached the image's end
    kOut,     // the data ended between two codes
    kCut,     // the data ended inside a code
    kFailed,  // failure_ holds the status
  };

  // Decodes codes from p on until one ends the decoding.  Without kChecked
  // end is the last place a code may start (the buffer holds kCodeReach
  // bytes from there on) and decoding also stops at a code past it; with
  // kChecked end is the end of the data.  Answers where decoding stopped.
  // Locals rather than members in the loop: the row writes could alias them.
  template <bool kFourBit, bool kChecked>
  const uint8_t* Codes(const uint8_t* p, const uint8_t* const end, Stop* stop) {
    uint8_t* const row = row_;
    const uint32_t width = width_;
    uint32_t x = x_;
    for (;;) {
      if (kChecked ? end - p < 2 : p > end) {
        *stop = !kChecked ? kMore : end == p ? kOut : kCut;
        break;
      }
      const uint32_t a = p[0], b = p[1];
      if (a == 0 && b < 3) {
        if (b == 1) {  // end of bitmap
          *stop = kEnd;
          break;
        }
        uint32_t st;
        x_ = x;
        if (b == 0) {  // end of row
          p += 2;
          st = NextRows(1);
          x = 0;
        } else {  // delta; the pixels jumped over keep their value
          if (kChecked && end - p < 4) {
            *stop = kCut;
            break;
          }
          const uint32_t dx = p[2], dy = p[3];
          p += 4;
          st = dy ? NextRows(dy) : Flush();
          x = x + dx < width ? x + dx : width;
        }
        x_ = span_ = x;
        if (st) {
          failure_ = st;
          *stop = kFailed;
          break;
        }
        if (y_ >= height_) {
          *stop = kEnd;
          break;
        }
        continue;
      }
      const uint32_t room = width - x;
      const uint64_t pattern =
          kFourBit ? ((b >> 4) | (b & 0x0Fu) << 8) * 0x0001000100010001ull : b * 0x0101010101010101ull;
      const uint32_t bytes = kFourBit ? (b + 1) / 2 : b;  // of a literal
      const uint32_t size = 2 + bytes + (bytes & 1);
      if (!kChecked) {
        // A few pixels are written whatever the count; longer and clipped
        // runs and literals take a branch of their own, so that x advances
        // by the count alone and does not wait for a minimum.
        if (a != 0) {  // run: most are short
          StoreLE64(row + x, pattern);
          if (VKR_RLE_RARE(a > 8 || a > room)) {
            const uint32_t c = a < room ? a : room;
            FillFrom8(row + x, pattern, c);
            x += c;
          } else {
            x += a;
          }
          p += 2;
          continue;
        }
        if (kFourBit) {
          const uint64_t packed = LoadLE64(p + 2);
          StoreLE64(row + x, UnpackNibbles(static_cast<uint32_t>(packed)));
          StoreLE64(row + x + 8, UnpackNibbles(static_cast<uint32_t>(packed >> 32)));
        } else {
          memcpy(row + x, p + 2, 16);
        }
        if (VKR_RLE_RARE(b > 16 || b > room)) {
          const uint32_t c = b < room ? b : room;
          LiteralFrom16<kFourBit>(row + x, p + 2, c);
          x += c;
        } else {
          x += b;
        }
        p += size;
        continue;
      }
      if (a != 0) {  // run
        const uint32_t c = a < room ? a : room;
        for (uint32_t i = 0; i < c; ++i) row[x + i] = static_cast<uint8_t>(pattern >> (8 * (i & 1u)));
        x += c;
        p += 2;
        continue;
      }
      // literal: its bytes must all be there, its pad byte may be missing
      // at the data's end
      const uint32_t have = static_cast<uint32_t>(end - p);
      if (have < 2 + bytes) {
        *stop = kCut;
        break;
      }
      const uint32_t n = b < room ? b : room;
      if (kFourBit) {
        for (uint32_t i = 0; i < n; ++i)
          row[x + i] = static_cast<uint8_t>((i & 1u) ? p[2 + i / 2] & 0x0F : p[2 + i / 2] >> 4);
      } else {
        memcpy(row + x, p + 2, n);
      }
      x += n;
      if (have < size) {
        p = end;  // the pad byte alone is missing
        *stop = kOut;
        break;
      }
      p += size;
    }
    x_ = x;
    return p;
  }

  // The codes of the data's last bytes, with every check: kept out of the
  // loop of the codes decoded without checks, whose code they would share.
  template <bool kFourBit>
  VKR_RLE_COLD const uint8_t* LastCodes(const uint8_t* p, const uint8_t* end, Stop* stop) {
    return Codes<kFourBit, true>(p, end, stop);
  }

  // The pixels of a run of c pixels after its first 8.
  static void FillFrom8(uint8_t* at, uint64_t pattern, uint32_t c) {
    for (uint32_t i = 8; i < c; i += 8) StoreLE64(at + i, pattern);
  }

  // The pixels of a literal of c pixels after its first 16; data: its bytes.
  template <bool kFourBit>
  static void LiteralFrom16(uint8_t* at, const uint8_t* data, uint32_t c) {
    if (kFourBit) {
      for (uint32_t i = 16; i < c; i += 16) {
        const uint64_t packed = LoadLE64(data + i / 2);
        StoreLE64(at + i, UnpackNibbles(static_cast<uint32_t>(packed)));
        StoreLE64(at + i + 8, UnpackNibbles(static_cast<uint32_t>(packed >> 32)));
      }
    } else if (c > 16) {
      memcpy(at + 16, data + 16, c - 16);
    }
  }

  // Puts the current row into the page and moves down (in stored order) by
  // n rows; the rows passed over keep their pixels.
  uint32_t NextRows(uint32_t n) {
    uint32_t st = Flush();
    if (st) return st;
    const uint32_t step = n < height_ - y_ ? n : height_ - y_;
    y_ += step;
    if (!progress_.Tick(step)) return kCancelled;
    return 0;
  }

  // Copies the span the codes wrote since the row or the last delta began
  // into the page; the pixels around it keep their value.
  uint32_t Flush() {
    if (span_ >= x_) return 0;
    uint32_t st = 0;
    uint8_t* dst = PageRow(&st);
    if (!dst) return st;
    memcpy(dst + span_, row_ + span_, x_ - span_);
    span_ = x_;
    return 0;
  }

  // The current row in the page, locking the block of rows that the next
  // stored rows fall into when the locked one does not hold it.
  uint8_t* PageRow(uint32_t* status) {
    const uint32_t pageRow = topDown_ ? y_ : height_ - 1 - y_;
    if (!locked_ || pageRow < top_ || pageRow >= bottom_) {
      *status = Unlock();
      if (*status) return nullptr;
      if (topDown_) {
        top_ = pageRow;
        bottom_ = height_ - pageRow < blockRows_ ? height_ : pageRow + blockRows_;
      } else {
        bottom_ = pageRow + 1;
        top_ = bottom_ < blockRows_ ? 0 : bottom_ - blockRows_;
      }
      VKR_RECT rect;
      rect.left = 0;
      rect.right = static_cast<int32_t>(width_);
      rect.top = static_cast<int32_t>(top_);
      rect.bottom = static_cast<int32_t>(bottom_);
      memset(&bits_, 0, sizeof bits_);
      *status = fb_->LockRect(&rect, VKR_ACCESS_READWRITE, &bits_);
      if (VKR_FAILED(*status)) return nullptr;
      *status = 0;
      locked_ = true;
    }
    return bits_.bits + static_cast<ptrdiff_t>(pageRow - top_) * bits_.stride;
  }

  uint32_t Unlock() {
    if (!locked_) return 0;
    locked_ = false;
    const uint32_t st = fb_->UnlockRect(&bits_);
    return VKR_FAILED(st) ? st : 0;
  }

  DFrameBuffer* fb_;
  uint32_t width_, height_;
  bool topDown_;
  uint8_t* row_;
  DCallback& progress_;
  uint32_t x_ = 0, y_ = 0;
  uint32_t span_ = 0;  // where the row's written span begins; it ends at x_
  uint32_t failure_ = 0;
  // The locked block of page rows [top_, bottom_).
  uint32_t blockRows_;
  bool locked_ = false;
  uint32_t top_ = 0, bottom_ = 0;
  DBitsData bits_;
};

}  // namespace

QMCDX_API uint32_t VKR_CALL BMPDecodeEx(uint32_t bitsPerPixel, uint32_t width, uint32_t height,
                                        DSIO* stream, int32_t sourceStride,
                                        DFrameBuffer* destination, uint32_t compression,
                                        const uint32_t* masks, DCallback& progress,
                                        uint32_t paletteCount, VKR_RGBQUAD* palette) {
  (void)paletteCount;
  (void)palette;
  if (!stream || !destination || width == 0 || height == 0 || width > 0x7FFFFFFFu ||
      height > 0x7FFFFFFFu)
    return kInvalidArg;
  uint32_t pageBits;
  switch (bitsPerPixel) {
    case 1: pageBits = 1; break;
    case 4: case 8: pageBits = 8; break;
    case 16: case 24: pageBits = 24; break;
    case 32: pageBits = 32; break;
    default: return kInvalidArg;
  }
  const bool valid = compression == 0 || (compression == 1 && bitsPerPixel == 8) ||
                     (compression == 2 && bitsPerPixel == 4) ||
                     (compression == 3 && bitsPerPixel >= 16 && masks);
  if (!valid) return kInvalidArg;
  if (destination->GetWidth() != width || destination->GetHeight() != height ||
      destination->GetBPP() != pageBits)
    return kInvalidArg;
  const bool topDown = sourceStride < 0;

  if (compression == 1 || compression == 2) {
    Block buffer, row;
    if (!buffer.Allocate(kRleBufferBytes) || !row.Allocate(static_cast<size_t>(width) + kRowSlack))
      return kOutOfMemory;
    RleInput in(stream, buffer.get(), kRleBufferBytes);
    RleDecoder rle(destination, width, height, topDown, row.get(), progress);
    return compression == 1 ? rle.Run<false>(in) : rle.Run<true>(in);
  }

  // Row bytes stored and the stride's size, both within 32 bits.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  const uint64_t stride = topDown ? -static_cast<int64_t>(sourceStride) : sourceStride;
  if (stride < rowBytes || stride > 0x7FFFFFFFu) return kInvalidArg;

  RowContext context;
  context.width = width;
  context.copyBytes = static_cast<uint32_t>(rowBytes);
  context.channels = nullptr;
  ChannelSet channels;
  RowWorker worker = CopyRow;
  if (bitsPerPixel == 4) {
    worker = Unpack4;
  } else if (bitsPerPixel == 16) {
    static const uint32_t k555[3] = {0x7C00u, 0x03E0u, 0x001Fu};
    if (!channels.Build(compression == 3 ? masks : k555, 16)) return kOutOfMemory;
    context.channels = &channels;
    worker = Fields16;
  } else if (bitsPerPixel == 24 && compression == 3) {
    if (!channels.Build(masks, 24)) return kOutOfMemory;
    context.channels = &channels;
    worker = Fields24;
  } else if (bitsPerPixel == 32 && compression == 3) {
    if (masks[0] == 0x00FF0000u && masks[1] == 0x0000FF00u && masks[2] == 0x000000FFu) {
      worker = Opaque32;
    } else {
      if (!channels.Build(masks, 32)) return kOutOfMemory;
      context.channels = &channels;
      worker = Fields32;
    }
  }
  return DecodeRows(stream, destination, height, static_cast<uint32_t>(stride), static_cast<uint32_t>(rowBytes),
                    topDown, worker, context, progress);
}
