// Internals shared by the files of the quantiser (color/nearest_tree.cpp,
// octree.cpp, fold_planner.cpp, exact_table.cpp, error_diffusion.cpp):
// octants, centres, prefix keys, allocation, and the branch hints.
#ifndef VKR_COLOR_QUANTIZE_DETAIL_H
#define VKR_COLOR_QUANTIZE_DETAIL_H

#include <stddef.h>
#include <stdint.h>

#include "color/quantize_base.h"
#include "vkrsdk30.h"

#if defined(__GNUC__)
#define VKR_QUANT_RARE(c) __builtin_expect(!!(c), 0)
#else
#define VKR_QUANT_RARE(c) (c)
#endif

namespace quantize_detail {

template <typename T>
T* AllocArray(size_t n) {
  return static_cast<T*>(MKallocI(n * sizeof(T), 255));
}

// Octant of a colour at a node centre: bit 0 red, bit 1 green, bit 2 blue
// at or above the centre.
inline uint32_t Octant(uint32_t b, uint32_t g, uint32_t r, uint32_t cb, uint32_t cg, uint32_t cr) {
  return (r >= cr ? 1u : 0u) | (g >= cg ? 2u : 0u) | (b >= cb ? 4u : 0u);
}

// Half size of a child cube at level: 64 at level 1, ..., 1 at level 7, 0 at 8.
inline uint32_t HalfAtLevel(uint32_t level) { return level <= 7 ? (1u << (7 - level)) : 0u; }

inline uint8_t ChildCentre(uint32_t parent, uint32_t half, bool upper) {
  return static_cast<uint8_t>(upper ? parent + half : parent - half);
}

// Index into a descent / leaf table of the top `levels` bits of each channel:
// the octants a colour takes on its first `levels` steps from the root.
inline uint32_t PrefixKey(uint32_t b, uint32_t g, uint32_t r, uint32_t levels) {
  const uint32_t s = 8 - levels;
  return (r >> s) | ((g >> s) << levels) | ((b >> s) << (2 * levels));
}

}  // namespace quantize_detail

#endif
