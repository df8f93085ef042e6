// strcpy_s: results, precedence, the one-byte clearing, exact copies.
#include <gtest/gtest.h>

#include <string>

#include "testkit/guard_pages.h"
#include "testkit/safe_mem_support.h"

namespace {

using testkit::Arena;
using testkit::Effect;
using testkit::kNull;

// Writes a string of len letters and its terminator at off.
void PlaceString(Arena& arena, size_t off, size_t len) {
  for (size_t i = 0; i < len; ++i) *arena.At(off + i) = static_cast<unsigned char>('A' + i % 26);
  *arena.At(off + len) = 0;
}

// A string copy of a source of srcLen letters; kCopy copies it and its
// terminator, kClear sets dest[0] to NUL.
struct StrCase {
  int line;
  size_t dest;
  size_t destMax;
  size_t src;
  size_t srcLen;
  errno_t want;
  Effect effect;
};

using StrFn = errno_t (*)(char*, size_t, const char*);

void CheckStrCases(StrFn fn, const std::vector<StrCase>& cases) {
  for (const StrCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    Arena arena;
    if (c.src != kNull) PlaceString(arena, c.src, c.srcLen);
    testkit::Image want = arena.Bytes();
    if (c.effect == Effect::kCopy) std::memmove(want.data() + c.dest, arena.At(c.src), c.srcLen + 1);
    if (c.effect == Effect::kClear) want[c.dest] = 0;
    EXPECT_EQ(fn(reinterpret_cast<char*>(testkit::PtrAt(arena, c.dest)), c.destMax,
                 reinterpret_cast<const char*>(testkit::PtrAt(arena, c.src))),
              c.want);
    EXPECT_TRUE(testkit::SameImage(want, arena.Bytes()));
  }
}

constexpr size_t kA = 256;  // the source of the overlap rows

TEST(StrcpySTest, CaseTable) {
  const size_t kMax = SEC_MEM_MAX_LEN;
  using E = Effect;
  CheckStrCases(strcpy_s, {
                              {__LINE__, 64, 8, kA, 7, SEC_OK, E::kCopy},               // terminator in the last byte
                              {__LINE__, 64, 8, kA, 8, SEC_ERANGE_CLEARED, E::kClear},  // length == destMax
                              {__LINE__, 64, 8, kA, 40, SEC_ERANGE_CLEARED, E::kClear},
                              {__LINE__, 64, 1, kA, 0, SEC_OK, E::kCopy},  // just the terminator
                              {__LINE__, 64, 1, kA, 1, SEC_ERANGE_CLEARED, E::kClear},
                              {__LINE__, 64, kMax, kA, 50, SEC_OK, E::kCopy},
                              {__LINE__, kA, 8, kA, 5, SEC_OK, E::kNone},               // dest == src, fits
                              {__LINE__, kA, 5, kA, 5, SEC_ERANGE_CLEARED, E::kClear},  // dest == src, too long
                              // a source of length 4 at A: copy ranges of 5 bytes
                              {__LINE__, kA + 5, 8, kA, 4, SEC_OK, E::kCopy},
                              {__LINE__, kA + 4, 8, kA, 4, SEC_EOVERLAP_CLEARED, E::kClear},
                              {__LINE__, kA - 5, 10, kA, 4, SEC_OK, E::kCopy},  // buffer covers the source
                              {__LINE__, kA - 4, 10, kA, 4, SEC_EOVERLAP_CLEARED, E::kClear},
                              {__LINE__, kA + 1, 4, kA, 4, SEC_ERANGE_CLEARED, E::kClear},  // too long before overlap
                              {__LINE__, kA + 1, 60, kA, 40, SEC_EOVERLAP_CLEARED, E::kClear},  // memcpy-sized overlap
                              // out-of-range destMax and null pointers
                              {__LINE__, 64, 0, kA, 3, SEC_ERANGE, E::kNone},
                              {__LINE__, kNull, 0, kNull, 0, SEC_ERANGE, E::kNone},
                              {__LINE__, 64, kMax + 1, kA, 3, SEC_ERANGE, E::kNone},
                              {__LINE__, kNull, kMax + 1, kA, 3, SEC_ERANGE, E::kNone},
                              {__LINE__, kNull, 8, kA, 3, SEC_EINVAL, E::kNone},
                              {__LINE__, kNull, 8, kNull, 0, SEC_EINVAL, E::kNone},
                              {__LINE__, 64, 8, kNull, 0, SEC_EINVAL_CLEARED, E::kClear},
                          });
}

// Every length from 0 to 40 at aligned and misaligned addresses copies
// exactly length + 1 bytes; lengths 31 and 32 straddle the cut-over.
TEST(StrcpySTest, LengthSweepAlignedAndMisaligned) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t dest : {8, 9, 14, 16}) {
      for (size_t src : {400, 403, 408}) {
        for (size_t slack : {1, 9}) {
          SCOPED_TRACE(::testing::Message() << "len " << len << " dest " << dest << " src " << src);
          CheckStrCases(strcpy_s, {{__LINE__, dest, len + slack, src, len, SEC_OK, Effect::kCopy}});
        }
      }
    }
  }
}

// A source whose terminator is the last readable byte before an
// inaccessible page, at every alignment: the scan must stop in time. The
// mapping is a source page, a guard page, a destination page and a guard
// page.
TEST(StrcpySTest, ReadsNothingPastAPageEndingString) {
  const testkit::GuardPages pages;
  ASSERT_TRUE(pages.ok());
  char dest[128];
  for (size_t len = 0; len <= 70; ++len) {
    SCOPED_TRACE(::testing::Message() << "len " << len);
    char* src = pages.FirstEnd() - len - 1;
    std::memset(src, 'x', len);
    src[len] = '\0';
    EXPECT_EQ(strcpy_s(dest, sizeof dest, src), SEC_OK);
    EXPECT_EQ(std::string(dest), std::string(len, 'x'));
    // destMax beyond the page: the string still ends in time
    EXPECT_EQ(strcpy_error(dest, sizeof dest, src), SEC_OK);
    // and a destination of exactly the string's size that ends at a guard
    // of its own
    char* tight = pages.SecondEnd() - len - 1;
    EXPECT_EQ(strcpy_s(tight, len + 1, src), SEC_OK);
    EXPECT_EQ(std::string(tight), std::string(len, 'x'));
  }
}

TEST(StrcpySTest, InlineUpTo32Bytes) {
  SKIP_UNLESS_LIBC_CALLS_COUNTED();
  Arena arena;
  for (size_t len = 0; len <= 32; ++len) {
    for (size_t src : {400, 401}) {
      PlaceString(arena, src, len);
      SCOPED_TRACE(::testing::Message() << "len " << len << " src " << src);
      auto calls = testkit::CountLibcCalls([&] {
        EXPECT_EQ(strcpy_s(reinterpret_cast<char*>(arena.At(8)), 64, reinterpret_cast<const char*>(arena.At(src))),
                  SEC_OK);
      });
      EXPECT_EQ(calls.memcpyCalls, len + 1 <= 32 ? 0u : 1u);
      EXPECT_EQ(calls.memsetCalls, 0u);
    }
  }
}

}  // namespace
