/* The priorities and buffers of Android's logger, as bionic's async_safe
 * logging names them (liblog itself is not part of libc): the priorities
 * from the project's liblog stand-in, the buffers here. */
#pragma once
#include <sys/cdefs.h>

#include "../../../../../platform/liblog_stub/include/android/log.h"

__BEGIN_DECLS
typedef enum log_id {
  LOG_ID_MIN = 0,
  LOG_ID_MAIN = 0,
  LOG_ID_RADIO = 1,
  LOG_ID_EVENTS = 2,
  LOG_ID_SYSTEM = 3,
  LOG_ID_CRASH = 4,
  LOG_ID_STATS = 5,
  LOG_ID_SECURITY = 6,
  LOG_ID_KERNEL = 7,
  LOG_ID_MAX,
  LOG_ID_DEFAULT = 0x7FFFFFFF,
} log_id_t;
__END_DECLS
