// Helpers of the BMP tests: crafted files, memory streams, and the module's
// slots driven through the registry records the way the loader and the
// saver drive them.
#ifndef VKR_TESTS_BMP_TEST_UTIL_H
#define VKR_TESTS_BMP_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/page.h"
#include "core/page_life.h"
#include "core/parameter_set.h"
#include "core/runtime/progress.h"
#include "core/swap.h"
#include "formats/bmp/bmp_module.h"
#include "formats/registry.h"
#include "vkrsdk30.h"

namespace bmptest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline uint32_t Get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// A BMP file: headers, palette, optional masks, pixel data.
struct BmpLayout {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint32_t planes = 1;
  uint32_t bits = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  int32_t ppmX = 0, ppmY = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB each; 3 bytes for core and OS/2 entries when paletteEntryBytes == 3
  uint32_t paletteEntryBytes = 4;
  std::vector<uint32_t> masks;  // written at offset 54 (inside a long header or after a 40-byte one)
  Bytes pixels;                 // the pixel data as stored
  int64_t dataOffset = -1;      // -1: right after palette / masks
};

inline Bytes MakeBmp(const BmpLayout& s) {
  Bytes f(14, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 14, s.headerSize);
  if (s.headerSize == 12) {
    Put16(f, 18, uint32_t(s.width));
    Put16(f, 20, uint32_t(s.height));
    Put16(f, 22, s.planes);
    Put16(f, 24, s.bits);
  } else {
    f.resize(14 + s.headerSize, 0);
    Put32(f, 18, uint32_t(s.width));
    Put32(f, 22, uint32_t(s.height));
    Put16(f, 26, s.planes);
    Put16(f, 28, s.bits);
    Put32(f, 30, s.compression);
    Put32(f, 38, uint32_t(s.ppmX));
    Put32(f, 42, uint32_t(s.ppmY));
    Put32(f, 46, s.colorsUsed);
  }
  if (!s.masks.empty()) {
    if (f.size() < 54 + 4 * s.masks.size()) f.resize(54 + 4 * s.masks.size(), 0);
    for (size_t i = 0; i < s.masks.size(); ++i) Put32(f, 54 + 4 * i, s.masks[i]);
  }
  for (uint32_t c : s.palette) {
    f.push_back(uint8_t(c));
    f.push_back(uint8_t(c >> 8));
    f.push_back(uint8_t(c >> 16));
    if (s.paletteEntryBytes == 4) f.push_back(0);
  }
  // The pixels go where the offset says (right after the palette when it
  // is -1 or 0); the field holds the offset as given.
  const uint32_t place = s.dataOffset > 0 ? uint32_t(s.dataOffset) : uint32_t(f.size());
  f.resize(place, 0);
  Put32(f, 10, s.dataOffset >= 0 ? uint32_t(s.dataOffset) : place);
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  Put32(f, 2, uint32_t(f.size()));
  return f;
}

// A memory stream over bytes (the bytes must outlive it).  For writing,
// give a capacity: the stream's data size starts at 0.
class MemStream {
 public:
  explicit MemStream(Bytes& bytes, uint32_t access = VKR_ACCESS_READ) {
    EXPECT_GE(DFixedMemoryBlock_Create(&s_, bytes.empty() ? &dummy_ : bytes.data(), bytes.size(), access), 0);
  }
  ~MemStream() {
    if (s_) s_->Release();
  }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  DSIO* get() const { return s_; }
  DSIO* operator->() const { return s_; }

 private:
  DSIO* s_ = nullptr;
  uint8_t dummy_ = 0;
};

// An output stream of up to capacity bytes; Data() is what was written.
class OutStream {
 public:
  explicit OutStream(size_t capacity = 1 << 20) : store_(capacity, 0xCD) {
    EXPECT_GE(DFixedMemoryBlock_Create(&s_, store_.data(), store_.size(), VKR_ACCESS_READWRITE), 0);
    EXPECT_EQ(0u, s_->SetDataSize(0));
  }
  ~OutStream() {
    if (s_) s_->Release();
  }
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  DSIO* get() const { return s_; }
  Bytes Data() const { return Bytes(store_.begin(), store_.begin() + size_t(s_->GetDataSize())); }

 private:
  Bytes store_;
  DSIO* s_ = nullptr;
};

inline const FormatFunctions& Bmp() { return *Formats().Functions(0); }

// A page record owned by the test.
struct PageHolder {
  PageRecord* page = nullptr;
  PageHolder() {
    uint32_t st = 0;
    page = PageRecordNew(&st);
  }
  ~PageHolder() {
    if (page) PageRecordFree(page);
  }
  PageHolder(const PageHolder&) = delete;
  PageHolder& operator=(const PageHolder&) = delete;
  PageDescriptor* d() const { return &page->d; }
  uint32_t Long(uint32_t id) const {
    uint32_t v = 0xDEADBEEF;
    return page->d.formatParams->GetLong(id, &v) == 0 ? v : 0xDEADBEEF;
  }
  bool Has(uint32_t id) const { return page->d.formatParams->GetType(id, nullptr) == 0; }
  uint32_t Width() const { return PageWidth(&page->d); }
  uint32_t Height() const { return PageHeight(&page->d); }
  // Bytes of row y (the page row's payload).
  Bytes Row(uint32_t y) const {
    DFrameBuffer* fb = page->d.frameBuffer;
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = 0;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    EXPECT_NE(nullptr, p);
    if (!p) return {};
    Bytes out(p, p + (size_t(fb->GetWidth()) * fb->GetBPP() + 7) / 8);
    fb->UnlockRow(&bits);
    return out;
  }
  void SetRow(uint32_t y, const Bytes& row) const {
    DFrameBuffer* fb = page->d.frameBuffer;
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = 0;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
    ASSERT_NE(nullptr, p);
    memcpy(p, row.data(), row.size());
    fb->UnlockRow(&bits);
  }
  // Gives the page a frame buffer for its header.
  uint32_t MakeFrameBuffer() const {
    uint32_t st = 0;
    DFrameBuffer* fb = CreatePageFrameBuffer(page, Width(), Height(), PageBpp(&page->d), 4, &st);
    if (fb) {
      if (page->d.frameBuffer) page->d.frameBuffer->Release();
      page->d.frameBuffer = fb;
    }
    return st;
  }
};

// A page made the way the loader makes it: pixel format, size, palette and
// parameters from GetPageInfo, pixels from DecodePage.
struct Loaded {
  uint32_t infoStatus = 0xFFFFFFFFu;    // GetPageInfo
  uint32_t decodeStatus = 0xFFFFFFFFu;  // DecodePage (not run when the header failed)
  PageHolder page;
};

inline void LoadBmp(const Bytes& file, Loaded* out, DCallback* progress = nullptr, bool decode = true) {
  Bytes copy = file;
  MemStream stream(copy);
  const FormatFunctions& f = Bmp();
  void* h = nullptr;
  ASSERT_EQ(0u, f.Open(VKR_FMT_OPEN_READ, &h));
  uint32_t count = 0;
  EXPECT_EQ(1u, f.GetPageCount(h, stream.get(), &count));
  EXPECT_EQ(1u, count);
  ASSERT_GE(stream->Seek(0, VKR_SEEK_SET), 0);
  out->infoStatus = f.GetPageInfo(h, 0, stream.get(), out->page.d());
  if (!VKR_FAILED(out->infoStatus) && decode) {
    ASSERT_EQ(0u, out->page.MakeFrameBuffer());
    StepList steps;
    DCallbackImpl quiet;
    out->decodeStatus = f.DecodePage(h, 0, stream.get(), out->page.d(), &steps, progress ? progress : &quiet);
    EXPECT_EQ(0u, steps.GetCount());
  }
  EXPECT_EQ(0u, f.Close(h));
}

// Progress that asks to stop at the given tick.
class StopAt : public DCallbackImpl {
 public:
  explicit StopAt(uint32_t tick) : stopAt_(tick) {}
  int VKR_CALL Tick(uint32_t step) override { return ++ticks_ >= stopAt_ ? 0 : 1; }
  uint32_t ticks() const { return ticks_; }

 private:
  uint32_t stopAt_;
  uint32_t ticks_ = 0;
};

// Row source over a page's frame buffer, top row first (the prepared page
// already holds the target format).
struct PageRows {
  PageRecord* page;
  uint32_t next = 0;
  static uint32_t VKR_CALL Fill(uint8_t* row, void* context) {
    PageRows* r = static_cast<PageRows*>(context);
    DFrameBuffer* fb = r->page->d.frameBuffer;
    DBitsData bits;
    memset(&bits, 0, sizeof bits);
    uint32_t st = 0;
    uint8_t* p = fb->LockRow(r->next++, VKR_ACCESS_READ, &bits, &st);
    if (!p) return st;
    memcpy(row, p, (size_t(fb->GetWidth()) * fb->GetBPP() + 7) / 8);
    return fb->UnlockRow(&bits);
  }
};

// Writes a page through WritePages with the page itself as the prepared
// descriptor (its format already the target) and a row source over it.
// wholePage: hand the frame buffer instead of a row source.
inline uint32_t WritePage(PageRecord* page, OutStream& out, bool wholePage = false,
                          DCallback* progress = nullptr) {
  const FormatFunctions& f = Bmp();
  void* h = nullptr;
  EXPECT_EQ(0u, f.Open(VKR_FMT_OPEN_WRITE, &h));
  PageRows rows{page};
  PageDescriptor* prepared[1] = {&page->d};
  FMT_RowSourceProc sources[1] = {wholePage ? nullptr : &PageRows::Fill};
  void* contexts[1] = {&rows};
  DCallbackImpl quiet;
  uint32_t st = f.WritePages(h, out.get(), prepared, sources, contexts, 1, progress ? progress : &quiet);
  EXPECT_EQ(0u, f.Close(h));
  return st;
}

// Stored row bytes of a BMP row.
inline uint32_t Stride(uint32_t width, uint32_t bits) { return ((width * bits + 31) / 32) * 4; }

}  // namespace bmptest

#endif
