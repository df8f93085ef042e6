// memcpy_s (and through it SecMemcpyError): results, precedence, clearing.
#include <gtest/gtest.h>

#include "testkit/safe_mem_support.h"

namespace {

using testkit::Arena;

TEST(MemcpySTest, CaseTable) { testkit::CheckCopyCases(memcpy_s, testkit::CommonCopyCases()); }

TEST(MemcpySTest, SizeSweepAlignedAndMisaligned) { testkit::CheckCopySweep(memcpy_s); }

// Every pair of ranges in a small window: overlapping ones are refused
// and zero the whole destMax, disjoint and touching ones are copied.
TEST(MemcpySTest, OverlapRuleAtEveryDistance) {
  constexpr size_t kDest = 100;
  constexpr size_t kCount = 12;
  constexpr size_t kDestMax = 20;
  for (size_t src = kDest - 16; src <= kDest + 16; ++src) {
    SCOPED_TRACE(::testing::Message() << "src " << src);
    Arena arena;
    testkit::Image want = arena.Bytes();
    const bool overlap = src != kDest && (src < kDest ? kDest - src < kCount : src - kDest < kCount);
    if (overlap) {
      std::memset(want.data() + kDest, 0, kDestMax);
    } else {
      std::memcpy(want.data() + kDest, arena.At(src), kCount);
    }
    const errno_t want_code = overlap ? SEC_EOVERLAP_CLEARED : SEC_OK;
    EXPECT_EQ(memcpy_s(arena.At(kDest), kDestMax, arena.At(src), kCount), want_code);
    EXPECT_TRUE(testkit::SameImage(want, arena.Bytes()));
  }
}

// The accepted path is one memcpy call, a clearing refusal one memset call.
TEST(MemcpySTest, CallsTheCLibraryOncePerCopyOrClear) {
  SKIP_UNLESS_LIBC_CALLS_COUNTED();
  Arena arena;
  auto copy = testkit::CountLibcCalls([&] { EXPECT_EQ(memcpy_s(arena.At(0), 8, arena.At(64), 8), SEC_OK); });
  EXPECT_EQ(copy.memcpyCalls, 1u);
  EXPECT_EQ(copy.memsetCalls, 0u);
  auto clear =
      testkit::CountLibcCalls([&] { EXPECT_EQ(memcpy_s(arena.At(0), 8, arena.At(64), 9), SEC_ERANGE_CLEARED); });
  EXPECT_EQ(clear.memcpyCalls, 0u);
  EXPECT_EQ(clear.memsetCalls, 1u);
}

}  // namespace
