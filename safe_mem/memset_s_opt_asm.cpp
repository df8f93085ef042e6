// memset_sOptAsm: memset_s with fills of up to 32 bytes made inline.
#include "safe_mem/safe_mem_internal.h"
#include "safe_mem/sec_moves.h"

// Same checks, results and destination states as memset_s; destMax 0 with
// count 0 succeeds and writes nothing.
extern "C" SEC_API errno_t memset_sOptAsm(void* dest, size_t destMax, int c, size_t count) {
  if (__builtin_expect(dest != nullptr && destMax <= SEC_MEM_MAX_LEN && count <= destMax, 1)) {
    sec::FillFast(dest, c, count);
    return SEC_OK;
  }
  return sec::MemsetError(dest, destMax, c);
}
