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
  // How long a data file is kept for a client that commsim can no longer
  // follow (cut off at the deadline, or one that ended its side of the
  // connection before it read the reply) before it is removed; Stop removes
  // it sooner.
  int kept_file_ms = 60000;
};

// What tells one file from every other on its file system: the device, the
// inode number and the file system's handle for it, which also holds the
// inode's generation, so that a number freed and given to a new file does
// not pass for the old one. The handle is empty where the file system has
// none to give.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  std::string handle;
  bool operator==(const FileId&) const = default;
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
// closes the connection after that. Data files get random names that no other
// process can predict, made with O_EXCL. Once the client's end is closed, a
// file still there was not consumed and commsim removes it. While the client
// has not read the reply, commsim keeps its own side open, so that the kernel
// tells a client that closed from one that only ended its side (it is still
// reading); after the reply is read, commsim ends its side too, and the end
// of the client's is taken as its close. The file of a client that ended its
// side before reading, or that kept the connection past request_timeout_ms
// after the reply (the connection is cut then), is kept without a descriptor
// for kept_file_ms, or until Stop. Removal goes by the entry made in the data
// folder opened by Start, and only while it is still the file that was made:
// the file is moved aside to a hidden random name first, looked at again
// there and only then removed; a file that was not commsim's is moved back.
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
  // A data file made for one reply: its name in the data folder, the file
  // made, and for a kept file when it is removed.
  struct DataFile {
    std::string name;
    FileId id;
    std::chrono::steady_clock::time_point expires{};
  };

  void AcceptLoop();
  void Serve(int fd, bool dci);
  // The reply to a whole request, logged; a file reply's data file is left
  // in the data folder and named in *made.
  CommunicationMessage BuildReply(const CommunicationMessage& req, bool dci, DataFile* made);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  std::string WriteDataFile(const std::string& data, DataFile* made);
  bool RemoveDataFile(const DataFile& f);
  void SettleDataFile(int fd, const char* server, bool delivered, DataFile f,
                      std::chrono::steady_clock::time_point deadline);
  void Keep(DataFile f);
  void RemoveExpired();
  // Milliseconds until the first kept file is due, -1 for none.
  int MsToNextExpiry() const;

  ReplyTable table_;
  ServerConfig config_;
  comm::UniqueFd data_dir_;  // the data folder, as Start found it
  comm::UniqueFd at_;        // the listening sockets
  comm::UniqueFd dci_;
  // A pipe that wakes the accept loop: Stop writes to end it, Keep to have
  // it look at the kept files' times.
  comm::UniqueFd wake_read_;
  comm::UniqueFd wake_write_;
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;  // connections being served
  bool stopping_ = false;
  uint64_t replies_ = 0;
  // Files of clients that commsim can no longer follow, in the order they
  // are due; removed when due or by Stop.
  std::vector<DataFile> kept_;
  std::mutex log_mu_;
};

}  // namespace commsim

#endif  // COMMSIM_SERVER_H
