// Seam over the client's socket calls: definitions in the executable take the library's calls.
#include "testkit/syscall_seam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace testkit {
namespace {

thread_local bool armed = false;
thread_local SeamPlan plan;
thread_local SeamCounts counts;
thread_local char lastOpened[4096];

long Kernel(long r) {
  if (armed && r == -1 && errno == EINTR) ++counts.kernelEintr;
  return r;
}

bool TakeEintr(int* left) {
  if (*left <= 0) return false;
  --*left;
  errno = EINTR;
  return true;
}

}  // namespace

void ArmSeam(const SeamPlan& p) {
  plan = p;
  counts = SeamCounts{};
  lastOpened[0] = '\0';
  armed = true;
}

SeamCounts DisarmSeam() {
  armed = false;
  counts.lastOpened = lastOpened;
  return counts;
}

}  // namespace testkit

using testkit::armed;
using testkit::counts;
using testkit::plan;

extern "C" int socket(int domain, int type, int protocol) {
  if (!armed) return static_cast<int>(syscall(SYS_socket, domain, type, protocol));
  ++counts.socketCalls;
  if (plan.socketErrno != 0) {
    errno = plan.socketErrno;
    return -1;
  }
  const int fd = static_cast<int>(testkit::Kernel(syscall(SYS_socket, domain, type, protocol)));
  if (fd >= 0) counts.created.push_back(fd);
  return fd;
}

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  if (!armed) return static_cast<int>(syscall(SYS_connect, fd, addr, len));
  ++counts.connectCalls;
  counts.lastAddrLen = len;
  if (addr != nullptr && addr->sa_family == AF_UNIX)
    counts.lastPath = reinterpret_cast<const sockaddr_un*>(addr)->sun_path;
  if (testkit::TakeEintr(&plan.connectEintr)) return -1;
  return static_cast<int>(testkit::Kernel(syscall(SYS_connect, fd, addr, len)));
}

extern "C" ssize_t sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* addr,
                          socklen_t addrLen) {
  if (!armed) return syscall(SYS_sendto, fd, buf, len, flags, addr, addrLen);
  ++counts.sendCalls;
  counts.lastSendFlags = flags;
  counts.lastSendLen = len;
  if (testkit::TakeEintr(&plan.sendEintr)) return -1;
  if (plan.sendErrno != 0) {
    errno = plan.sendErrno;
    return -1;
  }
  if (plan.sendLimit >= 0 && len > static_cast<size_t>(plan.sendLimit)) len = static_cast<size_t>(plan.sendLimit);
  return testkit::Kernel(syscall(SYS_sendto, fd, buf, len, flags, addr, addrLen));
}

extern "C" ssize_t recvfrom(int fd, void* buf, size_t len, int flags, struct sockaddr* addr, socklen_t* addrLen) {
  if (!armed) return syscall(SYS_recvfrom, fd, buf, len, flags, addr, addrLen);
  ++counts.recvCalls;
  if (testkit::TakeEintr(&plan.recvEintr)) return -1;
  if (plan.recvErrno != 0) {
    errno = plan.recvErrno;
    return -1;
  }
  return testkit::Kernel(syscall(SYS_recvfrom, fd, buf, len, flags, addr, addrLen));
}

extern "C" int close(int fd) {
  if (armed) counts.closed.push_back(fd);
  return static_cast<int>(syscall(SYS_close, fd));
}

// The one open call that the library and ReadFile make; openat is left
// alone. While armed it neither allocates nor logs: a sanitizer's own
// reports open files through it. What it lets through goes on to the next
// definition, a sanitizer's where there is one, which keeps its own table
// of descriptors (without it, ThreadSanitizer would take a reused number
// for the descriptor another thread had closed).
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (armed) {
    const size_t n = strnlen(path, sizeof testkit::lastOpened - 1);
    std::memcpy(testkit::lastOpened, path, n);
    testkit::lastOpened[n] = '\0';
    if (plan.openPrefix != nullptr && std::strncmp(path, plan.openPrefix, std::strlen(plan.openPrefix)) == 0) {
      errno = plan.openErrno;
      return -1;
    }
  }
  using Open = int (*)(const char*, int, ...);
  static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  if (next == nullptr) return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
  return next(path, flags, mode);
}
