// Checks shared by the copy, fill and string-copy functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/safe_mem.h"

namespace sec {

inline std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// True when both addresses are multiples of 8.
inline bool BothAligned8(const void* a, const void* b) { return ((Addr(a) | Addr(b)) & 7) == 0; }

// The overlap rule of the copy family: a source equal to the destination
// and ranges that only touch do not overlap.
inline bool Overlaps(const void* dest, const void* src, size_t count) {
  const std::uintptr_t d = Addr(dest);
  const std::uintptr_t s = Addr(src);
  return (s < d && d - s < count) || (d < s && s - d < count);
}

// The accepting test of memcpy_s without its destMax upper bound: count
// from 1 to destMax, both pointers set, ranges disjoint. count - 1 < destMax
// covers count != 0 and count <= destMax; the ranges are disjoint exactly
// when the wrapping distance d - s and its negation s - d are both at least
// count (for src == dest both are 0). Each condition is its own unlikely
// branch: on the accepted path that is one fused compare-and-branch per
// condition, falling through, where combining them with & costs a setcc
// and an and for each (the build keeps gcc from merging them).
[[gnu::always_inline]] inline bool CopyAccepted(void* dest, size_t destMax, const void* src, size_t count) {
  const std::uintptr_t d = Addr(dest);
  const std::uintptr_t s = Addr(src);
  const std::uintptr_t distance = d - s;
  // clang-format off
  if (count - 1 >= destMax) [[unlikely]] return false;
  if (d == 0) [[unlikely]] return false;
  if (s == 0) [[unlikely]] return false;
  if (distance < count) [[unlikely]] return false;
  if (-distance < count) [[unlikely]] return false;
  // clang-format on
  return true;
}

// The refusal path of the fill family, after its accepting test failed:
// destMax out of range, then a null destination, and what is left is a
// count above destMax, which fills all destMax bytes with the fill value.
[[gnu::cold, gnu::noinline]] inline errno_t MemsetError(void* dest, size_t destMax, int c) {
  if (destMax == 0 || destMax > SEC_MEM_MAX_LEN) return SEC_ERANGE;
  if (dest == nullptr) return SEC_EINVAL;
  std::memset(dest, c, destMax);
  return SEC_ERANGE_CLEARED;
}

// Length of the string at s, scanning at most max bytes; max when no
// terminator lies within them. Reads no byte past the terminator.
inline size_t BoundedLength(const char* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

// The classification of a refused string copy (strcpy_error in full):
// destMax out of range, null destination, null source, then a source that
// does not fit. Clearing writes one NUL at dest[0] and nothing else. A
// source that fits gives SEC_OK with nothing written.
inline errno_t StrcpyClassify(char* dest, size_t destMax, const char* src) {
  if (destMax == 0 || destMax > SEC_MEM_MAX_LEN) return SEC_ERANGE;
  if (dest == nullptr) return SEC_EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return SEC_EINVAL_CLEARED;
  }
  if (BoundedLength(src, destMax) < destMax) return SEC_OK;
  dest[0] = '\0';
  return SEC_ERANGE_CLEARED;
}

}  // namespace sec

// Classifies a copy the accepting test refused and clears the destination
// where the result code says so; never copies. Hidden, as everything not
// exported is, and declared so: callers in other files then branch to it
// directly instead of through the GOT, as they would on AArch64.
extern "C" [[gnu::visibility("hidden")]] errno_t SecMemcpyError(void* dest, size_t destMax, const void* src,
                                                                size_t count);
