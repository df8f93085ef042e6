// mbtowc: one multibyte character to a wide character, through mbrtowc.
// Our own definition, so no fortified inline wrapper from <stdlib.h>.
#undef _FORTIFY_SOURCE
#include <cstdlib>
#include <cwchar>

#include "include/safe_mem.h"
#include "safe_format/libc_decl.h"

// The C standard's stateless mbtowc: 0 for a null source (no shift
// states), 0 when s begins with the null character, the number of bytes of
// the character, or -1 when the first n bytes are invalid or do not make a
// whole character. Each call starts from the initial state and keeps none,
// so an incomplete sequence leaves nothing behind for the next call in the
// process (mbrtowc's hidden state would).
extern "C" SEC_API int mbtowc(wchar_t* pwc, const char* s, size_t n) SEC_LIBC_NOEXCEPT {
  if (s == nullptr) return 0;
  std::mbstate_t state{};
  const size_t r = std::mbrtowc(pwc, s, n, &state);
  if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) return -1;
  return static_cast<int>(r);
}
