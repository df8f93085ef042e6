// sprintf_s: variadic checked formatting, as vsprintf_s.
#include "safe_format/format_core.h"

extern "C" SEC_API int sprintf_s(char* strDest, size_t destMax, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = sec::CheckedFormat(strDest, destMax, format, &ap);
  va_end(ap);
  return r;
}
