// Failure classifier shared by memcpy_s and its fast-path variants.
#include <cstring>

#include "safe_mem/safe_mem_internal.h"

// Called only after an accepting test failed. Step order is the precedence
// of the result codes; clearing always covers destMax bytes, not count.
// What is left (count 0, or src == dest with count <= destMax) copies
// nothing and succeeds: the bytes are already in place.
extern "C" errno_t SecMemcpyError(void* dest, size_t destMax, const void* src, size_t count) {
  if (destMax == 0 || destMax > SEC_MEM_MAX_LEN) return SEC_ERANGE;
  if (dest == nullptr) return SEC_EINVAL;
  if (src == nullptr) {
    std::memset(dest, 0, destMax);
    return SEC_EINVAL_CLEARED;
  }
  if (count > destMax) {
    std::memset(dest, 0, destMax);
    return SEC_ERANGE_CLEARED;
  }
  if (sec::Overlaps(dest, src, count)) {
    std::memset(dest, 0, destMax);
    return SEC_EOVERLAP_CLEARED;
  }
  return SEC_OK;
}
