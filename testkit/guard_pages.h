// Test helper: two readable pages, each followed by an inaccessible one, so
// that a read or a store one byte past the end of either faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace testkit {

// The mapping is a first page, a guard page, a second page and a guard
// page; ok() is false when it could not be made.
class GuardPages {
 public:
  GuardPages() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* map = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<char*>(map);
    ok_ = mprotect(base_ + page_, page_, PROT_NONE) == 0 && mprotect(base_ + 3 * page_, page_, PROT_NONE) == 0;
  }
  ~GuardPages() {
    if (base_ != nullptr) munmap(base_, 4 * page_);
  }
  GuardPages(const GuardPages&) = delete;
  GuardPages& operator=(const GuardPages&) = delete;

  bool ok() const { return ok_; }
  // One past the last byte of the first and of the second readable page.
  char* FirstEnd() const { return base_ + page_; }
  char* SecondEnd() const { return base_ + 3 * page_; }

 private:
  size_t page_;
  char* base_ = nullptr;
  bool ok_ = false;
};

}  // namespace testkit
