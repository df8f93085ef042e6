// commsim's server: sockets, one thread per connection, replies and data files.
#include "platform/commsim/server.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/resource.h"

namespace commsim {
namespace {

// Data file names: this prefix and 16 random hex digits; the longest name
// with its "/" is then 25 bytes.
constexpr char kDataFilePrefix[] = "commsim-";
constexpr size_t kMaxFileName = 1 + 8 + 16;
// Names a data file may try before commsim gives up: a name is taken only by
// someone who guessed 64 random bits, or by a file system that says so for
// every name.
constexpr int kNameTries = 8;
// How often a file reply's connection is looked at while the client has not
// read the reply: the kernel wakes commsim when the client closes or ends its
// side, but not when it reads.
constexpr int kUnreadTickMs = 5;
// renameat2's flag: fail when the new name is taken (linux/fs.h).
constexpr unsigned kRenameNoReplace = 1;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A text for the log: non-printable bytes as \xHH, cut after max bytes.
std::string Shown(std::string_view s, size_t max = 120) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  if (s.size() > max) out += "...";
  return out;
}

// The text of a request field, or false when no zero byte ends it.
bool FieldText(const char* field, size_t size, std::string_view* out) {
  const void* nul = std::memchr(field, 0, size);
  if (nul == nullptr) return false;
  *out = std::string_view(field, static_cast<const char*>(nul) - field);
  return true;
}

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kNone: return "none";
    case Mode::kInline: return "inline";
    case Mode::kFile: return "file";
  }
  return "?";
}

// Listens on path; an old socket file left by an earlier run is replaced,
// but not one that a live server still answers on.
int Listen(const std::string& path, std::string* err) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *err = path + ": socket path longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  comm::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  struct stat st;
  if (fd.get() >= 0 && lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *err = path + ": exists and is not a socket";
      return -1;
    }
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      *err = path + ": another server is listening there";
      return -1;
    }
    unlink(path.c_str());
    fd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  }
  if (fd.get() < 0) {
    *err = Errno("socket");
    return -1;
  }
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), SOMAXCONN) != 0) {
    *err = Errno(path);
    return -1;
  }
  return fd.release();
}

// Waits until fd has something to read (bytes, the end, an error) or the
// deadline passes: 1, 0 when the deadline has passed, -1 with errno set.
int AwaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    // An interrupted poll goes round the loop again, so that the wait is
    // measured afresh against the deadline; a negative time-out would be no
    // limit at all.
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

// Why a read came up short when the peer closed its end.
constexpr char kEndOfStream[] = "end of stream";

// Reads up to size bytes, in as many pieces as they come, until deadline.
// Returns the count read, or -1 with errno set; a short count says why in
// *short_by: the end of the stream, or the deadline.
ssize_t ReadFull(int fd, void* buf, size_t size, std::chrono::steady_clock::time_point deadline,
                 const char** short_by) {
  size_t got = 0;
  while (got < size) {
    const int ready = AwaitReadable(fd, deadline);
    if (ready < 0) return -1;
    if (ready == 0) {
      *short_by = std::strerror(ETIMEDOUT);
      break;
    }
    const ssize_t n = comm::RetryOnEintr([&] { return recv(fd, static_cast<char*>(buf) + got, size - got, 0); });
    if (n < 0) return -1;
    if (n == 0) {
      *short_by = kEndOfStream;
      break;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Waits for the peer to close its end, dropping anything it still sends:
// true at the end of the stream (or a failed connection), false when the
// deadline passes first.
bool AwaitEnd(int fd, std::chrono::steady_clock::time_point deadline) {
  char drop[256];
  for (;;) {
    const int ready = AwaitReadable(fd, deadline);
    if (ready < 0) return true;
    if (ready == 0) return false;
    if (comm::RetryOnEintr([&] { return recv(fd, drop, sizeof drop, 0); }) <= 0) return true;
  }
}

// How a file reply's connection ended, as far as commsim can tell.
enum class ClientEnd {
  kClosed,        // or failed: nobody is reading the file through it
  kStillReading,  // the client ended its side before it read the reply
  kCut,           // still connected at the deadline
};

// Follows a file reply's connection (the reply sent) to its end. While the
// client has not read the reply, commsim's side stays open, and the kernel
// tells a client that closed (POLLHUP: both sides are shut) from one that
// only ended its own (POLLRDHUP); the first is done, the second is still
// reading. Once the reply is read commsim ends its side, so that a client
// reading to the end of the stream sees it, and the end of the client's side
// is then taken as its close.
ClientEnd AwaitClientEnd(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The count first: a client that ends its side and then reads has ended
    // it before the count can show the reply read.
    int unread = 0;
    const bool read = ioctl(fd, SIOCOUTQ, &unread) != 0 || unread == 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!read && left.count() <= 0) return ClientEnd::kCut;
    pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    const int wait = read ? 0 : static_cast<int>(std::min<long long>(left.count(), kUnreadTickMs));
    if (poll(&p, 1, wait) < 0) {
      if (errno == EINTR) continue;
      return ClientEnd::kClosed;
    }
    if ((p.revents & (POLLHUP | POLLERR)) != 0) return ClientEnd::kClosed;
    if ((p.revents & POLLRDHUP) != 0) return ClientEnd::kStillReading;
    if ((p.revents & POLLIN) != 0) {
      char drop[256];
      if (comm::RetryOnEintr([&] { return recv(fd, drop, sizeof drop, 0); }) < 0) return ClientEnd::kClosed;
      continue;
    }
    if (read) break;
  }
  shutdown(fd, SHUT_WR);
  return AwaitEnd(fd, deadline) ? ClientEnd::kClosed : ClientEnd::kCut;
}

// Turns reply into a failed command whose data is text, inline.
void FailReply(CommunicationMessage* reply, std::string_view text) {
  reply->ret = COMM_RET_FAIL;
  reply->isSendData = DATA_SEND;
  reply->transmissionMode = TRANS_BY_BUFFER;
  reply->dataLen = static_cast<unsigned>(text.size());
  std::memset(reply->buffer, 0, sizeof reply->buffer);
  std::memcpy(reply->buffer, text.data(), text.size());
}

// prefix followed by 16 hex digits from the kernel's random bytes, or an
// empty string with errno set.
std::string RandomName(const char* prefix) {
  uint64_t bits = 0;
  if (comm::RetryOnEintr([&] { return getrandom(&bits, sizeof bits, 0); }) != static_cast<ssize_t>(sizeof bits))
    return {};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return prefix + std::string(hex);
}

// Renames from to to in dir, unless to is taken; 0 or -1 with errno set.
// Through syscall: not every C library has renameat2.
int MoveNoReplace(int dir, const char* from, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, dir, from, dir, to, kRenameNoReplace));
}

// The identity of name in dir (with AT_EMPTY_PATH and "", of dir itself),
// never following a link. False with errno set when there is no such file;
// a file system without handles leaves id->handle empty. Through syscall:
// not every C library has name_to_handle_at.
bool Identify(int dir, const char* name, int flags, FileId* id) {
  struct stat st;
  if (fstatat(dir, name, &st, flags | AT_SYMLINK_NOFOLLOW) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->handle.clear();
  struct {
    unsigned bytes;  // struct file_handle, with room for the longest handle
    int type;
    unsigned char data[128];
  } h = {sizeof h.data, 0, {}};
  int mount = 0;
  if (syscall(SYS_name_to_handle_at, dir, name, &h, &mount, flags) == 0) {
    id->handle.assign(reinterpret_cast<const char*>(&h.type), sizeof h.type);
    id->handle.append(reinterpret_cast<const char*>(h.data), std::min<size_t>(h.bytes, sizeof h.data));
  }
  return true;
}

}  // namespace

Server::Server(ReplyTable table, ServerConfig config) : table_(std::move(table)), config_(std::move(config)) {}

Server::~Server() { Stop(); }

void Server::Log(const char* fmt, ...) {
  if (config_.log == nullptr) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lock(log_mu_);
  std::fprintf(config_.log, "commsim: %s\n", line);
  std::fflush(config_.log);
}

std::string Server::Start() {
  if (config_.data_dir.size() + kMaxFileName >= sizeof(CommunicationMessage::path))
    return config_.data_dir + ": data directory path too long for a reply's path field";
  // Data files are made and removed through this descriptor, never by a
  // path that could be moved or replaced by a link meanwhile.
  comm::UniqueFd data_dir(open(config_.data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (data_dir.get() < 0 && errno == ENOTDIR) return config_.data_dir + ": not a directory";
  if (data_dir.get() < 0) return Errno(config_.data_dir);
  std::string err;
  comm::UniqueFd at(Listen(config_.at_path, &err));
  comm::UniqueFd dci(at.get() >= 0 ? Listen(config_.dci_path, &err) : -1);
  comm::UniqueFd wake_read, wake_write;
  if (dci.get() >= 0 && !comm::Pipe(&wake_read, &wake_write)) err = Errno("pipe");
  // Keep must never block on a full pipe, nor the loop on an empty one.
  for (const comm::UniqueFd* end : {&wake_read, &wake_write})
    if (err.empty() && end->get() >= 0 && fcntl(end->get(), F_SETFL, O_NONBLOCK) != 0) err = Errno("pipe");
  if (!err.empty()) {
    if (at.get() >= 0) unlink(config_.at_path.c_str());
    if (dci.get() >= 0) unlink(config_.dci_path.c_str());
    return err;
  }
  at_ = std::move(at);
  dci_ = std::move(dci);
  wake_read_ = std::move(wake_read);
  wake_write_ = std::move(wake_write);
  data_dir_ = std::move(data_dir);
  stopping_ = false;
  acceptor_ = std::thread(&Server::AcceptLoop, this);
  return {};
}

void Server::Stop() {
  if (!acceptor_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  char c = 0;
  comm::RetryOnEintr([&] { return write(wake_write_.get(), &c, 1); });
  acceptor_.join();
  {
    // Connections still open hold clients that never finished a request.
    std::unique_lock<std::mutex> lock(mu_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    idle_.wait(lock, [this] { return open_.empty(); });
    for (const DataFile& f : kept_)
      if (RemoveDataFile(f)) Log("data file %s/%s not consumed; removed", config_.data_dir.c_str(), f.name.c_str());
    kept_.clear();
  }
  for (comm::UniqueFd* fd : {&at_, &dci_, &wake_read_, &wake_write_, &data_dir_}) fd->reset();
  unlink(config_.at_path.c_str());
  unlink(config_.dci_path.c_str());
}

uint64_t Server::replies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return replies_;
}

void Server::AcceptLoop() {
  pollfd fds[3] = {{at_.get(), POLLIN, 0}, {dci_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
  for (;;) {
    // An interrupted poll goes round again, with the time to the next kept
    // file measured afresh.
    if (poll(fds, 3, MsToNextExpiry()) < 0) {
      if (errno == EINTR) continue;
      Log("poll: %s", std::strerror(errno));
      return;
    }
    if (fds[2].revents != 0) {
      char drop[64];
      while (read(wake_read_.get(), drop, sizeof drop) > 0) {
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    RemoveExpired();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
          Log("accept: %s", std::strerror(errno));
          poll(nullptr, 0, 10);  // out of descriptors: give the others time to close
        }
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (open_.size() >= config_.max_connections) {
          Log("%s: connection refused: %zu connections open, the most served at once", i == 1 ? "DCI" : "AT",
              open_.size());
          close(fd);
          continue;
        }
        open_.insert(fd);
      }
      try {
        std::thread(&Server::Serve, this, fd, i == 1).detach();
      } catch (const std::system_error& e) {
        Log("cannot start a thread for a connection: %s", e.what());
        std::lock_guard<std::mutex> lock(mu_);
        open_.erase(fd);
        close(fd);
      }
    }
  }
}

// Leaves data in a new file of the data folder and says in *made which; on
// failure returns what failed, with nothing left behind and made->name empty.
std::string Server::WriteDataFile(const std::string& data, DataFile* made) {
  // A random name, so that no other writer in the folder can make the names
  // commsim will use before it; O_EXCL refuses one that is taken all the same
  // (another's file is never written), and another is drawn.
  comm::UniqueFd fd;
  for (int tries = 0; tries < kNameTries && fd.get() < 0; ++tries) {
    made->name = RandomName(kDataFilePrefix);
    if (made->name.empty()) return Errno("getrandom");
    fd.reset(openat(data_dir_.get(), made->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  const bool created = fd.get() >= 0;  // else the name may be another's file
  bool written = created;
  for (size_t done = 0; written && done < data.size();) {
    const ssize_t n = comm::RetryOnEintr([&] { return write(fd.get(), data.data() + done, data.size() - done); });
    written = n >= 0;
    if (written) done += static_cast<size_t>(n);
  }
  // The identity comes from the descriptor, not the name, which may already
  // stand for something else. close may report a write that failed late; it
  // is never retried.
  const bool known = written && Identify(fd.get(), "", AT_EMPTY_PATH, &made->id);
  if (known && close(fd.release()) == 0) return {};
  std::string err = Errno(config_.data_dir + "/" + made->name);
  if (created) unlinkat(data_dir_.get(), made->name.c_str(), 0);
  made->name.clear();
  return err;
}

// Removes f if its name still stands for the file that was made; true when
// it removed it. A client that consumed the file has deleted it, and a file
// put in its place by someone else is not commsim's to remove. Between a look
// at the name and its unlink another file could be renamed over it; so the
// file goes first to a hidden random name that nobody else uses, is looked at
// there, and is removed only when it is the file made. Another's file moved
// aside so goes back to its name. What is left: a file renamed over the
// hidden name itself, in the moment between that look and the unlink, by
// someone who read the name from the folder.
bool Server::RemoveDataFile(const DataFile& f) {
  const int dir = data_dir_.get();
  FileId now;
  if (!Identify(dir, f.name.c_str(), 0, &now) || !(now == f.id)) return false;
  const std::string aside = RandomName(".commsim-removing-");
  if (aside.empty() || MoveNoReplace(dir, f.name.c_str(), aside.c_str()) != 0) return false;
  if (Identify(dir, aside.c_str(), 0, &now) && now == f.id) return unlinkat(dir, aside.c_str(), 0) == 0;
  if (MoveNoReplace(dir, aside.c_str(), f.name.c_str()) != 0)
    Log("data file %s/%s was replaced while it was removed, and its name taken again: the file in its place is "
        "now %s/%s",
        config_.data_dir.c_str(), f.name.c_str(), config_.data_dir.c_str(), aside.c_str());
  return false;
}

// Hands f to the kept files, without a descriptor, until it is due.
void Server::Keep(DataFile f) {
  f.expires = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.kept_file_ms);
  {
    std::lock_guard<std::mutex> lock(mu_);
    kept_.push_back(std::move(f));
  }
  char c = 0;
  static_cast<void>(comm::RetryOnEintr([&] { return write(wake_write_.get(), &c, 1); }));
}

int Server::MsToNextExpiry() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (kept_.empty()) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(kept_.front().expires - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
}

// Removes the kept files that are due. They are due in the order kept: each
// was kept for the same time.
void Server::RemoveExpired() {
  std::vector<DataFile> due;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    auto end = kept_.begin();
    while (end != kept_.end() && end->expires <= now) ++end;
    due.assign(std::make_move_iterator(kept_.begin()), std::make_move_iterator(end));
    kept_.erase(kept_.begin(), end);
  }
  for (const DataFile& f : due)
    if (RemoveDataFile(f)) Log("data file %s/%s not consumed; removed", config_.data_dir.c_str(), f.name.c_str());
}

// The end of a file reply's connection. The client reads the file, deletes
// it and only then closes, so a file still there once the client has closed
// was never consumed (or the client failed) and nobody will read it. A client
// that ended its side before reading the reply is still reading, and one that
// keeps the connection open past the deadline is cut off but may still be
// reading: their files are kept.
void Server::SettleDataFile(int fd, const char* server, bool delivered, DataFile f,
                            std::chrono::steady_clock::time_point deadline) {
  const char* dir = config_.data_dir.c_str();
  const ClientEnd end = delivered ? AwaitClientEnd(fd, deadline) : ClientEnd::kClosed;
  const int kept_s = config_.kept_file_ms / 1000;
  if (end == ClientEnd::kCut) {
    Log("%s: client still connected %d ms after the reply; connection closed, data file %s/%s kept for %d s", server,
        config_.request_timeout_ms, dir, f.name.c_str(), kept_s);
  } else if (end == ClientEnd::kStillReading) {
    Log("%s: client ended its side of the connection before reading the reply; data file %s/%s kept for %d s", server,
        dir, f.name.c_str(), kept_s);
  } else {
    if (RemoveDataFile(f))
      Log("%s: data file %s/%s %s; removed", server, dir, f.name.c_str(), delivered ? "not consumed" : "not delivered");
    return;
  }
  Keep(std::move(f));
}

CommunicationMessage Server::BuildReply(const CommunicationMessage& req, bool dci, DataFile* made) {
  const char* server = dci ? "DCI" : "AT";
  CommunicationMessage reply;
  std::memset(&reply, 0, sizeof reply);
  std::string_view target, command;
  if (!FieldText(req.target, sizeof req.target, &target) || !FieldText(req.command, sizeof req.command, &command)) {
    Log("%s: malformed request: target or command has no terminator", server);
    FailReply(&reply, "commsim: malformed request");
    return reply;
  }
  if (req.ret != 0 || req.isSendData != NO_DATA_SEND)
    Log("%s: unusual request: ret %d, isSendData %d", server, req.ret, req.isSendData);
  if ((target == COMM_DCI_TARGET) != dci)
    Log("%s: target \"%s\" belongs to the %s server", server, Shown(target).c_str(), dci ? "AT" : "DCI");
  const Rule* rule = table_.Find(target, command);
  const Rule& r = rule != nullptr ? *rule : DefaultRule();
  std::memcpy(reply.target, target.data(), target.size());
  std::memcpy(reply.command, command.data(), command.size());
  reply.ret = r.ret;
  reply.isSendData = r.mode == Mode::kNone ? NO_DATA_SEND : DATA_SEND;
  reply.dataLen = static_cast<unsigned>(r.data.size());
  std::string file;  // its path, for the reply and the log
  if (r.mode == Mode::kInline) {
    reply.transmissionMode = TRANS_BY_BUFFER;
    std::memcpy(reply.buffer, r.data.data(), r.data.size());
  } else if (r.mode == Mode::kFile) {
    const std::string err = WriteDataFile(r.data, made);
    if (err.empty()) {
      file = config_.data_dir + "/" + made->name;
      reply.transmissionMode = TRANS_BY_FILE;
      std::memcpy(reply.path, file.data(), file.size());
    } else {
      Log("%s: cannot leave the data file: %s", server, err.c_str());
      FailReply(&reply, "commsim: cannot write the data file");
    }
  }
  char rule_at[32] = "default";
  if (rule != nullptr) std::snprintf(rule_at, sizeof rule_at, "line %d", rule->line);
  Log("%s: target \"%s\" command \"%s\" -> %s: ret %d, %s, %u bytes%s%s", server, Shown(target).c_str(),
      Shown(command).c_str(), rule_at, reply.ret, ModeName(r.mode), reply.dataLen, file.empty() ? "" : " in ",
      file.c_str());
  return reply;
}

void Server::Serve(int fd, bool dci) {
  const char* server = dci ? "DCI" : "AT";
  CommunicationMessage req;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.request_timeout_ms);
  const char* short_by = "";
  const ssize_t got = ReadFull(fd, &req, sizeof req, deadline, &short_by);
  DataFile made;
  bool delivered = false;
  if (got != static_cast<ssize_t>(sizeof req)) {
    // No whole request, no reply: the client gave up or is broken. A
    // connection closed before its first byte says nothing worth a line:
    // it is how a second commsim finds this one alive.
    const bool probe = got == 0 && short_by == kEndOfStream;
    if (!probe)
      Log("%s: %s after %zd of %zu request bytes; no reply", server, got < 0 ? std::strerror(errno) : short_by,
          got < 0 ? 0 : got, sizeof req);
  } else {
    const CommunicationMessage reply = BuildReply(req, dci, &made);
    // One send of the whole record: the client takes what a single receive
    // delivers. MSG_NOSIGNAL: a client that is gone must not end commsim.
    const ssize_t n = comm::RetryOnEintr([&] { return send(fd, &reply, sizeof reply, MSG_NOSIGNAL); });
    delivered = n == static_cast<ssize_t>(sizeof reply);
    if (!delivered) Log("%s: reply not delivered (%s)", server, n < 0 ? std::strerror(errno) : "short send");
  }
  if (!made.name.empty())
    SettleDataFile(fd, server, delivered, made,
                   std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.request_timeout_ms));
  {
    // Out of the set before the close, so Stop never shuts down a reused
    // descriptor number.
    std::lock_guard<std::mutex> lock(mu_);
    if (delivered) ++replies_;
    open_.erase(fd);
    if (open_.empty()) idle_.notify_all();
  }
  close(fd);
}

}  // namespace commsim
