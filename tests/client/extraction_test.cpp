// Tests of GetCommunicationMessage: the decision table, inline and file data, the path test.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/log_capture.h"
#include "testkit/syscall_seam.h"
#include "testkit/test_util.h"

namespace {

using testkit::Exists;
using testkit::kCanary;
using testkit::kModeError;
using testkit::kSendTypeError;
using testkit::NewRecord;
using testkit::SetText;
using Lines = std::vector<std::pair<int, std::string>>;

// Every captured line, as (priority, text), all with the common tag.
Lines Logged() {
  Lines out;
  for (auto& l : testkit::TakeLog()) {
    EXPECT_EQ(l.tag, "COMMUNICATION_COMMON") << l.text;
    out.emplace_back(l.prio, l.text);
  }
  return out;
}

// Runs one extraction into a buffer of bufferLen bytes followed by 8 guard
// bytes, all canaries at first. Returns the result; *bytes gets all of it.
int Extract(const CommunicationMessage& m, int bufferLen, std::string* bytes) {
  std::string buf(static_cast<size_t>(bufferLen) + 8, kCanary);
  testkit::ClearLog();
  const int r = GetCommunicationMessage(&m, buf.data(), bufferLen);
  *bytes = buf;
  return r;
}

// What the buffer should hold: written at the start, canaries behind.
std::string Expect(const std::string& written, int bufferLen) {
  return written + std::string(static_cast<size_t>(bufferLen) + 8 - written.size(), kCanary);
}

TEST(GetCommunicationMessage, DecisionTableWithoutFiles) {
  const std::string longText(40, 'x');
  struct Row {
    int line, isSendData, mode;
    std::string text;
    int bufferLen, result;
    std::string written;
    Lines log;
    // clang-format off
  } rows[] = {
      {__LINE__, NO_DATA_SEND, TRANS_BY_BUFFER, "abc", 16, 0, "", {{3, "GetCommunicationMessage: there is no data return\n"}}},
      {__LINE__, NO_DATA_SEND, 77, "abc", 16, 0, "", {{3, "GetCommunicationMessage: there is no data return\n"}}},
      {__LINE__, DATA_SEND, TRANS_BY_BUFFER, "hello", 16, 5, "hello", {}},
      {__LINE__, DATA_SEND, TRANS_BY_BUFFER, "", 16, 0, "", {}},
      {__LINE__, DATA_SEND, TRANS_BY_BUFFER, "hello world", 11, 11, "hello world", {}},
      {__LINE__, DATA_SEND, TRANS_BY_BUFFER, "hello world", 5, 5, "hello", {}},
      {__LINE__, DATA_SEND, TRANS_BY_BUFFER, longText, 1, 1, "x", {}},
      {__LINE__, DATA_SEND, 3, "hello", 64, -1, kModeError,
       {{6, "GetTransData: the transmissionMode = 3 type error\n"}}},
      {__LINE__, DATA_SEND, 0, "hello", 37, -1, kModeError, {{6, "GetTransData: the transmissionMode = 0 type error\n"}}},
      {__LINE__, DATA_SEND, -1, "hello", 16, -1, kModeError.substr(0, 16),
       {{6, "GetTransData: the transmissionMode = -1 type error\n"}}},
      {__LINE__, 0, TRANS_BY_BUFFER, "hello", 43, -1, kSendTypeError,
       {{6, "GetCommunicationMessage: isSendData 0 invalid\n"}}},
      {__LINE__, 0, 0, "", 64, -1, kSendTypeError, {{6, "GetCommunicationMessage: isSendData 0 invalid\n"}}},
      {__LINE__, 0, 0, "", 10, -1, kSendTypeError.substr(0, 10), {{6, "GetCommunicationMessage: isSendData 0 invalid\n"}}},
      {__LINE__, 3, TRANS_BY_BUFFER, "hello", 64, -1, kSendTypeError,
       {{6, "GetCommunicationMessage: isSendData 3 invalid\n"}}},
      {__LINE__, -7, TRANS_BY_BUFFER, "hello", 1, -1, "C", {{6, "GetCommunicationMessage: isSendData -7 invalid\n"}}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    auto m = NewRecord();
    m->isSendData = row.isSendData;
    m->transmissionMode = row.mode;
    m->ret = COMM_RET_OK;
    SetText(m->buffer, sizeof m->buffer, row.text);
    std::string bytes;
    EXPECT_EQ(Extract(*m, row.bufferLen, &bytes), row.result);
    EXPECT_EQ(bytes, Expect(row.written, row.bufferLen));
    EXPECT_EQ(Logged(), row.log);
  }
}

TEST(GetCommunicationMessage, InvalidParametersWriteNothing) {
  auto m = NewRecord();
  m->isSendData = DATA_SEND;
  m->transmissionMode = TRANS_BY_BUFFER;
  SetText(m->buffer, sizeof m->buffer, "hello");
  char buf[8];
  std::memset(buf, kCanary, sizeof buf);
  struct Row {
    const CommunicationMessage* msg;
    char* buffer;
    int len;
  } rows[] = {{nullptr, buf, 8}, {m.get(), nullptr, 8}, {m.get(), buf, 0}, {m.get(), buf, -1}};
  for (const auto& row : rows) {
    testkit::ClearLog();
    EXPECT_EQ(GetCommunicationMessage(row.msg, row.buffer, row.len), -1);
    EXPECT_EQ(Logged(),
              (Lines{{6, "GetCommunicationMessage: parameters invalid, bufferLen " + std::to_string(row.len) + "\n"}}));
  }
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, kCanary));
}

// An inline text without a terminator is taken up to the record's last byte
// and no further (ASan watches the exactly sized heap record).
TEST(GetCommunicationMessage, UnterminatedInlineTextEndsAtTheRecordsEnd) {
  auto m = NewRecord();
  m->isSendData = DATA_SEND;
  m->transmissionMode = TRANS_BY_BUFFER;
  std::memset(m->buffer, 'b', sizeof m->buffer);
  std::string bytes;
  EXPECT_EQ(Extract(*m, 10000, &bytes), static_cast<int>(sizeof m->buffer));
  EXPECT_EQ(bytes, Expect(std::string(sizeof m->buffer, 'b'), 10000));
}

// The one refusal a valid size allows: the caller's buffer overlaps the
// record's text. memcpy_s clears the caller's buffer.
TEST(GetCommunicationMessage, OverlappingCallerBufferIsRefused) {
  auto m = NewRecord();
  m->isSendData = DATA_SEND;
  m->transmissionMode = TRANS_BY_BUFFER;
  SetText(m->buffer, sizeof m->buffer, "abcdefgh");
  testkit::ClearLog();
  EXPECT_EQ(GetCommunicationMessage(m.get(), m->buffer + 1, 4), -1);
  EXPECT_EQ(Logged(), (Lines{{6, "GetDataFromBuff: memcpy_s fail, rc = 182\n"}}));
  EXPECT_EQ(std::string(m->buffer, 6), std::string("a\0\0\0\0f", 6));
}

// A file reply naming path, which runs on from path into buffer when it is
// longer than the path field, as the record's texts may.
std::unique_ptr<CommunicationMessage> FileReply(const std::string& path) {
  auto m = NewRecord();
  m->isSendData = DATA_SEND;
  m->transmissionMode = TRANS_BY_FILE;
  char* const at = reinterpret_cast<char*>(m.get()) + offsetof(CommunicationMessage, path);
  SetText(at, sizeof *m - offsetof(CommunicationMessage, path), path);
  return m;
}

// What the file reply for path gave: its result, the 16-byte buffer (and
// its guards), the lines logged and whether the file is still there.
struct Outcome {
  int result;
  std::string bytes;
  Lines log;
  bool left;
};
Outcome Consume(const std::string& path) {
  Outcome o;
  o.result = Extract(*FileReply(path), 16, &o.bytes);
  o.log = Logged();
  o.left = Exists(path);
  return o;
}

// The lines of a file reply's failures.
std::string PathLine(const std::string& path) { return "IsPathValid: the path is (" + path + ")\n"; }
const std::string kNotValid = "GetDataFromFile:the path is not valid\n";
const std::string kReadFail = "GetDataFromFile:get the revc_data fail\n";
// Why a descriptor could not be had, for a folder of the path, the
// thread's descriptor folder in /proc, or the read.
std::string FolderCause(int err) {
  return std::string("IsPathValid: cannot open a folder of the path, the err is ") + std::strerror(err) + "\n";
}
std::string FdDirCause(int err) {
  return std::string("NameThroughFolder: cannot open the thread's descriptor folder, the err is ") +
         std::strerror(err) + "\n";
}
std::string ReadCause(int err) {
  return std::string("GetDataFromFile: cannot read the file, the err is ") + std::strerror(err) + "\n";
}

// A file system mounted for one test and detached when it ends; with make,
// its folder is made first and removed afterwards.
class TestMount {
 public:
  TestMount(std::string path, const char* source, const char* type, unsigned long flags, bool make)
      : path_(std::move(path)), made_(make && mkdir(path_.c_str(), 0755) == 0) {
    if (make && !made_) {
      why_ = "mkdir " + path_ + ": " + std::strerror(errno);
    } else if (mount(source, path_.c_str(), type, flags, type != nullptr ? "mode=0755" : nullptr) != 0) {
      why_ = "mount on " + path_ + ": " + std::strerror(errno);
    }
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount() {
    if (why_.empty()) umount2(path_.c_str(), MNT_DETACH);
    if (made_) rmdir(path_.c_str());
  }
  // Empty when mounted, else why not.
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool made_;
  std::string why_;
};

// The calling thread without the power to pass over file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) in its effective set, until the
// end of the scope. Capabilities belong to a thread: the others keep theirs.
class WithoutDacOverride {
 public:
  WithoutDacOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, less) == 0;
  }
  WithoutDacOverride(const WithoutDacOverride&) = delete;
  WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;
  ~WithoutDacOverride() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  bool dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// File replies: the test process gets its own /dev.
class GetCommunicationMessageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testkit::PrivateDev();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(GetCommunicationMessageFile, DataWithZeroBytesIsCopiedWholeAndTheFileDeleted) {
  const std::string path = "/dev/communication/data1";
  const std::string data("data\0with\0zeros", 15);
  ASSERT_TRUE(testkit::WriteFile(path, data));
  std::string bytes;
  EXPECT_EQ(Extract(*FileReply(path), 64, &bytes), 15);
  EXPECT_EQ(bytes, Expect(data, 64));
  EXPECT_EQ(Logged(), (Lines{{3, "IsPathValid: the path is (/dev/communication/data1)\n"},
                             {3, "GetDataFromFile: the recvData is data, the length is 4\n"}}));
  EXPECT_FALSE(Exists(path));
}

TEST_F(GetCommunicationMessageFile, DataMustBeShorterThanTheBuffer) {
  const std::string path = "/dev/communication/f";
  for (int len : {31, 32, 33}) {
    SCOPED_TRACE(len);
    const std::string data(static_cast<size_t>(len), 'd');
    ASSERT_TRUE(testkit::WriteFile(path, data));
    std::string bytes;
    const int r = Extract(*FileReply(path), 32, &bytes);
    const auto log = Logged();
    ASSERT_FALSE(log.empty());
    if (len < 32) {
      EXPECT_EQ(r, len);
      EXPECT_EQ(bytes, Expect(data, 32));
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(bytes, Expect("", 32));
      EXPECT_EQ(log.back(), std::make_pair(6, "GetDataFromFile: recvLen invalid, recvData is " + data));
    }
    EXPECT_FALSE(Exists(path)) << "consumed even when refused";
  }
}

TEST_F(GetCommunicationMessageFile, NoDataSendLeavesANamedFileAlone) {
  const std::string path = "/dev/communication/keep";
  ASSERT_TRUE(testkit::WriteFile(path, "data"));
  auto m = FileReply(path);
  m->isSendData = NO_DATA_SEND;
  std::string bytes;
  EXPECT_EQ(Extract(*m, 16, &bytes), 0);
  EXPECT_EQ(bytes, Expect("", 16));
  EXPECT_TRUE(Exists(path));
}

// Paths outside the data directory are refused before anything is read or
// deleted; the file they name stays.
TEST_F(GetCommunicationMessageFile, PathTest) {
  const testkit::TempDir other("/dev/communication_other");
  ASSERT_TRUE(other.made());
  ASSERT_EQ(mkdir("/dev/communication/sub", 0755), 0);
  struct Row {
    int line;
    std::string path;  // what the reply names
    std::string file;  // the file created for it ("" for none)
    bool valid;
    // clang-format off
  } rows[] = {
      {__LINE__, "/dev/communication/x", "/dev/communication/x", true},
      {__LINE__, "/dev/communication/sub/x", "/dev/communication/sub/x", true},
      {__LINE__, "/dev/communication/./x", "/dev/communication/x", true},
      {__LINE__, "/dev/communication//x", "/dev/communication/x", true},
      {__LINE__, "/dev/communication/..x", "/dev/communication/..x", true},
      {__LINE__, "/dev/communication/a..", "/dev/communication/a..", true},
      {__LINE__, "/dev/communication_other/x", "/dev/communication_other/x", false},
      {__LINE__, "/dev/communicationx", "/dev/communicationx", false},
      {__LINE__, "/dev/communication_/x", "/dev/communication/x", false},
      {__LINE__, "/dev/communication/../x", "/dev/x", false},
      {__LINE__, "/dev/communication/sub/../../x", "/dev/x", false},
      {__LINE__, "/dev/communication/sub/..", "", false},
      {__LINE__, "/dev/communication/..", "", false},
      {__LINE__, "/dev/communication/", "", false},
      {__LINE__, "/dev/communication/sub/", "", false},
      {__LINE__, "/dev/communication/.", "", false},
      {__LINE__, "/dev/communication/nosuch/x", "", false},
      {__LINE__, "/dev/communication", "", false},
      {__LINE__, "/dev/communicatio", "", false},
      {__LINE__, "/dev/x", "/dev/x", false},
      {__LINE__, "", "", false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    if (!row.file.empty()) {
      ASSERT_TRUE(testkit::WriteFile(row.file, "data"));
    }
    std::string bytes;
    const int r = Extract(*FileReply(row.path), 16, &bytes);
    const auto log = Logged();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::make_pair(3, "IsPathValid: the path is (" + row.path + ")\n"));
    if (row.valid) {
      EXPECT_EQ(r, 4);
      EXPECT_EQ(bytes, Expect("data", 16));
      EXPECT_FALSE(Exists(row.file));
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(bytes, Expect("", 16));
      EXPECT_EQ(log, (Lines{log.front(), {6, "GetDataFromFile:the path is not valid\n"}}));
      if (!row.file.empty()) {
        EXPECT_TRUE(Exists(row.file));
      }
      unlink(row.file.c_str());
    }
  }
}

// A name longer than a folder entry can hold refuses the path, as a folder
// or as the file, however far into the record it runs; the walk never
// copies more than a name. Up to the limit such paths are read.
TEST_F(GetCommunicationMessageFile, NamesBeyondTheNameLimitAreRefused) {
  for (const size_t n : {255, 256, 257, 258, 330, 9000}) {
    const std::string name(n, 'A');
    for (const bool folder : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (folder ? " as a folder" : " as the file"));
      const std::string path = "/dev/communication/" + name + (folder ? "/x" : "");
      const bool valid = n <= 255;
      if (valid) {
        if (folder) {
          ASSERT_EQ(mkdir(("/dev/communication/" + name).c_str(), 0755), 0);
        }
        ASSERT_TRUE(testkit::WriteFile(path, "data"));
      }
      std::string bytes;
      const int r = Extract(*FileReply(path), 16, &bytes);
      const auto log = Logged();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), std::make_pair(3, "IsPathValid: the path is (" + path + ")\n"));
      if (valid) {
        EXPECT_EQ(r, 4);
        EXPECT_EQ(bytes, Expect("data", 16));
        EXPECT_FALSE(Exists(path));
        if (folder) rmdir(("/dev/communication/" + name).c_str());
      } else {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(bytes, Expect("", 16));
        EXPECT_EQ(log, (Lines{log.front(), {6, "GetDataFromFile:the path is not valid\n"}}));
      }
    }
  }
}

// The file is read through the checked folder's descriptor in the calling
// thread's /proc folder. Where /proc is not procfs, whatever its links lead
// to, or where they lead elsewhere than the folder held, the path is
// refused and the file stays; nothing outside is read. Plain links to the
// very folder would pass a check of the folder alone, but the kernel looks
// them up by name, so a folder swapped in behind them would be read.
TEST_F(GetCommunicationMessageFile, WithoutATrustworthyProcThePathIsRefused) {
  const testkit::TempDir outside("/dev/outside");
  ASSERT_TRUE(outside.made());
  ASSERT_TRUE(testkit::WriteFile("/dev/outside/x", "outside"));
  const std::string task = "task/" + std::to_string(gettid()) + "/fd";
  struct Row {
    int line;
    std::vector<std::string> fdDirs;  // below /proc, each filled with links
    const char* target;               // where the links lead
    // clang-format off
  } rows[] = {
      {__LINE__, {}, ""},  // an empty /proc
      {__LINE__, {"self/fd", "thread-self/fd", "self/" + task}, "/dev/outside"},
      {__LINE__, {"self/fd", "thread-self/fd"}, "/dev/communication"},
      {__LINE__, {"self/fd", "self/" + task}, "/dev/communication"},  // no thread-self
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(testkit::WriteFile("/dev/communication/x", "data"));
    Outcome o;
    {
      const TestMount proc("/proc", "tmpfs", "tmpfs", MS_NOSUID, false);
      if (!proc.why().empty()) GTEST_SKIP() << "cannot cover /proc: " << proc.why();
      for (const auto& dir : row.fdDirs) {
        const std::string at = "/proc/" + dir;
        std::error_code ec;
        ASSERT_TRUE(std::filesystem::create_directories(at, ec)) << at << ": " << ec.message();
        for (int fd = 0; fd < 1024; ++fd) symlink(row.target, (at + "/" + std::to_string(fd)).c_str());
      }
      o = Consume("/dev/communication/x");
    }
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.bytes, Expect("", 16));
    EXPECT_EQ(o.log, (Lines{{3, PathLine("/dev/communication/x")}, {6, kNotValid}}));
    EXPECT_TRUE(o.left);
    EXPECT_EQ(testkit::ReadWhole("/dev/outside/x"), "outside");
  }
}

// Runs read on the calling thread while /proc/thread-self leads to the
// descriptor folder of a second thread, which holds the folder at path at
// every number from 3 on (real procfs links, through the bind of /proc at
// realProc). Empty when it ran, else why it could not.
std::string WithThreadSelfOfAnother(const std::string& path, const std::string& realProc,
                                    const std::function<void()>& read) {
  std::mutex mu;
  std::condition_variable changed;
  pid_t otherTid = 0;  // -1 when it could not get a table of its own
  bool done = false;
  std::thread other([&] {
    int fd = -1;
    if (unshare(CLONE_FILES) == 0) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int n = 3; fd >= 0 && n < 256; ++n)
      if (n != fd) dup2(fd, n);
    std::unique_lock<std::mutex> lock(mu);
    otherTid = fd >= 0 ? gettid() : -1;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  std::string why;
  {
    std::unique_lock<std::mutex> lock(mu);
    changed.wait(lock, [&] { return otherTid != 0; });
  }
  if (otherTid > 0) {
    const TestMount proc("/proc", "tmpfs", "tmpfs", MS_NOSUID, false);
    why = proc.why();
    const std::string others = realProc + "/" + std::to_string(getpid()) + "/task/" + std::to_string(otherTid);
    if (why.empty() && symlink(others.c_str(), "/proc/thread-self") != 0) why = std::strerror(errno);
    if (why.empty()) read();
  } else {
    why = "no descriptor table of its own for a second thread";
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    changed.notify_all();
  }
  other.join();
  return why;
}

// The descriptor's link must lead to the very folder held, not merely to a
// folder of the same device or of the same inode number. Here the folder
// held is the root of a tmpfs; /proc/thread-self leads to another thread's
// descriptors, which hold a folder beside the file on the same tmpfs, or
// the root of a second tmpfs, whose inode number is that of the first:
// procfs's links, which only the device and the inode tell apart.
TEST_F(GetCommunicationMessageFile, TheLinkMustLeadToTheFolderHeld) {
  ASSERT_EQ(mkdir("/dev/communication/m", 0755), 0);
  const TestMount held("/dev/communication/m", "tmpfs", "tmpfs", MS_NOSUID, false);
  const TestMount decoy("/dev/decoy", "tmpfs", "tmpfs", MS_NOSUID, true);
  const TestMount realProc("/dev/realproc", "/proc", nullptr, MS_BIND | MS_REC, true);
  for (const auto* m : {&held, &decoy, &realProc})
    if (!m->why().empty()) GTEST_SKIP() << m->why();
  struct stat heldSt {};
  struct stat decoySt {};
  ASSERT_EQ(stat("/dev/communication/m", &heldSt), 0);
  std::string sameIno = "/dev/decoy";
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(stat(sameIno.c_str(), &decoySt), 0);
    if (decoySt.st_ino == heldSt.st_ino) break;
    sameIno = "/dev/decoy/d" + std::to_string(i);
    ASSERT_EQ(mkdir(sameIno.c_str(), 0755), 0);
  }
  if (decoySt.st_ino != heldSt.st_ino)
    GTEST_SKIP() << "no folder of a new tmpfs has the inode number of another's root";
  ASSERT_NE(decoySt.st_dev, heldSt.st_dev);
  const std::string sameDev = "/dev/communication/m/beside";
  ASSERT_EQ(mkdir(sameDev.c_str(), 0755), 0);
  for (const std::string& other : {sameDev, sameIno}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(testkit::WriteFile(other + "/x", "decoy"));
    ASSERT_TRUE(testkit::WriteFile("/dev/communication/m/x", "data"));
    Outcome o{};
    const std::string why =
        WithThreadSelfOfAnother(other, "/dev/realproc", [&] { o = Consume("/dev/communication/m/x"); });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.bytes, Expect("", 16));
    EXPECT_EQ(o.log, (Lines{{3, PathLine("/dev/communication/m/x")}, {6, kNotValid}}));
    EXPECT_TRUE(o.left);
    EXPECT_EQ(testkit::ReadWhole(other + "/x"), "decoy");
  }
}

// Short of descriptors: a folder of the path, or the thread's descriptor
// folder in /proc, that cannot be opened refuses the path, says why, and
// leaves the file. The walk needs two descriptors at most and gives one
// back before the read, which needs one: at no count is a file consumed
// unread.
TEST_F(GetCommunicationMessageFile, ShortOfDescriptors) {
  ASSERT_EQ(mkdir("/dev/communication/sub", 0755), 0);
  const Lines read = {{3, "GetDataFromFile: the recvData is data, the length is 4\n"}};
  struct Row {
    int line;
    int free;  // descriptors left free for the call
    std::string path;
    int result;
    Lines after;  // what is logged after the path line
    bool left;    // whether the file is still there
    // clang-format off
  } rows[] = {
      {__LINE__, 0, "/dev/communication/x", -1, {{6, FolderCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, 0, "/dev/communication/sub/x", -1, {{6, FolderCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, 1, "/dev/communication/x", -1, {{6, FdDirCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, 1, "/dev/communication/sub/x", -1, {{6, FolderCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, 2, "/dev/communication/x", 4, read, false},
      {__LINE__, 2, "/dev/communication/sub/x", 4, read, false},
      {__LINE__, 3, "/dev/communication/x", 4, read, false},
      {__LINE__, 3, "/dev/communication/sub/x", 4, read, false},
  };
  // clang-format on
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(testkit::WriteFile(row.path, "data"));
    const auto reply = FileReply(row.path);
    std::string bytes(24, kCanary);
    std::vector<int> held;
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(testkit::OpenFds() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    for (int i = 0; i < row.free && !held.empty(); ++i) {
      close(held.back());
      held.pop_back();
    }
    testkit::ClearLog();
    const int r = GetCommunicationMessage(reply.get(), bytes.data(), 16);
    for (const int fd : held) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(r, row.result);
    Lines want{{3, PathLine(row.path)}};
    want.insert(want.end(), row.after.begin(), row.after.end());
    EXPECT_EQ(Logged(), want);
    EXPECT_EQ(Exists(row.path), row.left);
    unlink(row.path.c_str());
  }
}

// Failures of the opens, as the kernel can give them but a test cannot
// cause: a folder of the path, the thread's descriptor folder, the read.
// For want of a descriptor (EMFILE, ENFILE) each says why and leaves the
// file. Without /proc/thread-self (kernels before 3.17) the descriptor
// folder is the thread's own under /proc/self/task; no other failure is
// sent there. A read that fails otherwise consumes the file.
TEST_F(GetCommunicationMessageFile, WhenAnOpenFails) {
  const std::string path = "/dev/communication/x";
  const Lines read = {{3, "GetDataFromFile: the recvData is data, the length is 4\n"}};
  struct Row {
    int line;
    const char* prefix;  // opens of paths that begin with it fail
    int err;             // with this errno
    int result;
    Lines after;  // what is logged after the path line
    bool left;
    // clang-format off
  } rows[] = {
      {__LINE__, "/dev/communication", EMFILE, -1, {{6, FolderCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, "/dev/communication", ENFILE, -1, {{6, FolderCause(ENFILE)}, {6, kNotValid}}, true},
      {__LINE__, "/dev/communication", EACCES, -1, {{6, kNotValid}}, true},
      {__LINE__, "/proc/thread-self/fd", EMFILE, -1, {{6, FdDirCause(EMFILE)}, {6, kNotValid}}, true},
      {__LINE__, "/proc/thread-self/fd", ENFILE, -1, {{6, FdDirCause(ENFILE)}, {6, kNotValid}}, true},
      {__LINE__, "/proc/thread-self/fd", EACCES, -1, {{6, kNotValid}}, true},
      {__LINE__, "/proc/thread-self/", ENOENT, 4, read, false},
      {__LINE__, "/proc/", ENOENT, -1, {{6, kNotValid}}, true},
      {__LINE__, "/proc/thread-self/fd/", EMFILE, -1, {{6, ReadCause(EMFILE)}, {6, kReadFail}}, true},
      {__LINE__, "/proc/thread-self/fd/", ENFILE, -1, {{6, ReadCause(ENFILE)}, {6, kReadFail}}, true},
      {__LINE__, "/proc/thread-self/fd/", EACCES, -1, {{6, kReadFail}}, false},
      {__LINE__, "/proc/thread-self/fd/", EIO, -1, {{6, kReadFail}}, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ASSERT_TRUE(testkit::WriteFile(path, "data"));
    testkit::SeamPlan plan;
    plan.openPrefix = row.prefix;
    plan.openErrno = row.err;
    testkit::ArmSeam(plan);
    const Outcome o = Consume(path);
    testkit::DisarmSeam();
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(o.bytes, Expect(row.result > 0 ? "data" : "", 16));
    Lines want{{3, PathLine(path)}};
    want.insert(want.end(), row.after.begin(), row.after.end());
    EXPECT_EQ(o.log, want);
    EXPECT_EQ(o.left, row.left);
    unlink(path.c_str());
  }
}

// One file reply on the calling thread, told as text that another thread
// or process can compare: the result, what was copied, whether the file is
// left, and the /proc folder ReadFile was sent through. withoutThreadSelf
// makes /proc/thread-self missing, as before Linux 3.17.
std::string ReadOnThisThread(bool withoutThreadSelf) {
  const std::string path = "/dev/communication/x";
  if (!testkit::WriteFile(path, "data")) return "cannot write " + path;
  testkit::SeamPlan plan;
  if (withoutThreadSelf) {
    plan.openPrefix = "/proc/thread-self/";
    plan.openErrno = ENOENT;
  }
  const auto reply = FileReply(path);
  char buf[16] = {};
  testkit::ArmSeam(plan);
  const int r = GetCommunicationMessage(reply.get(), buf, sizeof buf);
  const testkit::SeamCounts counts = testkit::DisarmSeam();
  const std::string task = "/proc/self/task/" + std::to_string(gettid()) + "/fd/";
  std::string through = counts.lastOpened;  // ReadFile's, when the walk passed
  if (through.rfind("/proc/thread-self/fd/", 0) == 0) {
    through = "thread-self";
  } else if (through.rfind(task, 0) == 0) {
    through = "its task folder";
  }
  const bool left = Exists(path);
  unlink(path.c_str());
  return std::to_string(r) + " " + std::string(buf, r > 0 ? static_cast<size_t>(r) : 0) +
         (left ? " left" : " deleted") + " through " + through;
}

// A thread with a descriptor table of its own (unshare(CLONE_FILES)): the
// folder it holds is in its own table, not in the main thread's.
TEST_F(GetCommunicationMessageFile, ReadsInAThreadWithItsOwnDescriptorTable) {
  for (const bool withoutThreadSelf : {false, true}) {
    SCOPED_TRACE(withoutThreadSelf ? "without thread-self" : "with thread-self");
    std::string told;
    int err = 0;
    std::thread t([&] {
      if (unshare(CLONE_FILES) == 0) {
        told = ReadOnThisThread(withoutThreadSelf);
      } else {
        err = errno;
      }
    });
    t.join();
    if (err != 0) GTEST_SKIP() << "unshare(CLONE_FILES): " << std::strerror(err);
    EXPECT_EQ(told,
              withoutThreadSelf ? "4 data deleted through its task folder" : "4 data deleted through thread-self");
  }
  testkit::ClearLog();
}

// Once the main thread has exited (pthread_exit), the thread-group leader's
// table (/proc/self/fd) is gone; the other threads still read. Run in a
// child process, whose main thread ends with the exit system call: that
// ends the calling thread alone, as pthread_exit ends it in the kernel,
// without pthread_exit's unwinding through the test's frames, which gtest
// would catch.
TEST_F(GetCommunicationMessageFile, ReadsAfterTheMainThreadHasExited) {
  comm::UniqueFd in, out;
  ASSERT_TRUE(comm::Pipe(&in, &out));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static int report;
    report = out.get();
    pthread_t worker;
    const auto work = [](void*) -> void* {
      // The leader's descriptors leave /proc once it has exited.
      const std::string leaders = "/proc/self/fd/" + std::to_string(report);
      for (int i = 0; i < 10000 && Exists(leaders); ++i) usleep(1000);
      std::string told = "the main thread is still there";
      if (!Exists(leaders)) told = ReadOnThisThread(false) + "\n" + ReadOnThisThread(true);
      _exit(write(report, told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 1);
    };
    if (pthread_create(&worker, nullptr, work, nullptr) != 0) _exit(2);
    syscall(SYS_exit, 0);
  }
  out.reset();
  std::string told;
  char buf[256];
  for (ssize_t n; (n = read(in.get(), buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(told, "4 data deleted through thread-self\n4 data deleted through its task folder");
}

// A last component that cannot be looked up (here in a folder the client
// may open but not search) refuses the path, as a folder that cannot be
// opened does: nothing is read, nothing deleted.
TEST_F(GetCommunicationMessageFile, ALastComponentThatCannotBeLookedUpRefusesThePath) {
  const std::string path = "/dev/communication/locked/x";
  ASSERT_EQ(mkdir("/dev/communication/locked", 0755), 0);
  ASSERT_TRUE(testkit::WriteFile(path, "data"));
  ASSERT_EQ(chmod("/dev/communication/locked", 0600), 0);
  Outcome o;
  {
    const WithoutDacOverride plain;
    if (!plain.dropped()) GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE: " << std::strerror(errno);
    o = Consume(path);
  }
  o.left = Exists(path);  // which only a thread that may search the folder can tell
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.bytes, Expect("", 16));
  EXPECT_EQ(o.log, (Lines{{3, PathLine(path)}, {6, kNotValid}}));
  EXPECT_TRUE(o.left);
}

// A path with no terminator before the record's end is refused, and reading
// it stops at the record's last byte.
TEST_F(GetCommunicationMessageFile, UnterminatedPathIsRefused) {
  auto m = FileReply("");
  const std::string prefix = "/dev/communication/";
  std::memset(m->path, 'a', sizeof m->path + sizeof m->buffer);
  std::memcpy(m->path, prefix.data(), prefix.size());
  std::string bytes;
  EXPECT_EQ(Extract(*m, 16, &bytes), -1);
  const auto log = Logged();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].second.size(),
            std::string("IsPathValid: the path is ()\n").size() + sizeof m->path + sizeof m->buffer);
  EXPECT_EQ(log[1], std::make_pair(6, std::string("GetDataFromFile:the path is not valid\n")));
}

// ReadFile refusals: the entry is still deleted, and nothing blocks.
TEST_F(GetCommunicationMessageFile, UnreadableEntriesAreDeletedAnyway) {
  ASSERT_EQ(mkfifo("/dev/communication/fifo", 0644), 0);
  for (const std::string path : {"/dev/communication/fifo", "/dev/communication/missing"}) {
    SCOPED_TRACE(path);
    std::string bytes;
    EXPECT_EQ(Extract(*FileReply(path), 16, &bytes), -1);
    EXPECT_EQ(bytes, Expect("", 16));
    EXPECT_EQ(Logged(), (Lines{{3, "IsPathValid: the path is (" + path + ")\n"},
                               {6, "GetDataFromFile:get the revc_data fail\n"}}));
    EXPECT_FALSE(Exists(path));
  }
}

// No symbolic link below the data directory, as a folder or as the file
// itself, wherever it points: the path is refused before anything is read,
// and both the link and what it reaches stay as they were.
TEST_F(GetCommunicationMessageFile, SymbolicLinksAreRefused) {
  const testkit::TempDir outside("/dev/outside");
  ASSERT_TRUE(outside.made());
  ASSERT_TRUE(testkit::WriteFile("/dev/outside/precious", "precious"));
  ASSERT_TRUE(testkit::WriteFile("/dev/precious", "precious"));
  ASSERT_EQ(mkdir("/dev/communication/inner", 0755), 0);
  ASSERT_TRUE(testkit::WriteFile("/dev/communication/inner/precious", "precious"));
  struct Link {
    const char* name;  // below /dev/communication
    const char* target;
  } links[] = {{"root", "/"},           {"up", ".."},        {"sibling", "/dev/outside"},      {"chain", "hop"},
               {"hop", "/dev/outside"}, {"inside", "inner"}, {"last", "/dev/outside/precious"}};
  for (const auto& l : links) ASSERT_EQ(symlink(l.target, (std::string("/dev/communication/") + l.name).c_str()), 0);

  struct Row {
    int line;
    std::string path;     // what the reply names
    std::string reached;  // the file the link leads to
    // clang-format off
  } rows[] = {
      {__LINE__, "/dev/communication/root/dev/outside/precious", "/dev/outside/precious"},
      {__LINE__, "/dev/communication/up/precious", "/dev/precious"},
      {__LINE__, "/dev/communication/sibling/precious", "/dev/outside/precious"},
      {__LINE__, "/dev/communication/chain/precious", "/dev/outside/precious"},
      {__LINE__, "/dev/communication/inside/precious", "/dev/communication/inner/precious"},
      {__LINE__, "/dev/communication/last", "/dev/outside/precious"},
      {__LINE__, "/dev/communication/inner/../last", "/dev/outside/precious"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    std::string bytes;
    EXPECT_EQ(Extract(*FileReply(row.path), 16, &bytes), -1);
    EXPECT_EQ(bytes, Expect("", 16));
    EXPECT_EQ(Logged(), (Lines{{3, "IsPathValid: the path is (" + row.path + ")\n"},
                               {6, "GetDataFromFile:the path is not valid\n"}}));
    EXPECT_EQ(testkit::ReadWhole(row.reached), "precious");
  }
  for (const auto& l : links) {
    char target[64] = {};
    EXPECT_EQ(readlink((std::string("/dev/communication/") + l.name).c_str(), target, sizeof target - 1),
              static_cast<ssize_t>(strlen(l.target)))
        << l.name;
    EXPECT_STREQ(target, l.target);
  }
  unlink("/dev/precious");
}

}  // namespace
