// Frame buffers: swap file against memory at every view boundary, Copy
// between kinds, honest limits, realigned delivery of sub-byte blocks,
// caller memory, lock bookkeeping, swap-file removal, fault injection.
#include <memory>

#include "core/runtime/fault.h"
#include "runtime_test.h"

namespace {

using FbPtr = std::unique_ptr<DFrameBuffer, FrameBufferDeleter>;

// Status values the tests compare with: kInvalid for refused arguments, geometry or lock
// descriptors, kWrongState for calls made while the frame buffer is not in a state to take them,
// kNoMemory for a store that cannot be allocated.
constexpr uint32_t kInvalid = 0x82030001u;
constexpr uint32_t kWrongState = 0x82030011u;
constexpr uint32_t kNoMemory = 0xC20303E8u;

// Bytes that hold w pixels of bpp bits, rounded up to a whole byte and without row padding: 37
// pixels of 1 bit give (37 + 7) / 8 = 5. The product is taken in 64 bits so that a wide row cannot
// wrap before the division.
uint32_t SpanBytes(uint32_t w, uint32_t bpp) {
  return static_cast<uint32_t>((static_cast<uint64_t>(w) * bpp + 7) / 8);
}

// Writes image (rows rowBytes apart) into fb row by row, top down or
// bottom up.
void WriteRows(DFrameBuffer* fb, const std::vector<uint8_t>& image, uint32_t rowBytes,
               bool upwards) {
  // The copy covers the pixel span and leaves out the padding of each row, so padding bytes in fb
  // need not match those in image. The function returns void because the fatal ASSERT macros
  // return from it; after such a failure the calling test still goes on.
  uint32_t h = fb->GetHeight(), span = SpanBytes(fb->GetWidth(), fb->GetBPP());
  for (uint32_t i = 0; i < h; ++i) {
    // With 5 rows and upwards set, i = 0 writes row 4 and i = 4 writes row 0. The source row is
    // picked by y, so both orders must leave the same content.
    uint32_t y = upwards ? h - 1 - i : i;
    DBitsData b = {};
    // Starts nonzero so that a LockRow that forgets to store its status is caught by the
    // comparison with 0.
    uint32_t st = 1;
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &b, &st);
    ASSERT_EQ(st, 0u) << "row " << y;
    ASSERT_NE(row, nullptr);
    memcpy(row, image.data() + static_cast<size_t>(y) * rowBytes, span);
    ASSERT_EQ(fb->UnlockRow(&b), 0u);
  }
}

// Every row of fb holds exactly the pixels of image.
void ExpectRows(DFrameBuffer* fb, const std::vector<uint8_t>& image, uint32_t rowBytes) {
  uint32_t w = fb->GetWidth(), h = fb->GetHeight(), bpp = fb->GetBPP();
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData b = {};
    uint32_t st = 1;
    ASSERT_NE(fb->LockRow(y, VKR_ACCESS_READ, &b, &st), nullptr) << st;
    // The reference is addressed in page coordinates, so each row is described as a rectangle one
    // row high. The comparison runs over pixel bits, which lets fb use another row width or
    // direction than image.
    VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + 1)};
    ASSERT_EQ(BlockBits(b, bpp), ReferenceBits(image, rowBytes, r, bpp)) << "row " << y;
    ASSERT_EQ(fb->UnlockRow(&b), 0u);
  }
}

// Locks r for reading with the given access and compares it with image.
void ExpectBlock(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access,
                 const std::vector<uint8_t>& image, uint32_t rowBytes) {
  // The descriptor starts zeroed for each lock; LockRect fills it in and the matching UnlockRect
  // needs it back to end that lock.
  DBitsData b = {};
  ASSERT_EQ(fb->LockRect(&r, access, &b), 0u)
      << r.left << "," << r.top << "," << r.right << "," << r.bottom << " access " << access;
  // A block delivered through a temporary buffer must start at bit 7 of its first byte, whatever
  // its left edge. A direct lock may start inside a byte, and BlockBits is given the descriptor to
  // allow for that.
  if (access & VKR_ACCESS_TEMPBUF) {
    EXPECT_EQ(b.bitOffset, 0u);
  }
  EXPECT_EQ(BlockBits(b, fb->GetBPP()), ReferenceBits(image, rowBytes, r, fb->GetBPP()))
      << r.left << "," << r.top << "," << r.right << "," << r.bottom << " access " << access;
  ASSERT_EQ(fb->UnlockRect(&b), 0u);
}

// Locks r for reading and writing, inverts its pixels, and does the same to
// the reference image.
void InvertBlock(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, std::vector<uint8_t>& image,
                 uint32_t rowBytes) {
  uint32_t bpp = fb->GetBPP();
  DBitsData b = {};
  // Inverting depends on the old pixels, so the lock asks for reading as well as writing. A
  // delivery that skipped the read, or an unlock that dropped the write, would show up in the
  // later comparison with image.
  ASSERT_EQ(fb->LockRect(&r, access | VKR_ACCESS_READWRITE, &b), 0u);
  uint64_t rowBits = static_cast<uint64_t>(r.right - r.left) * bpp;
  for (int32_t y = 0; y < r.bottom - r.top; ++y) {
    // The stride is signed, because rows may run towards lower addresses, so the row offset is
    // computed as ptrdiff_t.
    uint8_t* row = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
    uint8_t* ref = image.data() + static_cast<size_t>(r.top + y) * rowBytes;
    for (uint64_t i = 0; i < rowBits; ++i) {
      SetBitAt(row, b.bitOffset + i, !BitAt(row, b.bitOffset + i));
      // The same pixel bit has two positions: bitOffset + i in the locked block and left * bpp + i
      // in the reference row. For left = 3 at 4 bits, reference bits start at 12, while a
      // realigned block starts at 0.
      uint64_t at = static_cast<uint64_t>(r.left) * bpp + i;
      SetBitAt(ref, at, !BitAt(ref, at));
    }
  }
  ASSERT_EQ(fb->UnlockRect(&b), 0u);
}

// Cuts a rectangle to the page. One that lies wholly outside comes back empty or inverted, for
// example left 10 and right 8 on a page 8 wide, so callers must test for left < right and top <
// bottom before locking it.
VKR_RECT Clip(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t w, uint32_t h) {
  if (l < 0) l = 0;
  if (t < 0) t = 0;
  if (r > static_cast<int32_t>(w)) r = static_cast<int32_t>(w);
  if (b > static_cast<int32_t>(h)) b = static_cast<int32_t>(h);
  return VKR_RECT{l, t, r, b};
}

// One page layout for the comparison: align is the row alignment in bytes, and viewSize is the
// requested size of a mapped view, which need not be a multiple of 0x10000.
struct Geometry {
  uint32_t width, height, bpp, align, viewSize;
};

// Rows that straddle views, rows larger than a view, sub-byte pixels.
const Geometry kGeometries[] = {
    {1000, 100, 24, 4, 0x10000},  // 3000-byte rows, 4.6 views
    {777, 2000, 1, 4, 0x10000},   // 100-byte rows
    {1001, 400, 4, 2, 0x10000},   // 502-byte rows
    {5000, 40, 32, 4, 0x10000},   // 20000-byte rows, 12 views
    {20000, 8, 32, 1, 0x10000},   // rows larger than a view
    {300, 700, 8, 1, 0x18000},    // view size rounded up to 0x20000
    {601, 120, 16, 8, 0x10000},
};

class SwapAgainstMemory : public ::testing::TestWithParam<Geometry> {};

// Fills a memory and a swap-file frame buffer with the same pattern, then reads and edits blocks
// around each view boundary in both. The vector image is the reference and is edited along with
// them, so an error shared by both kinds is still found.
TEST_P(SwapAgainstMemory, SameBytesAtEveryViewBoundary) {
  const Geometry g = GetParam();
  FbPtr mem(NewMemoryFrameBuffer(g.width, g.height, g.bpp, g.align));
  FbPtr swap(NewSwapFrameBuffer(g.width, g.height, g.bpp, g.align, g.viewSize));
  ASSERT_TRUE(mem && swap);
  ASSERT_EQ(swap->GetType(), VKR_FB_FILE);
  ASSERT_EQ(mem->GetType(), VKR_FB_MEMORY);
  uint32_t rb = mem->GetLineByteWidth();
  ASSERT_EQ(swap->GetLineByteWidth(), rb);
  uint64_t total = static_cast<uint64_t>(rb) * g.height;
  // 0x20000 is the largest rounded view size in the table, so a larger total leaves at least one
  // boundary for the loop below. The 300 x 700 page has 210000 bytes and thus just one, at 131072.
  ASSERT_GT(total, 0x20000u) << "geometry must span several views";

  std::vector<uint8_t> image(static_cast<size_t>(total));
  Pattern(g.width + g.bpp).Fill(image.data(), image.size());
  WriteRows(mem.get(), image, rb, false);
  // Odd widths write the swap file bottom up and even widths top down, so the table covers views
  // being visited in both directions.
  WriteRows(swap.get(), image, rb, (g.width & 1) != 0);
  ExpectRows(swap.get(), image, rb);

  // Blocks around every view boundary, as the views are laid out for the
  // rounded view size; a view of the minimum size is a multiple of it too.
  uint64_t view = (g.viewSize + 0xFFFFu) / 0x10000u * 0x10000u;
  // AllocTempBuf returns the access flag to add to later locks. A memory frame buffer returns 0,
  // since it has no need of a buffer, yet it must still honour the flag when a lock asks for it.
  uint32_t tempFlag = swap->AllocTempBuf(64, 8);
  EXPECT_EQ(tempFlag, VKR_ACCESS_TEMPBUF);
  EXPECT_EQ(mem->AllocTempBuf(64, 8), 0u);
  int edits = 0;
  for (uint64_t at = view; at < total; at += view) {
    // Turns the byte position of the boundary into a pixel. With 3000-byte rows of 24 bits, 65536
    // lies in row 21 at byte 2536, which is column 2536 * 8 / 24 = 845.
    int32_t row = static_cast<int32_t>(at / rb);
    int32_t col = static_cast<int32_t>((at % rb) * 8 / g.bpp);
    std::vector<VKR_RECT> rects = {
        Clip(0, row, static_cast<int32_t>(g.width), row + 1, g.width, g.height),
        Clip(col - 5, row - 1, col + 6, row + 2, g.width, g.height),
        Clip(col - 1, row, col + 1, row + 1, g.width, g.height),
    };
    uint32_t cols = 33;
    // The tallest block that GetMaxRows allows for 33 columns, centred on the boundary row. It
    // puts the promised limit to the test where a view ends; clipping shortens it near the top or
    // bottom of the page.
    uint32_t rows = swap->GetMaxRows(cols);
    rects.push_back(Clip(col - 16, row - static_cast<int32_t>(rows) / 2, col + 17,
                         row - static_cast<int32_t>(rows) / 2 + static_cast<int32_t>(rows),
                         g.width, g.height));
    for (const VKR_RECT& r : rects) {
      // Near a page edge, or where the boundary falls into row padding, clipping can leave
      // nothing, and LockRect refuses empty rectangles.
      if (r.left >= r.right || r.top >= r.bottom) continue;
      for (uint32_t access : {VKR_ACCESS_READ, VKR_ACCESS_READ | tempFlag}) {
        ExpectBlock(swap.get(), r, access, image, rb);
        ExpectBlock(mem.get(), r, access, image, rb);
      }
    }
    // Edit both through blocks across the boundary, alternately direct and
    // through the temporary buffer; the reference is edited once.
    VKR_RECT e = rects[1];
    // The first edit is direct, the second goes through the temporary buffer, and so on. A page
    // with a single boundary therefore gets the direct edit alone.
    uint32_t access = (edits++ & 1) ? tempFlag : 0;
    // InvertBlock changes the reference it is given, so the second frame buffer needs a copy taken
    // before the first edit. Passing image twice would invert the reference back to its old state.
    std::vector<uint8_t> copy = image;
    InvertBlock(swap.get(), e, access, image, rb);
    InvertBlock(mem.get(), e, access, copy, rb);
    ASSERT_EQ(copy, image);
  }
  swap->FreeTempBuf();
  // A final pass over whole rows, after the temporary buffer is gone, finds edits that strayed
  // outside the blocks compared above.
  ExpectRows(swap.get(), image, rb);
  ExpectRows(mem.get(), image, rb);
  EXPECT_EQ(swap->GetLockedBlocksCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Geometries, SwapAgainstMemory, ::testing::ValuesIn(kGeometries));

// ---- Copy ------------------------------------------------------------------

struct ProgressLog : DCallback {
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC*, int64_t*) override {}
  void VKR_CALL Start(uint32_t total) override { started = total; }
  // Adds up the steps and asks for a stop by returning 0 once ticks reaches stopAt. With stopAt =
  // 10 and steps of 1, the tenth call returns 0; stopAt = 0 lets the copy run to its end.
  int VKR_CALL Tick(uint32_t step) override {
    ticks += step;
    return stopAt == 0 || ticks < stopAt;
  }
  void VKR_CALL Finish() override { ++finished; }
  uint32_t started = 0, ticks = 0, finished = 0, stopAt = 0;
};

// Passes one image along a chain of frame buffers that differ in kind, row alignment, view size
// and row direction. Each link is compared with the original image, so a failure names the copy
// that caused it.
TEST(FrameBufferCopy, ExactBetweenKinds) {
  const uint32_t w = 1500, h = 90, bpp = 24;
  FbPtr source(NewMemoryFrameBuffer(w, h, bpp, 4));
  ASSERT_TRUE(source);
  uint32_t rb = source->GetLineByteWidth();
  std::vector<uint8_t> image(static_cast<size_t>(rb) * h);
  Pattern(7).Fill(image.data(), image.size());
  WriteRows(source.get(), image, rb, false);

  // Bottom-up caller memory with a wider step than the rows need.
  const int32_t step = static_cast<int32_t>(rb + 8);
  std::vector<uint8_t> user(static_cast<size_t>(step) * h);
  DFrameBuffer* rawUser = nullptr;
  // The pointer names page row 0. With a negative step that is the last row in memory, and row y
  // lies y * step bytes below it, so row 89 ends up at the start of the vector.
  ASSERT_EQ(DUserMemFrameBuffer_New(w, h, bpp, -step, user.data() + static_cast<size_t>(step) * (h - 1),
                                    &rawUser),
            0u);
  FbPtr userFb(rawUser);

  FbPtr swapA(NewSwapFrameBuffer(w, h, bpp, 4, 0x10000));
  FbPtr swapB(NewSwapFrameBuffer(w, h, bpp, 1, 0x30000));  // other alignment and views
  // Rows take 1500 * 3 = 4500 bytes in both swap files, but alignment 8 makes them 4504 here, so
  // Copy cannot treat the store as one run of equal bytes.
  FbPtr memB(NewMemoryFrameBuffer(w, h, bpp, 8));
  ASSERT_TRUE(swapA && swapB && memB);

  // memory -> swap -> swap -> caller memory -> memory
  DFrameBuffer* chain[] = {source.get(), swapA.get(), swapB.get(), userFb.get(), memB.get()};
  for (size_t i = 1; i < sizeof chain / sizeof chain[0]; ++i) {
    ProgressLog log;
    ASSERT_EQ(chain[i]->Copy(chain[i - 1], &log, 1), 0u) << i;
    // Progress is counted in rows: the total is announced once as h and the ticks must add up to
    // exactly h.
    EXPECT_EQ(log.started, h);
    EXPECT_EQ(log.ticks, h);
    EXPECT_EQ(log.finished, 1u);
    ExpectRows(chain[i], image, rb);
  }
  // Rows reached the caller's memory bottom-up.
  EXPECT_EQ(memcmp(user.data() + static_cast<size_t>(step) * (h - 1), image.data(), rb), 0);

  // Without flag bit 0 the callback is not used; a null callback is fine.
  ProgressLog quiet;
  // The callback object is passed but the flag bit is clear, so its counters must stay at 0.
  EXPECT_EQ(swapA->Copy(memB.get(), &quiet, 0), 0u);
  EXPECT_EQ(quiet.ticks, 0u);
  EXPECT_EQ(swapA->Copy(memB.get(), nullptr, 1), 0u);
}

// A cancelled copy must still close the progress report and give back its locks on both sides, and
// sources of another height or depth, or none at all, are refused.
TEST(FrameBufferCopy, CancelAndMismatch) {
  FbPtr a(NewMemoryFrameBuffer(64, 50, 8, 4));
  FbPtr b(NewSwapFrameBuffer(64, 50, 8, 4, 0x10000));
  FbPtr other(NewMemoryFrameBuffer(64, 51, 8, 4));
  FbPtr deeper(NewMemoryFrameBuffer(64, 50, 16, 4));
  ASSERT_TRUE(a && b && other && deeper);
  ProgressLog stop;
  stop.stopAt = 10;
  EXPECT_EQ(b->Copy(a.get(), &stop, 1), 0x820301F4u);
  // No further Tick follows the one that returned 0, so the count stays at 10 although the page
  // has 50 rows.
  EXPECT_EQ(stop.ticks, 10u);
  EXPECT_EQ(stop.finished, 1u);
  EXPECT_EQ(b->GetLockedBlocksCount(), 0u);
  EXPECT_EQ(a->GetLockedBlocksCount(), 0u);
  EXPECT_EQ(b->Copy(other.get(), nullptr, 0), kInvalid);
  EXPECT_EQ(b->Copy(deeper.get(), nullptr, 0), kInvalid);
  EXPECT_EQ(b->Copy(nullptr, nullptr, 0), kInvalid);
  // Copying a frame buffer onto itself counts as success, not as a mismatch.
  EXPECT_EQ(b->Copy(b.get(), nullptr, 0), 0u);
}

// ---- limits ------------------------------------------------------------------

// A lock of the block must succeed (and be undone) or be refused.
void ExpectLock(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, bool succeeds) {
  // The refusal branch expects a lock count of 0, so no other lock may be held on fb when this is
  // called.
  DBitsData b = {};
  uint32_t st = fb->LockRect(&r, access, &b);
  if (succeeds) {
    ASSERT_EQ(st, 0u) << r.left << "," << r.top << "," << r.right << "," << r.bottom << " access "
                      << access;
    ASSERT_NE(b.bits, nullptr);
    // The whole block is addressable.
    uint64_t rowBits = static_cast<uint64_t>(r.right - r.left) * fb->GetBPP();
    uint8_t* last = b.bits + static_cast<ptrdiff_t>(r.bottom - r.top - 1) * b.stride;
    // Reads the byte with the last pixel bit, so a block that runs past its mapping faults here.
    // With bitOffset 3 and 10 bits a row, that is byte (3 + 10 - 1) / 8 = 1. The volatile target
    // keeps the read from being optimised away.
    volatile uint8_t sink = last[(b.bitOffset + rowBits - 1) / 8];
    (void)sink;
    ASSERT_EQ(fb->UnlockRect(&b), 0u);
  } else {
    EXPECT_EQ(st, kInvalid) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0u);
  }
}

struct LimitCase {
  uint32_t width, height, bpp, viewSize;
};
const LimitCase kLimitCases[] = {
    {3000, 500, 24, 0x10000}, {9000, 300, 1, 0x10000}, {700, 900, 32, 0x20000},
    {30000, 20, 32, 0x10000},  // a row is larger than the view
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

// Checks that GetMaxRows, GetMaxColumns and GetMaxSquare are exact: a block at the limit locks at
// several positions, directly and through the temporary buffer, and one row or column more is
// refused.
TEST_P(Limits, LocksAtTheLimitsSucceedAndBeyondFail) {
  const LimitCase c = GetParam();
  FbPtr fb(NewSwapFrameBuffer(c.width, c.height, c.bpp, 4, c.viewSize));
  ASSERT_TRUE(fb);
  // Signed copies of the page size, because the positions below come from subtractions that may go
  // below zero and are then skipped.
  const int32_t W = static_cast<int32_t>(c.width), H = static_cast<int32_t>(c.height);
  uint32_t rb = fb->GetLineByteWidth();
  // The buffer holds a single row, while many of the blocks below are taller. Locks with the flag
  // must succeed for those as well.
  uint32_t flag = fb->AllocTempBuf(c.width, 1);
  ASSERT_EQ(flag, VKR_ACCESS_TEMPBUF);
  // Tops: the first row, one that starts just before a view boundary, the
  // last rows.
  int32_t nearBoundary = static_cast<int32_t>(0x10000u / rb);
  for (uint32_t cols : {1u, 7u, 100u, 1000u, c.width}) {
    if (cols > c.width) continue;
    uint32_t rows = fb->GetMaxRows(cols);
    ASSERT_GE(rows, 1u);
    ASSERT_LE(rows, c.height);
    for (int32_t top : {0, nearBoundary, H - static_cast<int32_t>(rows)}) {
      if (top < 0 || top + static_cast<int32_t>(rows) > H) continue;
      // The third position aims at a start inside a byte for 1-bit pixels: 7 columns on a
      // 9000-pixel page give 8993 / 2 + 3 = 4499, which is bit 3 of its byte.
      for (int32_t left : {0, W - static_cast<int32_t>(cols), (W - static_cast<int32_t>(cols)) / 2 + 3}) {
        if (left < 0 || left + static_cast<int32_t>(cols) > W) continue;
        VKR_RECT r = {left, top, left + static_cast<int32_t>(cols), top + static_cast<int32_t>(rows)};
        ExpectLock(fb.get(), r, VKR_ACCESS_READWRITE, true);
        ExpectLock(fb.get(), r, VKR_ACCESS_READWRITE | flag, true);
      }
    }
    // When the limit already equals the page height, one row more would be refused for leaving the
    // page and would say nothing about the limit.
    if (rows < c.height)
      ExpectLock(fb.get(), VKR_RECT{0, 0, static_cast<int32_t>(cols), static_cast<int32_t>(rows + 1)},
                 VKR_ACCESS_READ, false);
  }
  // An argument of 0 stands for the full width here, and for the full height in GetMaxColumns
  // below.
  EXPECT_EQ(fb->GetMaxRows(0), fb->GetMaxRows(c.width));
  for (uint32_t rows : {1u, 2u, 5u, 50u, c.height}) {
    if (rows > c.height) continue;
    uint32_t cols = fb->GetMaxColumns(rows);
    ASSERT_LE(cols, c.width);
    // A single row can be locked over its full width even when it is larger than a view, as with
    // 30000 pixels of 32 bits, which take 120000 bytes.
    if (rows == 1) {
      EXPECT_EQ(cols, c.width);
    }
    // Many full-width rows may leave no column that fits a view, so 0 is a valid answer and there
    // is no block to try.
    if (cols > 0) {
      VKR_RECT r = {W - static_cast<int32_t>(cols), H - static_cast<int32_t>(rows), W, H};
      ExpectLock(fb.get(), r, VKR_ACCESS_READ, true);
      ExpectLock(fb.get(), r, VKR_ACCESS_READ | flag, true);
    }
    if (cols < c.width)
      ExpectLock(fb.get(), VKR_RECT{0, 0, static_cast<int32_t>(cols + 1), static_cast<int32_t>(rows)},
                 VKR_ACCESS_READ, false);
  }
  EXPECT_EQ(fb->GetMaxColumns(0), fb->GetMaxColumns(c.height));
  uint32_t s = fb->GetMaxSquare();
  ASSERT_GE(s, 1u);
  // The square may be larger than one side of the page, so each side is cut separately before the
  // lock.
  uint32_t sw = s < c.width ? s : c.width, sh = s < c.height ? s : c.height;
  ExpectLock(fb.get(), VKR_RECT{W - static_cast<int32_t>(sw), nearBoundary < H - static_cast<int32_t>(sh) ? nearBoundary : 0,
                                W, (nearBoundary < H - static_cast<int32_t>(sh) ? nearBoundary : 0) + static_cast<int32_t>(sh)},
             VKR_ACCESS_READWRITE | flag, true);
  // One more than the limit is tried just where such a square still fits the page; otherwise the
  // refusal would come from the page edge.
  if (s < c.width && s < c.height)
    ExpectLock(fb.get(), VKR_RECT{0, 0, static_cast<int32_t>(s + 1), static_cast<int32_t>(s + 1)},
               VKR_ACCESS_READ, false);
  // Bounded memory: no limit lets a lock of several rows exceed the view.
  EXPECT_LE(static_cast<uint64_t>(s) * SpanBytes(s, c.bpp), (c.viewSize + 0xFFFFu) / 0x10000u * 0x10000u);
  fb->FreeTempBuf();
}

INSTANTIATE_TEST_SUITE_P(Cases, Limits, ::testing::ValuesIn(kLimitCases));

// Without views the limits are the page itself, and the largest square is given by the longer
// side, 321. A frame buffer with no store reports 0 instead.
TEST(FrameBufferLimits, MemoryLocksTheWholePage) {
  FbPtr fb(NewMemoryFrameBuffer(321, 123, 32, 4));
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->GetMaxRows(321), 123u);
  EXPECT_EQ(fb->GetMaxColumns(123), 321u);
  EXPECT_EQ(fb->GetMaxSquare(), 321u);
  EXPECT_EQ(fb->AllocTempBuf(321, 123), 0u);
  ExpectLock(fb.get(), VKR_RECT{0, 0, 321, 123}, VKR_ACCESS_READWRITE, true);
  fb->FreeTempBuf();
  FbPtr empty(DMemFrameBuffer_New());
  EXPECT_EQ(empty->GetMaxRows(0), 0u);
  EXPECT_EQ(empty->GetMaxSquare(), 0u);
}

// Stores large enough to come from the page allocator start cleared, and
// replacing one (larger, smaller, then down to a heap-sized store) frees the
// old store with its own allocator and clears the new one.
TEST(FrameBufferStore, LargeStoresStartClearedWhenReplaced) {
  FbPtr fb(DMemFrameBuffer_New());
  ASSERT_TRUE(fb);
  // At 4 bytes a pixel these stores take about 9.0, 18.0 and 4.9 million bytes and then 4800, so
  // the sequence grows, shrinks and ends with a small one.
  const uint32_t sizes[][2] = {{2050, 1100}, {3001, 1500}, {1030, 1200}, {40, 30}};
  for (const auto& wh : sizes) {
    ASSERT_EQ(fb->InitStore(wh[0], wh[1], 32, 4), 0u) << wh[0] << "x" << wh[1];
    // First, middle and last row, so that a store cleared just in part is noticed. Each lock is
    // ended before the next InitStore, which refuses to replace a store while locks are held.
    for (uint32_t y : {0u, wh[1] / 2, wh[1] - 1}) {
      DBitsData b = {};
      uint32_t st = 1;
      uint8_t* row = fb->LockRow(y, VKR_ACCESS_READWRITE, &b, &st);
      ASSERT_EQ(st, 0u);
      ASSERT_NE(row, nullptr);
      std::vector<uint8_t> zero(wh[0] * 4u, 0);
      EXPECT_EQ(memcmp(row, zero.data(), zero.size()), 0) << "row " << y;
      memset(row, 0x5A, zero.size());  // dirt the next store must not show
      ASSERT_EQ(fb->UnlockRow(&b), 0u);
    }
  }
}

// ---- sub-byte blocks -------------------------------------------------------

struct BitCase {
  uint32_t bpp;
  VKR_RECT rect;
};
// Blocks on a page 203 pixels wide: within one byte, across bytes, exactly one aligned byte, up to
// the right edge and the full page. At 4 bits, left = 3 starts at bit 12, the middle of byte 1.
const BitCase kBitCases[] = {
    {1, {3, 2, 19, 7}},     {1, {7, 0, 8, 1}},      {1, {1, 1, 3, 3}},   {1, {0, 0, 203, 40}},
    {1, {195, 10, 203, 12}}, {1, {9, 3, 26, 39}},   {1, {8, 5, 16, 6}},  {4, {3, 1, 10, 4}},
    {4, {0, 0, 1, 1}},      {2, {5, 7, 110, 9}},    {2, {201, 0, 203, 40}},
};

class SubByteBlocks : public ::testing::TestWithParam<std::tuple<BitCase, bool>> {};

// Realigning shifts pixels on the way out and back in, so the risk lies in the bits that share a
// byte with the block's edges. The test fills the block with new data and then compares the whole
// page.
TEST_P(SubByteBlocks, RealignedReadAndWriteBackKeepNeighbours) {
  const BitCase c = std::get<0>(GetParam());
  const bool swapKind = std::get<1>(GetParam());
  const uint32_t w = 203, h = 40;
  FbPtr fb(swapKind ? NewSwapFrameBuffer(w, h, c.bpp, 4, 0x10000) : NewMemoryFrameBuffer(w, h, c.bpp, 4));
  ASSERT_TRUE(fb);
  uint32_t rb = fb->GetLineByteWidth();
  std::vector<uint8_t> image(static_cast<size_t>(rb) * h);
  Pattern(c.rect.left * 31 + c.bpp).Fill(image.data(), image.size());
  WriteRows(fb.get(), image, rb, false);
  uint32_t flag = fb->AllocTempBuf(w, 8);  // 0 for memory; +4 is asked for anyway below
  (void)flag;
  const VKR_RECT& r = c.rect;
  uint64_t rowBits = static_cast<uint64_t>(r.right - r.left) * c.bpp;
  uint32_t span = static_cast<uint32_t>((rowBits + 7) / 8);

  // Read: first pixel in bit 7, trailing bits of the last byte clear.
  DBitsData b = {};
  ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF, &b), 0u);
  EXPECT_EQ(b.bitOffset, 0u);
  EXPECT_EQ(BlockBits(b, c.bpp), ReferenceBits(image, rb, r, c.bpp));
  if (rowBits % 8) {
    for (int32_t y = 0; y < r.bottom - r.top; ++y) {
      // The mask covers the unused low bits of the last byte: 2 bits in use give 0xFF >> 2 = 0x3F,
      // which must be clear.
      EXPECT_EQ(b.bits[static_cast<ptrdiff_t>(y) * b.stride + span - 1] & (0xFFu >> (rowBits % 8)), 0u);
    }
  }
  ASSERT_EQ(fb->UnlockRect(&b), 0u);

  // Write-only: the delivered rows are filled whole, trailing bits included;
  // only the block's pixels may change.
  ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_WRITE | VKR_ACCESS_TEMPBUF, &b), 0u);
  Pattern fill(99);
  for (int32_t y = 0; y < r.bottom - r.top; ++y) {
    uint8_t* row = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
    fill.Fill(row, span);
    // Sets the unused low bits on purpose, so that a write-back that copies whole bytes would
    // change the pixels to the right of the block. When the row fills its last byte, the shift by
    // 8 gives 0 and nothing is set.
    row[span - 1] |= static_cast<uint8_t>(0xFFu >> (rowBits % 8 ? rowBits % 8 : 8));
    // The reference takes over just the rowBits pixels of the block and keeps its other bits,
    // which is what the store must look like after the unlock.
    for (uint64_t i = 0; i < rowBits; ++i)
      SetBitAt(image.data() + static_cast<size_t>(r.top + y) * rb,
               static_cast<uint64_t>(r.left) * c.bpp + i, BitAt(row, i));
  }
  ASSERT_EQ(fb->UnlockRect(&b), 0u);
  ExpectRows(fb.get(), image, rb);

  // Direct locks of a memory frame buffer point into the store.
  if (!swapKind) {
    DBitsData row0 = {}, block = {};
    uint32_t st;
    // The row lock supplies the address of the row's first pixel, from which the block's address
    // and bit offset are derived. Both locks are held at the same time, hence the count of 2.
    uint8_t* top = fb->LockRow(static_cast<uint32_t>(r.top), VKR_ACCESS_READ, &row0, &st);
    ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READ, &block), 0u);
    EXPECT_EQ(block.bits, top + (static_cast<uint64_t>(r.left) * c.bpp) / 8);
    EXPECT_EQ(block.bitOffset, (static_cast<uint32_t>(r.left) * c.bpp) % 8);
    EXPECT_EQ(block.stride, static_cast<int32_t>(rb));
    EXPECT_EQ(fb->GetLockedBlocksCount(), 2u);
    fb->UnlockRect(&block);
    fb->UnlockRow(&row0);
  }
  fb->FreeTempBuf();
}

INSTANTIATE_TEST_SUITE_P(Cases, SubByteBlocks,
                         ::testing::Combine(::testing::ValuesIn(kBitCases), ::testing::Bool()));

// With the caller-buffer flag, the descriptor is also an input: bits and stride must describe the
// caller's rows before LockRect is called.
TEST(FrameBufferCallerMemory, DeliveredIntoAndTakenFromCallerRows) {
  for (bool swapKind : {false, true}) {
    const uint32_t w = 100, h = 30;
    FbPtr fb(swapKind ? NewSwapFrameBuffer(w, h, 1, 4, 0x10000) : NewMemoryFrameBuffer(w, h, 1, 4));
    ASSERT_TRUE(fb);
    uint32_t rb = fb->GetLineByteWidth();
    std::vector<uint8_t> image(static_cast<size_t>(rb) * h);
    Pattern(5).Fill(image.data(), image.size());
    WriteRows(fb.get(), image, rb, false);
    const VKR_RECT r = {13, 4, 50, 9};  // 37 pixels: 5 bytes a row
    // Five rows with a stride of 6 for a span of 5 bytes leave one spare byte per row; the value
    // 0xEE makes a write into that gap visible.
    std::vector<uint8_t> mine(6 * 5, 0xEE);
    DBitsData b = {};
    b.bits = mine.data();
    b.stride = 6;
    ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF | VKR_ACCESS_CALLERBUF, &b), 0u);
    EXPECT_EQ(b.bits, mine.data());
    EXPECT_EQ(BlockBits(b, 1), ReferenceBits(image, rb, r, 1));
    EXPECT_EQ(mine[5], 0xEE);  // beyond the span: untouched
    ASSERT_EQ(fb->UnlockRect(&b), 0u);

    // The data is in place before the write lock and is not touched during it, so the unlock must
    // take the caller's rows as they are. The ones beyond pixel 37 of each row must not reach the
    // page.
    for (uint8_t& v : mine) v = 0xFF;
    b.bits = mine.data();
    b.stride = 6;
    ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_WRITE | VKR_ACCESS_TEMPBUF | VKR_ACCESS_CALLERBUF, &b), 0u);
    ASSERT_EQ(fb->UnlockRect(&b), 0u);
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) SetBitAt(image.data() + static_cast<size_t>(y) * rb, static_cast<uint64_t>(x), 1);
    ExpectRows(fb.get(), image, rb);

    // A caller stride shorter than the block's rows, or no memory: refused.
    b.bits = mine.data();
    // 37 pixels need 5 bytes, so with a stride of 4 the rows would overlap.
    b.stride = 4;
    EXPECT_EQ(fb->LockRect(&r, VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF | VKR_ACCESS_CALLERBUF, &b), kInvalid);
    b.bits = nullptr;
    b.stride = 6;
    EXPECT_EQ(fb->LockRect(&r, VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF | VKR_ACCESS_CALLERBUF, &b), kInvalid);
  }
}

// ---- caller memory frame buffers -----------------------------------------

TEST(UserMemFrameBuffer, NegativeStepAddressesBottomUpRows) {
  const uint32_t w = 3, h = 5;
  const int32_t step = 12;  // 9 bytes of pixels, DIB padding
  std::vector<uint8_t> dib(static_cast<size_t>(step) * h, 0);
  // Page row 0 is the last 12 bytes of the vector, at offset 48.
  uint8_t* row0 = dib.data() + static_cast<size_t>(step) * (h - 1);
  DFrameBuffer* raw = nullptr;
  ASSERT_EQ(DUserMemFrameBuffer_New(w, h, 24, -step, row0, &raw), 0u);
  FbPtr fb(raw);
  EXPECT_EQ(fb->GetLineByteWidth(), 12u);
  EXPECT_EQ(fb->GetAlign(), 4u);
  EXPECT_EQ(fb->GetType(), VKR_FB_MEMORY);
  // The rows belong to the caller, so the frame buffer cannot be given a store of its own.
  EXPECT_EQ(fb->InitStore(3, 5, 24, 4), kWrongState);

  DBitsData b = {};
  uint32_t st;
  uint8_t* p = fb->LockRow(0, VKR_ACCESS_WRITE, &b, &st);
  ASSERT_EQ(p, row0);
  memset(p, 0xAB, 9);
  fb->UnlockRow(&b);
  EXPECT_EQ(dib[static_cast<size_t>(step) * (h - 1)], 0xAB);
  EXPECT_EQ(dib[0], 0);

  VKR_RECT r = {1, 1, 3, 4};
  ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READWRITE, &b), 0u);
  EXPECT_EQ(b.stride, -step);
  // The block starts at row 1, pixel 1: one step down in memory and 3 bytes in.
  EXPECT_EQ(b.bits, row0 - step + 3);
  b.bits[2 * b.stride] = 0x5A;  // row 3, pixel 1
  fb->UnlockRect(&b);
  // Row 2 of the block is page row 3, stored at 12 * (5 - 1 - 3) + 3 = 15.
  EXPECT_EQ(dib[static_cast<size_t>(step) * (h - 1 - 3) + 3], 0x5A);

  // Through the temporary buffer the rows come top row first.
  ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF, &b), 0u);
  EXPECT_GT(b.stride, 0);
  EXPECT_EQ(b.bits[2 * b.stride], 0x5A);
  fb->UnlockRect(&b);

  struct BadCase {
    uint32_t w, h, bpp;
    int32_t step;
    bool row;
  };
  // In turn: a step of 8 below the 9 bytes of a row, no rows, zero width, zero height, an
  // unsupported depth, and INT32_MIN, whose magnitude does not fit an int32_t.
  const BadCase bad[] = {{3, 5, 24, -8, true}, {3, 5, 24, 12, false}, {0, 5, 24, 12, true},
                         {3, 0, 24, 12, true}, {3, 5, 12, 12, true}, {3, 5, 24, INT32_MIN, true}};
  for (const BadCase& c : bad) {
    // A non-null start value shows that a refused call resets the output pointer; it is not
    // dereferenced.
    DFrameBuffer* out = reinterpret_cast<DFrameBuffer*>(1);
    EXPECT_EQ(DUserMemFrameBuffer_New(c.w, c.h, c.bpp, c.step, c.row ? row0 : nullptr, &out), kInvalid);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(DUserMemFrameBuffer_New(3, 5, 24, 12, row0, nullptr), kInvalid);
}

// ---- swap files --------------------------------------------------------------

TEST(MappedFrameBuffer, SwapFileLivesAsLongAsTheFrameBuffer) {
  WString first = NewTempFile(T16("vkr"));
  WString second = NewTempFile(T16("vkr"));
  DFrameBuffer* fb = DMappedFrameBuffer_New();
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->GetFilePath(), nullptr);
  EXPECT_EQ(fb->InitStore(10, 10, 8, 4), kWrongState);  // no swap file yet
  // A view size of 100 is accepted although it is far below 0x10000.
  ASSERT_EQ(DMappedFrameBuffer_Init(fb, first.c_str(), 100), 0u);
  // Binding another file removes the first.
  ASSERT_EQ(DMappedFrameBuffer_Init(fb, second.c_str(), 0x10000), 0u);
  EXPECT_FALSE(FileExists(first));
  ASSERT_EQ(fb->InitStore(500, 500, 32, 4), 0u);
  EXPECT_EQ(WString(fb->GetFilePath()), second);
  VkrFile f = nullptr;
  ASSERT_EQ(VkrFileOpen(second.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ, &f), 0u);
  int64_t size = 0;
  EXPECT_EQ(VkrFileGetSize(f, &size), 0u);
  // 500 rows of 2000 bytes need no padding, so the file is exactly 1000000 bytes long.
  EXPECT_EQ(size, 500 * 500 * 4);
  VkrFileClose(f);
  // Rebinding with a store is refused.
  EXPECT_EQ(DMappedFrameBuffer_Init(fb, first.c_str(), 0x10000), kWrongState);
  // A new store reads as zeros.
  DBitsData b = {};
  uint32_t st;
  uint8_t* row = fb->LockRow(499, VKR_ACCESS_READ, &b, &st);
  ASSERT_NE(row, nullptr);
  // Checks the first and the last byte of the last row, the end of the file.
  EXPECT_EQ(row[0] | row[1999], 0);
  fb->UnlockRow(&b);
  fb->Release();
  EXPECT_FALSE(FileExists(second));

  // Released before a store was made.
  WString third = NewTempFile(T16("vkr"));
  fb = DMappedFrameBuffer_New();
  ASSERT_EQ(DMappedFrameBuffer_Init(fb, third.c_str(), 0x10000), 0u);
  fb->Release();
  EXPECT_FALSE(FileExists(third));
}

TEST(MappedFrameBuffer, InitRefusals) {
  FbPtr mem(DMemFrameBuffer_New());
  FbPtr swap(DMappedFrameBuffer_New());
  WString path = NewTempFile(T16("vkr"));
  EXPECT_EQ(DMappedFrameBuffer_Init(mem.get(), path.c_str(), 0x10000), kInvalid);
  EXPECT_EQ(DMappedFrameBuffer_Init(nullptr, path.c_str(), 0x10000), kInvalid);
  EXPECT_EQ(DMappedFrameBuffer_Init(swap.get(), nullptr, 0x10000), kInvalid);
  EXPECT_EQ(DMappedFrameBuffer_Init(swap.get(), T16(""), 0x10000), kInvalid);
  WString missing = TempFolder() + T16("no-such-folder-vkr") + VkrPathSeparator() + T16("x.tmp");
  EXPECT_EQ(DMappedFrameBuffer_Init(swap.get(), missing.c_str(), 0x10000), 0x83F40003u);
  // Each binding above was refused, so no frame buffer owns this file and the test has to delete
  // it.
  VkrDeleteFile(path.c_str());
}

// ---- geometry and lock bookkeeping -------------------------------------------

TEST(FrameBufferGeometry, SizeArithmetic) {
  struct Case {
    uint32_t width, bpp, align;
    uint32_t status, rowBytes;
  };
  // Nine 1-bit pixels take 2 bytes, or 4 at alignment 4. The limits are tried from both sides:
  // 0x1FFFFFFF pixels of 32 bits give 0x7FFFFFFC bytes, while one pixel more reaches 0x80000000
  // and is refused. Alignment 4096 passes; 3, 0 and 8192 do not.
  const Case cases[] = {
      {1, 1, 1, 0, 1},          {9, 1, 1, 0, 2},          {9, 1, 4, 0, 4},
      {3, 24, 4, 0, 12},        {5, 4, 2, 0, 4},          {1000, 32, 4096, 0, 4096},
      {0x7FFFFFFF, 1, 1, 0, 0x10000000}, {0x1FFFFFFF, 32, 4, 0, 0x7FFFFFFC},
      {0x20000000, 32, 1, kInvalid, 0},   {0x80000000u, 1, 1, kInvalid, 0},
      {0, 8, 1, kInvalid, 0},   {10, 3, 1, kInvalid, 0},  {10, 8, 3, kInvalid, 0},
      {10, 8, 0, kInvalid, 0},  {10, 8, 8192, kInvalid, 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows that a refusal writes 0 to the result instead of leaving it alone.
    uint32_t rb = 77;
    EXPECT_EQ(VkrRowBytes(c.width, c.bpp, c.align, &rb), c.status) << c.width << " " << c.bpp;
    EXPECT_EQ(rb, c.rowBytes) << c.width << " " << c.bpp;
  }
  uint64_t total = 1;
  uint32_t rb = 0;
  EXPECT_EQ(VkrCheckedSize(0x1FFFFFFF, 0x7FFFFFFF, 32, 4, &rb, &total), 0u);
  EXPECT_EQ(total, uint64_t{0x7FFFFFFC} * 0x7FFFFFFF);
  EXPECT_EQ(VkrCheckedSize(10, 0, 8, 1, &rb, &total), kInvalid);
  EXPECT_EQ(total, 0u);
  uint64_t p = 0;
  // The product must stay below 2^63: 2^32 * 2^31 is refused, while 2^32 * (2^31 - 1) just passes.
  EXPECT_EQ(VkrCheckedMul(uint64_t{1} << 32, uint64_t{1} << 31, &p), kInvalid);
  EXPECT_EQ(VkrCheckedMul(uint64_t{1} << 32, (uint64_t{1} << 31) - 1, &p), 0u);

  // InitStore refuses the same geometry, and a memory store that cannot be
  // had is out of memory, leaving the frame buffer empty.
  FbPtr fb(DMemFrameBuffer_New());
  EXPECT_EQ(fb->InitStore(10, 10, 3, 4), kInvalid);
  // This geometry passes the arithmetic, but close to 2^62 bytes cannot be allocated, so the
  // status differs from that of bad geometry.
  EXPECT_EQ(fb->InitStore(0x7FFFFFFF, 0x7FFFFFFF, 8, 1), kNoMemory);
  EXPECT_EQ(fb->GetWidth(), 0u);
  // The refusals above must leave the object usable: 10 bytes a row become 12 at alignment 4.
  ASSERT_EQ(fb->InitStore(10, 10, 8, 4), 0u);
  EXPECT_EQ(fb->GetLineByteWidth(), 12u);
  EXPECT_EQ(fb->GetAlign(), 4u);
}

TEST(FrameBufferLocks, BookkeepingAndRefusals) {
  for (bool swapKind : {false, true}) {
    FbPtr fb(swapKind ? NewSwapFrameBuffer(40, 20, 8, 4, 0x10000) : NewMemoryFrameBuffer(40, 20, 8, 4));
    FbPtr other(NewMemoryFrameBuffer(40, 20, 8, 4));
    ASSERT_TRUE(fb && other);
    DBitsData top = {}, bottom = {};
    uint32_t st;
    ASSERT_NE(fb->LockRow(0, VKR_ACCESS_READWRITE, &top, &st), nullptr);
    ASSERT_NE(fb->LockRow(19, VKR_ACCESS_READWRITE, &bottom, &st), nullptr);
    EXPECT_EQ(fb->GetLockedBlocksCount(), 2u);
    // Replacing the store would leave the two held descriptors pointing at freed memory, so it is
    // refused until both are unlocked.
    EXPECT_EQ(fb->InitStore(40, 20, 8, 4), kWrongState);
    top.bits[0] = 1;
    bottom.bits[0] = 2;
    // The refused unlock must not disturb the descriptor, since the owner ends the same lock right
    // after.
    EXPECT_EQ(other->UnlockRect(&top), kInvalid);  // not the other's lock
    EXPECT_EQ(fb->UnlockRow(&top), 0u);
    EXPECT_EQ(fb->UnlockRow(&top), kInvalid);  // already ended
    EXPECT_EQ(fb->UnlockRow(&bottom), 0u);
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0u);
    EXPECT_EQ(fb->UnlockRect(nullptr), kInvalid);

    struct Bad {
      VKR_RECT r;
      uint32_t access;
    };
    // The first five break the rectangle on a 40 x 20 page: negative left, zero width, right 41,
    // bottom 21, left beyond right. The others use a valid pixel with access values that must be
    // refused, among them 0, which asks for neither reading nor writing.
    const Bad bad[] = {
        {{-1, 0, 1, 1}, 1}, {{0, 0, 0, 1}, 1},   {{0, 0, 41, 1}, 1}, {{0, 19, 1, 21}, 1},
        {{5, 5, 4, 6}, 1},  {{0, 0, 1, 1}, 0},   {{0, 0, 1, 1}, 4},  {{0, 0, 1, 1}, 1 | 8},
        {{0, 0, 1, 1}, 16 | 1}, {{0, 0, 1, 1}, 0x100 | 3},
    };
    for (const Bad& c : bad) {
      DBitsData b = {};
      EXPECT_EQ(fb->LockRect(&c.r, c.access, &b), kInvalid) << c.r.left << " " << c.access;
      // A refused lock leaves no pointer behind that a caller might use.
      EXPECT_EQ(b.bits, nullptr);
    }
    DBitsData b = {};
    EXPECT_EQ(fb->LockRect(nullptr, 1, &b), kInvalid);
    EXPECT_EQ(fb->LockRow(20, 1, &b, &st), nullptr);
    EXPECT_EQ(st, kInvalid);
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0u);

    // FreeStore ends the locks; their descriptors are then refused.
    ASSERT_NE(fb->LockRow(3, VKR_ACCESS_READ, &b, &st), nullptr);
    // No unlock comes first: FreeStore itself drops the lock count to 0, and without a store a new
    // LockRow fails.
    fb->FreeStore();
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0u);
    EXPECT_EQ(fb->UnlockRow(&b), kInvalid);
    EXPECT_EQ(fb->LockRow(0, VKR_ACCESS_READ, &b, &st), nullptr);
  }
}

// Marks the first and last byte of each row while all twelve are held, then reads them through the
// held pointers and again through new locks. A view unmapped while in use fails the first pass,
// lost data the second.
TEST(FrameBufferLocks, ManyBlocksHeldAcrossViews) {
  // Rows of 20000 bytes: every fourth row lies in another view, so twelve
  // rows held at once keep more views mapped than are cached.
  FbPtr fb(NewSwapFrameBuffer(5000, 48, 32, 4, 0x10000));
  ASSERT_TRUE(fb);
  DBitsData held[12] = {};
  uint32_t st;
  for (uint32_t i = 0; i < 12; ++i) {
    // Locked rows are 80000 bytes apart, more than the 65536 of a view.
    uint8_t* row = fb->LockRow(i * 4, VKR_ACCESS_READWRITE, &held[i], &st);
    ASSERT_NE(row, nullptr) << st;
    row[0] = static_cast<uint8_t>(i + 1);
    row[19999] = static_cast<uint8_t>(i + 101);
  }
  EXPECT_EQ(fb->GetLockedBlocksCount(), 12u);
  for (uint32_t i = 0; i < 12; ++i) {  // still addressable after the others
    EXPECT_EQ(held[i].bits[0], i + 1);
    EXPECT_EQ(fb->UnlockRow(&held[i]), 0u);
  }
  for (uint32_t i = 0; i < 12; ++i) {
    DBitsData b = {};
    uint8_t* row = fb->LockRow(i * 4, VKR_ACCESS_READ, &b, &st);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], i + 1);
    EXPECT_EQ(row[19999], i + 101);
    fb->UnlockRow(&b);
  }
}

// ---- fault injection --------------------------------------------------------

TEST(FrameBufferFaults, StoreFailureIsOutOfMemory) {
  FbPtr fb(DMemFrameBuffer_New());
  ASSERT_TRUE(fb);
  // Arming with 1 makes the next counted request fail, and 0 switches the injection off again. It
  // must be off before the calls that are expected to succeed.
  VkrFaultArm(1);
  EXPECT_EQ(fb->InitStore(100, 100, 24, 4), kNoMemory);
  VkrFaultArm(0);
  EXPECT_EQ(fb->GetWidth(), 0u);
  EXPECT_EQ(fb->InitStore(100, 100, 24, 4), 0u);
  // A failed re-init keeps the old store.
  VkrFaultArm(1);
  EXPECT_EQ(fb->InitStore(50, 50, 8, 4), kNoMemory);
  VkrFaultArm(0);
  // The old width shows that the new store is obtained before the old one is given up.
  EXPECT_EQ(fb->GetWidth(), 100u);
}

// Every allocation of a typical sequence fails once in turn; nothing crashes
// and nothing leaks (the sanitizer build checks the latter).
void Scenario() {
  // Failures are expected here, so results steer the flow instead of being asserted. Either
  // pointer may be null.
  DFrameBuffer* mem = DMemFrameBuffer_New();
  DFrameBuffer* swap = DMappedFrameBuffer_New();
  WString path = NewTempFile(T16("vkr"));
  if (swap && DMappedFrameBuffer_Init(swap, path.c_str(), 0x10000) == 0 &&
      swap->InitStore(3000, 60, 24, 4) == 0 && mem && mem->InitStore(3000, 60, 24, 4) == 0) {
    // When this allocation is the one that fails, the scenario carries on and uses whatever flag
    // came back.
    uint32_t flag = swap->AllocTempBuf(100, 10);
    DBitsData a = {}, b = {}, c = {};
    VKR_RECT r = {10, 20, 110, 30};
    uint32_t sa = swap->LockRect(&r, 3 | flag, &a);
    uint32_t sb = swap->LockRect(&r, 3 | flag, &b);  // the buffer is taken: one of its own
    // The 60 rows spread over 60 * 9000 = 540000 bytes, though the block itself is just 7 pixels
    // wide.
    VKR_RECT tall = {0, 0, 7, 60};                    // no view holds it: copied
    uint32_t sc = swap->LockRect(&tall, 1, &c);
    // A descriptor is given back just when its own lock succeeded; each of the three can fail on
    // its own.
    if (sa == 0) swap->UnlockRect(&a);
    if (sb == 0) swap->UnlockRect(&b);
    if (sc == 0) swap->UnlockRect(&c);
    swap->Copy(mem, nullptr, 0);
    mem->Copy(swap, nullptr, 0);
    swap->FreeTempBuf();
  }
  if (mem) mem->Release();
  if (swap) swap->Release();
  // Needed when the file was never bound to the swap frame buffer, for example because creating
  // that object failed.
  VkrDeleteFile(path.c_str());
}

TEST(FrameBufferFaults, EveryAllocationFailureIsHandled) {
  // Arming with the largest count lets the scenario run through without reaching a failure while
  // its requests are counted. The count is read before the injection is switched off.
  VkrFaultArm(0xFFFFFFFFu);
  Scenario();
  uint32_t requests = VkrFaultRequests();
  VkrFaultArm(0);
  // Guards against an empty loop: if requests were not counted, the test would otherwise pass
  // without injecting anything.
  ASSERT_GT(requests, 5u);
  for (uint32_t k = 1; k <= requests; ++k) {
    // Run k fails the k-th request. The scenario starts from new objects each time, so one run's
    // failure does not carry over into the next.
    VkrFaultArm(k);
    Scenario();
    VkrFaultArm(0);
  }
}

}  // namespace
