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
// SEC_MEM_MAX_LEN): FormatCore takes the format's road (FormatRoadOf) to
// FormatLean, FormatLoneDouble, FormatGeneral or a lone conversion's
// formatter, which all give the same bytes and result for it. Defined in
// format_engine.h and format_lean.h; the
// library's one instantiation of each, for VaListArgs, is in
// sec_vsnprintf_impl.cpp; hidden by name, since the pragma above does not
// reach an explicit instantiation.
template <typename Args>
[[gnu::visibility("hidden"), gnu::noinline]] int FormatCore(char* destination, int size, const char* format, Args args);
template <typename Args>
[[gnu::visibility("hidden")]] int FormatLean(char* destination, int size, const char* format, Args args);
template <typename Args>
[[gnu::visibility("hidden")]] int FormatLoneDouble(char* destination, int size, const char* format, Args args);
template <typename Args>
[[gnu::visibility("hidden")]] int FormatGeneral(char* destination, int size, const char* format, Args args, int start);
extern template int FormatCore<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
extern template int FormatLean<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
extern template int FormatLoneDouble<VaListArgs>(char* destination, int size, const char* format, VaListArgs args);
extern template int FormatGeneral<VaListArgs>(char* destination, int size, const char* format, VaListArgs args,
                                              int start);

// FormatCore's choice of road, inline in the checked entries, so that a
// lone conversion's value is read straight from the argument registers
// that sprintf_s stored.
template <typename Args>
[[gnu::always_inline]] inline int TakeRoad(char* destination, int size, const char* format, Args args) {
  const FormatRoad road = FormatRoadOf(format);
  switch (road) {
    case kRoadGeneral: return FormatGeneral(destination, size, format, args, 0);
    case kRoadLean: return FormatLean(destination, size, format, args);
    case kRoadDouble: return FormatLoneDouble(destination, size, format, args);
    case kRoadString: return FormatLoneString(destination, size, args.template Next<const char*>());
    default: return FormatLoneInteger(destination, size, road, args.template Next<int>());
  }
}

// vsprintf_s with the argument list by pointer, so that sprintf_s needs no
// copy of its own list, and the engine's entry to call: FormatCore, or
// TakeRoad inline. Truncation and error both come back as -1 with only the
// first byte cleared; what the engine wrote after it stays.
template <typename Engine>
inline int CheckedFormat(char* destination, size_t size, const char* format, va_list* ap, Engine engine) {
  if (destination == nullptr || size == 0 || size > SEC_MEM_MAX_LEN) return -1;
  if (format == nullptr) {
    destination[0] = '\0';
    return -1;
  }
  const int r = engine(destination, static_cast<int>(size), format, VaListArgs(ap));
  if (r < 0) {
    destination[0] = '\0';
    return -1;
  }
  return r;
}

}  // namespace sec

#pragma GCC visibility pop
