// The fixture servers: accept, record the request, answer as the handler says.
#include "testkit/fixture_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/resource.h"

namespace testkit {
namespace {

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

comm::UniqueFd Listen(const char* path, std::string* error) {
  comm::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    *error = Why("socket");
    return fd;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  ::unlink(path);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 128) != 0) {
    *error = Why(std::string("bind/listen ") + path);
    fd.reset();
  }
  return fd;
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = comm::RetryOnEintr([&] { return ::send(fd, p, n, MSG_NOSIGNAL); });
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

Servers::Servers(Handler handler, int threads) : handler_(std::move(handler)) {
  if (!comm::Pipe(&stopRead_, &stopWrite_)) {
    error_ = Why("pipe");
    return;
  }
  listenAt_ = Listen(COMM_AT_SERVER_PATH, &error_);
  if (listenAt_.get() >= 0) listenDci_ = Listen(COMM_DCI_SERVER_PATH, &error_);
  if (!error_.empty()) return;
  // The threads below inherit this mask: the timer test's SIGALRM must
  // interrupt the client's calls, not the servers'.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back(&Servers::Serve, this, Server::kAt, listenAt_.get());
    threads_.emplace_back(&Servers::Serve, this, Server::kDci, listenDci_.get());
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Servers::~Servers() {
  if (stopWrite_.get() >= 0) {
    const char c = 0;
    (void)!::write(stopWrite_.get(), &c, 1);
  }
  for (auto& t : threads_) t.join();
  // Gone, as if never started: a connect then finds no socket at all. The
  // owners close the descriptors after this.
  if (listenAt_.get() >= 0) ::unlink(COMM_AT_SERVER_PATH);
  if (listenDci_.get() >= 0) ::unlink(COMM_DCI_SERVER_PATH);
}

std::vector<Request> Servers::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void Servers::Serve(Server which, int listenFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const comm::UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.get() < 0) continue;  // another thread took it
    Answer(which, fd.get());
  }
}

void Servers::Answer(Server which, int fd) {
  Request req{which, {}};
  if (closeAtOnce_) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(std::move(req));
    return;
  }
  req.bytes.resize(COMM_MESSAGE_SIZE);
  size_t got = 0;
  while (got < req.bytes.size()) {
    const ssize_t r = comm::RetryOnEintr([&] { return ::recv(fd, req.bytes.data() + got, req.bytes.size() - got, 0); });
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  req.bytes.resize(got);
  Reply reply = handler_(req);
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(std::move(req));
  }
  Pause(reply.delayMs);
  const auto* p = reinterpret_cast<const unsigned char*>(&reply.msg);
  switch (reply.kind) {
    case Reply::Kind::kFull: WriteAll(fd, p, sizeof reply.msg); break;
    case Reply::Kind::kShort: WriteAll(fd, p, reply.length); break;
    case Reply::Kind::kTwoPieces:
      if (WriteAll(fd, p, reply.length)) {
        // The pause ends early when the client hangs up, so a long pause
        // costs nothing and the client surely received the first piece
        // alone.
        pollfd hup = {fd, POLLRDHUP, 0};
        ::poll(&hup, 1, reply.pauseMs);
        WriteAll(fd, p + reply.length, sizeof reply.msg - reply.length);
      }
      break;
    case Reply::Kind::kNone: break;
  }
}

}  // namespace testkit
