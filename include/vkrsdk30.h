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
 *   6. format modules: guide for plug-in writers, records, slots, steps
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
/* With VKR_ACCESS_TEMPBUF: deliver the block into the caller's memory given
 * in DBitsData.bits / .stride before the lock (rows that far apart), instead
 * of the AllocTempBuf buffer.  Reading fills it; writing takes it back on
 * unlock (for write-only locks it is not touched before). */
#define VKR_ACCESS_CALLERBUF 8u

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
 * with 0x82030001, never silently truncated; every lock within them
 * succeeds (short of memory), with or without VKR_ACCESS_TEMPBUF.
 *
 * Locks: access 1, 2 or 3, optionally plus VKR_ACCESS_TEMPBUF (and then
 * VKR_ACCESS_CALLERBUF).  Without VKR_ACCESS_TEMPBUF the block may still
 * come in a buffer (file kind, a block that no single view holds); always
 * use DBitsData.bits, .stride and .bitOffset as delivered.  A buffered
 * block starts at bit 7 (bitOffset 0) and is written back on unlock when
 * locked for writing, leaving the bits of pixels outside the block alone.
 * Several blocks may be locked at once (GetLockedBlocksCount counts them).
 * An empty rectangle, one outside the frame buffer or a bad access value:
 * 0x82030001.  Unlocking a descriptor that holds no lock of this frame
 * buffer: 0x82030001.
 *
 * Limits: GetMaxRows(columns) is the most rows of that many columns one lock
 * may hold (columns 0: the whole width), GetMaxColumns(rows) the most columns
 * for that many rows (rows 0: the whole height), GetMaxSquare the side of the
 * largest square.  Memory kinds lock any block of the page at once; the file
 * kind's limits follow from its view size.  At least one whole row can
 * always be locked. */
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
   * blocks are delivered there, 0 when locks address the store directly:
   * memory kinds).  A block that does not fit the buffer, or that is locked
   * while the buffer is in use, gets a buffer of its own. */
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
 * Typed values keyed by four-character identifiers ('DPIX' = 0x44504958),
 * kept in ascending identifier order, one entry per identifier.  Each entry
 * owns its value; setting a value of another type replaces the old one.
 * Getters answer 0x8203271C ("Parameter not set") for a missing identifier
 * or one holding another type, and never create entries.  Setters answer 0
 * or 0xC20303E8 (out of memory; the set is then unchanged). */
#define VKR_PARAM_STRING 2u
#define VKR_PARAM_LONG 4u
#define VKR_PARAM_DOUBLE 5u
#define VKR_PARAM_UNKNOWN 11u /* opaque bytes */

struct ParameterSet {
  /* A null value pointer answers 0 for a long (double) entry, writing nothing. */
  virtual uint32_t VKR_CALL GetLong(uint32_t id, uint32_t* value) = 0;
  virtual uint32_t VKR_CALL SetLong(uint32_t id, uint32_t value) = 0;
  virtual uint32_t VKR_CALL GetDouble(uint32_t id, double* value) = 0;
  virtual uint32_t VKR_CALL SetDouble(uint32_t id, double value) = 0;
  /* *length (may be null) receives the string's length in units, terminator
   * not counted; with a buffer and size > 0 at most size - 1 units and a
   * terminator are copied. */
  virtual uint32_t VKR_CALL GetString(uint32_t id, VKR_WCHAR* buffer, uint32_t size,
                                      uint32_t* length) = 0;
  /* Copies count units of text (-1: up to the terminator).  A null text
   * leaves an existing string entry as it is and otherwise stores an empty
   * string. */
  virtual uint32_t VKR_CALL SetString(uint32_t id, const VKR_WCHAR* text, int32_t count) = 0;
  /* *byteCount (may be null) receives the value's size; with a buffer the
   * smaller of size and that count is copied. */
  virtual uint32_t VKR_CALL GetUnknown(uint32_t id, void* buffer, uint32_t size,
                                       uint32_t* byteCount) = 0;
  /* Copies size bytes.  A null data pointer leaves an existing unknown entry
   * as it is and otherwise stores size zero bytes. */
  virtual uint32_t VKR_CALL SetUnknown(uint32_t id, const void* data, uint32_t size) = 0;
  /* Value type (VKR_PARAM_...) of the entry; type may be null (a presence test). */
  virtual uint32_t VKR_CALL GetType(uint32_t id, uint32_t* type) = 0;
  /* Removes the entry if there is one; 0 either way. */
  virtual uint32_t VKR_CALL Remove(uint32_t id) = 0;
  virtual void VKR_CALL Clear() = 0;
  virtual uint32_t VKR_CALL GetCount() = 0;
  /* Entry at index in identifier order; 0x82030001 when index >= GetCount().
   * Either out pointer may be null. */
  virtual uint32_t VKR_CALL GetAt(uint32_t index, uint32_t* type, uint32_t* id) = 0;
  /* Replaces this set's entries by deep copies of source's.  A null source
   * empties the set; the set itself as source changes nothing.  On failure
   * the set is unchanged. */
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

/* ---- format parameter descriptors -------------------------------------- *
 * What a format accepts as open or save parameters (its GetParams): a
 * FormatParameterList, a u32 count followed by that many FormatParameter
 * records, with everything they point to placed after them in the same
 * block, which is freed as one with MKfree.  Every record here is packed to
 * 4 bytes, so pointers and doubles inside them may sit unaligned.
 *
 *  kind  value   choices (choiceCount records)         defaultValue points to
 *   1    long    uint8_t allowed values                uint8_t
 *   2    string  none                                  16-bit text
 *   3    long    uint16_t allowed values               uint16_t
 *   4    long    uint32_t allowed values               uint32_t
 *   5    double  double allowed values                 double
 *   6    long    FormatLongRange, inclusive            uint32_t
 *   7    double  FormatDoubleRange, inclusive          double
 *   8    long    FormatNamedChoice                     uint32_t
 *   9    long    FormatSubChoice                       uint32_t
 *  10    long    FormatNamedSubChoice                  uint32_t
 *
 * A null defaultValue means no default.  Choosing the value of a kind 9 or
 * 10 choice brings in its subCount further descriptors (sub). */
#define VKR_PARAMKIND_U8 1u
#define VKR_PARAMKIND_STRING 2u
#define VKR_PARAMKIND_U16 3u
#define VKR_PARAMKIND_U32 4u
#define VKR_PARAMKIND_DOUBLE 5u
#define VKR_PARAMKIND_LONG_RANGES 6u
#define VKR_PARAMKIND_DOUBLE_RANGES 7u
#define VKR_PARAMKIND_NAMED 8u
#define VKR_PARAMKIND_SUB 9u
#define VKR_PARAMKIND_NAMED_SUB 10u

#pragma pack(push, 4)
typedef struct FormatParameter {
  uint32_t id;             /* parameter identifier ('DPIX') */
  uint32_t choiceCount;    /* records at choices */
  uint32_t kind;           /* VKR_PARAMKIND_... */
  const void* defaultValue;
  const void* choices;
  const VKR_WCHAR* name;   /* display name, may be null */
} FormatParameter;

typedef struct FormatLongRange {
  int32_t minimum;
  int32_t maximum;
} FormatLongRange;

typedef struct FormatDoubleRange {
  double minimum;
  double maximum;
} FormatDoubleRange;

typedef struct FormatNamedChoice {
  uint32_t value;
  const VKR_WCHAR* name;
} FormatNamedChoice;

typedef struct FormatSubChoice {
  uint32_t value;
  uint32_t subCount;
  const FormatParameter* sub;
} FormatSubChoice;

typedef struct FormatNamedSubChoice {
  uint32_t value;
  uint32_t subCount;
  const FormatParameter* sub;
  const VKR_WCHAR* name;
} FormatNamedSubChoice;

typedef struct FormatParameterList {
  uint32_t count;
  FormatParameter items[1]; /* count records */
} FormatParameterList;
#pragma pack(pop)

VKR_STATIC_ASSERT(offsetof(FormatParameter, choiceCount) == 4, "FormatParameter layout");
VKR_STATIC_ASSERT(offsetof(FormatParameter, kind) == 8, "FormatParameter layout");
VKR_STATIC_ASSERT(offsetof(FormatParameter, defaultValue) == 12, "FormatParameter layout");
VKR_STATIC_ASSERT(offsetof(FormatParameter, choices) == 20, "FormatParameter layout");
VKR_STATIC_ASSERT(offsetof(FormatParameter, name) == 28, "FormatParameter layout");
VKR_STATIC_ASSERT(sizeof(FormatParameter) == 36, "FormatParameter layout");
VKR_STATIC_ASSERT(offsetof(FormatLongRange, maximum) == 4 && sizeof(FormatLongRange) == 8,
                  "FormatLongRange layout");
VKR_STATIC_ASSERT(offsetof(FormatDoubleRange, maximum) == 8 && sizeof(FormatDoubleRange) == 16,
                  "FormatDoubleRange layout");
VKR_STATIC_ASSERT(offsetof(FormatNamedChoice, name) == 4 && sizeof(FormatNamedChoice) == 12,
                  "FormatNamedChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatSubChoice, subCount) == 4, "FormatSubChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatSubChoice, sub) == 8 && sizeof(FormatSubChoice) == 16,
                  "FormatSubChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatNamedSubChoice, subCount) == 4, "FormatNamedSubChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatNamedSubChoice, sub) == 8, "FormatNamedSubChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatNamedSubChoice, name) == 16 && sizeof(FormatNamedSubChoice) == 24,
                  "FormatNamedSubChoice layout");
VKR_STATIC_ASSERT(offsetof(FormatParameterList, items) == 4, "FormatParameterList layout");

/* Codec component (qmcdx30). */
#if defined(VKR_BUILDING_CODEC)
#define QMCDX_API VKR_EXTERN_C VKR_EXPORT
#else
#define QMCDX_API VKR_EXTERN_C VKR_IMPORT
#endif

/* Builds a FormatParameterList from a table of count descriptors: the
 * records, and copies of every default, choice array, name and (kinds 9 and
 * 10, at any depth) sub-descriptor array, all inside the list, so that the
 * list outlives the table.  A null list: the bytes a complete list needs
 * (at least 4, the count).  Otherwise the bytes written.  Failures are
 * negative: 0x820303EB (listSize below what is needed; nothing written),
 * 0x82030001 (a kind outside 1..10, a count of choices or sub-descriptors
 * with a null pointer, nesting deeper than 32, a list above 2 GiB). */
QMCDX_API int32_t VKR_CALL Fill_FormatParameters(FormatParameterList* list,
                                                 const FormatParameter* table, uint32_t count,
                                                 uint32_t listSize);

#ifdef __cplusplus
/* Decodes DIB pixel data from the stream's position into destination, a
 * frame buffer of width x height whose bits per pixel follow from
 * bitsPerPixel: 1 -> 1 (indices), 4 and 8 -> 8 (one index per byte),
 * 16 and 24 -> 24 (blue, green, red), 32 -> 32.
 *   sourceStride  bytes from one stored row to the next (at least the row's
 *                 bytes); positive: the stored rows run bottom-up (the usual
 *                 DIB), negative: top-down.  Run-length data uses only the
 *                 sign.
 *   compression   0 none, 1 run-length 8-bit (bits 8), 2 run-length 4-bit
 *                 (bits 4), 3 bit fields (bits 16, 24 or 32; masks holds
 *                 red, green, blue).  16-bit pixels without bit fields are
 *                 5-5-5.  Bit-field channels of any width are scaled to
 *                 8 bits with rounding; 32-bit bit-field pixels get alpha
 *                 255, 32-bit pixels without bit fields keep their fourth
 *                 byte.
 * Run-length runs are clipped to the row and the image; pixels the data
 * never reaches keep their value; data ending between two codes before the
 * end-of-bitmap code ends the decoding.  Run-length data ending inside a
 * code (only the pad byte after a literal may be missing) or holding no
 * code is truncated.  Uncompressed data must hold every row (the padding of
 * the last one may be missing).  Progress: one Tick per row (Start is the
 * caller's).  paletteCount and palette are not used.
 * Results: 0; 0x82030001 bad arguments (geometry, bits, compression,
 * stride, missing masks); 0x82032714 uncompressed data ends early or
 * run-length data is truncated;
 * 0x820301F4 cancelled; 0xC20303E8 out of memory; stream and lock failures
 * as reported. */
QMCDX_API uint32_t VKR_CALL BMPDecodeEx(uint32_t bitsPerPixel, uint32_t width, uint32_t height,
                                        DSIO* stream, int32_t sourceStride,
                                        DFrameBuffer* destination, uint32_t compression,
                                        const uint32_t* masks, DCallback& progress,
                                        uint32_t paletteCount, VKR_RGBQUAD* palette);
#endif

/* ---- 5. runtime entry points ------------------------------------------- */

/* Memory.  The second argument of MKallocI is always 255, of MKreallocI 0. */
VQRT_API void* VKR_CALL MKallocI(size_t size, uint32_t flags);
VQRT_API void* VKR_CALL MKreallocI(void* block, size_t size, uint32_t flags);
VQRT_API void VKR_CALL MKfree(void* block);

/* Frame buffers.  Each returns a new object or null when out of memory.
 * InitStore takes bits per pixel 1, 2, 4, 8, 16, 24, 32, 48 or 64 and a row
 * alignment that is a power of two up to 4096; width and height 1 to
 * 0x7FFFFFFF.  Bad geometry: 0x82030001; a store that cannot be had:
 * 0xC20303E8 (memory) or the file's error (swap file).  A new store reads
 * as zeros. */
VQRT_API DFrameBuffer* VKR_CALL DMemFrameBuffer_New(void);
VQRT_API DFrameBuffer* VKR_CALL DMappedFrameBuffer_New(void);
/* Binds a file-backed frame buffer to its swap file (created or truncated;
 * deleted when the frame buffer is released) and the size of its views
 * (below 0x10000 taken as 0x10000, rounded up to a multiple of 0x10000).
 * Call before InitStore.  A frame buffer not made by DMappedFrameBuffer_New:
 * 0x82030001. */
VQRT_API uint32_t VKR_CALL DMappedFrameBuffer_Init(DFrameBuffer* fb, const VKR_WCHAR* swapFile,
                                                   uint32_t viewSize);
/* Wraps caller memory: row 0 at row0, rows rowStep bytes apart (negative for
 * bottom-up DIBs).  The memory stays the caller's.  GetLineByteWidth is
 * |rowStep|; InitStore answers 0x82030011. */
VQRT_API uint32_t VKR_CALL DUserMemFrameBuffer_New(uint32_t width, uint32_t height,
                                                   uint32_t bitsPerPixel, int32_t rowStep,
                                                   void* row0, DFrameBuffer** out);

/* Size arithmetic of frame buffers, for every caller that sizes pixel data.
 * VkrRowBytes: bytes of one row of width pixels padded to alignment
 * (alignment x ceil(bitsPerPixel x width / (8 x alignment))).  VkrCheckedSize:
 * the same and rowBytes x height.  Geometry InitStore refuses, or a row of
 * more than 0x7FFFFFFF bytes: 0x82030001 and zero results.  VkrCheckedMul:
 * a x b, 0x82030001 when it exceeds INT64_MAX.  rowBytes may be null. */
VQRT_API uint32_t VKR_CALL VkrRowBytes(uint32_t width, uint32_t bitsPerPixel, uint32_t alignment,
                                       uint32_t* rowBytes);
VQRT_API uint32_t VKR_CALL VkrCheckedSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                          uint32_t alignment, uint32_t* rowBytes,
                                          uint64_t* totalBytes);
VQRT_API uint32_t VKR_CALL VkrCheckedMul(uint64_t a, uint64_t b, uint64_t* product);

/* Streams.  Results: >= 0 success, else the status in the upper 32 bits.
 * DMappedFile: open modes VKR_OPEN_CREATE (create or truncate),
 * VKR_OPEN_EXISTING, VKR_OPEN_ALWAYS (open or create); access 1 read,
 * 2 write, 3 both; buffered.  The A form converts the path from the system
 * code page.  DFixedMemoryBlock: the caller's block, not copied; it must stay
 * valid until the stream is released; a write that would pass the end of
 * the block fails with 0x820303EB.  DIStreamBlock: AddRefs the stream and
 * releases it on Close.  A transfer the access does not allow: 0x83F40005;
 * operating-system errors: 0x83F40000 | the Windows error number. */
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

/* Checks that a folder exists and is writable (length -1: up to the
 * terminator); 0, or a negative status: 0x83F40003 missing, 0x83F4010B not
 * a folder, 0x82030001 empty, else the error of creating a file there. */
VQRT_API int32_t VKR_CALL _CheckPath(const VKR_WCHAR* path, int32_t length);
/* System version as (major << 8) | minor (0x0A00 for Windows 10; natively
 * the kernel's release). */
VQRT_API uint32_t VKR_CALL os_ver(void);
/* Bit 0: visual styles are available (Windows; 0 natively). */
VQRT_API uint32_t VKR_CALL os_featuresFlags(void);


/* ==== 6. format modules ================================================== *
 *
 * Writing a format plug-in
 * ------------------------
 * A plug-in is a library named "ft30<name>.dll" (natively "ft30<name>.so")
 * placed in the folder of vkrlib30.dll.  When the library is loaded it loads
 * every such file (except "ft30xmf.dll", whatever its letter case) in the
 * order the file system lists them and calls its one export:
 *
 *     VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info);
 *
 * It needs this header only; link the runtime component (vqrt30) when you
 * call MKallocI & co., the codec component (qmcdx30) when you build your
 * parameter lists with Fill_FormatParameters.  Any compiler will do that
 * lays out C records naturally (8-byte pointers) and C++ interfaces of pure
 * virtual functions in the usual single-inheritance table (MSVC, mingw,
 * clang; no exceptions or RTTI are needed).
 *
 *  1. Every record handed to you is zero-filled and starts with its size
 *     word.  Refuse a record whose size is below what you fill (return an
 *     error status) and never write past it.
 *  2. fmt_GetDllInfo: set version (VKR_FMT_INTERFACE_VERSION or later),
 *     formatCount (not 0), text, GetFormat and, if you need them,
 *     InitModule / TermModule.  module holds your library's handle.  Return
 *     a non-negative status.  A failure, an older version, no formats, no
 *     GetFormat or a failing InitModule unloads the plug-in (TermModule is
 *     then not called).  Plug-ins are loaded while vkrlib30.dll attaches
 *     to the process (on Windows under the system's loader lock), and
 *     InitModule runs then too: keep both it and your own DllMain light (no
 *     threads started or waited for, no further libraries loaded).
 *  3. GetFormat(index, info, functions, vector) for index 0..formatCount-1:
 *     fill id (four characters, first in the high byte: VKR_FOURCC), the
 *     four texts (16-bit, static: they must live as long as the module),
 *     the image-type tables, defaultImageType and GetParams, and the slots
 *     you implement; leave the others null.  Raster formats leave vector
 *     alone.  The library computes the flags word (VKR_FMT_*): a format
 *     must decode (DecodePage or DecodePages) or write (PrepareSave, plus
 *     WritePages or InsertPages, plus defaultImageType 1..24 or 0x8000),
 *     must have GetParams, and a vector table needs both its first two
 *     slots.  A format that fails is skipped; your other formats stay.
 *  4. Slots are called on the host's thread, one operation at a time per
 *     handle.  Open creates your per-operation handle, Close frees it.
 *     Read and write streams only through DSIO; the stream is positioned
 *     at 0 before Recognize and Open, and nowhere in particular otherwise.
 *  5. GetPageInfo fills the page descriptor: pixelFormat, bitmapInfo
 *     (biWidth, biHeight, biBitCount, biClrUsed), the palette for formats
 *     1 and 2, and the page's parameters through formatParams (set at
 *     least 'FMT ' to your id and 'ITYP').  No pixels yet.
 *  6. DecodePage receives the page with a frame buffer sized from that
 *     header; write its rows with LockRow / LockRect and report progress
 *     on the DCallback (stop with 0x820301F4 when Tick answers 0).
 *     DecodePages may find frame buffers without store: InitStore(width,
 *     height, bits, 4) them first.
 *  7. Work the library should do on the decoded page (channel order, flips,
 *     turns, gamma) or hints for a save (VKR_STEP_*) go into the
 *     ConversionStepList you are handed: list->Append(&step).  Never keep
 *     the list after the call returns.
 *  8. PrepareSave writes the target pixel format, bitmapInfo and palette
 *     into the prepared descriptors, may append steps and may set a page's
 *     status (VKR_SAVE_*).  WritePages / InsertPages then pull each page's
 *     converted rows, top row first, with rowSources[i](row, contexts[i]);
 *     a page with rowSources[i] null has its converted pixels in
 *     prepared[i]->frameBuffer instead.
 *  9. Results are status codes: bit 31 set is a failure.  Build your own
 *     with VKR_MAKE_STATUS; code 13 of error severity from GetPageInfo
 *     ends a load at once, any other failure skips that page.  Never let an
 *     exception leave a slot.
 */

#define VKR_MAKE_STATUS(severity, facility, code)                                   \
  ((uint32_t)((((uint32_t)(severity)&3u) << 30) | 0x02000000u |                     \
              (((uint32_t)(facility)&0x1FFu) << 16) | ((uint32_t)(code)&0xFFFFu)))
#define VKR_SEVERITY_SUCCESS 0u
#define VKR_SEVERITY_WARNING 1u
#define VKR_SEVERITY_ERROR 2u
#define VKR_SEVERITY_FAILURE 3u

/* Four-character code, first character in the high byte: VKR_FOURCC('B','M','P',' '). */
#define VKR_FOURCC(a, b, c, d)                                                     \
  ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) |    \
              ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

#if defined(_WIN32)
#define VKR_FMT_EXPORT VKR_EXTERN_C __declspec(dllexport)
#else
#define VKR_FMT_EXPORT VKR_EXTERN_C __attribute__((visibility("default")))
#endif
#define VKR_FMT_ENTRY_NAME "fmt_GetDllInfo"

#define VKR_FMT_INTERFACE_VERSION 0x30001u

/* Flags word of a format (computed by the library). */
#define VKR_FMT_READABLE 0x10u
#define VKR_FMT_WRITABLE 0x20u
#define VKR_FMT_VECTOR 0x100u
#define VKR_FMT_DELETEPAGES 0x100000u
#define VKR_FMT_MOVEPAGES 0x200000u
#define VKR_FMT_INSERTPAGES 0x400000u
#define VKR_FMT_MULTIPAGE 0x800000u

/* Answers of Recognize: 1..3 are ranks (1 best), anything else "not mine". */
#define VKR_RANK_FIRST 1u
#define VKR_RANK_SECOND 2u
#define VKR_RANK_THIRD 3u
#define VKR_RANK_NONE 4u

/* Modes of Open. */
#define VKR_FMT_OPEN_READ 1u
#define VKR_FMT_OPEN_WRITE 2u /* writing and in-file editing */

/* getParams forOpen argument. */
#define VKR_PARAMS_SAVE 0u
#define VKR_PARAMS_OPEN 1u

/* Page statuses PrepareSave may set. */
#define VKR_SAVE_STOP_HERE 0x4203FFFEu  /* this page and all later ones are not written */
#define VKR_SAVE_WHOLE_PAGE 0x0203FFFFu /* hand the converted page in a frame buffer */

/* ---- conversion steps -------------------------------------------------- */

/* Kinds of ConversionStep.  0..5: reorder the colour channels with that
 * order code; 6..12 are applied to a decoded page (others are ignored
 * there); 13 and 14 are hints for a save. */
#define VKR_STEP_INVERT 6u
#define VKR_STEP_MIRROR 7u         /* left and right */
#define VKR_STEP_UPSIDE_DOWN 8u
#define VKR_STEP_HALF_TURN 9u
#define VKR_STEP_TURN_CW 10u       /* quarter turn clockwise */
#define VKR_STEP_TURN_CCW 11u      /* quarter turn counter-clockwise */
#define VKR_STEP_GAMMA 12u         /* argument.real: gamma */
#define VKR_STEP_KEEP_PALETTE 13u  /* saving: use the prepared palette as it is (argument 0) */
#define VKR_STEP_DITHER 14u        /* saving: argument.value 1 dither, 0 do not */

typedef struct ConversionStep {
  uint32_t kind;
  uint32_t reserved; /* 0 */
  union {
    uint32_t value; /* kinds 13 and 14 */
    double real;    /* kind 12 */
    uint64_t bits;
  } argument;
} ConversionStep;
VKR_STATIC_ASSERT(sizeof(ConversionStep) == 16, "ConversionStep layout");
VKR_STATIC_ASSERT(offsetof(ConversionStep, argument) == 8, "ConversionStep layout");

#ifdef __cplusplus
/* The list of steps a slot is handed (empty when handed).  The library owns
 * it; a module only appends. */
struct ConversionStepList {
  /* Appends a copy of *step: 0, or 0xC20303E8 when out of memory, 0x82030001
   * for a null step. */
  virtual uint32_t VKR_CALL Append(const ConversionStep* step) = 0;
  virtual uint32_t VKR_CALL GetCount() = 0;
  /* Step at index, or null past the end. */
  virtual const ConversionStep* VKR_CALL GetAt(uint32_t index) = 0;
};
#else
typedef struct ConversionStepList ConversionStepList;
#endif

/* ---- records ----------------------------------------------------------- */

struct FormatParameterList; /* parameter descriptors, filled by GetParams */
typedef struct FormatDllInfo FormatDllInfo;
typedef struct FormatInfo FormatInfo;
typedef struct FormatFunctions FormatFunctions;
typedef struct VectorFunctions VectorFunctions;

/* Module entry points. */
typedef uint32_t(VKR_CALL* FMT_GetDllInfoProc)(FormatDllInfo* info);
typedef uint32_t(VKR_CALL* FMT_InitModuleProc)(FormatDllInfo* info);
typedef uint32_t(VKR_CALL* FMT_TermModuleProc)(FormatDllInfo* info); /* result ignored */
typedef uint32_t(VKR_CALL* FMT_GetFormatProc)(uint32_t index, FormatInfo* info,
                                              FormatFunctions* functions, VectorFunctions* vector);
/* Null buffer: bytes needed (0: no parameters).  Else fills the list (a
 * count of 0 when there are none) and returns a non-negative value.
 * forOpen: VKR_PARAMS_OPEN or VKR_PARAMS_SAVE.  Bit 31 set: failure. */
typedef uint32_t(VKR_CALL* FMT_GetParamsProc)(struct FormatParameterList* buffer,
                                              uint32_t bufferSize, uint32_t forOpen);

/* One module (72 bytes). */
struct FormatDllInfo {
  uint32_t size;        /* 72, set by the library */
  uint32_t version;     /* at least VKR_FMT_INTERFACE_VERSION */
  uint32_t reserved0;
  uint32_t formatCount; /* not 0 */
  const VKR_WCHAR* text; /* any text; the library does not read it */
  uint64_t reserved1;
  void* module;         /* the plug-in's HMODULE (dlopen handle natively), set by the library */
  uint64_t reserved2;
  FMT_InitModuleProc InitModule; /* optional */
  FMT_TermModuleProc TermModule; /* optional, called when the library unloads */
  FMT_GetFormatProc GetFormat;   /* required */
};

/* Pairs of the image-type tables. */
typedef struct FormatDefaultType {
  uint32_t pixelFormat; /* 1..6, 0x8000 */
  uint32_t imageType;   /* 'ITYP' to save a page of that format with */
} FormatDefaultType;
typedef struct FormatTypeMapEntry {
  uint32_t imageType;   /* asked for but not offered */
  uint32_t replacement; /* what to save instead */
} FormatTypeMapEntry;

/* One format (96 bytes). */
struct FormatInfo {
  uint32_t size;  /* 96 */
  uint32_t id;    /* VKR_FOURCC */
  uint32_t flags; /* VKR_FMT_*: written by the library after GetFormat */
  uint32_t reserved0;
  const VKR_WCHAR* name;        /* "BMP - Windows Bitmap" */
  const VKR_WCHAR* extensions;  /* "*.bmp;*.dib;*.rle" */
  const VKR_WCHAR* description; /* "Windows Bitmap Files" */
  const VKR_WCHAR* mimeType;    /* "image/bmp" */
  uint32_t defaultTypeCount;
  uint32_t reserved1;
  const FormatDefaultType* defaultTypes;
  uint32_t typeMapCount;
  uint32_t reserved2;
  const FormatTypeMapEntry* typeMap;
  uint32_t defaultImageType; /* 1..24 or 0x8000 for a writable format */
  uint32_t reserved3;
  FMT_GetParamsProc GetParams; /* required */
};

/* Slots of a format.  handle: the module's own per-operation state from
 * Open.  Results: status codes, bit 31 set on failure. */
typedef uint32_t(VKR_CALL* FMT_RecognizeProc)(DSIO* stream); /* VKR_RANK_* */
typedef uint32_t(VKR_CALL* FMT_OpenProc)(uint32_t mode, void** handle);
typedef uint32_t(VKR_CALL* FMT_CloseProc)(void* handle);
typedef uint32_t(VKR_CALL* FMT_GetPageCountProc)(void* handle, DSIO* stream, uint32_t* count);
typedef uint32_t(VKR_CALL* FMT_GetPageInfoProc)(void* handle, uint32_t page, DSIO* stream,
                                                PageDescriptor* descriptor);
typedef uint32_t(VKR_CALL* FMT_DecodePageProc)(void* handle, uint32_t page, DSIO* stream,
                                               PageDescriptor* descriptor,
                                               ConversionStepList* steps, DCallback* progress);
typedef uint32_t(VKR_CALL* FMT_DecodePagesProc)(void* handle, uint32_t pageCount, DSIO* stream,
                                                PageDescriptor** descriptors,
                                                ConversionStepList** steps, DCallback* progress);
typedef uint32_t(VKR_CALL* FMT_PrepareSaveProc)(uint32_t pageCount, PageDescriptor** sources,
                                                PageDescriptor** prepared,
                                                ConversionStepList** steps, uint32_t* statuses);
/* Fills row (the prepared page's row bytes) with the next converted row. */
typedef uint32_t(VKR_CALL* FMT_RowSourceProc)(uint8_t* row, void* context);
typedef uint32_t(VKR_CALL* FMT_WritePagesProc)(void* handle, DSIO* stream,
                                               PageDescriptor** prepared,
                                               FMT_RowSourceProc* rowSources, void** rowContexts,
                                               uint32_t pageCount, DCallback* progress);
typedef uint32_t(VKR_CALL* FMT_InsertPagesProc)(void* handle, uint32_t position, DSIO* stream,
                                                PageDescriptor** prepared,
                                                FMT_RowSourceProc* rowSources, void** rowContexts,
                                                uint32_t pageCount, DCallback* progress);
typedef uint32_t(VKR_CALL* FMT_DeletePagesProc)(void* handle, uint32_t first, uint32_t count,
                                                DSIO* stream, DCallback* progress);
/* The meaning of a, b and c is the module's. */
typedef uint32_t(VKR_CALL* FMT_MovePagesProc)(void* handle, uint32_t a, uint32_t b, uint32_t c,
                                              DSIO* stream, DCallback* progress);

/* Functions of a format (104 bytes). */
struct FormatFunctions {
  uint32_t size; /* 104 */
  uint32_t reserved0;
  FMT_RecognizeProc Recognize;
  FMT_OpenProc Open;
  FMT_CloseProc Close;
  FMT_GetPageCountProc GetPageCount;
  FMT_GetPageInfoProc GetPageInfo;
  FMT_DecodePageProc DecodePage;
  FMT_DecodePagesProc DecodePages;
  FMT_PrepareSaveProc PrepareSave;
  FMT_WritePagesProc WritePages;
  FMT_InsertPagesProc InsertPages;
  FMT_DeletePagesProc DeletePages;
  FMT_MovePagesProc MovePages;
};

/* Operations on vector pages (pixel format 0x8000).  page: the vector page;
 * target: a raster page of the same size to draw into. */
typedef uint32_t(VKR_CALL* VEC_ReleasePictureProc)(PageDescriptor* page);
typedef uint32_t(VKR_CALL* VEC_CopyPictureProc)(PageDescriptor* source, PageDescriptor* dest);
typedef uint32_t(VKR_CALL* VEC_SetPictureSizeProc)(PageDescriptor* page, uint32_t width,
                                                   uint32_t height);
typedef uint32_t(VKR_CALL* VEC_GetPictureCopyProc)(PageDescriptor* page, void** enhMetafile);
typedef uint32_t(VKR_CALL* VEC_UnsupportedProc)(PageDescriptor* page); /* 0x820304B0 */
typedef uint32_t(VKR_CALL* VEC_RasterizeProc)(PageDescriptor* page, PageDescriptor* target,
                                              uint32_t background, DCallback* progress);
typedef uint32_t(VKR_CALL* VEC_DrawPictureProc)(PageDescriptor* page, void* hdc,
                                                const VKR_RECT* dest, double left, double top,
                                                double right, double bottom);

/* Vector functions of a format (80 bytes); all null for raster formats. */
struct VectorFunctions {
  uint32_t size; /* 80 */
  uint32_t reserved0;
  VEC_ReleasePictureProc ReleasePicture;
  VEC_CopyPictureProc CopyPicture;
  VEC_SetPictureSizeProc SetPictureSize;
  VEC_GetPictureCopyProc GetPictureCopy;
  VEC_UnsupportedProc Unsupported;
  VEC_RasterizeProc RasterizePicture;      /* into formats 3 and 5 */
  VEC_RasterizeProc RasterizePictureAlpha; /* into formats 4 and 6 */
  VEC_DrawPictureProc DrawPicture;
  VEC_RasterizeProc RasterizePictureMono;  /* into format 1 */
};

VKR_STATIC_ASSERT(offsetof(FormatDllInfo, version) == 4, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, reserved0) == 8, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, formatCount) == 12, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, text) == 16, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, reserved1) == 24, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, module) == 32, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, reserved2) == 40, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, InitModule) == 48, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, TermModule) == 56, "FormatDllInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatDllInfo, GetFormat) == 64, "FormatDllInfo layout");
VKR_STATIC_ASSERT(sizeof(FormatDllInfo) == 72, "FormatDllInfo layout");

VKR_STATIC_ASSERT(offsetof(FormatInfo, id) == 4, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, flags) == 8, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, name) == 16, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, extensions) == 24, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, description) == 32, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, mimeType) == 40, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, defaultTypeCount) == 48, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, defaultTypes) == 56, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, typeMapCount) == 64, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, typeMap) == 72, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, defaultImageType) == 80, "FormatInfo layout");
VKR_STATIC_ASSERT(offsetof(FormatInfo, GetParams) == 88, "FormatInfo layout");
VKR_STATIC_ASSERT(sizeof(FormatInfo) == 96, "FormatInfo layout");
VKR_STATIC_ASSERT(sizeof(FormatDefaultType) == 8 && sizeof(FormatTypeMapEntry) == 8,
                  "FormatInfo pair layout");

VKR_STATIC_ASSERT(offsetof(FormatFunctions, Recognize) == 8, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, Open) == 16, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, Close) == 24, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, GetPageCount) == 32, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, GetPageInfo) == 40, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, DecodePage) == 48, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, DecodePages) == 56, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, PrepareSave) == 64, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, WritePages) == 72, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, InsertPages) == 80, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, DeletePages) == 88, "FormatFunctions layout");
VKR_STATIC_ASSERT(offsetof(FormatFunctions, MovePages) == 96, "FormatFunctions layout");
VKR_STATIC_ASSERT(sizeof(FormatFunctions) == 104, "FormatFunctions layout");

VKR_STATIC_ASSERT(offsetof(VectorFunctions, ReleasePicture) == 8, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, CopyPicture) == 16, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, SetPictureSize) == 24, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, GetPictureCopy) == 32, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, Unsupported) == 40, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, RasterizePicture) == 48, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, RasterizePictureAlpha) == 56, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, DrawPicture) == 64, "VectorFunctions layout");
VKR_STATIC_ASSERT(offsetof(VectorFunctions, RasterizePictureMono) == 72, "VectorFunctions layout");
VKR_STATIC_ASSERT(sizeof(VectorFunctions) == 80, "VectorFunctions layout");

#endif /* VKRSDK30_H */
