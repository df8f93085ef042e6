// Numbers handed to the tests through the environment: case counts, seeds.
#pragma once

#include <cstdint>

namespace testkit {

// text as a number from lo to hi: decimal digits alone. Anything else
// (empty, a sign, "1e6", blanks, trailing text, a value outside the
// bounds) gives -1, so that a mistyped knob fails its test instead of
// quietly running no cases.
inline std::int64_t ParseCount(const char* text, std::int64_t lo, std::int64_t hi) {
  if (text == nullptr || *text == '\0') return -1;
  std::int64_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    if (n > hi) return -1;
  }
  return n >= lo ? n : -1;
}

}  // namespace testkit
