/* memcpy, memset, malloc and vsnprintf defined in the test executable: the
 * dynamic linker binds the library's calls of them to these, which count
 * each call and forward it to the C library's own. */
#define _GNU_SOURCE
#include "testkit/libc_call_counter.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

unsigned long commMemcpyCalls;
unsigned long commMemsetCalls;
unsigned long commMallocCalls;
size_t commMallocLargest;
unsigned long commVsnprintfCalls;

typedef int (*VsnprintfFn)(char *, size_t, const char *, va_list);

int vsnprintf(char *d, size_t n, const char *format, va_list ap) {
  static VsnprintfFn real;
  ++commVsnprintfCalls;
  if (real == NULL) real = (VsnprintfFn)dlsym(RTLD_NEXT, "vsnprintf");
  return real(d, n, format, ap);
}

#if defined(__SANITIZE_ADDRESS__)
const int commLibcCallsCounted = 0;
const int commMallocCounted = 0;
#else
const int commLibcCallsCounted = 1;

typedef void *(*MemcpyFn)(void *, const void *, size_t);
typedef void *(*MemsetFn)(void *, int, size_t);

/* Built with -fno-builtin: nothing here may turn back into a call of the
 * two names it defines. */
void *memcpy(void *d, const void *s, size_t n) {
  static MemcpyFn real;
  ++commMemcpyCalls;
  if (real == NULL) real = (MemcpyFn)dlsym(RTLD_NEXT, "memcpy");
  return real(d, s, n);
}

void *memset(void *d, int c, size_t n) {
  static MemsetFn real;
  ++commMemsetCalls;
  if (real == NULL) real = (MemsetFn)dlsym(RTLD_NEXT, "memset");
  return real(d, c, n);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define COMM_COUNTER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define COMM_COUNTER_TSAN 1
#endif

/* ThreadSanitizer must see every block: its own malloc stays in place. */
#if defined(__GLIBC__) && !defined(COMM_COUNTER_TSAN)
const int commMallocCounted = 1;

/* glibc's own entry, so that no dlsym (which may itself allocate) stands
 * between the first malloc and the allocator. free, calloc and realloc stay
 * glibc's, which take these blocks as their own. */
extern void *__libc_malloc(size_t n);

void *malloc(size_t n) {
  ++commMallocCalls;
  if (n > commMallocLargest) commMallocLargest = n;
  return __libc_malloc(n);
}
#else
const int commMallocCounted = 0;
#endif
#endif
