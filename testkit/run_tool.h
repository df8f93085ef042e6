// Runs one of the project's programs as a child process and collects its
// exit status and output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testkit {

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// A program or data file as the build names it to a test: an absolute path
// in the host build; on Android, where a test's programs and data files are
// installed beside it, a path relative to the test program's own folder.
// A name with nothing of that name beside the test stays as it is (a
// program then found on PATH, such as localedef).
inline std::string BesideTest(const char* path) {
  if (path[0] == '/') return path;
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<size_t>(n) == self.size()) return path;
  self.resize(static_cast<size_t>(n));
  std::string beside = self.substr(0, self.rfind('/') + 1) + path;
  return access(beside.c_str(), F_OK) == 0 ? beside : path;
}

// A test that runs only the host's own programs names no emulator.
#ifndef COMM_TEST_EMULATOR
#define COMM_TEST_EMULATOR ""
#endif

// Runs one of our programs (path as BesideTest takes it; through the
// emulator in cross builds: emulator is CMAKE_CROSSCOMPILING_EMULATOR with
// "|" between its words, or empty) and collects its output. stdout and stderr go to files so neither pipe can
// fill up.
inline Outcome RunTool(const char* path, std::vector<std::string> args, const char* emulator = COMM_TEST_EMULATOR) {
  std::vector<std::string> argv;
  std::istringstream emu(emulator);
  for (std::string word; std::getline(emu, word, '|');) argv.push_back(word);
  argv.push_back(BesideTest(path));
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&fa, fileno(err), 2);
  Outcome r;
  pid_t pid;
  if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  rewind(out);
  rewind(err);
  r.out = Slurp(dup(fileno(out)));
  r.err = Slurp(dup(fileno(err)));
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace testkit
