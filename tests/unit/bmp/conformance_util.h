// The BMP suite (testdata/bmpsuite) for the conformance tests: the
// manifest, the references (PAM), pages as RGBA, the comparison rules and
// what each questionable file is expected to give.
#ifndef VKR_TESTS_BMP_CONFORMANCE_UTIL_H
#define VKR_TESTS_BMP_CONFORMANCE_UTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_test_util.h"

namespace bmptest {

// Row y of a page's frame buffer (its payload bytes).
inline Bytes RowOf(const PageDescriptor* d, uint32_t y) {
  DFrameBuffer* fb = d->frameBuffer;
  DBitsData bits;
  memset(&bits, 0, sizeof bits);
  uint32_t st = 0;
  uint8_t* p = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
  if (!p) return {};
  Bytes out(p, p + (size_t(fb->GetWidth()) * fb->GetBPP() + 7) / 8);
  fb->UnlockRow(&bits);
  return out;
}



inline const std::string kSuite = std::string(VKR_TESTDATA_DIR) + "/bmpsuite/";

inline bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// A reference: RGBA, top row first.
struct Picture {
  uint32_t width = 0, height = 0;
  bool alpha = false;
  Bytes rgba;
};

inline bool ReadPam(const std::string& path, Picture* p) {
  Bytes b;
  if (!ReadFile(path, &b)) return false;
  std::string text(b.begin(), b.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return false;
  std::istringstream head(text.substr(0, end));
  std::string key;
  uint32_t depth = 0;
  while (head >> key) {
    if (key == "WIDTH") head >> p->width;
    if (key == "HEIGHT") head >> p->height;
    if (key == "DEPTH") head >> depth;
    if (key == "TUPLTYPE") {
      std::string t;
      head >> t;
      p->alpha = t == "RGB_ALPHA";
    }
  }
  const size_t at = end + 7;
  const size_t n = size_t(p->width) * p->height;
  if (depth < 3 || b.size() < at + n * depth) return false;
  p->rgba.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &b[at + i * depth];
    p->rgba[4 * i] = s[0];
    p->rgba[4 * i + 1] = s[1];
    p->rgba[4 * i + 2] = s[2];
    p->rgba[4 * i + 3] = depth == 4 ? s[3] : 255;
  }
  return true;
}

// A decoded page as RGBA.
inline Picture FromPage(const PageDescriptor* d) {
  Picture p;
  p.width = PageWidth(d);
  p.height = PageHeight(d);
  p.alpha = d->pixelFormat == 6;
  p.rgba.resize(size_t(p.width) * p.height * 4);
  for (uint32_t y = 0; y < p.height; ++y) {
    const Bytes row = RowOf(d, y);
    for (uint32_t x = 0; x < p.width; ++x) {
      uint8_t* o = &p.rgba[(size_t(y) * p.width + x) * 4];
      VKR_RGBQUAD q = {0, 0, 0, 255};
      switch (d->pixelFormat) {
        case 1: q = d->palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 2: q = d->palette[row[x]]; break;
        case 5: q = VKR_RGBQUAD{row[3 * x], row[3 * x + 1], row[3 * x + 2], 255}; break;
        case 6: q = VKR_RGBQUAD{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]}; break;
      }
      o[0] = q.rgbRed;
      o[1] = q.rgbGreen;
      o[2] = q.rgbBlue;
      o[3] = d->pixelFormat == 6 ? q.rgbReserved : 255;
    }
  }
  return p;
}

// The pixels the file itself makes opaque, top row first, when it carries
// an alpha mask (headers of 56 bytes and more, 16 or 32 bits); empty when
// every pixel counts.  The module keeps no alpha, so the colour of a pixel
// the file makes transparent has nothing to be compared with.
inline std::vector<bool> OpaqueInFile(const Bytes& f) {
  if (f.size() < 70 || Get32(f, 14) < 56) return {};
  const uint32_t bits = Get16(f, 28), comp = Get32(f, 30);
  uint32_t alpha = Get32(f, 66);
  if ((bits != 16 && bits != 32) || (comp != 0 && comp != 3)) return {};
  if (bits == 16) alpha &= 0xFFFF;
  if (!alpha) return {};
  const uint32_t width = Get32(f, 18), offset = Get32(f, 10);
  const int32_t h = int32_t(Get32(f, 22));
  const uint32_t height = uint32_t(h < 0 ? -h : h), stride = Stride(width, bits);
  std::vector<bool> opaque(size_t(width) * height, true);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t row = offset + size_t(h < 0 ? y : height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = row + size_t(x) * bits / 8;
      if (at + bits / 8 > f.size()) return {};
      const uint32_t p = bits == 16 ? Get16(f, at) : Get32(f, at);
      opaque[size_t(y) * width + x] = (p & alpha) == alpha;
    }
  }
  return opaque;
}

// Largest difference of a colour channel, or -1 when the sizes differ.
// Alpha is compared only where both pictures have it; pixels the reference
// makes fully transparent, or the file (opaque non-empty) makes not
// opaque, are left out.
inline int Difference(const Picture& a, const Picture& ref, const std::vector<bool>& opaque = {}) {
  if (a.width != ref.width || a.height != ref.height) return -1;
  const bool alpha = a.alpha && ref.alpha && opaque.empty();
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    const size_t pixel = i / 4;
    if (!opaque.empty() && !opaque[pixel]) continue;
    if (ref.alpha && ref.rgba[pixel * 4 + 3] == 0) continue;
    if (i % 4 == 3 && !alpha) continue;
    const int d = std::abs(int(a.rgba[i]) - int(ref.rgba[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

struct Entry {
  std::string file, kind;
  std::vector<std::string> refs;
};

inline std::vector<Entry> Manifest() {
  std::vector<Entry> out;
  std::ifstream f(kSuite + "manifest.tsv");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    Entry e;
    std::string refs;
    std::getline(cols, e.file, '\t');
    std::getline(cols, e.kind, '\t');
    std::getline(cols, refs, '\t');
    std::istringstream r(refs);
    std::string one;
    while (std::getline(r, one, ','))
      if (one != "-" && !one.empty()) e.refs.push_back(one);
    out.push_back(e);
  }
  return out;
}

// What a questionable file gives: decoded to one of its references, or
// refused.  rgb24prof2.bmp stores red and green swapped and an embedded
// colour profile that swaps them back; no profile is applied on reading, so
// its stored colours differ from the reference.
inline const std::map<std::string, std::string> kQuestionable = {
    {"q/pal1p1.bmp", "match"},          {"q/pal2.bmp", "refused"},
    {"q/pal2color.bmp", "refused"},     {"q/pal4rletrns.bmp", "match"},
    {"q/pal4rlecut.bmp", "match"},      {"q/pal8rletrns.bmp", "match"},
    {"q/pal8rlecut.bmp", "match"},      {"q/pal8offs.bmp", "match"},
    {"q/pal8oversizepal.bmp", "match"}, {"q/pal8os2-sz.bmp", "match"},
    {"q/pal8os2-hs.bmp", "match"},    {"q/pal8os2sp.bmp", "match"},
    {"q/pal8os2v2.bmp", "match"},       {"q/pal8os2v2-16.bmp", "refused"},
    {"q/pal8os2v2-sz.bmp", "match"},    {"q/pal8os2v2-40sz.bmp", "match"},
    {"q/rgb24rle24.bmp", "refused"},    {"q/pal1huffmsb.bmp", "refused"},
    {"q/rgb16faketrns.bmp", "match"},   {"q/rgb16-231.bmp", "match"},
    {"q/rgb16-3103.bmp", "match"},      {"q/rgba16-4444.bmp", "match"},
    {"q/rgba16-5551.bmp", "match"},     {"q/rgba16-1924.bmp", "match"},
    {"q/rgb24largepal.bmp", "match"},   {"q/rgb24prof.bmp", "match"},
    {"q/rgb24prof2.bmp", "mismatch"},      {"q/rgb24lprof.bmp", "match"},
    {"q/rgb24jpeg.bmp", "refused"},     {"q/rgb24png.bmp", "refused"},
    {"q/rgb32h52.bmp", "match"},        {"q/rgb32-xbgr.bmp", "match"},
    {"q/rgb32fakealpha.bmp", "match"},  {"q/rgb32-111110.bmp", "match"},
    {"q/rgb32-7187.bmp", "match"},      {"q/rgba32-1.bmp", "match"},
    {"q/rgba32-2.bmp", "match"},        {"q/rgba32-1010102.bmp", "match"},
    {"q/rgba32-81284.bmp", "match"},    {"q/rgba32-61754.bmp", "match"},
    {"q/rgba32abf.bmp", "refused"},       {"q/rgba32h56.bmp", "match"},
    {"q/rgba64.bmp", "refused"},
};

// Outcome of one file: "refused", "match" (within tolerance of a reference)
// or "mismatch"; *best is the smallest difference (-1: none compared).
inline std::string Outcome(const Entry& e, const Bytes& file, const PageDescriptor* page, int tolerance,
                           int* best) {
  *best = -1;
  if (!page) return "refused";
  const Picture got = FromPage(page);
  const std::vector<bool> opaque = OpaqueInFile(file);
  for (const std::string& r : e.refs) {
    Picture ref;
    if (!ReadPam(kSuite + r, &ref)) {
      ADD_FAILURE() << "reference " << r << " unreadable";
      continue;
    }
    const int d = Difference(got, ref, opaque);
    if (d >= 0 && (*best < 0 || d < *best)) *best = d;
  }
  return *best >= 0 && *best <= tolerance ? "match" : "mismatch";
}

}  // namespace bmptest

#endif
