// What the command-line programs share: --help and --version, and one-line usage errors.
#ifndef TOOLS_PROGRAM_H
#define TOOLS_PROGRAM_H

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "include/communication.h"  // COMM_DATA_DIR
#include "include/safe_mem.h"       // GetKxTarvonikVersion

#ifndef COMM_PACKAGE_VERSION
#error "COMM_PACKAGE_VERSION (the project's version) must be defined by the build"
#endif

namespace tools {

// Exit status for bad usage; 0 and 1 mean what each program says.
inline constexpr int kUsage = 2;

// getopt_long's code for --version; --help returns 'h' like -h.
inline constexpr int kVersionOption = 0x100;
inline constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersionOption}, {}};

// Prints "PROGRAM: what is wrong; try 'PROGRAM --help'" as one line on
// stderr and returns kUsage. PROGRAM is the fixed program name, not argv[0]:
// under the emulator, from a build folder or through a link, argv[0] is a
// path, and a message should read the same wherever it was run from.
[[gnu::format(printf, 2, 3)]] inline int BadUsage(const char* program, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::fprintf(stderr, "%s: ", program);
  std::vfprintf(stderr, format, ap);
  std::fprintf(stderr, "; try '%s --help'\n", program);
  va_end(ap);
  return kUsage;
}

// The usage error for what getopt_long returned as '?' or ':' (the option
// string starts with ':' and opterr is 0, so getopt itself prints nothing,
// and nothing with argv[0] in it).
inline int OptionError(const char* program, int code, char* const* argv) {
  const char* given = argv[optind - 1];
  if (std::strncmp(given, "--", 2) == 0) {  // long options take no argument here
    const char* eq = std::strchr(given, '=');
    if (eq != nullptr && optopt != 0)
      return BadUsage(program, "option %.*s takes no argument", static_cast<int>(eq - given), given);
    return BadUsage(program, "unknown option %s", given);
  }
  if (code == ':') return BadUsage(program, "option -%c needs an argument", optopt);
  return BadUsage(program, "unknown option -%c", optopt);
}

// The end of a run whose result is what it wrote on stdout (--help,
// --version, a table check): a write that failed (a full disk, /dev/full)
// is exit status 1 and a line on stderr, never a silent success.
inline int FinishOutput(const char* program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", program, std::strerror(errno));
  return 1;
}

// --version: the package's version and the release text of the
// bounds-checked functions built into the library.
inline int PrintVersion(const char* program) {
  std::printf("%s (communication) %s\nlibrary release: %s\n", program, COMM_PACKAGE_VERSION,
              GetKxTarvonikVersion(nullptr));
  return FinishOutput(program);
}

#ifndef __ANDROID__
// Off the device the fixed server paths under /dev need a private /dev;
// what to try instead, for a message that finds no server or cannot serve.
inline constexpr char kSimshellHint[] =
    "on a host, tools/simshell runs commsim on the fixed paths in a private /dev (tools/simshell -- commcmd modem "
    "ATI)";

// Whether the fixed folders are missing or closed to this user, as on a
// host outside a private /dev: then kSimshellHint is what helps. Inside one
// (simshell, the demo) they are there, and the hint would mislead.
inline bool FixedFoldersUnusable() { return access("/dev/socket", W_OK) != 0 || access(COMM_DATA_DIR, W_OK) != 0; }
#endif

}  // namespace tools

#endif  // TOOLS_PROGRAM_H
