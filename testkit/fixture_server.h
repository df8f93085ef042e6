// A fixture that plays both servers in the test process, over the fixed socket paths.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "testkit/client_records.h"

namespace testkit {

enum class Server { kAt, kDci };

// One request as the server read it: every byte, and where it arrived.
struct Request {
  Server server;
  std::vector<unsigned char> bytes;
};

// How the server answers one connection.
struct Reply {
  enum class Kind {
    kFull,       // the whole record in one write
    kShort,      // its first `length` bytes, then close
    kTwoPieces,  // `length` bytes, a pause of `pauseMs` (cut short when
                 // the client hangs up), the rest
    kNone,       // read the request, close without answering
  };
  Kind kind = Kind::kFull;
  CommunicationMessage msg{};
  size_t length = 0;
  int delayMs = 0;  // pause after reading the request, before answering
  int pauseMs = 0;
};

using Handler = std::function<Reply(const Request&)>;

// Listens on both fixed paths (the caller is already in a private mount
// namespace) with `threads` accepting threads per server; each thread blocks
// SIGALRM, so the tests' timer signals reach the test's own threads only. Stops, joins
// and removes both sockets in the destructor.
class Servers {
 public:
  explicit Servers(Handler handler, int threads = 2);
  ~Servers();
  Servers(const Servers&) = delete;
  Servers& operator=(const Servers&) = delete;

  // Empty when both are listening, else what failed.
  const std::string& error() const { return error_; }
  std::vector<Request> Requests();
  // From now on, close each connection before reading anything (its request
  // is recorded as empty) and without calling the handler.
  void CloseAtOnce() { closeAtOnce_ = true; }

 private:
  void Serve(Server which, int listenFd);
  void Answer(Server which, int fd);

  Handler handler_;
  std::string error_;
  comm::UniqueFd listenAt_;
  comm::UniqueFd listenDci_;
  comm::UniqueFd stopRead_;  // a pipe: readable once stopping
  comm::UniqueFd stopWrite_;
  std::vector<std::thread> threads_;
  std::atomic<bool> closeAtOnce_{false};
  std::mutex mu_;
  std::vector<Request> requests_;
};

}  // namespace testkit
