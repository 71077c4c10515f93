// Swap policy: where a page's new frame buffers live (memory or a swap file),
// the process-wide defaults new pages copy, and the moves between the two.
#ifndef VKR_CORE_SWAP_H
#define VKR_CORE_SWAP_H

#include <stdint.h>

#include "core/page.h"

// The one way a page gets a new frame buffer.  The caller owns the result:
// it installs it (PageInstallFrameBuffer) or Releases it.  Null on failure
// with *status set; on success *status is 0.
DFrameBuffer* CreatePageFrameBuffer(PageRecord* page, uint32_t width, uint32_t height,
                                    uint32_t bitsPerPixel, uint32_t rowAlignment,
                                    uint32_t* status);
// The same for a caller that writes every pixel before it reads any: a
// frame buffer in memory may then start with undefined pixel bytes (the bits
// after each row's last pixel are zeros), which spares clearing the store.
DFrameBuffer* CreatePageFrameBufferForOverwrite(PageRecord* page, uint32_t width, uint32_t height,
                                                uint32_t bitsPerPixel, uint32_t rowAlignment,
                                                uint32_t* status);

// Process defaults (set at load, then only by IMG_SetDefaultSwapParams*).
void SwapDefaultsInit();
void SwapDefaultsFree();
// Copies the defaults into a new page record (folder with a separator
// appended, view size and threshold clamped).  false when out of memory.
bool SwapCopyDefaults(PageRecord* page);

#endif
