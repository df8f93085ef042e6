// commsim's reply table: parsing, the faults it reports, and lookup order.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "include/communication.h"
#include "platform/commsim/reply_table.h"

namespace commsim {
namespace {

TEST(ParseReplyTableTest, ReadsRulesWithEscapesWildcardsAndCodes) {
  ReplyTable t;
  std::string err = ParseReplyTable(
      "# comment\n"
      "\n"
      "  modem | AT+X=1\\|2 | ok | inline | a\\tb\\x41\\\\  \r\n"
      "diag|\\*|fail|file|\\0\\n\n"
      "* | * | 7 | none\n"
      "|\\x20|-1|none|\n",
      "t", &t);
  ASSERT_EQ(err, "");
  ASSERT_EQ(t.rules.size(), 4u);
  const Rule& a = t.rules[0];
  EXPECT_EQ(a.line, 3);
  EXPECT_EQ(a.target, "modem");
  EXPECT_EQ(a.command, "AT+X=1|2");
  EXPECT_EQ(a.ret, COMM_RET_OK);
  EXPECT_EQ(a.mode, Mode::kInline);
  EXPECT_EQ(a.data, "a\tbA\\");
  const Rule& b = t.rules[1];
  EXPECT_FALSE(b.any_command);  // an escaped star is a plain command
  EXPECT_EQ(b.command, "*");
  EXPECT_EQ(b.ret, COMM_RET_FAIL);
  EXPECT_EQ(b.mode, Mode::kFile);
  EXPECT_EQ(b.data, std::string("\0\n", 2));
  EXPECT_TRUE(t.rules[2].any_target && t.rules[2].any_command);
  EXPECT_EQ(t.rules[2].ret, 7);
  EXPECT_EQ(t.rules[3].target, "");
  EXPECT_EQ(t.rules[3].command, " ");
  EXPECT_EQ(t.rules[3].ret, -1);
}

TEST(ParseReplyTableTest, ReportsEveryFaultWithItsLine) {
  struct Row {
    int line;
    std::string text;
    const char* message;
    // clang-format off
  } rows[] = {
      {__LINE__, "a|b|ok", "found 3 field(s)"},
      {__LINE__, "a|b|ok|none|x|y", "found 6 field(s)"},
      {__LINE__, "a|b|maybe|none", "status 'maybe'"},
      {__LINE__, "a|b|99999999999|none", "status '99999999999'"},
      {__LINE__, "a|b|ok|stream|x", "mode 'stream'"},
      {__LINE__, "a|b|ok|none|x", "mode none takes no data"},
      {__LINE__, "a|b|ok|inline|x\\0y", "inline data cannot hold a zero byte"},
      {__LINE__, "a|b|ok|inline|" + std::string(9219, 'x'), "inline data is 9219 bytes, at most 9218"},
      {__LINE__, "a|b|ok|inline|\\q", "unknown escape '\\q'"},
      {__LINE__, "a|b|ok|inline|\\x4", "two hex digits"},
      {__LINE__, "a|b\\|ok|none", "found 3 field(s)"},
      {__LINE__, std::string(32, 't') + "|b|ok|none", "target is 32 bytes, at most 31"},
      {__LINE__, "a|" + std::string(9216, 'c') + "|ok|none", "command is 9216 bytes, at most 9215"},
      {__LINE__, "a\\0|b|ok|none", "target cannot hold a zero byte"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ReplyTable t;
    std::string err = ParseReplyTable(row.text, "tbl", &t);
    EXPECT_EQ(err.rfind("tbl:1: ", 0), 0u) << err;
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  // Limits themselves are fine, and all faults of a file come out together.
  ReplyTable t;
  EXPECT_EQ(
      ParseReplyTable(std::string(31, 't') + "|" + std::string(9215, 'c') + "|ok|inline|" + std::string(9218, 'x'),
                      "tbl", &t),
      "");
  EXPECT_EQ(ParseReplyTable("a|b|ok|none\nbad\nA|b|ok|none\na | b | fail | none\n", "tbl", &t),
            "tbl:2: expected TARGET | COMMAND | STATUS | MODE | DATA, found 1 field(s)\n"
            "tbl:4: same target and command as line 1, which always answers first\n");
}

// Legal tables that are likely mistakes: a rule that an earlier one always
// answers first, and no rules at all. A BOM is skipped only at the start.
TEST(ParseReplyTableTest, WarnsAboutUnreachableRulesAndEmptyTables) {
  struct Row {
    int line;
    std::string text;
    std::string warnings;
    // clang-format off
  } rows[] = {
      {__LINE__, "*|*|ok|none\nm|a|ok|none\n\\*|*|ok|none\n",
       "t:2: warning: unreachable: line 1 (* | *) answers every request this rule matches\n"
       "t:3: warning: unreachable: line 1 (* | *) answers every request this rule matches\n"},
      {__LINE__, "m|*|ok|none\nm|a|ok|none\nn|a|ok|none\n",
       "t:2: warning: unreachable: line 1 (m | *) answers every request this rule matches\n"},
      {__LINE__, "*|a|ok|none\nm|a|ok|none\nm|*|ok|none\n",
       "t:2: warning: unreachable: line 1 (* | a) answers every request this rule matches\n"},
      {__LINE__, "m|*|ok|none\n*|a|ok|none\nm|a|ok|none\n",  // two cover it: the first answers
       "t:3: warning: unreachable: line 1 (m | *) answers every request this rule matches\n"},
      {__LINE__, "m|a|ok|none\n*|a|ok|none\nm|*|ok|none\n*|*|ok|none\n", ""},  // each reaches something new
      {__LINE__, "", "t: warning: no rules; every request gets the default reply (fail, \"commsim: no reply for this command\")\n"},
      {__LINE__, "# only a comment\n\n", "t: warning: no rules; every request gets the default reply (fail, \"commsim: no reply for this command\")\n"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ReplyTable t;
    ASSERT_EQ(ParseReplyTable(row.text, "t", &t), "");
    EXPECT_EQ(t.warnings, row.warnings);
  }
  ReplyTable t;
  ASSERT_EQ(ParseReplyTable("\xEF\xBB\xBFm|a|ok|none\n\xEF\xBB\xBFm|a|ok|none\n", "t", &t), "");
  ASSERT_EQ(t.rules.size(), 2u);
  EXPECT_EQ(t.rules[0].target, "m");
  EXPECT_EQ(t.rules[1].target, "\xEF\xBB\xBFm");  // later in the file it is data
}

// Each rule, described, reads back as the same rule.
TEST(DescribeRuleTest, ReadsBackAsTheSameRule) {
  ReplyTable t;
  ASSERT_EQ(ParseReplyTable("\\*|\\x20a b\\x20|ok|inline|x\\|y\\\\z # not a comment\n"
                            "*|*|-5|file|\\0\\n\\r\\t\\x7f\\xff\\x1b\n"
                            "|c|fail|none\n"
                            "d|e|2|file|\n",
                            "t", &t),
            "");
  ASSERT_EQ(t.rules.size(), 4u);
  EXPECT_EQ(DescribeRule(t.rules[0]), "\\* | \\x20a b\\x20 | ok | inline | x\\|y\\\\z # not a comment");
  std::string again;
  for (const Rule& r : t.rules) again += DescribeRule(r) + "\n";
  ReplyTable back;
  ASSERT_EQ(ParseReplyTable(again, "again", &back), "") << again;
  ASSERT_EQ(back.rules.size(), t.rules.size());
  for (size_t i = 0; i < t.rules.size(); ++i) {
    SCOPED_TRACE(again);
    const Rule &a = t.rules[i], &b = back.rules[i];
    EXPECT_EQ(std::tie(a.any_target, a.any_command, a.target, a.command, a.ret, a.mode, a.data),
              std::tie(b.any_target, b.any_command, b.target, b.command, b.ret, b.mode, b.data));
  }
  // Bytes that print nothing or garble a terminal are shown escaped, as a
  // table writes them; printable UTF-8 stays as it is.
  const struct {
    const char* data;
    const char* shown;
    // clang-format off
  } kBytes[] = {
      {"\\xff\\x80\\xc3", "\\xff\\x80\\xc3"},          // no character, and one cut short
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\\xc2\\x85 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80",  // C1, overlong, surrogate, too high
       "\\xc2\\x85 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
  };
  // clang-format on
  for (const auto& row : kBytes) {
    ASSERT_EQ(ParseReplyTable(std::string("m|a|ok|file|") + row.data + "\n", "t", &t), "") << row.data;
    EXPECT_EQ(DescribeRule(t.rules[0]), std::string("m | a | ok | file | ") + row.shown);
  }
  // Long data is cut, with its length.
  ASSERT_EQ(ParseReplyTable("m|a|ok|file|" + std::string(100, 'x') + "\n", "t", &t), "");
  EXPECT_EQ(DescribeRule(t.rules[0]), "m | a | ok | file | " + std::string(48, 'x') + " ... (100 bytes)");
}

TEST(ReplyTableTest, FirstMatchingRuleAnswers) {
  ReplyTable t;
  ASSERT_EQ(ParseReplyTable("m|ATI|ok|inline|one\n*|ATI|ok|inline|two\nm|*|fail|none\n", "t", &t), "");
  EXPECT_EQ(t.Find("m", "ATI")->data, "one");
  EXPECT_EQ(t.Find("x", "ATI")->data, "two");
  EXPECT_EQ(t.Find("m", "AT")->line, 3);
  EXPECT_EQ(t.Find("M", "AT"), nullptr);
  EXPECT_EQ(t.Find("m", "ATI "), t.Find("m", "AT"));  // no trimming of requests
  EXPECT_EQ(DefaultRule().ret, COMM_RET_FAIL);
}

TEST(ReadTableFileTest, SaysWhyAFileCannotBeRead) {
  std::string text = "left over";
  EXPECT_EQ(ReadTableFile("/nonexistent/table", &text), "cannot open /nonexistent/table: No such file or directory");
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadTableFile("/", &text), "cannot read /: not a regular file");
}

}  // namespace
}  // namespace commsim
