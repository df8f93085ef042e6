// ReadFile: reads a whole regular file into a new zero-terminated heap buffer.
#include "platform/readfile/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/resource.h"

namespace {

// Longest contents the 32-bit length can report. A test build sets a small
// limit, to try the edge without a 4 GiB file.
#ifndef COMM_READFILE_MAX_LEN
#define COMM_READFILE_MAX_LEN UINT32_MAX
#endif
constexpr uint64_t kMaxLen = COMM_READFILE_MAX_LEN;
static_assert(kMaxLen <= UINT32_MAX);

// O_NOFOLLOW: a symbolic link planted as the last component is refused
// rather than followed to a file elsewhere. O_NONBLOCK: opening a FIFO
// without a writer returns at once instead of blocking, and fstat then
// refuses it; it changes nothing for reads of a regular file. O_NOCTTY: a
// terminal named by mistake never becomes the caller's controlling one.
// O_CLOEXEC: a concurrent fork and exec in the caller cannot inherit it.
int OpenForReading(const char* path) {
  return comm::RetryOnEintr([&] { return open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); });
}

ssize_t ReadRetrying(int fd, char* dst, size_t count) {
  return comm::RetryOnEintr([&] { return read(fd, dst, count); });
}

}  // namespace

extern "C" char* ReadFile(const char* path, uint32_t* len) {
  if (path == nullptr || len == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const comm::UniqueFd owner(OpenForReading(path));
  const int fd = owner.get();
  if (fd < 0) return nullptr;

  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxLen) {
    errno = EFBIG;
    return nullptr;
  }

  // Room for the size fstat reported and the terminator; the loop grows it
  // when the file turns out longer (files of /proc report 0, say).
  size_t cap = static_cast<size_t>(st.st_size) + 1;
  comm::UniqueBlock data(static_cast<char*>(std::malloc(cap)));
  if (data.get() == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t used = 0;
  for (;;) {
    if (used < cap - 1) {
      const ssize_t n = ReadRetrying(fd, data.get() + used, cap - 1 - used);
      if (n < 0) return nullptr;
      if (n == 0) break;
      used += static_cast<size_t>(n);
      continue;
    }
    // The buffer is full: one byte more tells end of file from growth.
    char extra;
    const ssize_t n = ReadRetrying(fd, &extra, 1);
    if (n < 0) return nullptr;
    if (n == 0) break;
    if (used >= kMaxLen) {
      errno = EFBIG;
      return nullptr;
    }
    uint64_t grown = static_cast<uint64_t>(cap) * 2;
    if (grown < 4096) grown = 4096;
    const size_t newCap = static_cast<size_t>(grown > kMaxLen + 1 ? kMaxLen + 1 : grown);
    char* bigger = static_cast<char*>(std::realloc(data.get(), newCap));
    if (bigger == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // realloc has freed the old block: the owner takes the new one as is.
    static_cast<void>(data.release());
    data.reset(bigger);
    cap = newCap;
    data.get()[used++] = extra;
  }
  data.get()[used] = '\0';
  *len = static_cast<uint32_t>(used);
  return data.release();
}
