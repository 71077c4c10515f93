// Parameter descriptors: what a format accepts, and bringing a parameter set
// in line with it.
//
// Contents
//   offered values            what a descriptor accepts
//   ApplyParameterDescriptors keep offered values, give the others defaults
//   ChooseImageType           the 'ITYP' a page is saved with, then apply
//   PageFillDefaultParams / PageCorrectParams   the two exported operations
#ifndef VKR_FORMATS_PARAM_DESCRIPTORS_H
#define VKR_FORMATS_PARAM_DESCRIPTORS_H

#include <stdint.h>

#include "formats/registry.h"
#include "vkrsdk30.h"

struct PageRecord;

// Value type (VKR_PARAM_*) a descriptor kind describes; 0 outside 1..10.
uint32_t DescriptorValueType(uint32_t kind);

// Whether a long (double) value is offered by descriptor d.  Kinds without
// choices of that type offer nothing.
bool DescriptorOffersLong(const FormatParameter* d, uint32_t value);
bool DescriptorOffersDouble(const FormatParameter* d, double value);

// Applies count descriptors to set: values of the right type that the
// descriptors offer stay (strings always stay); missing, mistyped or
// unoffered values take the descriptor's default when it has one.  Then the
// sub-descriptors of the chosen values of kinds 9 and 10 are applied in
// turn.  0, or the set's failure (out of memory).
uint32_t ApplyParameterDescriptors(ParameterSet* set, uint32_t count, const FormatParameter* descriptors);

// Chooses the image type a page of pixel format pixelFormat is saved with in
// format formatIndex, stores it as 'ITYP' and applies the format's save
// descriptors to set.  0x82030011 for an unknown format or one without
// GetParams; a failure of GetParams; 0xC20303E8.
uint32_t ChooseImageType(const FormatRegistry& registry, ParameterSet* set, uint32_t pixelFormat,
                         uint32_t formatIndex);

// IMG_PageFillDefaultFormatParams / IMG_PageCorrectFormatParams on a given
// registry (the exported ones use Formats()).
uint32_t PageFillDefaultParams(const FormatRegistry& registry, PageRecord* page, uint32_t formatIndex);
uint32_t PageCorrectParams(const FormatRegistry& registry, PageRecord* page, uint32_t formatIndex);

#endif
