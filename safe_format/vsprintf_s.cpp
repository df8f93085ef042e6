// vsprintf_s: checked entry point of the format engine.
#include "safe_format/format_core.h"

extern "C" SEC_API int vsprintf_s(char* strDest, size_t destMax, const char* format, va_list argList) {
  va_list ap;
  va_copy(ap, argList);
  const int r = sec::CheckedFormat(strDest, destMax, format, &ap, sec::FormatCore<sec::VaListArgs>);
  va_end(ap);
  return r;
}
