// CommunicationCommand round trips against the kernel's limit: the same
// connect, send, receive and close done with raw system calls.
//   sudo build/release/bench/client/communication_command_bench
// Needs root, or a user namespace for a normal user: it enters a private
// mount namespace of its own, so the fixed /dev/socket paths belong to its
// in-process server alone.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/private_dev.h"

// --- heap allocations of the calling thread, counted by interposing malloc.
// The sanitizers bring their own allocator, so there is nothing to count.
#if defined(__SANITIZE_ADDRESS__)
#define COMM_COUNT_MALLOC 0
#else
#define COMM_COUNT_MALLOC 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
namespace {
thread_local uint64_t t_allocs;  // static TLS in the executable: no allocation itself
}
extern "C" void* malloc(size_t n) {
  ++t_allocs;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  ++t_allocs;
  return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, size_t n) {
  ++t_allocs;
  return __libc_realloc(p, n);
}
extern "C" void* memalign(size_t align, size_t n) {
  ++t_allocs;
  return __libc_memalign(align, n);
}
extern "C" int posix_memalign(void** out, size_t align, size_t n) {
  ++t_allocs;
  *out = __libc_memalign(align, n);
  return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t align, size_t n) {
  ++t_allocs;
  return __libc_memalign(align, n);
}
#endif

namespace {

uint64_t Allocs() {
#if COMM_COUNT_MALLOC
  return t_allocs;
#else
  return 0;
#endif
}

constexpr int kServerThreads = 8;
constexpr char kData[] = "+CSQ: 23,99";

// The minimal server both sides talk to: read the whole request, send one
// reply record with a short inline text, close.
class MinimalServer {
 public:
  bool Start() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, COMM_AT_SERVER_PATH);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, SOMAXCONN) != 0)
      return false;
    reply_ = testkit::MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, kData, sizeof kData - 1);
    for (int i = 0; i < kServerThreads; ++i) threads_.emplace_back([this] { Loop(); });
    return true;
  }
  void Stop() {
    shutdown(fd_, SHUT_RDWR);  // wakes every accept with an error
    for (auto& t : threads_) t.join();
    close(fd_);
    unlink(COMM_AT_SERVER_PATH);
  }

 private:
  void Loop() {
    CommunicationMessage req;
    for (;;) {
      const comm::UniqueFd conn(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
      const int c = conn.get();
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      size_t got = 0;
      ssize_t n = 1;
      while (got < sizeof req && (n = recv(c, reinterpret_cast<char*>(&req) + got, sizeof req - got, 0)) > 0)
        got += static_cast<size_t>(n);
      if (got == sizeof req) send(c, &reply_, sizeof reply_, MSG_NOSIGNAL);
    }
  }
  int fd_ = -1;
  CommunicationMessage reply_;
  std::vector<std::thread> threads_;
};

// The kernel's share of a round trip, as the client does it: connect, one
// send, one receive, close.
bool RawRoundTrip(const CommunicationMessage& req, CommunicationMessage* reply) {
  const comm::UniqueFd owner(socket(AF_UNIX, SOCK_STREAM, 0));
  const int fd = owner.get();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, COMM_AT_SERVER_PATH);
  bool ok =
      fd >= 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&addr), offsetof(sockaddr_un, sun_path) + sizeof COMM_AT_SERVER_PATH) ==
          0 &&
      send(fd, &req, sizeof req, MSG_CONFIRM | MSG_DONTROUTE | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof req) &&
      recv(fd, reply, sizeof *reply, 0) > 0;
  return ok;
}

void BM_RawSyscalls(benchmark::State& state) {
  const CommunicationMessage req = testkit::MakeRequest("modem", "AT+CSQ");
  CommunicationMessage reply;
  for (auto _ : state) {
    if (!RawRoundTrip(req, &reply)) {
      state.SkipWithError("raw round trip failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CommunicationCommand(benchmark::State& state) {
  char buf[256];
  for (auto _ : state) {
    if (CommunicationCommand("modem", "AT+CSQ", buf, sizeof buf) != 0) {
      state.SkipWithError("CommunicationCommand failed");
      break;
    }
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same calls with the log lines dropped inside the process: on the host
// the logger's default costs three system calls a line (pid, tid, write),
// which this variant takes out to show the client's own share.
void DropLog(const __android_log_message*) {}
void QuietLogger(const benchmark::State&) { __android_log_set_logger(DropLog); }
void StderrLogger(const benchmark::State&) { __android_log_set_logger(__android_log_stderr_logger); }

BENCHMARK(BM_RawSyscalls)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CommunicationCommand)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CommunicationCommand)
    ->Name("BM_CommunicationCommand_LogDropped")
    ->Setup(QuietLogger)
    ->Teardown(StderrLogger)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// Prints the table as usual and keeps round trips per second by benchmark
// and thread count, for the ratio lines at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Medians of repetitions when there are any, else the mean of the runs.
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      Rate& m = rates_[{r.run_name.function_name, r.threads}];
      if (median) {
        m.median = it->second.value;
      } else {
        m.sum += it->second.value;
        ++m.n;
      }
    }
  }
  void PrintRatios() const {
    for (const char* lib_name : {"BM_CommunicationCommand", "BM_CommunicationCommand_LogDropped"}) {
      for (int64_t threads : {1, 8}) {
        auto raw = rates_.find({"BM_RawSyscalls", threads});
        auto lib = rates_.find({lib_name, threads});
        if (raw == rates_.end() || lib == rates_.end()) continue;
        double r = raw->second.Value(), l = lib->second.Value();
        std::printf("%-34s threads %lld: %8.0f/s, raw %8.0f/s, ratio %.2fx (goal >= 0.90x)\n", lib_name,
                    static_cast<long long>(threads), l, r, l / r);
      }
    }
  }

 private:
  struct Rate {
    double sum = 0;
    int n = 0;
    double median = 0;
    double Value() const { return median > 0 ? median : sum / n; }
  };
  std::map<std::pair<std::string, int64_t>, Rate> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string why = testkit::EnterPrivateDev();
  if (!why.empty()) {
    std::fprintf(stderr, "communication_command_bench: %s\n", why.c_str());
    std::fprintf(stderr,
                 "run it as root (sudo), or where user namespaces are allowed; "
                 "it makes its own private mount namespace\n");
    return 1;
  }
  // Without arguments: five repetitions in random order, so that drift of
  // the machine's load hits both sides alike, and their medians.
  std::vector<char*> args(argv, argv + argc);
  char reps[] = "--benchmark_repetitions=5", mix[] = "--benchmark_enable_random_interleaving=true",
       aggr[] = "--benchmark_report_aggregates_only=true", min_time[] = "--benchmark_min_time=0.3";
  if (argc == 1) args.insert(args.end(), {reps, mix, aggr, min_time});
  int nargs = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&nargs, args.data());
  MinimalServer server;
  if (!server.Start()) {
    std::perror("communication_command_bench: server");
    return 1;
  }
  // The client logs every call; its output goes to /dev/null, as a device's
  // log would go to logd, and the benchmark's own messages stay on stdout.
  std::fflush(stderr);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int saved = dup(2);
  dup2(devnull, 2);
  // Heap use of inline replies: the first call of a process also pays for
  // the C library's one-time set-up (stdio, time zone) under the logger.
  char buf[256];
  uint64_t before = Allocs();
  int rc = CommunicationCommand("modem", "AT+CSQ", buf, sizeof buf);
  uint64_t first = Allocs() - before;
  constexpr int kCalls = 1000;
  before = Allocs();
  for (int i = 0; i < kCalls; ++i) rc |= CommunicationCommand("modem", "AT+CSQ", buf, sizeof buf);
  uint64_t steady = Allocs() - before;
  RatioReporter reporter;
  reporter.SetErrorStream(&std::cout);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  dup2(saved, 2);
  server.Stop();
  std::printf("\n");
  reporter.PrintRatios();
  if (COMM_COUNT_MALLOC)
    std::printf(
        "heap allocations, CommunicationCommand with an inline reply: %llu in the process's first call, "
        "%llu in the next %d calls (results %s, data \"%s\")\n",
        static_cast<unsigned long long>(first), static_cast<unsigned long long>(steady), kCalls,
        rc == 0 ? "all 0" : "NOT all 0", buf);
  else
    std::printf("heap allocations not counted in a sanitizer build\n");
  return 0;
}
