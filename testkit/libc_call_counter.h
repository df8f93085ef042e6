/* Counts the calls of memcpy, memset, malloc and vsnprintf that reach the C
 * library. */
#ifndef COMMUNICATION_TESTS_LIBC_CALL_COUNTER_H
#define COMMUNICATION_TESTS_LIBC_CALL_COUNTER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the interposed memcpy/memset are linked in; the sanitizers bring
 * interceptors of their own for both names, so there the count is off. */
extern const int commLibcCallsCounted;
extern unsigned long commMemcpyCalls;
extern unsigned long commMemsetCalls;

/* 1 when malloc is interposed as well: glibc without a sanitizer, whose
 * __libc_malloc is the allocator to forward to. Every malloc of the
 * process counts, so a test clears both before the call it measures. */
extern const int commMallocCounted;
extern unsigned long commMallocCalls;
extern size_t commMallocLargest; /* the largest size asked for */

/* vsnprintf, which the library calls only to format a floating-point value;
 * counted under the sanitizers too, which leave the calls of it as they are.
 * A test that relies on the count checks first that a call is seen: a
 * fortified build may call __vsnprintf_chk instead. */
extern unsigned long commVsnprintfCalls;

#ifdef __cplusplus
}
#endif

#endif
