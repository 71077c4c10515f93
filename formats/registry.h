// The format registry: the modules of the process and, for every format they
// provide, its FormatInfo, FormatFunctions and VectorFunctions.
//
// Contents
//   FormatRegistry         registration, validation, plug-in scan, lookups
//   Formats()              the process-wide registry
//   built-in modules       the entry points registered at load
//   filters                BuildOpenFilter / BuildSaveFilter
//
// A format is known to callers by its index in registration order: the
// built-in modules first, then the plug-ins in scan order, each module's
// formats in its own order.  The process registry is written once, on first
// use, and at unload; in between it is read without locks.
#ifndef VKR_FORMATS_REGISTRY_H
#define VKR_FORMATS_REGISTRY_H

#include <stdint.h>

#include "core/growable.h"
#include "formats/format_module.h"
#include "vkrsdk30.h"

class FormatRegistry {
 public:
  FormatRegistry() = default;
  FormatRegistry(const FormatRegistry&) = delete;
  FormatRegistry& operator=(const FormatRegistry&) = delete;
  ~FormatRegistry() { Release(); }

  // Registers a module from its entry point and its prepared record (size
  // 72, module handle set for a plug-in).  On success the registry owns the
  // record (also when none of the module's formats passed); on failure the
  // caller still owns it and unloads the module.  Returns 0 or the reason.
  uint32_t RegisterModule(FMT_GetDllInfoProc entry, FormatDllInfo* info);
  // A built-in module: the record is made here and freed when registration
  // fails.
  uint32_t RegisterBuiltin(FMT_GetDllInfoProc entry);
  // Loads and registers every "ft30*.dll" ("ft30*.so" natively) of folder
  // (ending with a separator), in the order the file system lists them,
  // leaving out "ft30xmf.dll" in any letter case.
  void ScanFolder(const VKR_WCHAR* folder);
  // Frees the format records, then terminates and unloads the modules in
  // registration order and frees their records.  The registry is empty
  // afterwards.
  void Release();

  uint32_t Count() const { return static_cast<uint32_t>(infos_.size()); }
  // Null for an index not below Count().
  const FormatInfo* Info(uint32_t index) const { return index < infos_.size() ? infos_[index] : nullptr; }
  const FormatFunctions* Functions(uint32_t index) const {
    return index < functions_.size() ? functions_[index] : nullptr;
  }
  const VectorFunctions* Vector(uint32_t index) const {
    return index < vectors_.size() ? vectors_[index] : nullptr;
  }
  // Index of the first format with this id, or -1.
  int32_t FindById(uint32_t id) const;

  uint32_t ModuleCount() const { return static_cast<uint32_t>(modules_.size()); }
  const FormatDllInfo* Module(uint32_t index) const {
    return index < modules_.size() ? modules_[index] : nullptr;
  }

 private:
  // Allocates the three records of one format, calls GetFormat and
  // validates.  On success the records are in the lists.
  uint32_t AddFormat(const FormatDllInfo* module, uint32_t index);

  GrowableArray<FormatDllInfo*> modules_;
  GrowableArray<FormatInfo*> infos_;
  GrowableArray<FormatFunctions*> functions_;
  GrowableArray<VectorFunctions*> vectors_;
};

// Validates a format GetFormat filled and computes the library's part of its
// flags word.  0, or 0x82030011 when the format cannot be used.
uint32_t FormatValidate(FormatInfo* info, const FormatFunctions* functions,
                        const VectorFunctions* vector);

// The process-wide registry, built on first use (the once-guard of every
// reader): the built-in modules, this platform's modules, then the plug-ins
// of the folder FormatRegistryPrepare named.
FormatRegistry& Formats();

// Load and unload steps (exports/lifecycle.cpp).  Prepare records the
// library's module for the plug-in scan (an address inside the library, its
// instance handle on Windows; null: no scan) and loads nothing.  Release
// frees the formats, terminates and unloads the modules in registration
// order; the next use builds again.  Built tells whether the first use has
// happened.
void FormatRegistryPrepare(const void* module);
void FormatRegistryRelease();
bool FormatRegistryBuilt();

// Built-in modules of every platform in registration order (BMP), ended by
// a null entry (exports/builtin_modules.cpp).
extern const FMT_GetDllInfoProc kBuiltinModules[];
// Built-in modules of this platform only, registered right after those: the
// metafile family (formats 1..3) on Windows (exports/platform_modules_win32.cpp);
// none natively (exports/platform_modules_posix.cpp).
void RegisterPlatformModules(FormatRegistry& registry);

// ---- filters of the Open and Save dialogs --------------------------------
//
// Open flags: 1 leave out raster formats, 2 leave out vector formats, 4 no
// "All files" pair, 8 multi-page formats only, 16 single-page formats only.
// Save flags: 1 vector formats only, 2 raster formats only, 8 multi-page
// only, 16 single-page only.
//
// With a null buffer or a size below 2 the result is the number of
// characters needed: for the open filter possibly more than the fill
// writes, for the save filter the characters without the final NUL (with
// the number of listed formats written to *ids).  Callers allocate one more
// than the answer.  Otherwise the result is the number of characters
// written including the final NUL, and the save filter writes the ids of the
// listed formats, in order, to ids.  0x82030001 for contradictory flags or an
// empty selection, 0x820303EB when the buffer is too small.
uint32_t BuildOpenFilter(const FormatRegistry& registry, uint32_t flags, VKR_WCHAR* buffer, uint32_t size);
uint32_t BuildSaveFilter(const FormatRegistry& registry, uint32_t flags, VKR_WCHAR* buffer, uint32_t size,
                         uint32_t* ids);
inline uint32_t BuildOpenFilter(uint32_t flags, VKR_WCHAR* buffer, uint32_t size) {
  return BuildOpenFilter(Formats(), flags, buffer, size);
}
inline uint32_t BuildSaveFilter(uint32_t flags, VKR_WCHAR* buffer, uint32_t size, uint32_t* ids) {
  return BuildSaveFilter(Formats(), flags, buffer, size, ids);
}

#endif
