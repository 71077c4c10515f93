// Platform layer on Windows: kernel file handles, file mappings, FindFirstFile,
// LoadLibrary and the system code page.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "core/platform/platform.h"
#include "core/runtime/status.h"

namespace {

// Must run straight after the failing call, since another Windows call can overwrite the thread's
// last error. A last error of 0 becomes ERROR_GEN_FAILURE, so a failure isn't packed with the
// success code.
uint32_t LastStatus() {
  DWORD e = GetLastError();
  return VKR_OS_STATUS(e ? e : ERROR_GEN_FAILURE);
}

HANDLE Handle(VkrFile f) { return reinterpret_cast<HANDLE>(f); }

// Counts 16-bit units, not characters: a surrogate pair counts as two. The text must be non-null
// and terminated.
size_t WideLength(const VKR_WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Longest prefix of the converted bytes that ends on a character boundary of
// the system code page and holds at most limit bytes.
size_t MultiBoundary(const char* s, size_t n, size_t limit) {
  // Past this line limit is below n, so the walk stops at or before limit and the result stays
  // inside the buffer.
  if (n <= limit) return n;
  UINT cp = GetACP();
  size_t i = 0;
  while (i < n) {
    size_t len = 1;
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the sequence length, and a stray byte counts as one so the walk
    // moves on. With bytes 61 C3 A9 and limit 2, the first step reaches 1; the next character
    // would end at 3, so 1 is returned and the C3 isn't left alone.
    if (cp == CP_UTF8) {
      len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    } else if (IsDBCSLeadByteEx(cp, b)) {
      len = 2;
    }
    if (i + len > limit) break;
    i += len;
  }
  return i;
}

}  // namespace

// ---- text ---------------------------------------------------------------

VQRT_API int32_t VKR_CALL VkrWideToMulti(char* dest, int32_t destSize, const VKR_WCHAR* src,
                                         int32_t srcLength) {
  // A srcLength of -1 means text up to its terminator. A null dest only asks for the size, and
  // destSize is then ignored.
  if (!src || srcLength < -1) return -1;
  if (dest && destSize <= 0) return -1;
  int n = srcLength < 0 ? static_cast<int>(WideLength(src)) : srcLength;
  // Empty text is answered here because WideCharToMultiByte treats a zero length as an error.
  if (n == 0) {
    if (dest) dest[0] = 0;
    return 0;
  }
  // The source length is passed explicitly, so need excludes a terminator; callers that size a
  // buffer from it must add one.
  int need = WideCharToMultiByte(CP_ACP, 0, src, n, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return -1;
  if (!dest) return need;
  if (need <= destSize - 1) {
    int got = WideCharToMultiByte(CP_ACP, 0, src, n, dest, need, nullptr, nullptr);
    if (got <= 0) return -1;
    dest[got] = 0;
    return got;
  }
  // The API fails on a short buffer instead of cutting the text, so the whole conversion goes to a
  // scratch block and is trimmed there. The caller gets the kept length with no sign of
  // truncation.
  char* all = static_cast<char*>(malloc(static_cast<size_t>(need)));
  if (!all) return -1;
  int got = WideCharToMultiByte(CP_ACP, 0, src, n, all, need, nullptr, nullptr);
  if (got <= 0) {
    free(all);
    return -1;
  }
  size_t keep = MultiBoundary(all, static_cast<size_t>(got), static_cast<size_t>(destSize) - 1);
  memcpy(dest, all, keep);
  dest[keep] = 0;
  free(all);
  return static_cast<int32_t>(keep);
}

// Counterpart of VkrWideToMulti with the same conventions, except that sizes and results count
// 16-bit units.
VQRT_API int32_t VKR_CALL VkrMultiToWide(VKR_WCHAR* dest, int32_t destSize, const char* src,
                                         int32_t srcLength) {
  if (!src || srcLength < -1) return -1;
  if (dest && destSize <= 0) return -1;
  int n = srcLength < 0 ? static_cast<int>(strlen(src)) : srcLength;
  if (n == 0) {
    if (dest) dest[0] = 0;
    return 0;
  }
  int need = MultiByteToWideChar(CP_ACP, 0, src, n, nullptr, 0);
  if (need <= 0) return -1;
  if (!dest) return need;
  if (need <= destSize - 1) {
    int got = MultiByteToWideChar(CP_ACP, 0, src, n, dest, need);
    if (got <= 0) return -1;
    dest[got] = 0;
    return got;
  }
  wchar_t* all = static_cast<wchar_t*>(malloc(static_cast<size_t>(need) * sizeof(wchar_t)));
  if (!all) return -1;
  int got = MultiByteToWideChar(CP_ACP, 0, src, n, all, need);
  if (got <= 0) {
    free(all);
    return -1;
  }
  // One unit is set aside for the terminator, so destSize 1 keeps nothing and yields an empty
  // string.
  int keep = destSize - 1;
  if (keep > got) keep = got;
  // Never end on the first half of a surrogate pair.
  if (keep > 0 && all[keep - 1] >= 0xD800 && all[keep - 1] <= 0xDBFF) --keep;
  memcpy(dest, all, static_cast<size_t>(keep) * sizeof(wchar_t));
  dest[keep] = 0;
  free(all);
  return keep;
}

// ---- paths --------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrGetTempFolder(VKR_WCHAR* buffer, uint32_t size) {
  // Two units beyond MAX_PATH leave space for an added backslash and terminator even when the path
  // is MAX_PATH long.
  wchar_t local[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, local);
  if (n == 0 || n > MAX_PATH) return 0;
  if (local[n - 1] != L'\\') {
    local[n++] = L'\\';
    local[n] = 0;
  }
  // Failure to fit returns the size with terminator, success the length without it, so a result
  // below size means the copy was made. For a 5-unit path, size 5 returns 6 and size 6 returns 5.
  if (!buffer || size < n + 1) return n + 1;
  memcpy(buffer, local, (n + 1) * sizeof(wchar_t));
  return n;
}

VQRT_API uint32_t VKR_CALL VkrDeleteFile(const VKR_WCHAR* path) {
  if (!path || !path[0]) return kStatusInvalidArg;
  return DeleteFileW(path) ? 0 : LastStatus();
}

VQRT_API uint32_t VKR_CALL VkrCheckFolderWritable(const VKR_WCHAR* path) {
  if (!path || !path[0]) return kStatusInvalidArg;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
      return VKR_OS_STATUS(ERROR_PATH_NOT_FOUND);
    return VKR_OS_STATUS(e);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return VKR_OS_STATUS(ERROR_DIRECTORY);
  // Attributes don't tell whether files can be created in the folder, so the answer is the status
  // of VkrGetTempFileName. The name it yields is then deleted, and a failed delete doesn't change
  // the result.
  wchar_t probe[MAX_PATH * 4];
  uint32_t st = VkrGetTempFileName(path, L"vkr", 0, probe, MAX_PATH * 4);
  if (st != 0) return st;
  DeleteFileW(probe);
  return 0;
}

// ---- files --------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrFileOpen(const VKR_WCHAR* path, uint32_t openMode, uint32_t access,
                                       VkrFile* out) {
  // Cleared before any check, so the caller sees null after every failure.
  if (out) *out = nullptr;
  // The low two bits carry read and write. At least one must be set, and the only other bit
  // accepted is VKR_PLATFORM_TEMPORARY.
  uint32_t rw = access & 3u;
  if (!out || !path || !path[0] || rw == 0 || (access & ~(3u | VKR_PLATFORM_TEMPORARY)) != 0)
    return kStatusInvalidArg;
  DWORD disposition;
  switch (openMode) {
    case VKR_OPEN_CREATE: disposition = CREATE_ALWAYS; break;
    case VKR_PLATFORM_OPEN_NEW: disposition = CREATE_NEW; break;
    case VKR_OPEN_EXISTING: disposition = OPEN_EXISTING; break;
    case VKR_OPEN_ALWAYS: disposition = OPEN_ALWAYS; break;
    default: return kStatusInvalidArg;
  }
  DWORD desired = 0;
  if (rw & VKR_ACCESS_READ) desired |= GENERIC_READ;
  if (rw & VKR_ACCESS_WRITE) desired |= GENERIC_WRITE;
  // The temporary attribute is a caching hint; it doesn't delete the file on close.
  DWORD attributes = (access & VKR_PLATFORM_TEMPORARY) ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
  // Others may read and write the file meanwhile, but without FILE_SHARE_DELETE it can't be
  // deleted or renamed while this handle is open.
  HANDLE h = CreateFileW(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastStatus();
  *out = reinterpret_cast<VkrFile>(h);
  return 0;
}

// Loops until size bytes have arrived or the file ends. Reaching the end is success: asking for 10
// bytes with 4 left returns 0 with done at 4, so callers must compare done with size.
VQRT_API uint32_t VKR_CALL VkrFileRead(VkrFile file, void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && size)) return kStatusInvalidArg;
  uint32_t total = 0;
  while (total < size) {
    DWORD got = 0;
    if (!ReadFile(Handle(file), static_cast<char*>(buffer) + total, size - total, &got, nullptr)) {
      if (done) *done = total;
      return LastStatus();
    }
    if (got == 0) break;
    total += got;
  }
  if (done) *done = total;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileWrite(VkrFile file, const void* buffer, uint32_t size,
                                        uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && size)) return kStatusInvalidArg;
  uint32_t total = 0;
  while (total < size) {
    DWORD put = 0;
    if (!WriteFile(Handle(file), static_cast<const char*>(buffer) + total, size - total, &put,
                   nullptr)) {
      if (done) *done = total;
      return LastStatus();
    }
    // A write that succeeds but stores nothing would repeat forever, so it is reported as a full
    // disk. As with other errors, done holds what was written before.
    if (put == 0) {
      if (done) *done = total;
      return VKR_OS_STATUS(ERROR_DISK_FULL);
    }
    total += put;
  }
  if (done) *done = total;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileSeek(VkrFile file, int64_t offset, uint32_t origin,
                                       int64_t* position) {
  if (!file || origin > VKR_SEEK_END) return kStatusInvalidArg;
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  // origin is handed on unchanged, so the VKR_SEEK values have to equal FILE_BEGIN, FILE_CURRENT
  // and FILE_END.
  if (!SetFilePointerEx(Handle(file), distance, &result, origin)) return LastStatus();
  if (position) *position = result.QuadPart;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileGetSize(VkrFile file, int64_t* size) {
  if (!file || !size) return kStatusInvalidArg;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(Handle(file), &s)) return LastStatus();
  *size = s.QuadPart;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileSetSize(VkrFile file, int64_t size, uint32_t reserve) {
  (void)reserve;  // SetEndOfFile allocates the space
  if (!file || size < 0) return kStatusInvalidArg;
  HANDLE h = Handle(file);
  LARGE_INTEGER zero, here, target;
  zero.QuadPart = 0;
  // SetEndOfFile cuts or extends at the file pointer, so the current position is saved, moved to
  // the target and put back afterwards.
  if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return LastStatus();
  target.QuadPart = size;
  uint32_t st = 0;
  if (!SetFilePointerEx(h, target, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) st = LastStatus();
  // Runs after a failure too, with st already taken so this call can't disturb the error. The old
  // position is restored even if it now lies past the end: at 100 in a file cut to 40, it stays
  // 100.
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  return st;
}

VQRT_API uint32_t VKR_CALL VkrFileClose(VkrFile file) {
  if (!file) return kStatusInvalidArg;
  return CloseHandle(Handle(file)) ? 0 : LastStatus();
}

// ---- mapping ------------------------------------------------------------

namespace {
struct Mapping {
  HANDLE section;
  // Chosen with the section's page protection at creation, so that each view asks for access the
  // section grants.
  DWORD viewAccess;
};
}  // namespace

VQRT_API uint32_t VKR_CALL VkrMapGranularity(void) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwAllocationGranularity ? si.dwAllocationGranularity : 0x10000u;
}

// On success the caller owns the block behind out and must release it with VkrMappingClose. Any
// write access maps read-write, which needs a file opened for both.
VQRT_API uint32_t VKR_CALL VkrMappingCreate(VkrFile file, uint32_t access, VkrMapping* out) {
  if (out) *out = nullptr;
  if (!file || !out || (access & 3u) == 0) return kStatusInvalidArg;
  bool write = (access & VKR_ACCESS_WRITE) != 0;
  Mapping* m = static_cast<Mapping*>(malloc(sizeof(Mapping)));
  if (!m) return kStatusOutOfMemory;
  // A maximum size of zero takes the file's current length, so an empty file can't be mapped.
  m->section = CreateFileMappingW(Handle(file), nullptr, write ? PAGE_READWRITE : PAGE_READONLY, 0,
                                  0, nullptr);
  if (!m->section) {
    uint32_t st = LastStatus();
    free(m);
    return st;
  }
  m->viewAccess = write ? FILE_MAP_WRITE : FILE_MAP_READ;
  *out = reinterpret_cast<VkrMapping>(m);
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrMapView(VkrMapping mapping, uint64_t offset, size_t size,
                                      void** view) {
  if (view) *view = nullptr;
  // Windows only maps views at multiples of the allocation granularity, so a caller wanting
  // another offset must round down and skip the difference itself.
  if (!mapping || !view || size == 0 || offset % VkrMapGranularity() != 0) return kStatusInvalidArg;
  const Mapping* m = reinterpret_cast<const Mapping*>(mapping);
  // The offset travels as two halves: 0x100010000 becomes high 1 and low 0x10000.
  void* p = MapViewOfFile(m->section, m->viewAccess, static_cast<DWORD>(offset >> 32),
                          static_cast<DWORD>(offset & 0xFFFFFFFFu), size);
  if (!p) return LastStatus();
  *view = p;
  return 0;
}

VQRT_API void* VKR_CALL VkrPagesAlloc(size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

VQRT_API void VKR_CALL VkrPagesFree(void* block, size_t size) {
  (void)size;
  // MEM_RELEASE demands a size of 0 and the exact address VirtualAlloc returned; it frees the
  // whole reservation.
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

// Cleared in place: a page committed again would cost a fault each 4 KiB.
VQRT_API void VKR_CALL VkrPagesZero(void* block, size_t size) {
  if (block && size) memset(block, 0, size);
}

// The tail is decommitted; the release of the whole reservation frees it.
VQRT_API void VKR_CALL VkrPagesTrim(void* block, size_t size, size_t newSize) {
  if (!block || newSize == 0 || newSize >= size) return;
  const size_t page = 4096;
  const size_t keep = (newSize + page - 1) & ~(page - 1), have = (size + page - 1) & ~(page - 1);
  if (have > keep) VirtualFree(static_cast<uint8_t*>(block) + keep, have - keep, MEM_DECOMMIT);
}

VQRT_API uint32_t VKR_CALL VkrUnmapView(void* view, size_t size) {
  (void)size;
  if (!view) return kStatusInvalidArg;
  return UnmapViewOfFile(view) ? 0 : LastStatus();
}

VQRT_API void VKR_CALL VkrMappingClose(VkrMapping mapping) {
  Mapping* m = reinterpret_cast<Mapping*>(mapping);
  if (!m) return;
  CloseHandle(m->section);
  free(m);
}

// ---- folders ------------------------------------------------------------

namespace {
// One search in progress. A handle of INVALID_HANDLE_VALUE marks an empty folder, where there is
// nothing to fetch or close.
struct Find {
  HANDLE handle;
  wchar_t* pattern;
  WIN32_FIND_DATAW data;
  bool hasData;  // data holds an entry not yet examined
};

// Leaves out directories, which also drops the "." and ".." entries.
bool Wanted(const Find* f) {
  return !(f->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         VkrNameMatches(f->data.cFileName, f->pattern);
}
}  // namespace

VQRT_API uint32_t VKR_CALL VkrFindOpen(const VKR_WCHAR* folder, const VKR_WCHAR* pattern,
                                       VkrFind* out) {
  if (out) *out = nullptr;
  if (!folder || !folder[0] || !out) return kStatusInvalidArg;
  size_t n = WideLength(folder);
  // Zeroed memory keeps pattern null until it is copied, which the shared cleanup below relies on.
  Find* f = static_cast<Find*>(calloc(1, sizeof(Find)));
  // Three extra units: a possible separator, the star and the terminator.
  wchar_t* all = static_cast<wchar_t*>(malloc((n + 3) * sizeof(wchar_t)));
  if (pattern && f) {
    size_t pn = WideLength(pattern);
    f->pattern = static_cast<wchar_t*>(malloc((pn + 1) * sizeof(wchar_t)));
    if (f->pattern) memcpy(f->pattern, pattern, (pn + 1) * sizeof(wchar_t));
  }
  if (!f || !all || (pattern && !f->pattern)) {
    if (f) free(f->pattern);
    free(f);
    free(all);
    return kStatusOutOfMemory;
  }
  // Every entry is listed and the pattern applied here, so that short 8.3
  // names never match by accident.
  memcpy(all, folder, n * sizeof(wchar_t));
  if (folder[n - 1] != L'\\' && folder[n - 1] != L'/') all[n++] = L'\\';
  all[n++] = L'*';
  all[n] = 0;
  // This call already delivers the first entry, hence hasData is set below; otherwise VkrFindNext
  // would skip it.
  f->handle = FindFirstFileExW(all, FindExInfoBasic, &f->data, FindExSearchNameMatch, nullptr, 0);
  free(all);
  if (f->handle == INVALID_HANDLE_VALUE) {
    // Read before the frees, which could change the last error.
    DWORD e = GetLastError();
    free(f->pattern);
    free(f);
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) {
      // An empty folder: a search that finds nothing.
      f = static_cast<Find*>(calloc(1, sizeof(Find)));
      if (!f) return kStatusOutOfMemory;
      f->handle = INVALID_HANDLE_VALUE;
      *out = reinterpret_cast<VkrFind>(f);
      return 0;
    }
    return VKR_OS_STATUS(e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e);
  }
  f->hasData = true;
  *out = reinterpret_cast<VkrFind>(f);
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFindNext(VkrFind find, VKR_WCHAR* name, uint32_t size) {
  Find* f = reinterpret_cast<Find*>(find);
  if (!f || !name || size == 0) return kStatusInvalidArg;
  if (f->handle == INVALID_HANDLE_VALUE) return kStatusNotFound;
  for (;;) {
    if (!f->hasData) {
      if (!FindNextFileW(f->handle, &f->data)) {
        DWORD e = GetLastError();
        return e == ERROR_NO_MORE_FILES ? kStatusNotFound : VKR_OS_STATUS(e);
      }
      f->hasData = true;
    }
    if (Wanted(f)) break;
    f->hasData = false;
  }
  size_t n = WideLength(f->data.cFileName);
  // hasData stays true here, so a retry with a larger buffer gets the same entry. "a.txt" needs a
  // size of 6.
  if (n + 1 > size) return kStatusBufferTooSmall;
  memcpy(name, f->data.cFileName, (n + 1) * sizeof(wchar_t));
  f->hasData = false;
  return 0;
}

VQRT_API void VKR_CALL VkrFindClose(VkrFind find) {
  Find* f = reinterpret_cast<Find*>(find);
  if (!f) return;
  if (f->handle != INVALID_HANDLE_VALUE) FindClose(f->handle);
  free(f->pattern);
  free(f);
}

// ---- modules ------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrModuleLoad(const VKR_WCHAR* path, VkrModule* out) {
  if (out) *out = nullptr;
  if (!path || !path[0] || !out) return kStatusInvalidArg;
  DWORD oldMode = 0;
  // Keeps Windows from showing error boxes during the load, for this thread only. The status is
  // taken before the old mode is restored.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
  // The altered search path makes Windows look for the module's own dependencies in its folder,
  // which calls for an absolute path.
  HMODULE h = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  uint32_t st = h ? 0 : LastStatus();
  SetThreadErrorMode(oldMode, nullptr);
  if (st) return st;
  *out = reinterpret_cast<VkrModule>(h);
  return 0;
}

VQRT_API void* VKR_CALL VkrModuleSymbol(VkrModule module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

VQRT_API void VKR_CALL VkrModuleFree(VkrModule module) {
  if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

// Finds the module containing address and returns its folder with the trailing separator.
// "C:\app\x.dll" gives "C:\app\", length 7, and needs a size of 8.
VQRT_API uint32_t VKR_CALL VkrModuleFolder(const void* address, VKR_WCHAR* buffer, uint32_t size,
                                           uint32_t* length) {
  if (length) *length = 0;
  if (!address || !buffer || size == 0) return kStatusInvalidArg;
  HMODULE h = nullptr;
  // The reference count is left alone, so h must not be passed to FreeLibrary.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &h))
    return LastStatus();
  DWORD room = MAX_PATH;
  wchar_t* path = nullptr;
  DWORD n = 0;
  for (;;) {
    wchar_t* grown = static_cast<wchar_t*>(realloc(path, room * sizeof(wchar_t)));
    if (!grown) {
      free(path);
      return kStatusOutOfMemory;
    }
    path = grown;
    n = GetModuleFileNameW(h, path, room);
    if (n == 0) {
      uint32_t st = LastStatus();
      free(path);
      return st;
    }
    // A truncated path returns exactly room, so only a smaller result is complete. The buffer
    // doubles from 260 until it reaches 33280, the first size past the limit below.
    if (n < room) break;
    if (room >= 0x8000) {
      free(path);
      return kStatusBufferTooSmall;
    }
    room *= 2;
  }
  while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
  uint32_t st = 0;
  if (n + 1 > size) {
    st = kStatusBufferTooSmall;
  } else {
    memcpy(buffer, path, n * sizeof(wchar_t));
    buffer[n] = 0;
    if (length) *length = n;
  }
  free(path);
  return st;
}

// ---- system -------------------------------------------------------------

VQRT_API uint32_t VKR_CALL os_ver(void) {
  // GetVersionEx answers with the version the program is manifested for;
  // the kernel's own call tells the truth.
  typedef LONG(WINAPI * RtlGetVersionProc)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  RtlGetVersionProc get =
      ntdll ? reinterpret_cast<RtlGetVersionProc>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  OSVERSIONINFOW vi;
  memset(&vi, 0, sizeof vi);
  // RtlGetVersion needs the structure size filled in before the call.
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!get || get(&vi) != 0) return 0;
  // Major version in the high byte, minor in the low: 6.1 gives 0x0601 and 10.0 gives 0x0A00. Zero
  // means the version couldn't be read.
  return ((vi.dwMajorVersion & 0xFFu) << 8) | (vi.dwMinorVersion & 0xFFu);
}

VQRT_API uint32_t VKR_CALL os_featuresFlags(void) {
  // -1 means not probed yet. Threads arriving together may each probe and store their own result.
  static LONG cached = -1;
  LONG v = cached;
  if (v < 0) {
    v = 0;
    HMODULE theme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!theme) theme = LoadLibraryW(L"uxtheme.dll");
    if (theme) {
      if (GetProcAddress(theme, "OpenThemeData") && GetProcAddress(theme, "DrawThemeBackground"))
        v = 1;
      FreeLibrary(theme);
    }
    InterlockedExchange(&cached, v);
  }
  return static_cast<uint32_t>(v);
}
