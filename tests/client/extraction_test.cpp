// Tests of GetCommunicationMessage: the decision table, inline and file data, the path test.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/log_capture.h"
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

// File replies: the test process gets its own /dev.
class GetCommunicationMessageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testkit::PrivateDev();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // A file reply naming path, which runs on from path into buffer when it
  // is longer than the path field, as the record's texts may.
  static std::unique_ptr<CommunicationMessage> FileReply(const std::string& path) {
    auto m = NewRecord();
    m->isSendData = DATA_SEND;
    m->transmissionMode = TRANS_BY_FILE;
    char* const at = reinterpret_cast<char*>(m.get()) + offsetof(CommunicationMessage, path);
    SetText(at, sizeof *m - offsetof(CommunicationMessage, path), path);
    return m;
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

// The file is read through the checked folder's descriptor in /proc. Where
// that leads nowhere, or somewhere else than the folder held, the path is
// refused and the file stays; nothing outside is read.
TEST_F(GetCommunicationMessageFile, WithoutATrustworthyProcThePathIsRefused) {
  const testkit::TempDir outside("/dev/outside");
  ASSERT_TRUE(outside.made());
  ASSERT_TRUE(testkit::WriteFile("/dev/outside/x", "outside"));
  for (const bool lying : {false, true}) {
    SCOPED_TRACE(lying ? "/proc's links lead outside" : "no /proc");
    ASSERT_TRUE(testkit::WriteFile("/dev/communication/x", "data"));
    if (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID, "mode=0755") != 0)
      GTEST_SKIP() << "cannot cover /proc: " << std::strerror(errno);
    if (lying) {
      EXPECT_EQ(mkdir("/proc/self", 0755), 0);
      EXPECT_EQ(mkdir("/proc/self/fd", 0755), 0);
      for (int fd = 0; fd < 1024; ++fd) symlink("/dev/outside", ("/proc/self/fd/" + std::to_string(fd)).c_str());
    }
    std::string bytes;
    const int r = Extract(*FileReply("/dev/communication/x"), 16, &bytes);
    ASSERT_EQ(umount2("/proc", MNT_DETACH), 0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(bytes, Expect("", 16));
    EXPECT_EQ(Logged(), (Lines{{3, "IsPathValid: the path is (/dev/communication/x)\n"},
                               {6, "GetDataFromFile:the path is not valid\n"}}));
    EXPECT_TRUE(Exists("/dev/communication/x"));
    EXPECT_EQ(testkit::ReadWhole("/dev/outside/x"), "outside");
  }
}

// Short of descriptors: a folder of the path that cannot be opened refuses
// the path, says why, and leaves the file; a file that only ReadFile cannot
// open is consumed as any unreadable one.
TEST_F(GetCommunicationMessageFile, ShortOfDescriptors) {
  ASSERT_EQ(mkdir("/dev/communication/sub", 0755), 0);
  const std::string cause =
      std::string("IsPathValid: cannot open a folder of the path, the err is ") + std::strerror(EMFILE) + "\n";
  const std::string notValid = "GetDataFromFile:the path is not valid\n";
  const std::string readFail = "GetDataFromFile:get the revc_data fail\n";
  struct Row {
    int line;
    int free;  // descriptors left free for the call
    std::string path;
    int result;
    Lines after;  // what is logged after the path line
    bool left;    // whether the file is still there
    // clang-format off
  } rows[] = {
      {__LINE__, 0, "/dev/communication/x", -1, {{6, cause}, {6, notValid}}, true},
      {__LINE__, 1, "/dev/communication/sub/x", -1, {{6, cause}, {6, notValid}}, true},
      {__LINE__, 1, "/dev/communication/x", -1, {{6, readFail}}, false},
      {__LINE__, 2, "/dev/communication/sub/x", 4, {{3, "GetDataFromFile: the recvData is data, the length is 4\n"}},
       false},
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
    Lines want{{3, "IsPathValid: the path is (" + row.path + ")\n"}};
    want.insert(want.end(), row.after.begin(), row.after.end());
    EXPECT_EQ(Logged(), want);
    EXPECT_EQ(Exists(row.path), row.left);
    unlink(row.path.c_str());
  }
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
