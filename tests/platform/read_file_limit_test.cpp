// ReadFile at its length limit, built with a small limit in place of
// UINT32_MAX: the longest contents are read, one byte more is refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/readfile/read_file.h"
#include "testkit/test_util.h"

namespace {

static_assert(COMM_READFILE_MAX_LEN == 64);

TEST(ReadFileLimit, LongestContentsAreReadOneMoreByteIsRefused) {
  const testkit::TempDir tmp;
  ASSERT_TRUE(tmp.made());
  const std::string path = tmp.path() + "/f";
  for (const size_t size : {63, 64, 65}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(testkit::WriteFile(path, std::string(size, 'x')));
    uint32_t len = 0;
    errno = 0;
    char* const p = ReadFile(path.c_str(), &len);
    if (size <= 64) {
      ASSERT_NE(p, nullptr) << std::strerror(errno);
      EXPECT_EQ(len, size);
      EXPECT_EQ(std::string(p, len), std::string(size, 'x'));
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(errno, EFBIG);
      EXPECT_EQ(len, 0u);
    }
    std::free(p);
  }
}

}  // namespace
