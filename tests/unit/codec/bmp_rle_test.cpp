// BMPDecodeEx on run-length data (8-bit and 4-bit codes) next to a plain
// decoder written here one pixel at a time: random streams, valid and
// corrupt, every cut of a stream (data ending inside a code is truncated
// data, a failed decode), read failures, cancellation and lock failures, on
// frame buffers that allow few rows per lock.  The page's rows
// start with a background pattern, so pixels the codes leave alone are
// checked too, and the bytes padding each row must stay untouched.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/ticks.h"
#include "vkrsdk30.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCancelled = 0x820301F4u;
constexpr uint32_t kReadFailure = 0x83F40017u;
constexpr uint32_t kLockFailure = 0xC20303E8u;
constexpr uint32_t kBadData = 0x82032714u;
constexpr uint8_t kPadding = 0x5A;

// ---- the plain decoder --------------------------------------------------------

struct Outcome {
  Bytes pixels;  // page rows, top row first
  bool ranOut = false;  // the data ended before the end of bitmap
  bool cut = false;     // ... inside a code, or held no code at all
  bool cancelled = false;
  std::vector<uint32_t> ticks;
};

// Decodes the codes of data the way the format describes them: runs and
// literals clipped to the row, deltas clipped to the row and the image,
// rows beyond the image ignored, data that ends inside a code (only a
// literal's pad byte may be missing) or holds no code truncated.  Progress ticks once per end of row and
// once per delta that moves down; the stopAt-th tick (from 1) cancels.
Outcome Reference(const Bytes& data, bool fourBit, uint32_t w, uint32_t h, bool topDown, const Bytes& background,
                  size_t stopAt = 0) {
  Outcome o;
  o.pixels = background;
  const size_t n = data.size();
  size_t pos = 0;
  uint32_t x = 0, y = 0;
  auto put = [&](uint32_t v) {
    if (x < w) o.pixels[size_t(topDown ? y : h - 1 - y) * w + x++] = uint8_t(v);
  };
  auto nibble = [&](uint32_t v, uint32_t i) { return fourBit ? (i % 2 ? v & 15 : v >> 4) : v; };
  auto down = [&](uint32_t rows) {
    const uint32_t step = std::min(rows, h - y);
    y += step;
    o.ticks.push_back(step);
    o.cancelled = o.ticks.size() == stopAt;
    return !o.cancelled;
  };
  o.cut = n == 0;
  while (y < h) {
    if (n - pos < 2) {
      o.ranOut = true;
      o.cut = o.cut || n - pos == 1;
      break;
    }
    const uint32_t a = data[pos], b = data[pos + 1];
    pos += 2;
    if (a != 0) {
      for (uint32_t i = 0; i < a; ++i) put(nibble(b, i));
    } else if (b == 0) {
      if (!down(1)) break;
      x = 0;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      if (n - pos < 2) {
        o.ranOut = o.cut = true;
        break;
      }
      const uint32_t dx = data[pos], dy = data[pos + 1];
      pos += 2;
      if (dy && !down(dy)) break;
      x = std::min(x + dx, w);
    } else {
      const uint32_t bytes = fourBit ? (b + 1) / 2 : b;
      if (n - pos < bytes) {
        o.ranOut = o.cut = true;
        break;
      }
      for (uint32_t i = 0; i < b; ++i) put(nibble(data[pos + (fourBit ? i / 2 : i)], i));
      if (n - pos < bytes + (bytes & 1)) {  // the pad byte alone is missing
        o.ranOut = true;
        break;
      }
      pos += bytes + (bytes & 1);
    }
  }
  return o;
}

// ---- fixtures -----------------------------------------------------------------

// The data in pieces of random size (short reads), failing at failAt.
class PieceStream final : public DSIO {
 public:
  PieceStream(const Bytes& data, uint32_t seed, uint32_t maxPiece, size_t failAt = SIZE_MAX)
      : data_(data), rng_(seed), maxPiece_(maxPiece), failAt_(failAt) {}
  void VKR_CALL Release() override {}
  int64_t VKR_CALL GetDataSize() override { return int64_t(data_.size()); }
  uint32_t VKR_CALL SetDataSize(int64_t) override { return 0x82030001u; }
  int64_t VKR_CALL Seek(int64_t, uint32_t) override { return VKR_I64_FROM_STATUS(0x82030001u); }
  int64_t VKR_CALL Read(void* buffer, uint32_t size) override {
    if (pos_ >= failAt_) return VKR_I64_FROM_STATUS(kReadFailure);
    size_t n = std::min<size_t>({size, data_.size() - pos_, failAt_ - pos_});
    if (maxPiece_) n = std::min<size_t>(n, 1 + rng_() % maxPiece_);
    if (n) memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return int64_t(n);
  }
  int64_t VKR_CALL Write(const void*, uint32_t) override { return VKR_I64_FROM_STATUS(0x83F40005u); }
  void VKR_CALL FreeTempBuffers() override {}
  uint32_t VKR_CALL Close() override { return 0; }

 private:
  const Bytes& data_;
  std::mt19937 rng_;
  uint32_t maxPiece_;  // 0: whatever is asked
  size_t failAt_;
  size_t pos_ = 0;
};

// A memory frame buffer that allows at most maxRows rows per lock (taller
// locks are refused, as a frame buffer refuses locks beyond its limits) and
// fails its failLock-th lock (from 1).
class LimitedFrameBuffer final : public DFrameBuffer {
 public:
  LimitedFrameBuffer(uint32_t maxRows, uint32_t failLock = 0)
      : fb_(DMemFrameBuffer_New()), maxRows_(maxRows), failLock_(failLock) {}
  ~LimitedFrameBuffer() { fb_->Release(); }
  LimitedFrameBuffer(const LimitedFrameBuffer&) = delete;
  LimitedFrameBuffer& operator=(const LimitedFrameBuffer&) = delete;

  void VKR_CALL Release() override {}
  uint32_t VKR_CALL InitStore(uint32_t w, uint32_t h, uint32_t bpp, uint32_t align) override {
    return fb_->InitStore(w, h, bpp, align);
  }
  void VKR_CALL FreeStore() override { fb_->FreeStore(); }
  uint32_t VKR_CALL LockRect(const VKR_RECT* rect, uint32_t access, DBitsData* bits) override {
    ++locks_;
    if (rect && uint32_t(rect->bottom - rect->top) > maxRows_) {
      ++tooTall_;
      return 0x82030001u;
    }
    if (locks_ == failLock_) return kLockFailure;
    return fb_->LockRect(rect, access, bits);
  }
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override { return fb_->UnlockRect(bits); }
  uint8_t* VKR_CALL LockRow(uint32_t row, uint32_t access, DBitsData* bits, uint32_t* status) override {
    VKR_RECT r = {0, int32_t(row), int32_t(fb_->GetWidth()), int32_t(row + 1)};
    const uint32_t st = LockRect(&r, access, bits);
    if (status) *status = st;
    return st ? nullptr : bits->bits;
  }
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override { return UnlockRect(bits); }
  uint32_t VKR_CALL AllocTempBuf(uint32_t w, uint32_t h) override { return fb_->AllocTempBuf(w, h); }
  void VKR_CALL FreeTempBuf() override { fb_->FreeTempBuf(); }
  uint32_t VKR_CALL Copy(DFrameBuffer* source, DCallback* progress, uint32_t flags) override {
    return fb_->Copy(source, progress, flags);
  }
  uint32_t VKR_CALL GetType() override { return fb_->GetType(); }
  uint32_t VKR_CALL GetMaxRows(uint32_t columns) override { return std::min(maxRows_, fb_->GetMaxRows(columns)); }
  uint32_t VKR_CALL GetMaxColumns(uint32_t rows) override { return fb_->GetMaxColumns(rows); }
  uint32_t VKR_CALL GetMaxSquare() override { return std::min(maxRows_, fb_->GetMaxSquare()); }
  uint32_t VKR_CALL GetWidth() override { return fb_->GetWidth(); }
  uint32_t VKR_CALL GetHeight() override { return fb_->GetHeight(); }
  uint32_t VKR_CALL GetBPP() override { return fb_->GetBPP(); }
  uint32_t VKR_CALL GetLineByteWidth() override { return fb_->GetLineByteWidth(); }
  uint32_t VKR_CALL GetAlign() override { return fb_->GetAlign(); }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return fb_->GetLockedBlocksCount(); }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return fb_->GetFilePath(); }

  // The whole store, row padding included, through the wrapped buffer.
  DFrameBuffer* inner() const { return fb_; }
  uint32_t tooTall() const { return tooTall_; }

 private:
  DFrameBuffer* fb_;
  uint32_t maxRows_, failLock_;
  uint32_t locks_ = 0, tooTall_ = 0;
};

using testcb::Ticks;

Bytes Background(uint32_t w, uint32_t h) {
  Bytes b(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b[size_t(y) * w + x] = uint8_t(0xA0 + (x * 7 + y * 3) % 32);
  return b;
}

struct Picture {
  uint32_t w, h;
  bool fourBit, topDown;
  Bytes background;
  Picture(uint32_t width, uint32_t height, bool four, bool down)
      : w(width), h(height), fourBit(four), topDown(down), background(Background(width, height)) {}
};

struct Decoded {
  uint32_t status = 0;
  Bytes pixels;
  bool paddingKept = true;
  uint32_t lockedAfter = 0;
  uint32_t tooTall = 0;
  std::vector<uint32_t> ticks;
};

// Runs BMPDecodeEx over a page that starts with the picture's background
// and reads the page back.
Decoded Decode(const Picture& pic, DSIO* stream, uint32_t maxRows, size_t stopAt = 0, uint32_t failLock = 0) {
  Decoded d;
  LimitedFrameBuffer fb(maxRows, failLock);
  EXPECT_EQ(0u, fb.InitStore(pic.w, pic.h, 8, 4));
  DFrameBuffer* store = fb.inner();
  VKR_RECT all = {0, 0, int32_t(pic.w), int32_t(pic.h)};
  DBitsData bits;
  memset(&bits, 0, sizeof bits);
  EXPECT_EQ(0u, store->LockRect(&all, VKR_ACCESS_WRITE, &bits));
  const uint32_t stride = store->GetLineByteWidth();
  for (uint32_t y = 0; y < pic.h; ++y) {
    uint8_t* row = bits.bits + ptrdiff_t(y) * bits.stride;
    memcpy(row, &pic.background[size_t(y) * pic.w], pic.w);
    memset(row + pic.w, kPadding, stride - pic.w);
  }
  store->UnlockRect(&bits);

  Ticks ticks(stopAt);
  d.status = BMPDecodeEx(pic.fourBit ? 4 : 8, pic.w, pic.h, stream, pic.topDown ? -int32_t(stride) : int32_t(stride),
                         &fb, pic.fourBit ? 2 : 1, nullptr, ticks, 0, nullptr);
  d.ticks = ticks.steps;
  d.lockedAfter = fb.GetLockedBlocksCount();
  d.tooTall = fb.tooTall();

  memset(&bits, 0, sizeof bits);
  EXPECT_EQ(0u, store->LockRect(&all, VKR_ACCESS_READ, &bits));
  for (uint32_t y = 0; y < pic.h; ++y) {
    const uint8_t* row = bits.bits + ptrdiff_t(y) * bits.stride;
    d.pixels.insert(d.pixels.end(), row, row + pic.w);
    for (uint32_t i = pic.w; i < stride; ++i) d.paddingKept = d.paddingKept && row[i] == kPadding;
  }
  store->UnlockRect(&bits);
  return d;
}

std::string Name(const Picture& pic, const std::string& what) {
  return std::string(pic.fourBit ? "4-bit " : "8-bit ") + std::to_string(pic.w) + "x" + std::to_string(pic.h) +
         (pic.topDown ? " top-down " : " ") + what;
}

// The decoder against the plain decoder on one stream: the page, the ticks
// and the status (failureStatus when the data ran out early through a read
// failure, kCancelled when cancelled, kBadData when the data was cut inside
// a code).
void ExpectSame(const Picture& pic, const Outcome& ref, const Decoded& got, uint32_t failureStatus,
                const std::string& name) {
  EXPECT_TRUE(got.paddingKept) << name;
  EXPECT_EQ(0u, got.lockedAfter) << name;
  EXPECT_EQ(0u, got.tooTall) << name;
  if (ref.cancelled) {
    EXPECT_EQ(kCancelled, got.status) << name;
  } else if (ref.ranOut && failureStatus) {
    EXPECT_EQ(failureStatus, got.status) << name;
    return;  // the page of a failed decode is dropped: only the status counts
  } else if (ref.cut) {
    EXPECT_EQ(kBadData, got.status) << name;
    return;
  } else {
    EXPECT_EQ(0u, got.status) << name;
  }
  EXPECT_EQ(ref.ticks, got.ticks) << name;
  if (ref.pixels != got.pixels) {
    for (uint32_t y = 0; y < pic.h; ++y) {
      const Bytes want(ref.pixels.begin() + size_t(y) * pic.w, ref.pixels.begin() + size_t(y + 1) * pic.w);
      const Bytes have(got.pixels.begin() + size_t(y) * pic.w, got.pixels.begin() + size_t(y + 1) * pic.w);
      EXPECT_EQ(want, have) << name << ", page row " << y;
    }
  }
}

// ---- random streams ---------------------------------------------------------------

enum Flavor {
  kValid,      // well-formed codes, mostly within the image, some long runs and literals
  kClipped,    // runs, literals and deltas past the row and the image
  kNoise,      // random bytes with many zeros (escape codes of every kind)
  kBitFlips,   // a valid stream with some bytes changed
};

uint32_t Count(std::mt19937& rng, uint32_t w) {
  switch (rng() % 8) {
    case 0: return 1 + rng() % 255;
    case 1: return 200 + rng() % 56;
    case 2: return 1 + rng() % (w + 20);
    default: return 1 + rng() % (w + 1);
  }
}

void Literal(std::mt19937& rng, bool fourBit, uint32_t pixels, bool zeroPad, Bytes& out) {
  out.push_back(0);
  out.push_back(uint8_t(pixels));
  const uint32_t bytes = fourBit ? (pixels + 1) / 2 : pixels;
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(uint8_t(fourBit ? rng() : rng() % 256));
  if (bytes & 1) out.push_back(zeroPad ? 0 : uint8_t(rng()));
}

Bytes RandomStream(std::mt19937& rng, Flavor flavor, bool fourBit, uint32_t w, uint32_t h) {
  Bytes s;
  if (flavor == kNoise) {
    const size_t n = rng() % 2000;
    for (size_t i = 0; i < n; ++i) s.push_back(rng() % 3 == 0 ? 0 : uint8_t(rng() % (rng() % 2 ? 4 : 256)));
    return s;
  }
  const bool clipped = flavor == kClipped;
  const uint32_t rows = clipped ? h + 3 : h;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint32_t codes = rng() % (clipped ? 40 : 12);
    for (uint32_t k = 0; k < codes; ++k) {
      const uint32_t kind = rng() % 16;
      if (kind < 8) {  // run
        s.push_back(uint8_t(clipped ? Count(rng, w) : 1 + rng() % std::min<uint32_t>(255, w + 1)));
        s.push_back(uint8_t(rng()));
      } else if (kind < 13) {  // literal
        const uint32_t n = clipped ? std::max<uint32_t>(3, Count(rng, w)) : 3 + rng() % std::min<uint32_t>(253, w + 2);
        Literal(rng, fourBit, n, rng() % 4 != 0, s);
      } else if (kind < 15) {  // delta
        s.push_back(0);
        s.push_back(2);
        s.push_back(uint8_t(clipped ? rng() % 256 : rng() % (w / 2 + 1)));
        s.push_back(uint8_t(clipped ? (rng() % 4 == 0 ? rng() % 256 : rng() % 3) : rng() % 2));
      } else {  // a short run, the most common code of real data
        s.push_back(uint8_t(1 + rng() % 3));
        s.push_back(uint8_t(rng()));
      }
    }
    s.push_back(0);
    s.push_back(0);
  }
  if (rng() % 2) {
    s.push_back(0);
    s.push_back(1);
    // Bytes after the end of the bitmap are not read as codes.
    for (uint32_t i = rng() % 8; i; --i) s.push_back(uint8_t(rng()));
  }
  if (flavor == kBitFlips && !s.empty())
    for (uint32_t i = 1 + rng() % 6; i; --i) s[rng() % s.size()] ^= uint8_t(1u << (rng() % 8));
  return s;
}

// Widths 1 to 17, where every run and literal crosses the row's end, and a
// few wider rows for the long runs and literals.
std::vector<uint32_t> Widths() {
  std::vector<uint32_t> w;
  for (uint32_t i = 1; i <= 17; ++i) w.push_back(i);
  for (uint32_t i : {31u, 64u, 255u, 300u}) w.push_back(i);
  return w;
}

TEST(BmpRunLength, RandomStreamsMatchThePlainDecoder) {
  std::mt19937 rng(20261222);
  for (bool fourBit : {false, true})
    for (uint32_t w : Widths())
      for (int round = 0; round < 24; ++round) {
        const Picture pic(w, 1 + rng() % 9, fourBit, round % 2 == 1);
        const Flavor flavor = Flavor(round / 2 % 4);
        const Bytes data = RandomStream(rng, flavor, fourBit, pic.w, pic.h);
        const Outcome ref = Reference(data, fourBit, pic.w, pic.h, pic.topDown, pic.background);
        const uint32_t maxRows = round % 3 == 0 ? pic.h : 1 + rng() % 3;
        const std::string name = Name(pic, "flavour " + std::to_string(flavor) + " round " + std::to_string(round));
        PieceStream whole(data, 0, 0);
        ExpectSame(pic, ref, Decode(pic, &whole, maxRows), 0, name);
        PieceStream pieces(data, rng(), 1 + rng() % 300);
        ExpectSame(pic, ref, Decode(pic, &pieces, maxRows), 0, name + ", short reads");
      }
}

// Every length of one stream per width and kind, cut plainly and by a read
// failure at that byte.
TEST(BmpRunLength, EveryCutOfAStream) {
  std::mt19937 rng(7);
  for (bool fourBit : {false, true})
    for (uint32_t w : Widths()) {
      const Picture pic(w, 3 + rng() % 4, fourBit, w % 2 == 0);
      Bytes data;
      while (data.size() < 400) data = RandomStream(rng, kClipped, fourBit, pic.w, pic.h);
      data.resize(std::min<size_t>(data.size(), 900));
      for (size_t cut = 0; cut <= data.size(); ++cut) {
        const Bytes prefix(data.begin(), data.begin() + cut);
        const Outcome ref = Reference(prefix, fourBit, pic.w, pic.h, pic.topDown, pic.background);
        const std::string name = Name(pic, "cut at " + std::to_string(cut));
        PieceStream cutStream(prefix, 0, 0);
        ExpectSame(pic, ref, Decode(pic, &cutStream, 2), 0, name);
        PieceStream failing(data, uint32_t(cut), cut % 3 ? 0 : 64, cut);
        ExpectSame(pic, ref, Decode(pic, &failing, pic.h), kReadFailure, name + ", read failure");
      }
    }
}

// One stream of every kind of code, cut at each byte: only cuts between two
// codes (or before a literal's missing pad byte alone) decode; every other
// cut, and no data at all, is truncated data.  Written out rather than
// taken from the plain decoder, so that both cannot share a mistake.
TEST(BmpRunLength, CutsInsideACodeAreTruncatedData) {
  struct Kind {
    bool fourBit;
    Bytes data;
  };
  //        run     literal (3 or 5 pixels, padded)  delta         run     end of row  end of bitmap
  // at     0       2                                8             12      14          16
  const Kind kinds[] = {
      {false, {2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 1, 9, 0, 0, 0, 1}},
      {true, {2, 0x78, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 0, 1, 0x90, 0, 0, 0, 1}},
  };
  const std::vector<size_t> decodable = {2, 7, 8, 12, 14, 16, 18};
  for (const Kind& k : kinds)
    for (bool topDown : {false, true}) {
      const Picture pic(8, 2, k.fourBit, topDown);
      for (size_t cut = 0; cut <= k.data.size(); ++cut) {
        const Bytes prefix(k.data.begin(), k.data.begin() + cut);
        PieceStream stream(prefix, 0, 0);
        const Decoded got = Decode(pic, &stream, 1);
        const bool ok = std::find(decodable.begin(), decodable.end(), cut) != decodable.end();
        EXPECT_EQ(ok ? 0u : kBadData, got.status) << Name(pic, "cut at " + std::to_string(cut));
        EXPECT_EQ(0u, got.lockedAfter);
        EXPECT_TRUE(got.paddingKept);
      }
    }
}

TEST(BmpRunLength, CancelledAtEveryTick) {
  std::mt19937 rng(11);
  for (bool fourBit : {false, true})
    for (uint32_t w : {1u, 5u, 16u, 17u, 300u}) {
      const Picture pic(w, 12, fourBit, w % 2 == 1);
      const Bytes data = RandomStream(rng, kValid, fourBit, pic.w, pic.h);
      const size_t ticks = Reference(data, fourBit, pic.w, pic.h, pic.topDown, pic.background).ticks.size();
      for (size_t stop = 1; stop <= ticks; ++stop) {
        const Outcome ref = Reference(data, fourBit, pic.w, pic.h, pic.topDown, pic.background, stop);
        PieceStream stream(data, 0, 0);
        ExpectSame(pic, ref, Decode(pic, &stream, 5, stop), 0, Name(pic, "stop at tick " + std::to_string(stop)));
      }
    }
}

// A lock the frame buffer refuses is the decode's status, whichever lock it is.
TEST(BmpRunLength, LockFailuresAreReported) {
  for (bool fourBit : {false, true}) {
    const Picture pic(9, 10, fourBit, fourBit);
    Bytes data;
    for (uint32_t y = 0; y < pic.h; ++y) {
      const uint8_t row[] = {4, 0x35, 0, 2, 1, 0, 3, 0x12, 0, 0};
      data.insert(data.end(), row, row + sizeof row);
    }
    for (uint32_t maxRows : {1u, 3u, 10u}) {
      // A failure of each lock the decoder takes is reported; the decode
      // succeeds once the failing lock is past the ones it takes.
      uint32_t status = kLockFailure;
      for (uint32_t failing = 1; failing <= 64 && status; ++failing) {
        PieceStream stream(data, 0, 0);
        const Decoded got = Decode(pic, &stream, maxRows, 0, failing);
        status = got.status;
        EXPECT_TRUE(status == 0 || status == kLockFailure) << maxRows << " rows, lock " << failing;
        EXPECT_EQ(0u, got.lockedAfter);
        EXPECT_TRUE(got.paddingKept);
      }
      EXPECT_EQ(0u, status) << maxRows << " rows";
    }
  }
}

// A stream of over a megabyte: codes across many refills of the decoder's
// buffer, read whole and in pieces.
TEST(BmpRunLength, LongStreams) {
  std::mt19937 rng(5);
  for (bool fourBit : {false, true}) {
    const Picture pic(1000, 1600, fourBit, false);
    Bytes data;
    for (uint32_t y = 0; y < pic.h; ++y) {
      for (uint32_t x = 0; x < pic.w + 40;) {
        const uint32_t n = rng() % 5 == 0 ? 3 + rng() % 30 : 1 + rng() % 4;
        if (n >= 3 && rng() % 2) {
          Literal(rng, fourBit, n, true, data);
        } else {
          data.push_back(uint8_t(n));
          data.push_back(uint8_t(rng()));
        }
        x += n;
      }
      data.push_back(0);
      data.push_back(0);
    }
    ASSERT_GT(data.size(), 1000000u);
    const Outcome ref = Reference(data, fourBit, pic.w, pic.h, pic.topDown, pic.background);
    PieceStream whole(data, 0, 0);
    ExpectSame(pic, ref, Decode(pic, &whole, pic.h), 0, Name(pic, "long"));
    PieceStream pieces(data, 9, 5000);
    ExpectSame(pic, ref, Decode(pic, &pieces, 7), 0, Name(pic, "long, short reads"));
  }
}

}  // namespace
