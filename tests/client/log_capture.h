// Captures the library's log lines: this test executable defines __android_log_print itself.
#pragma once

#include <string>
#include <vector>

namespace testlog {

struct Line {
  int prio;
  std::string tag;
  std::string text;
};

// Returns the lines captured since the last Take or Clear, oldest first,
// and forgets them.
std::vector<Line> Take();
void Clear();
// With storing off, lines are only counted (for long runs).
void SetStoring(bool on);
// Lines seen since the process started, stored or not.
long Seen();

}  // namespace testlog
