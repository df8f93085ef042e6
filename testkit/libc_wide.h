// The C library's answers for the wide characters the tests convert: the
// library hands wctomb, %lc and %ls to the C library's wcrtomb, so a test
// expects the answer of the C library it runs on.
//
// bionic converts as UTF-8 in every locale, "C" included; it writes a lone
// surrogate like any other value (U+D800 as ED A0 80) and every value up to
// 0x1FFFFF (U+110000 as four bytes), and refuses only what lies above.
// glibc's "C" locale is ASCII; in a UTF-8 locale it refuses surrogates and
// writes values beyond U+10FFFF in the old long forms (U+110000 as four
// bytes, 0x200000 as five).
#ifndef TESTKIT_LIBC_WIDE_H
#define TESTKIT_LIBC_WIDE_H

#include <cwchar>
#include <string_view>

namespace testkit {

#if defined(__BIONIC__)
inline constexpr bool kCLocaleIsUtf8 = true;
// A wide character that the C library refuses in a UTF-8 locale.
inline constexpr wchar_t kRefusedInUtf8 = static_cast<wchar_t>(0x200000);
// U+D800 in the C library's UTF-8, empty where it refuses surrogates.
inline constexpr std::string_view kSurrogateD800 = "\xED\xA0\x80";
#else
inline constexpr bool kCLocaleIsUtf8 = false;
inline constexpr wchar_t kRefusedInUtf8 = static_cast<wchar_t>(0xD800);
inline constexpr std::string_view kSurrogateD800 = "";
#endif

}  // namespace testkit

#endif  // TESTKIT_LIBC_WIDE_H
