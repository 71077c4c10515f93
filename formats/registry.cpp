// The format registry: registration and validation of modules, the plug-in
// scan, release at unload, and the exported format queries.
//
// Contents
//   validation        FormatValidate: the library's part of the flags word
//   registration      RegisterModule, RegisterBuiltin, AddFormat
//   plug-in scan      ScanFolder
//   release           Release
//   process registry  Formats (the once-guard), FormatRegistryPrepare / Release
//   exported queries  count, id, flags, texts (W and A), parameter lists
#include "formats/registry.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string.h>

#include "core/platform/platform.h"
#include "core/runtime/dstring.h"
#include "vkrlib30.h"

namespace {


// Zero-filled record with its size word set, or null.
template <typename Record>
Record* NewRecord() {
  Record* r = static_cast<Record*>(MKallocI(sizeof(Record), 255));
  if (!r) return nullptr;
  memset(static_cast<void*>(r), 0, sizeof(Record));
  // Set after the zero fill, which would otherwise erase it.
  r->size = sizeof(Record);
  return r;
}

#if defined(_WIN32)
// The literal prefix has to match VKR_WCHAR: wchar_t on Windows, char16_t elsewhere.
const VKR_WCHAR kPluginMask[] = L"ft30*.dll";
const VKR_WCHAR kBuiltInMetafileModule[] = L"ft30xmf.dll";
#else
const VKR_WCHAR kPluginMask[] = u"ft30*.so";
const VKR_WCHAR kBuiltInMetafileModule[] = u"ft30xmf.so";
#endif

// Only A to Z change, for example 'F' (70) to 'f' (102). The result does not depend on the locale.
VKR_WCHAR AsciiLower(VKR_WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<VKR_WCHAR>(c + 32) : c; }

bool EqualsIgnoringCase(const VKR_WCHAR* a, const VKR_WCHAR* b) {
  for (; *a && *b; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  // The loop stops at the end of the shorter text, so the two are equal only if both have reached
  // their terminator. "ft30xmf" and "ft30xmf.dll" differ here, 0 against '.'.
  return *a == *b;
}

}  // namespace

// ---- validation -------------------------------------------------------------

uint32_t FormatValidate(FormatInfo* info, const FormatFunctions* fn, const VectorFunctions* vec) {
  // AddFormat rejects a format without GetParams here, which is why QueryParams can call it
  // without a test.
  if (!info->GetParams) return IMG_E_WRONGSTATE;
  uint32_t flags = info->flags;

  // The bits are worked out from the functions actually present, so a module's own claim to be
  // readable or writable is overruled in both directions.
  if (fn->DecodePage || fn->DecodePages)
    flags |= VKR_FMT_READABLE;
  else
    flags &= ~VKR_FMT_READABLE;

  // Saving takes three things together: PrepareSave, a function that writes pages, and a valid
  // default image type. If one is missing the format can still be registered as read-only.
  if (fn->PrepareSave && (fn->WritePages || fn->InsertPages) && ImageTypeIsValidDefault(info->defaultImageType))
    flags |= VKR_FMT_WRITABLE;
  else
    flags &= ~VKR_FMT_WRITABLE;

  if (!(flags & (VKR_FMT_READABLE | VKR_FMT_WRITABLE))) return IMG_E_WRONGSTATE;

  // A vector table needs both its release and its copy operation.
  bool release = vec->ReleasePicture != nullptr, copy = vec->CopyPicture != nullptr;
  if (release || copy) flags |= VKR_FMT_VECTOR;
  // The working copy of the flags is simply dropped on this path; info->flags is written only at
  // the end, once the format has passed.
  if (release != copy) return IMG_E_WRONGSTATE;

  // The page operation bits are cleared first and then granted by function. VKR_FMT_MULTIPAGE is
  // not cleared, so a module may declare it without offering one of these functions.
  flags &= ~(VKR_FMT_DELETEPAGES | VKR_FMT_MOVEPAGES | VKR_FMT_INSERTPAGES);
  if (fn->DecodePages) flags |= VKR_FMT_MULTIPAGE;
  if (fn->InsertPages) flags |= VKR_FMT_MULTIPAGE | VKR_FMT_INSERTPAGES;
  // Must follow the InsertPages line. A format with InsertPages but no PrepareSave keeps
  // VKR_FMT_MULTIPAGE and loses VKR_FMT_INSERTPAGES. Moving and deleting do not depend on
  // VKR_FMT_WRITABLE.
  if (!(flags & VKR_FMT_WRITABLE)) flags &= ~VKR_FMT_INSERTPAGES;
  if (fn->MovePages) flags |= VKR_FMT_MULTIPAGE | VKR_FMT_MOVEPAGES;
  if (fn->DeletePages) flags |= VKR_FMT_MULTIPAGE | VKR_FMT_DELETEPAGES;

  info->flags = flags;
  return IMG_OK;
}

// ---- registration -----------------------------------------------------------

uint32_t FormatRegistry::AddFormat(const FormatDllInfo* module, uint32_t index) {
  FormatInfo* info = NewRecord<FormatInfo>();
  FormatFunctions* fn = NewRecord<FormatFunctions>();
  VectorFunctions* vec = NewRecord<VectorFunctions>();
  uint32_t st = IMG_E_OUTOFMEMORY;
  // Room in all three lists first, so that they stay parallel.
  size_t n = infos_.size() + 1;
  if (info && fn && vec && infos_.Reserve(n) && functions_.Reserve(n) && vectors_.Reserve(n)) {
    // Here index counts within the module; the format's index in the registry is its position in
    // the lists after the appends below.
    st = module->GetFormat(index, info, fn, vec);
    if (!VKR_FAILED(st)) st = FormatValidate(info, fn, vec);
  }
  if (VKR_FAILED(st)) {
    // The records are in no list yet, so Release would not find them and they have to be freed
    // here.
    MKfree(info);
    MKfree(fn);
    MKfree(vec);
    return st;
  }
  // The space reserved above means these appends need no further memory. All three must happen
  // together, since Info, Functions and Vector use the same index for one format.
  infos_.Append(info);
  functions_.Append(fn);
  vectors_.Append(vec);
  return IMG_OK;
}

uint32_t FormatRegistry::RegisterModule(FMT_GetDllInfoProc entry, FormatDllInfo* info) {
  if (!entry || !info) return IMG_E_INVALIDARG;
  // The module list has room before the module runs any code, so a module
  // that was initialised is always recorded (and terminated at unload).
  if (!modules_.Reserve(modules_.size() + 1)) return IMG_E_OUTOFMEMORY;
  uint32_t st = entry(info);
  if (VKR_FAILED(st)) return st;
  // These fields are checked after the entry point has filled the record and before InitModule, so
  // a module with an unsuitable interface is turned away without having been initialised.
  if (info->version < VKR_FMT_INTERFACE_VERSION || info->formatCount == 0 || !info->GetFormat)
    return IMG_E_WRONGSTATE;
  // InitModule is optional, but when present it runs before the first GetFormat call. If it fails
  // the module is not recorded, and its TermModule is not called.
  if (info->InitModule) {
    st = info->InitModule(info);
    if (VKR_FAILED(st)) return st;
  }
  // A format that fails is skipped; the module's other formats stay.
  for (uint32_t i = 0; i < info->formatCount; ++i) AddFormat(info, i);
  modules_.Append(info);
  return IMG_OK;
}

uint32_t FormatRegistry::RegisterBuiltin(FMT_GetDllInfoProc entry) {
  FormatDllInfo* info = NewRecord<FormatDllInfo>();
  if (!info) return IMG_E_OUTOFMEMORY;
  uint32_t st = RegisterModule(entry, info);
  // A failed registration leaves the record with the caller. After success it belongs to the
  // registry and must not be freed here.
  if (VKR_FAILED(st)) MKfree(info);
  return st;
}

int32_t FormatRegistry::FindById(uint32_t id) const {
  // With duplicate ids the earliest registration wins, so a built-in format is found before a
  // plug-in's format of the same id.
  for (size_t i = 0; i < infos_.size(); ++i)
    if (infos_[i]->id == id) return static_cast<int32_t>(i);
  return -1;
}

// ---- plug-in scan -----------------------------------------------------------

void FormatRegistry::ScanFolder(const VKR_WCHAR* folder) {
  if (!folder || !folder[0]) return;
  VkrFind find = nullptr;
  if (VKR_FAILED(VkrFindOpen(folder, kPluginMask, &find))) return;
  VKR_WCHAR name[VKR_MAX_PATH];
  DStringW path;
  // A name that does not fit a path component ends the scan (it would be
  // handed back again and again).
  while (VkrFindNext(find, name, VKR_MAX_PATH) == IMG_OK) {
    // The metafile formats are built into the Windows library, so a separate module of that name
    // is not loaded as well.
    if (EqualsIgnoringCase(name, kBuiltInMetafileModule)) continue;
    // The folder already ends with a separator, so the name is appended directly. Running out of
    // memory skips this one file, not the rest of the scan.
    if (!path.Assign(folder) || !path.Append(name)) continue;
    VkrModule module = nullptr;
    if (VKR_FAILED(VkrModuleLoad(path.c_str(), &module))) continue;
    FormatDllInfo* info = NewRecord<FormatDllInfo>();
    if (!info) {
      VkrModuleFree(module);
      continue;
    }
    // The handle must be in the record before registration: Release later unloads the module
    // through it. For built-in modules it stays null from the zero fill.
    info->module = module;
    FMT_GetDllInfoProc entry =
        reinterpret_cast<FMT_GetDllInfoProc>(VkrModuleSymbol(module, VKR_FMT_ENTRY_NAME));
    // A library without the entry symbol yields a null entry, which RegisterModule refuses with
    // IMG_E_INVALIDARG. That case and each other failure end here, with the library unloaded and
    // the record freed.
    if (VKR_FAILED(RegisterModule(entry, info))) {
      VkrModuleFree(module);
      MKfree(info);
    }
  }
  VkrFindClose(find);
}

// ---- release ----------------------------------------------------------------

void FormatRegistry::Release() {
  for (FormatInfo* p : infos_) MKfree(p);
  for (FormatFunctions* p : functions_) MKfree(p);
  for (VectorFunctions* p : vectors_) MKfree(p);
  infos_.Free();
  functions_.Free();
  vectors_.Free();
  // For each module the order matters: TermModule is code inside the module, so it runs before the
  // unload, and the record holds both the function pointer and the handle, so it is freed last.
  for (FormatDllInfo* m : modules_) {
    if (m->TermModule) m->TermModule(m);
    if (m->module) VkrModuleFree(static_cast<VkrModule>(m->module));
    MKfree(m);
  }
  // All lists are empty now, so a second Release, such as the one in the destructor, finds nothing
  // to free.
  modules_.Free();
}

// ---- the process registry ---------------------------------------------------
//
// The process registry is built on first use, not while the library loads:
// the plug-in scan loads libraries and runs their initialisation, which the
// loader of the system forbids from inside the library's entry point (a
// plug-in that starts a thread or loads a library there deadlocks).  Every
// reader goes through Formats(), the once-guard: the first caller builds the
// registry (built-in modules, this platform's modules, then the plug-ins of
// the library's folder) while later callers wait; a module that calls back
// into the format queries from its own initialisation sees the registry as
// far as it is built.  Once built, the registry is read without locks.

namespace {

// Built in place and never destroyed: its contents are released by
// FormatRegistryRelease at unload, and nothing runs after that.
FormatRegistry& RegistryStorage() {
  alignas(FormatRegistry) static unsigned char storage[sizeof(FormatRegistry)];
  static FormatRegistry* registry = new (storage) FormatRegistry();
  return *registry;
}

std::mutex g_buildLock;
std::atomic<bool> g_built{false};
const void* g_scanModule = nullptr;  // written at load, before any reader
thread_local bool t_building = false;

void ScanPlugins(FormatRegistry& registry, const void* module) {
  if (!module) return;
  VKR_WCHAR folder[VKR_MAX_PATH];
  uint32_t length = 0;
  if (VKR_FAILED(VkrModuleFolder(module, folder, VKR_MAX_PATH, &length)) || length == 0) return;
  registry.ScanFolder(folder);
}

void BuildOnce() {
  if (t_building) return;  // a module's own initialisation calling back
  std::lock_guard<std::mutex> lock(g_buildLock);
  if (g_built.load(std::memory_order_relaxed)) return;
  t_building = true;
  FormatRegistry& registry = RegistryStorage();
  for (const FMT_GetDllInfoProc* e = kBuiltinModules; *e; ++e) registry.RegisterBuiltin(*e);
  RegisterPlatformModules(registry);
  ScanPlugins(registry, g_scanModule);
  t_building = false;
  g_built.store(true, std::memory_order_release);
}

}  // namespace

FormatRegistry& Formats() {
  if (!g_built.load(std::memory_order_acquire)) BuildOnce();
  return RegistryStorage();
}

void FormatRegistryPrepare(const void* module) { g_scanModule = module; }

bool FormatRegistryBuilt() { return g_built.load(std::memory_order_acquire); }

void FormatRegistryRelease() {
  std::lock_guard<std::mutex> lock(g_buildLock);
  RegistryStorage().Release();
  // A later first use (a test that loads again) builds afresh.
  g_built.store(false, std::memory_order_release);
}

// ---- exported queries -------------------------------------------------------

namespace {

enum class FormatText { Name, Extensions, Description, MimeType };

const VKR_WCHAR* TextOf(const FormatInfo* f, FormatText which) {
  static const VKR_WCHAR kEmpty[1] = {0};
  const VKR_WCHAR* t = nullptr;
  switch (which) {
    case FormatText::Name: t = f->name; break;
    case FormatText::Extensions: t = f->extensions; break;
    case FormatText::Description: t = f->description; break;
    case FormatText::MimeType: t = f->mimeType; break;
  }
  // A text the module left null is read as empty, so the callers below can measure and copy it
  // without a test.
  return t ? t : kEmpty;
}

uint32_t QueryTextW(uint32_t index, FormatText which, VKR_WCHAR* buffer, int32_t size) {
  const FormatInfo* f = Formats().Info(index);
  if (!f) return IMG_E_INVALIDARG;
  const VKR_WCHAR* text = TextOf(f, which);
  // The count includes the terminator. A text of 3 characters gives 4, which is also the answer
  // when there is no buffer or size is below 1.
  uint32_t n = static_cast<uint32_t>(DStringW::Length(text)) + 1;
  if (!buffer || size < 1) return n;
  ds_strcpyn(buffer, text, static_cast<uint32_t>(size));
  // The smaller of size and n: for that text, a size of 10 returns 4 and a size of 3 returns 3. A
  // result equal to size can therefore mean either an exact fit or a cut text.
  return static_cast<uint32_t>(size) < n ? static_cast<uint32_t>(size) : n;
}

uint32_t QueryTextA(uint32_t index, FormatText which, char* buffer, int32_t size) {
  const FormatInfo* f = Formats().Info(index);
  if (!f) return IMG_E_INVALIDARG;
  DStringW wide;
  DString narrow;
  // The text is converted in full before anything is measured, so the sizes below count narrow
  // characters and can differ from the answer of the wide query.
  if (!wide.Assign(TextOf(f, which)) || !wide.ToMulti(narrow)) return IMG_E_OUTOFMEMORY;
  uint32_t n = static_cast<uint32_t>(narrow.size()) + 1;
  if (!buffer || size < 1) return n;
  buffer[0] = 0;
  // Leaves room for the terminator. With 5 narrow characters and a size of 4, 3 are copied, the
  // terminator goes to index 3 and the result is 4.
  size_t copy = narrow.size() < static_cast<size_t>(size - 1) ? narrow.size() : static_cast<size_t>(size - 1);
  if (copy) memcpy(buffer, narrow.c_str(), copy);
  buffer[copy] = 0;
  return static_cast<uint32_t>(size) < n ? static_cast<uint32_t>(size) : n;
}

// *value = a number of the format's record (value may be null).
uint32_t QueryNumber(uint32_t index, uint32_t FormatInfo::*field, uint32_t* value) {
  const FormatInfo* f = Formats().Info(index);
  if (!f) return IMG_E_INVALIDARG;
  if (value) *value = f->*field;
  return IMG_OK;
}

uint32_t QueryParams(uint32_t index, void* buffer, uint32_t size, uint32_t forOpen) {
  const FormatInfo* f = Formats().Info(index);
  if (!f) return IMG_E_INVALIDARG;
  // The module's own function fills the buffer, and its status is passed on unchanged.
  return f->GetParams(static_cast<FormatParameterList*>(buffer), size, forOpen);
}

}  // namespace

IMG_API uint32_t VKR_CALL IMG_GetSupportedFormatsCount(void) { return Formats().Count(); }

// A null id is accepted, so the call can also serve to test whether an index exists.
IMG_API IMG_STATUS VKR_CALL IMG_GetFormatID(uint32_t index, uint32_t* id) {
  return QueryNumber(index, &FormatInfo::id, id);
}
IMG_API IMG_STATUS VKR_CALL IMG_GetFormatFlags(uint32_t index, uint32_t* flags) {
  return QueryNumber(index, &FormatInfo::flags, flags);
}

// The one return value carries either a character count or IMG_E_INVALIDARG for an unknown index,
// so callers must tell the two apart. The other text queries work the same way.
IMG_API uint32_t VKR_CALL IMG_GetFormatNameW(uint32_t index, VKR_WCHAR* buffer, int32_t size) {
  return QueryTextW(index, FormatText::Name, buffer, size);
}
// The narrow queries can also return IMG_E_OUTOFMEMORY, because they convert the text on each
// call.
IMG_API uint32_t VKR_CALL IMG_GetFormatNameA(uint32_t index, char* buffer, int32_t size) {
  return QueryTextA(index, FormatText::Name, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatExtensionsW(uint32_t index, VKR_WCHAR* buffer, int32_t size) {
  return QueryTextW(index, FormatText::Extensions, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatExtensionsA(uint32_t index, char* buffer, int32_t size) {
  return QueryTextA(index, FormatText::Extensions, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatDescriptionW(uint32_t index, VKR_WCHAR* buffer, int32_t size) {
  return QueryTextW(index, FormatText::Description, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatDescriptionA(uint32_t index, char* buffer, int32_t size) {
  return QueryTextA(index, FormatText::Description, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatMIMEtypeW(uint32_t index, VKR_WCHAR* buffer, int32_t size) {
  return QueryTextW(index, FormatText::MimeType, buffer, size);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatMIMEtypeA(uint32_t index, char* buffer, int32_t size) {
  return QueryTextA(index, FormatText::MimeType, buffer, size);
}

IMG_API uint32_t VKR_CALL IMG_GetFormatOpenParams(uint32_t index, void* buffer, uint32_t size) {
  return QueryParams(index, buffer, size, VKR_PARAMS_OPEN);
}
IMG_API uint32_t VKR_CALL IMG_GetFormatSaveParams(uint32_t index, void* buffer, uint32_t size) {
  return QueryParams(index, buffer, size, VKR_PARAMS_SAVE);
}
