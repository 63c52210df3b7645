// The numbers a user types, read one way for the command line and the page: the page's
// tests (page-tests/colours_and_replay.test.mjs) hold its reading to the same table.

#include "viewer/files/number_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One row of the table: a text, the bounds it is read under, both inclusive, and the result. The
// optional keeps a refusal apart from a text that reads as zero.
struct Typed {
  std::string text;
  std::int64_t low;
  std::int64_t high;
  std::optional<std::int64_t> read;  // nullopt: refused
};

// GoogleTest finds this by the argument's type and uses it to show the parameter, so a failing row
// names its text and bounds.
void PrintTo(const Typed& typed, std::ostream* out) {
  *out << '"' << typed.text << "\" in " << typed.low << ".." << typed.high;
}

class WholeNumbers : public testing::TestWithParam<Typed> {};

TEST_P(WholeNumbers, AreDecimalDigitsWithinTheirBoundsAndNothingElse) {
  const Typed& typed = GetParam();
  EXPECT_EQ(viewer::whole_number(typed.text, typed.low, typed.high), typed.read);
}

constexpr std::int64_t BILLION = 1'000'000'000;

// The bounds decide whether a sign is allowed: "-0" is refused in 0..255 but reads as 0 in
// -99..999. Length alone refuses nothing, as the 31 digits that read as 1 show.
// 18446744073709551617 is 2^64 + 1: arithmetic that wrapped at 64 bits would make it 1, which lies
// within 1..BILLION, so overflow has to be caught while the digits are read.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumbers,
    testing::Values(
        // Digits, leading zeros and all, within the bounds.
        Typed{"0", 0, 255, 0}, Typed{"255", 0, 255, 255}, Typed{"0100", 0, 255, 100}, Typed{"000", 0, 255, 0},
        Typed{"0000000000000000000000000000001", 0, 255, 1}, Typed{"1000000000", 1, BILLION, BILLION},
        // Beyond the bounds, however many digits.
        Typed{"256", 0, 255, std::nullopt}, Typed{"0", 1, BILLION, std::nullopt},
        Typed{"1000000001", 1, BILLION, std::nullopt}, Typed{"18446744073709551617", 1, BILLION, std::nullopt},
        Typed{"99999999999999999999999999", 1, BILLION, std::nullopt},
        // No sign where the value cannot be below zero.
        Typed{"-0", 0, 255, std::nullopt}, Typed{"+1", 0, 255, std::nullopt}, Typed{"-1", 0, 255, std::nullopt},
        // A sign where it can.
        Typed{"-5", -99, 999, -5}, Typed{"+5", -99, 999, 5}, Typed{"-099", -99, 999, -99}, Typed{"-0", -99, 999, 0},
        Typed{"-100", -99, 999, std::nullopt}, Typed{"1000", -99, 999, std::nullopt},
        Typed{"--5", -99, 999, std::nullopt}, Typed{"+-5", -99, 999, std::nullopt}, Typed{"-", -99, 999, std::nullopt},
        Typed{"+", -99, 999, std::nullopt},
        // Other ways of writing a number, blanks and trailing text.
        Typed{"1e1", 0, 255, std::nullopt}, Typed{"0x10", 0, 255, std::nullopt}, Typed{"1.0", 0, 255, std::nullopt},
        Typed{"1.", 0, 255, std::nullopt}, Typed{"Infinity", 0, 255, std::nullopt}, Typed{"NaN", 0, 255, std::nullopt},
        Typed{"1_000", 0, 255, std::nullopt}, Typed{"", 0, 255, std::nullopt}, Typed{" 1", 0, 255, std::nullopt},
        Typed{"1 ", 0, 255, std::nullopt}, Typed{"\t1", 0, 255, std::nullopt}, Typed{"1a", 0, 255, std::nullopt},
        Typed{"1,", 0, 255, std::nullopt}, Typed{"\xd9\xa3", 0, 255, std::nullopt}));  // an Arabic-Indic three

struct TypedDecimal {
  std::string text;
  std::optional<double> read;
};

void PrintTo(const TypedDecimal& typed, std::ostream* out) { *out << '"' << typed.text << '"'; }

class DecimalNumbers : public testing::TestWithParam<TypedDecimal> {};

// All rows share the bounds 0 and 3600, with 3600 itself accepted. The doubles are compared
// exactly, so "0.3" must give the very value the compiler gives the literal 0.3.
TEST_P(DecimalNumbers, AreDigitsWithAtMostOnePointWithinTheirBounds) {
  EXPECT_EQ(viewer::decimal_number(GetParam().text, 0, 3600), GetParam().read);
}

// The point may come first or last, as in ".5" and "5.", but at least one digit is needed, so "."
// alone is refused. Exponents, hexadecimal, "nan" and "inf" are refused too, although the standard
// library's own parsers, such as `strtod`, take them.
INSTANTIATE_TEST_SUITE_P(Table, DecimalNumbers,
                         testing::Values(TypedDecimal{"0.3", 0.3}, TypedDecimal{"30", 30.0},
                                         TypedDecimal{"0030.50", 30.5}, TypedDecimal{".5", 0.5},
                                         TypedDecimal{"5.", 5.0}, TypedDecimal{"3600", 3600.0},
                                         TypedDecimal{"3600.1", std::nullopt}, TypedDecimal{"-1", std::nullopt},
                                         TypedDecimal{"1e1", std::nullopt}, TypedDecimal{"0x10", std::nullopt},
                                         TypedDecimal{"nan", std::nullopt}, TypedDecimal{"inf", std::nullopt},
                                         TypedDecimal{".", std::nullopt}, TypedDecimal{"1..2", std::nullopt},
                                         TypedDecimal{"1.2.", std::nullopt}, TypedDecimal{" 1", std::nullopt},
                                         TypedDecimal{"", std::nullopt}));

}  // namespace
