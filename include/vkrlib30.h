/*
 * vkrlib30.h - host interface of the vkrlib30 imaging library.
 *
 * Every function returns a 32-bit status (IMG_STATUS) unless stated
 * otherwise: 0 or another value with bit 31 clear is success, a value with
 * bit 31 set a failure (IMG_FAILED).  Layout: severity in bits 31..30,
 * facility in bits 24..16, code in bits 15..0.
 *
 * Handles are opaque pointers.  Page operations that support the capability
 * query also accept the address of a uint32_t holding a pixel-format code in
 * place of the page: they answer 0 when they can work on that format, or
 * write the format they need and answer IMG_W_CONVERSION_NEEDED.
 *
 * Text: functions that take or return text come as ...A (8-bit, system code
 * page) and ...W (16-bit, VKR_WCHAR).
 *
 * Include <windows.h> before this header to have RECT, RGBQUAD and
 * BITMAPINFOHEADER used in the declarations directly.
 *
 * Threads: the library takes no locks around pages and images.
 *   - Different pages and images may be used from different threads at the
 *     same time (loading, decoding, converting, scaling, turning, reducing,
 *     saving, swapping), and so may the format queries and error texts.
 *   - One page, or one image and its pages, must be used by one thread at a
 *     time, reads included: the caller serialises the calls.  A page taken
 *     out of an image, or a clone, is a page of its own.
 *   - The process-wide swap defaults (IMG_SetDefaultSwapParamsW/A) must not
 *     be changed while other threads create pages or run operations that
 *     make new frame buffers; set them before the threads start.
 */
#ifndef VKRLIB30_H
#define VKRLIB30_H

#include "vkrtypes30.h"

#if defined(VKR_BUILDING_LIBRARY) && defined(_WIN32)
#define IMG_API VKR_EXTERN_C /* the export table is exports/vkrlib30.def */
#elif defined(VKR_BUILDING_LIBRARY)
#define IMG_API VKR_EXTERN_C VKR_EXPORT
#else
#define IMG_API VKR_EXTERN_C VKR_IMPORT
#endif

/* ---- status codes ------------------------------------------------------ */
#define IMG_FAILED(s) ((((uint32_t)(s)) & 0x80000000u) != 0)

#define IMG_OK 0x00000000u
#define IMG_E_INVALIDARG 0x82030001u        /* bad handle, null pointer, out of range */
#define IMG_E_NODATA 0x82030002u            /* requested data not there */
#define IMG_E_PAGEINDEX 0x82030004u         /* page index out of range */
#define IMG_E_NOTIMPL 0x82030009u           /* format module lacks the operation */
#define IMG_E_WRONGSTATE 0x82030011u        /* impossible in the current state */
#define IMG_E_NOOUTPUTFORMAT 0x82030014u    /* no usable output format */
#define IMG_E_CANCELLED 0x820301F4u         /* stopped through the progress callback */
#define IMG_E_OUTOFMEMORY 0xC20303E8u       /* out of memory */
#define IMG_E_BUFFERTOOSMALL 0x820303EBu    /* caller's buffer too small */
#define IMG_E_NOTFORPAGEKIND 0x820304B0u    /* not supported for this kind of page */

#define IMG_E_FRAMEACCESS 0x82032710u
#define IMG_E_INVALIDCOLOR 0x82032711u
#define IMG_E_INVALIDFORMAT 0x82032712u
#define IMG_E_NOTDECODED 0x82032713u
#define IMG_E_BADFILEDATA 0x82032714u
#define IMG_E_GDI 0x82032715u
#define IMG_E_DCINUSE 0x82032716u
#define IMG_E_IMAGENOTEMPTY 0x82032717u
#define IMG_W_TOOLARGE 0x42032718u
#define IMG_W_TOOSMALL 0x42032719u
#define IMG_E_PAGEINOTHERIMAGE 0x8203271Au
#define IMG_E_DIFFERENTFORMATS 0x8203271Bu
#define IMG_E_PARAMNOTSET 0x8203271Cu
#define IMG_W_CONVERSION_NEEDED 0x4203271Du

/* Windows errors: IMG_WIN32_STATUS(GetLastError()). */
#define IMG_WIN32_STATUS(e) (0x83F40000u | ((uint32_t)(e)&0xFFFFu))

/* ---- pixel formats ----------------------------------------------------- */
#define IMG_PF_MONO 1u      /* 1 bit per pixel, palette of up to 2 entries */
#define IMG_PF_INDEX8 2u    /* 8-bit palette index */
#define IMG_PF_GRAY8 3u     /* 8-bit gray */
#define IMG_PF_GRAYA16 4u   /* 8-bit gray then 8-bit alpha */
#define IMG_PF_BGR24 5u     /* blue, green, red */
#define IMG_PF_BGRA32 6u    /* blue, green, red, alpha */
#define IMG_PF_VECTOR 0x8000u

/* ---- handles ----------------------------------------------------------- */
typedef struct IMG_PAGE_* IMG_PAGE;
typedef struct IMG_IMAGE_* IMG_IMAGE;

/* ---- call frame, handles, error texts, allocator ----------------------- */

/* 0 when the handle is a live page (image) of this library, else 0x82030001. */
IMG_API IMG_STATUS VKR_CALL IMG_IsValidPageHandle(const void* handle);
IMG_API IMG_STATUS VKR_CALL IMG_IsValidImageHandle(const void* handle);

/* Severity text, facility name and message text of a status, 8-bit.
 * Called with a null buffer and size 0 they return the size needed
 * (terminator included); negative when the status cannot be interpreted. */
IMG_API int32_t VKR_CALL IMG_Err_FormatSeverity(uint32_t status, char* buffer, uint32_t bufferSize);
IMG_API int32_t VKR_CALL IMG_Err_FormatFacility(uint32_t status, char* buffer, uint32_t bufferSize);
IMG_API int32_t VKR_CALL IMG_Err_FormatErrorCode(uint32_t status, char* buffer, uint32_t bufferSize);

/* The library's allocator: memory handed to or from the library. */
IMG_API void* VKR_CALL VKR_Alloc(uint32_t size);
IMG_API void VKR_CALL VKR_Free(void* block);


/* ---- pages: creation, lifetime, properties ------------------------------ */

/* New page of width x height in pixelFormat (1..6) filled with colour
 * (COLORREF; alpha in the top byte for formats 4 and 6).  On a palette page
 * the colour becomes palette entry 0; on a gray page it must be a gray.
 * *out receives the page or null. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t pixelFormat,
                                              uint32_t colour, IMG_PAGE* out);
/* Frees a page the caller owns; a page inside an image is left alone (0). */
IMG_API IMG_STATUS VKR_CALL IMG_PageDestroy(IMG_PAGE page);
/* Copies the page, or its part inside rect (null: whole page). */
IMG_API IMG_STATUS VKR_CALL IMG_PageClone(IMG_PAGE page, IMG_PAGE* out, const VKR_RECT* rect);
IMG_API IMG_STATUS VKR_CALL IMG_PageGetSize(IMG_PAGE page, uint32_t* width, uint32_t* height);
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormat(IMG_PAGE page, uint32_t* format);
IMG_API IMG_STATUS VKR_CALL IMG_PageGetBgColor(IMG_PAGE page, uint32_t* colour);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetBgColor(IMG_PAGE page, uint32_t colour);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameW(IMG_PAGE page, const VKR_WCHAR* name);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameA(IMG_PAGE page, const char* name);
/* 0 for an empty name (buffer untouched), else the name's length in 16-bit
 * units plus 1; the text is copied truncated to size - 1 and terminated. */
IMG_API uint32_t VKR_CALL IMG_PageGetNameW(IMG_PAGE page, VKR_WCHAR* buffer, uint32_t size);
IMG_API uint32_t VKR_CALL IMG_PageGetNameA(IMG_PAGE page, char* buffer, uint32_t size);
/* Resolution from the 'DPIX'/'DPIY' parameters (0 when absent); setting 0
 * leaves that value unchanged. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetDPI(IMG_PAGE page, uint32_t* x, uint32_t* y);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetDPI(IMG_PAGE page, uint32_t x, uint32_t y);
/* Bit 0 not decoded, bit 1 device context handed out, bit 2 locked blocks. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetIntFlags(IMG_PAGE page, uint32_t* flags);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetCallback(IMG_PAGE page, IMG_PROGRESS_PROC proc, int64_t userValue);
IMG_API IMG_STATUS VKR_CALL IMG_PageGetCallback(IMG_PAGE page, IMG_PROGRESS_PROC* proc, int64_t* userValue);
/* Decodes a lazily loaded page of an image; 0 when its pixels are present. */
IMG_API IMG_STATUS VKR_CALL IMG_PageDecode(IMG_PAGE page);

/* ---- swapping pages to disk -------------------------------------------- */

/* Process defaults for new pages: swap folder (null or empty: the system
 * temporary folder), view size (at least 0x10000), threshold (clamped to
 * 0x10000..0x40000000) and mode (0 by threshold, 1 everything from 64 KiB,
 * 2 only above 1 GiB). */
IMG_API IMG_STATUS VKR_CALL IMG_SetDefaultSwapParamsW(const VKR_WCHAR* folder, uint32_t viewSize,
                                                      uint32_t threshold, uint32_t mode);
IMG_API IMG_STATUS VKR_CALL IMG_SetDefaultSwapParamsA(const char* folder, uint32_t viewSize,
                                                      uint32_t threshold, uint32_t mode);
/* A page's own settings (null/empty folder, 0 view size or threshold: the
 * current defaults); they govern frame buffers made from now on. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetSwapParamsW(IMG_PAGE page, const VKR_WCHAR* folder,
                                                   uint32_t viewSize, uint32_t threshold, uint32_t mode);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetSwapParamsA(IMG_PAGE page, const char* folder,
                                                   uint32_t viewSize, uint32_t threshold, uint32_t mode);
/* Moves the pixels to a swap file (relocate: also when the file lies in
 * another folder than the page's); warning 0x42032719 below 64 KiB. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSwapToDisk(IMG_PAGE page, uint32_t relocate);
/* Moves the pixels back to memory; warning 0x42032718 above 1 GiB. */
IMG_API IMG_STATUS VKR_CALL IMG_PageUnSwapToMemory(IMG_PAGE page);


/* ---- formats ----------------------------------------------------------- *
 * Formats are numbered from 0 in registration order: the built-in ones,
 * then those of the plug-ins found next to the library.  An index not below
 * IMG_GetSupportedFormatsCount() answers 0x82030001. */

/* Flags word of a format. */
#define IMG_FMT_READABLE 0x10u
#define IMG_FMT_WRITABLE 0x20u
#define IMG_FMT_VECTOR 0x100u
#define IMG_FMT_DELETEPAGES 0x100000u /* pages can be deleted in a file */
#define IMG_FMT_MOVEPAGES 0x200000u   /* pages can be moved in a file */
#define IMG_FMT_INSERTPAGES 0x400000u /* pages can be inserted into a file */
#define IMG_FMT_MULTIPAGE 0x800000u

/* Number of registered formats (the result itself, not a status). */
IMG_API uint32_t VKR_CALL IMG_GetSupportedFormatsCount(void);
/* Four-character id (first character in the high byte) and flags word; a
 * null pointer writes nothing. */
IMG_API IMG_STATUS VKR_CALL IMG_GetFormatID(uint32_t index, uint32_t* id);
IMG_API IMG_STATUS VKR_CALL IMG_GetFormatFlags(uint32_t index, uint32_t* flags);
/* Texts of a format.  n = the text's length + 1.  A null buffer or a size
 * below 1 returns n; otherwise the text is copied truncated to size - 1
 * characters and terminated, and the smaller of size and n is returned. */
IMG_API uint32_t VKR_CALL IMG_GetFormatNameW(uint32_t index, VKR_WCHAR* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatNameA(uint32_t index, char* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatExtensionsW(uint32_t index, VKR_WCHAR* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatExtensionsA(uint32_t index, char* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatDescriptionW(uint32_t index, VKR_WCHAR* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatDescriptionA(uint32_t index, char* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatMIMEtypeW(uint32_t index, VKR_WCHAR* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatMIMEtypeA(uint32_t index, char* buffer, int32_t size);
/* Parameter descriptors a loaded page of the format carries (Open) and those
 * its saver accepts (Save).  Null buffer: the bytes needed (0: none);
 * otherwise the list is written (see FormatParameterList, vkrsdk30.h). */
IMG_API uint32_t VKR_CALL IMG_GetFormatOpenParams(uint32_t index, void* buffer, uint32_t size);
IMG_API uint32_t VKR_CALL IMG_GetFormatSaveParams(uint32_t index, void* buffer, uint32_t size);

/* ---- images ------------------------------------------------------------ *
 * An image is an ordered list of pages and owns them: pages inserted into an
 * image are destroyed with it (IMG_PageDestroy leaves them alone).  Indices
 * are zero-based; an index out of range answers 0x82030004. */

IMG_API IMG_STATUS VKR_CALL IMG_ImageCreateEmpty(IMG_IMAGE* out);
/* Destroys the image with all its pages and closes its file; null is 0. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageDestroy(IMG_IMAGE image);
IMG_API IMG_STATUS VKR_CALL IMG_ImageGetPagesCount(IMG_IMAGE image, uint32_t* count);
/* The page stays the image's.  It may not be decoded yet (lazy load). */
IMG_API IMG_STATUS VKR_CALL IMG_ImageGetPage(IMG_IMAGE image, int32_t index, IMG_PAGE* out);
/* Decodes a lazily loaded page; returns the image's last status. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageDecodePage(IMG_IMAGE image, int32_t index);
/* Inserts a page the caller owns (index < 0: append); the image owns it
 * afterwards.  0x8203271A when the page already belongs to an image. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPage(IMG_IMAGE image, int32_t index, IMG_PAGE page);
/* Inserts a copy of any decoded page. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPageCopy(IMG_IMAGE image, int32_t index, IMG_PAGE page);
/* Decodes the page and takes it out of the image: the caller owns *out
 * (null when decoding failed; the page then stays).  Returns the last status. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageRemovePage(IMG_IMAGE image, int32_t index, IMG_PAGE* out);
/* Destroys the page at index. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePage(IMG_IMAGE image, int32_t index);
IMG_API IMG_STATUS VKR_CALL IMG_ImageSwapPages(IMG_IMAGE image, int32_t a, int32_t b);
/* *index: the page's position, -1 for a page of another image, -2 for a
 * page of none; 0x82030011 if the page claims this image but is missing. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageFindPageIndex(IMG_IMAGE image, IMG_PAGE page, int32_t* index);
/* Progress of loading and decoding; handed on to each loaded page. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageSetCallback(IMG_IMAGE image, IMG_PROGRESS_PROC proc,
                                                 int64_t userValue);
/* Closes the file a lazily loaded image keeps open: pages never decoded are
 * destroyed, decoded pages stay. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageCloseFileData(IMG_IMAGE image);

/* ---- loading and saving ------------------------------------------------ *
 * Loading fills an image without pages from a file, a COM stream or memory:
 * the format whose module recognises the data best (answers 1, then 2,
 * then 3, each in format order) and describes at least one page reads it,
 * one page per page of the file.  The result of a load is that format's
 * index (0 or more), or a failure: 0x82030002 no format could read the
 * data, 0x82032717 the image has pages, a failure of the file or stream.
 * Pages that fail to decode are left out (the first such status is the
 * image's last status); when none is left the load fails with it.
 *
 * Saving writes the pages in the format their 'FMT ' parameter names (all
 * pages for a multi-page format, else only the first), converting each as
 * the format asks; the image and its pages are not changed.  Failures:
 * 0x82030001 no pages, 0x82030014 no writable format of that id,
 * 0x82030009 the format cannot do it, 0x82032713 a page is not decoded,
 * 0x8203271B the pages name different formats, or the format module's,
 * converter's or callback's status. */

#define IMG_LOAD_LAZY 1u /* flags: decode pages when asked (IMG_ImageDecodePage) */

IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadW(IMG_IMAGE image, const VKR_WCHAR* path, uint32_t flags);
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadA(IMG_IMAGE image, const char* path, uint32_t flags);
/* Always decodes at once.  The block must stay valid while the image keeps
 * file data (IMG_ImageCloseFileData ends that). */
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadFromMemory(IMG_IMAGE image, const void* data, uint64_t size);

/* mode: 1 create (a failed save deletes the file), 3 existing file, 4 open
 * or create. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToFileW(IMG_IMAGE image, const VKR_WCHAR* path, uint32_t mode);
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToFileA(IMG_IMAGE image, const char* path, uint32_t mode);
/* Inserts the pages into an existing file of a format that can take them,
 * at page position (its meaning beyond the file's end is the format's); a
 * missing or empty file is saved as new.  0x82030002 when the file is of
 * no format recognised. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToFileW(IMG_IMAGE image, const VKR_WCHAR* path,
                                                        uint32_t position);
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToFileA(IMG_IMAGE image, const char* path, uint32_t position);
/* Deletes count pages from first, or moves pages (a, b, c as the format
 * defines them), inside an existing file; progress through proc.
 * 0x82030002 for an empty file or one of no format recognised, 0x82030009
 * when its format cannot do it; otherwise the format's status. */
IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInFileW(const VKR_WCHAR* path, uint32_t first, uint32_t count,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue);
IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInFileA(const char* path, uint32_t first, uint32_t count,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue);
IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInFileW(const VKR_WCHAR* path, uint32_t a, uint32_t b, uint32_t c,
                                                      IMG_PROGRESS_PROC proc, int64_t userValue);
IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInFileA(const char* path, uint32_t a, uint32_t b, uint32_t c,
                                                      IMG_PROGRESS_PROC proc, int64_t userValue);

#if defined(_WIN32)
/* The same on COM streams (Windows).  The stream is AddRef'ed while the
 * library uses it: by a loaded image until its file data is closed. */
struct IStream;
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadFromIStream(IMG_IMAGE image, struct IStream* stream, uint32_t flags);
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToIStream(IMG_IMAGE image, struct IStream* stream);
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToIStream(IMG_IMAGE image, struct IStream* stream,
                                                          uint32_t position);
IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInIStream(struct IStream* stream, uint32_t first, uint32_t count,
                                                          IMG_PROGRESS_PROC proc, int64_t userValue);
IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInIStream(struct IStream* stream, uint32_t a, uint32_t b, uint32_t c,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue);
#endif

/* Exported by ordinal 194 only.  Saves the image to a stream the caller made
 * with the runtime component (vkrsdk30.h); the stream stays open.  Returns
 * the write status, or the image's last status when preparing failed. */
struct DSIO;
IMG_API IMG_STATUS VKR_CALL ImageSaveToStream(IMG_IMAGE image, struct DSIO* stream);

/* ---- format parameters ------------------------------------------------- *
 * A page's typed values keyed by four-character identifiers ('DPIX' is
 * 0x44504958), enumerated in ascending identifier order.  Value types: 2
 * string, 4 long, 5 double, 11 unknown (opaque bytes).  Getters answer
 * IMG_E_PARAMNOTSET (0x8203271C) for a missing identifier or one holding
 * another type; a page whose handle lacks the page tag gets 0x82030001. */

/* A null value pointer answers 0 without writing when the value is there. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatLongParameter(IMG_PAGE page, uint32_t id, uint32_t* value);
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatDoubleParameter(IMG_PAGE page, uint32_t id, double* value);
/* n = the string's length + 1.  A null buffer or size below 1 returns n;
 * otherwise at most size - 1 characters and a terminator are copied and the
 * smaller of size and n is returned.  The A form measures and truncates the
 * converted 8-bit text (so its n is the 8-bit length + 1, and the two-call
 * pattern works for multi-byte text). */
IMG_API uint32_t VKR_CALL IMG_PageGetFormatStringParameterW(IMG_PAGE page, uint32_t id,
                                                           VKR_WCHAR* buffer, int32_t size);
IMG_API uint32_t VKR_CALL IMG_PageGetFormatStringParameterA(IMG_PAGE page, uint32_t id,
                                                           char* buffer, int32_t size);
/* Null buffer: the value's byte count; otherwise copies the smaller of size
 * and the byte count and returns that number. */
IMG_API uint32_t VKR_CALL IMG_PageGetFormatUnknownParameter(IMG_PAGE page, uint32_t id,
                                                           void* buffer, uint32_t size);
/* Setters insert or replace (a value of another type is replaced); 0, or
 * 0xC20303E8 when out of memory. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatLongParameter(IMG_PAGE page, uint32_t id, uint32_t value);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatDoubleParameter(IMG_PAGE page, uint32_t id, double value);
/* Copies the terminated text.  A null text leaves an existing string entry
 * alone and otherwise stores an empty string; 0x82030001 when the string
 * cannot be made (or, A form, converted). */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatStringParameterW(IMG_PAGE page, uint32_t id,
                                                             const VKR_WCHAR* text);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatStringParameterA(IMG_PAGE page, uint32_t id,
                                                             const char* text);
/* Copies size bytes.  A null data pointer leaves an existing unknown entry
 * alone and otherwise stores size zero bytes. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatUnknownParameter(IMG_PAGE page, uint32_t id,
                                                             const void* data, uint32_t size);
/* Removes one entry (0 whether or not it was there) / all entries. */
IMG_API IMG_STATUS VKR_CALL IMG_PageClearFormatParameterValue(IMG_PAGE page, uint32_t id);
IMG_API IMG_STATUS VKR_CALL IMG_PageClearFormatParams(IMG_PAGE page);
/* Replaces the destination's parameters by copies of the source's; the same
 * page as both: 0, nothing changes.  On failure the destination keeps its own. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCopyFormatParams(IMG_PAGE destination, IMG_PAGE source);
/* Number of entries; a null pointer answers 0 without writing. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamsCount(IMG_PAGE page, uint32_t* count);
/* Type and identifier of the entry at index (identifier order); 0x82030001
 * when index is not below the count.  Either out pointer may be null. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamTypeID(IMG_PAGE page, uint32_t index,
                                                        uint32_t* type, uint32_t* id);
/* Value type of the entry (type may be null: a presence test). */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamType(IMG_PAGE page, uint32_t id, uint32_t* type);

/* ---- format parameters: bringing a page in line with a format ---------- */

/* Empties the page's parameters, sets 'FMT ' to the format's id and fills
 * every parameter the format's saver has a default for, starting with the
 * image type ('ITYP') that suits the page's pixel format. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFillDefaultFormatParams(IMG_PAGE page, uint32_t formatIndex);
/* Keeps the page's valid parameters and gives missing, mistyped or invalid
 * ones the format's defaults ('FMT ' becomes the format's id). */
IMG_API IMG_STATUS VKR_CALL IMG_PageCorrectFormatParams(IMG_PAGE page, uint32_t formatIndex);

/* ---- geometry: scaling and turns --------------------------------------- */

/* Interpolation modes of the scale operations: 0 nearest neighbour, 1 area
 * average (box filter), 2 cubic B-spline; 12-bit fixed-point weights. */

/* Replaces the page's pixels by the whole page resampled to width x height
 * (both non-zero).  Same size: 0, nothing done.  Modes 1 and 2 need formats
 * 3..6 (0x82032712 otherwise); a failure leaves the page as it was.
 * Capability query: the format a page must have to be scaled in place. */
IMG_API IMG_STATUS VKR_CALL IMG_PageScale(IMG_PAGE page, uint32_t width, uint32_t height,
                                          int32_t mode);
/* Resamples sourceRect of source (null: the whole page) into
 * destinationRect of destination (null: the whole page); the rest of the
 * destination is untouched, its size and format stay.  Both rectangles must
 * lie inside their pages; on one page they must not overlap (0x82030001).
 * A 1-bit destination takes only a 1-bit source, an indexed one only an
 * indexed source; modes 1 and 2 need a destination of format 3..6.
 * Capability query in either slot: the formats to convert to are written
 * into the slots that hold codes (0x4203271D). */
IMG_API IMG_STATUS VKR_CALL IMG_PageScaleFrom(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                              IMG_PAGE source, const VKR_RECT* sourceRect,
                                              int32_t mode);
/* As IMG_PageScaleFrom with the source window in fractional pixels (pixel
 * (x, y) covers [x, x+1) x [y, y+1)); ends within 1e-15 of the page's edges
 * are snapped inside. */
IMG_API IMG_STATUS VKR_CALL IMG_PageScaleFromF(IMG_PAGE destination,
                                               const VKR_RECT* destinationRect, IMG_PAGE source,
                                               double left, double top, double right,
                                               double bottom, int32_t mode);
/* Turns the page: direction 0 a quarter turn counter-clockwise, 1 a half
 * turn, 2 a quarter turn clockwise (others 0x82032712).  Every raster
 * format; the pixels are moved, never blended. */
IMG_API IMG_STATUS VKR_CALL IMG_PageRotate(IMG_PAGE page, uint32_t direction);
/* Mirrors the page: axis 0 left and right, any other value upside down. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFlip(IMG_PAGE page, uint32_t axis);

/* ---- geometry: free rotation, shear and deskew ------------------------- *
 * Angles in degrees.  colour is a COLORREF (red in the low byte) for the
 * background; flags bits 0-1 choose how it is resolved on palette and gray
 * pages (0 exact, 1 index, 2 nearest, 3 exact or appended to the palette,
 * as IMG_PageFill), bit 2 (4) takes its alpha from the high byte (else
 * 255).  interpolation: 0 nearest neighbour, 1 bilinear with 12-bit weights
 * (rotation) or the 10-bit sub-pixel shift (shear); other values
 * 0x82030001.  Formats 3..6, and 2 without interpolation; 1-bit and other
 * pages 0x82032712.  Capability query: the format to convert to (2 or, with
 * interpolation, 5 for 1-bit codes; 5 for indexed codes with interpolation;
 * 6 for codes outside 1..6), 0x4203271D.  A failure (0x82032711 for a
 * background the rule cannot give, 0x820301F4 when stopped through the
 * progress callback, 0xC20303E8, a lock's status) leaves the page as it
 * was, its palette included. */

/* Rotates the page about its centre, counter-clockwise for positive
 * angles, onto the bounding box of the rotated page (W |cos| + H |sin| by
 * W |sin| + H |cos|, rounded), the corners filled with the background.
 * Multiples of 90 degrees are the quarter and half turns of IMG_PageRotate
 * (every format, 1-bit included); 0 and 360 leave the page as it is.  An
 * angle that is not a finite number: 0x82030001. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFreeRotate(IMG_PAGE page, double angle, uint32_t colour,
                                               uint32_t interpolation, uint32_t flags);
/* Slants the page by angle (-45 .. 45, else 0x82030001): axis 0 moves row
 * y right by y tan(angle) pixels (rows start further right going down for
 * positive angles, going up for negative ones), widening the page; any
 * other axis moves the columns down, heightening it. */
IMG_API IMG_STATUS VKR_CALL IMG_PageShear(IMG_PAGE page, double angle, uint32_t axis, uint32_t colour,
                                          uint32_t interpolation, uint32_t flags);
/* Measures the skew of the page's content (lines of text on a plain
 * background, between -30 and 30 degrees) by projection profiles of an
 * 8-bit gray copy, and rotates the page by the negative of the angle found.
 * A page found straight (angle 0) is left as it is and 0 returned. */
IMG_API IMG_STATUS VKR_CALL IMG_PageDeskew(IMG_PAGE page, uint32_t colour, uint32_t interpolation,
                                           uint32_t flags);

/* ---- pixels, palettes, fills ------------------------------------------ *
 * Pixel values are COLORREF-style: red bits 0-7, green 8-15, blue 16-23;
 * bits 24-31 hold the palette index (formats 1, 2), 255 (3, 5) or the alpha
 * (4, 6).  Colour rule of the flags (bits 0-1): 0 exact palette colour or
 * gray, 1 the low byte is the index or gray value, 2 nearest, 3 exact or
 * appended to the palette; 0x82032711 when the colour cannot be had.  Bit 2
 * (4): the colour's top byte is written as alpha (formats 4, 6). */

/* Pixel (x, y) as a value (above).  Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPixel(IMG_PAGE page, int32_t x, int32_t y, uint32_t* value);
/* Palette index (1, 2) or gray value (3, 4) of pixel (x, y); 0xFFFFFFFF on
 * formats 5 and 6.  index may be null. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPixelIndex(IMG_PAGE page, int32_t x, int32_t y, uint32_t* index);
/* Sets pixel (x, y): flags bits 0-1 the colour rule (rules 1 and 3 refused
 * on formats 5 and 6 with 0x82030001), bit 2 alpha from the top byte. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPixel(IMG_PAGE page, int32_t x, int32_t y, uint32_t colour,
                                             uint32_t flags);
/* IMG_PageSetPixel(page, x, y, index, 1).  Capability: formats 0..4, else 2. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPixelIndex(IMG_PAGE page, int32_t x, int32_t y, uint8_t index);
/* *count in: room of entries (may be null), out: 2 (format 1), 256 (2, 3,
 * 4) or 0 (5, 6); up to that many entries are copied. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPalette(IMG_PAGE page, VKR_RGBQUAD* entries, uint32_t* count);
/* Replaces the first min(count, 2 or 256) entries; the used count grows to
 * at least that.  Formats 5 and 6: nothing changes. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPalette(IMG_PAGE page, const VKR_RGBQUAD* entries, uint32_t count);
/* Entry index as a u32: blue bits 0-7, green 8-15, red 16-23, reserved 24-31. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPaletteItem(IMG_PAGE page, uint32_t* entry, uint8_t index);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPaletteItem(IMG_PAGE page, const uint32_t* entry, uint8_t index);
/* The transparent colour is kept for the caller; the library does not use it. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetTransparentColor(IMG_PAGE page, uint32_t* colour);
IMG_API IMG_STATUS VKR_CALL IMG_PageSetTransparentColor(IMG_PAGE page, uint32_t colour);
/* Locks rect (null: the whole page) of the pixels with a mode below;
 * release with IMG_PageUnlockBlock.  bits->bits addresses the block's
 * top-left pixel, rows bits->stride bytes apart. */
#define IMG_LOCK_READ 1u
#define IMG_LOCK_WRITE 2u
#define IMG_LOCK_READWRITE 3u
IMG_API IMG_STATUS VKR_CALL IMG_PageLockBlock(IMG_PAGE page, const VKR_RECT* rect, uint32_t mode,
                                              DBitsData* bits);
IMG_API IMG_STATUS VKR_CALL IMG_PageUnlockBlock(IMG_PAGE page, DBitsData* bits);
/* Fills rect (null: the whole page) with colour: flags bits 0-1 the colour
 * rule, bit 2 alpha from the top byte (else alpha is kept). */
IMG_API IMG_STATUS VKR_CALL IMG_PageFill(IMG_PAGE page, const VKR_RECT* rect, uint32_t colour, uint32_t flags);
/* Inverts the page (rect null; palette pages through their palette) or the
 * part inside rect (formats 3..6 only); alpha is kept. */
IMG_API IMG_STATUS VKR_CALL IMG_PageInvert(IMG_PAGE page, const VKR_RECT* rect);
/* Inside rect (null: the whole page) pixels of oldColour take newColour;
 * flags bits 0-1 the colour rule (gray pages), bit 2 alpha takes part
 * (formats 4, 6).  Palette pages: both colours are checked, nothing changes. */
IMG_API IMG_STATUS VKR_CALL IMG_PageReplaceColor(IMG_PAGE page, uint32_t oldColour, uint32_t newColour,
                                                 const VKR_RECT* rect, uint32_t flags);
/* Exported by ordinal 193 only.  Composes every pixel of a 32-bit page over
 * the page's background colour (alpha kept); other formats: 0, no change. */
IMG_API IMG_STATUS VKR_CALL PageMergeAlphaWithBgColor(IMG_PAGE page);

/* ---- tone curves ------------------------------------------------------- */

/* Exported by ordinal 198 only.  Fills table (256 bytes) with the tone curve
 * of brightness (-255..255), contrast (0..2) and gamma (0.125..8), values
 * beyond a bound taking the bound: entry v is 255 (v / 255)^(1 / gamma),
 * stretched about 127.5 by contrast, plus brightness, rounded half up and
 * kept within 0..255.  0, or 0x82030001 for a null table. */
IMG_API IMG_STATUS VKR_CALL BuildToneTable(double brightness, double contrast, double gamma,
                                           uint8_t table[256]);

/* ---- tone and colour adjustment ------------------------------------------ *
 * In place on the page, or on the part inside rect (null: the whole page;
 * clipped to the page, nothing left: 0 and no change).  Palette pages
 * (formats 1, 2) change their 256 palette entries instead, for the whole
 * page only, else 0x82032712 with the palette kept.  Byte 3 of 32-bit
 * pixels and palette entries and the alpha of gray-with-alpha pixels are
 * never changed; gray pages take the blue value of each triple.  Pixel
 * pages change row by row: a stop through the progress callback
 * (0x820301F4) or a failed lock leaves the rows done changed.  A format
 * code in place of the page asks the capability query: formats 1..6
 * answer 0, others 6 (IMG_PageAdjustHLS: 1, 2, 5, 6 answer 0, 3 asks for
 * 5, others for 6).  0x82032712 for a page without a worker. */

/* Tone curves (BuildToneTable) of these brightness values (-255..255),
 * contrast 1, gamma 1; red maps byte 2, green byte 1, blue byte 0. */
IMG_API IMG_STATUS VKR_CALL IMG_PageBrightness(IMG_PAGE page, double red, double green, double blue,
                                               const VKR_RECT* rect);
/* Brightness 0, these contrast factors (0..2, about 127.5), gamma 1. */
IMG_API IMG_STATUS VKR_CALL IMG_PageContrast(IMG_PAGE page, double red, double green, double blue,
                                             const VKR_RECT* rect);
/* Brightness 0, contrast 1, these gammas (0.125..8): 255 (v / 255)^(1 / gamma). */
IMG_API IMG_STATUS VKR_CALL IMG_PageGammaCorrection(IMG_PAGE page, double red, double green, double blue,
                                                    const VKR_RECT* rect);
/* All three at once: gamma, then contrast, then brightness, per colour. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCorrection(IMG_PAGE page, double brightnessRed, double brightnessGreen,
                                               double brightnessBlue, double contrastRed, double contrastGreen,
                                               double contrastBlue, double gammaRed, double gammaGreen,
                                               double gammaBlue, const VKR_RECT* rect);
/* Tables of 256 bytes in byte order: table0 maps byte 0 (blue, or gray),
 * table1 byte 1, table2 byte 2; a null table is the identity.  0 at once
 * when there is nothing to do (gray pages: table0 null; others: all null). */
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterTable(IMG_PAGE page, const VKR_RECT* rect, const uint8_t* table0,
                                                const uint8_t* table1, const uint8_t* table2);
/* Counts the pixels of rect into arrays of 256 counters (each may be null,
 * not all: else 0x82030001), written only after a complete count: counter
 * v is the number of pixels whose channel is v; luminance (117 blue + 601
 * green + 306 red) >> 10.  Gray pages give their gray value in all four;
 * palette pages count each pixel's palette entry.  The page is not
 * changed; 0xC20303E8 without memory for the count. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetHistogramm(IMG_PAGE page, const VKR_RECT* rect, uint32_t* red,
                                                  uint32_t* green, uint32_t* blue, uint32_t* luminance);
/* Stretches each colour's used range lo..hi within rect onto 0..255
 * ((v - lo) floor(2^24 / (hi - lo)) >> 16, at most 255); no change when
 * every colour starts at 0 and one reaches 255. */
IMG_API IMG_STATUS VKR_CALL IMG_PageAutoContrast(IMG_PAGE page, const VKR_RECT* rect);
/* Rotates the hue by hue degrees and changes lightness and saturation by
 * fractions (-1..1; > 0 toward white / full colour, < 0 toward black /
 * gray), all first rounded to single precision; 0x82030001 when one is
 * not finite.  Gray pages have no worker (the query asks for 5 or 6). */
IMG_API IMG_STATUS VKR_CALL IMG_PageAdjustHLS(IMG_PAGE page, const VKR_RECT* rect, double hue, double lightness,
                                              double saturation);
/* Adds red, green and blue (each kept within -255..255) to the colours,
 * results kept within 0..255.  Palette pages: all three 0 change nothing. */
IMG_API IMG_STATUS VKR_CALL IMG_PageColorBalance(IMG_PAGE page, const VKR_RECT* rect, int32_t red, int32_t green,
                                                 int32_t blue);
/* ---- filters: convolution, rank filters, mosaic and noise -------------- *
 * Filters of 8-bit samples on gray and colour pages (formats 3 to 6; the
 * capability query answers 5 for formats 1 and 2 and 6 for the others).
 * Flag IMG_FILTER_ALPHA (4): the last byte of 2- and 4-byte pixels (alpha)
 * is filtered too; without it that byte is kept.  Common failures:
 * 0x82030001 bad handle or argument, 0x82032713 page not decoded,
 * 0x82032716 page DC in use, 0x82032712 a format without a worker. */
#define IMG_FILTER_ALPHA 4u

/* A square correlation matrix: size N (1..15), divisor (not 0), bias, and
 * N x N weights row by row.  The weight at row r, column c applies to the
 * pixel at (x + c - a, y + r - a), a = (N - 1) / 2.  Packed on 4 bytes: the
 * pointer follows bias with no gap (20 bytes on 64-bit targets). */
#pragma pack(push, 4)
typedef struct IMG_FilterMatrix {
  uint32_t size;
  int32_t divisor;
  int32_t bias;
  const int32_t* coefficients;
} IMG_FilterMatrix;
#pragma pack(pop)
#if defined(__cplusplus)
static_assert(offsetof(IMG_FilterMatrix, divisor) == 4, "IMG_FilterMatrix layout");
static_assert(offsetof(IMG_FilterMatrix, bias) == 8, "IMG_FilterMatrix layout");
static_assert(offsetof(IMG_FilterMatrix, coefficients) == 12, "IMG_FilterMatrix layout");
static_assert(sizeof(IMG_FilterMatrix) == 12 + sizeof(void*), "IMG_FilterMatrix layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(offsetof(IMG_FilterMatrix, divisor) == 4, "IMG_FilterMatrix layout");
_Static_assert(offsetof(IMG_FilterMatrix, bias) == 8, "IMG_FilterMatrix layout");
_Static_assert(offsetof(IMG_FilterMatrix, coefficients) == 12, "IMG_FilterMatrix layout");
_Static_assert(sizeof(IMG_FilterMatrix) == 12 + sizeof(void*), "IMG_FilterMatrix layout");
#endif

/* Replaces every pixel by the matrix applied to its neighbourhood (edge
 * pixels replicated): sum of weight x sample, divided by the divisor
 * (truncated toward zero), plus bias, kept within 0..255.  flags: only
 * IMG_FILTER_ALPHA.  0x82030001 for a null matrix, a size outside 1..15, a
 * divisor of 0, null coefficients or no non-zero weight; a failed frame
 * buffer or lock returns its status.  On failure the page is unchanged. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMatrix(IMG_PAGE page, const IMG_FilterMatrix* matrix, uint32_t flags);
/* Built-in 3 x 3 matrices by index (alpha kept): 0 mean blur, 1 weighted
 * blur, 2 sharpen, 3 strong sharpen, 4 diagonal edges, 5 edges of 4
 * neighbours, 6 edges of 8 neighbours, 7 high-pass, 8 emboss.  An index
 * above 8 is 0x82030001, tested before the page (also for a query). */
#define IMG_STD_MATRIX_COUNT 9u
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterStdMatrix(IMG_PAGE page, uint32_t index);
/* Median of radius r (window of 2r + 1 squared samples, edges replicated):
 * every sample takes the low median of its window (for 3 x 3 the 4th
 * smallest of 9).  Radius 0 leaves the page as it is.  0x82030001 for a
 * radius above 32767 or one whose padded copy of the page (W + 2r by H + 2r
 * pixels) would not fit 32-bit sizes; 0x820301F4 when stopped through the
 * progress callback (rows done stay filtered). */
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMedian(IMG_PAGE page, uint32_t radius, uint32_t flags);
/* Radius 1, threshold 32: samples more than 32 away from their 3 x 3 low
 * median take it (isolated specks go). */
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterDespeckle(IMG_PAGE page, uint32_t flags);
/* Samples more than threshold away from the low median of their window of
 * radius r take it; the others stay.  Failures as IMG_PageFilterMedian. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterDustScratch(IMG_PAGE page, uint32_t radius, uint8_t threshold,
                                                      uint32_t flags);
/* Cells of cellWidth x cellHeight from the top-left corner (the last ones
 * cut by the page's edges) take one value: mode IMG_MOSAIC_AVERAGE the
 * cell's mean of every byte (rounded half up; formats 3 to 6), any other
 * mode the pixel at (x0 + ceil(w / 2), y0 + ceil(h / 2)) of the cell at
 * (x0, y0), kept inside the page (all formats 1 to 6).  A size of 0, or
 * 1 x 1, changes nothing.  0x820301F4 when stopped (bands done stay). */
#define IMG_MOSAIC_AVERAGE 1u
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMosaic(IMG_PAGE page, uint32_t cellWidth, uint32_t cellHeight,
                                                 uint32_t mode);
/* Adds noise of amplitude a inside rect (null: the whole page; clipped):
 * each offset is trunc((draw / 32767 - 0.5) x a) from the calling thread's
 * generator (s = s x 214013 + 2531011, draw (s >> 16) & 0x7FFF, s = 1 when
 * the thread starts), the sample kept within 0..255.  Colour pages: one
 * offset per channel of bytes 0..2, or with IMG_NOISE_MONO one per pixel;
 * gray pages one per pixel on byte 0.  Alpha is never changed. */
#define IMG_NOISE_MONO 1u
IMG_API IMG_STATUS VKR_CALL IMG_PageFilterNoise(IMG_PAGE page, const VKR_RECT* rect, int32_t amplitude,
                                                uint32_t flags);

/* ---- memory import ----------------------------------------------------- */

/* A new page from pixel data laid out like the pixel array of a DIB,
 * decoded by the codec component's BMP decoder.  type: 1 1-bit, 2 4-bit,
 * 3 8-bit (palettes of paletteCount entries, at most 2, 16, 256 used;
 * pages of format 1, 2, 2); 4 16-bit (5-5-5, or bit fields when a palette
 * of at least 3 entries is given: its first three entries are the red,
 * green and blue masks) and 5 24-bit (format 5 pages); 6 32-bit (masks as
 * for 4; format 6); 7 4-bit and 8 8-bit run-length (palettes as for 2 and
 * 3; format 2).  bits addresses the first stored row, stride is the signed
 * step from one stored row to the next (positive: bottom-up as in a DIB,
 * negative: top-down), size the bytes of pixel data, read during the call
 * only; run-length data starts at bits whatever the stride's sign.  On
 * success *out is a new page the caller owns, else null: 0x82030001 null
 * bits or out, a type outside 1..8, a palette type without palette, masks
 * of fewer than 3 entries, a stride shorter than a row; 0x82032714 data
 * ending before the last row, or run-length data ending inside a code (or
 * holding none); page creation and decoder failures. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromMemory(uint32_t width, uint32_t height, uint32_t type,
                                                     const void* bits, int32_t stride, uint32_t size,
                                                     uint32_t paletteCount, const VKR_RGBQUAD* palette,
                                                     IMG_PAGE* out);

/* ---- conversion and colour reduction ----------------------------------- */

/* Converts the page to format (1..6; else 0x82030001).  The same format is 0
 * and changes nothing.  Conversions into 1 and 2 choose a palette (octree
 * quantiser, at most 2 or 256 entries) and diffuse the error (serpentine
 * Floyd-Steinberg); into 3 and 4 the gray value (117 B + 601 G + 306 R) >> 10
 * is taken.  A vector page (0x8000, Windows) is drawn at its size over its
 * background colour (white when it has none) and loses its picture; into 4
 * and 6 the unpainted pixels get alpha 0.  On failure the page is
 * unchanged. */
IMG_API IMG_STATUS VKR_CALL IMG_PageConvertToFormat(IMG_PAGE page, uint32_t format);
/* Formats 5 and 6: inside rect (null: the whole page; clipped) blue, green
 * and red become the gray value in place, alpha stays.  Formats 1 and 2 are
 * converted to format 3 as a whole (rect ignored); 3 and 4 are left alone. */
IMG_API IMG_STATUS VKR_CALL IMG_PageToGrayscale(IMG_PAGE page, const VKR_RECT* rect);
/* Reduces the page to at most colours entries (2..256; above 256 counts as
 * 256): 2 gives a 1-bit page, more an 8-bit indexed one.  palette null: the
 * palette is chosen from the pixels; otherwise its first colours entries
 * (RGBQUAD byte order: blue, green, red, reserved) are used as they are.
 * dither 1: Floyd-Steinberg error diffusion; 0: nearest colours. */
IMG_API IMG_STATUS VKR_CALL IMG_PageReduceColors(IMG_PAGE page, uint32_t colours,
                                                 const uint32_t* palette, uint32_t dither);
/* 8-bit indexed pages: drops the palette entries no pixel uses, renumbering
 * the rest in increasing order; other formats 0x82032712. */
IMG_API IMG_STATUS VKR_CALL IMG_PageOptimizePalette(IMG_PAGE page);

/* ---- colour statistics, channels, cropping ---------------------------- *
 * Channels: 0, 1, 2 are bytes 0, 1, 2 of a pixel (blue, green, red; the gray
 * value is channel 0), 3 is alpha (byte 3 of format 6, byte 1 of format 4);
 * on indexed pages a colour channel is that byte of the palette entries.
 * Channels above 3: 0x82030001.  A format or channel without worker is
 * refused with 0x82032712; the capability query names the format to convert
 * to.  The in-place operations (fill, invert, copy, swap) stop at a row that
 * cannot be locked or at a stop request: the rows before it may then have
 * changed. */

/* *count: the number of different colours of the page or of rect (clipped;
 * empty: 0): blue, green, red triples (alpha ignored) on formats 5 and 6,
 * byte values (indices, gray levels) on 2, 3 and 4, 0..2 on format 1.
 * 0x82030001 null count; 0xC20303E8 when the colour set (2 MB) cannot be
 * had; a failed row lock: its status, *count what was scanned (format 1: 0).
 * Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCountColors(IMG_PAGE page, const VKR_RECT* rect, uint32_t* count);
/* *result (may be null): 1 when the page is gray (formats 3, 4; palette
 * pages whose entries have equal blue, green and red; colour pages whose
 * pixels all do), else 0 (also vector pages). */
IMG_API IMG_STATUS VKR_CALL IMG_PageIsGrayscale(IMG_PAGE page, uint32_t* result);
/* *value: channel of pixel (x, y); palette pages (and channels 1, 2 of gray
 * pages) through the palette entry of the pixel.  Outside the page: 0 with
 * *value 255.  0x82030001 null value. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetChannel(IMG_PAGE page, uint32_t x, uint32_t y, uint32_t channel,
                                               uint32_t* value);
/* Writes channel of pixel (x, y); outside the page: 0, nothing done.
 * Formats 5 and 6, channels 0 and 3 of format 4, channel 0 of format 3. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSetChannel(IMG_PAGE page, uint32_t x, uint32_t y, uint32_t channel,
                                               uint8_t value);
/* Channel of every pixel inside rect (null: the whole page; clipped) becomes
 * value.  Indexed pages: the channel of the palette entries (2 or 256), rect
 * null or the whole page only (else 0x82030001). */
IMG_API IMG_STATUS VKR_CALL IMG_PageFillChannel(IMG_PAGE page, const VKR_RECT* rect, uint32_t channel,
                                                uint8_t value);
/* Channel inside rect (null: the whole page) becomes 255 - v.  Indexed
 * pages: the channel of all 256 palette entries (rect not used). */
IMG_API IMG_STATUS VKR_CALL IMG_PageInvertChannel(IMG_PAGE page, uint32_t channel, const VKR_RECT* rect);
/* destinationChannel inside destinationRect (null: the whole destination)
 * takes sourceChannel of the source area of the same size at sourcePosition
 * (null: 0, 0), both clipped to their pages (nothing left: 0).  The pages
 * may be one.  Capability query in either slot: the needed destination and
 * source formats are written into the slots that hold codes. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCopyChannel(IMG_PAGE destination, uint32_t destinationChannel, IMG_PAGE source,
                                                uint32_t sourceChannel, const VKR_RECT* destinationRect,
                                                const VKR_POINT* sourcePosition);
/* Permutes blue, green, red (alpha stays) by mode: 0 none, 1 green and red
 * swapped, 2 blue and red, 3 new (B, G, R) = old (R, B, G), 4 blue and
 * green, 5 new (B, G, R) = old (G, R, B); other modes change nothing.
 * Palette pages permute their palette, gray pages do not change.
 * 0x82030011 a page without pixels.  Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSwapChannels(IMG_PAGE page, uint32_t mode);
/* Three new gray pages (format 3, the page's size) of the components of a
 * colour model: 0 RGB (R, G, B), 1 HLS (hue scaled to 0..255, lightness,
 * saturation), 2 YCbCr, 3 YIQ, 4 XYZ; each value truncated and clamped to
 * 0..255.  Outputs may be null (at least one not; two at one address:
 * 0x82030001); each non-null one receives a page the caller destroys, or
 * null when the call fails (then no page is left).  0x82030001 bad model;
 * 0xC20303E8 out of memory.  Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageSplit3(IMG_PAGE page, IMG_PAGE* first, IMG_PAGE* second, IMG_PAGE* third,
                                           uint32_t model);
/* Cuts the page down to rect intersected with the page (null: 0, nothing
 * done; nothing left: 0x82030001).  On failure the page is unchanged.
 * Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCrop(IMG_PAGE page, const VKR_RECT* rect);
/* *result: the smallest rectangle holding every pixel that differs from the
 * background colour (the whole page when none does).  Formats 1..4: flags
 * bit 0 the colour is the index or gray value (above 1 or 255: 0x82030001),
 * bit 1 the palette entry nearest to the COLORREF, else the entry equal to
 * it (none: 0x82030001); formats 5 and 6 compare blue, green and red with
 * the COLORREF (alpha ignored).  *result is all zeros when the call fails
 * before the search; 0x820301F4 when stopped (*result: the box so far).
 * 0x82030001 null result.  Capability: formats 1..6, else 6. */
IMG_API IMG_STATUS VKR_CALL IMG_PageFindCropBox(IMG_PAGE page, VKR_RECT* result, uint32_t colour, uint32_t flags);
/* ---- compositing: place, blend, alpha place, tiling, raster operations -- *
 * The source area starts at (x, y) and has the destination rectangle's
 * size; both are clipped together (a destination rectangle partly off its
 * page moves the source start by as much; a source area past the source's
 * edges shrinks the rectangle).  An empty result is 0 with nothing done.
 * Capability query in either page slot: the formats to convert to are
 * written into the slots that hold codes (0x4203271D).  A failure before
 * the first row leaves the destination as it was. */

/* Copies the source area into destinationRect (required, else 0x82030001),
 * converting to the destination's format.  Indexed destinations take a
 * 1-bit or indexed source only (their palette grows by the colours
 * missing; 0x82032711 when full unless flags bit 1 (2) allows the nearest
 * entries); others take every format.  flags bit 2 (4): sources with alpha
 * (4, 6) are composed over the destination by their alpha. */
IMG_API IMG_STATUS VKR_CALL IMG_PagePlace(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                          IMG_PAGE source, uint32_t x, uint32_t y, uint32_t flags);
/* Combines every byte (alpha included) of the source area into
 * destinationRect (required) of a page of the same format 3..6: mode 0
 * copy, 1 multiply, 2 screen, 3 darken, 4 colour dodge, 5 colour burn,
 * 6 exclusion, 7 overlay, 8 hard light, 9 soft light, 10 exclusive or;
 * above 10 0x820304B0.  Other pairs of formats 0x82032712.  reserved is
 * not used. */
IMG_API IMG_STATUS VKR_CALL IMG_PageBlend(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                          IMG_PAGE source, uint32_t x, uint32_t y, uint32_t mode,
                                          uint32_t reserved);
/* Composes the source area over destinationRect (null: the whole page)
 * with opacity alpha (0 transparent .. 255 opaque).  Same format (3..6):
 * every byte (A s + (255 - A) d + 126) / 255; with flags bit 2 (4) a
 * source with alpha weighs each pixel by its alpha times A.  Across formats
 * (destination 3..6, source 2..6) the colour or gray bytes only, the
 * destination's alpha kept.  1-bit sources and 1-bit or indexed
 * destinations 0x82032712 (the query names the formats to take). */
IMG_API IMG_STATUS VKR_CALL IMG_PageAlphaPlace(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                               IMG_PAGE source, uint32_t x, uint32_t y, uint8_t alpha,
                                               uint32_t flags);
/* Fills destinationRect (null: the whole page) of a destination of format
 * 3..6 with copies of sourceRect (null: the whole source) laid side by
 * side, converted to the destination's format; pixel (i, j) of the
 * rectangle takes source pixel ((phase.x + i) mod w, (phase.y + j) mod h)
 * of the source rectangle (phase null or coordinates below 1: 0).  flags
 * bit 2 (4): sources with alpha are composed over the destination by their
 * alpha.  Rows already written stay written when a later row fails. */
IMG_API IMG_STATUS VKR_CALL IMG_PageTile(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                         IMG_PAGE source, const VKR_RECT* sourceRect,
                                         const VKR_POINT* phase, uint32_t flags);
/* As IMG_PageTile with every source byte (alpha included; the palette of
 * palette sources) first faded toward black: (fade b + 63) / 255.  fade 255
 * is IMG_PageTile. */
IMG_API IMG_STATUS VKR_CALL IMG_PageAlphaTile(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                              IMG_PAGE source, const VKR_RECT* sourceRect,
                                              const VKR_POINT* phase, uint8_t fade, uint32_t flags);
/* Ternary raster operation rop (bit 4p + 2s + d is the result for pattern,
 * source and destination bits) on 32-bit values (blue, green, red, alpha)
 * over destinationRect (null: the whole page) of a 24-bit or 32-bit page.
 * Source and pattern: page areas at (sourceX, sourceY) and (patternX,
 * patternY) of any format (shrinking the rectangle at their edges), or,
 * when null, the constant sourceColour / patternColour (COLORREF, alpha in
 * the top byte).  0xFF gives white with alpha 0; 0xAA changes nothing.
 * flags bit 2 (4): the result replaces the alpha of a 32-bit destination
 * too (else alpha is kept).  An empty rectangle or a negative position of
 * an operand page 0x82030001; other destination formats 0x82032712. */
IMG_API IMG_STATUS VKR_CALL IMG_PageRop3(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                         IMG_PAGE source, int32_t sourceX, int32_t sourceY,
                                         uint32_t sourceColour, IMG_PAGE pattern, int32_t patternX,
                                         int32_t patternY, uint32_t patternColour, uint8_t rop,
                                         uint32_t flags);

/* ---- threads ------------------------------------------------------------ *
 * By default every operation runs on the caller's thread.  With a thread
 * count above 1, the operations whose rows are independent of each other
 * (tone tables and curves, gamma, brightness and contrast, colour balance,
 * HLS, grayscale in place, blend and alpha place between two pages, free
 * rotation and the rotation of deskew, quarter turns of 8- to 32-bit
 * pages, convolution) also hand bands of rows to a small pool of worker
 * threads of the library; the result is the same bytes as on one thread.  The progress callback is
 * still called on the caller's thread only, with the same steps in the same
 * order, as the bands before each step are done; when it asks to stop, or a
 * band fails, the operation returns the same status as on one thread once
 * the bands already started are done (so rows after the stopping point may
 * have been changed too).  Operations that carry work from row to row
 * (error diffusion, histograms and colour counts, searches) stay on one
 * thread.  Pages in memory and in swap files are split; other frame buffers
 * run on one thread.  What may run at once is unchanged: operations on
 * different pages from different host threads; one page must not be used
 * from two host threads at once.  Hosts that cannot call these functions
 * set VKR_THREADS in the environment (0 to 64, 0: one per processor; read
 * at the first operation, until IMG_SetThreadCount is called). */
/* count 0: one thread per processor (at most 64); 1 (the default): the
 * caller's thread alone; 2 .. 64 as given.  Takes effect for operations
 * started after it.  0x82030001 above 64 (the setting unchanged). */
IMG_API IMG_STATUS VKR_CALL IMG_SetThreadCount(uint32_t count);
/* *count: the threads an operation may use (1 .. 64).  0x82030001 for a
 * null count. */
IMG_API IMG_STATUS VKR_CALL IMG_GetThreadCount(uint32_t* count);

/* ---- enhanced metafiles (Windows) --------------------------------------- *
 * Metafile handles are IMG_HENHMETAFILE: HENHMETAFILE when <windows.h> was
 * included before this header, otherwise void* (the same handle).  Vector
 * pages (pixel format 0x8000) are what the metafile formats WMF, APM and EMF
 * load into; their picture is an enhanced metafile the page owns. */
#if defined(_WIN32)
#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef HENHMETAFILE IMG_HENHMETAFILE;
#else
typedef void* IMG_HENHMETAFILE;
#endif

/* The picture of a vector page.  copy 0: the page's own handle, which stays
 * the page's; otherwise a new copy the caller deletes (DeleteEnhMetaFile).
 * 0x82030001 bad page or null out; 0x82032712 the page holds no metafile
 * (every raster page); a failed copy: 0x83F4xxxx (Windows error). */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetEnhMetafile(IMG_PAGE page, IMG_HENHMETAFILE* out, int32_t copy);

/* Exported by ordinal 195 only.  Draws metafile onto a decoded raster page,
 * stretched to rect clipped to the page (null: the whole page), where the
 * metafile paints: unpainted pixels keep their value, painted ones take the
 * picture's colour (mapped to the palette of 1- and 8-bit pages; with alpha
 * 255 on pages with alpha).  flags: reserved, 0.  0x82030001 bad page, null
 * metafile or a rect outside the page; 0x82032713, 0x82032716 as usual;
 * 0x82032712 a vector page; 0x82030011 GDI could not make its buffers. */
IMG_API IMG_STATUS VKR_CALL PageStampEnhMetafile(IMG_PAGE page, IMG_HENHMETAFILE metafile, const VKR_RECT* rect,
                                                  uint32_t flags);
#endif

/* ---- drawing, device contexts, bitmaps, clipboard (Windows) ------------- *
 * GDI handles are IMG_HDC, IMG_HBITMAP, IMG_HPALETTE and IMG_HANDLE: the
 * Windows types when <windows.h> was included before this header, else
 * void* (the same handles).  GDI objects made for the caller are the
 * caller's to delete. */
#if defined(_WIN32)
#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef HDC IMG_HDC;
typedef HBITMAP IMG_HBITMAP;
typedef HPALETTE IMG_HPALETTE;
typedef HANDLE IMG_HANDLE;
#else
typedef void* IMG_HDC;
typedef void* IMG_HBITMAP;
typedef void* IMG_HPALETTE;
typedef void* IMG_HANDLE;
#endif

/* Draw flags: bit 0 compose alpha over the page's background colour instead
 * of what the device shows; bits 8, 9, 10 draw blue, green, red as 0; bit 11
 * draw opaque (always so for pages without alpha). */
#define IMG_DRAW_OVER_BGCOLOR 0x1u
#define IMG_DRAW_NO_BLUE 0x100u
#define IMG_DRAW_NO_GREEN 0x200u
#define IMG_DRAW_NO_RED 0x400u
#define IMG_DRAW_OPAQUE 0x800u

/* The draw operations resample the source window once, at device
 * resolution (modes 0 nearest, 1 area average, 2 cubic B-spline), compose
 * and transfer with SetDIBitsToDevice; vector pages are played by their
 * picture.  A window reaching beyond the page is clipped and the device
 * edges move with it.  Results: 0 (also when nothing is left to draw);
 * 0x82030001 bad page, null hdc, an empty window, a mode outside 0..2;
 * 0x82032713 not decoded; 0x82032716 the page's device context is out;
 * 0x82030011 a vector page that cannot draw; 0xC20303E8; a Windows error
 * when GDI cannot make the DIB section. */
/* One page pixel per device pixel: (x, y, width, height) in logical units,
 * from page pixel (sourceX, sourceY); mode 0. */
IMG_API IMG_STATUS VKR_CALL IMG_PageDraw(IMG_PAGE page, IMG_HDC hdc, int32_t x, int32_t y, uint32_t width,
                                         uint32_t height, int32_t sourceX, int32_t sourceY, uint32_t flags);
/* The window (left, top, right, bottom) in page pixels into destination
 * (logical units; null: nothing is drawn). */
IMG_API IMG_STATUS VKR_CALL IMG_PageDrawF(IMG_PAGE page, IMG_HDC hdc, const VKR_RECT* destination, double left,
                                          double top, double right, double bottom, uint32_t flags, uint32_t mode);
/* The same with an integer source rectangle (null: empty, 0x82030001). */
IMG_API IMG_STATUS VKR_CALL IMG_PageStretchDraw(IMG_PAGE page, IMG_HDC hdc, const VKR_RECT* destination,
                                                const VKR_RECT* source, uint32_t flags, uint32_t mode);
/* Sends source (page pixels; null or all zero: the whole page) to
 * destination (device units) through the device's own stretching:
 * StretchDIBits of the page's pixels in bands of at most one frame-buffer
 * lock, or StretchBlt of a compatible bitmap, as RASTERCAPS allows.  flags
 * reach only a vector page's picture.  0x82030011 when the device takes
 * neither; else as the draw operations. */
IMG_API IMG_STATUS VKR_CALL IMG_PagePrint(IMG_PAGE page, IMG_HDC hdc, const VKR_RECT* destination,
                                          const VKR_RECT* source, uint32_t flags);

/* A DIB section holding a copy of rect (null: the whole page; clipped) in
 * the page's own layout (gray with alpha as 8-bit gray), made on dc (null:
 * the screen) over section at offset (both may be 0).  Capability query:
 * formats 1..6 answer 0, others get 5.  0x82030001 bad page, null out, an
 * empty rectangle; 0x82032712 vector page; 0x82032715 GDI error. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetDibSection(IMG_PAGE page, IMG_HBITMAP* out, const VKR_RECT* rect,
                                                  IMG_HDC dc, IMG_HANDLE section, uint32_t offset);
/* Hands out a memory device context (compatible with reference, or the
 * screen) over a DIB section of rect (null: the whole page; clipped): GDI
 * drawing on it lands in the page on IMG_PageReleaseDC, each context pixel
 * on the page pixel it showed.  While it is out every operation that reads
 * or changes the page's pixels answers 0x82032716.  Capability query and
 * failures as for IMG_PageGetDibSection; 0x82032716 when one is out. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetDC(IMG_PAGE page, IMG_HDC reference, const VKR_RECT* rect, IMG_HDC* out);
/* Copies the context's pixels back into the page (a gray-with-alpha page
 * keeps its alpha) and deletes the context, whatever the copy reports.
 * Returns 0 when no context is out, 0x82030001 for another context, else
 * the copy's status. */
IMG_API IMG_STATUS VKR_CALL IMG_PageReleaseDC(IMG_PAGE page, IMG_HDC hdc);
/* A bitmap compatible with dc (null: the screen) of rect (null: the whole
 * page; clipped), the page drawn into it over its background colour.
 * Capability query and failures as for IMG_PageGetDibSection. */
IMG_API IMG_STATUS VKR_CALL IMG_PageGetHBITMAP(IMG_PAGE page, IMG_HBITMAP* out, const VKR_RECT* rect, IMG_HDC dc);
/* A new page from a bitmap, through palette (null: the default palette):
 * 1 bit -> format 1, 2..8 -> 2, 9..24 -> 5, more -> 6; a 32-bit bitmap
 * whose top bytes are all 0 gets alpha 255.  0x82030001 null bitmap or
 * out; 0x82032715 GDI error. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromHBITMAP(IMG_HBITMAP bitmap, IMG_HPALETTE palette, IMG_PAGE* out);

/* Clipboard.  flags of IMG_PageCopyToClipboard: */
#define IMG_CLIP_BITMAP 0x1u   /* CF_BITMAP, a device-dependent bitmap */
#define IMG_CLIP_DIB 0x2u      /* CF_DIB (format 6: bit fields; gray with alpha as 8-bit gray) */
#define IMG_CLIP_PALETTE 0x4u  /* CF_PALETTE, when the page has palette entries */
#define IMG_CLIP_EMPTY 0x1000u /* empty the clipboard first */
/* Puts rect (null: the whole page; clipped) on the clipboard in the formats
 * flags ask for; a format the clipboard refuses is left out silently.
 * 0x82030001 bad page or empty rectangle; 0x82032713, 0x82032716; a
 * Windows error when the clipboard cannot be opened. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCopyToClipboard(IMG_PAGE page, uint32_t flags, const VKR_RECT* rect);
/* A new page from the first clipboard format that gives one: by default
 * CF_DIB, CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT, CF_TIFF (metafiles
 * and TIFF through the registered formats); with formats and a non-zero
 * *count the caller's list of *count identifiers, and on success *count is
 * the index of the one that gave the page.  Returns the last attempt's
 * status: 0x82030002 when a format is missing or its data unusable (a DIB
 * claiming more than its block holds), a loader's format index for
 * metafiles and TIFF, a Windows error.  *out: the page or null. */
IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromClipboard(IMG_PAGE* out, int32_t* formats, uint32_t* count);

/* Exported by ordinal 196 only.  Locks a decoded 32-bit page whole for
 * reading and writing (*bits: the frame buffer's lock) and hands out a
 * 32-bit DIB section holding its pixels (*bitmap, top-down, the library's
 * until ordinal 197); meanwhile the page answers 0x82032716 like a page
 * whose device context is out.  rect: reserved, may be null.  Capability
 * query: 6 answers 0, others get 6.  0x82030001 bad page or null outs;
 * 0x82032712 another format; 0x82032715 GDI error; the lock's status. */
IMG_API IMG_STATUS VKR_CALL PageLockAsDibSection(IMG_PAGE page, const VKR_RECT* rect, IMG_HBITMAP* bitmap,
                                                  DBitsData* bits);
/* Exported by ordinal 197 only.  Copies the DIB section of ordinal 196 (and
 * what was drawn on it) back into the page, deletes it and unlocks the page
 * with the descriptor 196 filled.  0x82030001 bad page or null descriptor;
 * 0 when the page is not locked this way. */
IMG_API IMG_STATUS VKR_CALL PageUnlockDibSection(IMG_PAGE page, DBitsData* bits);
#endif

/* ---- Open and Save dialogs (Windows) ------------------------------------ *
 * The system's Explorer-style file dialogs with the library's format filter
 * and a docked panel: the Open dialog previews the selected file with its
 * information, the Save dialog edits the chosen format's save options for a
 * page.  A toolbar button shows and hides the panel.  Positions, the
 * panel's visibility and its layout are kept in the registry under the key
 * set with IMG_OD_SetRegistry* / IMG_SD_SetRegistry*.
 *
 * The IMG_SD_* functions, IMG_ShowSaveDialog and IMG_DestroySaveDialog
 * accept either kind of dialog, as do IMG_OD_GetFileExt*,
 * IMG_OD_GetStartPosition and IMG_OD_GetNextPathName*.
 *
 * Text results: size (in characters, not null) is in/out; with a buffer
 * and *size above 0 the buffer receives the text cut to *size - 1
 * characters and terminated; *size always becomes the text's length + 1.
 * While the dialog is on screen (from a notification) the queries ask it;
 * afterwards they read the chosen file.  Null size: 0x82030001. */
#if defined(_WIN32)
typedef struct IMG_DIALOG_* IMG_DIALOG;
#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef HWND IMG_HWND;
typedef HKEY IMG_HKEY;
#else
typedef void* IMG_HWND;
typedef void* IMG_HKEY;
#endif

/* Dialog flags: OPENFILENAMEW flags (e.g. OFN_ALLOWMULTISELECT 0x200); the
 * dialogs add OFN_ENABLESIZING, OFN_LONGNAMES, OFN_EXPLORER and
 * OFN_ENABLEHOOK, the Open dialog also OFN_FILEMUSTEXIST.
 * Open format flags: 1 no raster formats, 2 no vector formats, 4 no "All
 * files" entry, 8 multi-page formats only, 16 single-page only.  Save
 * format flags: 1 vector formats only, 2 raster only, 8 multi-page only, 16
 * single-page only. */

/* Creates an Open dialog.  folder may be null; unused is not read.
 * 0x82030001 for a null out; otherwise 0, with a null *out when the
 * dialog cannot be allocated.  A filter that cannot be built leaves the
 * dialog without one. */
IMG_API IMG_STATUS VKR_CALL IMG_CreateOpenDialogW(const VKR_WCHAR* folder, const VKR_WCHAR* unused,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out);
IMG_API IMG_STATUS VKR_CALL IMG_CreateOpenDialogA(const char* folder, const char* unused, uint32_t dialogFlags,
                                                  uint32_t formatFlags, IMG_HWND owner, IMG_DIALOG* out);
/* Creates a Save dialog for page.  The first file type is the one the
 * page's 'FMT ' names when it is listed, else the first listed format,
 * which is then stored as the page's 'FMT ' at once.  name (null:
 * "Untitled") gets that format's extension.  0x82030001 for a null out or a
 * page handle that is not a live page; 0x82030014 when the format flags
 * leave no writable format, 0x82030001 for contradictory ones; otherwise 0
 * (null *out when the dialog cannot be allocated). */
IMG_API IMG_STATUS VKR_CALL IMG_CreateSaveDialogW(IMG_PAGE page, const VKR_WCHAR* folder, const VKR_WCHAR* name,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out);
IMG_API IMG_STATUS VKR_CALL IMG_CreateSaveDialogA(IMG_PAGE page, const char* folder, const char* name,
                                                  uint32_t dialogFlags, uint32_t formatFlags, IMG_HWND owner,
                                                  IMG_DIALOG* out);
/* Shows the dialog modally (parent null: the active window).  0 when the
 * user confirmed (the settings are then written to the registry and, for
 * the Save dialog, the page's format parameters replaced by the options
 * edited, 'FMT ' naming the chosen format); 0x820301F4 cancelled or the
 * system dialog failed (nothing written, the page unchanged); 0x82030001 a
 * null or unknown handle. */
IMG_API IMG_STATUS VKR_CALL IMG_ShowOpenDialog(IMG_DIALOG dialog, IMG_HWND parent);
IMG_API IMG_STATUS VKR_CALL IMG_ShowSaveDialog(IMG_DIALOG dialog, IMG_HWND parent);
/* 0, also for a null handle; 0x82030001 for a handle that is not a dialog. */
IMG_API IMG_STATUS VKR_CALL IMG_DestroyOpenDialog(IMG_DIALOG dialog);
IMG_API IMG_STATUS VKR_CALL IMG_DestroySaveDialog(IMG_DIALOG dialog);
/* Where the settings live: root key and subkey (created when written).
 * 0x82030001 for a null handle or subkey. */
IMG_API IMG_STATUS VKR_CALL IMG_OD_SetRegistryW(IMG_DIALOG dialog, IMG_HKEY root, const VKR_WCHAR* subkey);
IMG_API IMG_STATUS VKR_CALL IMG_OD_SetRegistryA(IMG_DIALOG dialog, IMG_HKEY root, const char* subkey);
IMG_API IMG_STATUS VKR_CALL IMG_SD_SetRegistryW(IMG_DIALOG dialog, IMG_HKEY root, const VKR_WCHAR* subkey);
IMG_API IMG_STATUS VKR_CALL IMG_SD_SetRegistryA(IMG_DIALOG dialog, IMG_HKEY root, const char* subkey);
/* Full path, name without folder, extension without the dot. */
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetPathNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetPathNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetPathNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetPathNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetFileNameW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_SD_GetFileNameA(IMG_DIALOG dialog, char* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileExtW(IMG_DIALOG dialog, VKR_WCHAR* buffer, uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetFileExtA(IMG_DIALOG dialog, char* buffer, uint32_t* size);
/* Multiple selection: *position (may be null) receives the start; each
 * IMG_OD_GetNextPathName* call returns the next chosen path ("folder\name")
 * and, only when it filled a buffer, moves *position on (0 after the last
 * path; position 0 gives an empty text).  Positions are the library's
 * cursors, checked against the dialog's buffer.  0x82030001 for a null
 * handle, position or size. */
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetStartPosition(IMG_DIALOG dialog, uint64_t* position);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetNextPathNameW(IMG_DIALOG dialog, uint64_t* position, VKR_WCHAR* buffer,
                                                    uint32_t* size);
IMG_API IMG_STATUS VKR_CALL IMG_OD_GetNextPathNameA(IMG_DIALOG dialog, uint64_t* position, char* buffer,
                                                    uint32_t* size);
/* The Save dialog's options pane as a child window of parent (exported by
 * ordinal only): its window, or null.  The pane is driven by the message
 * 0x8100 (wParam 0 set the divider to lParam, 1 get it, 2 edit for the
 * format id lParam, 3 set the page lParam, 4 write the edits to the page)
 * and released with its window. */
IMG_API IMG_HWND VKR_CALL CreateFormatOptionsPane(IMG_HWND parent);
#endif

#endif /* VKRLIB30_H */
