// commsim's server: the simulated AT and DCI servers answering from a reply table.
#ifndef COMMSIM_SERVER_H
#define COMMSIM_SERVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "platform/commsim/reply_table.h"

namespace commsim {

struct ServerConfig {
  std::string at_path = COMM_AT_SERVER_PATH;
  std::string dci_path = COMM_DCI_SERVER_PATH;
  std::string data_dir = COMM_DATA_DIR;  // where data files are left for the client
  FILE* log = stderr;                    // one line per request; null for none
  // The whole request must arrive within this, and a client that took a file
  // reply has as long again to close. 0 or less: the deadline has passed
  // before the first byte is looked at, as for a server that stalls.
  int request_timeout_ms = 5000;
  size_t max_connections = 64;  // connections served at once; more are refused
};

// Listens on both socket paths and answers every connection on a thread of
// its own: reads the whole 18744-byte request (in as many pieces as it
// comes), sends one reply record in one send call and closes. A client that
// vanishes costs only its own connection. A request that is not whole by
// request_timeout_ms after the connection was accepted gets no reply, however
// its bytes trickle in, and at most max_connections are served at once: a
// connection beyond them is closed at once and logged, so that idle clients
// cannot hold threads and descriptors for ever.
//
// A file reply's data file is the client's to read and delete; the client
// closes the connection after that. So once the client's end is closed, a
// file still there was not consumed and commsim removes it; one whose client
// kept the connection past request_timeout_ms after the reply (the
// connection is cut then) is removed by Stop. Removal goes by the entry made
// in the data folder opened by Start, and only while it is still the file
// that was made.
class Server {
 public:
  Server(ReplyTable table, ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on both paths and starts accepting. Returns an empty
  // string, or what failed (nothing is left listening then).
  std::string Start();

  // Stops accepting, cuts connections still open, waits for their threads,
  // removes the data files it still owns and the socket files. Safe to call
  // twice.
  void Stop();

  // Connections answered with a reply so far.
  uint64_t replies() const;

 private:
  // A data file made for one reply: its name in the data folder, and a
  // descriptor of the file made. Holding it open keeps the file's inode from
  // being reused, so a file of the same name and inode number is that file.
  struct DataFile {
    std::string name;
    int pin = -1;
  };

  void AcceptLoop();
  void Serve(int fd, bool dci);
  // The reply to a whole request, logged; a file reply's data file is left
  // in the data folder and named in *made.
  CommunicationMessage BuildReply(const CommunicationMessage& req, bool dci, DataFile* made);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  std::string WriteDataFile(const std::string& data, DataFile* made);
  bool RemoveDataFile(const DataFile& f);  // and closes f.pin
  void SettleDataFile(int fd, const char* server, bool delivered, const DataFile& f,
                      std::chrono::steady_clock::time_point deadline);

  ReplyTable table_;
  ServerConfig config_;
  comm::UniqueFd data_dir_;  // the data folder, as Start found it
  comm::UniqueFd at_;        // the listening sockets
  comm::UniqueFd dci_;
  comm::UniqueFd wake_read_;  // a pipe that Stop writes to end the accept loop
  comm::UniqueFd wake_write_;
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;  // connections being served
  uint64_t replies_ = 0;
  uint64_t files_ = 0;          // data files written, for unique names
  std::vector<DataFile> kept_;  // files of clients that were cut off; Stop removes them
  std::mutex log_mu_;
};

}  // namespace commsim

#endif  // COMMSIM_SERVER_H
