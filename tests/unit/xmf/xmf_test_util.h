// Shared by the metafile tests: metafiles made with GDI in the tests
// themselves (enhanced, standard, placeable), record surgery on their bytes,
// loading from memory and reading pixels back.
#ifndef VKR_TESTS_UNIT_XMF_XMF_TEST_UTIL_H
#define VKR_TESTS_UNIT_XMF_XMF_TEST_UTIL_H

#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/page.h"
#include "core/page_life.h"
#include "formats/xmf/check/metafile_check.h"
#include "formats/xmf/vector_page.h"
#include "formats/xmf/xmf_module.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace xmft {

using Bytes = std::vector<uint8_t>;

inline uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
inline void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
inline uint32_t Get16(const Bytes& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8); }
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// ---- making metafiles ------------------------------------------------------------

inline Bytes EmfBytes(HENHMETAFILE emf) {
  Bytes out(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(out.size()), out.data());
  DeleteEnhMetaFile(emf);
  return out;
}

// An enhanced metafile drawn by draw (reference: the screen, frame from the
// drawing's bounds); description may be null.
inline Bytes MakeEmf(const std::function<void(HDC)>& draw, const wchar_t* description = nullptr) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, description);
  draw(dc);
  return EmfBytes(CloseEnhMetaFile(dc));
}

inline Bytes MakeWmf(const std::function<void(HDC)>& draw) {
  HDC dc = CreateMetaFileW(nullptr);
  draw(dc);
  HMETAFILE wmf = CloseMetaFile(dc);
  Bytes out(GetMetaFileBitsEx(wmf, 0, nullptr));
  GetMetaFileBitsEx(wmf, UINT(out.size()), out.data());
  DeleteMetaFile(wmf);
  return out;
}

// The 22-byte placeable header (written by hand) in front of a standard
// metafile.
inline Bytes Placeable(const Bytes& wmf, int16_t left, int16_t top, int16_t right, int16_t bottom,
                       uint16_t unitsPerInch = 96) {
  Bytes out;
  out.reserve(22 + wmf.size());
  out.resize(22, 0);
  Put32(out, 0, kPlaceableKey);
  Put16(out, 6, uint16_t(left));
  Put16(out, 8, uint16_t(top));
  Put16(out, 10, uint16_t(right));
  Put16(out, 12, uint16_t(bottom));
  Put16(out, 14, unitsPerInch);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum = uint16_t(sum ^ Get16(out, i));
  Put16(out, 20, sum);
  out.insert(out.end(), wmf.begin(), wmf.end());
  return out;
}

// Brush and pen of one colour; restores the old ones when it goes.
class Paint {
 public:
  Paint(HDC dc, COLORREF colour) : dc_(dc) {
    brush_ = CreateSolidBrush(colour);
    pen_ = CreatePen(PS_SOLID, 1, colour);
    oldBrush_ = SelectObject(dc, brush_);
    oldPen_ = SelectObject(dc, pen_);
  }
  ~Paint() {
    SelectObject(dc_, oldBrush_);
    SelectObject(dc_, oldPen_);
    DeleteObject(brush_);
    DeleteObject(pen_);
  }

 private:
  HDC dc_;
  HGDIOBJ brush_, pen_, oldBrush_, oldPen_;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The test picture: 100 x 50 (corner pixels at (0, 0) and (99, 49) in blue)
// with a red rectangle from (30, 10) to (70, 40).
inline void DrawTestPicture(HDC dc) {
  SetPixelV(dc, 0, 0, kBlue);
  SetPixelV(dc, 99, 49, kBlue);
  Paint red(dc, kRed);
  Rectangle(dc, 30, 10, 70, 40);
}
// Sample points of the test picture: well inside the rectangle and well
// away from anything drawn.
constexpr int kInside[][2] = {{50, 25}, {34, 14}, {66, 36}};
constexpr int kOutside[][2] = {{10, 25}, {90, 25}, {50, 3}, {50, 46}};

// ---- records ------------------------------------------------------------------------

// Offsets of the records of an enhanced metafile, header first.
inline std::vector<size_t> EmfRecords(const Bytes& emf) {
  std::vector<size_t> at;
  for (size_t p = 0; p + 8 <= emf.size();) {
    at.push_back(p);
    const uint32_t size = Get32(emf, p + 4);
    if (Get32(emf, p) == 14 || size < 8) break;
    p += size;
  }
  return at;
}
// The first record of a type, or SIZE_MAX.
inline size_t FindEmfRecord(const Bytes& emf, uint32_t type) {
  for (size_t at : EmfRecords(emf))
    if (Get32(emf, at) == type) return at;
  return SIZE_MAX;
}
// Inserts a record (type, then the body) before the end-of-file record and
// keeps the header's sizes right.
inline Bytes InsertEmfRecord(Bytes emf, uint32_t type, const Bytes& body) {
  const std::vector<size_t> at = EmfRecords(emf);
  Bytes record(8, 0);
  Put32(record, 0, type);
  Put32(record, 4, uint32_t(8 + body.size()));
  record.insert(record.end(), body.begin(), body.end());
  emf.insert(emf.begin() + at.back(), record.begin(), record.end());
  Put32(emf, 48, uint32_t(emf.size()));
  Put32(emf, 52, Get32(emf, 52) + 1);
  return emf;
}

// Offsets of the records of a standard metafile (after its 18-byte header).
inline std::vector<size_t> WmfRecords(const Bytes& wmf) {
  std::vector<size_t> at;
  for (size_t p = 18; p + 6 <= wmf.size();) {
    at.push_back(p);
    const uint32_t words = Get32(wmf, p);
    if (Get16(wmf, p + 4) == 0 || words < 3) break;
    p += 2 * size_t(words);
  }
  return at;
}
inline size_t FindWmfRecord(const Bytes& wmf, uint32_t function) {
  for (size_t at : WmfRecords(wmf))
    if (Get16(wmf, at + 4) == function) return at;
  return SIZE_MAX;
}
// Inserts a record (function, then parameters of an even length) before the
// end-of-file record; file size and largest record follow.
inline Bytes InsertWmfRecord(Bytes wmf, uint32_t function, const Bytes& params) {
  const std::vector<size_t> at = WmfRecords(wmf);
  Bytes record(6, 0);
  const uint32_t words = uint32_t(3 + params.size() / 2);
  Put32(record, 0, words);
  Put16(record, 4, function);
  record.insert(record.end(), params.begin(), params.end());
  wmf.insert(wmf.begin() + at.back(), record.begin(), record.end());
  Put32(wmf, 6, uint32_t(wmf.size() / 2));
  if (Get32(wmf, 12) < words) Put32(wmf, 12, words);
  return wmf;
}

// ---- fuzz seeds ----------------------------------------------------------------------------

// With VKR_XMF_SEED_DIR set (a folder that exists), the metafiles the tests
// make and their malformed variants are also written there, named after
// what they are: the seeds of the metafile fuzz target's corpus
// (fuzz/corpus/metafile_check/; merged in with the target's -merge=1, which
// keeps the files that add coverage).
inline void KeepAsFuzzSeed(const Bytes& bytes, const std::string& what) {
  const char* folder = getenv("VKR_XMF_SEED_DIR");
  if (!folder || !folder[0]) return;
  std::string name = what;
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) c = '-';
  FILE* f = fopen((std::string(folder) + "/" + name + ".bin").c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// ---- reading through the module and the library ----------------------------------------

// A runtime stream over bytes (read only).
class ByteStream {
 public:
  explicit ByteStream(const Bytes& bytes) : bytes_(bytes) {
    DFixedMemoryBlock_Create(&stream_, bytes_.empty() ? nullptr : bytes_.data(), bytes_.size(), VKR_ACCESS_READ);
  }
  ~ByteStream() {
    if (stream_) stream_->Release();
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  DSIO* get() const { return stream_; }

 private:
  Bytes bytes_;
  DSIO* stream_ = nullptr;
};

// A page record the module describes (freed with the holder).
class DescribedPage {
 public:
  DescribedPage() {
    uint32_t st;
    page_ = PageRecordNew(&st);
    page_->vectorFunctions = &kVectorPageTable;
  }
  ~DescribedPage() { PageRecordFree(page_); }
  DescribedPage(const DescribedPage&) = delete;
  DescribedPage& operator=(const DescribedPage&) = delete;
  PageRecord* page() const { return page_; }
  PageDescriptor* d() const { return &page_->d; }

 private:
  PageRecord* page_ = nullptr;
};

// The status GetPageInfo gives for the bytes.
inline uint32_t Describe(FMT_GetPageInfoProc info, const Bytes& bytes, DescribedPage* into = nullptr) {
  ByteStream stream(bytes);
  DescribedPage local;
  DescribedPage* page = into ? into : &local;
  return info(nullptr, 0, stream.get(), page->d());
}

// An image loaded from bytes; the load's result in status.
class LoadedImage {
 public:
  explicit LoadedImage(const Bytes& bytes) : bytes_(bytes) {
    IMG_ImageCreateEmpty(&image_);
    status = IMG_ImageLoadFromMemory(image_, bytes_.data(), bytes_.size());
  }
  ~LoadedImage() { IMG_ImageDestroy(image_); }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  IMG_PAGE Page(int32_t index = 0) const {
    IMG_PAGE page = nullptr;
    IMG_ImageGetPage(image_, index, &page);
    return page;
  }
  IMG_IMAGE image() const { return image_; }
  uint32_t status = 0;

 private:
  Bytes bytes_;
  IMG_IMAGE image_ = nullptr;
};

inline PageRecord* Record(IMG_PAGE page) { return reinterpret_cast<PageRecord*>(page); }

// A vector page of width x height holding its own copy of the picture
// (caller destroys it with IMG_PageDestroy).
inline IMG_PAGE VectorPage(HENHMETAFILE picture, uint32_t width, uint32_t height) {
  uint32_t st;
  PageRecord* page = PageRecordNew(&st);
  page->d.pixelFormat = IMG_PF_VECTOR;
  page->d.bitmapInfo.biWidth = int32_t(width);
  page->d.bitmapInfo.biHeight = int32_t(height);
  page->d.enhMetafile = CopyEnhMetaFileW(picture, nullptr);
  page->vectorFunctions = &kVectorPageTable;
  return reinterpret_cast<IMG_PAGE>(page);
}

inline HENHMETAFILE EmfHandle(const Bytes& emf) { return SetEnhMetaFileBits(UINT(emf.size()), emf.data()); }

// Pixel value of IMG_PageGetPixel (COLORREF with alpha or index on top).
inline uint32_t Pixel(IMG_PAGE page, int x, int y) {
  uint32_t v = 0;
  EXPECT_EQ(0u, IMG_PageGetPixel(page, x, y, &v)) << x << "," << y;
  return v;
}

// The bytes of row y of a raster page.
inline Bytes Row(IMG_PAGE page, uint32_t y) {
  PageRecord* p = Record(page);
  const uint32_t n = (PageBpp(&p->d) * PageWidth(&p->d) + 7) / 8;
  DBitsData bits;
  uint32_t st = 0;
  uint8_t* row = p->d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
  Bytes out(row, row + n);
  p->d.frameBuffer->UnlockRow(&bits);
  return out;
}

}  // namespace xmft

#endif
