// strcpy_error: the classification of a refused strcpy_s, on its own.
#include "safe_mem/safe_mem_internal.h"

// Neither compares the pointers nor copies: a call under which strcpy_s
// would copy returns SEC_OK with nothing written. Clearing codes set only
// dest[0] to NUL.
extern "C" SEC_API errno_t strcpy_error(char* strDest, size_t destMax, const char* strSrc) {
  return sec::StrcpyClassify(strDest, destMax, strSrc);
}
