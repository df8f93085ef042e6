/* The part of the Android logger's header that the library uses, for the
 * musl build, where no liblog exists. */
#ifndef COMM_LIBLOG_STUB_ANDROID_LOG_H
#define COMM_LIBLOG_STUB_ANDROID_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

/* Writes one line "P/TAG: text" to stderr; returns the number of bytes
 * written, or a negative errno value. */
int __android_log_print(int prio, const char *tag, const char *fmt, ...) __attribute__((__format__(__printf__, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
