// The clipboard both ways: the blocks the library writes, pages read back
// in the default and the caller's orders, bitmaps, metafiles and data
// under CF_TIFF through the registered formats, DIBs from a second process
// and the library's DIB checked by one, and malformed DIBs of every kind.
#include "gdi_test_util.h"

#include <string>

#include "clip_pattern.h"

using namespace gdit;

namespace {

// A deterministic fill, so expected bytes can be recomputed at any point. Column, row and byte
// index carry different factors, so a shifted row or a swapped channel changes the value. Results
// wrap at 256: (4, 2) byte 2 is 124 + 34 + 106 + 9 = 273, stored as 17.
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 31 + y * 17 + k * 53 + 9); }

using Bytes = std::vector<uint8_t>;

// Only one opener can hold the clipboard at a time, and any program on the desktop may have it for
// a moment. 200 tries with 10 ms sleeps wait about two seconds before giving up. After true, the
// caller must call CloseClipboard.
bool OpenWithRetry() {
  for (int i = 0; i < 200; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

// Empties the clipboard and puts bytes under format.
void PutBlock(UINT format, const Bytes& bytes) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(OpenWithRetry());
  EmptyClipboard();
  // Clipboard memory has to be a movable global block. A size of 0 would give a handle with no
  // memory behind it, so empty input still gets one byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  // Once this succeeds the system owns the block, which is why nothing here frees it.
  EXPECT_NE(nullptr, SetClipboardData(format, block));
  CloseClipboard();
}

// For data that is already a handle of the right kind, such as a bitmap or a metafile. Ownership
// passes to the clipboard, so callers must not delete the handle afterwards.
void PutHandle(UINT format, HANDLE handle) {
  ASSERT_TRUE(OpenWithRetry());
  EmptyClipboard();
  EXPECT_NE(nullptr, SetClipboardData(format, handle));
  CloseClipboard();
}

// The CF_DIB block on the clipboard (empty when there is none).
Bytes DibBlock() {
  Bytes out;
  if (!OpenWithRetry()) return out;
  HANDLE h = GetClipboardData(CF_DIB);
  if (h) {
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
    // The bytes are copied while the clipboard is open, because the handle stays the clipboard's
    // own. GlobalSize may exceed the size asked for at allocation, so tests compare the length
    // with "at least".
    out.assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

bool Available(UINT format) {
  if (!OpenWithRetry()) return false;
  const bool yes = IsClipboardFormatAvailable(format) != 0;
  CloseClipboard();
  return yes;
}

// Reads a little-endian field at any offset; memcpy avoids alignment trouble. There is no bounds
// check, so tests assert the block's size first.
uint32_t U32(const Bytes& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// Colour a page pixel stands for: 0x00RRGGBB.
uint32_t Shown(IMG_PAGE page, uint32_t x, uint32_t y) {
  // Reduces indexed, gray and colour pages to one form, so pages of different formats can be
  // compared. Gray 200 and an index whose palette entry is (200, 200, 200) both give 0x00C8C8C8.
  // The comparisons rely on the numeric order of the format constants: palette formats first, then
  // gray, then colour. The alpha of a gray page is ignored.
  const PageDescriptor& d = Record(page)->d;
  const std::vector<uint8_t> p = PagePixel(page, x, y);
  if (d.pixelFormat <= IMG_PF_INDEX8) {
    const VKR_RGBQUAD& q = d.palette[p[0]];
    return q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
  }
  if (d.pixelFormat <= IMG_PF_GRAYA16) return p[0] * 0x010101u;
  return Rgb(p);
}

TEST(Clipboard, ThirtyTwoBitDibHasBitFieldsAndTheResolution) {
  IMG_PAGE page = MakePage(IMG_PF_BGRA32, 5, 3, Pattern);
  // Only the horizontal resolution is given; the 0 leaves the vertical one to fall back to 72.
  IMG_PageSetDPI(page, 300, 0);
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB | IMG_CLIP_EMPTY, nullptr));
  const Bytes b = DibBlock();
  // A 40-byte header and three 4-byte masks put the pixels at offset 52; 5 pixels of 4 bytes in 3
  // rows add 60.
  ASSERT_GE(b.size(), 52u + 5 * 4 * 3);
  EXPECT_EQ(40u, U32(b, 0));
  EXPECT_EQ(5u, U32(b, 4));
  EXPECT_EQ(3u, U32(b, 8));
  // The 32-bit word at offset 12 holds the plane count in its low half and the bit count in its
  // high half.
  EXPECT_EQ(32u, U32(b, 12) >> 16);
  EXPECT_EQ(3u, U32(b, 16));  // bit fields
  // The header counts pixels per metre: 300 per inch becomes 11811, and the 72 below becomes 2835.
  EXPECT_EQ(uint32_t(MulDiv(300, 10000, 254)), U32(b, 24));
  EXPECT_EQ(uint32_t(MulDiv(72, 10000, 254)), U32(b, 28));  // no 'DPIY'
  EXPECT_EQ(0x00FF0000u, U32(b, 40));
  EXPECT_EQ(0x0000FF00u, U32(b, 44));
  EXPECT_EQ(0x000000FFu, U32(b, 48));
  // Rows are stored bottom-up, 20 bytes each, so pixel (1, 0) starts at 52 + 2 * 20 + 4 = 96. The
  // loop over k includes the fourth byte, so alpha must survive too.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(Pattern(x, y, k), b[52 + (2 - y) * 20 + x * 4 + k]);
  IMG_PageDestroy(page);
}

TEST(Clipboard, GrayWithAlphaGoesOutAsEightBitGray) {
  IMG_PAGE page = MakePage(IMG_PF_GRAYA16, 3, 2, Pattern);
  const VKR_RECT rect = {1, 0, 3, 2};
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB | IMG_CLIP_EMPTY, &rect));
  const Bytes b = DibBlock();
  // The rectangle is 2 by 2. After the header come 256 palette entries of 4 bytes, then two rows
  // of 2 bytes, each padded to 4.
  ASSERT_GE(b.size(), 40u + 1024 + 8);
  EXPECT_EQ(2u, U32(b, 4));
  EXPECT_EQ(8u, U32(b, 12) >> 16);
  EXPECT_EQ(0u, U32(b, 16));
  EXPECT_EQ(256u, U32(b, 32));
  // Entry 200 must be gray 200, since the gray samples are stored unchanged as indices into this
  // table.
  EXPECT_EQ(0x00C8C8C8u, U32(b, 40 + 200 * 4));
  EXPECT_EQ(Pattern(1, 0, 0), b[40 + 1024 + 4]);  // the top row is stored last
  EXPECT_EQ(Pattern(2, 1, 0), b[40 + 1024 + 1]);
  IMG_PageDestroy(page);
}

TEST(Clipboard, PaletteOnlyForPagesWithOne) {
  IMG_PAGE rgb = MakePage(IMG_PF_BGR24, 2, 2, Pattern);
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(rgb, IMG_CLIP_PALETTE | IMG_CLIP_EMPTY, nullptr));
  // The copy succeeds although the page has no palette to offer; the format is simply absent.
  EXPECT_FALSE(Available(CF_PALETTE));
  IMG_PAGE indexed = MakePage(IMG_PF_INDEX8, 2, 2, [](uint32_t x, uint32_t, uint32_t) { return uint8_t(x); },
                              {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}});
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(indexed, IMG_CLIP_PALETTE | IMG_CLIP_BITMAP | IMG_CLIP_EMPTY, nullptr));
  // The handles fetched below belong to the clipboard, so they are used while it is open and not
  // deleted.
  ASSERT_TRUE(OpenWithRetry());
  HPALETTE palette = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
  ASSERT_NE(nullptr, palette);
  PALETTEENTRY entries[4];
  // Four entries are asked for but the page has three, so the return value shows the palette's
  // true size.
  EXPECT_EQ(3u, GetPaletteEntries(palette, 0, 4, entries));
  // The page lists blue first and PALETTEENTRY red first, so {70, 80, 90} must arrive with blue 70
  // and red 90.
  EXPECT_EQ(70, entries[2].peBlue);
  EXPECT_EQ(90, entries[2].peRed);
  EXPECT_NE(nullptr, GetClipboardData(CF_BITMAP));
  CloseClipboard();
  IMG_PageDestroy(rgb);
  IMG_PageDestroy(indexed);
}

TEST(Clipboard, RoundTripOfEveryFormatThroughTheDib) {
  const std::vector<RGBQUAD> two = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const std::vector<RGBQUAD> three = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  // A DIB has no gray format of its own: gray pages travel as 8-bit indices with a gray table, so
  // both gray formats come back as INDEX8. The colours shown must still agree.
  const struct {
    uint32_t format, readBack;
  } cases[] = {{IMG_PF_MONO, IMG_PF_MONO},     {IMG_PF_INDEX8, IMG_PF_INDEX8}, {IMG_PF_GRAY8, IMG_PF_INDEX8},
               {IMG_PF_GRAYA16, IMG_PF_INDEX8}, {IMG_PF_BGR24, IMG_PF_BGR24},   {IMG_PF_BGRA32, IMG_PF_BGRA32}};
  for (const auto& c : cases) {
    IMG_PAGE page = MakePage(c.format, 11, 7,
                             [&](uint32_t x, uint32_t y, uint32_t k) {
                               // Samples of palette pages are indices, so they are kept below the
                               // palette's size: 0 or 1 for mono, 0 to 2 for the three-colour
                               // table.
                               if (c.format == IMG_PF_MONO) return uint8_t((x + y) % 3 == 0);
                               if (c.format == IMG_PF_INDEX8) return uint8_t((x + y) % 3);
                               return Pattern(x, y, k);
                             },
                             c.format == IMG_PF_MONO ? two : c.format == IMG_PF_INDEX8 ? three : std::vector<RGBQUAD>{});
    // Cuts out 7 by 5 pixels from (2, 1), so back pixel (0, 0) is compared with page pixel (2, 1).
    // The odd width needs row padding: 21 bytes of 24-bit pixels become 24. The odd left edge
    // makes mono rows start inside a byte.
    const VKR_RECT rect = {2, 1, 9, 6};
    ASSERT_EQ(0u, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB | IMG_CLIP_EMPTY, &rect)) << c.format;
    IMG_PAGE back = nullptr;
    ASSERT_EQ(0u, IMG_PageCreateFromClipboard(&back, nullptr, nullptr)) << c.format;
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(c.readBack, Record(back)->d.pixelFormat) << c.format;
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(back, &w, &h);
    ASSERT_EQ(7u, w);
    ASSERT_EQ(5u, h);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(Shown(page, x + 2, y + 1), Shown(back, x, y)) << c.format;
    IMG_PageDestroy(back);
    IMG_PageDestroy(page);
  }
}

TEST(Clipboard, OrdersAndTheIndexOfTheFormatThatGaveThePage) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 4, 4, Pattern);
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB | IMG_CLIP_EMPTY, nullptr));
  int32_t list[2] = {CF_ENHMETAFILE, CF_DIB};
  // Goes in as the number of entries in the list and comes out as the index of the entry that gave
  // the page. No metafile is on the clipboard, so entry 1 wins.
  uint32_t count = 2;
  IMG_PAGE back = nullptr;
  EXPECT_EQ(0u, IMG_PageCreateFromClipboard(&back, list, &count));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1u, count);
  IMG_PageDestroy(back);
  // Identifiers that are not image formats are stepped over.
  int32_t odd[3] = {CF_TEXT, 0x7777, CF_DIB};
  count = 3;
  EXPECT_EQ(0u, IMG_PageCreateFromClipboard(&back, odd, &count));
  EXPECT_EQ(2u, count);
  IMG_PageDestroy(back);
  // A count of 0 means the default order, and count is left alone.
  count = 0;
  EXPECT_EQ(0u, IMG_PageCreateFromClipboard(&back, list, &count));
  EXPECT_EQ(0u, count);
  IMG_PageDestroy(back);
  // Only a format that is not there.
  int32_t tiff[1] = {CF_TIFF};
  count = 1;
  EXPECT_EQ(IMG_E_NODATA, IMG_PageCreateFromClipboard(&back, tiff, &count));
  // The pointer still held the page destroyed above, so null here shows that a failed call clears
  // its output. The count, in contrast, stays as passed.
  EXPECT_EQ(nullptr, back);
  EXPECT_EQ(1u, count);
  IMG_PageDestroy(page);
}

TEST(Clipboard, NothingReadable) {
  PutBlock(CF_TEXT, Bytes{'h', 'i', 0});
  // A non-null start value, so the null check below proves that the call wrote the output.
  IMG_PAGE back = reinterpret_cast<IMG_PAGE>(1);
  EXPECT_EQ(IMG_E_NODATA, IMG_PageCreateFromClipboard(&back, nullptr, nullptr));
  EXPECT_EQ(nullptr, back);
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCreateFromClipboard(nullptr, nullptr, nullptr));
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 4, 4, Pattern);
  // Lies wholly outside the 4 by 4 page, so nothing is left after clipping.
  const VKR_RECT off = {5, 5, 9, 9};
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB, &off));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCopyToClipboard(nullptr, IMG_CLIP_DIB, nullptr));
  IMG_PageDestroy(page);
}

// ---- DIBs put by others -------------------------------------------------------

void Put32(Bytes& b, size_t at, uint32_t v) {
  // Grows the buffer with zeros when the field lies past its end, so a mask table can be built
  // from an empty vector.
  if (b.size() < at + 4) b.resize(at + 4);
  memcpy(b.data() + at, &v, 4);
}

// Builds a 40-byte BITMAPINFOHEADER with the remaining fields zero. The size argument changes only
// the size the header claims, not the bytes produced, and a negative h means top-down rows.
Bytes Header(int32_t w, int32_t h, uint32_t bits, uint32_t compression, uint32_t clrUsed, uint32_t size = 40) {
  Bytes b(40, 0);
  Put32(b, 0, size);
  Put32(b, 4, uint32_t(w));
  Put32(b, 8, uint32_t(h));
  // One plane in the low half, the bit count in the high half: 24 bits give 0x00180001.
  Put32(b, 12, 1 | (bits << 16));
  Put32(b, 16, compression);
  Put32(b, 32, clrUsed);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Clipboard, SixteenBitDibUsesItsOwnMasks) {
  Bytes masks;
  Put32(masks, 0, 0xF800);
  Put32(masks, 4, 0x07E0);
  Put32(masks, 8, 0x001F);
  // Pure red, pure green (6 bits), pure blue, in 5-6-5.
  const Bytes pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0};
  PutBlock(CF_DIB, Cat(Cat(Header(3, 1, 16, 3, 0), masks), pixels));
  int32_t dib[1] = {CF_DIB};
  uint32_t count = 1;
  IMG_PAGE back = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateFromClipboard(&back, dib, &count));
  EXPECT_EQ(0xFF0000u, Shown(back, 0, 0));
  EXPECT_EQ(0x00FF00u, Shown(back, 1, 0));
  EXPECT_EQ(0x0000FFu, Shown(back, 2, 0));
  IMG_PageDestroy(back);
}

TEST(Clipboard, MalformedDibsAreRefusedWithAStatus) {
  // Two palette entries, what a 1-bit DIB needs, so the height case gets past its palette.
  const Bytes pal2(8, 0x40);
  // Each block breaks one rule. The palette needs 800 bytes and has 100; the masks need 12 and
  // have 8. Four rows of 12 bytes need 48, and the two cut cases supply 40 and 47. The absurd
  // height and colour count, times 4 bytes, both make 2^32, which wraps to 0 in 32-bit arithmetic
  // and would pass a careless size check.
  const struct {
    const char* what;
    Bytes block;
  } cases[] = {
      {"shorter than a header", Bytes(24, 0)},
      {"a header and nothing else", Header(2, 2, 24, 0, 0)},
      {"header size beyond the block", Cat(Header(2, 2, 24, 0, 0, 0x10000), Bytes(16, 0))},
      {"palette cut short", Cat(Header(4, 1, 8, 0, 200), Bytes(100, 0))},
      {"masks cut short", Cat(Header(1, 1, 32, 3, 0), Bytes(8, 0))},
      {"rows cut short", Cat(Header(4, 4, 24, 0, 0), Bytes(40, 0))},
      {"top-down rows cut short", Cat(Header(4, -4, 24, 0, 0), Bytes(47, 0))},
      {"absurd width", Cat(Header(0x7FFFFFFF, 1, 24, 0, 0), Bytes(64, 0))},
      {"absurd height", Cat(Cat(Header(1, 0x40000000, 1, 0, 2), pal2), Bytes(64, 0))},
      {"absurd colour count", Cat(Header(1, 1, 8, 0, 0x40000000), Bytes(64, 0))},
      {"bit count 3", Cat(Header(1, 1, 3, 0, 0), Bytes(64, 0))},
      {"compression 9", Cat(Header(1, 1, 24, 9, 0), Bytes(64, 0))},
  };
  int32_t dib[1] = {CF_DIB};
  for (const auto& c : cases) {
    PutBlock(CF_DIB, c.block);
    uint32_t count = 1;
    IMG_PAGE back = reinterpret_cast<IMG_PAGE>(1);
    // A refused DIB gives the same status as a clipboard without readable data, and the output
    // must be cleared.
    EXPECT_EQ(IMG_E_NODATA, IMG_PageCreateFromClipboard(&back, dib, &count)) << c.what;
    EXPECT_EQ(nullptr, back) << c.what;
  }
}

// ---- bitmaps, metafiles, data under CF_TIFF ------------------------------------

TEST(Clipboard, BitmapsMetafilesAndTiffData) {
  // A bitmap with its palette.
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 6, 4, Pattern);
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(0u, IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr));
  // The clipboard owns the bitmap from here on, so the test does not delete it.
  PutHandle(CF_BITMAP, bitmap);
  int32_t bm[1] = {CF_BITMAP};
  uint32_t count = 1;
  IMG_PAGE back = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateFromClipboard(&back, bm, &count));
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(back, &w, &h);
  EXPECT_EQ(6u, w);
  EXPECT_EQ(4u, h);
  EXPECT_EQ(Shown(page, 3, 2), Shown(back, 3, 2));
  IMG_PageDestroy(back);

  // An enhanced metafile: a vector page, the status the metafile format's index.
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  Rectangle(rec, 0, 0, 50, 40);
  PutHandle(CF_ENHMETAFILE, CloseEnhMetaFile(rec));
  int32_t emf[1] = {CF_ENHMETAFILE};
  // A successful status can be a format index rather than 0, so success is tested with IMG_FAILED.
  const uint32_t st = IMG_PageCreateFromClipboard(&back, emf, &count);
  EXPECT_FALSE(IMG_FAILED(st));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(IMG_PF_VECTOR, Record(back)->d.pixelFormat);
  IMG_PageDestroy(back);

  // A metafile picture.
  HDC wrec = CreateMetaFileW(nullptr);
  Rectangle(wrec, 0, 0, 30, 20);
  // This format is a global block holding a small structure, which in turn holds the metafile's
  // handle. The extents are in hundredths of a millimetre, so 3000 by 2000 suggests 30 by 20 mm.
  // The block is unlocked before it is handed over.
  HGLOBAL pict = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  METAFILEPICT* mp = static_cast<METAFILEPICT*>(GlobalLock(pict));
  *mp = METAFILEPICT{MM_ANISOTROPIC, 3000, 2000, CloseMetaFile(wrec)};
  GlobalUnlock(pict);
  PutHandle(CF_METAFILEPICT, pict);
  int32_t mfp[1] = {CF_METAFILEPICT};
  EXPECT_FALSE(IMG_FAILED(IMG_PageCreateFromClipboard(&back, mfp, &count)));
  EXPECT_NE(nullptr, back);
  IMG_PageDestroy(back);

  // CF_TIFF data goes to whichever registered format reads it: here a BMP file.
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
  IMG_PAGE copy = nullptr;
  // The image gets a clone, so the original page outlives the image and serves for the comparison
  // at the end.
  ASSERT_EQ(0u, IMG_PageClone(page, &copy, nullptr));
  ASSERT_EQ(0u, IMG_PageFillDefaultFormatParams(copy, 0));  // format 0: BMP
  ASSERT_EQ(0u, IMG_ImageInsertPage(image, -1, copy));
  wchar_t path[MAX_PATH], dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With 0 as the number, the call picks a unique name and creates the file, so the save below
  // writes over an existing empty file.
  GetTempFileNameW(dir, L"vkc", 0, path);
  ASSERT_FALSE(IMG_FAILED(IMG_ImageSaveToFileW(image, path, 1)));
  IMG_ImageDestroy(image);
  // Share mode 0 asks for sole access, so nothing may still have the file open at this point.
  HANDLE f = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Bytes file(GetFileSize(f, nullptr));
  DWORD got = 0;
  ReadFile(f, file.data(), DWORD(file.size()), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(path);
  PutBlock(CF_TIFF, file);
  int32_t tiff[1] = {CF_TIFF};
  EXPECT_EQ(0u, IMG_PageCreateFromClipboard(&back, tiff, &count));  // the BMP format's index
  ASSERT_NE(nullptr, back);
  // The last pixel of the 6 by 4 page, the one most easily lost to a wrong row order or length.
  EXPECT_EQ(Shown(page, 5, 3), Shown(back, 5, 3));
  IMG_PageDestroy(back);
  IMG_PageDestroy(page);
}

// ---- a second process ----------------------------------------------------------

std::wstring PeerPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  path.resize(path.find_last_of(L"\\/") + 1);
  const char* name = VKR_CLIP_PEER;
  for (const char* p = name; *p; ++p) path += wchar_t(*p);
  return path;
}

// Starts the peer in the constructor and owns its two handles. The destructor closes them but
// neither waits for the process nor ends it, so a test that needs the result must call Wait.
struct Peer {
  PROCESS_INFORMATION pi = {};
  bool started = false;
  explicit Peer(const std::wstring& args) {
    // The quotes keep a path with spaces together as one argument.
    std::wstring line = L"\"" + PeerPath() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // Returns 0 only when the peer ran and ended with 0. A peer that never started gives 0xFFFF, and
  // one still running after 60 seconds gives the system's "still active" code, 259.
  DWORD Wait() {
    if (!started) return 0xFFFF;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
  ~Peer() {
    if (!started) return;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

TEST(Clipboard, AnotherProcessesDibBecomesAPage) {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  // The process id in the names keeps test runs in parallel from signalling each other.
  const std::wstring readyName = L"vkr-clip-ready-" + id, doneName = L"vkr-clip-done-" + id;
  // Both events exist before the peer starts, so it can find them by name. They are manual-reset
  // and stay signalled once set, even if the other side waits late.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, doneName.c_str());
  Peer peer(L"put 37 23 " + readyName + L" " + doneName);
  ASSERT_TRUE(peer.started);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 60000));
  IMG_PAGE back = nullptr;
  // An EXPECT, not an ASSERT: a failure must not skip the SetEvent below, on which the peer may be
  // waiting. The null check follows once the peer has ended.
  EXPECT_EQ(0u, IMG_PageCreateFromClipboard(&back, nullptr, nullptr));
  SetEvent(done);
  EXPECT_EQ(0u, peer.Wait());
  CloseHandle(ready);
  CloseHandle(done);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(IMG_PF_BGR24, Record(back)->d.pixelFormat);
  for (uint32_t y = 0; y < 23; ++y)
    for (uint32_t x = 0; x < 37; ++x)
      ASSERT_EQ((std::vector<uint8_t>{ClipPattern(x, y, 0), ClipPattern(x, y, 1), ClipPattern(x, y, 2)}),
                PagePixel(back, x, y))
          << x << "," << y;
  IMG_PageDestroy(back);
}

TEST(Clipboard, AnotherProcessReadsTheLibrarysDib) {
  // The size has to match the peer's arguments below. 41 pixels take 123 bytes, so each DIB row
  // carries one byte of padding that the reader must step over.
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 41, 19, ClipPattern);
  ASSERT_EQ(0u, IMG_PageCopyToClipboard(page, IMG_CLIP_DIB | IMG_CLIP_EMPTY, nullptr));
  Peer peer(L"check 41 19");
  ASSERT_TRUE(peer.started);
  // The peer's exit code is its verdict on the pixels.
  EXPECT_EQ(0u, peer.Wait());
  IMG_PageDestroy(page);
}

}  // namespace
