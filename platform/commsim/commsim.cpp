// commsim: simulates the AT and DCI communication servers from a reply table.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/commsim/reply_table.h"
#include "platform/commsim/server.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: commsim [-c] [-a AT_SOCKET] [-D DCI_SOCKET] [-d DATA_DIR] TABLE\n"
               "Answers each connection on the AT and DCI server sockets with one reply\n"
               "record taken from the reply table TABLE, until SIGINT or SIGTERM.\n"
               "  -c             check the table, print what it holds and exit\n"
               "  -a AT_SOCKET   AT server socket (default %s)\n"
               "  -D DCI_SOCKET  DCI server socket (default %s)\n"
               "  -d DATA_DIR    where data files are left (default %s)\n"
               "  -h             this help\n",
               COMM_AT_SERVER_PATH, COMM_DCI_SERVER_PATH, COMM_DATA_DIR);
}

}  // namespace

int main(int argc, char** argv) {
  commsim::ServerConfig config;
  bool check_only = false;
  int opt;
  while ((opt = getopt(argc, argv, "ca:D:d:h")) != -1) {
    switch (opt) {
      case 'c': check_only = true; break;
      case 'a': config.at_path = optarg; break;
      case 'D': config.dci_path = optarg; break;
      case 'd': config.data_dir = optarg; break;
      case 'h': Usage(stdout); return 0;
      default: Usage(stderr); return 2;
    }
  }
  if (optind + 1 != argc) {
    std::fprintf(stderr, "commsim: expected exactly one reply table\n");
    Usage(stderr);
    return 2;
  }
  commsim::ReplyTable table;
  std::string err = commsim::LoadReplyTable(argv[optind], &table);
  if (!err.empty()) {
    std::fprintf(stderr, "%scommsim: the reply table has errors; nothing started\n", err.c_str());
    return 1;
  }
  if (check_only) {
    std::printf("%s: %zu rule(s), no errors\n", argv[optind], table.rules.size());
    return 0;
  }

  // SIGINT and SIGTERM are taken by sigwait below; every thread inherits the
  // mask. SIGPIPE is ignored as a second guard behind MSG_NOSIGNAL.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  commsim::Server server(std::move(table), config);
  err = server.Start();
  if (!err.empty()) {
    std::fprintf(stderr, "commsim: cannot start: %s\n", err.c_str());
    return 1;
  }
  std::fprintf(stderr, "commsim: listening on %s (AT) and %s (DCI), data files in %s\n", config.at_path.c_str(),
               config.dci_path.c_str(), config.data_dir.c_str());
  int sig = 0;
  sigwait(&stop, &sig);
  server.Stop();
  std::fprintf(stderr, "commsim: stopped by signal %d after %llu replies\n", sig,
               static_cast<unsigned long long>(server.replies()));
  return 0;
}
