// The folder check and the read of a data file cannot be raced apart: while
// extractions run, a thread keeps swapping a folder of the path for a link
// to a folder outside the data folder, which holds files of the same names.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "testkit/log_capture.h"
#include "testkit/test_util.h"

namespace {

using testkit::WriteFile;

// renameat2's flag that swaps two entries atomically (linux/fs.h), so that
// the path's folder is always either the real one or the link.
constexpr unsigned kRenameExchange = 1u << 1;
constexpr char kInside[] = "inside";
constexpr char kOutside[] = "OUTSIDE";
constexpr int kReaders = 2;
constexpr auto kRaceTime = std::chrono::milliseconds(1500);

bool Exchange(const std::string& a, const std::string& b) {
  return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), kRenameExchange) == 0;
}

struct Case {
  const char* what;
  std::string swapped;  // the folder that turns into a link and back
  std::string below;    // the folders between it and the file ("" or "b/")
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PathRace : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string why = testkit::PrivateDev();
    if (!why.empty()) GTEST_SKIP() << why;
    testkit::SetLogStoring(false);
  }
  void TearDown() override { testkit::SetLogStoring(true); }
};

TEST_P(PathRace, NoCallReadsOrOpensWhatLiesOutside) {
  const Case& c = GetParam();
  const testkit::TempDir outside("/dev/outside");
  ASSERT_TRUE(outside.made());
  ASSERT_EQ(mkdir("/dev/communication/a", 0755), 0);
  ASSERT_EQ(mkdir(c.swapped.c_str(), 0755), 0);
  if (!c.below.empty()) {
    ASSERT_EQ(mkdir((c.swapped + "/" + c.below).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(("/dev/outside/" + c.below).c_str(), 0755), 0);
  }
  for (int i = 0; i < kReaders; ++i)
    ASSERT_TRUE(WriteFile("/dev/outside/" + c.below + "f" + std::to_string(i), kOutside));
  const std::string spare = c.swapped + ".link";
  ASSERT_EQ(symlink("/dev/outside", spare.c_str()), 0);
  // The folder that holds the files, held open so that the readers can put
  // their file back whichever name it has at the moment.
  const comm::UniqueFd leaf(open((c.swapped + "/" + c.below).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(leaf.get(), 0);
  const std::string leafPath = "/proc/self/fd/" + std::to_string(leaf.get()) + "/";

  const comm::UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(inotify_add_watch(watch.get(), ("/dev/outside/" + c.below).c_str(), IN_OPEN), 0);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0}, gotInside{0}, refused{0}, leaked{0};
  std::thread swapper([&] {
    while (!stop) swaps += Exchange(c.swapped, spare) ? 1 : 0;
  });
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      const std::string name = "f" + std::to_string(i);
      auto m = testkit::NewRecord();
      m->isSendData = DATA_SEND;
      m->transmissionMode = TRANS_BY_FILE;
      testkit::SetText(m->path, sizeof m->path, c.swapped + "/" + c.below + name);
      char buf[32];
      while (!stop) {
        if (!WriteFile(leafPath + name, kInside)) continue;
        std::memset(buf, 0, sizeof buf);
        const int r = GetCommunicationMessage(m.get(), buf, sizeof buf);
        if (r < 0) {
          ++refused;
        } else if (std::string(buf, static_cast<size_t>(r)) == kInside) {
          ++gotInside;
        } else {
          ++leaked;
        }
      }
    });
  }
  std::this_thread::sleep_for(kRaceTime);
  stop = true;
  swapper.join();
  for (auto& t : readers) t.join();

  long opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch.get(), events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) ++opens;
      at += static_cast<ssize_t>(sizeof *e + e->len);
    }
  }
  RecordProperty("swaps", std::to_string(swaps));
  EXPECT_EQ(leaked, 0) << "calls that returned outside data";
  EXPECT_EQ(opens, 0) << "opens of the outside files";
  // The race ran both ways: reads through the real folder, refusals of the link.
  EXPECT_GT(gotInside, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(swaps, 0);
  for (int i = 0; i < kReaders; ++i)
    EXPECT_EQ(testkit::ReadWhole("/dev/outside/" + c.below + "f" + std::to_string(i)), kOutside);
}

INSTANTIATE_TEST_SUITE_P(Levels, PathRace,
                         ::testing::Values(Case{"top", "/dev/communication/d", ""},
                                           Case{"deeper", "/dev/communication/a/d", ""},
                                           Case{"above", "/dev/communication/d", "b/"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
