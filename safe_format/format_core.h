// The format engine's entry, FormatCore, and the checks that vsprintf_s and
// sprintf_s put around it.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "include/safe_format.h"
#include "safe_format/format_internal.h"
#include "safe_format/lone_format.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// The engine behind SecVsnprintfImpl and vsprintf_s, for callers that have
// checked the arguments (destination and format not null, 1 <= size <=
// SEC_MEM_MAX_LEN). Defined in format_engine.h; the library's one
// instantiation, for VaListArgs, is in sec_vsnprintf_impl.cpp; hidden by
// name, since the pragma above does not reach an explicit instantiation.
template <typename Args>
[[gnu::visibility("hidden")]] int FormatCore(char* destination, int size, const char* format, Args args);
extern template int FormatCore<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);

// vsprintf_s with the argument list by pointer, so that sprintf_s needs no
// copy of its own list. Truncation and error both come back as -1 with
// only the first byte cleared; what the engine wrote after it stays.
inline int CheckedFormat(char* destination, size_t size, const char* format, va_list* ap) {
  if (destination == nullptr || size == 0 || size > SEC_MEM_MAX_LEN) return -1;
  if (format == nullptr) {
    destination[0] = '\0';
    return -1;
  }
  // A lone "%d" or "%s" needs nothing of the engine (lone_format.h).
  int r;
  if (const LoneKind lone = LoneFormatKind(format); lone == kLoneNone) {
    r = FormatCore(destination, static_cast<int>(size), format, VaListArgs(ap));
  } else if (lone == kLoneString) {
    r = FormatLoneString(destination, static_cast<int>(size), va_arg(*ap, const char*));
  } else {
    r = FormatLoneInteger(destination, static_cast<int>(size), lone, va_arg(*ap, int));
  }
  if (r < 0) {
    destination[0] = '\0';
    return -1;
  }
  return r;
}

}  // namespace sec

#pragma GCC visibility pop
