// Frame buffers: size arithmetic, the lock machinery shared by every kind,
// temporary buffers and Copy.  See framebuffer.h for how a lock is served.
//
// Contents
//   size arithmetic    VkrRowBytes, VkrCheckedSize, VkrCheckedMul
//   bit spans          realigned reads and masked write-backs of a row span
//   locks              LockRect / UnlockRect / LockRow / UnlockRow
//   temporary buffer   AllocTempBuf / FreeTempBuf
//   Copy
#include "core/runtime/framebuffer.h"

#include <string.h>

// ---- size arithmetic ------------------------------------------------------

namespace {

constexpr uint32_t kMaxAlignment = 4096;
constexpr uint64_t kMaxRowBytes = 0x7FFFFFFFu;  // strides are signed 32-bit
constexpr uint32_t kMaxDimension = 0x7FFFFFFFu; // rectangles are signed 32-bit

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
uint32_t Align4(uint64_t v) { return static_cast<uint32_t>((v + 3) & ~uint64_t{3}); }

}  // namespace

bool FrameBufferBppValid(uint32_t bpp) {
  switch (bpp) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 48: case 64:
      return true;
    default:
      return false;
  }
}

VQRT_API uint32_t VKR_CALL VkrCheckedMul(uint64_t a, uint64_t b, uint64_t* product) {
  if (product) *product = 0;
  if (!product) return kStatusInvalidArg;
  // Dividing the limit keeps the test itself from overflowing, and the check of a first avoids a
  // division by zero. Products above INT64_MAX are refused although the result is unsigned.
  if (a != 0 && b > static_cast<uint64_t>(INT64_MAX) / a) return kStatusInvalidArg;
  *product = a * b;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrRowBytes(uint32_t width, uint32_t bitsPerPixel, uint32_t alignment,
                                       uint32_t* rowBytes) {
  if (rowBytes) *rowBytes = 0;
  // PowerOfTwo rejects 0, so the rounding below never divides by zero.
  if (!rowBytes || width == 0 || width > kMaxDimension || !FrameBufferBppValid(bitsPerPixel) || !PowerOfTwo(alignment) ||
      alignment > kMaxAlignment)
    return kStatusInvalidArg;
  // width * bpp < 2^38: no overflow in 64 bits.
  uint64_t bytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  // For example, 10 pixels of 24 bits take 30 bytes, and alignment 4 makes that 32.
  bytes = (bytes + alignment - 1) / alignment * alignment;
  if (bytes > kMaxRowBytes) return kStatusInvalidArg;
  *rowBytes = static_cast<uint32_t>(bytes);
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrCheckedSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                          uint32_t alignment, uint32_t* rowBytes,
                                          uint64_t* totalBytes) {
  if (rowBytes) *rowBytes = 0;
  if (totalBytes) *totalBytes = 0;
  // The total is required, while rowBytes may be null. Both outputs were zeroed above, so a
  // failing call leaves no stale size behind.
  if (height == 0 || height > kMaxDimension || !totalBytes) return kStatusInvalidArg;
  uint32_t rb = 0;
  uint32_t st = VkrRowBytes(width, bitsPerPixel, alignment, &rb);
  if (st) return st;
  uint64_t total = 0;
  st = VkrCheckedMul(rb, height, &total);
  if (st) return st;
  if (rowBytes) *rowBytes = rb;
  *totalBytes = total;
  return 0;
}

// ---- lock records ---------------------------------------------------------

struct FrameBufferBase::LockRecord {
  // A record is in one list at a time, locks_ while the lock is open or spare_ afterwards, and
  // both lists use this link.
  LockRecord* next;
  // UnlockRect writes back by this rect and the access below, not by the copies in DBitsData,
  // which the caller could have changed.
  VKR_RECT rect;
  uint32_t access;
  // The kind decides who ends the memory's use: kDirect goes back through ReleaseDirect, kTemp is
  // the shared temp_ buffer, kOwned is freed with the lock, and kCaller is never freed here.
  enum Kind : uint32_t { kDirect, kTemp, kOwned, kCaller } kind;
  uint8_t* buffer;  // delivered memory of the buffered kinds
  // Set for buffered kinds only; negative when the caller's buffer runs bottom up.
  int32_t stride;
  void* token;      // of DirectBlock
};

// DropLocks comes first because it moves open records to spare_, which the loop then frees.
// Virtual calls no longer reach the derived class here, so a kind that overrides ReleaseDirect has
// to drop its locks in its own destructor, as the mapped kind does through FreeStore.
FrameBufferBase::~FrameBufferBase() {
  DropLocks();
  while (spare_) {
    LockRecord* r = spare_;
    spare_ = r->next;
    MKfree(r);
  }
}

void FrameBufferBase::SetGeometry(uint32_t width, uint32_t height, uint32_t bpp, uint32_t align,
                                  uint32_t rowBytes) {
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  align_ = align;
  rowBytes_ = rowBytes;
}

// Takes a spare record before allocating. Either way it is zeroed, so the token and buffer start
// out null. The caller must link it into locks_ or hand it to Recycle.
FrameBufferBase::LockRecord* FrameBufferBase::NewRecord() {
  LockRecord* r = spare_;
  if (r) {
    spare_ = r->next;
  } else {
    r = static_cast<LockRecord*>(MKallocI(sizeof(LockRecord), 255));
    if (!r) return nullptr;
  }
  memset(r, 0, sizeof *r);
  return r;
}

// Overwrites next, so the record must already be out of locks_.
void FrameBufferBase::Recycle(LockRecord* r) {
  r->next = spare_;
  spare_ = r;
}

// Ends all open locks without writing buffered data back, so pending writes are lost. A kTemp
// record frees nothing itself, because its buffer is temp_, which is freed once after the loop.
void FrameBufferBase::DropLocks() {
  while (locks_) {
    LockRecord* r = locks_;
    // Unlinked before Recycle reuses the next field.
    locks_ = r->next;
    if (r->kind == LockRecord::kOwned) MKfree(r->buffer);
    if (r->kind == LockRecord::kDirect) ReleaseDirect(r->token);
    Recycle(r);
  }
  lockCount_ = 0;
  tempInUse_ = false;
  MKfree(temp_);
  temp_ = nullptr;
  tempSize_ = 0;
}

// ---- bit spans --------------------------------------------------------------
//
// A span is bitCount bits of a row starting at bit bitStart (bit 0 being the
// most significant bit of the row's first byte).  For 8 bits per pixel and
// more both are multiples of 8 and the spans are plain byte copies.

uint32_t FrameBufferBase::ReadBits(uint32_t row, uint64_t bitStart, uint64_t bitCount,
                                   uint8_t* out) {
  // The span is delivered starting at bit 0 of out. With a shift, it can touch one stored byte
  // more than it fills: bitStart 6 and bitCount 4 give s = 6, outBytes = 1 and touched = 2.
  uint32_t byte0 = static_cast<uint32_t>(bitStart >> 3);
  uint32_t s = static_cast<uint32_t>(bitStart & 7);
  uint32_t outBytes = static_cast<uint32_t>((bitCount + 7) >> 3);
  uint32_t touched = static_cast<uint32_t>((s + bitCount + 7) >> 3);
  uint32_t done = 0;
  if (s == 0) {
    while (done < outBytes) {
      uint8_t* p;
      uint32_t got;
      // Piece may deliver fewer bytes than asked, as when a mapped view ends inside the row, hence
      // the loop.
      uint32_t st = Piece(row, byte0 + done, outBytes - done, &p, &got);
      if (st) return st;
      memcpy(out + done, p, got);
      done += got;
    }
  } else {
    // Each output byte takes the low 8 - s bits of one stored byte and the
    // high s bits of the next.
    uint32_t o = 0;
    // Kept across pieces, since the two stored bytes that form one output byte may come from
    // different views.
    uint32_t prev = 0;
    bool havePrev = false;
    while (done < touched) {
      uint8_t* p;
      uint32_t got;
      uint32_t st = Piece(row, byte0 + done, touched - done, &p, &got);
      if (st) return st;
      for (uint32_t k = 0; k < got; ++k) {
        uint32_t b = p[k];
        // With s = 6, stored bytes 0x03 and 0xC0 give 0xC0 | 0x30 = 0xF0.
        if (havePrev && o < outBytes) out[o++] = static_cast<uint8_t>((prev << s) | (b >> (8 - s)));
        prev = b;
        havePrev = true;
      }
      done += got;
    }
    // Reached when the span ends in the stored byte that began the last output byte, so no further
    // byte follows. For s = 2 and 4 bits, touched is 1 and the loop only sets prev.
    if (o < outBytes) out[o++] = static_cast<uint8_t>(prev << s);
  }
  // Bits after the span in its last byte belong to other pixels: cleared.
  uint32_t tail = static_cast<uint32_t>(bitCount & 7);
  // A tail of 4 keeps the mask 0xF0.
  if (tail) out[outBytes - 1] &= static_cast<uint8_t>(0xFFu << (8 - tail));
  return 0;
}

uint32_t FrameBufferBase::WriteBits(uint32_t row, uint64_t bitStart, uint64_t bitCount,
                                    const uint8_t* in) {
  // Reverses ReadBits: the input starts at bit 0 and is shifted right by s into place. Stored bits
  // outside the span must survive, as they belong to neighbouring pixels or row padding.
  uint32_t byte0 = static_cast<uint32_t>(bitStart >> 3);
  uint32_t s = static_cast<uint32_t>(bitStart & 7);
  uint32_t inBytes = static_cast<uint32_t>((bitCount + 7) >> 3);
  uint32_t touched = static_cast<uint32_t>((s + bitCount + 7) >> 3);
  // Bits used in the last stored byte; 0 means the span ends on a byte boundary and that byte
  // needs no end mask.
  uint32_t endBits = static_cast<uint32_t>((s + bitCount) & 7);
  uint32_t done = 0;
  // Only whole bytes are replaced here, so nothing stored has to be merged.
  if (s == 0 && endBits == 0) {
    while (done < touched) {
      uint8_t* p;
      uint32_t got;
      uint32_t st = Piece(row, byte0 + done, touched - done, &p, &got);
      if (st) return st;
      memcpy(p, in + done, got);
      done += got;
    }
    return 0;
  }
  while (done < touched) {
    uint8_t* p;
    uint32_t got;
    uint32_t st = Piece(row, byte0 + done, touched - done, &p, &got);
    if (st) return st;
    for (uint32_t i = 0; i < got; ++i) {
      uint32_t k = done + i;
      // Each stored byte joins the end of one input byte with the start of the next. Indexes
      // outside the input read as zero, because touched can exceed inBytes by one.
      uint32_t hi = (k > 0 && k - 1 < inBytes) ? in[k - 1] : 0;
      uint32_t lo = k < inBytes ? in[k] : 0;
      uint32_t v = s ? ((hi << (8 - s)) | (lo >> s)) : lo;
      uint32_t mask = 0xFF;
      // Both masks apply when the span lies within a single byte. For s = 6 and 4 bits, the first
      // byte gets mask 0x03 and the second 0xC0, so input 0xF0 is stored as 0x03 and 0xC0.
      if (k == 0) mask &= 0xFFu >> s;
      if (k == touched - 1 && endBits) mask &= 0xFFu << (8 - endBits);
      p[i] = static_cast<uint8_t>((p[i] & ~mask) | (v & mask));
    }
    done += got;
  }
  return 0;
}

// ---- locks ----------------------------------------------------------------

uint32_t VKR_CALL FrameBufferBase::LockRect(const VKR_RECT* rect, uint32_t access,
                                            DBitsData* bits) {
  if (!bits) return kStatusInvalidArg;
  // For VKR_ACCESS_CALLERBUF these fields are input. They are saved before being cleared, so that
  // a failed lock leaves null pointers in bits.
  uint8_t* callerBuffer = bits->bits;
  int32_t callerStride = bits->stride;
  bits->bits = nullptr;
  bits->internal[0] = bits->internal[1] = nullptr;
  uint32_t rw = access & VKR_ACCESS_READWRITE;
  // At least one of read and write is needed, and a caller's buffer is accepted only together with
  // VKR_ACCESS_TEMPBUF.
  if (!rect || rw == 0 || (access & ~0xFu) != 0 ||
      ((access & VKR_ACCESS_CALLERBUF) && !(access & VKR_ACCESS_TEMPBUF)))
    return kStatusInvalidArg;
  // Negative edges are refused before the casts to unsigned. Without a store the width and height
  // are 0, so every rectangle fails here.
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
      static_cast<uint32_t>(rect->right) > width_ || static_cast<uint32_t>(rect->bottom) > height_)
    return kStatusInvalidArg;
  uint32_t w = static_cast<uint32_t>(rect->right - rect->left);
  uint32_t h = static_cast<uint32_t>(rect->bottom - rect->top);
  if (!Fits(w, h)) return kStatusInvalidArg;

  uint64_t spanBits = static_cast<uint64_t>(w) * bpp_;
  uint64_t firstBit = static_cast<uint64_t>(rect->left) * bpp_;
  uint32_t spanBytes = static_cast<uint32_t>((spanBits + 7) >> 3);

  // Taken before any view is pinned or buffer allocated, so a failure here has nothing to undo.
  LockRecord* r = NewRecord();
  if (!r) return kStatusOutOfMemory;
  r->rect = *rect;
  r->access = access;

  // A request for the temporary buffer skips DirectBlock and reaches the buffered path with this
  // value.
  uint32_t st = kNoDirect;
  if (!(access & VKR_ACCESS_TEMPBUF)) {
    uint8_t* address = nullptr;
    int32_t stride = 0;
    st = DirectBlock(*rect, &address, &stride, &r->token);
    if (st == 0) {
      r->kind = LockRecord::kDirect;
      bits->bits = address;
      bits->stride = stride;
      // The address is that of the byte holding the first pixel. At 4 bits per pixel, left = 3
      // gives firstBit 12, so the offset is 4.
      bits->bitOffset = static_cast<uint32_t>(firstBit & 7);
    } else if (st != kNoDirect) {
      Recycle(r);
      return st;
    }
  }
  if (st == kNoDirect) {
    if (access & VKR_ACCESS_CALLERBUF) {
      // Widened to 64 bits so that negating INT32_MIN cannot overflow.
      int64_t magnitude = callerStride < 0 ? -static_cast<int64_t>(callerStride) : callerStride;
      if (!callerBuffer || magnitude < spanBytes) {
        Recycle(r);
        return kStatusInvalidArg;
      }
      r->kind = LockRecord::kCaller;
      r->buffer = callerBuffer;
      r->stride = callerStride;
    } else {
      r->stride = static_cast<int32_t>(Align4(spanBytes));
      size_t need = static_cast<size_t>(r->stride) * h;
      // The shared buffer serves one lock at a time; a second lock, or a larger block, gets a
      // buffer of its own.
      if (temp_ && !tempInUse_ && tempSize_ >= need) {
        r->kind = LockRecord::kTemp;
        r->buffer = temp_;
        tempInUse_ = true;
      } else {
        r->kind = LockRecord::kOwned;
        r->buffer = static_cast<uint8_t*>(MKallocI(need, 255));
        if (!r->buffer) {
          Recycle(r);
          return kStatusOutOfMemory;
        }
      }
    }
    for (uint32_t i = 0; i < h; ++i) {
      uint8_t* out = r->buffer + static_cast<ptrdiff_t>(i) * r->stride;
      // A lock without read access never fetches the stored pixels. As unlocking writes the whole
      // block, pixels left untouched in a zeroed buffer are stored as zeros.
      if (rw & VKR_ACCESS_READ) {
        st = ReadBits(static_cast<uint32_t>(rect->top) + i, firstBit, spanBits, out);
        if (st) break;
      } else if (r->kind != LockRecord::kCaller) {
        memset(out, 0, spanBytes);  // the caller's own memory is its data to write
      }
    }
    // The read test matters: for a write-only lock st still holds kNoDirect, which is no failure.
    // The record is not in locks_ yet, so recycling it is enough.
    if (st && (rw & VKR_ACCESS_READ)) {
      if (r->kind == LockRecord::kOwned) MKfree(r->buffer);
      if (r->kind == LockRecord::kTemp) tempInUse_ = false;
      Recycle(r);
      return st;
    }
    bits->bits = r->buffer;
    bits->stride = r->stride;
    // ReadBits has already moved the first pixel to bit 0.
    bits->bitOffset = 0;
  }
  bits->rect = *rect;
  bits->access = access;
  // The record and its owner identify the lock to UnlockRect.
  bits->internal[0] = r;
  bits->internal[1] = this;
  r->next = locks_;
  locks_ = r;
  ++lockCount_;
  return 0;
}

uint32_t VKR_CALL FrameBufferBase::UnlockRect(DBitsData* bits) {
  // Refuses locks taken on another frame buffer, and bits that were already unlocked.
  if (!bits || bits->internal[1] != this || !bits->internal[0]) return kStatusInvalidArg;
  // The stored pointer is only compared with list entries until a match is found, never followed.
  LockRecord** link = &locks_;
  while (*link && *link != bits->internal[0]) link = &(*link)->next;
  LockRecord* r = *link;
  if (!r) return kStatusInvalidArg;  // not a lock of this frame buffer (any more)
  *link = r->next;
  --lockCount_;

  uint32_t st = 0;
  // Writes through a direct lock went straight to the store, so only the token is given back.
  if (r->kind == LockRecord::kDirect) {
    ReleaseDirect(r->token);
  } else {
    if (r->access & VKR_ACCESS_WRITE) {
      uint32_t w = static_cast<uint32_t>(r->rect.right - r->rect.left);
      uint32_t h = static_cast<uint32_t>(r->rect.bottom - r->rect.top);
      uint64_t spanBits = static_cast<uint64_t>(w) * bpp_;
      uint64_t firstBit = static_cast<uint64_t>(r->rect.left) * bpp_;
      // Stops at the first row that fails. Rows before it stay written, and the lock ends all the
      // same with the status returned.
      for (uint32_t i = 0; i < h && st == 0; ++i)
        st = WriteBits(static_cast<uint32_t>(r->rect.top) + i, firstBit, spanBits,
                       r->buffer + static_cast<ptrdiff_t>(i) * r->stride);
    }
    if (r->kind == LockRecord::kOwned) MKfree(r->buffer);
    // The buffer itself stays in temp_ for the next lock.
    if (r->kind == LockRecord::kTemp) tempInUse_ = false;
  }
  Recycle(r);
  bits->bits = nullptr;
  bits->internal[0] = bits->internal[1] = nullptr;
  return st;
}

uint8_t* VKR_CALL FrameBufferBase::LockRow(uint32_t row, uint32_t access, DBitsData* bits,
                                           uint32_t* status) {
  uint32_t st;
  // Checked here because the row is about to be cast to a signed coordinate.
  if (row >= height_ || row > static_cast<uint32_t>(INT32_MAX)) {
    if (bits) bits->bits = nullptr;
    st = kStatusInvalidArg;
  } else {
    VKR_RECT r = {0, static_cast<int32_t>(row), static_cast<int32_t>(width_),
                  static_cast<int32_t>(row + 1)};
    st = LockRect(&r, access, bits);
  }
  if (status) *status = st;
  // Reading bits is fine on success, since LockRect refuses a null one.
  return st == 0 ? bits->bits : nullptr;
}

uint32_t VKR_CALL FrameBufferBase::UnlockRow(DBitsData* bits) { return UnlockRect(bits); }

// ---- limits (memory kinds) -------------------------------------------------

uint32_t VKR_CALL FrameBufferBase::GetMaxRows(uint32_t columns) {
  (void)columns;
  return height_;
}

uint32_t VKR_CALL FrameBufferBase::GetMaxColumns(uint32_t rows) {
  (void)rows;
  return width_;
}

// The longer side is an upper bound, not a block that fits: a 100 x 50 store gives 100, and
// LockRect still needs the square clipped to the store.
uint32_t VKR_CALL FrameBufferBase::GetMaxSquare() { return width_ > height_ ? width_ : height_; }

// ---- temporary buffer -------------------------------------------------------

void FrameBufferBase::DetachTempSlot() {
  // A lock still using the buffer takes it over and frees it on unlock.
  if (tempInUse_) {
    // The relabelled lock keeps its own pointer to the buffer, so clearing temp_ below does not
    // leak it.
    for (LockRecord* r = locks_; r; r = r->next)
      if (r->kind == LockRecord::kTemp) r->kind = LockRecord::kOwned;
  } else {
    MKfree(temp_);
  }
  temp_ = nullptr;
  tempSize_ = 0;
  tempInUse_ = false;
}

// Replaces any earlier buffer, even when there is no store and none is allocated. Zero or
// oversized dimensions mean the full width or height.
void FrameBufferBase::AllocTempSlot(uint32_t width, uint32_t height) {
  DetachTempSlot();
  if (!HasStore()) return;
  if (width == 0 || width > width_) width = width_;
  if (height == 0 || height > height_) height = height_;
  // Never more than the largest block that can be locked of that width.
  uint32_t maxRows = GetMaxRows(width);
  if (height > maxRows) height = maxRows;
  // Uses the same row size as LockRect, so a block of these dimensions passes its size test.
  size_t size = static_cast<size_t>(Align4((static_cast<uint64_t>(width) * bpp_ + 7) >> 3)) * height;
  temp_ = static_cast<uint8_t*>(MKallocI(size, 255));
  // Without it, blocks are delivered in buffers of their own.
  tempSize_ = temp_ ? size : 0;
}

uint32_t VKR_CALL FrameBufferBase::AllocTempBuf(uint32_t width, uint32_t height) {
  (void)width;
  (void)height;
  // No access flag to add, whereas the mapped kind returns VKR_ACCESS_TEMPBUF.
  return 0;
}

void VKR_CALL FrameBufferBase::FreeTempBuf() { DetachTempSlot(); }

// ---- Copy -----------------------------------------------------------------

uint32_t VKR_CALL FrameBufferBase::Copy(DFrameBuffer* source, DCallback* progress,
                                        uint32_t flags) {
  if (!source) return kStatusInvalidArg;
  if (source == this) return 0;
  if (!HasStore() || source->GetWidth() != width_ || source->GetHeight() != height_ ||
      source->GetBPP() != bpp_)
    return kStatusInvalidArg;
  uint32_t span = static_cast<uint32_t>((static_cast<uint64_t>(width_) * bpp_ + 7) >> 3);
  // Both frame buffers must be able to lock a band, so the smaller limit counts. With 1000 rows
  // and limits of 64 and 1000, 15 bands of 64 are followed by one of 40.
  uint32_t band = GetMaxRows(width_);
  uint32_t sourceBand = source->GetMaxRows(width_);
  if (sourceBand < band) band = sourceBand;
  // A band of 0 would produce an empty rectangle, which LockRect refuses.
  if (band == 0) band = 1;
  DCallback* cb = (flags & 1u) ? progress : nullptr;
  if (cb) cb->Start(height_);
  uint32_t st = 0;
  for (uint32_t y = 0; y < height_ && st == 0;) {
    uint32_t n = height_ - y < band ? height_ - y : band;
    VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(width_),
                  static_cast<int32_t>(y + n)};
    DBitsData from = {}, to = {};
    st = source->LockRect(&r, VKR_ACCESS_READ, &from);
    if (st) break;
    st = LockRect(&r, VKR_ACCESS_WRITE, &to);
    if (st) {
      source->UnlockRect(&from);
      break;
    }
    // Whole rows start at column 0, so both blocks have bit offset 0 and bytes can be copied even
    // below 8 bits per pixel. Each side keeps its own stride.
    for (uint32_t i = 0; i < n; ++i)
      memcpy(to.bits + static_cast<ptrdiff_t>(i) * to.stride,
             from.bits + static_cast<ptrdiff_t>(i) * from.stride, span);
    // This unlock may write the buffered rows and so can fail. The source is unlocked regardless,
    // and the first error is the one reported.
    st = UnlockRect(&to);
    uint32_t st2 = source->UnlockRect(&from);
    if (st == 0) st = st2;
    if (st) break;
    y += n;
    if (cb)
      for (uint32_t i = 0; i < n; ++i)
        if (!cb->Tick(1)) {
          // Cancelling takes effect between bands: the rows copied so far stay in the target.
          st = kStatusCancelled;
          break;
        }
  }
  // Also runs after an error or a cancel, so each Start is matched by a Finish.
  if (cb) cb->Finish();
  return st;
}
