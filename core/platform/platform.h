// Platform layer: the one place that talks to the operating system.
// Everything here is exported from the runtime component (vqrt30) as plain
// extern "C" functions, so the library, the codec component and the tests
// use the same code.  Only the two implementation files include system
// headers (Windows: platform_win32.cpp, elsewhere: platform_posix.cpp).
//
// Contents
//   status      how operating-system errors are reported
//   paths       separator, temporary folder, temporary file names, delete
//   files       open / read / write / seek / size / close
//   mapping     views of a file mapped into memory
//   folders     enumeration with a wildcard pattern, writability check
//   modules     load a shared library, look up a symbol, the folder of a module
//   text        16-bit <-> 8-bit conversion (system code page on Windows,
//               UTF-8 elsewhere)
//
// Status: every function that can fail returns 0 or a failure status.  An
// operating-system error is 0x83F40000 | code, with code the Windows error
// number (GetLastError() & 0xFFFF).  Natively errno is translated to the
// Windows number of the same meaning (ENOENT 2, ENOTDIR/missing folder 3,
// EACCES/EPERM 5, EBADF 6, ENOMEM 8, EEXIST 80, EINVAL 87, ENOSPC 112,
// ENAMETOOLONG 206, EISDIR 5, EROFS 19, EMFILE 4, others 31), so callers and
// tests see the same codes on both systems.
//
// Paths are 16-bit text (VKR_WCHAR).  The separator is '\\' on Windows and
// '/' natively: VkrPathSeparator() returns it (VKR_PATH_SEPARATOR is the same
// value as a constant).
#ifndef VKR_PLATFORM_PLATFORM_H
#define VKR_PLATFORM_PLATFORM_H

#include "vkrsdk30.h"

#if defined(_WIN32)
#define VKR_PATH_SEPARATOR ((VKR_WCHAR)'\\')
#else
#define VKR_PATH_SEPARATOR ((VKR_WCHAR)'/')
#endif

/* Room that paths handed to the Windows file functions must fit in. */
#define VKR_MAX_PATH 260u

/* Status of an operating-system error number (Windows numbering). */
#define VKR_OS_STATUS(code) (0x83F40000u | ((uint32_t)(code)&0xFFFFu))

typedef struct VkrFileObject* VkrFile;       /* null: no file */
typedef struct VkrMappingObject* VkrMapping; /* null: no mapping */
typedef struct VkrFindObject* VkrFind;
typedef struct VkrModuleObject* VkrModule;

/* ---- paths -------------------------------------------------------------- */

VQRT_API VKR_WCHAR VKR_CALL VkrPathSeparator(void);

/* GetTempPathW: the temporary folder with a trailing separator (natively
 * $TMPDIR when set and not empty, else /tmp).  Returns its length without
 * the terminator when it fits in size units, else the size needed including
 * the terminator (nothing written); 0 on failure. */
VQRT_API uint32_t VKR_CALL VkrGetTempFolder(VKR_WCHAR* buffer, uint32_t size);

/* GetTempFileNameW: name = folder + separator (when the folder does not end
 * with one) + the first three units of prefix + four upper-case hex digits
 * + ".tmp".  unique 0: a number is chosen that makes the name new and the
 * empty file is created; otherwise the name is built from unique & 0xFFFF and
 * nothing is created.  name receives the full path (nameSize units with the
 * terminator; 0x820303EB when too small).  Returns a status; on failure
 * name is empty. */
VQRT_API uint32_t VKR_CALL VkrGetTempFileName(const VKR_WCHAR* folder, const VKR_WCHAR* prefix,
                                              uint32_t unique, VKR_WCHAR* name,
                                              uint32_t nameSize);

VQRT_API uint32_t VKR_CALL VkrDeleteFile(const VKR_WCHAR* path);

/* 0 when path names an existing folder in which a file can be created (a
 * probe file is made and deleted); a missing folder is 0x83F40003, a path
 * that is not a folder 0x83F4010B, otherwise the error of the probe. */
VQRT_API uint32_t VKR_CALL VkrCheckFolderWritable(const VKR_WCHAR* path);

/* ---- files -------------------------------------------------------------- */

/* openMode: VKR_OPEN_CREATE (1) create or truncate, VKR_PLATFORM_OPEN_NEW (2)
 * create, failing when the file exists, VKR_OPEN_EXISTING (3),
 * VKR_OPEN_ALWAYS (4) open or create.  access: VKR_ACCESS_READ, _WRITE or
 * _READWRITE, plus VKR_PLATFORM_TEMPORARY for a short-lived file that the
 * system should keep in its cache.  Files are shared for reading and
 * writing with other openers. */
#define VKR_PLATFORM_OPEN_NEW 2u
#define VKR_PLATFORM_TEMPORARY 0x100u
VQRT_API uint32_t VKR_CALL VkrFileOpen(const VKR_WCHAR* path, uint32_t openMode, uint32_t access,
                                       VkrFile* out);
/* *done receives the number of bytes moved (0 at the end of the file). */
VQRT_API uint32_t VKR_CALL VkrFileRead(VkrFile file, void* buffer, uint32_t size, uint32_t* done);
VQRT_API uint32_t VKR_CALL VkrFileWrite(VkrFile file, const void* buffer, uint32_t size,
                                        uint32_t* done);
/* origin VKR_SEEK_SET / _CUR / _END; position may be null.  A negative
 * resulting position is 0x83F40083. */
VQRT_API uint32_t VKR_CALL VkrFileSeek(VkrFile file, int64_t offset, uint32_t origin,
                                       int64_t* position);
VQRT_API uint32_t VKR_CALL VkrFileGetSize(VkrFile file, int64_t* size);
/* Truncates or extends (with zeros) to size; the position is kept.
 * reserve non-zero asks the system to allocate the space now, so that a
 * full disk shows here and not later through a mapped view. */
VQRT_API uint32_t VKR_CALL VkrFileSetSize(VkrFile file, int64_t size, uint32_t reserve);
VQRT_API uint32_t VKR_CALL VkrFileClose(VkrFile file);

/* ---- mapping ------------------------------------------------------------ */

/* Offsets of views are multiples of this (64 KiB on Windows, the page size
 * natively). */
VQRT_API uint32_t VKR_CALL VkrMapGranularity(void);
/* A mapping of the file as it is now (its size must not be 0); access as
 * for VkrFileOpen (read or read/write).  The file must stay open while the
 * mapping exists. */
VQRT_API uint32_t VKR_CALL VkrMappingCreate(VkrFile file, uint32_t access, VkrMapping* out);
/* Maps size bytes from offset (a multiple of VkrMapGranularity, the range
 * inside the file). */
VQRT_API uint32_t VKR_CALL VkrMapView(VkrMapping mapping, uint64_t offset, size_t size,
                                      void** view);
VQRT_API uint32_t VKR_CALL VkrUnmapView(void* view, size_t size);
VQRT_API void VKR_CALL VkrMappingClose(VkrMapping mapping);

/* ---- large zeroed blocks ------------------------------------------------ */

/* A zero-filled block of at least size bytes straight from the system's page
 * allocator, for large frame-buffer stores.  Natively it is aligned to 2 MiB
 * and asks for huge pages, so filling it costs a few hundred page faults
 * instead of one per 4 KiB.  Free it with VkrPagesFree and the same size.
 * Null when the system refuses. */
VQRT_API void* VKR_CALL VkrPagesAlloc(size_t size);
VQRT_API void VKR_CALL VkrPagesFree(void* block, size_t size);
/* Gives the pages of a block of size bytes that a block of newSize bytes
 * (not more than size) does not need back to the system; the block is then
 * freed with VkrPagesFree(block, newSize). */
VQRT_API void VKR_CALL VkrPagesTrim(void* block, size_t size, size_t newSize);
/* Makes a block of VkrPagesAlloc read as zeros again.  Natively its pages
 * go back to the system, to come again cleared at their first touch (as
 * fresh ones, just before they are written, rather than a pass over the
 * whole block first); on Windows the block is cleared in place. */
VQRT_API void VKR_CALL VkrPagesZero(void* block, size_t size);

/* ---- folders ------------------------------------------------------------ */

/* Enumerates the files (not folders) of folder whose names match pattern
 * ('*' any run, '?' one unit; case-insensitive on Windows, exact natively),
 * in the order of the file system.  A null pattern matches everything. */
VQRT_API uint32_t VKR_CALL VkrFindOpen(const VKR_WCHAR* folder, const VKR_WCHAR* pattern,
                                       VkrFind* out);
/* Next name (without the folder): 0, or 0x82030002 when there is none left;
 * 0x820303EB when the name does not fit in size units (it is kept for the
 * next call). */
VQRT_API uint32_t VKR_CALL VkrFindNext(VkrFind find, VKR_WCHAR* name, uint32_t size);
VQRT_API void VKR_CALL VkrFindClose(VkrFind find);
/* The wildcard rule of VkrFindOpen, on its own. */
VQRT_API int VKR_CALL VkrNameMatches(const VKR_WCHAR* name, const VKR_WCHAR* pattern);

/* ---- modules ------------------------------------------------------------ */

/* LoadLibraryW of a full path (its own folder is searched for what it needs);
 * natively dlopen.  A file that is not a loadable module is 0x83F400C1. */
VQRT_API uint32_t VKR_CALL VkrModuleLoad(const VKR_WCHAR* path, VkrModule* out);
VQRT_API void* VKR_CALL VkrModuleSymbol(VkrModule module, const char* name);
VQRT_API void VKR_CALL VkrModuleFree(VkrModule module);
/* Folder (with a trailing separator) of the module that contains address.
 * *length receives its length in units; 0x820303EB when it does not fit in
 * size units with the terminator. */
VQRT_API uint32_t VKR_CALL VkrModuleFolder(const void* address, VKR_WCHAR* buffer, uint32_t size,
                                           uint32_t* length);

/* ---- text --------------------------------------------------------------- */

/* Same contract as ds_WideToMulti / ds_MultiToWide (vkrsdk30.h).  Natively,
 * malformed input becomes U+FFFD (16-bit) or its UTF-8 form; truncation
 * never splits a character. */
VQRT_API int32_t VKR_CALL VkrWideToMulti(char* dest, int32_t destSize, const VKR_WCHAR* src,
                                         int32_t srcLength);
VQRT_API int32_t VKR_CALL VkrMultiToWide(VKR_WCHAR* dest, int32_t destSize, const char* src,
                                         int32_t srcLength);

#endif
