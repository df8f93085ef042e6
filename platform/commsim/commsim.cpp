// commsim: simulates the AT and DCI communication servers from a reply table.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/commsim/reply_table.h"
#include "platform/commsim/server.h"
#include "tools/program.h"

namespace {

constexpr char kProgram[] = "commsim";

void Usage() {
  std::printf(
      "usage: commsim [-c] [-a AT_SOCKET] [-D DCI_SOCKET] [-d DATA_DIR] [-t SECONDS] [-n COUNT] TABLE\n"
      "       commsim --help | --version\n"
      "Answers each connection on the AT and DCI server sockets with one reply\n"
      "record taken from the reply table TABLE, until SIGINT or SIGTERM.\n"
      "  -c             check the table: print its rules, one a line; exit 0 when\n"
      "                 it is valid, 1 when not\n"
      "  -a AT_SOCKET   AT server socket (default %s)\n"
      "  -D DCI_SOCKET  DCI server socket (default %s)\n"
      "  -d DATA_DIR    where data files are left (default %s); the client\n"
      "                 reads only files under %s, so another folder\n"
      "                 serves only clients other than this library\n"
      "  -t SECONDS     time a client has to send its whole request, and to close\n"
      "                 after a file reply (default 5)\n"
      "  -n COUNT       connections served at once; more are refused (default 64)\n"
      "  -h, --help     this help\n"
      "  --version      the version of commsim and of the library\n"
      "TABLE holds one rule a line, TARGET | COMMAND | STATUS | MODE | DATA; a line\n"
      "whose first character other than a blank is '#' is a comment, and a '#'\n"
      "anywhere else is data. See commsim(1).\n"
      "Exit status: 0 stopped by a signal (or -c: a valid table), 1 a table that\n"
      "cannot be read or has errors, or a server that cannot start, 2 bad usage.\n",
      COMM_AT_SERVER_PATH, COMM_DCI_SERVER_PATH, COMM_DATA_DIR, COMM_DATA_DIR);
}

// Parses a decimal count from 1 to max, the whole text.
bool PositiveNumber(const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > max) return false;
  *out = v;
  return true;
}

// Reads and parses the table; prints its warnings, and for -c its rules.
// Returns false after saying on stderr why the table cannot be used.
bool LoadTable(const std::string& path, bool list, commsim::ReplyTable* table) {
  std::string text;
  std::string err = commsim::ReadTableFile(path, &text);
  if (!err.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, err.c_str());
    return false;
  }
  err = commsim::ParseReplyTable(text, path, table);
  if (!err.empty()) {
    std::fprintf(stderr, "%s%s: %s has errors; %s\n", err.c_str(), kProgram, path.c_str(),
                 list ? "it is not valid" : "nothing started");
    return false;
  }
  std::fputs(table->warnings.c_str(), stderr);
  if (list) {
    for (const commsim::Rule& r : table->rules)
      std::printf("%s:%d: %s\n", path.c_str(), r.line, commsim::DescribeRule(r).c_str());
    std::printf("%s: %zu rule(s), no errors\n", path.c_str(), table->rules.size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  commsim::ServerConfig config;
  bool check_only = false;
  long number = 0;
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":ca:D:d:t:n:h", tools::kLongOptions, nullptr)) != -1) {
    switch (opt) {
      case 'c': check_only = true; break;
      case 'a': config.at_path = optarg; break;
      case 'D': config.dci_path = optarg; break;
      case 'd': config.data_dir = optarg; break;
      case 't':
        if (!PositiveNumber(optarg, 24 * 3600, &number))
          return tools::BadUsage(kProgram, "-t: '%s' is not a whole number of seconds from 1 to 86400", optarg);
        config.request_timeout_ms = static_cast<int>(number) * 1000;
        break;
      case 'n':
        if (!PositiveNumber(optarg, 65536, &number))
          return tools::BadUsage(kProgram, "-n: '%s' is not a count of connections from 1 to 65536", optarg);
        config.max_connections = static_cast<size_t>(number);
        break;
      case 'h': Usage(); return tools::FinishOutput(kProgram);
      case tools::kVersionOption: return tools::PrintVersion(kProgram);
      default: return tools::OptionError(kProgram, opt, argv);
    }
  }
  if (optind == argc) return tools::BadUsage(kProgram, "expected a reply table");
  if (optind + 1 != argc)
    return tools::BadUsage(kProgram, "expected one reply table, found %d arguments", argc - optind);
  commsim::ReplyTable table;
  if (!LoadTable(argv[optind], check_only, &table)) return 1;
  if (check_only) return tools::FinishOutput(kProgram);

  // SIGINT and SIGTERM are taken by sigwait below; every thread inherits the
  // mask. SIGPIPE is ignored as a second guard behind MSG_NOSIGNAL.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  commsim::Server server(std::move(table), config);
  const std::string err = server.Start();
  if (!err.empty()) {
    std::fprintf(stderr, "%s: cannot start: %s\n", kProgram, err.c_str());
#ifndef __ANDROID__
    if (config.at_path == COMM_AT_SERVER_PATH && config.dci_path == COMM_DCI_SERVER_PATH &&
        config.data_dir == COMM_DATA_DIR && tools::FixedFoldersUnusable())
      std::fprintf(stderr, "%s: %s\n", kProgram, tools::kSimshellHint);
#endif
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
