// The second process of the clipboard tests: plain Win32, no library.
//
//   gdi_clip_peer put W H READY DONE   puts a W x H 24-bit DIB of the shared
//                                      pattern on the clipboard, signals the
//                                      event READY and stays until DONE is
//                                      signalled (the data is its own)
//   gdi_clip_peer check W H            checks that the clipboard's CF_DIB is
//                                      that pattern; exit 0 when it is,
//                                      2 no DIB, 3 header, 4 pixels
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "clip_pattern.h"

namespace {

bool OpenWithRetry() {
  for (int i = 0; i < 200; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

int Put(uint32_t w, uint32_t h, const wchar_t* ready, const wchar_t* done) {
  const uint32_t stride = (w * 3 + 3) & ~3u;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + stride * h);
  if (!block) return 10;
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
  BITMAPINFOHEADER header = {sizeof header, LONG(w), LONG(h), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  memcpy(p, &header, sizeof header);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 3; ++k) p[sizeof header + (h - 1 - y) * stride + x * 3 + k] = ClipPattern(x, y, k);
  GlobalUnlock(block);
  if (!OpenWithRetry()) return 11;
  EmptyClipboard();
  if (!SetClipboardData(CF_DIB, block)) return 12;
  CloseClipboard();
  HANDLE readyEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  HANDLE doneEvent = OpenEventW(SYNCHRONIZE, FALSE, done);
  if (!readyEvent || !doneEvent) return 13;
  SetEvent(readyEvent);
  WaitForSingleObject(doneEvent, 60000);
  return 0;
}

int Check(uint32_t w, uint32_t h) {
  if (!OpenWithRetry()) return 11;
  int result = 0;
  HANDLE data = GetClipboardData(CF_DIB);
  const uint8_t* p = data ? static_cast<const uint8_t*>(GlobalLock(data)) : nullptr;
  if (!p) {
    result = 2;
  } else {
    const uint32_t stride = (w * 3 + 3) & ~3u;
    BITMAPINFOHEADER header;
    memcpy(&header, p, sizeof header);
    if (GlobalSize(data) < sizeof header + stride * h || header.biWidth != LONG(w) || header.biHeight != LONG(h) ||
        header.biBitCount != 24 || header.biCompression != BI_RGB) {
      result = 3;
    } else {
      for (uint32_t y = 0; y < h && !result; ++y)
        for (uint32_t x = 0; x < w && !result; ++x)
          for (uint32_t k = 0; k < 3; ++k)
            if (p[header.biSize + (h - 1 - y) * stride + x * 3 + k] != ClipPattern(x, y, k)) result = 4;
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 6 && wcscmp(argv[1], L"put") == 0)
    return Put(uint32_t(_wtoi(argv[2])), uint32_t(_wtoi(argv[3])), argv[4], argv[5]);
  if (argc >= 4 && wcscmp(argv[1], L"check") == 0) return Check(uint32_t(_wtoi(argv[2])), uint32_t(_wtoi(argv[3])));
  return 1;
}
