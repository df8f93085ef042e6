// A locale with a decimal point of the test's choosing, built at run time.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/run_tool.h"
#include "testkit/test_util.h"

namespace testkit {

// Switches LC_NUMERIC to a locale that localedef builds from a source of
// that category alone, whose decimal point is decimalPoint as a locale
// source writes it ("," or "<U066B>"), so that no installed locale is
// needed; charmap names the character map that encodes a point beyond
// ASCII ("UTF-8"), none for ASCII's. Back to "C" when it goes. ok() is
// false where it could not be built or switched to, and reason() then
// says why, for GTEST_SKIP.
class NumericLocale {
 public:
  explicit NumericLocale(const std::string& decimalPoint, const std::string& charmap = "") {
    const TempDir dir;
    if (!dir.made()) {
      reason_ = "no temporary folder for a locale";
      return;
    }
    const std::string base = dir.path();
    if (!WriteFile(base + "/numeric.src", "LC_NUMERIC\ndecimal_point \"" + decimalPoint +
                                              "\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n")) {
      reason_ = "could not write a locale source";
      return;
    }
    std::vector<std::string> args = {"-c", "-i", base + "/numeric.src"};
    if (!charmap.empty()) args.insert(args.end(), {"-f", charmap});
    args.push_back(base + "/numeric");
    // -c writes the locale despite its warnings (the other categories are
    // missing), and exits non-zero for them: whether it is usable is told
    // by setlocale.
    const Outcome built = RunTool("localedef", args, "");
    setenv("LOCPATH", base.c_str(), 1);
    ok_ = std::setlocale(LC_NUMERIC, "numeric") != nullptr;
    unsetenv("LOCPATH");
    if (!ok_) {
      reason_ = built.status < 0 ? "no localedef to build a locale with the decimal point " + decimalPoint
                                 : "localedef could not build a locale with the decimal point " + decimalPoint +
                                       (charmap.empty() ? "" : " in " + charmap) + ": " + FirstError(built.err);
    }
  }
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;
  ~NumericLocale() {
    if (ok_) std::setlocale(LC_NUMERIC, "C");
  }
  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  // The first line of localedef's output that is not one of its warnings.
  static std::string FirstError(const std::string& err) {
    std::size_t at = 0;
    while (at < err.size()) {
      const std::size_t end = err.find('\n', at);
      const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.rfind("[warning]", 0) != 0) return line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "no error given";
  }

  bool ok_ = false;
  std::string reason_;
};

}  // namespace testkit
