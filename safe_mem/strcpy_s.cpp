// strcpy_s: checked string copy, short strings copied inline.
#include <cstring>

#include "base/byte_blocks.h"
#include "safe_mem/safe_mem_internal.h"
#include "safe_mem/sec_moves.h"

namespace {

// Copy lengths (terminator included) up to this are copied inline.
constexpr size_t kMaxInlineCopy = 32;

using sec::kBlockMaskBits;
using sec::kByteBlock;

// Length of the string at s when its terminator lies within the first max
// bytes; otherwise some value of at least max (the scan stops there).
// Reads whole aligned blocks, from the one holding s[0], and a next block
// only while no terminator has been seen and fewer than max bytes have
// been scanned, so each block holds a byte of the string or its
// terminator. An aligned block never crosses a page (or a memory-tag
// granule), so the bytes around the string that it also holds are always
// readable. They lie outside the string, hence the sanitizer opt-out:
// bytes before s are shifted out of the mask, and bytes after the
// terminator never change the result.
__attribute__((no_sanitize("address", "hwaddress"))) size_t ScanLength(const char* s, size_t max) {
  const std::uintptr_t a = sec::Addr(s);
  const size_t skip = a & (kByteBlock - 1);
  const auto* p = reinterpret_cast<const unsigned char*>(a - skip);
  std::uint64_t m = sec::ZeroMaskAt(p) >> (skip * kBlockMaskBits);
  if (m != 0) return static_cast<size_t>(__builtin_ctzll(m)) / kBlockMaskBits;
  size_t n = kByteBlock - skip;
  for (;;) {
    if (n >= max) return n;
    p += kByteBlock;
    m = sec::ZeroMaskAt(p);
    if (m != 0) return n + static_cast<size_t>(__builtin_ctzll(m)) / kBlockMaskBits;
    n += kByteBlock;
  }
}

}  // namespace

// Copies strSrc and its terminator when they fit in destMax bytes and the
// two copy-length ranges do not overlap; bytes after the copied terminator
// keep their values. Refusals write at most strDest[0] = NUL; see
// sec::StrcpyClassify for their order. strDest == strSrc with a string that
// fits returns SEC_OK and writes nothing.
extern "C" SEC_API errno_t strcpy_s(char* strDest, size_t destMax, const char* strSrc) {
  if (__builtin_expect(strDest != strSrc && strSrc != nullptr && strDest != nullptr && destMax - 1 < SEC_MEM_MAX_LEN,
                       1)) {
    const size_t len = ScanLength(strSrc, destMax);
    if (__builtin_expect(len < destMax, 1)) {
      const size_t n = len + 1;
      // strDest != strSrc here, so the ranges are disjoint exactly when
      // both wrapping distances are at least n.
      const std::uintptr_t dist = sec::Addr(strDest) - sec::Addr(strSrc);
      if ((dist < n) | (0 - dist < n)) {
        strDest[0] = '\0';
        return SEC_EOVERLAP_CLEARED;
      }
      auto* d = reinterpret_cast<unsigned char*>(strDest);
      const auto* s = reinterpret_cast<const unsigned char*>(strSrc);
      if (n > kMaxInlineCopy) {
        std::memcpy(d, s, n);
      } else if (sec::BothAligned8(d, s)) {
        sec::CopyAligned(d, s, n);
      } else {
        sec::CopyBytewise(d, s, n);
      }
      return SEC_OK;
    }
  }
  return sec::StrcpyClassify(strDest, destMax, strSrc);
}
