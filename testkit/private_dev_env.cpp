// Enters the private /dev before the first test of the executable that links this.
#include <gtest/gtest.h>

#include "testkit/private_dev.h"

namespace testkit {
namespace {

// Environments set up before any test runs, on the main thread, while the
// process has started no thread of its own: the one moment at which a
// normal user can still get a user namespace. The tests' own calls of
// EnterPrivateDev then only empty the two folders (and skip with the reason
// when entering failed). /dev is covered, so that tests can make siblings
// of the data folder.
class PrivateDevEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { static_cast<void>(EnterPrivateDev(/*coverDev=*/true)); }
};

// Registered before main, as gtest_main leaves no other place to do it.
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateDevEnvironment);

}  // namespace
}  // namespace testkit
