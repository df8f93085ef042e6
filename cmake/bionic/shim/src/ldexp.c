/* ldexp, which libc takes from libm's sources (not part of this tree):
 * x * 2^n with one rounding, by scaling in steps the exponent can hold. */
#include <stdint.h>
#include <string.h>

static double Pow2(int e) { /* 2^e for -1022 <= e <= 1023 */
  uint64_t bits = (uint64_t)(e + 1023) << 52;
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

double ldexp(double x, int n) {
  if (n > 1023) {
    x *= Pow2(1023);
    n -= 1023;
    if (n > 1023) {
      x *= Pow2(1023);
      n -= 1023;
      if (n > 1023) n = 1023;
    }
  } else if (n < -1022) {
    /* Scale by 2^-1022 * 2^53 so that only the last step can round. */
    x *= Pow2(-1022) * Pow2(53);
    n += 1022 - 53;
    if (n < -1022) {
      x *= Pow2(-1022) * Pow2(53);
      n += 1022 - 53;
      if (n < -1022) n = -1022;
    }
  }
  return x * Pow2(n);
}

double scalbn(double x, int n) { return ldexp(x, n); }
