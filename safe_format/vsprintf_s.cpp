// vsprintf_s: checked entry point of the format engine.
#include "safe_format/format_internal.h"

namespace sec {

// Truncation and error both come back as -1 with only the first byte
// cleared; what the engine wrote after it stays.
int SecCheckedFormat(char* destination, size_t size, const char* format, va_list* ap) {
  if (destination == nullptr || size == 0 || size > SEC_MEM_MAX_LEN) return -1;
  if (format == nullptr) {
    destination[0] = '\0';
    return -1;
  }
  const int r = SecFormatCore(destination, static_cast<int>(size), format, ap);
  if (r < 0) {
    destination[0] = '\0';
    return -1;
  }
  return r;
}

}  // namespace sec

extern "C" SEC_API int vsprintf_s(char* strDest, size_t destMax, const char* format, va_list argList) {
  va_list ap;
  va_copy(ap, argList);
  const int r = sec::SecCheckedFormat(strDest, destMax, format, &ap);
  va_end(ap);
  return r;
}
