// Format engine tables: character classes, state transitions, digits.
#pragma once

#include <array>
#include <cstdint>

namespace sec {

enum CharClass : std::uint8_t {
  CLASS_OTHER,
  CLASS_PERCENT,
  CLASS_DOT,
  CLASS_STAR,
  CLASS_ZERO,
  CLASS_DIGIT,
  CLASS_FLAG,
  CLASS_SIZE,
  CLASS_CONVERSION,
  CLASS_COUNT
};

enum ParseState : std::uint8_t {
  STATE_TEXT,
  STATE_PERCENT,
  STATE_FLAG,
  STATE_WIDTH,
  STATE_DOT,
  STATE_PRECISION,
  STATE_SIZE,
  STATE_CONVERSION,
  STATE_INVALID,  // never the current state, so it has no row
  STATE_ROWS = STATE_INVALID
};

// Indexed by the format byte taken as unsigned; every byte from 0x80 is
// CLASS_OTHER, as are 'n', 'a' and 'A', which this engine does not convert.
inline constexpr std::array<CharClass, 256> kCharClass = [] {
  std::array<CharClass, 256> t{};  // CLASS_OTHER
  auto set = [&t](const char* chars, CharClass c) {
    for (; *chars != '\0'; ++chars) t[static_cast<unsigned char>(*chars)] = c;
  };
  set("%", CLASS_PERCENT);
  set(".", CLASS_DOT);
  set("*", CLASS_STAR);
  set("0", CLASS_ZERO);
  set("123456789", CLASS_DIGIT);
  set(" #+-", CLASS_FLAG);
  set("ILNZhjlqtwz", CLASS_SIZE);
  set("CEFGSXcdefgiopsux", CLASS_CONVERSION);
  return t;
}();

static_assert(kCharClass['%'] == CLASS_PERCENT && kCharClass['0'] == CLASS_ZERO);
static_assert(kCharClass['9'] == CLASS_DIGIT && kCharClass['-'] == CLASS_FLAG);
static_assert(kCharClass['I'] == CLASS_SIZE && kCharClass['S'] == CLASS_CONVERSION);
static_assert(kCharClass['n'] == CLASS_OTHER && kCharClass['a'] == CLASS_OTHER && kCharClass['A'] == CLASS_OTHER &&
              kCharClass[0x80] == CLASS_OTHER && kCharClass[0xFF] == CLASS_OTHER && kCharClass[0] == CLASS_OTHER);

// Next state by current state (row) and class of the next byte (column).
using TransitionRow = std::array<ParseState, CLASS_COUNT>;
inline constexpr std::array<TransitionRow, STATE_ROWS> kTransition = [] {
  constexpr ParseState T = STATE_TEXT, P = STATE_PERCENT, F = STATE_FLAG, W = STATE_WIDTH, D = STATE_DOT,
                       R = STATE_PRECISION, S = STATE_SIZE, C = STATE_CONVERSION, X = STATE_INVALID;
  // Columns: OTHER PERCENT DOT STAR ZERO DIGIT FLAG SIZE CONVERSION
  return std::array<TransitionRow, STATE_ROWS>{{
      /* TEXT       */ {T, P, T, T, T, T, T, T, T},
      /* PERCENT    */ {X, T, D, W, F, W, F, S, C},
      /* FLAG       */ {X, X, D, W, F, W, F, S, C},
      /* WIDTH      */ {X, X, D, X, W, W, F, S, C},
      /* DOT        */ {X, X, X, R, R, R, X, S, C},
      /* PRECISION  */ {X, X, X, X, R, R, X, S, C},
      /* SIZE       */ {X, X, X, X, X, X, X, S, C},
      /* CONVERSION */ {T, P, T, T, T, T, T, T, T},
  }};
}();

// "%%" returns to text; a second '%' anywhere later in a conversion
// specification, a '*' after a width, a flag after the '.', and anything but
// a size or a conversion after a size are invalid.
static_assert(kTransition[STATE_PERCENT][CLASS_PERCENT] == STATE_TEXT);
static_assert(kTransition[STATE_FLAG][CLASS_PERCENT] == STATE_INVALID);
static_assert(kTransition[STATE_WIDTH][CLASS_STAR] == STATE_INVALID);
static_assert(kTransition[STATE_WIDTH][CLASS_FLAG] == STATE_FLAG);
static_assert(kTransition[STATE_DOT][CLASS_FLAG] == STATE_INVALID);
static_assert(kTransition[STATE_PRECISION][CLASS_DOT] == STATE_INVALID);
static_assert(kTransition[STATE_SIZE][CLASS_DIGIT] == STATE_INVALID);
static_assert(kTransition[STATE_CONVERSION][CLASS_PERCENT] == STATE_PERCENT);
static_assert(kTransition[STATE_TEXT][CLASS_OTHER] == STATE_TEXT);

// Digit tables; index 16 is the letter of the hexadecimal prefix.
inline constexpr char kDigitsLower[] = "0123456789abcdefx";
inline constexpr char kDigitsUpper[] = "0123456789ABCDEFX";
static_assert(sizeof kDigitsLower == 18 && kDigitsLower[16] == 'x' && kDigitsUpper[16] == 'X');

// "00" to "99": decimal conversion emits two digits per division, since
// integer division is the slow step.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();
static_assert(kDigitPairs[0] == '0' && kDigitPairs[85] == '2' && kDigitPairs[199] == '9');

// Texts printed for null arguments.
inline constexpr char kNullText[] = "(null)";
inline constexpr wchar_t kNullWideText[] = L"(null)";
inline constexpr char kNilText[] = "(nil)";

}  // namespace sec
