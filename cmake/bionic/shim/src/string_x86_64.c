/* The string functions that bionic's x86_64 build takes from llvm-libc,
 * in plain C. */
#include <stddef.h>

void* memchr(const void* s, int c, size_t n) {
  for (const unsigned char* p = s; n != 0; n--, p++)
    if (*p == (unsigned char)c) return (void*)p;
  return NULL;
}
void* memrchr(const void* s, int c, size_t n) {
  for (const unsigned char* p = (const unsigned char*)s + n; n != 0; n--)
    if (*--p == (unsigned char)c) return (void*)p;
  return NULL;
}
size_t strnlen(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] != '\0') i++;
  return i;
}
char* strchrnul(const char* s, int c) {
  while (*s != '\0' && *s != (char)c) s++;
  return (char*)s;
}
char* strchr(const char* s, int c) {
  char* p = strchrnul(s, c);
  return *p == (char)c ? p : NULL;
}
char* strrchr(const char* s, int c) {
  const char* last = NULL;
  do {
    if (*s == (char)c) last = s;
  } while (*s++ != '\0');
  return (char*)last;
}
