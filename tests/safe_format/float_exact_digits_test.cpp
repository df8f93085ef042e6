// The exact digits of doubles (RoundScientific, WriteFixed) against literal
// rows, worked out by exact rational arithmetic: no C library's printf is
// the oracle here, so the rows hold on every C library alike.
#include "safe_format/float_exact_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The double of these bits as the digits take it.
sec::BinaryDouble FromBits(std::uint64_t bits) {
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// bits at precision rounds to digits * 10^(exponent - precision), carried
// when the rounding raised the exponent. The cached powers run from 10^-323
// to 10^341 and hold the power whole for 10^0 to 10^55; k names the power
// that scales the value, precision - exponent.
struct ScientificRow {
  int line;
  std::uint64_t bits;
  int precision;
  std::uint64_t digits;
  int exponent;
  bool carried;
};

constexpr ScientificRow kScientificRows[] = {
    {__LINE__, 0x0000000000000000, 0, 0, 0, false},                     // zero
    {__LINE__, 0x3FE0000000000000, 0, 5, -1, false},                    // 0.5 at 0
    {__LINE__, 0x4023000000000000, 0, 1, 1, true},                      // 9.5 -> 1e+01, ties to even
    {__LINE__, 0x4021000000000000, 0, 8, 0, false},                     // 8.5 -> 8e+00, ties to even
    {__LINE__, 0x3FF0000000000000, 0, 1, 0, false},                     // 1
    {__LINE__, 0x3FC0000000000000, 1, 12, -1, false},                   // 0.125, a tie, down to even
    {__LINE__, 0x3FD8000000000000, 1, 38, -1, false},                   // 0.375, a tie, up to even
    {__LINE__, 0x3EB0000000000000, 12, 9536743164062, -7, false},       // 2^-20, a tie at k = 19
    {__LINE__, 0x4023EB851EB851EC, 1, 10, 1, true},                     // 9.96 -> 1.0e+01
    {__LINE__, 0x3FD3333333333333, 17, 299999999999999989, -1, false},  // 0.3, just below
    {__LINE__, 0x43F0000000000000, 0, 2, 19, false},                    // 2^64
    {__LINE__, 0x43F0000000000000, 17, 184467440737095516, 19, false},
    {__LINE__, 0x4480F0CF064DD592, 0, 1, 22, false},  // 10^22, equal to its cached power
    {__LINE__, 0x4480F0CF064DD592, 17, 100000000000000000, 22, false},
    {__LINE__, 0x44B52D02C7E14AF6, 17, 999999999999999916, 22, false},   // 1e23, just below 10^23
    {__LINE__, 0x44B52D02C7E14AF6, 14, 100000000000000, 23, true},       // ... carried to it
    {__LINE__, 0x437B6951EF585A00, 17, 123450000000000000, 17, false},   // k = 0
    {__LINE__, 0x43B121D335973840, 17, 123450000000000000, 18, false},   // k = -1, the first power cut
    {__LINE__, 0x3810CD9ACC436665, 17, 123449999999999987, -38, false},  // k = 55, the last power whole
    {__LINE__, 0x37DAE29146D23D6F, 17, 123449999999999997, -39, false},  // k = 56
    {__LINE__, 0x7FEFFFFFFFFFFFFF, 0, 2, 308, false},                    // DBL_MAX: k = -308, 10^309 compared
    {__LINE__, 0x7FEFFFFFFFFFFFFF, 17, 179769313486231571, 308, false},
    {__LINE__, 0x0010000000000000, 17, 222507385850720138, -308, false},  // DBL_MIN
    {__LINE__, 0x000FFFFFFFFFFFFF, 17, 222507385850720089, -308, false},  // the largest subnormal
    {__LINE__, 0x0000000000000001, 16, 49406564584124654, -324, false},   // the least subnormal
    {__LINE__, 0x0000000000000001, 17, 494065645841246544, -324, false},  // k = 341, 10^-323 compared
};

// Every row through the cached powers, through the exact arithmetic that
// the cache leaves undecided products to (its window widened to 2^63 sends
// many there), and through the exact arithmetic alone.
TEST(RoundScientificTest, GivesTheRowsDigits) {
  for (const ScientificRow& row : kScientificRows) {
    SCOPED_TRACE(testing::Message() << "line " << row.line);
    const sec::BinaryDouble v = FromBits(row.bits);
    const sec::ScientificDigits ways[] = {sec::RoundScientific(v, row.precision),
                                          sec::RoundScientific(v, row.precision, std::uint64_t{1} << 63),
                                          sec::RoundScientificExactly(v, row.precision)};
    for (const sec::ScientificDigits& got : ways) {
      EXPECT_EQ(got.digits, row.digits);
      EXPECT_EQ(got.exponent, row.exponent);
      EXPECT_EQ(got.carried, row.carried);
    }
  }
}

// bits at precision, point set or not, as WriteFixed writes it.
struct FixedRow {
  int line;
  std::uint64_t bits;
  int precision;
  const char* text;
  bool point = false;
};

constexpr char kDblMaxDigits[] =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895"
    "35143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832"
    "36903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";

const FixedRow kFixedRows[] = {
    {__LINE__, 0x3FE0000000000000, 0, "0"},  // 0.5 at 0, a tie, down to even
    {__LINE__, 0x3FE0000000000000, 0, "0.", true},
    {__LINE__, 0x3FF8000000000000, 0, "2"},   // 1.5, a tie, up to even
    {__LINE__, 0x4004000000000000, 0, "2"},   // 2.5, a tie, down to even
    {__LINE__, 0x4023000000000000, 0, "10"},  // 9.5, carried into a new digit
    {__LINE__, 0x3FC0000000000000, 2, "0.12"},
    {__LINE__, 0x3FD8000000000000, 2, "0.38"},
    {__LINE__, 0x3FA999999999999A, 1, "0.1"},      // 0.05, a little above the tie it looks like
    {__LINE__, 0x3FEFFFFDE7210BE9, 5, "1.00000"},  // 0.999999, carried out of the fraction
    {__LINE__, 0x3EE4F8B588E368F1, 5, "0.00001"},
    {__LINE__, 0x3FEFFFFFFFFFFFFF, 17, "0.99999999999999989"},  // the largest double below 1
    {__LINE__, 0x405EDD2F1A9FBE77, 17, "123.45600000000000307"},
    {__LINE__, 0x432FFFFFFFFFFFFF, 0, "4503599627370496"},  // 2^52 - 0.5, a tie in the last bit
    {__LINE__, 0x432FFFFFFFFFFFFF, 1, "4503599627370495.5"},
    {__LINE__, 0x43EFFFFFFFFFFFFF, 0, "18446744073709549568"},  // the largest double below 2^64
    {__LINE__, 0x43F0000000000000, 0, "18446744073709551616"},  // 2^64, through the powers of two
    {__LINE__, 0x43F0000000000000, 2, "18446744073709551616.00"},
    {__LINE__, 0x7FEFFFFFFFFFFFFF, 0, kDblMaxDigits},
    {__LINE__, 0x0000000000000001, 16, "0.0000000000000000"},  // the least subnormal
    {__LINE__, 0x0000000000000001, 17, "0.00000000000000000"},
    {__LINE__, 0x0000000000000000, 3, "0.000"},
};

// The text and nothing past it: no terminator, no byte beyond the end
// returned.
TEST(WriteFixedTest, WritesTheRowsText) {
  for (const FixedRow& row : kFixedRows) {
    SCOPED_TRACE(testing::Message() << "line " << row.line);
    char out[sec::kDecimalMaxText + 8];
    std::memset(out, 'x', sizeof out);
    const char* const end = sec::WriteFixed(out, FromBits(row.bits), row.precision, row.point);
    EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), row.text);
    EXPECT_EQ(*end, 'x');
  }
  // DBL_MAX at the largest precision, the longest text.
  char out[sec::kDecimalMaxText + 8];
  const char* const end = sec::WriteFixed(out, FromBits(0x7FEFFFFFFFFFFFFF), sec::kDecimalMaxPrecision, false);
  EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), std::string(kDblMaxDigits) + ".00000000000000000");
  EXPECT_EQ(end - out, sec::kDecimalMaxText - 1);
}

}  // namespace
