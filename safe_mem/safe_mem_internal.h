// Checks shared by the copy and fill functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/safe_mem.h"

namespace sec {

inline std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// True when [dest, dest+count) and [src, src+count) neither overlap nor
// coincide; ranges that only touch are disjoint.
inline bool Disjoint(const void* dest, const void* src, size_t count) {
  const std::uintptr_t d = Addr(dest);
  const std::uintptr_t s = Addr(src);
  return (s < d && s + count <= d) || (d < s && d + count <= s);
}

// The overlap rule of the copy family: a source equal to the destination
// and ranges that only touch do not overlap.
inline bool Overlaps(const void* dest, const void* src, size_t count) {
  const std::uintptr_t d = Addr(dest);
  const std::uintptr_t s = Addr(src);
  return (s < d && s + count > d) || (d < s && d + count > s);
}

// The accepting test of memcpy_s without its destMax upper bound.
inline bool CopyAccepted(void* dest, size_t destMax, const void* src, size_t count) {
  return count != 0 && src != nullptr && dest != nullptr && count <= destMax &&
         Disjoint(dest, src, count);
}

}  // namespace sec

// Classifies a copy the accepting test refused and clears the destination
// where the result code says so; never copies.
extern "C" errno_t SecMemcpyError(void* dest, size_t destMax, const void* src, size_t count);
