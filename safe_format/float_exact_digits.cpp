// Exact decimal digits of doubles: scientific rounding from cached powers of ten, fixed-point text.
#include "safe_format/float_exact_digits.h"

#include <array>
#include <cstdint>

namespace sec {
namespace {

using Uint128 = unsigned __int128;

// 5^0 .. 5^27, the powers of five below 2^63.
constexpr int kPow5Count = 28;
constexpr std::array<std::uint64_t, kPow5Count> kPow5 = PowersOf<5, kPow5Count>();
static_assert(kPow5[kPow5Count - 1] == 7450580596923828125u && kPow5[kPow5Count - 1] < (std::uint64_t{1} << 63) &&
              kPow5[kPow5Count - 1] > ((std::uint64_t{1} << 63) - 1) / 5);

// The large power of five that the multi-limb paths step by: 5^13 is the
// largest below 2^32.
constexpr int kPow5Step = 13;
constexpr std::uint32_t kPow5StepValue = 1220703125;
static_assert(kPow5[kPow5Step] == kPow5StepValue);

// floor(e * log10(2)) for the binary exponents of doubles, without floating
// point. 78913 / 2^18 is close enough because e * log10(2) stays at least
// 4e-4 away from every integer but 0 over this range; the check below
// holds it against log10(2) to 26 digits.
constexpr int FloorLog10Pow2(int e) { return (e * 78913) >> 18; }

constexpr bool FloorLog10Pow2Holds() {
  constexpr __int128 kLog10Of2 = static_cast<__int128>(3010299956639811952ULL) * 10000000 + 1373889;  // e-26
  constexpr __int128 kScale = static_cast<__int128>(100000000000000000ULL) * 1000000000;              // 10^26
  for (int e = -1074; e <= 1023; ++e) {
    const __int128 scaled = e * kLog10Of2;
    const __int128 floor = scaled >= 0 ? scaled / kScale : -((-scaled + kScale - 1) / kScale);
    if (FloorLog10Pow2(e) != floor) return false;
  }
  return true;
}
static_assert(FloorLog10Pow2Holds());

// floor(k * log2(10)), checked against the cache below for every k it
// covers.
constexpr int FloorLog2Pow10(int k) { return (k * 1741647) >> 19; }

// The power-of-ten cache: for each k in [kPow10Min, kPow10Max] the top 128
// bits of 10^k, c with 2^127 <= c < 2^128 and c <= 10^k * 2^(127 -
// FloorLog2Pow10(k)) < c + 1 (cut, not rounded). k runs from 10^(x + 1)
// for the smallest subnormal's exponent x = -324 to the scaling 10^(p -
// x) at the largest precision. For 0 <= k <= kPow10ExactMax, 5^k fits
// 128 bits and c is 10^k exactly.
constexpr int kPow10Min = -323;
constexpr int kPow10Max = kDecimalMaxPrecision + 324;
constexpr int kPow10ExactMax = 55;

struct Pow10 {
  std::uint64_t hi;
  std::uint64_t lo;
};

// Built by exact arithmetic on 32-bit limbs: 10^k for k >= 0, and
// floor(2^kQuotientBits / 10^j) for k = -j, whose top 128 bits are those
// of 10^-j cut (the floor of a floor loses nothing above them).
constexpr int kGenLimbs = 44;  // 10^341 < 2^1134; 2^1400 for the quotients
constexpr int kQuotientBits = 1400;

struct Pow10Cache {
  Pow10 entry[kPow10Max - kPow10Min + 1];
  int log2[kPow10Max - kPow10Min + 1];    // floor(log2(10^k)), for the checks
  bool exact[kPow10Max - kPow10Min + 1];  // the 128 bits are the power whole
};

constexpr int GenBitLength(const std::uint32_t* b) {
  for (int i = kGenLimbs - 1; i >= 0; --i) {
    if (b[i] != 0) return 32 * i + 32 - __builtin_clz(b[i]);
  }
  return 0;
}

// 64 bits of b from bit pos up; bits below 0 read as zeros.
constexpr std::uint64_t GenBits(const std::uint32_t* b, int pos) {
  Uint128 v = 0;
  for (int i = 2; i >= 0; --i) {
    const int limb = (pos >= 0 ? pos / 32 : (pos - 31) / 32) + i;
    v = (v << 32) | (limb >= 0 && limb < kGenLimbs ? b[limb] : 0);
  }
  const int base = 32 * (pos >= 0 ? pos / 32 : (pos - 31) / 32);
  return static_cast<std::uint64_t>(v >> (pos - base));
}

// Whether the bits of b below bit pos are all zero.
constexpr bool GenZeroBelow(const std::uint32_t* b, int pos) {
  for (int i = 0; i < kGenLimbs && 32 * i < pos; ++i) {
    const std::uint32_t below = pos - 32 * i >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << (pos - 32 * i)) - 1;
    if ((b[i] & below) != 0) return false;
  }
  return true;
}

constexpr Pow10Cache MakePow10Cache() {
  Pow10Cache t{};
  std::uint32_t b[kGenLimbs] = {1};
  for (int k = 0; k <= kPow10Max; ++k) {
    if (k > 0) {
      std::uint64_t carry = 0;
      for (auto& limb : b) {
        const std::uint64_t v = std::uint64_t{limb} * 10 + carry;
        limb = static_cast<std::uint32_t>(v);
        carry = v >> 32;
      }
    }
    const int bits = GenBitLength(b);
    t.entry[k - kPow10Min] = {GenBits(b, bits - 64), GenBits(b, bits - 128)};
    t.log2[k - kPow10Min] = bits - 1;
    t.exact[k - kPow10Min] = GenZeroBelow(b, bits - 128);
  }
  std::uint32_t q[kGenLimbs] = {};
  q[kQuotientBits / 32] = std::uint32_t{1} << (kQuotientBits % 32);
  for (int j = 1; j <= -kPow10Min; ++j) {
    std::uint64_t rem = 0;
    for (int i = kGenLimbs - 1; i >= 0; --i) {
      const std::uint64_t cur = (rem << 32) | q[i];
      q[i] = static_cast<std::uint32_t>(cur / 10);
      rem = cur % 10;
    }
    const int bits = GenBitLength(q);
    t.entry[-j - kPow10Min] = {GenBits(q, bits - 64), GenBits(q, bits - 128)};
    t.log2[-j - kPow10Min] = bits - 1 - kQuotientBits;
  }
  return t;
}

constexpr Pow10Cache kPow10Checked = MakePow10Cache();

constexpr bool Pow10CacheHolds() {
  for (int k = kPow10Min; k <= kPow10Max; ++k) {
    const Pow10& e = kPow10Checked.entry[k - kPow10Min];
    if (kPow10Checked.log2[k - kPow10Min] != FloorLog2Pow10(k)) return false;
    if ((e.hi >> 63) == 0) return false;
    // A zero low half marks exactly the entries that are 10^k itself, so
    // that comparing a double with an entry needs no exactness flag.
    if ((e.lo == 0) != (k >= 0 && k <= 27)) return false;
  }
  return true;
}
static_assert(Pow10CacheHolds());
static_assert(kPow10Checked.entry[-kPow10Min].hi == std::uint64_t{1} << 63);      // 10^0
static_assert(kPow10Checked.entry[1 - kPow10Min].hi == std::uint64_t{10} << 60);  // 10^1

// RoundByCache takes the cached 10^k as exact for 0 <= k <=
// kPow10ExactMax: those and no others are the entries whose 128 bits hold
// the power whole (5^k below 2^128; 10^-j never is). A larger bound would
// let a product that was cut pass for an exact one near a tie.
constexpr bool Pow10ExactMaxHolds() {
  for (int k = kPow10Min; k <= kPow10Max; ++k) {
    if (kPow10Checked.exact[k - kPow10Min] != (k >= 0 && k <= kPow10ExactMax)) return false;
  }
  return true;
}
static_assert(Pow10ExactMaxHolds());

// What the library keeps of it: the entries alone, 16 bytes each.
struct Pow10Table {
  Pow10 entry[kPow10Max - kPow10Min + 1];
};
constexpr Pow10Table kPow10 = [] {
  Pow10Table t{};
  for (int i = 0; i < kPow10Max - kPow10Min + 1; ++i) t.entry[i] = kPow10Checked.entry[i];
  return t;
}();

// Powers of two in base 10^9, for the integer digits of large doubles:
// 2^(4j) for j in [kPow2First, kPow2Last], least significant limb first,
// entry j at limb[offset[j - kPow2First]] up to the next offset. Doubles
// of 2^64 and more have e2 >= 12; the largest has e2 = 971 = 4 * 242 + 3.
constexpr int kPow2First = 3;
constexpr int kPow2Last = 242;
constexpr int kPow2Entries = kPow2Last - kPow2First + 1;
constexpr std::uint32_t kBillion = 1000000000;
constexpr int kPow2MaxLimbs = 33;  // 2^968 has 292 digits

template <typename Visit>
constexpr void VisitPowersOf2(Visit visit) {
  std::uint32_t b[kPow2MaxLimbs] = {1};
  int size = 1;
  for (int j = 1; j <= kPow2Last; ++j) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t v = std::uint64_t{b[i]} * 16 + carry;
      b[i] = static_cast<std::uint32_t>(v % kBillion);
      carry = v / kBillion;
    }
    if (carry != 0) b[size++] = static_cast<std::uint32_t>(carry);
    if (j >= kPow2First) visit(b, size);
  }
}

constexpr int Pow2LimbTotal() {
  int total = 0;
  VisitPowersOf2([&](const std::uint32_t*, int size) { total += size; });
  return total;
}

struct Pow2Decimal {
  std::uint16_t offset[kPow2Entries + 1];
  std::uint32_t limb[Pow2LimbTotal()];
};

constexpr Pow2Decimal kPow2Decimal = [] {
  Pow2Decimal t{};
  int n = 0;
  int e = 0;
  VisitPowersOf2([&](const std::uint32_t* b, int size) {
    t.offset[e++] = static_cast<std::uint16_t>(n);
    for (int i = 0; i < size; ++i) t.limb[n++] = b[i];
  });
  t.offset[e] = static_cast<std::uint16_t>(n);
  return t;
}();
static_assert(kPow2Decimal.offset[kPow2Entries] - kPow2Decimal.offset[kPow2Entries - 1] == kPow2MaxLimbs);
static_assert(kPow2Decimal.limb[0] == 4096 && kPow2Decimal.limb[1] == 65536);  // 2^12, 2^16

// An unsigned integer, least significant 32-bit limb first. The largest
// held are m * 2^971 < 2^1024 (a double's integer value) and m * 5^342 <
// 2^848 (the smallest subnormal scaled to 19 digits), with m < 2^53.
constexpr int kLimbs = 33;

struct BigInt {
  std::uint32_t limb[kLimbs];
  int size;  // limbs in use; the top one is nonzero
};

void BigTrim(BigInt* b) {
  while (b->size > 0 && b->limb[b->size - 1] == 0) --b->size;
}

// b = m * 2^shift, for m < 2^53 and 0 <= shift <= 971.
void BigSetShifted(BigInt* b, std::uint64_t m, int shift) {
  const int whole = shift / 32;
  for (int i = 0; i < whole; ++i) b->limb[i] = 0;
  const Uint128 v = static_cast<Uint128>(m) << (shift % 32);  // below 2^85
  b->limb[whole] = static_cast<std::uint32_t>(v);
  b->limb[whole + 1] = static_cast<std::uint32_t>(v >> 32);
  b->limb[whole + 2] = static_cast<std::uint32_t>(v >> 64);
  b->size = whole + 3;
  BigTrim(b);
}

void BigMultiply(BigInt* b, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < b->size; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(b->limb[i]) * factor + carry;
    b->limb[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) b->limb[b->size++] = static_cast<std::uint32_t>(carry);
}

// b = floor(b / divisor); returns the remainder.
std::uint32_t BigDivide(BigInt* b, std::uint32_t divisor) {
  std::uint64_t rem = 0;
  for (int i = b->size - 1; i >= 0; --i) {
    const std::uint64_t cur = (rem << 32) | b->limb[i];
    b->limb[i] = static_cast<std::uint32_t>(cur / divisor);
    rem = cur % divisor;
  }
  BigTrim(b);
  return static_cast<std::uint32_t>(rem);
}

// b = floor(b / 2^n); returns whether a one bit was dropped.
bool BigShiftRight(BigInt* b, int n) {
  const int whole = n / 32;
  const int bits = n % 32;
  bool dropped = false;
  for (int i = 0; i < whole && i < b->size; ++i) dropped = dropped || b->limb[i] != 0;
  if (whole >= b->size) {
    b->size = 0;
    return dropped;
  }
  dropped = dropped || (b->limb[whole] & ((std::uint32_t{1} << bits) - 1)) != 0;
  for (int i = whole; i < b->size; ++i) {
    std::uint64_t v = b->limb[i];
    if (i + 1 < b->size) v |= static_cast<std::uint64_t>(b->limb[i + 1]) << 32;
    b->limb[i - whole] = static_cast<std::uint32_t>(v >> bits);
  }
  b->size -= whole;
  BigTrim(b);
  return dropped;
}

Uint128 BigLow128(const BigInt* b) {
  Uint128 v = 0;
  for (int i = b->size < 4 ? b->size - 1 : 3; i >= 0; --i) v = (v << 32) | b->limb[i];
  return v;
}

void BigMultiplyPow5(BigInt* b, int k) {
  for (; k >= kPow5Step; k -= kPow5Step) BigMultiply(b, kPow5StepValue);
  if (k > 0) BigMultiply(b, static_cast<std::uint32_t>(kPow5[k]));
}

// b = floor(b / 5^j); returns whether the division left a remainder.
bool BigDividePow5(BigInt* b, int j) {
  bool inexact = false;
  for (; j >= kPow5Step; j -= kPow5Step) inexact = BigDivide(b, kPow5StepValue) != 0 || inexact;
  if (j > 0) inexact = BigDivide(b, static_cast<std::uint32_t>(kPow5[j])) != 0 || inexact;
  return inexact;
}

// floor(a * 2^shift) for a shift of either sign; a dropped one bit sets
// *inexact. A left shift must not overflow.
Uint128 Shift(Uint128 a, int shift, bool* inexact) {
  if (shift >= 0) return a << shift;
  const int r = -shift;
  if (r >= 128) {
    *inexact = *inexact || a != 0;
    return 0;
  }
  *inexact = *inexact || (a & ((static_cast<Uint128>(1) << r) - 1)) != 0;
  return a >> r;
}

// x rounded half to even to an integer, given floor = floor(x), half:
// whether x's fraction is one half or more, and inexact: whether it is
// neither 0 nor one half exactly (bits below the half's were lost). odd
// says whether the last digit kept is odd: floor's own, unless floor is a
// fraction part with no digits kept (WriteFixed at precision 0), where it
// is the integer part's.
std::uint64_t RoundHalfEven(std::uint64_t floor, bool half, bool inexact, bool odd) {
  return half && (inexact || odd) ? floor + 1 : floor;
}

// A rounded value, and whether it lies above the exact one.
struct Rounded {
  std::uint64_t value;
  bool up;
};

// m * 2^e2 * 10^k rounded half to even, for results below 10^19. Works on
// twice the value, whose last bit is the half; the 5^k or 5^-k part stays
// in 128 bits when it is small and the value of 2^e2 allows, else it takes
// the multi-limb way.
[[gnu::noinline, gnu::cold]] Rounded ScaleRound(std::uint64_t m, int e2, int k) {
  bool inexact = false;
  Uint128 twice;
  if (k >= 0) {
    const int shift = e2 + k + 1;
    if (k < kPow5Count) {
      twice = Shift(static_cast<Uint128>(m) * kPow5[k], shift, &inexact);
    } else {
      BigInt b;
      BigSetShifted(&b, m, 0);
      BigMultiplyPow5(&b, k);
      inexact = BigShiftRight(&b, -shift);  // 5^k > 2^64: the value is tiny, shift < 0
      twice = BigLow128(&b);
    }
  } else {
    const int j = -k;
    const int shift = e2 - j + 1;
    if (shift < 0 && j < kPow5Count) {
      inexact = m % kPow5[j] != 0;
      twice = Shift(m / kPow5[j], shift, &inexact);
    } else {
      BigInt b;
      BigSetShifted(&b, m, shift > 0 ? shift : 0);
      inexact = BigDividePow5(&b, j);
      if (shift < 0) inexact = BigShiftRight(&b, -shift) || inexact;
      twice = BigLow128(&b);
    }
  }
  const auto floor = static_cast<std::uint64_t>(twice >> 1);
  const std::uint64_t value = RoundHalfEven(floor, (twice & 1) != 0, inexact, (floor & 1) != 0);
  return {value, value != floor};
}

// Whether 2 * m * 2^e2 * 10^k is an integer: the scaled value is an
// integer or lies exactly halfway between two.
[[gnu::noinline, gnu::cold]] bool ScaledIsHalfInteger(std::uint64_t m, int e2, int k) {
  const int twos = e2 + __builtin_ctzll(m) + 1;
  if (k >= 0) return twos + k >= 0;
  const int j = -k;
  return j < kPow5Count && twos - j >= 0 && m % kPow5[j] == 0;
}

// m * 2^e2 * 10^k rounded half to even, for m >= 2^63 (normalized) and a
// k that puts the result in [1, 2^60), from the 192-bit product of m and
// the cached 10^k; false where the product cannot settle it. The value is
// the product times 2^-(128 + r), 3 <= r <= 63: the integer is w2 >> r,
// the fraction's top bits are F = (w2's low r bits, w1), one half is
// (2^(r-1), 0). The cut of the cached power puts the product at most m <
// 2^64 below the exact one, so F is low by less than 2 units of w1: a
// fraction from one half up is certain, one below it is certain unless F
// lies within guard units under one half, where only an exact tie (told
// by the value's factors of 2 and 5) or exact arithmetic settles it. 1 is
// enough; the tests widen it (below 2^64) to send values the exact way.
bool RoundByCache(std::uint64_t m, int e2, int k, std::uint64_t guard, std::uint64_t* digits) {
  const Pow10& c = kPow10.entry[k - kPow10Min];
  const Uint128 low = static_cast<Uint128>(m) * c.lo;
  const Uint128 mid = static_cast<Uint128>(m) * c.hi + static_cast<std::uint64_t>(low >> 64);
  const auto w0 = static_cast<std::uint64_t>(low);
  const auto w1 = static_cast<std::uint64_t>(mid);
  const auto w2 = static_cast<std::uint64_t>(mid >> 64);
  const int r = -FloorLog2Pow10(k) - e2 - 1;
  const std::uint64_t integer = w2 >> r;
  const std::uint64_t halfHigh = std::uint64_t{1} << (r - 1);
  const std::uint64_t fractionHigh = w2 & (2 * halfHigh - 1);
  // For 0 <= k <= kPow10ExactMax the cached power, and so the product, is
  // exact. Random values go both ways at the half, so the usual cases are
  // told without a branch, and only F at one half or just under it (the
  // product's own cut) takes one.
  const bool exact = static_cast<unsigned>(k) <= kPow10ExactMax;
  bool up = fractionHigh >= halfHigh;
  const bool atHalf = (fractionHigh == halfHigh) & (w1 == 0);
  const bool underHalf = !exact & (fractionHigh + 1 == halfHigh) & (w1 >= 0 - guard);
  if (__builtin_expect(atHalf | underHalf, 0)) {
    // One half, just above it, or just under it.
    const bool tie = atHalf && exact ? w0 == 0 : ScaledIsHalfInteger(m, e2, k);
    if (!tie && !atHalf) return false;
    up = !tie || (integer & 1) != 0;
  }
  *digits = integer + up;
  return true;
}

// m * 2^e2, 2^64 <= m * 2^e2 < 2^1024 (12 <= e2 <= 971), in base 10^9 at
// limb (kPow2MaxLimbs + 2 of them), least significant first; returns the
// index of the highest limb that is not zero. The product of m * 2^(e2 %
// 4) < 2^56, two limbs of 10^9, and the cached 2^(e2 - e2 % 4), base 10^9
// like the text, leaves only the carries to propagate.
int BigIntegerLimbs(std::uint64_t m, int e2, std::uint32_t* limb) {
  const int j = e2 >> 2;
  const std::uint32_t* const pow = kPow2Decimal.limb + kPow2Decimal.offset[j - kPow2First];
  const int n = kPow2Decimal.offset[j - kPow2First + 1] - kPow2Decimal.offset[j - kPow2First];
  const std::uint64_t x = m << (e2 & 3);
  const std::uint64_t xLow = x % kBillion;
  const std::uint64_t xHigh = x / kBillion;  // below 7.3 * 10^7
  std::uint64_t carry = 0;
  std::uint64_t previous = 0;
  for (int i = 0; i < n; ++i) {
    // Below 10^18 + 7.3 * 10^16 + a carry of 1.1 * 10^9.
    const std::uint64_t t = pow[i] * xLow + previous * xHigh + carry;
    carry = t / kBillion;
    limb[i] = static_cast<std::uint32_t>(t - carry * kBillion);
    previous = pow[i];
  }
  const std::uint64_t top = previous * xHigh + carry;
  limb[n] = static_cast<std::uint32_t>(top % kBillion);
  limb[n + 1] = static_cast<std::uint32_t>(top / kBillion);
  int i = n + 1;
  while (limb[i] == 0) --i;
  return i;
}

}  // namespace

ScientificDigits RoundScientific(BinaryDouble v, int precision, std::uint64_t guard) {
  if (v.mantissa == 0) return {0, 0, false};
  // The decimal exponent x, 10^x <= v < 10^(x + 1): from the binary one,
  // and one comparison with the cached 10^(x + 1). A double equal to a
  // cached power is one of 10^0 .. 10^22, whose entries have a zero low
  // half, so comparing the top 64 bits settles it.
  const int shift = __builtin_clzll(v.mantissa);
  const std::uint64_t m = v.mantissa << shift;
  const int e2 = v.exponent - shift;
  const int log2 = e2 + 63;
  int x = FloorLog10Pow2(log2);
  const Pow10& next = kPow10.entry[x + 1 - kPow10Min];
  if (FloorLog2Pow10(x + 1) == log2 && (m > next.hi || (m == next.hi && next.lo == 0))) ++x;
  const int k = precision - x;
  std::uint64_t digits;
  if (!RoundByCache(m, e2, k, guard, &digits)) digits = ScaleRound(v.mantissa, v.exponent, k).value;
  if (digits == kPowersOf10[precision + 1]) return {kPowersOf10[precision], x + 1, true};
  return {digits, x, false};
}

ScientificDigits RoundScientificExactly(BinaryDouble v, int precision) {
  // v's decimal exponent is the cached rounding's, less the carry.
  const ScientificDigits cached = RoundScientific(v, precision);
  if (v.mantissa == 0) return cached;
  const int x = cached.exponent - (cached.carried ? 1 : 0);
  const std::uint64_t digits = ScaleRound(v.mantissa, v.exponent, precision - x).value;
  if (digits == kPowersOf10[precision + 1]) return {kPowersOf10[precision], x + 1, true};
  return {digits, x, false};
}

char* WriteFixed(char* out, BinaryDouble v, int precision, bool point) {
  const std::uint64_t m = v.mantissa;
  const int e2 = v.exponent;
  std::uint64_t fraction = 0;
  if (e2 < 0 || e2 <= __builtin_clzll(m | 1)) {
    // The integer part in one word, below 2^64.
    std::uint64_t integer;
    if (e2 < 0) {
      // The fraction f / 2^s times 10^precision, rounded; a carry out of the
      // fraction goes to the integer part, which stays below 2^53.
      const int s = -e2;
      integer = s < 64 ? m >> s : 0;
      const std::uint64_t f = s < 64 ? m & ((std::uint64_t{1} << s) - 1) : m;
      bool inexact = false;
      const Uint128 twice = Shift(static_cast<Uint128>(f) * kPow5[precision], precision + 1 - s, &inexact);
      fraction = static_cast<std::uint64_t>(twice >> 1);
      // The last digit kept is the fraction's, or the integer's at precision 0.
      const bool odd = ((precision > 0 ? fraction : integer) & 1) != 0;
      fraction = RoundHalfEven(fraction, (twice & 1) != 0, inexact, odd);
      if (fraction == kPowersOf10[precision]) {
        fraction = 0;
        ++integer;
      }
    } else {
      integer = m << e2;  // the fraction is all zeros
    }
    out = WriteDecimal(out, integer);
  } else {
    // An integer of 2^64 or more, in limbs of 10^9.
    std::uint32_t limb[kPow2MaxLimbs + 2];
    out = WriteDecimalLimbs(out, limb, BigIntegerLimbs(m, e2, limb));
  }
  if (precision > 0 || point) *out++ = '.';
  if (precision > 0) out = WriteDigits(out, fraction, precision);
  return out;
}

}  // namespace sec
