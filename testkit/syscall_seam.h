// Seam over socket, connect, sendto, recvfrom, close and open for the calling thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

// What the armed thread's next calls do. Calls of other threads, and of an
// unarmed thread, go straight to the kernel.
struct SeamPlan {
  int socketErrno = 0;               // socket fails with this errno
  int connectEintr = 0;              // this many connect calls fail with EINTR first
  int sendEintr = 0;                 // likewise for sendto
  int recvEintr = 0;                 // likewise for recvfrom
  int sendErrno = 0;                 // sendto then fails with this errno, sending nothing
  ssize_t sendLimit = -1;            // sendto then sends at most this many bytes
  int recvErrno = 0;                 // recvfrom then fails with this errno
  const char* openPrefix = nullptr;  // open of a path that begins with this
  int openErrno = 0;                 // fails with this errno, opening nothing
};

struct SeamCounts {
  int socketCalls = 0;
  int connectCalls = 0;
  int sendCalls = 0;
  int recvCalls = 0;
  socklen_t lastAddrLen = 0;  // connect's address length
  std::string lastPath;       // and the path in it
  int lastSendFlags = -1;
  size_t lastSendLen = 0;
  int kernelEintr = 0;       // EINTR results the kernel itself gave
  std::vector<int> created;  // descriptors socket returned
  std::vector<int> closed;   // descriptors close was called on
  std::string lastOpened;    // the path of the last open call
};

// Arms the calling thread with plan and zeroes its counts.
void ArmSeam(const SeamPlan& plan = {});
// Disarms the calling thread and returns what it counted.
SeamCounts DisarmSeam();

}  // namespace testkit
