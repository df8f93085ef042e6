/* ReadFile: the platform's whole-file reader, as the client imports it. */
#ifndef COMMUNICATION_PLATFORM_READ_FILE_H
#define COMMUNICATION_PLATFORM_READ_FILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the whole regular file at path into a new heap buffer of its length
 * plus one, ends it with a zero byte, stores the length through len and
 * returns the buffer, which the caller releases with free. The contents may
 * hold zero bytes of their own; len counts them.
 *
 * Refuses, returning null with errno set and *len left as it was: a null
 * argument (EINVAL); a path that cannot be opened (open's errno, ELOOP for
 * a symbolic link as the last component); anything but a regular file, such
 * as a directory, FIFO, socket or device (EINVAL; a FIFO is opened without
 * blocking and refused, never waited on); contents longer than UINT32_MAX
 * bytes (EFBIG); no memory (ENOMEM); a failing read (its errno). Reads
 * interrupted by a signal are repeated and short reads continue, so the
 * whole file is read even when it grows or shrinks meanwhile.
 *
 * It knows no data folder and applies no folder rule: the folders of path
 * are followed as open follows them, links included. A caller that must
 * keep reads inside a folder checks the path itself first. The client does,
 * and then names the file through the checked folder's descriptor in its
 * thread's procfs folder ("/proc/thread-self/fd/<n>/<name>"); it relies on
 * the refusal of a link as the last component, and on errno EMFILE or ENFILE
 * when no descriptor could be had (it then keeps the file for a later
 * call), which the device's ReadFile is assumed to share. */
__attribute__((visibility("default"))) char *ReadFile(const char *path, uint32_t *len);

#ifdef __cplusplus
}
#endif

#endif /* COMMUNICATION_PLATFORM_READ_FILE_H */
