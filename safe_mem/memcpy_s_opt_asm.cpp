// memcpy_sOptAsm: memcpy_s with copies of up to 64 bytes made inline.
#include "safe_mem/safe_mem_internal.h"
#include "safe_mem/sec_moves.h"

// Same accepting test, results and destination states as memcpy_s for every
// call; only the way an accepted copy of 1 to 64 bytes is made differs.
extern "C" SEC_API errno_t memcpy_sOptAsm(void* dest, size_t destMax, const void* src, size_t count) {
  // clang-format off
  if (destMax > SEC_MEM_MAX_LEN) [[unlikely]] return SecMemcpyError(dest, destMax, src, count);
  // clang-format on
  return sec::CopyOpt(dest, destMax, src, count);
}
