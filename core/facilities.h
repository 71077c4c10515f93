// Error facilities of the library, registered with the runtime component's
// error-text table when the library loads.
#ifndef VKR_CORE_FACILITIES_H
#define VKR_CORE_FACILITIES_H

#include <stdint.h>

#include "vkrsdk30.h"

constexpr uint32_t kFacilityCore = 3;
constexpr uint32_t kFacilityBmp = 100;
constexpr uint32_t kFacilityXmf = 103;
constexpr uint32_t kFacilityWindows = 500;

// The core message table (facility 3), in its fixed order.
extern const FacilityErrorEntry kCoreMessages[14];

void RegisterFacilities();    // (3, core table, "Rasterix"), (100, "FormatBmp"), (103, "FormatxMF")
void UnregisterFacilities();  // 103, 100, 3

#endif
