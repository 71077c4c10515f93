// vkrimg convert (Windows): the page through GDI objects and COM streams.
//
//   --gdi-text x,y,TEXT           GDI text (black on an opaque white cell) drawn on the
//                                 page's device context (IMG_PageGetDC / IMG_PageReleaseDC)
//   --via-hbitmap                 the page as a bitmap and back (IMG_PageGetHBITMAP,
//                                 IMG_PageCreateFromHBITMAP)
//   --via-dibsection              the page (or --rect) as a DIB section, read back into it
//   --lock-dib x,y                the page locked as a 32-bit DIB section (ordinals 196, 197),
//                                 pixel (x, y) inverted through the section's bits
//   --record-emf OUT.emf,RRGGBB   writes a metafile of a filled ellipse (a fixture of --stamp-emf)
//   --stamp-emf FILE.emf[@x,y,w,h]  the metafile loaded as a vector page (IMG_PageGetEnhMetafile)
//                                 and stamped on the page (ordinal 195)
//   --draw-roundtrip [stretch|draw|drawf]  the page drawn into a memory device context over a
//                                 DIB section and taken back from its bitmap
// convert --istream and pages --istream go through COM streams on global memory.
#include <windows.h>
#include <objidl.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/vkrimg/ops.h"

namespace {

using vkrimg::Context;
using vkrimg::Operation;

// The length of -1 makes the conversion include the final zero, so "ab" needs three characters,
// and the resize cuts the string back to two. A failed conversion gives an empty string. It serves
// for any UTF-8 text, not just paths: --gdi-text uses it too.
std::wstring WidePath(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

// An export of vkrlib30.dll that has an ordinal and no name.
template <typename Function>
Function ByOrdinal(WORD ordinal) {
  // This only finds a DLL that the process has already loaded and takes no reference to it.
  // Callers must test the result, which is null when the module or the ordinal is missing.
  HMODULE module = GetModuleHandleW(L"vkrlib30.dll");
  FARPROC p = module ? GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(p));
}

// The page's pixels replaced by those of source (the page takes its format).
uint32_t TakePixels(IMG_PAGE page, IMG_PAGE source) {
  // Only the format is adapted here, not the size. The source is placed at the top left in its own
  // size, so callers see to it that both pages are equally large beforehand.
  uint32_t w = 0, h = 0, format = 0, have = 0;
  IMG_PageGetSize(source, &w, &h);
  IMG_PageGetFormat(source, &format);
  IMG_PageGetFormat(page, &have);
  uint32_t st = have == format ? 0 : IMG_PageConvertToFormat(page, format);
  if (IMG_FAILED(st)) return st;
  VKR_RECT all = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return IMG_PagePlace(page, &all, source, 0, 0, 0);
}

uint32_t ApplyGdiText(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::string& v = op.args[0];
  // Only the first two commas separate fields and the rest is text, commas included: "10,20,Hi,
  // all" draws "Hi, all" at (10, 20). Without a first comma, b is npos as well, so one test covers
  // both; an empty text is refused.
  const size_t a = v.find(','), b = a == std::string::npos ? a : v.find(',', a + 1);
  int32_t x = 0, y = 0;
  if (b == std::string::npos || !vkrimg::ParseInt(v.substr(0, a), &x) ||
      !vkrimg::ParseInt(v.substr(a + 1, b - a - 1), &y) || b + 1 >= v.size()) {
    *error = "--gdi-text takes x,y,TEXT, not " + v;
    return 0;
  }
  // Both calls are given this variable, but the context drawn on is the one from the second call,
  // made on the page itself.
  HDC dc = nullptr;
  uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return IMG_PageGetDC(reinterpret_cast<IMG_PAGE>(code), nullptr, nullptr, &dc);
  });
  if (!IMG_FAILED(st)) st = IMG_PageGetDC(page, nullptr, nullptr, &dc);
  if (IMG_FAILED(st)) return st;
  const std::wstring text = WidePath(v.substr(b + 1));
  // Stock objects belong to the system, so the font needs no deletion afterwards.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  // GDI may hold drawing calls back in a batch. They have to be carried out before the context is
  // given back and the page's pixels are used again.
  GdiFlush();
  return IMG_PageReleaseDC(page, dc);
}

uint32_t ApplyViaHbitmap(IMG_PAGE page, const Operation&, Context& ctx, std::string*) {
  uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    HBITMAP unused = nullptr;
    return IMG_PageGetHBITMAP(reinterpret_cast<IMG_PAGE>(code), &unused, nullptr, nullptr);
  });
  HBITMAP bitmap = nullptr;
  if (!IMG_FAILED(st)) st = IMG_PageGetHBITMAP(page, &bitmap, ctx.Rect(), nullptr);
  if (IMG_FAILED(st)) return st;
  IMG_PAGE copy = nullptr;
  st = IMG_PageCreateFromHBITMAP(bitmap, nullptr, &copy);
  // The bitmap belongs to this function. It is freed before the status is tested, so that a failed
  // copy does not leak it.
  DeleteObject(bitmap);
  if (IMG_FAILED(st)) return st;
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(copy, &w, &h);
  st = IMG_PageScale(page, w, h, 0);  // the page takes the bitmap's size (a --rect part)
  if (!IMG_FAILED(st)) st = TakePixels(page, copy);
  IMG_PageDestroy(copy);
  return st;
}

uint32_t ApplyViaDibSection(IMG_PAGE page, const Operation&, Context& ctx, std::string* error) {
  uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    HBITMAP unused = nullptr;
    return IMG_PageGetDibSection(reinterpret_cast<IMG_PAGE>(code), &unused, nullptr, nullptr, nullptr, 0);
  });
  HBITMAP bitmap = nullptr;
  if (!IMG_FAILED(st)) st = IMG_PageGetDibSection(page, &bitmap, ctx.Rect(), nullptr, nullptr, 0);
  if (IMG_FAILED(st)) return st;
  DIBSECTION ds;
  // GetObject fills a whole DIBSECTION only for a bitmap that is a DIB section; for others it
  // returns a smaller size. The check guards the reads of the header and the pixel pointer below.
  if (GetObjectW(bitmap, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits) {
    DeleteObject(bitmap);
    return IMG_E_GDI;
  }
  uint32_t pw = 0, ph = 0;
  IMG_PageGetSize(page, &pw, &ph);
  VKR_RECT r = {0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
  if (ctx.hasRect) {  // the section holds the rectangle clipped to the page
    r.left = ctx.rect.left < 0 ? 0 : ctx.rect.left;
    r.top = ctx.rect.top < 0 ? 0 : ctx.rect.top;
  }
  // The far edges come from the section's own size and not from --rect, because clipping may have
  // made it smaller: a rectangle 50 wide starting at -10 leaves 40 columns, placed at 0..40.
  const int32_t width = ds.dsBm.bmWidth, height = ds.dsBm.bmHeight;
  r.right = r.left + width;
  r.bottom = r.top + height;
  // A positive height in the header means that the bottom row is stored first.
  const bool bottomUp = ds.dsBmih.biHeight > 0;
  // Bytes that hold pixels, without the padding at the end of a row: 10 pixels take 2 bytes at 1
  // bit and 30 at 24 bits. The padded row length, bmWidthBytes, is used only to step from row to
  // row.
  const size_t rowBytes = (static_cast<size_t>(width) * ds.dsBm.bmBitsPixel + 7) / 8;
  // Back into the page in bands of rows.
  const int32_t maxRows = 64;
  // A section 150 rows high goes back in bands of 64, 64 and 22. Each band is locked, filled and
  // unlocked by itself, and a failed unlock ends the loop through st.
  for (int32_t y = r.top; y < r.bottom && !IMG_FAILED(st);) {
    const int32_t n = r.bottom - y < maxRows ? r.bottom - y : maxRows;
    VKR_RECT band = {r.left, y, r.right, y + n};
    DBitsData bits;
    st = IMG_PageLockBlock(page, &band, IMG_LOCK_WRITE, &bits);
    if (IMG_FAILED(st)) break;
    if (bits.bitOffset != 0) {  // a rectangle not starting on a byte of a 1-bit page
      // The band is still locked and the section still owned here, so both are released before the
      // early return.
      IMG_PageUnlockBlock(page, &bits);
      DeleteObject(bitmap);
      *error = "--via-dibsection: --rect on a 1-bit page starts at a multiple of 8";
      return 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      // y counts rows of the page, row counts rows of the section. In a bottom-up section of 100
      // rows, row 0 is read from stored row 99.
      const int32_t row = y - r.top + j;
      const uint8_t* src = static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                           static_cast<ptrdiff_t>(ds.dsBm.bmWidthBytes) * (bottomUp ? height - 1 - row : row);
      memcpy(bits.bits + static_cast<ptrdiff_t>(bits.stride) * j, src, rowBytes);
    }
    st = IMG_PageUnlockBlock(page, &bits);
    y += n;
  }
  DeleteObject(bitmap);
  return st;
}

// The two exports are found by number, so no compiler or linker compares these signatures with the
// DLL. Arguments and calling convention must match the exports exactly.
typedef IMG_STATUS(VKR_CALL* LockAsDibSection)(IMG_PAGE, const VKR_RECT*, IMG_HBITMAP*, DBitsData*);
typedef IMG_STATUS(VKR_CALL* UnlockDibSection)(IMG_PAGE, DBitsData*);

uint32_t ApplyLockDib(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::vector<std::string> f = vkrimg::Split(op.args[0], ',');
  uint32_t x = 0, y = 0;
  if (f.size() != 2 || !vkrimg::ParseUint(f[0], &x) || !vkrimg::ParseUint(f[1], &y)) {
    *error = "--lock-dib takes x,y (the pixel to invert), not " + op.args[0];
    return 0;
  }
  // Both functions are looked up before the page is touched, so that a library without them leaves
  // the page as it was and a lock never lacks its unlock.
  LockAsDibSection lock = ByOrdinal<LockAsDibSection>(196);
  UnlockDibSection unlock = ByOrdinal<UnlockDibSection>(197);
  if (!lock || !unlock) {
    *error = "--lock-dib: vkrlib30.dll has no ordinals 196 and 197";
    return 0;
  }
  uint32_t st = vkrimg::ConvertForOperation(page, [&](uint32_t* code) {
    return lock(reinterpret_cast<IMG_PAGE>(code), nullptr, nullptr, nullptr);
  });
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  // The coordinates are used below for plain pointer arithmetic and must lie inside the page. They
  // are unsigned, so no test for negative values is needed. An earlier failure skips this and is
  // returned after the lock step.
  if (!IMG_FAILED(st) && (x >= w || y >= h)) {
    *error = "--lock-dib " + op.args[0] + ": outside the page";
    return 0;
  }
  HBITMAP bitmap = nullptr;
  DBitsData bits;
  if (!IMG_FAILED(st)) st = lock(page, nullptr, &bitmap, &bits);
  if (IMG_FAILED(st)) return st;
  DIBSECTION ds;
  if (GetObjectW(bitmap, sizeof ds, &ds) == sizeof ds && ds.dsBm.bmBits) {  // top-down, 32 bits
    // Four bytes a pixel: with rows of 400 bytes, pixel (3, 2) starts at 2 * 400 + 4 * 3 = 812.
    uint8_t* p = static_cast<uint8_t*>(ds.dsBm.bmBits) + static_cast<ptrdiff_t>(ds.dsBm.bmWidthBytes) * y + 4 * x;
    // Only the three colour bytes are inverted, 10 becoming 245; the fourth byte keeps its value.
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(255 - p[k]);
  } else {
    st = IMG_E_GDI;
  }
  // Runs also when the section could not be read, because the lock succeeded and must be undone.
  // The earlier failure takes precedence in the result.
  const uint32_t un = unlock(page, &bits);
  return IMG_FAILED(st) ? st : un;
}

uint32_t ApplyRecordEmf(IMG_PAGE, const Operation& op, Context&, std::string* error) {
  // The last comma separates the colour, so the path may contain commas itself. A comma at the
  // very start means that there is no file name and is refused.
  const size_t comma = op.args[0].rfind(',');
  bool ok = comma != std::string::npos && comma > 0;
  const uint32_t colour = ok ? vkrimg::ParseColour(op.args[0].substr(comma + 1), &ok) : 0;
  if (!ok) {
    *error = "--record-emf takes OUT.emf,RRGGBB, not " + op.args[0];
    return 0;
  }
  // A 100 x 100 frame (0.01 mm units at 96 dpi are about 2646) with an ellipse.
  RECT frame = {0, 0, 2646, 2646};
  HDC dc = CreateEnhMetaFileW(nullptr, WidePath(op.args[0].substr(0, comma)).c_str(), &frame, nullptr);
  if (!dc) return IMG_E_GDI;
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ old = SelectObject(dc, brush);
  // Without a pen the ellipse has no outline and is pure fill in the brush colour.
  SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, 0, 0, 100, 100);
  // The brush must be out of the context before it is deleted, since GDI does not delete an object
  // properly while it is selected.
  SelectObject(dc, old);
  DeleteObject(brush);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (!emf) return IMG_E_GDI;
  // Frees only the handle; the metafile on disk stays.
  DeleteEnhMetaFile(emf);
  return 0;
}

typedef IMG_STATUS(VKR_CALL* StampEnhMetafile)(IMG_PAGE, IMG_HENHMETAFILE, const VKR_RECT*, uint32_t);

uint32_t ApplyStampEmf(IMG_PAGE page, const Operation& op, Context&, std::string* error) {
  const std::string& v = op.args[0];
  // Whatever follows the last '@' is read as the rectangle, so a path that has an '@' in it needs
  // a rectangle after it. Without any '@', at is npos, the substr below yields the whole argument,
  // and the stamp gets a null rectangle.
  const size_t at = v.rfind('@');
  VKR_RECT r = {0, 0, 0, 0};
  if (at == 0 || (at != std::string::npos && !vkrimg::ParseRect(v.substr(at + 1), &r))) {
    *error = "--stamp-emf takes FILE.emf[@x,y,w,h], not " + v;
    return 0;
  }
  StampEnhMetafile stamp = ByOrdinal<StampEnhMetafile>(195);
  if (!stamp) {
    *error = "--stamp-emf: vkrlib30.dll has no ordinal 195";
    return 0;
  }
  IMG_PAGE picture = nullptr;
  uint32_t st = vkrimg::LoadFirstPage(v.substr(0, at), &picture);
  if (IMG_FAILED(st)) return st;
  HENHMETAFILE emf = nullptr;
  st = IMG_PageGetEnhMetafile(picture, &emf, 1);  // a copy of its own
  // The page can go before the stamp is made, because the metafile handle is a separate copy; that
  // copy is deleted after use.
  IMG_PageDestroy(picture);
  if (IMG_FAILED(st)) return st;
  st = stamp(page, emf, at == std::string::npos ? nullptr : &r, 0);
  DeleteEnhMetaFile(emf);
  return st;
}

uint32_t ApplyDrawRoundtrip(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  // The table gives this option a count of -1 and the argument may be absent, so args is tested
  // before it is read.
  const std::string how = op.args.empty() ? "stretch" : op.args[0];
  if (how != "stretch" && how != "draw" && how != "drawf") {
    *error = "--draw-roundtrip takes stretch, draw or drawf, not " + how;
    return 0;
  }
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(w);
  // The negative height makes the section top-down, with the first row at the start of the memory.
  info.bmiHeader.biHeight = -static_cast<LONG>(h);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!section) return IMG_E_GDI;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(section);
    return IMG_E_GDI;
  }
  HGDIOBJ old = SelectObject(dc, section);
  VKR_RECT all = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  // A mode outside 0..2 becomes 0. It matters for drawf and stretch only; draw takes no mode.
  const uint32_t mode = ctx.mode >= 0 && ctx.mode <= 2 ? static_cast<uint32_t>(ctx.mode) : 0;
  uint32_t st;
  if (how == "draw")
    st = IMG_PageDraw(page, dc, 0, 0, w, h, 0, 0, IMG_DRAW_OVER_BGCOLOR);
  else if (how == "drawf")
    st = IMG_PageDrawF(page, dc, &all, 0, 0, w, h, IMG_DRAW_OVER_BGCOLOR, mode);
  else
    st = IMG_PageStretchDraw(page, dc, &all, &all, IMG_DRAW_OVER_BGCOLOR, mode);
  // The drawing must have reached the section's memory before the bitmap is read. It is then taken
  // out of the context, so that it can be read and later deleted as a free object.
  GdiFlush();
  SelectObject(dc, old);
  DeleteDC(dc);
  IMG_PAGE copy = nullptr;
  if (!IMG_FAILED(st)) st = IMG_PageCreateFromHBITMAP(section, nullptr, &copy);
  DeleteObject(section);
  if (IMG_FAILED(st)) return st;
  // The section was made in the page's size, so no scaling is needed here, but the page may change
  // to the format of the copy.
  st = TakePixels(page, copy);
  IMG_PageDestroy(copy);
  return st;
}

const vkrimg::OpEntry kEntries[] = {
    {"--gdi-text", 1, "--gdi-text x,y,TEXT  GDI text on the page's device context (Windows)", ApplyGdiText},
    {"--via-hbitmap", 0, "--via-hbitmap        the page (or --rect) through a bitmap and back (Windows)",
     ApplyViaHbitmap},
    {"--via-dibsection", 0, "--via-dibsection     the page (or --rect) through a DIB section and back (Windows)",
     ApplyViaDibSection},
    {"--lock-dib", 1, "--lock-dib x,y       invert a pixel through the page locked as a DIB section (Windows)",
     ApplyLockDib},
    {"--record-emf", 1, "--record-emf OUT.emf,RRGGBB  write a metafile of a filled ellipse (Windows)",
     ApplyRecordEmf},
    {"--stamp-emf", 1, "--stamp-emf FILE.emf[@x,y,w,h]  stamp a metafile on the page (Windows)", ApplyStampEmf},
    {"--draw-roundtrip", -1,
     "--draw-roundtrip [stretch|draw|drawf]  draw into a memory DC and take it back (Windows)",
     ApplyDrawRoundtrip},
};
vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

// A stream on a copy of the file's bytes (null when it cannot be read).
IStream* StreamOfFile(const std::string& path) {
  FILE* f = _wfopen(WidePath(path).c_str(), L"rb");
  if (!f) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream, which frees it at the last Release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
  ULONG written = 0;
  // A short write counts as a failure. An empty file skips the write and yields an empty stream,
  // not null.
  if (!bytes.empty() && (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) ||
                         written != bytes.size())) {
    stream->Release();
    return nullptr;
  }
  LARGE_INTEGER zero = {};
  // Writing leaves the position at the end, where a reader would find nothing, so the stream is
  // rewound.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

bool WriteStreamToFile(IStream* stream, const std::string& path) {
  HGLOBAL memory = nullptr;
  STATSTG stat = {};
  if (FAILED(GetHGlobalFromStream(stream, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  // The size is asked of the stream, because the memory block behind it can be larger than the
  // data.
  const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
  const void* data = GlobalLock(memory);
  FILE* f = _wfopen(WidePath(path).c_str(), L"wb");
  bool ok = f && data && fwrite(data, 1, size, f) == size;
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  if (f && fclose(f) != 0) ok = false;
  // The memory is unlocked but not freed; it still belongs to the stream.
  GlobalUnlock(memory);
  return ok;
}

}  // namespace

namespace vkrimg {

uint32_t LoadImageFromIStream(IMG_IMAGE image, const std::string& path, uint32_t flags, std::string* error) {
  IStream* stream = StreamOfFile(path);
  if (!stream) {
    *error = "cannot read " + path;
    return 0;
  }
  const uint32_t st = IMG_ImageLoadFromIStream(image, stream, flags);
  stream->Release();  // the image keeps its own reference while it reads
  return st;
}

// When the image was encoded but the file cannot be written, the status is still that of the
// successful save and only *error tells of the failure. Callers have to look at both.
uint32_t SaveImageToIStream(IMG_IMAGE image, const std::string& path, std::string* error) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return IMG_E_OUTOFMEMORY;
  const uint32_t st = IMG_ImageSaveToIStream(image, stream);
  if (!IMG_FAILED(st) && !WriteStreamToFile(stream, path)) *error = "cannot write " + path;
  stream->Release();
  return st;
}

// The edit is made on a copy of the file in memory, and the file is rewritten only if it succeeds,
// so a failed edit leaves it untouched. Insert reads n[0] and is the only one to use other; delete
// reads n[0] and n[1]; anything else is handled as a move and reads three numbers.
uint32_t EditPagesInIStream(const std::string& file, const std::string& what, IMG_IMAGE other, const uint32_t* n,
                            IMG_PROGRESS_PROC progress, std::string* error) {
  IStream* stream = StreamOfFile(file);
  if (!stream) {
    *error = "cannot read " + file;
    return 0;
  }
  uint32_t st;
  if (what == "--insert")
    st = IMG_ImageInsertPagesToIStream(other, stream, n[0]);
  else if (what == "--delete")
    st = IMG_ImageDeletePagesInIStream(stream, n[0], n[1], progress, 0);
  else
    st = IMG_ImageMovePagesInIStream(stream, n[0], n[1], n[2], progress, 0);
  if (!IMG_FAILED(st) && !WriteStreamToFile(stream, file)) *error = "cannot write " + file;
  stream->Release();
  return st;
}

}  // namespace vkrimg
