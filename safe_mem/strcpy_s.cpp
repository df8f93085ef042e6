// strcpy_s: checked string copy, short strings copied inline.
#include <cstring>

#include "safe_mem/safe_mem_internal.h"
#include "safe_mem/sec_moves.h"

namespace {

// Copy lengths (terminator included) up to this are copied inline.
constexpr size_t kMaxInlineCopy = 32;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Length of the string at s within its first max bytes; max when none of
// them is the terminator. Once s + n is a multiple of 8 it reads whole
// aligned words: such a word never crosses a page (or a memory-tag
// granule), so the bytes past the terminator that it may hold are always
// readable. Those bytes are outside the string, hence the sanitizer opt-out;
// they never change the result.
__attribute__((no_sanitize_address)) size_t ScanLength(const char* s, size_t max) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t n = 0;
  for (; n < max && (sec::Addr(p + n) & 7) != 0; ++n) {
    if (p[n] == 0) return n;
  }
  for (; n < max; n += 8) {
    std::uint64_t w;
    __builtin_memcpy(&w, p + n, 8);
    // The lowest set bit marks the first zero byte; borrows only ever
    // mark bytes above it.
    const std::uint64_t zero = (w - kOnes) & ~w & kHighs;
    if (zero != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      n += static_cast<size_t>(__builtin_ctzll(zero)) / 8;
#else
      n += static_cast<size_t>(__builtin_clzll(zero)) / 8;
#endif
      return n < max ? n : max;
    }
  }
  return max;
}

}  // namespace

// Copies strSrc and its terminator when they fit in destMax bytes and the
// two copy-length ranges do not overlap; bytes after the copied terminator
// keep their values. Refusals write at most strDest[0] = NUL; see
// sec::StrcpyClassify for their order. strDest == strSrc with a string that
// fits returns SEC_OK and writes nothing.
extern "C" SEC_API errno_t strcpy_s(char* strDest, size_t destMax, const char* strSrc) {
  if (__builtin_expect(strDest != strSrc && strSrc != nullptr && strDest != nullptr &&
                           destMax - 1 < SEC_MEM_MAX_LEN,
                       1)) {
    const size_t len = ScanLength(strSrc, destMax);
    if (__builtin_expect(len < destMax, 1)) {
      const size_t n = len + 1;
      if (sec::Overlaps(strDest, strSrc, n)) {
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
        sec::CopyBytes(d, s, n);
      }
      return SEC_OK;
    }
  }
  return sec::StrcpyClassify(strDest, destMax, strSrc);
}
