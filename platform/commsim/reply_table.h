// commsim's reply table: which reply the simulated servers give to a request.
#ifndef COMMSIM_REPLY_TABLE_H
#define COMMSIM_REPLY_TABLE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace commsim {

// How a reply carries its data.
enum class Mode { kNone, kInline, kFile };

// One line of the table. An empty pattern with any_* set matches anything.
struct Rule {
  int line = 0;             // line in the table file, for messages
  bool any_target = false;  // "*"
  bool any_command = false;
  std::string target;
  std::string command;
  int ret = 0;  // value put into CommunicationMessage.ret
  Mode mode = Mode::kNone;
  std::string data;  // inline text or the data file's contents
};

// Largest data file commsim writes; the client reads a file whole.
inline constexpr size_t kMaxFileData = 16u << 20;

struct ReplyTable {
  std::vector<Rule> rules;
  // What is legal but likely a mistake: a rule that an earlier one always
  // answers first, an empty table. One "NAME:LINE: warning: ..." line each.
  std::string warnings;

  // First rule whose target and command match, in table order; null when
  // none does (the server then answers with DefaultRule()).
  const Rule* Find(std::string_view target, std::string_view command) const;
};

// The reply to a request that no rule matches: the command failed, with a
// short inline text saying so.
const Rule& DefaultRule();

// Parses the text of a reply table (format in docs/tools.md, "Reply tables",
// and commsim(1)):
//   TARGET | COMMAND | STATUS | MODE | DATA
// one rule a line. Blank lines and comment lines are skipped; a comment line
// is one whose first character other than a blank is '#' (a '#' anywhere
// else is data). A UTF-8 byte-order mark at the start of the text is
// skipped. On success fills *out (rules and warnings) and returns an empty
// string; otherwise returns every fault found, one "NAME:LINE: message" line
// each, and *out is unspecified.
std::string ParseReplyTable(std::string_view text, std::string_view name, ReplyTable* out);

// Reads a whole table file into *text. Returns an empty string, or one line
// that says why not, such as "cannot open PATH: No such file or directory".
std::string ReadTableFile(const std::string& path, std::string* text);

// The rule as one line of table syntax (texts escaped so that the line
// reads back as the same rule; data over 48 bytes is cut, with its length).
std::string DescribeRule(const Rule& rule);

}  // namespace commsim

#endif  // COMMSIM_REPLY_TABLE_H
