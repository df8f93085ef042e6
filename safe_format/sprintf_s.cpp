// sprintf_s: variadic checked formatting, as vsprintf_s.
#include "safe_format/format_core.h"

extern "C" SEC_API int sprintf_s(char* strDest, size_t destMax, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // The roads inline, so that a lone conversion's value comes straight
  // from the registers just stored.
  const int r = sec::CheckedFormat(strDest, destMax, format, &ap, [](char* d, int n, const char* f, sec::VaListArgs a) {
    return sec::TakeRoad(d, n, f, a);
  });
  va_end(ap);
  return r;
}
