// Little-endian readers shared by the metafile record checkers.  All sizes
// the checkers compute are 64-bit, so no count or offset of a file can wrap
// a comparison.
#ifndef VKR_FORMATS_XMF_CHECK_METAFILE_BYTES_H
#define VKR_FORMATS_XMF_CHECK_METAFILE_BYTES_H

#include <stdint.h>

namespace metafilebytes {

inline uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

}  // namespace metafilebytes

#endif
