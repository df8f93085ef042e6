// SecVsnprintfImpl, and the library's one instance of the format engine.
#include <cstdarg>

#include "safe_format/format_engine.h"

namespace sec {

// Reading a C argument list: what SecVsnprintfImpl, vsprintf_s and
// sprintf_s call.
template int FormatCore<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
template int FormatLean<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
template int FormatLoneDouble<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
template int FormatGeneral<VaListArgs>(char* destination, int size, const char* format, VaListArgs args, int start);

}  // namespace sec

// Refuses what would make it write outside the destination: a null
// destination or format, a size of 0 or above SEC_MEM_MAX_LEN. Nothing is
// written then, except the terminator in the first byte when only the
// format is missing. The copy of the list is made and ended here, in one
// function, as the C standard asks of va_copy and va_end.
extern "C" SEC_API int SecVsnprintfImpl(char* strDest, size_t destMax, const char* format, va_list argList) {
  if (strDest == nullptr || destMax == 0 || destMax > SEC_MEM_MAX_LEN) return SEC_FORMAT_ERROR;
  if (format == nullptr) {
    strDest[0] = '\0';
    return SEC_FORMAT_ERROR;
  }
  va_list ap;
  va_copy(ap, argList);
  const int r = sec::FormatCore(strDest, static_cast<int>(destMax), format, sec::VaListArgs(&ap));
  va_end(ap);
  return r;
}
