// memcpy_sOptTc: memcpy_s answers up to SEC_MEM_MAX_LEN, no limit above.
#include <gtest/gtest.h>

#include "testkit/safe_mem_support.h"

namespace {

using testkit::Arena;
using testkit::Effect;
using testkit::kNull;

constexpr size_t kAbove = SEC_MEM_MAX_LEN + 1;

// The common cases, with the rows whose destMax lies above the limit
// replaced: there an acceptable copy goes ahead and every fault gives
// SEC_ERANGE with nothing written.
TEST(MemcpySOptTcTest, CaseTable) {
  std::vector<testkit::CopyCase> cases;
  for (const auto& c : testkit::CommonCopyCases()) {
    if (c.destMax <= SEC_MEM_MAX_LEN) cases.push_back(c);
  }
  const std::vector<testkit::CopyCase> above = {
      {__LINE__, 64, kAbove, 256, 16, SEC_OK, Effect::kCopy},
      {__LINE__, 64, SIZE_MAX, 256, 64, SEC_OK, Effect::kCopy},
      {__LINE__, 64, SIZE_MAX, 400, 300, SEC_OK, Effect::kCopy},
      {__LINE__, 64, kAbove, kNull, 16, SEC_ERANGE, Effect::kNone},  // not cleared
      {__LINE__, kNull, kAbove, 256, 16, SEC_ERANGE, Effect::kNone},
      {__LINE__, 64, kAbove, 256, 0, SEC_ERANGE, Effect::kNone},
      {__LINE__, 64, kAbove, 64, 16, SEC_ERANGE, Effect::kNone},  // src == dest
      {__LINE__, 64, kAbove, 70, 16, SEC_ERANGE, Effect::kNone},  // overlap
      {__LINE__, 64, kAbove, 256, kAbove + 1, SEC_ERANGE, Effect::kNone},
      // ranges running past the top of the address space count as overlapping
      {__LINE__, 64, SIZE_MAX, 256, SIZE_MAX, SEC_ERANGE, Effect::kNone},
      {__LINE__, 256, SIZE_MAX, 64, SIZE_MAX - 100, SEC_ERANGE, Effect::kNone},
  };
  cases.insert(cases.end(), above.begin(), above.end());
  testkit::CheckCopyCases(memcpy_sOptTc, cases);
}

TEST(MemcpySOptTcTest, SizeSweepAlignedAndMisaligned) { testkit::CheckCopySweep(memcpy_sOptTc); }

TEST(MemcpySOptTcTest, CloseAlignedPointers) { testkit::CheckCloseAlignedCopies(memcpy_sOptTc); }

TEST(MemcpySOptTcTest, SameAsMemcpySUpToTheLimit) { testkit::CheckSameAsMemcpyS(memcpy_sOptTc, SEC_MEM_MAX_LEN); }

TEST(MemcpySOptTcTest, InlineUpTo64Bytes) {
  SKIP_UNLESS_LIBC_CALLS_COUNTED();
  Arena arena;
  for (size_t n = 1; n <= 65; ++n) {
    for (size_t src : {128, 131, 136}) {
      SCOPED_TRACE(::testing::Message() << "count " << n << " src " << src);
      auto calls =
          testkit::CountLibcCalls([&] { EXPECT_EQ(memcpy_sOptTc(arena.At(8), kAbove, arena.At(src), n), SEC_OK); });
      EXPECT_EQ(calls.memcpyCalls, n <= 64 ? 0u : 1u);
      EXPECT_EQ(calls.memsetCalls, 0u);
    }
  }
}

}  // namespace
