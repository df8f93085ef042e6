/* The library's C functions against the C library it is linked with, as a
 * plain C program: glibc or musl on the host, bionic on a device, where it
 * shows what the library does on bionic itself. Every formatted result is
 * compared byte for byte with the C library's own snprintf; the
 * wide-character answers come from testkit/libc_wide_answers.h, the table
 * the GoogleTest suites read. Prints each failure, the answers the C library gave where the C
 * libraries differ ("answer: ..."), and "N passed, N failed". */
#define SAFE_FORMAT_NO_FORMAT_CHECK /* %C, %S and formats built at run time */
#include <errno.h>
#include <float.h>
#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "include/safe_format.h"
#include "include/safe_mem.h"
#include "testkit/libc_wide_answers.h"

static int passed, failed;

static void Check(int ok, const char *what, ...) {
  if (ok) {
    passed++;
    return;
  }
  failed++;
  va_list ap;
  va_start(ap, what);
  fputs("FAIL: ", stdout);
  vprintf(what, ap);
  fputc('\n', stdout);
  va_end(ap);
}

static double Bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

/* The bytes as C escapes, for failure messages. */
static const char *Shown(const char *s, int n) {
  static char out[4][200];
  static int which;
  char *o = out[which++ & 3];
  int k = 0;
  for (int i = 0; i < n && k < 190; i++) {
    unsigned char c = (unsigned char)s[i];
    k += (c >= 32 && c < 127) ? snprintf(o + k, 8, "%c", c) : snprintf(o + k, 8, "\\x%02X", c);
  }
  o[k] = '\0';
  return o;
}

/* ---- memory and strings, at their edges */

static void CheckMemory(void) {
  static const struct {
    size_t dest_max, count;
    int null_dest, null_src, overlap;
    errno_t code, tc_code; /* memcpy_s and memcpy_sOptAsm; memcpy_sOptTc */
    int cleared;           /* destination zeroed */
  } copies[] = {
      {8, 8, 0, 0, 0, SEC_OK, SEC_OK, 0},
      {8, 0, 0, 0, 0, SEC_OK, SEC_OK, 0},
      {8, 9, 0, 0, 0, SEC_ERANGE_CLEARED, SEC_ERANGE_CLEARED, 1},
      {0, 0, 0, 0, 0, SEC_ERANGE, SEC_ERANGE, 0},
      {SEC_MEM_MAX_LEN, 8, 0, 0, 0, SEC_OK, SEC_OK, 0},
      {SEC_MEM_MAX_LEN + 1, 8, 0, 0, 0, SEC_ERANGE, SEC_OK, 0},
      {SEC_MEM_MAX_LEN + 1, 4, 0, 0, 1, SEC_ERANGE, SEC_ERANGE, 0},
      {8, 4, 1, 0, 0, SEC_EINVAL, SEC_EINVAL, 0},
      {8, 4, 0, 1, 0, SEC_EINVAL_CLEARED, SEC_EINVAL_CLEARED, 1},
      {8, 4, 0, 0, 1, SEC_EOVERLAP_CLEARED, SEC_EOVERLAP_CLEARED, 1},
  };
  errno_t (*const copy[])(void *, size_t, const void *, size_t) = {memcpy_s, memcpy_sOptAsm, memcpy_sOptTc};
  for (size_t f = 0; f < 3; f++) {
    for (size_t i = 0; i < sizeof copies / sizeof copies[0]; i++) {
      char area[24];
      memset(area, 'd', sizeof area);
      memcpy(area + 12, "source!!", 8);
      char *dest = copies[i].null_dest ? NULL : area;
      const char *src = copies[i].null_src ? NULL : copies[i].overlap ? area + 2 : area + 12;
      /* A destMax above the array is never written through: every such
       * case is refused before or copies only count bytes. */
      errno_t r = copy[f](dest, copies[i].dest_max, src, copies[i].count);
      int ok = r == (f == 2 ? copies[i].tc_code : copies[i].code);
      if (copies[i].cleared)
        ok = ok && area[0] == 0 && area[7] == 0 && area[8] == 'd';
      else if (r == SEC_OK && copies[i].count)
        ok = ok && memcmp(area, "source!!", copies[i].count) == 0;
      else if (!copies[i].null_dest)
        ok = ok && area[0] == 'd';
      Check(ok, "copy %zu case %zu: code %d", f, i, r);
    }
  }

  errno_t (*const fill[])(void *, size_t, int, size_t) = {memset_s, memset_sOptAsm, memset_sOptTc};
  for (size_t f = 0; f < 3; f++) {
    char area[9];
    memset(area, 'd', sizeof area);
    Check(fill[f](area, 8, 'x', 8) == SEC_OK && area[7] == 'x' && area[8] == 'd', "fill %zu: whole", f);
    Check(fill[f](area, 8, 'y', 9) == SEC_ERANGE_CLEARED && area[0] == 'y' && area[7] == 'y' && area[8] == 'd',
          "fill %zu: too long", f);
    Check(fill[f](NULL, 8, 'y', 1) == SEC_EINVAL, "fill %zu: null", f);
    Check(fill[f](area, 0, 'z', 0) == SEC_OK && area[0] == 'y', "fill %zu: size 0, count 0", f);
    Check(fill[f](area, 0, 'z', 1) == SEC_ERANGE && area[0] == 'y', "fill %zu: size 0", f);
    Check(fill[f](area, SEC_MEM_MAX_LEN + 1, 'z', 4) == (f == 2 ? SEC_OK : SEC_ERANGE) &&
              area[0] == (f == 2 ? 'z' : 'y') && area[4] == 'y',
          "fill %zu: size above the limit", f);
  }

  char s[8];
  Check(strcpy_s(s, sizeof s, "1234567") == SEC_OK && strcmp(s, "1234567") == 0, "strcpy_s: exactly fits");
  memset(s, 'd', sizeof s);
  Check(strcpy_s(s, sizeof s, "12345678") == SEC_ERANGE_CLEARED && s[0] == 0 && s[1] == 'd', "strcpy_s: one too long");
  Check(strcpy_s(s, sizeof s, NULL) == SEC_EINVAL_CLEARED && s[0] == 0, "strcpy_s: null source");
  Check(strcpy_s(NULL, sizeof s, "x") == SEC_EINVAL, "strcpy_s: null destination");
  Check(strcpy_s(s, 0, "x") == SEC_ERANGE, "strcpy_s: size 0");
  char over[16] = "abcdef";
  Check(strcpy_s(over + 2, 10, over) == SEC_EOVERLAP_CLEARED && over[2] == 0, "strcpy_s: overlap");
  Check(strcpy_s(over, sizeof over, over) == SEC_OK, "strcpy_s: same string");
  unsigned short version = 0;
  Check(GetKxTarvonikVersion(&version) != NULL && version != 0, "GetKxTarvonikVersion");
}

/* ---- formatted output against the C library's snprintf */

/* sprintf_s's result for format, beside vsnprintf's: the same bytes and
 * length, or -1 where the C library's text does not fit destMax. */
static int SameAsLibc(size_t dest_max, const char *format, ...) {
  static char mine[8192], theirs[8192];
  va_list ap, ap2;
  va_start(ap, format);
  va_copy(ap2, ap);
  memset(mine, 'G', sizeof mine);
  int r = vsprintf_s(mine, dest_max, format, ap);
  int n = vsnprintf(theirs, sizeof theirs, format, ap2);
  va_end(ap2);
  va_end(ap);
  int ok;
  if (n >= 0 && (size_t)n < dest_max)
    ok = r == n && memcmp(mine, theirs, (size_t)n + 1) == 0;
  else
    ok = r == -1 && mine[0] == '\0';
  if (!ok)
    printf("  \"%s\": sprintf_s %d \"%s\", snprintf %d \"%s\"\n", format, r, Shown(mine, r > 0 ? r : 0), n,
           Shown(theirs, n > 0 && n < 200 ? n : 0));
  return ok;
}

static void CheckFormatting(void) {
  Check(SameAsLibc(64, "%d|%5i|%-5d|%+d|% d|%05d|%.3d|%x|%#X|%o|%#o|%u", -42, 7, 7, 7, 7, -7, 7, 255u, 255u, 8u, 8u,
                   4294967295u),
        "integers");
  Check(SameAsLibc(64, "%lld|%llu|%hd|%hhu|%zu|%jd|%ld", (long long)INT64_MIN, (unsigned long long)UINT64_MAX,
                   (int)(short)-1, (unsigned)(unsigned char)300, (size_t)SIZE_MAX, (intmax_t)INTMAX_MAX, (long)-1),
        "integer sizes");
  Check(SameAsLibc(64, "%s|%10s|%-10s|%.2s|%c|%5c|%%", "abc", "abc", "abc", "abc", 'z', 'z'), "strings");
  Check(SameAsLibc(8, "%s", "1234567"), "a result of destMax - 1 characters fits");
  Check(SameAsLibc(8, "%s", "12345678"), "a result of destMax characters does not");
  char out[16];
  memset(out, 'G', sizeof out);
  Check(sprintf_s(out, sizeof out, "%n", &passed) == -1 && out[0] == 0, "%%n is refused");
  Check(sprintf_s(out, sizeof out, "%a", 1.0) == -1 && out[0] == 0, "%%a is refused");

  /* The engine's own doubles: precisions up to 17, all flags. */
  static const double values[] = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  0.5,
                                  1.5,
                                  2.5,
                                  99.5,
                                  123456789.0,
                                  1e-5,
                                  1e21,
                                  1e22,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  0.30000000000000004,
                                  9.5,
                                  0.05,
                                  1e15,
                                  1e16,
                                  1e17};
  static const char *const engine_formats[] = {
      "%f", "%.0f", "%.1f",  "%.17f", "%e",    "%.0e",  "%.17e",    "%E",      "%g",       "%.0g",  "%.1g",  "%.17g",
      "%G", "%#g",  "%#.0f", "%#.0e", "%+.3f", "% .3e", "%-12.4g|", "%012.3f", "%+015.4e", "%#.2g", "%#.3g", "%F"};
  int bad = 0;
  for (size_t v = 0; v < sizeof values / sizeof values[0]; v++)
    for (size_t f = 0; f < sizeof engine_formats / sizeof engine_formats[0]; f++) {
      bad += !SameAsLibc(512, engine_formats[f], values[v]);
      bad += !SameAsLibc(512, engine_formats[f], -values[v]);
    }
  Check(bad == 0, "the engine's doubles: %d differ from snprintf", bad);

  /* Infinity and NaN, by their bits: the sign of a NaN printed by both. */
  static const uint64_t specials[] = {0x7FF0000000000000u, 0xFFF0000000000000u, 0x7FF8000000000000u,
                                      0xFFF8000000000000u, 0x7FF0000000000001u, 0xFFFFFFFFFFFFFFFFu};
  static const char *const special_formats[] = {"%f",     "%F",  "%e",  "%E",    "%g",    "%G", "%10f",
                                                "%-10e|", "%+g", "% f", "%010f", "%.20f", "%#g"};
  bad = 0;
  for (size_t v = 0; v < sizeof specials / sizeof specials[0]; v++)
    for (size_t f = 0; f < sizeof special_formats / sizeof special_formats[0]; f++)
      bad += !SameAsLibc(64, special_formats[f], Bits(specials[v]));
  Check(bad == 0, "inf and nan: %d differ from snprintf", bad);
  char nan_text[16];
  snprintf(nan_text, sizeof nan_text, "%f|%f", Bits(0x7FF8000000000000u), Bits(0xFFF8000000000000u));
  printf("answer: %%f of +NaN and -NaN: %s\n", nan_text);
  snprintf(nan_text, sizeof nan_text, "%#.2g", 99.5);
  printf("answer: %%#.2g of 99.5: %s\n", nan_text);

  /* The C library's road: long double, longer precisions, huge fields. */
  static const long double longs[] = {0.1L, -2.5L, 1e4000L, LDBL_MAX, LDBL_MIN, LDBL_TRUE_MIN, -0.0L, 3.0L};
  static const char *const long_formats[] = {"%Lf", "%.30Le", "%Lg", "%.40Lg", "%#LG", "%+20.10Lf", "%-30Le|"};
  bad = 0;
  for (size_t v = 0; v < sizeof longs / sizeof longs[0]; v++)
    for (size_t f = 0; f < sizeof long_formats / sizeof long_formats[0]; f++)
      bad += !SameAsLibc(8192, long_formats[f], longs[v]);
  bad += !SameAsLibc(64, "%Lf|%Le|%LG", (long double)Bits(0x7FF0000000000000u), (long double)Bits(0xFFF8000000000000u),
                     (long double)Bits(0x7FF8000000000000u));
  Check(bad == 0, "long double: %d differ from snprintf", bad);
  static const char *const long_precisions[] = {"%.18f",    "%.30e",      "%.40g",     "%.60f",  "%#.25g",
                                                "%.1074f",  "%.1100f",    "%.800e",    "%.900g", "%#.900g",
                                                "%1500.3f", "%-1500.3e|", "%01500.20g"};
  static const double precision_values[] = {0.1, 5e-324, 1.7976931348623157e308, -1e-300, 123.456};
  bad = 0;
  for (size_t v = 0; v < sizeof precision_values / sizeof precision_values[0]; v++)
    for (size_t f = 0; f < sizeof long_precisions / sizeof long_precisions[0]; f++)
      bad += !SameAsLibc(8192, long_precisions[f], precision_values[v]);
  bad += !SameAsLibc(8192, "%.5000Lf", LDBL_TRUE_MIN);
  bad += !SameAsLibc(100, "%.2000f", 1.0); /* does not fit: -1 */
  Check(bad == 0, "precision above the engine's: %d differ from snprintf", bad);

  /* A locale whose decimal point is not ".": where the C library offers one. */
  static const char *const comma_locales[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char *comma = NULL;
  for (size_t i = 0; i < 4 && comma == NULL; i++)
    if (setlocale(LC_NUMERIC, comma_locales[i]) != NULL) comma = comma_locales[i];
  if (comma != NULL) {
    bad = !SameAsLibc(64, "%f|%.3e|%g|%Lf", 1.5, 1.5, 1.5, 1.5L);
    Check(bad == 0 && strcmp(localeconv()->decimal_point, ".") != 0, "the decimal point of %s", comma);
    setlocale(LC_NUMERIC, "C");
  }
  printf("answer: a locale with another decimal point: %s\n", comma ? comma : "none offered");
  const char *en = setlocale(LC_ALL, "en_US.UTF-8");
  printf("answer: setlocale(LC_ALL, \"en_US.UTF-8\") = %s\n", en ? en : "NULL");
  setlocale(LC_ALL, "C");
}

/* At least 10^5 random doubles, as bit patterns, against snprintf. */
static void CheckRandomDoubles(void) {
  static const char *const formats[] = {"%.17g", "%e", "%f", "%g", "%.3f", "%#.10g", "%+.0e", "%12.5G"};
  uint64_t x = 0x9E3779B97F4A7C15u;
  int bad = 0, count = 0;
  for (int i = 0; i < 100000; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    /* Half the draws near 1, where most printed numbers lie. */
    uint64_t bits = (i & 1) ? x : (x & 0x800FFFFFFFFFFFFFu) | ((uint64_t)(1023 - 40 + (x >> 52) % 80) << 52);
    const char *format = formats[i % (sizeof formats / sizeof formats[0])];
    count++;
    if (!SameAsLibc(512, format, Bits(bits)) && ++bad < 5) printf("  bits %016llx\n", (unsigned long long)bits);
  }
  Check(bad == 0, "random doubles: %d of %d differ from snprintf", bad, count);
  printf("random doubles: %d compared with snprintf, %d differ\n", count, bad);
}

/* ---- wide characters */

static int Vsprintf(char *dest, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = vsprintf_s(dest, size, format, ap);
  va_end(ap);
  return r;
}

static void CheckWideRows(const char *locale, int utf8) {
  static const TestkitWideAnswer rows[] = TESTKIT_WIDE_ANSWERS;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    const TestkitWideAnswer *row = &rows[i];
    const int to_bytes = utf8 ? row->wctomb_utf8 : row->wctomb_c;
    const int to_wide = utf8 ? row->mbtowc_utf8 : row->mbtowc_c;
    const size_t len = strlen(row->bytes);
    char buf[16];
    int n = wctomb(buf, (wchar_t)row->wc);
    Check(n == to_bytes && (n < 0 || memcmp(buf, row->bytes, len) == 0), "%s: wctomb(U+%lX) = %d \"%s\"", locale,
          row->wc, n, Shown(buf, n > 0 ? n : 0));
    wchar_t wc = 0;
    n = mbtowc(&wc, row->bytes, len);
    Check(n == to_wide && (n < 0 || (unsigned long)wc == row->wc), "%s: mbtowc(\"%s\") = %d, U+%lX", locale,
          Shown(row->bytes, (int)len), n, (unsigned long)wc);
    /* The library's conversions hand each character to wctomb. */
    const wchar_t text[] = {(wchar_t)row->wc, 0};
    char expect[16];
    snprintf(expect, sizeof expect, "<%s>", row->bytes);
    static const char *const formats[] = {"<%lc>", "<%C>", "<%ls>", "<%S>"};
    for (size_t f = 0; f < 4; f++) {
      memset(buf, 'G', sizeof buf);
      n = f < 2 ? Vsprintf(buf, sizeof buf, formats[f], (wint_t)row->wc) : Vsprintf(buf, sizeof buf, formats[f], text);
      int ok = to_bytes < 0 ? n == -1 && buf[0] == 0 : n == to_bytes + 2 && strcmp(buf, expect) == 0;
      Check(ok, "%s: sprintf_s(\"%s\", U+%lX) = %d \"%s\"", locale, formats[f], row->wc, n, Shown(buf, n > 0 ? n : 0));
    }
  }
}

int main(void) {
  /* The startup locale first, before anything calls setlocale. */
  Check(MB_CUR_MAX == TESTKIT_MB_CUR_MAX_START, "MB_CUR_MAX at the start: %zu", (size_t)MB_CUR_MAX);
  printf("answer: MB_CUR_MAX at the start %zu\n", (size_t)MB_CUR_MAX);
  CheckWideRows("the start", 0);
  setlocale(LC_ALL, "C");
  printf("answer: MB_CUR_MAX in \"C\" %zu\n", (size_t)MB_CUR_MAX);
  Check(MB_CUR_MAX == TESTKIT_MB_CUR_MAX_C, "MB_CUR_MAX in C: %zu", (size_t)MB_CUR_MAX);
  CheckWideRows("C", 0);
  if (setlocale(LC_ALL, "C.UTF-8") != NULL) {
    printf("answer: MB_CUR_MAX in \"C.UTF-8\" %zu\n", (size_t)MB_CUR_MAX);
    Check(MB_CUR_MAX == TESTKIT_MB_CUR_MAX_UTF8, "MB_CUR_MAX in C.UTF-8: %zu", (size_t)MB_CUR_MAX);
    CheckWideRows("C.UTF-8", 1);
    setlocale(LC_ALL, "C");
  } else {
    Check(0, "no C.UTF-8 locale");
  }
  Check(TESTKIT_SURROGATE_D800[0] == '\0' || wctomb((char[8]){0}, 0xD800) == 3, "the surrogate constant");

  CheckMemory();
  CheckFormatting();
  CheckRandomDoubles();

  printf("%s: %d passed, %d failed\n", TESTKIT_LIBC_NAME, passed, failed);
  return failed != 0;
}
