/*
 * vkrtypes30.h - fixed-width types shared by the host API (vkrlib30.h) and the
 * plug-in SDK (vkrsdk30.h).
 *
 * Nothing here needs <windows.h>.  When <windows.h> has been included before
 * this header, the Windows record types (RECT, RGBQUAD, BITMAPINFOHEADER) are
 * used directly; otherwise layout-identical records are declared, so the same
 * binary interface serves the portable build.
 */
#ifndef VKRTYPES30_H
#define VKRTYPES30_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define VKR_EXTERN_C extern "C"
#else
#define VKR_EXTERN_C
#endif

/* One export macro for every module of the library. */
#if defined(_WIN32)
#define VKR_EXPORT __declspec(dllexport)
#define VKR_IMPORT __declspec(dllimport)
#define VKR_CALL __cdecl
#else
#define VKR_EXPORT __attribute__((visibility("default")))
#define VKR_IMPORT
#define VKR_CALL
#endif

/* 16-bit text: wchar_t on Windows, char16_t (uint16_t in C) elsewhere. */
#if defined(_WIN32)
typedef wchar_t VKR_WCHAR;
#elif defined(__cplusplus)
typedef char16_t VKR_WCHAR;
#else
typedef uint16_t VKR_WCHAR;
#endif

typedef uint32_t IMG_STATUS;

#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef RECT VKR_RECT;
typedef POINT VKR_POINT;
typedef RGBQUAD VKR_RGBQUAD;
typedef BITMAPINFOHEADER VKR_BITMAPINFOHEADER;
#else
typedef struct VKR_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} VKR_RECT;

typedef struct VKR_POINT {
  int32_t x;
  int32_t y;
} VKR_POINT;

typedef struct VKR_RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
} VKR_RGBQUAD;

typedef struct VKR_BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} VKR_BITMAPINFOHEADER;
#endif

/* Progress function of the host: position and total of the whole operation
 * (total 0 while unknown) and the user value given with it.  Return non-zero
 * to go on, 0 to stop the operation (it then returns 0x820301F4). */
typedef int(VKR_CALL* IMG_PROGRESS_PROC)(uint32_t position, uint32_t total, int64_t userValue);

/* A locked block of a frame buffer (filled by LockRect / LockRow).
 * bits addresses the byte holding the block's top-left pixel; stride is the
 * signed distance in bytes from one row of the block to the next.  For 1-bit
 * frame buffers bitOffset is the bit of that first pixel counted from bit 7
 * (0 means bit 7); blocks delivered in a temporary buffer (access flag 4)
 * always start at bit 7. */
typedef struct DBitsData {
  uint8_t* bits;
  int32_t stride;
  uint32_t bitOffset;
  VKR_RECT rect;
  uint32_t access;
  uint32_t reserved0;
  void* internal[2];
} DBitsData;

#endif /* VKRTYPES30_H */
