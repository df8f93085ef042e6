/* Bounds-checked memory and string functions: result codes and prototypes. */
#ifndef COMMUNICATION_SAFE_MEM_H
#define COMMUNICATION_SAFE_MEM_H

#include <stddef.h>

#if defined(__GNUC__)
#define SEC_API __attribute__((visibility("default")))
#else
#define SEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of the bounds-checked functions. A "cleared" code is the plain
 * code plus 128 and means the destination was overwritten (see each
 * function for what clearing writes). */
#ifndef COMMUNICATION_ERRNO_T_DEFINED
#define COMMUNICATION_ERRNO_T_DEFINED
typedef int errno_t;
#endif

#define SEC_OK 0                 /* success */
#define SEC_EINVAL 22            /* destination null; nothing written */
#define SEC_ERANGE 34            /* destination size 0 or above SEC_MEM_MAX_LEN; nothing written */
#define SEC_EINVAL_CLEARED 150   /* source null; destination cleared */
#define SEC_ERANGE_CLEARED 162   /* does not fit; destination cleared */
#define SEC_EOVERLAP_CLEARED 182 /* source and destination overlap; destination cleared */

/* Largest destination size the checked functions accept. */
#define SEC_MEM_MAX_LEN ((size_t)0x7FFFFFFF)

/* Copies count bytes from src to dest, which holds destMax bytes.
 * Refusals, first match wins: destMax 0 or above SEC_MEM_MAX_LEN
 * (SEC_ERANGE), dest null (SEC_EINVAL), src null (SEC_EINVAL_CLEARED),
 * count > destMax (SEC_ERANGE_CLEARED), overlapping ranges
 * (SEC_EOVERLAP_CLEARED). Cleared codes zero all destMax bytes. A count of
 * 0, or src == dest, copies nothing and returns SEC_OK. */
SEC_API errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

/* Sets count bytes at dest to (unsigned char)c. destMax 0 is accepted with
 * count 0. Refusals: destMax 0 or above SEC_MEM_MAX_LEN (SEC_ERANGE),
 * dest null (SEC_EINVAL), count > destMax (SEC_ERANGE_CLEARED: all destMax
 * bytes take the fill value). */
SEC_API errno_t memset_s(void *dest, size_t destMax, int c, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* COMMUNICATION_SAFE_MEM_H */
