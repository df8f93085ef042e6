/* The string functions that bionic's arm64 ifunc resolvers choose from
 * (arm-optimized-routines, outside bionic), in plain C: one body for the
 * generic, MTE, SIMD and MOPS variants; the non-temporal ones are bionic's own. */
#include <stddef.h>

#define HIDDEN __attribute__((visibility("hidden")))
#define SAME_AS(name, impl) extern __typeof(impl) name __attribute__((alias(#impl), visibility("hidden")));

HIDDEN void* __memchr_aarch64(const void* s, int c, size_t n) {
  for (const unsigned char* p = s; n != 0; n--, p++)
    if (*p == (unsigned char)c) return (void*)p;
  return NULL;
}
SAME_AS(__memchr_aarch64_mte, __memchr_aarch64)
HIDDEN void* __memrchr_aarch64(const void* s, int c, size_t n) {
  for (const unsigned char* p = (const unsigned char*)s + n; n != 0; n--)
    if (*--p == (unsigned char)c) return (void*)p;
  return NULL;
}
HIDDEN int __memcmp_aarch64(const void* a, const void* b, size_t n) {
  const unsigned char *x = a, *y = b;
  for (; n != 0; n--, x++, y++)
    if (*x != *y) return *x - *y;
  return 0;
}
HIDDEN void* __memcpy_aarch64(void* dst, const void* src, size_t n) {
  unsigned char* d = dst;
  const unsigned char* s = src;
  while (n--) *d++ = *s++;
  return dst;
}
SAME_AS(__memcpy_aarch64_simd, __memcpy_aarch64)
HIDDEN void* __memmove_aarch64(void* dst, const void* src, size_t n) {
  unsigned char* d = dst;
  const unsigned char* s = src;
  if (d < s || d >= s + n) {
    while (n--) *d++ = *s++;
  } else {
    d += n;
    s += n;
    while (n--) *--d = *--s;
  }
  return dst;
}
SAME_AS(__memmove_aarch64_simd, __memmove_aarch64)
SAME_AS(__memmove_aarch64_mops, __memmove_aarch64)
HIDDEN void* __memset_aarch64(void* dst, int c, size_t n) {
  unsigned char* d = dst;
  while (n--) *d++ = (unsigned char)c;
  return dst;
}
SAME_AS(__memset_aarch64_mops, __memset_aarch64)
HIDDEN size_t __strlen_aarch64(const char* s) {
  const char* p = s;
  while (*p != '\0') p++;
  return (size_t)(p - s);
}
SAME_AS(__strlen_aarch64_mte, __strlen_aarch64)
HIDDEN size_t __strnlen_aarch64(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] != '\0') i++;
  return i;
}
HIDDEN char* __strchrnul_aarch64(const char* s, int c) {
  while (*s != '\0' && *s != (char)c) s++;
  return (char*)s;
}
SAME_AS(__strchrnul_aarch64_mte, __strchrnul_aarch64)
HIDDEN char* __strchr_aarch64(const char* s, int c) {
  char* p = __strchrnul_aarch64(s, c);
  return *p == (char)c ? p : NULL;
}
SAME_AS(__strchr_aarch64_mte, __strchr_aarch64)
HIDDEN char* __strrchr_aarch64(const char* s, int c) {
  const char* last = NULL;
  do {
    if (*s == (char)c) last = s;
  } while (*s++ != '\0');
  return (char*)last;
}
SAME_AS(__strrchr_aarch64_mte, __strrchr_aarch64)
HIDDEN int __strcmp_aarch64(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) a++, b++;
  return (unsigned char)*a - (unsigned char)*b;
}
HIDDEN int __strncmp_aarch64(const char* a, const char* b, size_t n) {
  for (; n != 0; n--, a++, b++) {
    if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
    if (*a == '\0') return 0;
  }
  return 0;
}
HIDDEN char* __stpcpy_aarch64(char* d, const char* s) {
  while ((*d = *s) != '\0') d++, s++;
  return d;
}
HIDDEN char* __strcpy_aarch64(char* d, const char* s) {
  __stpcpy_aarch64(d, s);
  return d;
}
