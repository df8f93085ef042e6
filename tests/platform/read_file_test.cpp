// Tests of ReadFile: whole contents, terminator, refusals, short and interrupted reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/readfile/read_file.h"
#include "testkit/test_util.h"

namespace {

// Short and interrupted reads on demand: the library's read resolves to
// this definition.
thread_local bool choppy = false;
thread_local int readCalls = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  if (choppy) {
    if (++readCalls % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    if (count > 7) count = 7;
  }
  return syscall(SYS_read, fd, buf, count);
}

namespace {

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.made()); }
  void TearDown() override { choppy = false; }
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
  }
  // Reads path; on success checks the terminator and returns the contents.
  static bool Read(const std::string& path, std::string* out, int* err) {
    uint32_t len = 12345;
    errno = 0;
    char* p = ReadFile(path.c_str(), &len);
    *err = errno;
    if (p == nullptr) {
      EXPECT_EQ(len, 12345u) << "length left alone on failure";
      return false;
    }
    EXPECT_EQ(p[len], '\0');
    out->assign(p, len);
    std::free(p);
    return true;
  }

  const testkit::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST_F(ReadFileTest, ReadsWholeContentsWithZeroBytesAndATerminator) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  for (const std::string& data : {std::string(), std::string("x"), std::string("a\0b\0", 4), big}) {
    SCOPED_TRACE(data.size());
    std::string got;
    int err;
    ASSERT_TRUE(Read(Make("f", data), &got, &err));
    EXPECT_EQ(got, data);
  }
}

TEST_F(ReadFileTest, ShortAndInterruptedReadsStillReadEverything) {
  const std::string data = "a file of more than seven bytes, read seven at a time";
  const std::string path = Make("f", data);
  choppy = true;
  readCalls = 0;
  std::string got;
  int err;
  ASSERT_TRUE(Read(path, &got, &err));
  choppy = false;
  EXPECT_EQ(got, data);
  EXPECT_GT(readCalls, 2 * static_cast<int>(data.size() / 7));
}

// Files that report size 0 but hold data are read to their end.
TEST_F(ReadFileTest, ReadsFilesWhoseSizeIsUnknown) {
  std::string got;
  int err;
  ASSERT_TRUE(Read("/proc/self/status", &got, &err));
  EXPECT_NE(got.find("Name:"), std::string::npos);
  EXPECT_EQ(got.back(), '\n');
}

TEST_F(ReadFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(Make("target", "data").c_str(), link.c_str()), 0);
  const std::string sock = dir_ + "/sock";
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Row {
    std::string path;
    int err;
  } rows[] = {{fifo, EINVAL}, {dir_, EINVAL}, {"/dev/null", EINVAL},
              {link, ELOOP},  {sock, ENXIO},  {dir_ + "/missing", ENOENT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::string got;
    int err;
    EXPECT_FALSE(Read(row.path, &got, &err));
    EXPECT_EQ(err, row.err);
  }
  close(s);
}

// A length the 32-bit count cannot report is refused before anything is
// read (the file is sparse, so this costs nothing).
TEST_F(ReadFileTest, RefusesFilesLongerThanUint32Max) {
  for (off_t size : {static_cast<off_t>(UINT32_MAX) + 1, static_cast<off_t>(5) << 30}) {
    const std::string path = Make("big", "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    std::string got;
    int err;
    EXPECT_FALSE(Read(path, &got, &err));
    EXPECT_EQ(err, EFBIG);
  }
}

TEST_F(ReadFileTest, NullArguments) {
  uint32_t len = 0;
  errno = 0;
  EXPECT_EQ(ReadFile(nullptr, &len), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadFile(Make("f", "x").c_str(), nullptr), nullptr);
}

}  // namespace
