/* The C library's answers for the wide characters the tests convert, as a C
 * table, so that the GoogleTest suites (through libc_wide.h) and the C
 * checks of tests/libc (which meet bionic on a device) expect the same thing.
 * The library hands wctomb, mbtowc, %lc and %ls to the C library's
 * wcrtomb and mbrtowc, so a test expects the answer of the C library it
 * runs on.
 *
 * bionic converts as UTF-8 in every locale, "C" included; it writes a lone
 * surrogate like any other value (U+D800 as ED A0 80) and every value up to
 * 0x1FFFFF (U+110000 as four bytes), and refuses only what lies above; it
 * reads back neither a surrogate nor a value above U+10FFFF. Its MB_CUR_MAX
 * is 4 until the program first calls setlocale, 1 after setlocale(LC_ALL,
 * "C"), although the conversions stay UTF-8.
 * glibc's "C" locale is ASCII; in a UTF-8 locale it refuses surrogates both
 * ways and writes and reads values beyond U+10FFFF in the old long forms
 * (U+110000 as four bytes, 0x200000 as five). */
#ifndef TESTKIT_LIBC_WIDE_ANSWERS_H
#define TESTKIT_LIBC_WIDE_ANSWERS_H

/* One wide character: its bytes in the long-form UTF-8 that both C
 * libraries write where they write it, and the lengths that wctomb and
 * mbtowc (of those bytes) give in the "C" locale and in "C.UTF-8"; -1 where
 * the C library refuses. A length other than -1 comes with exactly these
 * bytes, and mbtowc's with exactly this value. */
typedef struct TestkitWideAnswer {
  unsigned long wc;
  const char *bytes;
  int wctomb_c, mbtowc_c;
  int wctomb_utf8, mbtowc_utf8;
} TestkitWideAnswer;

/* The answers, a row a character, laid out as a table. */
/* clang-format off */
#if defined(__BIONIC__)
#define TESTKIT_LIBC_NAME "bionic"
#define TESTKIT_C_LOCALE_IS_UTF8 1
/* A wide character that the C library refuses in a UTF-8 locale. */
#define TESTKIT_REFUSED_IN_UTF8 0x200000
/* U+D800 in the C library's UTF-8, empty where it refuses surrogates. */
#define TESTKIT_SURROGATE_D800 "\xED\xA0\x80"
/* MB_CUR_MAX before any setlocale, after setlocale(LC_ALL, "C") and in "C.UTF-8". */
#define TESTKIT_MB_CUR_MAX_START 4
#define TESTKIT_MB_CUR_MAX_C 1
#define TESTKIT_MB_CUR_MAX_UTF8 4
#define TESTKIT_WIDE_ANSWERS                                        \
  {                                                                 \
    {0x41, "A", 1, 1, 1, 1},                                        \
    {0x80, "\xC2\x80", 2, 2, 2, 2},                                 \
    {0x20AC, "\xE2\x82\xAC", 3, 3, 3, 3},                           \
    {0xD800, "\xED\xA0\x80", 3, -1, 3, -1},                         \
    {0x10FFFF, "\xF4\x8F\xBF\xBF", 4, 4, 4, 4},                     \
    {0x110000, "\xF4\x90\x80\x80", 4, -1, 4, -1},                   \
    {0x200000, "\xF8\x88\x80\x80\x80", -1, -1, -1, -1},             \
  }
#else
#define TESTKIT_LIBC_NAME "glibc"
#define TESTKIT_C_LOCALE_IS_UTF8 0
#define TESTKIT_REFUSED_IN_UTF8 0xD800
#define TESTKIT_SURROGATE_D800 ""
#define TESTKIT_MB_CUR_MAX_START 1
#define TESTKIT_MB_CUR_MAX_C 1
#define TESTKIT_MB_CUR_MAX_UTF8 6
#define TESTKIT_WIDE_ANSWERS                                        \
  {                                                                 \
    {0x41, "A", 1, 1, 1, 1},                                        \
    {0x80, "\xC2\x80", -1, -1, 2, 2},                               \
    {0x20AC, "\xE2\x82\xAC", -1, -1, 3, 3},                         \
    {0xD800, "\xED\xA0\x80", -1, -1, -1, -1},                       \
    {0x10FFFF, "\xF4\x8F\xBF\xBF", -1, -1, 4, 4},                   \
    {0x110000, "\xF4\x90\x80\x80", -1, -1, 4, 4},                   \
    {0x200000, "\xF8\x88\x80\x80\x80", -1, -1, 5, 5},               \
  }
#endif
/* clang-format on */

#endif /* TESTKIT_LIBC_WIDE_ANSWERS_H */
