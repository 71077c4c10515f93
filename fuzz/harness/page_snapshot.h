// Everything a caller can tell about a page, taken at one moment and
// compared later: the descriptor (format, header, palette, colours, change
// flags), the frame buffer object itself and every pixel, the format
// parameters and the name.  Used where a failed operation must leave a page
// exactly as it was, and to compare two decodes of the same data.
#ifndef VKR_FUZZ_PAGE_SNAPSHOT_H
#define VKR_FUZZ_PAGE_SNAPSHOT_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/page.h"
#include "core/parameter_set.h"
#include "vkrsdk30.h"

struct PageSnapshot {
  uint32_t pixelFormat = 0;
  int32_t filePageIndex = 0;
  VKR_BITMAPINFOHEADER header = {};
  std::vector<VKR_RGBQUAD> palette;  // the entries in use
  VKR_RGBQUAD entries[256] = {};     // all of them, as pixels read them
  uint32_t bgColor = 0, transparentColor = 0, changeFlags = 0;
  const DFrameBuffer* frameBuffer = nullptr;
  std::vector<uint8_t> pixels;  // row after row, the bytes a row's pixels cover
  bool pixelsRead = false;
  std::vector<std::string> params;  // one printed entry each, in order
  std::u16string name;

  // Pixels only: the same picture, wherever it is stored.
  bool SamePicture(const PageSnapshot& o) const {
    return pixelFormat == o.pixelFormat && header.biWidth == o.header.biWidth &&
           header.biHeight == o.header.biHeight && header.biBitCount == o.header.biBitCount &&
           SamePalette(o) && pixelsRead && o.pixelsRead && pixels == o.pixels;
  }
  bool SamePalette(const PageSnapshot& o) const {
    if (palette.size() != o.palette.size()) return false;
    for (size_t i = 0; i < palette.size(); ++i)
      if (memcmp(&palette[i], &o.palette[i], 3) != 0) return false;
    return true;
  }
  bool operator==(const PageSnapshot& o) const {
    return SamePicture(o) && filePageIndex == o.filePageIndex && memcmp(&header, &o.header, sizeof header) == 0 &&
           bgColor == o.bgColor && transparentColor == o.transparentColor && changeFlags == o.changeFlags &&
           frameBuffer == o.frameBuffer && params == o.params && name == o.name;
  }
  bool operator!=(const PageSnapshot& o) const { return !(*this == o); }
};

// Names of the parts that differ (for test messages); empty when equal.
inline std::string SnapshotDifferences(const PageSnapshot& a, const PageSnapshot& b) {
  std::string d;
  auto note = [&](bool differs, const char* what) {
    if (differs) d += std::string(d.empty() ? "" : ", ") + what;
  };
  note(a.pixelFormat != b.pixelFormat, "pixel format");
  note(a.filePageIndex != b.filePageIndex, "decode state");
  note(memcmp(&a.header, &b.header, sizeof a.header) != 0, "header");
  note(!a.SamePalette(b), "palette");
  note(a.bgColor != b.bgColor || a.transparentColor != b.transparentColor, "colours");
  note(a.changeFlags != b.changeFlags, "change flags");
  note(a.frameBuffer != b.frameBuffer, "frame buffer");
  note(a.pixelsRead != b.pixelsRead || a.pixels != b.pixels, "pixels");
  note(a.params != b.params, "parameters");
  note(a.name != b.name, "name");
  return d;
}

inline std::vector<std::string> SnapshotParams(ParameterSet* set) {
  std::vector<std::string> out;
  if (!set) return out;
  ParameterSetImpl* s = ParameterSetOf(set);
  for (size_t i = 0; i < s->Count(); ++i) {
    const ParameterEntry* e = s->At(i);
    std::string line = std::to_string(e->id) + ":" + std::to_string(e->type) + "=";
    if (e->type == VKR_PARAM_LONG) {
      line += std::to_string(e->value.asLong);
    } else if (e->type == VKR_PARAM_DOUBLE) {
      uint64_t bits;
      memcpy(&bits, &e->value.asDouble, sizeof bits);
      line += std::to_string(bits);
    } else if (e->type == VKR_PARAM_STRING && e->value.asString) {
      const DStringW& t = *e->value.asString;
      for (size_t k = 0; k < t.size(); ++k) line += std::to_string(static_cast<uint32_t>(t[k])) + ",";
    } else if (e->type == VKR_PARAM_UNKNOWN) {
      for (uint32_t k = 0; k < e->value.asUnknown.size; ++k)
        line += std::to_string(e->value.asUnknown.bytes[k]) + ",";
    }
    out.push_back(line);
  }
  return out;
}

// Reads a page through its record.  Pixels are read under read locks of
// bands of whole rows, as many as the frame buffer's lock limit allows; the
// unused low bits of a 1-bit row's last byte are left out.
inline PageSnapshot TakeSnapshot(IMG_PAGE handle) {
  PageSnapshot s;
  PageRecord* page = PageFromHandle(handle);
  if (!page) return s;
  const PageDescriptor& d = page->d;
  s.pixelFormat = d.pixelFormat;
  s.filePageIndex = d.filePageIndex;
  s.header = d.bitmapInfo;
  uint32_t used = d.bitmapInfo.biClrUsed > 256 ? 256 : d.bitmapInfo.biClrUsed;
  s.palette.assign(d.palette, d.palette + used);
  memcpy(s.entries, d.palette, sizeof s.entries);
  s.bgColor = d.bgColor;
  s.transparentColor = d.transparentColor;
  s.changeFlags = d.changeFlags;
  s.frameBuffer = d.frameBuffer;
  s.params = SnapshotParams(d.formatParams);
  for (size_t k = 0; k < page->name.size(); ++k) s.name.push_back(static_cast<char16_t>(page->name[k]));

  DFrameBuffer* fb = d.frameBuffer;
  if (!fb || d.filePageIndex >= 0 || fb->GetWidth() == 0 || fb->GetHeight() == 0) return s;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), bpp = fb->GetBPP();
  const size_t rowBytes = (static_cast<size_t>(w) * bpp + 7) / 8;
  const uint8_t lastMask = bpp == 1 && w % 8 ? static_cast<uint8_t>(0xFF00u >> (w % 8)) : 0xFF;
  s.pixels.resize(rowBytes * h);
  const uint32_t band = fb->GetMaxRows(0) ? fb->GetMaxRows(0) : 1;
  for (uint32_t y = 0; y < h; y += band) {
    const uint32_t rows = h - y < band ? h - y : band;
    const VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + rows)};
    DBitsData b;
    memset(&b, 0, sizeof b);
    if (fb->LockRect(&r, VKR_ACCESS_READ, &b) != 0 || !b.bits) {
      s.pixels.clear();
      return s;
    }
    for (uint32_t k = 0; k < rows; ++k) {
      uint8_t* at = s.pixels.data() + static_cast<size_t>(y + k) * rowBytes;
      memcpy(at, b.bits + static_cast<ptrdiff_t>(k) * b.stride, rowBytes);
      if (rowBytes) at[rowBytes - 1] &= lastMask;
    }
    fb->UnlockRect(&b);
  }
  s.pixelsRead = true;
  return s;
}

#endif
