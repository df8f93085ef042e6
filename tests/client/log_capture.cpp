// Interposed __android_log_print: records tag, priority and formatted text of each line.
#include "tests/client/log_capture.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace testlog {
namespace {

std::mutex mu;
std::vector<Line> lines;
std::atomic<bool> storing{true};
std::atomic<long> seen{0};

}  // namespace

std::vector<Line> Take() {
  std::lock_guard<std::mutex> lock(mu);
  std::vector<Line> out;
  out.swap(lines);
  return out;
}

void Clear() { Take(); }
void SetStoring(bool on) { storing = on; }
long Seen() { return seen; }

}  // namespace testlog

// The library's calls resolve to this definition before liblog's, because
// the executable comes first in the lookup order.
extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  ++testlog::seen;
  if (!testlog::storing) return 1;
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, fmt, ap2);
  va_end(ap2);
  std::lock_guard<std::mutex> lock(testlog::mu);
  testlog::lines.push_back({prio, tag != nullptr ? tag : "", std::move(text)});
  return static_cast<int>(testlog::lines.back().text.size());
}
