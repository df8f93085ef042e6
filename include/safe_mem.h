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

/* memcpy_s with accepted copies of 1 to 64 bytes made by the library's own
 * moves (word-wide when both addresses are multiples of 8, byte by byte
 * otherwise). Same result and destination state as memcpy_s for every
 * call. */
SEC_API errno_t memcpy_sOptAsm(void *dest, size_t destMax, const void *src, size_t count);

/* memcpy_sOptAsm without the upper limit on destMax when it accepts a call.
 * A refused call with destMax above SEC_MEM_MAX_LEN returns SEC_ERANGE and
 * writes nothing, whatever the fault (count 0 and src == dest included);
 * up to SEC_MEM_MAX_LEN every result equals that of memcpy_s. */
SEC_API errno_t memcpy_sOptTc(void *dest, size_t destMax, const void *src, size_t count);

/* memset_s with accepted fills of up to 32 bytes made by inline stores.
 * Same result and destination state as memset_s for every call. */
SEC_API errno_t memset_sOptAsm(void *dest, size_t destMax, int c, size_t count);

/* memset_sOptAsm without the upper limit on destMax when it accepts a call:
 * dest not null and count <= destMax fill count bytes, whatever destMax.
 * Refusals as memset_s (destMax above SEC_MEM_MAX_LEN with count > destMax
 * gives SEC_ERANGE, nothing written). */
SEC_API errno_t memset_sOptTc(void *dest, size_t destMax, int c, size_t count);

/* Copies the string strSrc, terminator included, into strDest, which holds
 * destMax bytes; bytes after the copied terminator are left alone.
 * Refusals, first match wins: destMax 0 or above SEC_MEM_MAX_LEN
 * (SEC_ERANGE), strDest null (SEC_EINVAL), strSrc null
 * (SEC_EINVAL_CLEARED), strlen(strSrc) >= destMax (SEC_ERANGE_CLEARED),
 * strDest == strSrc (SEC_OK, nothing written), overlapping copy ranges
 * (SEC_EOVERLAP_CLEARED). The cleared codes set only strDest[0] to NUL. */
SEC_API errno_t strcpy_s(char *strDest, size_t destMax, const char *strSrc);

/* The refusal classification of strcpy_s on its own: the first four
 * refusals above with their clearing; otherwise SEC_OK with nothing
 * written. Never compares the pointers and never copies. */
SEC_API errno_t strcpy_error(char *strDest, size_t destMax, const char *strSrc);

/* Returns the release text of the bounds-checked library (the same
 * pointer on every call; do not modify or free it) and, when verNumber is
 * not null, stores the version number 0x0509 in *verNumber. */
SEC_API const char *GetKxTarvonikVersion(unsigned short *verNumber);

#ifdef __cplusplus
}
#endif

#endif /* COMMUNICATION_SAFE_MEM_H */
