// A GoogleTest program whose tests pass, skip or fail as COMM_WHOLE_CASE
// says, for the test of cmake/gtest-whole.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Case() {
  const char* c = std::getenv("COMM_WHOLE_CASE");
  return c != nullptr ? c : "";
}

// skip: both tests skip, for two reasons. some: one passes, one skips.
// fail: one fails, one skips. silent: both skip with no reason given.
TEST(GtestWhole, First) {
  const std::string c = Case();
  if (c == "skip") GTEST_SKIP() << "no private /dev here: a reason";
  if (c == "silent") GTEST_SKIP();
  if (c == "fail") FAIL() << "a failure";
}

TEST(GtestWhole, Second) {
  const std::string c = Case();
  if (c == "silent") GTEST_SKIP();
  GTEST_SKIP() << (c == "skip" ? "another reason" : "no private /dev here: a reason");
}

}  // namespace
