// memset_sOptTc: memset_sOptAsm without the upper limit on destMax.
#include "safe_mem/safe_mem_internal.h"
#include "safe_mem/sec_moves.h"

// A non-null destination and count <= destMax are enough, whatever destMax
// is. Refusals are those of memset_s: destMax 0 or above SEC_MEM_MAX_LEN
// (the latter only with count > destMax) gives SEC_ERANGE, nothing written.
extern "C" SEC_API errno_t memset_sOptTc(void* dest, size_t destMax, int c, size_t count) {
  if (__builtin_expect(dest != nullptr && count <= destMax, 1)) {
    sec::FillFast(dest, c, count);
    return SEC_OK;
  }
  return sec::MemsetError(dest, destMax, c);
}
