// wctomb: one wide character to multibyte, through the C library's wcrtomb.
// Our own definition, so no fortified inline wrapper from <stdlib.h>.
#undef _FORTIFY_SOURCE
#include <cstdlib>
#include <cwchar>

#include "safe_format/libc_decl.h"
#include "safe_format/print_sink.h"

namespace sec {

// Stores the bytes of wc at destination (no terminator) and returns their
// number, or -1 when the current encoding cannot represent wc. Uses the C
// library's internal state for wcrtomb, as wctomb's contract allows.
int WideCharToMultibyte(char* destination, wchar_t wc) {
  return static_cast<int>(std::wcrtomb(destination, wc, nullptr));
}

}  // namespace sec

// A null destination asks whether the encoding has shift states: every
// encoding a C library locale uses here is stateless, so the answer is 0,
// as the C standard gives for stateless encodings (wcrtomb would return 1).
extern "C" SEC_API int wctomb(char* s, wchar_t wc) SEC_LIBC_NOEXCEPT {
  if (s == nullptr) return 0;
  return sec::WideCharToMultibyte(s, wc);
}
