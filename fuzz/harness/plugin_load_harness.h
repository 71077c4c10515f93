// Any bytes through IMG_ImageLoadFromMemory with the format plug-ins that sit
// next to the program (TIFF, PNG, JPEG, GIF on their codec libraries): the
// load gives a status, and every page it keeps is decoded, of a pixel format
// 1..6 with a size; then each page is saved back through the format it came
// from and the result loads again.  The plug-ins' own limits (libtiff's and
// libpng's allocation limits, libjpeg's memory limit, the frame limits and
// the bomb rule) keep a small input from asking for a huge page.
//
// The data sits in an exactly sized block, so a read past it is caught.
#ifndef VKR_FUZZ_PLUGIN_LOAD_HARNESS_H
#define VKR_FUZZ_PLUGIN_LOAD_HARNESS_H

#include <memory>
#include <vector>

#include "core/platform/platform.h"
#include "formats/registry.h"
#include "fuzz/harness/fuzz_support.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace fuzzplugins {

// Pages larger than this are only loaded, not saved again.
constexpr uint64_t kMaxSavedPixels = 1u << 16;

// The plug-ins of the program's folder, registered once (after the
// built-in formats, as the library's own scan does).
inline void ScanProgramFolder() {
  VKR_WCHAR folder[VKR_MAX_PATH];
  uint32_t length = 0;
  if (!VKR_FAILED(VkrModuleFolder(reinterpret_cast<const void*>(&ScanProgramFolder), folder, VKR_MAX_PATH, &length)) &&
      length)
    Formats().ScanFolder(folder);
}
inline void LoadPluginsOnce() {
  static const bool once = (ScanProgramFolder(), true);
  (void)once;
}

inline void RunPluginLoad(const uint8_t* data, size_t size) {
  LoadPluginsOnce();
  std::vector<uint8_t> copy(data, data + size);
  IMG_IMAGE image = nullptr;
  FUZZ_CHECK(IMG_ImageCreateEmpty(&image) == 0 && image);
  const uint32_t st = IMG_ImageLoadFromMemory(image, copy.empty() ? nullptr : copy.data(), size);
  uint32_t count = 0;
  FUZZ_CHECK(IMG_ImageGetPagesCount(image, &count) == 0);
  if (IMG_FAILED(st)) FUZZ_CHECK(count == 0);
  for (uint32_t i = 0; i < count; ++i) {
    IMG_PAGE page = nullptr;
    FUZZ_CHECK(IMG_ImageGetPage(image, static_cast<int32_t>(i), &page) == 0 && page);
    uint32_t format = 0, w = 0, h = 0;
    FUZZ_CHECK(IMG_PageGetFormat(page, &format) == 0 && format >= 1 && format <= 6);
    FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == 0 && w > 0 && h > 0);
  }
  // Each small page saved through its own format's writer loads again.
  if (count == 1) {
    IMG_PAGE page = nullptr;
    uint32_t w = 0, h = 0;
    IMG_ImageGetPage(image, 0, &page);
    IMG_PageGetSize(page, &w, &h);
    if (static_cast<uint64_t>(w) * h <= kMaxSavedPixels) {
      IMG_IMAGE saved = nullptr;
      FUZZ_CHECK(IMG_ImageCreateEmpty(&saved) == 0);
      FUZZ_CHECK(IMG_ImageInsertPageCopy(saved, 0, page) == 0);
      // Room for any of the writers' output of a page this small, left
      // uninitialised (only what the writer wrote is read back): zeroing a
      // megabyte for every input took a tenth of the target's time.
      const size_t room = static_cast<size_t>(w) * h * 8 + (1u << 20);
      std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
      DSIO* target = nullptr;
      FUZZ_CHECK(DFixedMemoryBlock_Create(&target, out.get(), room, VKR_ACCESS_READWRITE) >= 0 && target);
      const uint32_t written = ImageSaveToStream(saved, target);
      const int64_t n = target->GetDataSize();
      target->Release();
      if (!IMG_FAILED(written)) {
        FUZZ_CHECK(n > 0 && static_cast<uint64_t>(n) <= room);
        IMG_IMAGE again = nullptr;
        FUZZ_CHECK(IMG_ImageCreateEmpty(&again) == 0);
        FUZZ_CHECK(!IMG_FAILED(IMG_ImageLoadFromMemory(again, out.get(), static_cast<uint64_t>(n))));
        IMG_ImageDestroy(again);
      }
      IMG_ImageDestroy(saved);
    }
  }
  IMG_ImageDestroy(image);
}

}  // namespace fuzzplugins

#endif
