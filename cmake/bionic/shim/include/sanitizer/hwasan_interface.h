/* HWASan is not built: only the declaration that heap tagging names. */
#pragma once
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
void __hwasan_handle_longjmp(const void* sp_dst);
#ifdef __cplusplus
}
#endif
