/* The public headers compile as C and every exported function is callable
 * from C. Returns 0 when each call gives its documented result. */
#include <string.h>

#include "safe_mem.h"

int main(void) {
  char dst[8];
  const char src[8] = "abcdefg";
  int failures = 0;
  failures += memcpy_s(dst, sizeof dst, src, sizeof src) != SEC_OK;
  failures += memcmp(dst, src, sizeof src) != 0;
  failures += memset_s(dst, sizeof dst, 'x', 4) != SEC_OK;
  failures += dst[0] != 'x' || dst[4] != 'e';
  failures += memcpy_s(NULL, 1, src, 1) != SEC_EINVAL;
  return failures;
}
