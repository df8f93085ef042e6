// memcpy_s: checked copy through the C library's memcpy.
#include <cstring>

#include "safe_mem/safe_mem_internal.h"

extern "C" SEC_API errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count) {
  if (__builtin_expect(destMax <= SEC_MEM_MAX_LEN && sec::CopyAccepted(dest, destMax, src, count), 1)) {
    std::memcpy(dest, src, count);
    return SEC_OK;
  }
  return SecMemcpyError(dest, destMax, src, count);
}
