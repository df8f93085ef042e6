// Test support for the copy and fill functions: a patterned arena compared
// whole against an expected image, shared case tables, the call counter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "include/safe_mem.h"
#include "testkit/libc_call_counter.h"

namespace testkit {

inline constexpr size_t kArenaSize = 768;
using Image = std::array<unsigned char, kArenaSize>;

// A byte arena with a recognisable, non-repeating-per-byte pattern and a
// 64-aligned base, so offset % 8 is the address's alignment. Tests apply
// the expected effect of a call to a copy (the image) and compare the
// whole arena with it afterwards: a stray byte anywhere shows.
class Arena {
 public:
  Arena() { Reset(); }
  void Reset(unsigned seed = 0) {
    for (size_t i = 0; i < kArenaSize; ++i) bytes_[i] = static_cast<unsigned char>(i * 131 + seed * 7 + 1);
  }
  unsigned char* At(size_t off) { return bytes_.data() + off; }
  const Image& Bytes() const { return bytes_; }

 private:
  alignas(64) Image bytes_;
};

// Offsets of the arena that stand for a null pointer in case tables.
inline constexpr size_t kNull = SIZE_MAX;

inline unsigned char* PtrAt(Arena& a, size_t off) { return off == kNull ? nullptr : a.At(off); }

// Equal images, or the first differing offset with both bytes.
inline ::testing::AssertionResult SameImage(const Image& want, const Image& got) {
  for (size_t i = 0; i < kArenaSize; ++i) {
    if (want[i] != got[i]) {
      return ::testing::AssertionFailure()
             << "arena byte " << i << ": want " << int{want[i]} << ", got " << int{got[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

using CopyFn = errno_t (*)(void*, size_t, const void*, size_t);
using FillFn = errno_t (*)(void*, size_t, int, size_t);

// What a call leaves at the destination.
enum class Effect { kNone, kCopy, kClear };

// A copy by the rules of memcpy_s, with offsets into one arena (so any
// overlap can be stated) and kNull for null pointers.
struct CopyCase {
  int line;
  size_t dest;
  size_t destMax;
  size_t src;
  size_t count;
  errno_t want;
  Effect effect;  // kCopy: count bytes from src; kClear: destMax zeros
};

// Cases every member of the memcpy_s family answers alike.
inline std::vector<CopyCase> CommonCopyCases() {
  const size_t kMax = SEC_MEM_MAX_LEN;
  using E = Effect;
  return {
      // accepted
      {__LINE__, 64, 16, 256, 16, SEC_OK, E::kCopy},  // count == destMax
      {__LINE__, 64, 100, 256, 1, SEC_OK, E::kCopy},
      {__LINE__, 64, kMax, 256, 40, SEC_OK, E::kCopy},  // largest destMax
      {__LINE__, 64, 32, 84, 16, SEC_OK, E::kCopy},     // src inside dest buffer, 20 past
      {__LINE__, 64, 16, 48, 16, SEC_OK, E::kCopy},     // src ends where dest begins
      {__LINE__, 64, 16, 80, 16, SEC_OK, E::kCopy},     // dest ends where src begins
      {__LINE__, 64, 300, 400, 300, SEC_OK, E::kCopy},  // large, through the C library
      // nothing to copy
      {__LINE__, 64, 16, 256, 0, SEC_OK, E::kNone},
      {__LINE__, 64, kMax, 256, 0, SEC_OK, E::kNone},
      {__LINE__, 64, 16, 64, 16, SEC_OK, E::kNone},  // src == dest
      {__LINE__, 64, 16, 64, 5, SEC_OK, E::kNone},
      // destMax out of range: nothing written, whatever else is wrong
      {__LINE__, 64, 0, 256, 0, SEC_ERANGE, E::kNone},
      {__LINE__, 64, 0, 256, 8, SEC_ERANGE, E::kNone},
      {__LINE__, kNull, 0, kNull, 8, SEC_ERANGE, E::kNone},
      {__LINE__, 64, kMax + 1, 256, 16, SEC_ERANGE, E::kNone},
      {__LINE__, 64, SIZE_MAX, kNull, 16, SEC_ERANGE, E::kNone},
      // null pointers
      {__LINE__, kNull, 16, 256, 8, SEC_EINVAL, E::kNone},
      {__LINE__, kNull, 16, kNull, 8, SEC_EINVAL, E::kNone},
      {__LINE__, kNull, 16, 256, 0, SEC_EINVAL, E::kNone},
      {__LINE__, 64, 24, kNull, 8, SEC_EINVAL_CLEARED, E::kClear},
      {__LINE__, 64, 24, kNull, 0, SEC_EINVAL_CLEARED, E::kClear},
      {__LINE__, 64, 24, kNull, 99, SEC_EINVAL_CLEARED, E::kClear},  // null src before too long
      // does not fit
      {__LINE__, 64, 16, 256, 17, SEC_ERANGE_CLEARED, E::kClear},
      {__LINE__, 64, 16, 64, 17, SEC_ERANGE_CLEARED, E::kClear},  // src == dest, too long
      {__LINE__, 64, 16, 70, 40, SEC_ERANGE_CLEARED, E::kClear},  // too long before overlap
      // overlap: the whole destMax is zeroed, not only count bytes
      {__LINE__, 64, 40, 49, 16, SEC_EOVERLAP_CLEARED, E::kClear},  // src one byte toward dest
      {__LINE__, 64, 40, 79, 16, SEC_EOVERLAP_CLEARED, E::kClear},  // dest one byte toward src
      {__LINE__, 64, 40, 65, 1, SEC_OK, E::kCopy},                  // 1 byte, touching
      {__LINE__, 64, 40, 65, 2, SEC_EOVERLAP_CLEARED, E::kClear},
      {__LINE__, 64, 100, 0, 100, SEC_EOVERLAP_CLEARED, E::kClear},
  };
}

// Runs copy cases through fn, checking the result and the whole arena.
inline void CheckCopyCases(CopyFn fn, const std::vector<CopyCase>& cases) {
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    Arena arena;
    Image want = arena.Bytes();
    if (c.effect == Effect::kCopy) std::memcpy(want.data() + c.dest, arena.At(c.src), c.count);
    if (c.effect == Effect::kClear) std::memset(want.data() + c.dest, 0, c.destMax);
    EXPECT_EQ(fn(PtrAt(arena, c.dest), c.destMax, PtrAt(arena, c.src), c.count), c.want);
    EXPECT_TRUE(SameImage(want, arena.Bytes()));
  }
}

// Accepted copies of every count from 1 to 80 (and a few larger) at every
// mix of 8-aligned and misaligned addresses copy exactly count bytes.
inline void CheckCopySweep(CopyFn fn) {
  std::vector<size_t> counts;
  for (size_t n = 1; n <= 80; ++n) counts.push_back(n);
  for (size_t n : {127, 128, 129, 200}) counts.push_back(n);
  for (size_t n : counts) {
    for (size_t dest : {8, 9, 11, 16, 23}) {
      for (size_t src : {400, 401, 404, 408, 415}) {
        SCOPED_TRACE(::testing::Message() << "count " << n << " dest " << dest << " src " << src);
        Arena arena;
        Image want = arena.Bytes();
        std::memcpy(want.data() + dest, arena.At(src), n);
        ASSERT_EQ(fn(arena.At(dest), n + 3, arena.At(src), n), SEC_OK);
        ASSERT_TRUE(SameImage(want, arena.Bytes()));
      }
    }
  }
}

// 8-aligned disjoint copies whose addresses lie 8 to 72 bytes apart, either
// way round: every count that fits between them, up to 64, is copied, and
// one byte more is an overlap. The fast variants decide pointers at least
// 64 bytes apart by a shortcut test and closer ones by the full overlap
// rule; both sides of that line must copy and refuse alike.
inline void CheckCloseAlignedCopies(CopyFn fn) {
  constexpr size_t kLow = 128;
  for (size_t gap = 8; gap <= 72; gap += 8) {
    for (bool srcAbove : {true, false}) {
      const size_t dest = srcAbove ? kLow : kLow + gap;
      const size_t src = srcAbove ? kLow + gap : kLow;
      for (size_t n = 1; n <= std::min<size_t>(gap + 1, 64); ++n) {
        SCOPED_TRACE(::testing::Message() << "gap " << gap << " src above " << srcAbove << " count " << n);
        Arena arena;
        Image want = arena.Bytes();
        const bool overlap = n > gap;
        if (overlap) {
          std::memset(want.data() + dest, 0, 64);
        } else {
          std::memcpy(want.data() + dest, arena.At(src), n);
        }
        ASSERT_EQ(fn(arena.At(dest), 64, arena.At(src), n), overlap ? SEC_EOVERLAP_CLEARED : SEC_OK);
        ASSERT_TRUE(SameImage(want, arena.Bytes()));
      }
    }
  }
}

// fn gives memcpy_s's result and leaves the arena as memcpy_s does, over a
// grid of offsets (disjoint, touching, overlapping, equal, null), counts
// around the cut-over sizes and destMax around count, up to largestDestMax.
inline void CheckSameAsMemcpyS(CopyFn fn, size_t largestDestMax = SIZE_MAX) {
  const size_t offsets[] = {kNull, 64, 65, 72, 96, 100, 128, 200};
  const size_t counts[] = {0, 1, 7, 8, 9, 16, 31, 32, 33, 36, 63, 64, 65, 100};
  for (size_t dest : offsets) {
    for (size_t src : offsets) {
      for (size_t n : counts) {
        for (size_t destMax : {size_t{0}, n - 1, n, n + 1, size_t{150}, SEC_MEM_MAX_LEN, SEC_MEM_MAX_LEN + 1}) {
          const bool clears = dest != kNull && destMax <= SEC_MEM_MAX_LEN;
          if (clears && destMax > 200) continue;  // a refusal would clear past the arena
          if (destMax > largestDestMax) continue;
          SCOPED_TRACE(::testing::Message()
                       << "dest " << dest << " src " << src << " count " << n << " destMax " << destMax);
          Arena ours, theirs;
          const errno_t got = fn(PtrAt(ours, dest), destMax, PtrAt(ours, src), n);
          const errno_t want = memcpy_s(PtrAt(theirs, dest), destMax, PtrAt(theirs, src), n);
          ASSERT_EQ(got, want);
          ASSERT_TRUE(SameImage(theirs.Bytes(), ours.Bytes()));
        }
      }
    }
  }
}

// A fill by the rules of memset_s; kNull for a null destination.
struct FillCase {
  int line;
  size_t dest;
  size_t destMax;
  int c;
  size_t count;
  errno_t want;
  Effect effect;  // kCopy: count bytes of c; kClear: destMax bytes of c
};

inline std::vector<FillCase> CommonFillCases() {
  const size_t kMax = SEC_MEM_MAX_LEN;
  using E = Effect;
  return {
      {__LINE__, 64, 16, 0x41, 16, SEC_OK, E::kCopy},  // count == destMax
      {__LINE__, 64, 16, 0x141, 9, SEC_OK, E::kCopy},  // low 8 bits
      {__LINE__, 64, 16, -1, 16, SEC_OK, E::kCopy},
      {__LINE__, 64, kMax, 0, 40, SEC_OK, E::kCopy},
      {__LINE__, 64, 300, 0x5A, 300, SEC_OK, E::kCopy},
      {__LINE__, 64, 0, 0x41, 0, SEC_OK, E::kNone},  // destMax 0 with count 0
      {__LINE__, 64, 16, 0x41, 0, SEC_OK, E::kNone},
      {__LINE__, 64, kMax, 0x41, 0, SEC_OK, E::kNone},
      {__LINE__, 64, 0, 0x41, 1, SEC_ERANGE, E::kNone},
      {__LINE__, kNull, 0, 0x41, 0, SEC_ERANGE, E::kNone},
      {__LINE__, kNull, 0, 0x41, 4, SEC_ERANGE, E::kNone},
      {__LINE__, 64, kMax + 1, 0x41, kMax + 2, SEC_ERANGE, E::kNone},
      {__LINE__, 64, SIZE_MAX - 1, 0x41, SIZE_MAX, SEC_ERANGE, E::kNone},
      {__LINE__, kNull, 16, 0x41, 4, SEC_EINVAL, E::kNone},
      {__LINE__, kNull, 16, 0x41, 0, SEC_EINVAL, E::kNone},
      {__LINE__, kNull, kMax, 0x41, 99, SEC_EINVAL, E::kNone},
      // too long: all destMax bytes take the fill value, not 0
      {__LINE__, 64, 16, 0x41, 17, SEC_ERANGE_CLEARED, E::kClear},
      {__LINE__, 64, 16, 0x141, SIZE_MAX, SEC_ERANGE_CLEARED, E::kClear},
      {__LINE__, 64, 1, 0, 2, SEC_ERANGE_CLEARED, E::kClear},
  };
}

inline void CheckFillCases(FillFn fn, const std::vector<FillCase>& cases) {
  for (const FillCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    Arena arena;
    Image want = arena.Bytes();
    if (c.effect == Effect::kCopy) std::memset(want.data() + c.dest, c.c, c.count);
    if (c.effect == Effect::kClear) std::memset(want.data() + c.dest, c.c, c.destMax);
    EXPECT_EQ(fn(PtrAt(arena, c.dest), c.destMax, c.c, c.count), c.want);
    EXPECT_TRUE(SameImage(want, arena.Bytes()));
  }
}

// Every count from 0 to 40 (and a few larger) at aligned and misaligned
// destinations, with the values that take the wide path (0, 255) and those
// that do not (-1 and 0x1FF, whose low byte is 0xFF, and others).
inline void CheckFillSweep(FillFn fn) {
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 40; ++n) counts.push_back(n);
  for (size_t n : {64, 65, 256}) counts.push_back(n);
  for (size_t n : counts) {
    for (size_t dest : {8, 9, 12, 15, 16}) {
      for (int c : {0, 255, -1, 0x1FF, 0x41, 0x100}) {
        SCOPED_TRACE(::testing::Message() << "count " << n << " dest " << dest << " c " << c);
        Arena arena;
        Image want = arena.Bytes();
        std::memset(want.data() + dest, c, n);
        ASSERT_EQ(fn(arena.At(dest), n + 1, c, n), SEC_OK);
        ASSERT_TRUE(SameImage(want, arena.Bytes()));
      }
    }
  }
}

// fn gives memset_s's result and arena over a grid including refusals,
// with destMax up to largestDestMax.
inline void CheckSameAsMemsetS(FillFn fn, size_t largestDestMax = SIZE_MAX) {
  const size_t counts[] = {0, 1, 7, 8, 15, 16, 31, 32, 33, 64, 100};
  for (size_t dest : {kNull, size_t{64}, size_t{65}, size_t{67}}) {
    for (size_t n : counts) {
      for (size_t destMax : {size_t{0}, n - 1, n, n + 1, size_t{120}, SEC_MEM_MAX_LEN, SEC_MEM_MAX_LEN + 1}) {
        if (destMax > largestDestMax) continue;
        for (int c : {0, 255, -1, 0x1FF, 0x41}) {
          SCOPED_TRACE(::testing::Message()
                       << "dest " << dest << " count " << n << " destMax " << destMax << " c " << c);
          Arena ours, theirs;
          const errno_t got = fn(PtrAt(ours, dest), destMax, c, n);
          ASSERT_EQ(got, memset_s(PtrAt(theirs, dest), destMax, c, n));
          ASSERT_TRUE(SameImage(theirs.Bytes(), ours.Bytes()));
        }
      }
    }
  }
}

struct LibcCalls {
  unsigned long memcpyCalls;
  unsigned long memsetCalls;
};

// The memcpy and memset calls that f makes through the C library.
template <class F>
LibcCalls CountLibcCalls(F&& f) {
  commMemcpyCalls = 0;
  commMemsetCalls = 0;
  f();
  return {commMemcpyCalls, commMemsetCalls};
}

#define SKIP_UNLESS_LIBC_CALLS_COUNTED()                                                    \
  if (!commLibcCallsCounted)                                                                \
  GTEST_SKIP() << "the sanitizers intercept memcpy and memset themselves, so calls cannot " \
                  "be counted here"

}  // namespace testkit
