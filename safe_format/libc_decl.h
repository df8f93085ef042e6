// The exception specification of the C library's own declarations of the
// functions the library defines in its place (wctomb, mbtowc): a definition
// must repeat it. glibc declares them non-throwing (__THROW, noexcept in
// C++); bionic and musl declare them without one.
#ifndef SAFE_FORMAT_LIBC_DECL_H
#define SAFE_FORMAT_LIBC_DECL_H

#include <cstdlib>  // the C library's <features.h>, which says whether it is glibc

#if defined(__GLIBC__)
#define SEC_LIBC_NOEXCEPT noexcept
#else
#define SEC_LIBC_NOEXCEPT
#endif

#endif  // SAFE_FORMAT_LIBC_DECL_H
