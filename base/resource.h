// Resource owners and the EINTR retry helper shared by the whole tree.
//
// Header-only and free of the C++ runtime (no exceptions, RTTI or library
// calls beyond libc), so that the client library and ReadFile, which link
// without libstdc++, can use it as freely as commsim and the tests do.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace comm {

// Repeats a system call while it fails with EINTR; every other result goes
// back to the caller unchanged. For calls that may simply be made again
// (open, read, write, connect, send, recv, poll without a deadline); never
// for close, whose descriptor is gone whatever it returns.
template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r == -1 && errno == EINTR);
  return r;
}

// Sole owner of a descriptor: closes it once, in the destructor, without
// disturbing errno, and never retries close. release() hands it on; a move
// hands it to another owner and leaves -1 behind, so an owner can be a class
// member that a constructor or Start fills in.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  // Closes the descriptor held and takes other's; moving an owner into
  // itself keeps its descriptor.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
  }
  int get() const { return fd_; }
  // Closes the descriptor held, if any, and takes fd.
  void reset(int fd = -1) {
    UniqueFd old(fd_);
    fd_ = fd;
  }
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // "if (!fd)" would read as a test of validity but test the number 0.
  bool operator!() const = delete;

 private:
  int fd_;
};

// Makes a pipe whose ends are close-on-exec and hands them to *read and
// *write, closing what they held. False with errno set when pipe2 fails;
// the owners are left as they were then.
inline bool Pipe(UniqueFd* read, UniqueFd* write) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read->reset(ends[0]);
  write->reset(ends[1]);
  return true;
}

// Sole owner of a malloc'ed block: frees it in the destructor, without
// disturbing errno. release() hands it on; a move hands it to another owner
// and leaves null behind, so a function can return its block as an owner.
// An owner of null frees nothing and calls nothing.
class UniqueBlock {
 public:
  explicit UniqueBlock(char* p = nullptr) : p_(p) {}
  UniqueBlock(const UniqueBlock&) = delete;
  UniqueBlock& operator=(const UniqueBlock&) = delete;
  UniqueBlock(UniqueBlock&& other) noexcept : p_(other.release()) {}
  // Frees the block held and takes other's; moving an owner into itself
  // keeps its block.
  UniqueBlock& operator=(UniqueBlock&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueBlock() {
    if (p_ != nullptr) {
      const int saved = errno;
      free(p_);
      errno = saved;
    }
  }
  char* get() const { return p_; }
  // Frees the block held, if any, and takes p.
  void reset(char* p = nullptr) {
    UniqueBlock old(p_);
    p_ = p;
  }
  [[nodiscard]] char* release() {
    char* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  char* p_;
};

}  // namespace comm
