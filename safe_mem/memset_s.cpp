// memset_s: checked fill through the C library's memset.
#include <cstring>

#include "safe_mem/safe_mem_internal.h"

// No lower bound on destMax in the accepting test: destMax 0 with count 0
// succeeds. A refused fill that clears writes the fill value, not 0.
extern "C" SEC_API errno_t memset_s(void* dest, size_t destMax, int c, size_t count) {
  if (__builtin_expect(dest != nullptr && destMax <= SEC_MEM_MAX_LEN && count <= destMax, 1)) {
    std::memset(dest, c, count);
    return SEC_OK;
  }
  return sec::MemsetError(dest, destMax, c);
}
