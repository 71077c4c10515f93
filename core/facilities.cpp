/*
 * Registers the library's three error facilities with the runtime component and removes them in
 * reverse order.
 */
#include "core/facilities.h"

// Each code is the low word of a status whose high word carries the facility: 0x82032711 is
// facility 3, code 0x2711.
const FacilityErrorEntry kCoreMessages[14] = {
    {0x2710, "Error accessing frame"},
    {0x2711, "Invalid color"},
    {0x2712, "Invalid page format"},
    {0x2713, "Page not decoded"},
    {0x2714, "Bad file data"},
    {0x2715, "GDI error"},
    {0x2716, "Page DC already in use"},
    {0x2717, "Image isn't empty"},
    {0x2718, "Image is too large"},
    {0x2719, "Image is too small"},
    {0x271A, "Page already included into another image"},
    {0x271B, "Pages have different formats"},
    {0x271C, "Parameter not set"},
    {0x271D, "Page format convertion needed"},
};

void RegisterFacilities() {
  RegisterFacilityErrorInfo(kFacilityCore, kCoreMessages, 14, "Rasterix");
  // Null with a count of 0: this facility passes a name but no messages.
  RegisterFacilityErrorInfo(kFacilityBmp, nullptr, 0, "FormatBmp");
  RegisterFacilityErrorInfo(kFacilityXmf, nullptr, 0, "FormatxMF");
}

void UnregisterFacilities() {
  UnRegisterFacilityErrorInfo(kFacilityXmf);
  UnRegisterFacilityErrorInfo(kFacilityBmp);
  UnRegisterFacilityErrorInfo(kFacilityCore);
}
