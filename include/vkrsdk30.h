/*
 * vkrsdk30.h - plug-in SDK of vkrlib30: the objects a format module is handed
 * and the runtime component (vqrt30) entry points it may call.
 *
 * Binary rules, so that a module built by another compiler can use what it is
 * handed:
 *   - records are plain C records with fixed layouts;
 *   - every object crossing a module boundary is an interface of pure virtual
 *     functions only: no data members, no virtual destructor (objects are
 *     destroyed through Release), no overloaded virtual names (compilers order
 *     overloads differently in the table), only scalars and pointers returned;
 *   - entry points are extern "C";
 *   - nothing throws across a boundary; every failure is a status code.
 *
 * Contents:
 *   1. status helpers
 *   2. DCallback        progress and cancel
 *   3. DFrameBuffer     pixel store (memory, swap file, caller memory)
 *   4. DSIO             byte streams (file, COM IStream, fixed memory)
 *   5. runtime entry points (memory, factories, strings, error texts, paths)
 */
#ifndef VKRSDK30_H
#define VKRSDK30_H

#include "vkrtypes30.h"

#if defined(VKR_BUILDING_RUNTIME)
#define VQRT_API VKR_EXTERN_C VKR_EXPORT
#else
#define VQRT_API VKR_EXTERN_C VKR_IMPORT
#endif

/* ---- 1. status helpers ------------------------------------------------- */

#define VKR_FAILED(s) ((((uint32_t)(s)) & 0x80000000u) != 0)
#define VKR_STATUS_FACILITY(s) ((((uint32_t)(s)) >> 16) & 0x1FFu)
#define VKR_STATUS_CODE(s) (((uint32_t)(s)) & 0xFFFFu)
/* A cancellation is code 500 of any facility but the Windows one (500). */
#define VKR_IS_CANCEL(s) (VKR_STATUS_CODE(s) == 500u && VKR_STATUS_FACILITY(s) != 500u)

/* Results of stream creation and stream transfers are signed 64-bit values:
 * non-negative on success, otherwise the status sits in the upper 32 bits. */
#define VKR_I64_FROM_STATUS(s) ((int64_t)(((uint64_t)(uint32_t)(s)) << 32))
#define VKR_STATUS_FROM_I64(v) ((uint32_t)(((uint64_t)(v)) >> 32))

/* Access modes of frame-buffer locks and streams. */
#define VKR_ACCESS_READ 1u
#define VKR_ACCESS_WRITE 2u
#define VKR_ACCESS_READWRITE 3u
#define VKR_ACCESS_TEMPBUF 4u /* deliver the block in the AllocTempBuf buffer */

/* Frame buffer kinds (GetType). */
#define VKR_FB_MEMORY 0u
#define VKR_FB_FILE 1u

/* Stream open modes. */
#define VKR_OPEN_CREATE 1u
#define VKR_OPEN_EXISTING 3u
#define VKR_OPEN_ALWAYS 4u

/* Seek origins. */
#define VKR_SEEK_SET 0u
#define VKR_SEEK_CUR 1u
#define VKR_SEEK_END 2u

#ifdef __cplusplus

/* ---- 2. DCallback ------------------------------------------------------ *
 * Progress of one operation.  Start(total) opens a run of total steps,
 * Tick(step) advances it and returns 0 when the caller asks to stop (the
 * operation then returns 0x820301F4), Finish closes it.  The external
 * function is the host's IMG_PROGRESS_PROC; with none set Tick never stops. */
struct DCallback {
  virtual void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC proc, int64_t userValue) = 0;
  virtual void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) = 0;
  virtual void VKR_CALL Start(uint32_t total) = 0;
  virtual int VKR_CALL Tick(uint32_t step) = 0;
  virtual void VKR_CALL Finish() = 0;
};

/* ---- 3. DFrameBuffer --------------------------------------------------- *
 * Rows are top row first, each padded to the row alignment given to
 * InitStore.  Locks return pointers into the store (memory kind) or into a
 * mapped view / the temporary buffer (file kind).  A lock larger than the
 * limits that GetMaxRows / GetMaxColumns / GetMaxSquare report is refused
 * with 0x82030001, never silently truncated. */
struct DFrameBuffer {
  virtual void VKR_CALL Release() = 0; /* frees the store and the object */
  virtual uint32_t VKR_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                      uint32_t rowAlignment) = 0;
  virtual void VKR_CALL FreeStore() = 0;
  virtual uint32_t VKR_CALL LockRect(const VKR_RECT* rect, uint32_t access, DBitsData* bits) = 0;
  virtual uint32_t VKR_CALL UnlockRect(DBitsData* bits) = 0;
  /* Locks one whole row; returns its address or null with *status set. */
  virtual uint8_t* VKR_CALL LockRow(uint32_t row, uint32_t access, DBitsData* bits,
                                    uint32_t* status) = 0;
  virtual uint32_t VKR_CALL UnlockRow(DBitsData* bits) = 0;
  /* Prepares a temporary buffer for blocks of up to width x height pixels.
   * Returns the flag to OR into later lock modes (VKR_ACCESS_TEMPBUF when
   * blocks are delivered there, 0 when locks address the store directly). */
  virtual uint32_t VKR_CALL AllocTempBuf(uint32_t width, uint32_t height) = 0;
  virtual void VKR_CALL FreeTempBuf() = 0;
  /* Copies all pixels of a frame buffer of the same geometry.  flags bit 0:
   * report progress (one Tick per row) on the callback, which may be null. */
  virtual uint32_t VKR_CALL Copy(DFrameBuffer* source, DCallback* progress, uint32_t flags) = 0;
  virtual uint32_t VKR_CALL GetType() = 0;
  virtual uint32_t VKR_CALL GetMaxRows(uint32_t columns) = 0;
  virtual uint32_t VKR_CALL GetMaxColumns(uint32_t rows) = 0;
  virtual uint32_t VKR_CALL GetMaxSquare() = 0;
  virtual uint32_t VKR_CALL GetWidth() = 0;
  virtual uint32_t VKR_CALL GetHeight() = 0;
  virtual uint32_t VKR_CALL GetBPP() = 0;
  virtual uint32_t VKR_CALL GetLineByteWidth() = 0;
  virtual uint32_t VKR_CALL GetAlign() = 0;
  virtual uint32_t VKR_CALL GetLockedBlocksCount() = 0;
  /* Full path of the swap file (file kind), else null. */
  virtual const VKR_WCHAR* VKR_CALL GetFilePath() = 0;
};

/* ---- 4. DSIO ----------------------------------------------------------- *
 * Transfers return the number of bytes moved, or a negative value holding
 * the status in its upper 32 bits (VKR_STATUS_FROM_I64). */
struct DSIO {
  virtual void VKR_CALL Release() = 0; /* closes when still open, frees */
  virtual int64_t VKR_CALL GetDataSize() = 0;
  virtual uint32_t VKR_CALL SetDataSize(int64_t size) = 0;
  virtual int64_t VKR_CALL Seek(int64_t offset, uint32_t origin) = 0; /* new position */
  virtual int64_t VKR_CALL Read(void* buffer, uint32_t size) = 0;
  virtual int64_t VKR_CALL Write(const void* buffer, uint32_t size) = 0;
  virtual void VKR_CALL FreeTempBuffers() = 0;
  virtual uint32_t VKR_CALL Close() = 0;
};

/* ---- ParameterSet: a page's format parameters -------------------------- *
 * Typed values keyed by four-character identifiers ('DPIX' = 0x44504958).
 * Value types: 2 string, 4 long, 5 double, 11 unknown (opaque bytes).
 * Getters answer 0x8203271C ("Parameter not set") for a missing identifier
 * or one holding another type.  Setters answer 0 or 0xC20303E8. */
struct ParameterSet {
  virtual uint32_t VKR_CALL GetLong(uint32_t id, uint32_t* value) = 0;
  virtual uint32_t VKR_CALL SetLong(uint32_t id, uint32_t value) = 0;
  virtual uint32_t VKR_CALL GetDouble(uint32_t id, double* value) = 0;
  virtual uint32_t VKR_CALL SetDouble(uint32_t id, double value) = 0;
  /* *length receives the string's length in units (terminator not counted);
   * at most size - 1 units and a terminator are copied when buffer is set. */
  virtual uint32_t VKR_CALL GetString(uint32_t id, VKR_WCHAR* buffer, uint32_t size,
                                      uint32_t* length) = 0;
  /* count -1: up to the terminator. */
  virtual uint32_t VKR_CALL SetString(uint32_t id, const VKR_WCHAR* text, int32_t count) = 0;
  /* *byteCount receives the value's size; min(size, byteCount) bytes copied. */
  virtual uint32_t VKR_CALL GetUnknown(uint32_t id, void* buffer, uint32_t size,
                                       uint32_t* byteCount) = 0;
  virtual uint32_t VKR_CALL SetUnknown(uint32_t id, const void* data, uint32_t size) = 0;
  virtual uint32_t VKR_CALL GetType(uint32_t id, uint32_t* type) = 0;
  virtual uint32_t VKR_CALL Remove(uint32_t id) = 0;
  virtual void VKR_CALL Clear() = 0;
  virtual uint32_t VKR_CALL GetCount() = 0;
  /* Entry at index in identifier order. */
  virtual uint32_t VKR_CALL GetAt(uint32_t index, uint32_t* type, uint32_t* id) = 0;
  /* Replaces this set's entries by deep copies of source's. */
  virtual uint32_t VKR_CALL CopyFrom(ParameterSet* source) = 0;
};

/* Vector picture object of a vector page (released through Release). */
struct VectorObject {
  virtual void VKR_CALL Release() = 0;
};

#else /* C plug-ins see the objects as opaque */
typedef struct ParameterSet ParameterSet;
typedef struct VectorObject VectorObject;
typedef struct DCallback DCallback;
typedef struct DFrameBuffer DFrameBuffer;
typedef struct DSIO DSIO;
#endif

/* ---- page descriptor --------------------------------------------------- *
 * The part of a page that format modules and per-format workers receive:
 * pixel format, decode state, parameters, header and palette (together a
 * BITMAPINFO that GDI takes as is), colours, frame buffer and vector state.
 * Width, height and bits per pixel are read from bitmapInfo; the number of
 * palette entries in use is bitmapInfo.biClrUsed.  The offsets are fixed. */
typedef struct PageDescriptor {
  uint32_t pixelFormat;      /* 1..6, 0x8000 vector; 0 while being built */
  int32_t filePageIndex;     /* -1: pixels present; else index in the open file */
  ParameterSet* formatParams;
  VKR_BITMAPINFOHEADER bitmapInfo;
  VKR_RGBQUAD palette[256];
  uint32_t bgColor;          /* COLORREF; above 0xFFFFFF: none */
  uint32_t transparentColor;
  DFrameBuffer* frameBuffer; /* null for vector pages and empty pages */
  void* enhMetafile;         /* vector picture: the enhanced metafile (HENHMETAFILE) */
  void* vectorState[3];      /* vector picture: owned by the vector functions */
  uint32_t changeFlags;      /* bit 0 pixels changed, bit 1 size or format changed */
  uint32_t reserved0;
  VectorObject* vectorObject;
} PageDescriptor;

#if defined(__cplusplus)
#define VKR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VKR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
VKR_STATIC_ASSERT(sizeof(VKR_BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, formatParams) == 8, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, bitmapInfo) == 16, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, palette) == 56, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, bgColor) == 1080, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, frameBuffer) == 1088, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, enhMetafile) == 1096, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, changeFlags) == 1128, "descriptor layout");
VKR_STATIC_ASSERT(offsetof(PageDescriptor, vectorObject) == 1136, "descriptor layout");
VKR_STATIC_ASSERT(sizeof(PageDescriptor) == 1144, "descriptor layout");

/* ---- 5. runtime entry points ------------------------------------------- */

/* Memory.  The second argument of MKallocI is always 255, of MKreallocI 0. */
VQRT_API void* VKR_CALL MKallocI(size_t size, uint32_t flags);
VQRT_API void* VKR_CALL MKreallocI(void* block, size_t size, uint32_t flags);
VQRT_API void VKR_CALL MKfree(void* block);

/* Frame buffers.  Each returns a new object or null when out of memory. */
VQRT_API DFrameBuffer* VKR_CALL DMemFrameBuffer_New(void);
VQRT_API DFrameBuffer* VKR_CALL DMappedFrameBuffer_New(void);
/* Binds a file-backed frame buffer to its swap file (created or truncated;
 * deleted when the frame buffer is released) and the size of its views. */
VQRT_API uint32_t VKR_CALL DMappedFrameBuffer_Init(DFrameBuffer* fb, const VKR_WCHAR* swapFile,
                                                   uint32_t viewSize);
/* Wraps caller memory: row 0 at row0, rows rowStep bytes apart (negative for
 * bottom-up DIBs).  The memory stays the caller's. */
VQRT_API uint32_t VKR_CALL DUserMemFrameBuffer_New(uint32_t width, uint32_t height,
                                                   uint32_t bitsPerPixel, int32_t rowStep,
                                                   void* row0, DFrameBuffer** out);

/* Streams.  Results: >= 0 success, else the status in the upper 32 bits. */
VQRT_API int64_t VKR_CALL DMappedFile_CreateW(DSIO** out, const VKR_WCHAR* path, uint32_t openMode,
                                              uint32_t access);
VQRT_API int64_t VKR_CALL DMappedFile_CreateA(DSIO** out, const char* path, uint32_t openMode,
                                              uint32_t access);
VQRT_API int64_t VKR_CALL DFixedMemoryBlock_Create(DSIO** out, void* address, uint64_t size,
                                                   uint32_t access);
#if defined(_WIN32)
struct IStream;
VQRT_API int64_t VKR_CALL DIStreamBlock_Create(DSIO** out, struct IStream* stream,
                                               uint32_t access);
#endif

/* Strings: copies at most size - 1 units and always terminates (size > 0).
 * Returns the number of units copied. */
VQRT_API uint32_t VKR_CALL ds_strcpyn(VKR_WCHAR* dest, const VKR_WCHAR* src, uint32_t size);
/* 16-bit to 8-bit (system code page on Windows, UTF-8 elsewhere) and back.
 * srcLength -1: up to the terminator.  With a null destination the number of
 * units of the converted text is returned (terminator not counted); with one,
 * at most destSize - 1 units and a terminator are written and the number of
 * units written is returned.  A negative result is a failure. */
VQRT_API int32_t VKR_CALL ds_WideToMulti(char* dest, int32_t destSize, const VKR_WCHAR* src,
                                         int32_t srcLength);
VQRT_API int32_t VKR_CALL ds_MultiToWide(VKR_WCHAR* dest, int32_t destSize, const char* src,
                                         int32_t srcLength);

/* Error texts. */
typedef struct FacilityErrorEntry {
  uint32_t code;
  const char* text;
} FacilityErrorEntry;
VQRT_API uint32_t VKR_CALL RegisterFacilityErrorInfo(uint32_t facility,
                                                     const FacilityErrorEntry* table,
                                                     uint32_t count, const char* name);
VQRT_API uint32_t VKR_CALL UnRegisterFacilityErrorInfo(uint32_t facility);
/* kind 0 severity text, 1 facility name, 2 message text.  Null buffer and
 * size 0: the size needed (terminator included); negative when the status
 * cannot be interpreted. */
VQRT_API int32_t VKR_CALL FormatError(uint32_t status, uint32_t kind, char* buffer,
                                      uint32_t bufferSize);

/* Checks that a folder exists and is writable; negative status otherwise. */
VQRT_API int32_t VKR_CALL _CheckPath(const VKR_WCHAR* path, int32_t length);
VQRT_API uint32_t VKR_CALL os_ver(void);
VQRT_API uint32_t VKR_CALL os_featuresFlags(void);

#endif /* VKRSDK30_H */
