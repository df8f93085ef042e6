// commsim's server, over its own socket paths: one reply per connection, data
// files, malformed and vanishing clients, concurrency.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "include/communication.h"
#include "platform/commsim/server.h"
#include "testkit/client_records.h"
#include "testkit/test_util.h"

// Seams: the build links this test with --wrap for getrandom, close and
// unlinkat, so that the calls of commsim's server (and of this file) come
// here first. Each passes the call on unless a test has armed it.
namespace seam {
// getrandom hands out these bytes while any are left.
std::mutex random_mu;
std::vector<unsigned char> random_bytes;
// close fails with EIO, after closing, for a descriptor open for writing
// only (commsim's data file as it is written).
std::atomic<bool> fail_write_close{false};
// Just before the next unlinkat, the file at rename_from is renamed to
// rename_to: another writer's file arriving between commsim's look at a
// name and its unlink.
std::string rename_from, rename_to;
std::atomic<bool> rename_before_unlink{false};
}  // namespace seam

extern "C" {
ssize_t __real_getrandom(void* buf, size_t size, unsigned flags);
int __real_close(int fd);
int __real_unlinkat(int dir, const char* path, int flags);

ssize_t __wrap_getrandom(void* buf, size_t size, unsigned flags) {
  {
    std::lock_guard<std::mutex> lock(seam::random_mu);
    if (seam::random_bytes.size() >= size) {
      std::memcpy(buf, seam::random_bytes.data(), size);
      seam::random_bytes.erase(seam::random_bytes.begin(), seam::random_bytes.begin() + size);
      return static_cast<ssize_t>(size);
    }
  }
  return __real_getrandom(buf, size, flags);
}

int __wrap_close(int fd) {
  const int mode = fcntl(fd, F_GETFL);
  const int r = __real_close(fd);
  if (r == 0 && mode >= 0 && (mode & O_ACCMODE) == O_WRONLY && seam::fail_write_close.load()) {
    errno = EIO;
    return -1;
  }
  return r;
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
  if (seam::rename_before_unlink.exchange(false)) rename(seam::rename_from.c_str(), seam::rename_to.c_str());
  return __real_unlinkat(dir, path, flags);
}
}

namespace commsim {
namespace {

using testkit::MakeRequest;

// Makes getrandom hand out these 64-bit values, one per data file name
// commsim draws.
void ScriptNames(std::vector<uint64_t> values) {
  std::lock_guard<std::mutex> lock(seam::random_mu);
  seam::random_bytes.clear();
  for (uint64_t v : values) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    seam::random_bytes.insert(seam::random_bytes.end(), b, b + sizeof v);
  }
}

// The data file name that commsim makes of the random value v.
std::string NameOf(uint64_t v) {
  char name[32];
  std::snprintf(name, sizeof name, "commsim-%016llx", static_cast<unsigned long long>(v));
  return name;
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until end of stream; the simulator closes after its one reply.
std::string ReadAll(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CommsimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    config_.at_path = dir_ + "/at";
    config_.dci_path = dir_ + "/dci";
    config_.data_dir = dir_ + "/data";
    config_.log = nullptr;
    ASSERT_EQ(mkdir(config_.data_dir.c_str(), 0755), 0);
  }
  void TearDown() override {
    server_.reset();
    if (config_.log != nullptr) static_cast<void>(TakeLog());  // a test that stopped early
  }
  void StartWith(const std::string& table) {
    ReplyTable t;
    ASSERT_EQ(ParseReplyTable(table, "t", &t), "");
    server_ = std::make_unique<Server>(std::move(t), config_);
    ASSERT_EQ(server_->Start(), "");
  }
  // Connects and sends a whole request, in `pieces` parts; returns the
  // connection.
  static int Send(const std::string& path, const CommunicationMessage& req, int pieces = 1) {
    int fd = Connect(path);
    EXPECT_GE(fd, 0);
    const char* p = reinterpret_cast<const char*>(&req);
    size_t step = sizeof req / pieces + 1;
    for (size_t off = 0; off < sizeof req; off += step) {
      size_t n = std::min(step, sizeof req - off);
      EXPECT_EQ(send(fd, p + off, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
      if (pieces > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fd;
  }
  // Sends a whole request and returns every byte that comes back before the
  // server ends the stream; then closes.
  static std::string RoundTrip(const std::string& path, const CommunicationMessage& req, int pieces = 1) {
    const int fd = Send(path, req, pieces);
    std::string reply = ReadAll(fd);
    close(fd);
    return reply;
  }
  static CommunicationMessage AsRecord(const std::string& bytes) {
    CommunicationMessage m;
    std::memset(&m, 0, sizeof m);
    std::memcpy(&m, bytes.data(), std::min(bytes.size(), sizeof m));
    return m;
  }
  std::vector<std::string> DataFiles() const { return testkit::ListDir(config_.data_dir); }
  // The log of servers started from here on, in memory until TakeLog.
  bool CaptureLog() {
    config_.log = open_memstream(&log_text_, &log_size_);
    return config_.log != nullptr;
  }
  std::string TakeLog() {
    std::fclose(config_.log);
    config_.log = nullptr;
    std::string log(log_text_, log_size_);
    std::free(log_text_);
    log_text_ = nullptr;
    return log;
  }

  const testkit::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  ServerConfig config_;
  std::unique_ptr<Server> server_;
  char* log_text_ = nullptr;
  size_t log_size_ = 0;
};

TEST_F(CommsimServerTest, AnswersEachRequestWithOneWholeRecord) {
  StartWith("m|ATI|ok|inline|Rev 1\nm|AT+OFF|ok|none\ndiag|v|3|inline|x\n");
  struct Row {
    int line;
    bool dci;
    const char* target;
    const char* command;
    int pieces;
    int ret, is_send, mode;
    const char* data;
  } rows[] = {
      {__LINE__, false, "m", "ATI", 1, COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "Rev 1"},
      {__LINE__, false, "m", "ATI", 7, COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "Rev 1"},  // request in pieces
      {__LINE__, false, "m", "AT+OFF", 1, COMM_RET_OK, NO_DATA_SEND, 0, ""},
      {__LINE__, true, "diag", "v", 1, 3, DATA_SEND, TRANS_BY_BUFFER, "x"},
      {__LINE__, false, "m", "unknown", 1, COMM_RET_FAIL, DATA_SEND, TRANS_BY_BUFFER,
       "commsim: no reply for this command"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string bytes =
        RoundTrip(row.dci ? config_.dci_path : config_.at_path, MakeRequest(row.target, row.command), row.pieces);
    ASSERT_EQ(bytes.size(), sizeof(CommunicationMessage));  // one record, then the end
    CommunicationMessage r = AsRecord(bytes);
    EXPECT_EQ(r.ret, row.ret);
    EXPECT_EQ(r.isSendData, row.is_send);
    EXPECT_EQ(r.transmissionMode, row.mode);
    EXPECT_STREQ(r.buffer, row.data);
    EXPECT_EQ(r.dataLen, std::strlen(row.data));
    EXPECT_STREQ(r.target, row.target);
    EXPECT_EQ(r.path[0], '\0');
  }
  EXPECT_EQ(server_->replies(), std::size(rows));
}

TEST_F(CommsimServerTest, FileRepliesLeaveOneUniqueFileEach) {
  StartWith("m|dump|ok|file|a\\0b\\n\n");
  constexpr int kClients = 8;
  std::vector<std::string> paths(kClients), texts(kClients);
  std::vector<std::thread> threads;
  // Each client reads its file while it is still connected, as the library does.
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
      paths[i] = AsRecord(ReadAll(fd)).path;
      texts[i] = FileText(paths[i]);
      close(fd);
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(paths[i].rfind(config_.data_dir + "/", 0), 0u);
    EXPECT_EQ(texts[i], std::string("a\0b\n", 4));  // zero bytes survive the file
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
  CommunicationMessage r = AsRecord(RoundTrip(config_.at_path, MakeRequest("m", "dump")));
  EXPECT_EQ(r.dataLen, 4u);
  EXPECT_EQ(r.transmissionMode, TRANS_BY_FILE);
}

TEST_F(CommsimServerTest, StalledAndVanishingClientsBlockNobody) {
  StartWith("* | * | ok | file | data\n");
  // One client sends half a request and waits; one sends nothing; one
  // sends a whole request and leaves without reading.
  int stalled = Connect(config_.at_path);
  ASSERT_GE(stalled, 0);
  CommunicationMessage req = MakeRequest("m", "x");
  ASSERT_EQ(send(stalled, &req, sizeof req / 2, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof req / 2));
  int silent = Connect(config_.dci_path);
  ASSERT_GE(silent, 0);
  for (int i = 0; i < 20; ++i) {
    int gone = Connect(config_.at_path);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(send(gone, &req, sizeof req, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof req));
    shutdown(gone, SHUT_RDWR);
    close(gone);
  }
  EXPECT_EQ(AsRecord(RoundTrip(config_.dci_path, MakeRequest("diag", "x"))).ret, COMM_RET_OK);
  // A half request that ends gets no reply at all.
  shutdown(stalled, SHUT_WR);
  EXPECT_EQ(ReadAll(stalled), "");
  close(stalled);
  close(silent);
  server_->Stop();  // must not hang on anything left over
  // Nobody read a data file: whether the reply was delivered or not, each
  // went with its connection.
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
}

// True once path is gone; gives the server's thread a few seconds to see
// the client's end.
bool RemovedSoon(const std::string& path) {
  for (int i = 0; i < 1000 && testkit::Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !testkit::Exists(path);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True once the client on fd is cut off: sending fails once commsim has
// closed its end (a few seconds at most).
bool CutOffSoon(int fd) {
  const char byte = 'x';
  for (int i = 0; i < 1000; ++i) {
    if (send(fd, &byte, 1, MSG_NOSIGNAL) < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A data file that the client did not consume goes when its connection
// ends, or when commsim stops; a file the client replaced, or anything else
// in the folder, is not commsim's and stays.
TEST_F(CommsimServerTest, DataFilesNotConsumedAreRemoved) {
  ASSERT_TRUE(CaptureLog());
  StartWith("m|dump|ok|file|data\n");
  ASSERT_TRUE(testkit::WriteFile(config_.data_dir + "/keep", "k"));
  const CommunicationMessage req = MakeRequest("m", "dump");

  int fd = Send(config_.at_path, req);  // consumes its file, as the library does
  std::string consumed = AsRecord(ReadAll(fd)).path;
  EXPECT_EQ(FileText(consumed), "data");
  EXPECT_EQ(unlink(consumed.c_str()), 0);
  close(fd);

  fd = Send(config_.at_path, req);  // leaves right after the reply
  const std::string left = AsRecord(ReadAll(fd)).path;
  EXPECT_TRUE(testkit::Exists(left));  // not while the client is connected
  close(fd);
  EXPECT_TRUE(RemovedSoon(left));

  fd = Connect(config_.at_path);  // cannot take the reply: it shut its reading side first
  ASSERT_GE(fd, 0);
  ASSERT_EQ(shutdown(fd, SHUT_RD), 0);
  ASSERT_EQ(send(fd, &req, sizeof req, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof req));
  EXPECT_EQ(ReadAll(fd), "");
  close(fd);

  fd = Send(config_.at_path, req);  // puts a file of its own in the place of the reply's
  const std::string replaced = AsRecord(ReadAll(fd)).path;
  ASSERT_EQ(unlink(replaced.c_str()), 0);
  ASSERT_TRUE(testkit::WriteFile(replaced, "other"));
  close(fd);

  const int held = Send(config_.at_path, req);  // still connected when commsim stops
  const std::string outstanding = AsRecord(ReadAll(held)).path;
  EXPECT_TRUE(testkit::Exists(outstanding));
  server_->Stop();
  close(held);
  EXPECT_FALSE(testkit::Exists(outstanding));
  EXPECT_EQ(FileText(replaced), "other");
  std::vector<std::string> want = {"keep", BaseName(replaced)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(DataFiles(), want);
  // Each removal says why: the one delivered was not consumed, the other
  // never reached its client.
  const std::string log = TakeLog();
  EXPECT_NE(log.find("AT: data file " + left + " not consumed; removed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("AT: reply not delivered (Broken pipe)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" not delivered; removed\n"), log.rfind(" not delivered; removed\n")) << log;
  EXPECT_NE(log.find(" not delivered; removed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(consumed + " not"), std::string::npos) << log;
  EXPECT_EQ(log.find(replaced + " not"), std::string::npos) << log;
}

// A client may end its side of the connection once its request is sent
// (shutdown(SHUT_WR)) and then read the reply and the file: its file stays,
// until commsim stops here. The next ones ask at the same time.
TEST_F(CommsimServerTest, ClientsThatEndTheirSideStillFindTheirFiles) {
  StartWith("m|dump|ok|file|data\n");
  constexpr int kClients = 20;
  std::vector<std::string> paths(kClients), texts(kClients);
  auto client = [&](int i) {
    const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
    EXPECT_EQ(shutdown(fd, SHUT_WR), 0);
    paths[i] = AsRecord(ReadAll(fd)).path;
    texts[i] = FileText(paths[i]);
    close(fd);
  };
  for (int i = 0; i < kClients / 2; ++i) client(i);
  std::vector<std::thread> threads;
  for (int i = kClients / 2; i < kClients; ++i) threads.emplace_back(client, i);
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(texts[i], "data") << i << " " << paths[i];
  server_->Stop();
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
}

// Names are drawn at random, so another writer cannot make them first: files
// at the names of pid and counter (what commsim once used) stop nothing. A
// name that is taken all the same is passed over, the file there left as it
// was; when every draw is taken, the reply is a failure.
TEST_F(CommsimServerTest, NamesTakenByOthersArePassedOver) {
  StartWith("m|dump|ok|file|data\n");
  std::vector<std::string> squatted;
  for (int n = 1; n <= 20; ++n) {
    squatted.push_back("commsim-" + std::to_string(getpid()) + "-" + std::to_string(n));
    ASSERT_TRUE(testkit::WriteFile(config_.data_dir + "/" + squatted.back(), "theirs"));
  }
  for (size_t i = 0; i < squatted.size(); ++i) {
    const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
    const CommunicationMessage r = AsRecord(ReadAll(fd));
    EXPECT_EQ(r.ret, COMM_RET_OK);
    EXPECT_EQ(FileText(r.path), "data");
    EXPECT_EQ(unlink(r.path), 0);
    close(fd);
  }
  for (const std::string& name : squatted) EXPECT_EQ(FileText(config_.data_dir + "/" + name), "theirs");

  constexpr uint64_t kTaken = 0x1234, kFree = 0x5678;
  ASSERT_TRUE(testkit::WriteFile(config_.data_dir + "/" + NameOf(kTaken), "theirs"));
  struct Row {
    int line;
    std::vector<uint64_t> draws;
    const char* name;  // of the file made, empty for none
  } rows[] = {
      {__LINE__, {kTaken, kFree}, "commsim-0000000000005678"},
      {__LINE__, std::vector<uint64_t>(8, kTaken), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ScriptNames(row.draws);
    const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
    const CommunicationMessage r = AsRecord(ReadAll(fd));
    ScriptNames({});
    if (row.name[0] != '\0') {
      EXPECT_EQ(r.ret, COMM_RET_OK);
      EXPECT_EQ(std::string(r.path), config_.data_dir + "/" + row.name);
      EXPECT_EQ(FileText(r.path), "data");
      EXPECT_EQ(unlink(r.path), 0);
    } else {
      EXPECT_EQ(r.ret, COMM_RET_FAIL);
      EXPECT_STREQ(r.buffer, "commsim: cannot write the data file");
    }
    close(fd);
    EXPECT_EQ(FileText(config_.data_dir + "/" + NameOf(kTaken)), "theirs");
  }
}

// A file renamed over the data file's name just before commsim unlinks it
// is not commsim's, and stays.
TEST_F(CommsimServerTest, RemovalTakesOnlyTheFileMade) {
  StartWith("m|dump|ok|file|data\n");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
    const std::string path = AsRecord(ReadAll(fd)).path;
    ASSERT_FALSE(path.empty());
    seam::rename_from = dir_ + "/theirs";
    seam::rename_to = path;
    ASSERT_TRUE(testkit::WriteFile(seam::rename_from, "theirs"));
    seam::rename_before_unlink = true;
    close(fd);  // not consumed: commsim removes the file
    for (int t = 0; t < 1000 && seam::rename_before_unlink; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(seam::rename_before_unlink.exchange(false));
    server_->Stop();  // the removal is over
    EXPECT_EQ(FileText(path), "theirs");
    EXPECT_EQ(DataFiles(), std::vector<std::string>{BaseName(path)});
    ASSERT_EQ(unlink(path.c_str()), 0);
    StartWith("m|dump|ok|file|data\n");
  }
}

// A client cut off at the deadline gives its descriptor back at once: the
// file kept for it holds none, and is removed when it is due, or by Stop.
TEST_F(CommsimServerTest, KeptFilesHoldNoDescriptorAndGoWhenDue) {
  config_.request_timeout_ms = 200;
  StartWith("m|dump|ok|file|data\n");
  const int before = testkit::OpenFds();
  constexpr int kHolders = 30;
  std::vector<int> holders;
  std::vector<std::string> paths;
  for (int i = 0; i < kHolders; ++i) {
    holders.push_back(Send(config_.at_path, MakeRequest("m", "dump")));
    paths.push_back(AsRecord(ReadAll(holders.back())).path);
  }
  for (int fd : holders) {
    EXPECT_TRUE(CutOffSoon(fd));
    close(fd);
  }
  // At most as many as before: a descriptor that an earlier test's
  // connection still held may have gone since, but none is kept per holder.
  EXPECT_LE(testkit::OpenFds(), before);
  for (const std::string& path : paths) EXPECT_EQ(FileText(path), "data");
  server_->Stop();
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});

  config_.kept_file_ms = 100;
  StartWith("m|dump|ok|file|data\n");
  const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
  EXPECT_EQ(shutdown(fd, SHUT_WR), 0);  // so kept at once
  const std::string path = AsRecord(ReadAll(fd)).path;
  close(fd);
  EXPECT_TRUE(RemovedSoon(path));
}

// The file is removed through the folder commsim opened at its start: a
// folder path moved away and replaced by a link leads the removal nowhere else.
TEST_F(CommsimServerTest, RemovalIsNotRedirectedByALink) {
  StartWith("m|dump|ok|file|data\n");
  const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
  const std::string name = BaseName(AsRecord(ReadAll(fd)).path);
  ASSERT_FALSE(name.empty());
  const std::string moved = dir_ + "/moved", victim = dir_ + "/victim";
  ASSERT_EQ(rename(config_.data_dir.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
  ASSERT_TRUE(testkit::WriteFile(victim + "/" + name, "precious"));
  ASSERT_EQ(symlink(victim.c_str(), config_.data_dir.c_str()), 0);
  close(fd);
  server_->Stop();
  EXPECT_FALSE(testkit::Exists(moved + "/" + name));
  EXPECT_EQ(FileText(victim + "/" + name), "precious");
}

// A client that keeps its connection long after a file reply is cut off,
// but may still be reading: its file stays until commsim stops.
TEST_F(CommsimServerTest, FileOfAClientCutOffStaysUntilStop) {
  config_.request_timeout_ms = 300;
  StartWith("m|dump|ok|file|data\n");
  const int fd = Send(config_.at_path, MakeRequest("m", "dump"));
  const std::string path = AsRecord(ReadAll(fd)).path;
  EXPECT_TRUE(CutOffSoon(fd));
  EXPECT_EQ(FileText(path), "data");
  server_->Stop();
  EXPECT_FALSE(testkit::Exists(path));
  close(fd);
}

// True when the server closes fd within a few seconds: sends one byte at a
// time, every 50 ms, until the connection shows its end. Nothing may come back.
bool ClosedWhileTrickling(int fd) {
  const char byte = 'x';
  for (int i = 0; i < 100; ++i) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char c;
      return recv(fd, &c, 1, 0) <= 0;
    }
    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return true;
  }
  return false;
}

// A request must be whole by its deadline, however its bytes trickle in,
// and the connections served at once are capped; a connection beyond the
// cap is closed at once and logged, and one that frees a place makes room.
TEST_F(CommsimServerTest, SlowAndSurplusClientsAreCutOff) {
  ASSERT_TRUE(CaptureLog());
  config_.request_timeout_ms = 300;
  config_.max_connections = 2;
  StartWith("* | * | ok | inline | data\n");

  const int slow = Connect(config_.at_path);
  ASSERT_GE(slow, 0);
  EXPECT_TRUE(ClosedWhileTrickling(slow));
  close(slow);

  config_.request_timeout_ms = 5000;
  StartWith("* | * | ok | inline | data\n");
  const int first = Connect(config_.at_path), second = Connect(config_.at_path), third = Connect(config_.at_path);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(third, 0);
  const CommunicationMessage req = MakeRequest("m", "x");
  (void)send(third, &req, sizeof req, MSG_NOSIGNAL);  // fails once the server has closed it
  EXPECT_EQ(ReadAll(third), "");                      // refused: the first two hold both places
  close(third);
  close(first);  // its thread sees the end of its request and leaves
  // The place frees once first's thread has seen its end; until then a new
  // connection may still be refused, so the attempts tolerate that.
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    const int fd = Connect(config_.dci_path);
    const CommunicationMessage diag = MakeRequest("diag", "x");
    served = fd >= 0 && send(fd, &diag, sizeof diag, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof diag) &&
             AsRecord(ReadAll(fd)).ret == COMM_RET_OK;
    if (fd >= 0) close(fd);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
  close(second);
  server_->Stop();
  const std::string log = TakeLog();
  EXPECT_NE(log.find("Connection timed out after "), std::string::npos) << log;
  EXPECT_NE(log.find("AT: connection refused: 2 connections open, the most served at once"), std::string::npos) << log;
}

// A deadline that has passed cuts the connection whatever is ready to read:
// here it passed before the server first looked, as for a server stalled at
// its deadline while a client still trickles bytes in. The whole request
// waits in the socket, and still gets no reply.
TEST_F(CommsimServerTest, RequestAfterTheDeadlineGetsNoReply) {
  ASSERT_TRUE(CaptureLog());
  config_.request_timeout_ms = -1000;
  StartWith("* | * | ok | inline | data\n");
  const int fd = Connect(config_.at_path);
  ASSERT_GE(fd, 0);
  const CommunicationMessage req = MakeRequest("m", "x");
  (void)send(fd, &req, sizeof req, MSG_NOSIGNAL);  // fails when the server has closed it already
  EXPECT_EQ(ReadAll(fd).size(), 0u);
  close(fd);
  server_->Stop();
  const std::string log = TakeLog();
  EXPECT_NE(log.find("AT: Connection timed out after 0 of 18744 request bytes; no reply"), std::string::npos) << log;
  EXPECT_EQ(server_->replies(), 0u);
}

// The data folder gone, or a write that fails only at the close (as on a
// network file system): a failure, and no file left behind.
TEST_F(CommsimServerTest, DataFileThatCannotBeWrittenGivesAFailure) {
  StartWith("m|dump|ok|file|data\n");
  for (const bool folder_gone : {false, true}) {
    SCOPED_TRACE(folder_gone ? "folder gone" : "close fails");
    if (folder_gone) {
      ASSERT_EQ(rmdir(config_.data_dir.c_str()), 0);
    } else {
      seam::fail_write_close = true;
    }
    CommunicationMessage r = AsRecord(RoundTrip(config_.at_path, MakeRequest("m", "dump")));
    seam::fail_write_close = false;
    EXPECT_EQ(r.ret, COMM_RET_FAIL);
    EXPECT_EQ(r.transmissionMode, TRANS_BY_BUFFER);
    EXPECT_STREQ(r.buffer, "commsim: cannot write the data file");
    EXPECT_EQ(r.dataLen, std::strlen(r.buffer));
    EXPECT_STREQ(r.path, "");
    EXPECT_EQ(DataFiles(), std::vector<std::string>{});
  }
}

TEST_F(CommsimServerTest, MalformedRequestGetsAFailure) {
  StartWith("");
  CommunicationMessage req = MakeRequest("m", "x");
  std::memset(req.target, 'A', sizeof req.target);  // no terminator
  CommunicationMessage r = AsRecord(RoundTrip(config_.at_path, req));
  EXPECT_EQ(r.ret, COMM_RET_FAIL);
  EXPECT_STREQ(r.buffer, "commsim: malformed request");
}

TEST_F(CommsimServerTest, StartRefusesBadPlaces) {
  ASSERT_TRUE(CaptureLog());
  ReplyTable t;
  ServerConfig c = config_;
  c.data_dir = dir_ + "/missing";
  EXPECT_NE(Server(t, c).Start().find("/missing"), std::string::npos);
  c = config_;
  c.data_dir = "/dev/communication/" + std::string(240, 'd');
  EXPECT_NE(Server(t, c).Start().find("too long"), std::string::npos);
  c = config_;
  c.at_path = config_.data_dir;  // a directory, not a socket
  EXPECT_NE(Server(t, c).Start().find("not a socket"), std::string::npos);
  Server first(t, config_);
  ASSERT_EQ(first.Start(), "");
  EXPECT_NE(Server(t, config_).Start().find("another server is listening"), std::string::npos);
  // The refused server's look at the socket is no client of the first.
  const int half = Connect(config_.at_path);
  ASSERT_GE(half, 0);
  ASSERT_EQ(send(half, "abc", 3, MSG_NOSIGNAL), 3);
  close(half);
  RoundTrip(config_.at_path, MakeRequest("m", "x"));  // accepted after the half request
  first.Stop();
  const std::string log = TakeLog();
  EXPECT_EQ(log.find("after 0 of"), std::string::npos) << log;
  EXPECT_NE(log.find("AT: end of stream after 3 of 18744 request bytes; no reply"), std::string::npos) << log;
  // A socket file left behind by a server that is gone is simply replaced.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, config_.at_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  Server again(t, config_);
  EXPECT_EQ(again.Start(), "");
}

}  // namespace
}  // namespace commsim
