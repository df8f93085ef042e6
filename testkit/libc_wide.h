// The C library's answers for the wide characters the tests convert, for
// the GoogleTest suites: the constants of libc_wide_answers.h, which the C
// checks of tests/libc read too.
#ifndef TESTKIT_LIBC_WIDE_H
#define TESTKIT_LIBC_WIDE_H

#include <cwchar>
#include <string_view>

#include "testkit/libc_wide_answers.h"

namespace testkit {

inline constexpr bool kCLocaleIsUtf8 = TESTKIT_C_LOCALE_IS_UTF8 != 0;
// A wide character that the C library refuses in a UTF-8 locale.
inline constexpr wchar_t kRefusedInUtf8 = static_cast<wchar_t>(TESTKIT_REFUSED_IN_UTF8);
// U+D800 in the C library's UTF-8, empty where it refuses surrogates.
inline constexpr std::string_view kSurrogateD800 = TESTKIT_SURROGATE_D800;
// Every answer, for the tests that walk the table.
inline constexpr TestkitWideAnswer kWideAnswers[] = TESTKIT_WIDE_ANSWERS;

}  // namespace testkit

#endif  // TESTKIT_LIBC_WIDE_H
