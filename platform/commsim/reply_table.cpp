// commsim's reply table: parsing, checking and lookup.
#include "platform/commsim/reply_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/resource.h"
#include "include/communication.h"

namespace commsim {
namespace {

// Longest inline text: the record's buffer field keeps one byte for the
// terminator.
constexpr size_t kMaxInline = sizeof(CommunicationMessage::buffer) - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line at every '|' that no backslash escapes.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // the escaped character never splits
    } else if (line[i] == '|') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Resolves the escapes \\ \| \* \n \r \t \0 \xHH; false with *err set on a
// bad one.
bool Unescape(std::string_view in, std::string* out, std::string* err) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i == in.size()) {
      *err = "a lone '\\' ends the field";
      return false;
    }
    switch (in[i]) {
      case '\\':
      case '|':
      case '*': out->push_back(in[i]); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '0': out->push_back('\0'); break;
      case 'x': {
        int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          *err = "\\x needs two hex digits";
          return false;
        }
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: *err = std::string("unknown escape '\\") + in[i] + "'"; return false;
    }
  }
  return true;
}

bool ParseStatus(std::string_view s, int* ret) {
  if (s == "ok") {
    *ret = COMM_RET_OK;
    return true;
  }
  if (s == "fail") {
    *ret = COMM_RET_FAIL;
    return true;
  }
  // Any other number goes out as it stands, to try a client's handling of
  // statuses it does not know.
  std::string text(s);
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *ret = static_cast<int>(v);
  return true;
}

bool ParseMode(std::string_view s, Mode* mode) {
  if (s == "none")
    *mode = Mode::kNone;
  else if (s == "inline")
    *mode = Mode::kInline;
  else if (s == "file")
    *mode = Mode::kFile;
  else
    return false;
  return true;
}

// A target or command pattern: "*" alone matches anything.
bool ParsePattern(std::string_view raw, size_t max_len, const char* what, bool* any, std::string* out,
                  std::string* err) {
  *any = raw == "*";
  if (*any) return true;
  if (!Unescape(raw, out, err)) {
    *err = std::string(what) + ": " + *err;
    return false;
  }
  if (out->find('\0') != std::string::npos) {
    *err = std::string(what) + " cannot hold a zero byte";
    return false;
  }
  if (out->size() > max_len) {
    *err = std::string(what) + " is " + std::to_string(out->size()) + " bytes, at most " + std::to_string(max_len) +
           " fit a request";
    return false;
  }
  return true;
}

// Parses one rule line; returns an empty string or the fault.
std::string ParseRule(std::string_view line, Rule* r) {
  std::vector<std::string_view> f = Split(line);
  if (f.size() < 4 || f.size() > 5)
    return "expected TARGET | COMMAND | STATUS | MODE | DATA, found " + std::to_string(f.size()) + " field(s)";
  for (auto& field : f) field = Trim(field);
  std::string err;
  if (!ParsePattern(f[0], COMM_TARGET_MAX_LEN, "target", &r->any_target, &r->target, &err)) return err;
  if (!ParsePattern(f[1], COMM_COMMAND_MAX_LEN, "command", &r->any_command, &r->command, &err)) return err;
  if (!ParseStatus(f[2], &r->ret)) return "status '" + std::string(f[2]) + "' is not ok, fail or a number";
  if (!ParseMode(f[3], &r->mode)) return "mode '" + std::string(f[3]) + "' is not none, inline or file";
  if (!Unescape(f.size() == 5 ? f[4] : std::string_view(), &r->data, &err)) return "data: " + err;
  switch (r->mode) {
    case Mode::kNone:
      if (!r->data.empty()) return "mode none takes no data";
      break;
    case Mode::kInline:
      if (r->data.find('\0') != std::string::npos)
        return "inline data cannot hold a zero byte (the client stops there); use mode file";
      if (r->data.size() > kMaxInline)
        return "inline data is " + std::to_string(r->data.size()) + " bytes, at most " + std::to_string(kMaxInline) +
               " fit the record; use mode file";
      break;
    case Mode::kFile:
      if (r->data.size() > kMaxFileData) return "file data is over " + std::to_string(kMaxFileData) + " bytes";
      break;
  }
  return {};
}

bool SamePatterns(const Rule& a, const Rule& b) {
  return a.any_target == b.any_target && a.any_command == b.any_command && a.target == b.target &&
         a.command == b.command;
}

// True when every request that later matches is matched by earlier too, so
// that later never answers.
bool Covers(const Rule& earlier, const Rule& later) {
  return (earlier.any_target || (!later.any_target && earlier.target == later.target)) &&
         (earlier.any_command || (!later.any_command && earlier.command == later.command));
}

// A text in table syntax: the escapes Unescape reads, \x20 for a blank at
// either end (blanks there are trimmed), \* for a lone star.
// The length of the printable UTF-8 character that starts text[i], or 0
// for a byte that starts none: a stray continuation byte, an overlong or
// cut sequence, a surrogate, beyond U+10FFFF, or a C1 control (U+0080 to
// U+009F), which a terminal takes as a command.
size_t PrintableUtf8(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  const unsigned char c = at(0);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    if (c == 0xC2) lo = 0xA0;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < lo || at(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  return n;
}

std::string Escape(std::string_view text) {
  if (text == "*") return "\\*";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool end = i == 0 || i + 1 == text.size();
    if (c >= 0x80) {
      if (const size_t n = PrintableUtf8(text, i); n > 0) {
        out.append(text.substr(i, n));
        i += n - 1;
        continue;
      }
    }
    switch (c) {
      case '\\':
      case '|':
        out += '\\';
        out += static_cast<char>(c);
        break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c >= 0x7f || (c == ' ' && end)) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string Pattern(bool any, const std::string& text) { return any ? "*" : Escape(text); }

std::string At(std::string_view name, int line) { return std::string(name) + ":" + std::to_string(line) + ": "; }

}  // namespace

const Rule* ReplyTable::Find(std::string_view target, std::string_view command) const {
  for (const Rule& r : rules)
    if ((r.any_target || r.target == target) && (r.any_command || r.command == command)) return &r;
  return nullptr;
}

const Rule& DefaultRule() {
  static const Rule rule{0, true, true, "", "", COMM_RET_FAIL, Mode::kInline, "commsim: no reply for this command"};
  return rule;
}

std::string ParseReplyTable(std::string_view text, std::string_view name, ReplyTable* out) {
  out->rules.clear();
  out->warnings.clear();
  // A byte-order mark is invisible in an editor; it would glue itself to the
  // first target.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::string errors;
  int line_no = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#') continue;
    Rule r;
    r.line = line_no;
    std::string err = ParseRule(t, &r);
    const Rule* cover = nullptr;
    for (const Rule& earlier : out->rules) {
      if (!err.empty()) break;
      if (SamePatterns(earlier, r))
        err = "same target and command as line " + std::to_string(earlier.line) + ", which always answers first";
      else if (cover == nullptr && Covers(earlier, r))
        cover = &earlier;
    }
    if (!err.empty()) {
      errors += At(name, line_no) + err + "\n";
      continue;
    }
    if (cover != nullptr)
      out->warnings += At(name, line_no) + "warning: unreachable: line " + std::to_string(cover->line) + " (" +
                       Pattern(cover->any_target, cover->target) + " | " + Pattern(cover->any_command, cover->command) +
                       ") answers every request this rule matches\n";
    out->rules.push_back(std::move(r));
  }
  if (errors.empty() && out->rules.empty())
    out->warnings += std::string(name) + ": warning: no rules; every request gets the default reply (fail, \"" +
                     DefaultRule().data + "\")\n";
  return errors;
}

std::string ReadTableFile(const std::string& path, std::string* text) {
  auto fault = [&](const char* what) { return std::string(what) + " " + path + ": " + std::strerror(errno); };
  text->clear();
  const comm::UniqueFd fd(comm::RetryOnEintr([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (fd.get() < 0) return fault("cannot open");
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // O_NONBLOCK above keeps a FIFO from blocking the open; it is refused here.
    return "cannot read " + path + ": not a regular file";
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = comm::RetryOnEintr([&] { return read(fd.get(), chunk, sizeof chunk); });
    if (n < 0) return fault("cannot read");
    if (n == 0) return {};
    text->append(chunk, static_cast<size_t>(n));
  }
}

std::string DescribeRule(const Rule& r) {
  constexpr size_t kShown = 48;
  std::string status = r.ret == COMM_RET_OK ? "ok" : r.ret == COMM_RET_FAIL ? "fail" : std::to_string(r.ret);
  static const char* const kModes[] = {"none", "inline", "file"};
  std::string line = Pattern(r.any_target, r.target) + " | " + Pattern(r.any_command, r.command) + " | " + status +
                     " | " + kModes[static_cast<int>(r.mode)];
  if (r.mode == Mode::kNone) return line;
  line += " | " + Escape(std::string_view(r.data).substr(0, kShown));
  if (r.data.size() > kShown) line += " ... (" + std::to_string(r.data.size()) + " bytes)";
  return line;
}

}  // namespace commsim
