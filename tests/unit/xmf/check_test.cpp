// The metafile record checkers on both targets, over metafiles written here
// byte by byte: a small valid standard and enhanced metafile, then one
// field at a time made to lie.  (The Windows tests run the same checkers on
// files GDI makes, through the module.)
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/xmf/check/metafile_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint32_t Get16(const Bytes& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// ---- standard metafiles ------------------------------------------------------------

struct WmfRecord {
  uint32_t function;
  std::vector<uint16_t> words;
};

constexpr uint32_t kCreatePen = 0x02FA, kSelectObject = 0x012D, kDeleteObject = 0x01F0, kPolyline = 0x0325,
                   kEscape = 0x0626, kBitBlt = 0x0922, kRectangle = 0x041B, kStretchDib = 0x0F43;

// A standard metafile of these records and an end-of-file record, its
// header's sizes right, with objects object slots.
Bytes Wmf(const std::vector<WmfRecord>& records, uint32_t objects = 2) {
  Bytes b(18, 0);
  uint32_t largest = 3;
  for (const WmfRecord& r : records) {
    const size_t at = b.size();
    b.resize(at + 6 + 2 * r.words.size());
    const uint32_t words = uint32_t(3 + r.words.size());
    Put32(b, at, words);
    Put16(b, at + 4, r.function);
    for (size_t i = 0; i < r.words.size(); ++i) Put16(b, at + 6 + 2 * i, r.words[i]);
    largest = std::max(largest, words);
  }
  b.insert(b.end(), {3, 0, 0, 0, 0, 0});
  Put16(b, 0, 1);
  Put16(b, 2, 9);
  Put16(b, 4, 0x300);
  Put32(b, 6, uint32_t(b.size() / 2));
  Put16(b, 10, objects);
  Put32(b, 12, largest);
  return b;
}

const std::vector<WmfRecord> kPicture = {
    {kCreatePen, {0, 1, 0, 0, 0}}, {kSelectObject, {0}}, {kPolyline, {2, 0, 0, 10, 10}},
    {kRectangle, {10, 10, 0, 0}},  {kDeleteObject, {0}}, {kCreatePen, {0, 1, 0, 0, 0}},
};

bool WmfPasses(const Bytes& b, size_t* length = nullptr) {
  size_t n = 0;
  const bool ok = CheckWinMetafile(b.data(), b.size(), &n);
  if (length) *length = n;
  return ok;
}

TEST(WmfCheck, AValidMetafileAndTheBytesAfterIt) {
  const Bytes wmf = Wmf(kPicture);
  size_t length = 0;
  ASSERT_TRUE(WmfPasses(wmf, &length));
  EXPECT_EQ(wmf.size(), length);
  Bytes longer = wmf;
  longer.insert(longer.end(), 10, 0xEE);  // not part of the metafile
  ASSERT_TRUE(WmfPasses(longer, &length));
  EXPECT_EQ(wmf.size(), length);
  EXPECT_FALSE(CheckWinMetafile(nullptr, 100, &length));
}

TEST(WmfCheck, EveryTruncationIsRefused) {
  const Bytes wmf = Wmf(kPicture);
  for (size_t n = 0; n < wmf.size(); ++n) {
    size_t length = 0;
    EXPECT_FALSE(CheckWinMetafile(wmf.data(), n, &length)) << n;
  }
}

TEST(WmfCheck, FieldsThatLie) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
  };
  const Case cases[] = {
      {"type 3", [] { Bytes b = Wmf(kPicture); Put16(b, 0, 3); return b; }},
      {"header of 8 words", [] { Bytes b = Wmf(kPicture); Put16(b, 2, 8); return b; }},
      {"file size past the data", [] { Bytes b = Wmf(kPicture); Put32(b, 6, Get32(b, 6) + 1); return b; }},
      {"file size short of the end record", [] { Bytes b = Wmf(kPicture); Put32(b, 6, Get32(b, 6) - 3); return b; }},
      {"largest record too small", [] { Bytes b = Wmf(kPicture); Put32(b, 12, 4); return b; }},
      {"record of 2 words", [] { Bytes b = Wmf(kPicture); Put32(b, 18, 2); return b; }},
      {"record past the end", [] { Bytes b = Wmf(kPicture); Put32(b, 18, 0x10000); Put32(b, 12, 0x10000); return b; }},
      {"end record of 4 words", [] {
         Bytes b = Wmf(kPicture);
         b.insert(b.end(), {0, 0});
         Put32(b, b.size() - 8, 4);
         Put32(b, 6, uint32_t(b.size() / 2));
         return b;
       }},
      {"a record after the end record", [] {
         Bytes b = Wmf(kPicture);
         b.insert(b.end(), {3, 0, 0, 0, 0x1E, 0});
         Put32(b, 6, uint32_t(b.size() / 2));
         return b;
       }},
      {"no end record", [] {
         Bytes b = Wmf(kPicture);
         Put16(b, b.size() - 2, 0x001E);  // SaveDC in its place
         return b;
       }},
      {"selects a slot past the count", [] { return Wmf({{kSelectObject, {2}}}); }},
      {"deletes a slot past the count", [] { return Wmf({{kDeleteObject, {7}}}); }},
      {"more objects than slots", [] {
         return Wmf({{kCreatePen, {0, 1, 0, 0, 0}}, {kCreatePen, {0, 1, 0, 0, 0}}, {kCreatePen, {0, 1, 0, 0, 0}}});
       }},
      {"pen record too short", [] { return Wmf({{kCreatePen, {0, 1, 0, 0}}}); }},
      {"more points than the record holds", [] { return Wmf({{kPolyline, {3, 0, 0, 10, 10}}}); }},
      {"escape with a procedure", [] { return Wmf({{kEscape, {9, 0}}}); }},
      {"escape longer than its record", [] { return Wmf({{kEscape, {15, 6, 0}}}); }},
      {"device-dependent blit", [] { return Wmf({{kBitBlt, std::vector<uint16_t>(12, 1)}}); }},
      {"bitmap header past its record", [] {
         std::vector<uint16_t> w(11, 0);
         w.insert(w.end(), {40, 0, 2, 0, 0, 0, 2, 0, 1, 8});  // 8-bit 2 x 2, colour table missing
         return Wmf({{kStretchDib, w}});
       }},
  };
  for (const Case& c : cases) EXPECT_FALSE(WmfPasses(c.make())) << c.name;
  // Freed slots are made again; a full table of two objects is fine.
  EXPECT_TRUE(WmfPasses(Wmf({{kCreatePen, {0, 1, 0, 0, 0}}, {kCreatePen, {0, 1, 0, 0, 0}}, {kDeleteObject, {1}},
                             {kCreatePen, {0, 1, 0, 0, 0}}})));
}

TEST(WmfCheck, EmbeddedEnhancedMetafileCommentsAreNeutralized) {
  // Two comment escapes: one carrying "WMFC", one an ordinary comment.
  Bytes wmf = Wmf({{kEscape, {15, 8, 0x4D57, 0x4346, 1, 0}}, {kEscape, {15, 4, 0x4241, 0x4443}}});
  ASSERT_TRUE(WmfPasses(wmf));
  Bytes changed = wmf;
  NeutralizeEmbeddedEnhMetafile(changed.data(), changed.size());
  EXPECT_EQ(0u, Get32(changed, 18 + 10));
  for (size_t i = 0; i < wmf.size(); ++i) {
    const bool theIdentifier = i >= 28 && i < 32;
    if (!theIdentifier) {
      EXPECT_EQ(wmf[i], changed[i]) << "byte " << i;
    }
  }
  EXPECT_TRUE(WmfPasses(changed));
}

// ---- enhanced metafiles ------------------------------------------------------------

constexpr uint32_t kEmrEof = 14, kEmrSelectObject = 37, kEmrCreatePen = 38, kEmrDeleteObject = 40,
                   kEmrSaveDc = 33, kEmrPolyline16 = 87;

struct EmfRecord {
  uint32_t type;
  std::vector<uint32_t> dwords;  // after type and size
};

// An enhanced metafile: 100 x 50 pixels, drawn on a 1024 x 768 device of
// 320 x 240 mm, with these records, an end-of-file record and handles
// object slots; description (UTF-16 characters) after the header.
Bytes Emf(const std::vector<EmfRecord>& records, uint32_t handles = 3, uint32_t descriptionChars = 0) {
  const uint32_t headerSize = 88 + ((2 * descriptionChars + 3) & ~3u);
  Bytes b(headerSize, 0);
  Put32(b, 0, 1);
  Put32(b, 4, headerSize);
  Put32(b, 16, 99);
  Put32(b, 20, 49);
  Put32(b, 32, 3125);  // frame in 0.01 mm: 100 pixels of 0.3125 mm
  Put32(b, 36, 1562);
  Put32(b, 40, 0x464D4520u);
  Put32(b, 44, 0x10000);
  Put16(b, 56, handles);
  if (descriptionChars) {
    Put32(b, 60, descriptionChars);
    Put32(b, 64, 88);
  }
  Put32(b, 72, 1024);
  Put32(b, 76, 768);
  Put32(b, 80, 320);
  Put32(b, 84, 240);
  for (const EmfRecord& r : records) {
    const size_t at = b.size();
    b.resize(at + 8 + 4 * r.dwords.size());
    Put32(b, at, r.type);
    Put32(b, at + 4, uint32_t(8 + 4 * r.dwords.size()));
    for (size_t i = 0; i < r.dwords.size(); ++i) Put32(b, at + 8 + 4 * i, r.dwords[i]);
  }
  const size_t eof = b.size();
  b.resize(eof + 20, 0);
  Put32(b, eof, kEmrEof);
  Put32(b, eof + 4, 20);
  Put32(b, eof + 12, 16);
  Put32(b, eof + 16, 20);
  Put32(b, 48, uint32_t(b.size()));
  Put32(b, 52, uint32_t(records.size() + 2));
  return b;
}

const std::vector<EmfRecord> kEmfPicture = {
    {kEmrCreatePen, {1, 0, 1, 0, 0}},
    {kEmrSelectObject, {1}},
    {kEmrPolyline16, {0, 0, 10, 10, 2, 0, 0x000A000A}},
    {kEmrSelectObject, {0x80000007u}},  // a stock object
    {kEmrDeleteObject, {1}},
    {kEmrSaveDc, {}},
};

TEST(EmfCheck, AValidMetafile) {
  const Bytes emf = Emf(kEmfPicture, 3, 5);
  EnhHeaderFacts facts;
  ASSERT_TRUE(CheckEnhMetafile(emf.data(), emf.size(), &facts));
  EXPECT_EQ(0, facts.bounds[0]);
  EXPECT_EQ(99, facts.bounds[2]);
  EXPECT_EQ(49, facts.bounds[3]);
  EXPECT_EQ(emf.size(), facts.length);
  EXPECT_EQ(5u, facts.descriptionChars);
  EXPECT_EQ(88u, facts.descriptionOffset);
  EXPECT_FALSE(CheckEnhMetafile(emf.data(), emf.size(), nullptr));
  for (size_t n = 0; n < emf.size(); ++n) EXPECT_FALSE(CheckEnhMetafile(emf.data(), n, &facts)) << "cut at " << n;
}

TEST(EmfCheck, FieldsThatLie) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
  };
  const Case cases[] = {
      {"signature", [] { Bytes b = Emf(kEmfPicture); b[40] = 'X'; return b; }},
      {"first record not a header", [] { Bytes b = Emf(kEmfPicture); Put32(b, 0, 2); return b; }},
      {"file size past the data", [] { Bytes b = Emf(kEmfPicture); Put32(b, 48, Get32(b, 48) + 4); return b; }},
      {"record count", [] { Bytes b = Emf(kEmfPicture); Put32(b, 52, Get32(b, 52) + 1); return b; }},
      {"no object slots", [] { return Emf({}, 0); }},
      {"device of no pixels", [] { Bytes b = Emf(kEmfPicture); Put32(b, 72, 0); return b; }},
      {"frame magnified past the limit", [] { Bytes b = Emf(kEmfPicture); Put32(b, 32, 10); return b; }},
      {"description past the header", [] { Bytes b = Emf(kEmfPicture, 3, 2); Put32(b, 60, 40); return b; }},
      {"record size not a multiple of 4", [] { Bytes b = Emf(kEmfPicture); Put32(b, 88 + 4, 26); return b; }},
      {"record shorter than its type", [] { return Emf({{kEmrCreatePen, {1, 0, 1}}}); }},
      {"second header", [] { return Emf({{1, std::vector<uint32_t>(20, 0)}}); }},
      {"slot 0 made", [] { return Emf({{kEmrCreatePen, {0, 0, 1, 0, 0}}}); }},
      {"slot past the count", [] { return Emf({{kEmrSelectObject, {3}}}); }},
      {"pen 40000 wide", [] { return Emf({{kEmrCreatePen, {1, 0, 40000, 0, 0}}}); }},
      {"more points than the record holds", [] { return Emf({{kEmrPolyline16, {0, 0, 10, 10, 3, 0}}}); }},
      {"palette entries of the end record", [] {
         Bytes b = Emf({});
         Put32(b, b.size() - 12, 1);
         return b;
       }},
      {"bytes after the end record", [] {
         Bytes b = Emf({});
         b.insert(b.end(), {kEmrSaveDc, 0, 0, 0, 8, 0, 0, 0});
         Put32(b, 48, uint32_t(b.size()));
         return b;
       }},
  };
  for (const Case& c : cases) {
    const Bytes b = c.make();
    EnhHeaderFacts facts;
    EXPECT_FALSE(CheckEnhMetafile(b.data(), b.size(), &facts)) << c.name;
  }
}

// ---- bitmaps inside records ---------------------------------------------------------

TEST(DibCheck, WhatAHeaderNeeds) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    int32_t width, height;
    uint32_t planes, bits, compression, sizeImage, colorsUsed;
    uint32_t usage, rows;
    bool ok;
    uint64_t table, pixels;
  };
  const Case cases[] = {
      {"8 bit", 40, 2, 2, 1, 8, 0, 0, 0, 0, UINT32_MAX, true, 40 + 1024, 8},
      {"8 bit, palette indices", 40, 2, 2, 1, 8, 0, 0, 0, 1, UINT32_MAX, true, 40 + 512, 8},
      {"8 bit, 3 colours, one row held", 40, 2, 2, 1, 8, 0, 0, 3, 0, 1, true, 40 + 12, 4},
      {"24 bit top-down", 40, 3, -2, 1, 24, 0, 0, 0, 0, UINT32_MAX, true, 40, 24},
      {"16 bit fields", 40, 1, 1, 1, 16, 3, 0, 0, 0, UINT32_MAX, true, 52, 4},
      {"core 1 bit", 12, 9, 1, 1, 1, 0, 0, 0, 0, UINT32_MAX, true, 12 + 6, 4},
      {"run-length 8", 40, 4, 4, 1, 8, 1, 10, 0, 0, UINT32_MAX, true, 40 + 1024, 10},
      {"run-length without its size", 40, 4, 4, 1, 8, 1, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"run-length top-down", 40, 4, -4, 1, 8, 1, 10, 0, 0, UINT32_MAX, false, 0, 0},
      {"run-length 4 on 8 bits", 40, 4, 4, 1, 8, 2, 10, 0, 0, UINT32_MAX, false, 0, 0},
      {"run-length expanding past 256 MiB", 40, 30000, 30000, 1, 8, 1, 10, 0, 0, UINT32_MAX, false, 0, 0},
      {"bit fields on 8 bits", 40, 1, 1, 1, 8, 3, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"3 bits", 40, 1, 1, 1, 3, 0, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"2 planes", 40, 1, 1, 2, 8, 0, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"no width", 40, 0, 1, 1, 8, 0, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"no height", 40, 1, 0, 1, 8, 0, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"header of 20 bytes", 20, 1, 1, 1, 8, 0, 0, 0, 0, UINT32_MAX, false, 0, 0},
      {"usage 2", 40, 1, 1, 1, 8, 0, 0, 0, 2, UINT32_MAX, false, 0, 0},
      {"colour table past the data", 40, 1, 1, 1, 8, 0, 0, 0x40000000u, 0, UINT32_MAX, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes h(2048, 0);
    Put32(h, 0, c.headerSize);
    if (c.headerSize == 12) {
      Put16(h, 4, uint32_t(c.width));
      Put16(h, 6, uint32_t(c.height));
      Put16(h, 8, c.planes);
      Put16(h, 10, c.bits);
    } else {
      Put32(h, 4, uint32_t(c.width));
      Put32(h, 8, uint32_t(c.height));
      Put16(h, 12, c.planes);
      Put16(h, 14, c.bits);
      Put32(h, 16, c.compression);
      Put32(h, 20, c.sizeImage);
      Put32(h, 32, c.colorsUsed);
    }
    uint64_t table = 0, pixels = 0;
    EXPECT_EQ(c.ok, DibNeeds(h.data(), h.size(), c.usage, c.rows, &table, &pixels)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.table, table) << c.name;
      EXPECT_EQ(c.pixels, pixels) << c.name;
    }
  }
  // The header itself must be there.
  Bytes h(40, 0);
  Put32(h, 0, 40);
  uint64_t table = 0, pixels = 0;
  EXPECT_FALSE(DibNeeds(h.data(), 39, 0, UINT32_MAX, &table, &pixels));
  EXPECT_FALSE(DibNeeds(h.data(), 3, 0, UINT32_MAX, &table, &pixels));
}

}  // namespace
