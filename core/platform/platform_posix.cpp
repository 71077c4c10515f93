// Platform layer on POSIX systems: file descriptors, mmap, dirent, dlopen and
// UTF-8 text.  Errors are reported with the Windows error numbers of the same
// meaning (see platform.h).
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "core/runtime/status.h"

// ---- text ---------------------------------------------------------------
namespace {

// Implements the platform layer's text, file, mapping, folder and module functions over POSIX
// calls. Paths arrive as 16-bit text, pass through ToUtf8 into a malloc'ed copy for the system
// call, and are freed before the function returns; names from the system come back through
// VkrMultiToWide. Failures leave as Windows error numbers, which ErrnoStatus and PathStatus derive
// from errno, so errno has to be read before another call can change it. Handles are opaque
// pointers: a shifted descriptor for files, the dlopen handle for modules, heap structures for
// mappings and enumerations.
constexpr uint32_t kReplacement = 0xFFFD;

// Needs a non-null string, so callers check src or pattern first.
size_t WideLength(const VKR_WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Next code point of UTF-16 text; malformed surrogates give U+FFFD.
uint32_t NextWide(const VKR_WCHAR* s, size_t n, size_t* i) {
  uint32_t c = s[(*i)++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (*i < n && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
      uint32_t lo = s[(*i)++];
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
    return kReplacement;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
  return c;
}

// Has to agree with the branches of PutUtf8, because VkrWideToMulti checks the room with this
// length before it lets PutUtf8 write.
int Utf8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes exactly Utf8Length(c) bytes and no terminator. U+20AC takes the three-byte branch: 0xE0 |
// 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
void PutUtf8(uint32_t c, char* out) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  if (c < 0x80) {
    o[0] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
}

// Next code point of UTF-8 text; a malformed sequence consumes one byte and
// gives U+FFFD (overlong forms and encoded surrogates are malformed).
uint32_t NextUtf8(const unsigned char* s, size_t n, size_t* i) {
  uint32_t b = s[(*i)++];
  if (b < 0x80) return b;
  int extra;
  // min is the smallest code point that needs this many bytes; a smaller result means an overlong
  // form.
  uint32_t c, min;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // A sequence cut off by the end of the text is malformed. *i has moved past the lead byte only,
  // so E2 82 at the end gives two U+FFFD, one for each byte.
  if (*i + extra > n) return kReplacement;
  for (int k = 0; k < extra; ++k) {
    uint32_t t = s[*i + k];
    if ((t & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (t & 0x3F);
  }
  // C0 80 decodes to 0, below min 0x80, and is refused. *i moves over the trailing bytes only
  // after this test, so they are looked at again one by one.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  *i += extra;
  return c;
}

// UTF-8 copy of a 16-bit string on the C heap (free), or null.
char* ToUtf8(const VKR_WCHAR* s) {
  int32_t n = VkrWideToMulti(nullptr, 0, s, -1);
  if (n < 0) return nullptr;
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!out) return nullptr;
  VkrWideToMulti(out, n + 1, s, -1);
  return out;
}

// 16-bit copy of UTF-8 text into buffer; the length, or -1 when it does not
// fit.
int32_t FromUtf8(const char* s, VKR_WCHAR* buffer, uint32_t size) {
  int32_t n = VkrMultiToWide(nullptr, 0, s, -1);
  if (n < 0 || static_cast<uint32_t>(n) + 1 > size) return -1;
  VkrMultiToWide(buffer, n + 1, s, -1);
  return n;
}

// Callers depend on single numbers here: VkrGetTempFileName takes 80 for a name in use and tries
// the next one, so EEXIST must not fall into the default 31.
uint32_t ErrnoStatus(int e) {
  uint32_t code;
  switch (e) {
    case ENOENT: code = 2; break;
    case ENOTDIR: code = 3; break;
    case EMFILE:
    case ENFILE: code = 4; break;
    case EACCES:
    case EPERM:
    case EISDIR: code = 5; break;
    case EBADF: code = 6; break;
    case ENOMEM: code = 8; break;
    case EROFS: code = 19; break;
    case EBUSY:
    case ETXTBSY: code = 32; break;
    case EEXIST: code = 80; break;
    case EINVAL: code = 87; break;
    case ENOSPC:
    case EDQUOT: code = 112; break;
    case ENAMETOOLONG: code = 206; break;
    case ENOTEMPTY: code = 145; break;
    case EFBIG: code = 223; break;
    default: code = 31; break;
  }
  return VKR_OS_STATUS(code);
}

// Call it directly after the failed system call, before free or close can overwrite errno.
uint32_t LastStatus() { return ErrnoStatus(errno); }

// As Windows tells them apart: a missing file (2) in a folder that exists,
// or a missing folder on the way (3).
uint32_t PathStatus(const char* path, int e) {
  if (e != ENOENT) return ErrnoStatus(e);
  const char* slash = strrchr(path, '/');
  // Without a slash the parent is the current folder, and with only a leading one it is the root;
  // neither needs a lookup.
  if (!slash || slash == path) return VKR_OS_STATUS(2);
  size_t n = static_cast<size_t>(slash - path);
  char* parent = static_cast<char*>(malloc(n + 1));
  // Without memory for the lookup the plain "file not found" is still a usable answer.
  if (!parent) return VKR_OS_STATUS(2);
  memcpy(parent, path, n);
  parent[n] = 0;
  struct stat sb;
  bool folder = stat(parent, &sb) == 0 && S_ISDIR(sb.st_mode);
  free(parent);
  return VKR_OS_STATUS(folder ? 2 : 3);
}

// Handles are the descriptor plus one, since descriptor 0 is valid while a null VkrFile means no
// file: descriptor 0 becomes handle 1. Both conversions must change together.
int Descriptor(VkrFile f) { return static_cast<int>(reinterpret_cast<intptr_t>(f)) - 1; }
VkrFile FromDescriptor(int fd) { return reinterpret_cast<VkrFile>(static_cast<intptr_t>(fd) + 1); }

// What VkrMapView needs later. The descriptor is borrowed, not duplicated, so closing the file
// first leaves a number that may come to name another file.
struct Mapping {
  int fd;
  int prot;
};

}  // namespace

// Returns the length in bytes without the terminator, or -1 for bad arguments. A null dest only
// measures; srcLength -1 means src is terminated.
VQRT_API int32_t VKR_CALL VkrWideToMulti(char* dest, int32_t destSize, const VKR_WCHAR* src,
                                         int32_t srcLength) {
  if (!src || srcLength < -1) return -1;
  if (dest && destSize <= 0) return -1;
  size_t n = srcLength < 0 ? WideLength(src) : static_cast<size_t>(srcLength);
  // One byte is held back for the terminator. With destSize 4 the limit is 3, so of two U+20AC
  // only the first is written and 3 is returned.
  size_t limit = dest ? static_cast<size_t>(destSize) - 1 : static_cast<size_t>(INT32_MAX);
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    uint32_t c = NextWide(src, n, &i);
    size_t len = static_cast<size_t>(Utf8Length(c));
    // Tested for the whole character before anything is written, which is what keeps a truncated
    // result from ending in half a sequence.
    if (out + len > limit) {
      if (!dest) return -1;  // longer than a result can say
      break;
    }
    if (dest) PutUtf8(c, dest + out);
    out += len;
  }
  if (dest) dest[out] = 0;
  return static_cast<int32_t>(out);
}

// Mirror of VkrWideToMulti, with the result counted in 16-bit units. Code points from 0x10000 up
// take two units, and a pair that does not fit whole is left out.
VQRT_API int32_t VKR_CALL VkrMultiToWide(VKR_WCHAR* dest, int32_t destSize, const char* src,
                                         int32_t srcLength) {
  if (!src || srcLength < -1) return -1;
  if (dest && destSize <= 0) return -1;
  size_t n = srcLength < 0 ? strlen(src) : static_cast<size_t>(srcLength);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t limit = dest ? static_cast<size_t>(destSize) - 1 : static_cast<size_t>(INT32_MAX);
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    uint32_t c = NextUtf8(s, n, &i);
    size_t len = c >= 0x10000 ? 2 : 1;
    if (out + len > limit) {
      if (!dest) return -1;
      break;
    }
    if (dest) {
      if (len == 2) {
        // Reverse of NextWide: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D and
        // whose lower ten bits 0x200 give DE00.
        dest[out] = static_cast<VKR_WCHAR>(0xD800 + ((c - 0x10000) >> 10));
        dest[out + 1] = static_cast<VKR_WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        dest[out] = static_cast<VKR_WCHAR>(c);
      }
    }
    out += len;
  }
  if (dest) dest[out] = 0;
  return static_cast<int32_t>(out);
}

// ---- paths --------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrGetTempFolder(VKR_WCHAR* buffer, uint32_t size) {
  const char* dir = getenv("TMPDIR");
  if (!dir || !dir[0]) dir = "/tmp";
  int32_t n = VkrMultiToWide(nullptr, 0, dir, -1);
  if (n <= 0) return 0;
  // Looks at the last byte of the UTF-8 text; dir is not empty here, so the index is valid.
  bool add = dir[strlen(dir) - 1] != '/';
  uint32_t length = static_cast<uint32_t>(n) + (add ? 1u : 0u);
  // Two meanings of the result: for "/tmp" the length with the added separator is 5, and a buffer
  // under 6 units gets 6 back. A caller recognises success by a result smaller than its size.
  if (!buffer || size < length + 1) return length + 1;
  VkrMultiToWide(buffer, n + 1, dir, -1);
  if (add) {
    buffer[n] = '/';
    buffer[n + 1] = 0;
  }
  return length;
}

VQRT_API uint32_t VKR_CALL VkrDeleteFile(const VKR_WCHAR* path) {
  if (!path || !path[0]) return kStatusInvalidArg;
  char* p = ToUtf8(path);
  if (!p) return kStatusOutOfMemory;
  struct stat sb;
  uint32_t st = 0;
  // Folders are refused with 5 before unlink is tried, so the code does not depend on which errno
  // a system gives for unlinking one.
  if (stat(p, &sb) == 0 && S_ISDIR(sb.st_mode))
    st = VKR_OS_STATUS(5);
  else if (unlink(p) != 0)
    st = PathStatus(p, errno);
  free(p);
  return st;
}

VQRT_API uint32_t VKR_CALL VkrCheckFolderWritable(const VKR_WCHAR* path) {
  if (!path || !path[0]) return kStatusInvalidArg;
  char* p = ToUtf8(path);
  if (!p) return kStatusOutOfMemory;
  struct stat sb;
  int rc = stat(p, &sb);
  // Saved because free may change errno before it is examined.
  int e = errno;
  free(p);
  if (rc != 0) return (e == ENOENT || e == ENOTDIR) ? VKR_OS_STATUS(3) : ErrnoStatus(e);
  if (!S_ISDIR(sb.st_mode)) return VKR_OS_STATUS(267);
  VKR_WCHAR probe[PATH_MAX];
  static const VKR_WCHAR kPrefix[] = {'v', 'k', 'r', 0};
  // Creating a real file tests what the permission bits alone would not show, such as a read-only
  // file system. unique 0 makes the call create the file. A denied folder gives 5, which
  // VkrGetTempFileName retries a few times before giving up.
  uint32_t st = VkrGetTempFileName(path, kPrefix, 0, probe, PATH_MAX);
  if (st != 0) return st;
  VkrDeleteFile(probe);
  return 0;
}

// ---- files --------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrFileOpen(const VKR_WCHAR* path, uint32_t openMode, uint32_t access,
                                       VkrFile* out) {
  if (out) *out = nullptr;
  // Low two bits are read and write; apart from VKR_PLATFORM_TEMPORARY any further bit is an
  // invalid argument.
  uint32_t rw = access & 3u;
  if (!out || !path || !path[0] || rw == 0 || (access & ~(3u | VKR_PLATFORM_TEMPORARY)) != 0)
    return kStatusInvalidArg;
  // Close-on-exec keeps the descriptor from leaking into programs the process starts.
  int flags = O_CLOEXEC;
  switch (openMode) {
    case VKR_OPEN_CREATE: flags |= O_CREAT | O_TRUNC; break;
    case VKR_PLATFORM_OPEN_NEW: flags |= O_CREAT | O_EXCL; break;
    case VKR_OPEN_EXISTING: break;
    case VKR_OPEN_ALWAYS: flags |= O_CREAT; break;
    default: return kStatusInvalidArg;
  }
  // Truncation needs a descriptor open for writing.
  if (rw == VKR_ACCESS_READWRITE || (openMode == VKR_OPEN_CREATE))
    flags |= O_RDWR;
  else
    flags |= rw == VKR_ACCESS_READ ? O_RDONLY : O_WRONLY;
  char* p = ToUtf8(path);
  if (!p) return kStatusOutOfMemory;
  int fd;
  do {
    // Temporary files are accessible to their owner only; others get 0666 less the umask.
    fd = open(p, flags, (access & VKR_PLATFORM_TEMPORARY) ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  uint32_t st = fd < 0 ? PathStatus(p, errno) : 0;
  free(p);
  if (st) return st;
  struct stat sb;
  // POSIX lets a folder be opened for reading, so it is caught here and reported as 5, the number
  // ErrnoStatus gives for EISDIR.
  if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    close(fd);
    return VKR_OS_STATUS(5);
  }
  *out = FromDescriptor(fd);
  return 0;
}

// Loops over short reads, so on success *done below size means that the end was reached. On an
// error *done still tells how many bytes arrived before it.
VQRT_API uint32_t VKR_CALL VkrFileRead(VkrFile file, void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && size)) return kStatusInvalidArg;
  int fd = Descriptor(file);
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + total, size - total);
    if (n < 0) {
      // A signal interrupted the call before any byte moved; total is unchanged, so the same
      // request is repeated.
      if (errno == EINTR) continue;
      if (done) *done = total;
      return LastStatus();
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return 0;
}

// Continues after partial writes until size bytes are out. After a failure *done holds the bytes
// already written, and the file position has moved by that much.
VQRT_API uint32_t VKR_CALL VkrFileWrite(VkrFile file, const void* buffer, uint32_t size,
                                        uint32_t* done) {
  if (done) *done = 0;
  if (!file || (!buffer && size)) return kStatusInvalidArg;
  int fd = Descriptor(file);
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return LastStatus();
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return 0;
}

// Turns each origin into an absolute position first, so that the range can be checked before lseek
// moves anything. A position past the end is allowed.
VQRT_API uint32_t VKR_CALL VkrFileSeek(VkrFile file, int64_t offset, uint32_t origin,
                                       int64_t* position) {
  if (!file || origin > VKR_SEEK_END) return kStatusInvalidArg;
  int fd = Descriptor(file);
  int64_t base = 0;
  if (origin == VKR_SEEK_CUR) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (origin == VKR_SEEK_END) {
    struct stat sb;
    base = fstat(fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : -1;
  }
  if (base < 0) return LastStatus();
  // base is not negative here, so adding a negative offset cannot overflow: base 10 with offset
  // -11 gives -1 and status 131. The second test rearranges the sum to avoid overflowing it.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
    return VKR_OS_STATUS(131);
  off_t r = lseek(fd, static_cast<off_t>(base + offset), SEEK_SET);
  if (r < 0) return LastStatus();
  if (position) *position = r;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileGetSize(VkrFile file, int64_t* size) {
  if (!file || !size) return kStatusInvalidArg;
  struct stat sb;
  if (fstat(Descriptor(file), &sb) != 0) return LastStatus();
  *size = sb.st_size;
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileSetSize(VkrFile file, int64_t size, uint32_t reserve) {
  if (!file || size < 0) return kStatusInvalidArg;
  int fd = Descriptor(file);
  // ftruncate leaves the descriptor's position alone, and an extended part reads as zeros.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return LastStatus();
  if (reserve && size > 0) {
    // posix_fallocate returns its error instead of setting errno, hence ErrnoStatus(e) below. A
    // full disk gives 112, at which point the file already has its new size.
    int e = posix_fallocate(fd, 0, static_cast<off_t>(size));
    // File systems without the call keep the plain (sparse) size.
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL && e != ENOSYS) return ErrnoStatus(e);
  }
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFileClose(VkrFile file) {
  if (!file) return kStatusInvalidArg;
  // Not repeated on EINTR: on Linux the descriptor is already released then, and a second close
  // could hit the same number reused by another thread.
  return close(Descriptor(file)) == 0 ? 0 : LastStatus();
}

// ---- mapping ------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrMapGranularity(void) {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

// Only records the descriptor and the protection; mmap runs in VkrMapView, so errors such as a
// descriptor lacking the needed access show there.
VQRT_API uint32_t VKR_CALL VkrMappingCreate(VkrFile file, uint32_t access, VkrMapping* out) {
  if (out) *out = nullptr;
  if (!file || !out || (access & 3u) == 0) return kStatusInvalidArg;
  Mapping* m = static_cast<Mapping*>(malloc(sizeof(Mapping)));
  if (!m) return kStatusOutOfMemory;
  m->fd = Descriptor(file);
  // Reading is always included, also when access asks for writing alone.
  m->prot = PROT_READ | ((access & VKR_ACCESS_WRITE) ? PROT_WRITE : 0);
  *out = reinterpret_cast<VkrMapping>(m);
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrMapView(VkrMapping mapping, uint64_t offset, size_t size,
                                      void** view) {
  if (view) *view = nullptr;
  // mmap demands a page-aligned offset and a non-zero size. The range is not compared with the
  // file's size: touching pages wholly past its end raises SIGBUS.
  if (!mapping || !view || size == 0 || offset % VkrMapGranularity() != 0) return kStatusInvalidArg;
  const Mapping* m = reinterpret_cast<const Mapping*>(mapping);
  // MAP_SHARED carries writes through to the file and to other mappings of it.
  void* p = mmap(nullptr, size, m->prot, MAP_SHARED, m->fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return LastStatus();
  *view = p;
  return 0;
}

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Rounds up to a multiple of 2 MiB, a power of two as the mask requires: 3 MiB becomes 4 MiB.
// Allocation, trimming, zeroing and freeing share it and so agree on a block's real extent.
size_t PagesRounded(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }
}  // namespace

VQRT_API void* VKR_CALL VkrPagesAlloc(size_t size) {
  // Rounding adds less than one huge page and the alignment reserve exactly one, so this bound
  // keeps both sums from wrapping.
  if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return nullptr;
  size_t want = PagesRounded(size);
  // Map one huge page more than needed and trim both ends, so the block
  // starts on a huge-page boundary and is exactly want bytes long.
  size_t mapped = want + kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(p);
  // For 3 MiB, want is 4 MiB and mapped 6 MiB. If base lies 1 MiB past a boundary, start is 1 MiB
  // further on; 1 MiB is unmapped in front and 1 MiB behind.
  uintptr_t start = (base + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  if (start > base) munmap(p, start - base);
  uintptr_t end = start + want, mappedEnd = base + mapped;
  if (mappedEnd > end) munmap(reinterpret_cast<void*>(end), mappedEnd - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), want, MADV_HUGEPAGE);  // advice only
#endif
  return reinterpret_cast<void*>(start);
}

// size may be any value that rounds to the block's current extent; a block cut by VkrPagesTrim
// needs the new size, or the range would reach into addresses no longer owned.
VQRT_API void VKR_CALL VkrPagesFree(void* block, size_t size) {
  if (block && size) munmap(block, PagesRounded(size));
}

VQRT_API void VKR_CALL VkrPagesZero(void* block, size_t size) {
  if (!block || size == 0) return;
  // Private anonymous pages read as zeros after MADV_DONTNEED.
  if (madvise(block, PagesRounded(size), MADV_DONTNEED) != 0) memset(block, 0, size);
}

// Works in whole huge pages: from 9 MiB to 3 MiB the extent goes from 10 to 4 MiB and the last 6
// are unmapped, while 4 MiB to 3 MiB changes nothing. A newSize of 0 is ignored; the block stays
// until VkrPagesFree.
VQRT_API void VKR_CALL VkrPagesTrim(void* block, size_t size, size_t newSize) {
  if (!block || newSize == 0 || newSize >= size) return;
  const size_t keep = PagesRounded(newSize), have = PagesRounded(size);
  if (have > keep) munmap(static_cast<uint8_t*>(block) + keep, have - keep);
}

// size must be the one given to VkrMapView, since munmap works on a range and keeps no record of
// the view.
VQRT_API uint32_t VKR_CALL VkrUnmapView(void* view, size_t size) {
  if (!view) return kStatusInvalidArg;
  return munmap(view, size) == 0 ? 0 : LastStatus();
}

// Frees the record only; views already mapped stay valid until VkrUnmapView.
VQRT_API void VKR_CALL VkrMappingClose(VkrMapping mapping) { free(mapping); }

// ---- folders ------------------------------------------------------------

namespace {
// State of one enumeration, owned by the handle and released by VkrFindClose. pattern is null when
// everything matches.
struct Find {
  DIR* dir;
  char* folder;  // UTF-8, with a trailing '/'
  VKR_WCHAR* pattern;
  // UTF-8 never decodes to more units than it has bytes, so a name of NAME_MAX bytes fits with its
  // terminator.
  VKR_WCHAR pending[NAME_MAX + 1];  // matched name not yet handed out
  bool hasPending;
};

// The entry type usually decides without a system call. Unknown types and links are resolved with
// stat, so a link to a regular file counts and a dangling one does not.
bool IsRegularFile(Find* f, const struct dirent* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  size_t a = strlen(f->folder), b = strlen(e->d_name);
  char* full = static_cast<char*>(malloc(a + b + 1));
  if (!full) return false;
  memcpy(full, f->folder, a);
  memcpy(full + a, e->d_name, b + 1);
  struct stat sb;
  bool ok = stat(full, &sb) == 0 && S_ISREG(sb.st_mode);
  free(full);
  return ok;
}
}  // namespace

VQRT_API uint32_t VKR_CALL VkrFindOpen(const VKR_WCHAR* folder, const VKR_WCHAR* pattern,
                                       VkrFind* out) {
  if (out) *out = nullptr;
  if (!folder || !folder[0] || !out) return kStatusInvalidArg;
  // Zeroed memory lets VkrFindClose clean up at any stage, because members not yet set are null.
  Find* f = static_cast<Find*>(calloc(1, sizeof(Find)));
  if (!f) return kStatusOutOfMemory;
  char* dir = ToUtf8(folder);
  size_t n = dir ? strlen(dir) : 0;
  // Two bytes beyond the text: one for a separator that may have to be added, one for the
  // terminator.
  f->folder = dir ? static_cast<char*>(malloc(n + 2)) : nullptr;
  if (pattern) {
    size_t pn = WideLength(pattern);
    f->pattern = static_cast<VKR_WCHAR*>(malloc((pn + 1) * sizeof(VKR_WCHAR)));
    if (f->pattern) memcpy(f->pattern, pattern, (pn + 1) * sizeof(VKR_WCHAR));
  }
  if (!f->folder || (pattern && !f->pattern)) {
    free(dir);
    VkrFindClose(reinterpret_cast<VkrFind>(f));
    return kStatusOutOfMemory;
  }
  memcpy(f->folder, dir, n + 1);
  if (n == 0 || f->folder[n - 1] != '/') {
    f->folder[n] = '/';
    f->folder[n + 1] = 0;
  }
  f->dir = opendir(dir);
  // Kept before free and VkrFindClose, either of which may change errno.
  int e = errno;
  free(dir);
  if (!f->dir) {
    VkrFindClose(reinterpret_cast<VkrFind>(f));
    return (e == ENOENT || e == ENOTDIR) ? VKR_OS_STATUS(3) : ErrnoStatus(e);
  }
  *out = reinterpret_cast<VkrFind>(f);
  return 0;
}

VQRT_API uint32_t VKR_CALL VkrFindNext(VkrFind find, VKR_WCHAR* name, uint32_t size) {
  Find* f = reinterpret_cast<Find*>(find);
  if (!f || !name || size == 0) return kStatusInvalidArg;
  while (!f->hasPending) {
    // readdir returns null both at the end and on an error; only a cleared errno tells them apart.
    errno = 0;
    struct dirent* e = readdir(f->dir);
    if (!e) return errno ? LastStatus() : kStatusNotFound;
    if (FromUtf8(e->d_name, f->pending, NAME_MAX + 1) < 0) continue;
    if (!VkrNameMatches(f->pending, f->pattern)) continue;
    // Comes last because it may cost a stat; names the pattern rejects never get that far.
    if (!IsRegularFile(f, e)) continue;
    f->hasPending = true;
  }
  size_t n = WideLength(f->pending);
  // hasPending stays set, so a call with a larger buffer gets this same name instead of the next
  // one.
  if (n + 1 > size) return kStatusBufferTooSmall;
  memcpy(name, f->pending, (n + 1) * sizeof(VKR_WCHAR));
  f->hasPending = false;
  return 0;
}

// Also called by VkrFindOpen on half-built objects, hence the check of dir; free accepts null.
VQRT_API void VKR_CALL VkrFindClose(VkrFind find) {
  Find* f = reinterpret_cast<Find*>(find);
  if (!f) return;
  if (f->dir) closedir(f->dir);
  free(f->folder);
  free(f->pattern);
  free(f);
}

// ---- modules ------------------------------------------------------------

VQRT_API uint32_t VKR_CALL VkrModuleLoad(const VKR_WCHAR* path, VkrModule* out) {
  if (out) *out = nullptr;
  if (!path || !path[0] || !out) return kStatusInvalidArg;
  char* p = ToUtf8(path);
  if (!p) return kStatusOutOfMemory;
  // RTLD_NOW resolves all undefined functions at once, so a missing one fails the load and not a
  // later call. RTLD_LOCAL keeps the module's symbols from satisfying those of modules loaded
  // later.
  void* h = dlopen(p, RTLD_NOW | RTLD_LOCAL);
  uint32_t st = 0;
  if (!h) {
    struct stat sb;
    // dlopen does not report through errno, so stat decides: an absent path gives 2 or 3, a file
    // that exists but cannot be loaded gives 193.
    st = stat(p, &sb) != 0 ? PathStatus(p, errno) : VKR_OS_STATUS(193);
  }
  free(p);
  if (st) return st;
  *out = reinterpret_cast<VkrModule>(h);
  return 0;
}

VQRT_API void* VKR_CALL VkrModuleSymbol(VkrModule module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

VQRT_API void VKR_CALL VkrModuleFree(VkrModule module) {
  // dlclose drops one reference; a module loaded several times stays until each load has been
  // matched.
  if (module) dlclose(module);
}

VQRT_API uint32_t VKR_CALL VkrModuleFolder(const void* address, VKR_WCHAR* buffer, uint32_t size,
                                           uint32_t* length) {
  if (length) *length = 0;
  if (!address || !buffer || size == 0) return kStatusInvalidArg;
  Dl_info info;
  if (dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return kStatusNotFound;
  // The loader may have recorded a relative path or a link; realpath makes it absolute and
  // resolved, in memory freed below.
  char* full = realpath(info.dli_fname, nullptr);
  if (!full) return LastStatus();
  char* slash = strrchr(full, '/');
  // Cuts after the slash, not at it, so the separator stays: "/opt/x/lib.so" becomes "/opt/x/".
  if (slash) slash[1] = 0;
  int32_t n = VkrMultiToWide(nullptr, 0, full, -1);
  uint32_t st = 0;
  if (n < 0)
    st = kStatusInvalidArg;
  else if (static_cast<uint32_t>(n) + 1 > size)
    st = kStatusBufferTooSmall;
  else
    VkrMultiToWide(buffer, n + 1, full, -1);
  free(full);
  if (st == 0 && length) *length = static_cast<uint32_t>(n);
  return st;
}

// ---- system -------------------------------------------------------------

VQRT_API uint32_t VKR_CALL os_ver(void) {
  struct utsname u;
  if (uname(&u) != 0) return 0;
  unsigned major = 0, minor = 0;
  const char* s = u.release;
  while (*s >= '0' && *s <= '9') major = major * 10 + static_cast<unsigned>(*s++ - '0');
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') minor = minor * 10 + static_cast<unsigned>(*s++ - '0');
  }
  return ((major & 0xFFu) << 8) | (minor & 0xFFu);
}

VQRT_API uint32_t VKR_CALL os_featuresFlags(void) { return 0; }
