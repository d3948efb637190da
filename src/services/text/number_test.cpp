/*
 * Pins down how parse_number, round_to_int16 and round_to_single turn text or extended reals into
 * values, and which error they raise instead. The parsing tests feed tables of texts through two
 * shared helpers, one expecting a value and no error, the other expecting an error number. The
 * scaling test computes its expectations at run time with strtold, repeating the parser's single
 * extended multiplication. The last four tests call the two rounding functions directly, with
 * values chosen at halfway points and at the edges of each range.
 */
#include "services/text/number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

// error_of yields a plain number, with 0 where nothing was raised, so the error enumerators are
// converted once here for direct comparison.
constexpr uint16_t Overflow = static_cast<uint16_t>(ErrorNumber::Overflow);
constexpr uint16_t TypeMismatch = static_cast<uint16_t>(ErrorNumber::TypeMismatch);

// The view owns nothing. Cases built from std::string temporaries work because those temporaries
// live until the end of the statement that calls the helper; a table stored in a variable first
// would dangle.
struct ValueCase {
    std::string_view text;
    double value;
};

struct ErrorCase {
    std::string_view text;
    uint16_t error;
};

void expect_values(std::initializer_list<ValueCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // No case expects this value, so a call that raises and leaves it untouched fails the
        // second check as well.
        double value = -12345.0;
        EXPECT_EQ(error_of([&] { value = parse_number(c.text); }), 0);
        // The comparison is exact, so a result one ulp off fails. It cannot tell -0 from 0, which
        // is why the sign of zero has its own test.
        EXPECT_EQ(value, c.value);
    }
}

void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(error_of([&] { parse_number(c.text); }), c.error);
    }
}

TEST(ParseNumber, ReadsTheDecimalForm) {
    // Texts of at most 8 bytes that are just digits after blanks, such as "150", take the short
    // path; "\r 9" does not, because a carriage return is no leading space there, and the decimal
    // reader skips it instead. The split literals stop an escape from swallowing the following 5,
    // and the explicit length 3 carries the view past the NUL.
    expect_values({
        {"150", 150},
        {"  -2.5", -2.5},
        {"1 2 3", 123},
        {"- 5", -5},
        {"+ 4 . 2 5", 4.25},
        {"\t\n 7", 7},
        {"1\r2", 12},
        {"\r 9", 9},
        {"0012", 12},
        {"12abc", 12},
        {"1,000", 1},
        {"1.2.3", 1.2},
        {".5", 0.5},
        {"5.", 5},
        {"0.005", 0.005},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"+-5", 0},
        {"\x01"
         "5",
         0},
        {std::string_view("5\0"
                          "5",
                          3),
         5},
    });
}

TEST(ParseNumber, ReadsTheExponentAfterEOrD) {
    // The written exponent and the position of the point are summed before the table is consulted:
    // "0.001E311" is mantissa 1 with 311 - 3 = 308, still in range. Twenty nines stop accumulating
    // at 999999, so the exponent cannot wrap, and a zero mantissa returns 0 before the power is
    // looked at.
    expect_values({
        {"1E3", 1000},
        {"1d3", 1000},
        {"1D+2", 100},
        {"1e-2", 0.01},
        {"1 E - 2", 0.01},
        {"2.5E 1 0", 2.5e10},
        {"1E2.5", 100},
        {"2E", 2},
        {"2E+", 2},
        {"2e-", 2},
        {"2EX", 2},
        {"2F3", 2},
        {"0.001E311", 1e308},
        {"1000E305", 1e308},
        {".1E309", 1e308},
        {"0E99999999999999999999", 0},
        {"-0.000E-7", 0},
        {"1E-400", 0},
        {"1E-99999999999999999999", 0},
    });
}

TEST(ParseNumber, ZeroMantissaGivesPositiveZero) {
    for (const char* text : {"-0", "-0.0E5", "-.", "-"}) {
        SCOPED_TRACE(text);
        // signbit is needed because -0.0 == 0.0. A zero mantissa returns before the sign is
        // applied.
        EXPECT_FALSE(std::signbit(parse_number(text)));
    }
}

// Digits after the 19th significant one count as 0: they are cut, not rounded.
TEST(ParseNumber, KeepsNineteenSignificantDigits) {
    // 1E19 + 1024 lies halfway between two doubles; the cut 20th digit decides which side.
    expect_values({
        {"10000000000000001025", 1e19},
        {"10000000000000001030", 1e19 + 2048},
    });
    // Comparing two texts avoids stating a rounded value. In the first pair both sides keep
    // mantissa 1234567890123456789 with scale 1; in the second, the zeros after the point lower
    // the scale without using up any of the 19 digits.
    for (const auto& [cut, kept] : {
             std::pair{"12345678901234567899", "12345678901234567890"},
             std::pair{"0.00012345678901234567899", "0.00012345678901234567890"},
             std::pair{"9999999999999999999.999E-3", "9999999999999999999E-3"},
         }) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(parse_number(cut), parse_number(kept));
    }
}

// A whole number of up to 19 digits is exact in extended precision: its only rounding is to
// double, halfway going to even.
TEST(ParseNumber, RoundsWholeNumbersOnceToDouble) {
    // 9007199254740993 is 2^53 + 1, midway between two doubles, and goes to the even one below;
    // 9223372036854776832 is 2^63 + 1024, also midway, and one unit more tips it upward.
    expect_values({
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"9223372036854776832", 9223372036854775808.0},
        {"9223372036854776833", 9223372036854777856.0},
        {"-9999999999999999999", -1e19},
    });
}

// The mantissa times the power is rounded to 64 bits first and only then to double, so a
// product just beyond a halfway point between doubles can land on it and tie to even.
TEST(ParseNumber, RoundsThroughExtendedPrecision) {
    // Hexadecimal literals name the expected doubles exactly; a decimal literal would be rounded
    // by the compiler, possibly to the neighbouring double. The second text is a 19-digit mantissa
    // times 10^-15.
    expect_values({
        {"596270848557897362000000000", 0x1.ed394378459fcp+88},
        {"7090.204772151166708", 0x1.bb2346bf29c64p+12},
    });
}

// Every scale of the power table, for mantissas of one digit to nineteen: the result is the
// one extended product (with the library's correctly rounded power) rounded to double.
TEST(ParseNumber, ScalesByCorrectlyRoundedPowersOfTen) {
    // The largest double plus half its ulp. A product equal to it would tie to infinity, hence the
    // >= below.
    const long double bound = 0x1.fffffffffffff8p+1023L;
    for (const char* mantissa : {"1", "7", "3", "1234567890123456789", "9999999999999999999"}) {
        // The range runs past both ends of the power table, -342 to 308, so the branches that give
        // 0 or raise without a lookup are exercised too.
        for (int k = -350; k <= 310; ++k) {
            const std::string power = "1E" + std::to_string(k);
            const std::string text = std::string(mantissa) + "E" + std::to_string(k);
            SCOPED_TRACE(text);
            // Each mantissa is below 2^64 and therefore exact in a long double, leaving the power
            // and the product as the only roundings before double.
            const long double product =
                std::strtold(mantissa, nullptr) * std::strtold(power.c_str(), nullptr);
            if (product >= bound) {
                EXPECT_EQ(error_of([&] { parse_number(text); }), Overflow);
            } else {
                EXPECT_EQ(parse_number(text), static_cast<double>(product));
            }
        }
    }
}

TEST(ParseNumber, OverflowsFromTheLargestDoublePlusHalfAnUlp) {
    expect_values({
        {"1.797693134862315807E308", DBL_MAX},
        {"-1.797693134862315807E308", -DBL_MAX},
        {"1.7976931348623157E308", DBL_MAX},
    });
    // "1E309" is refused because its power lies beyond the table, while "10E308" passes that check
    // and is refused on its product.
    expect_errors({
        {"1.797693134862315808E308", Overflow},
        {"-1.797693134862315808E308", Overflow},
        {"1E309", Overflow},
        {"10E308", Overflow},
        {"1E400", Overflow},
        {"1E99999999999999999999", Overflow},
    });
}

TEST(ParseNumber, GivesSubnormalsAndZeroWithoutError) {
    // This is 2^-1074, about 4.94E-324. Half of it lies between the second and third texts below,
    // so one rounds up to it and the other down to 0.
    const double smallest = std::numeric_limits<double>::denorm_min();
    expect_values({
        {"4.9406564584124654E-324", smallest},
        {"2.4703282292062328E-324", smallest},
        {"2.4703282292062327E-324", 0},
        {"1E-323", 2 * smallest},
        {"2.2250738585072014E-308", DBL_MIN},
        {"-4.9406564584124654E-324", -smallest},
    });
}

// Texts of 128 bytes or more lose their leading blanks, tabs and line feeds and are then cut
// to 128 bytes; shorter texts are read whole.
TEST(ParseNumber, ExaminesAWindowOf128Bytes) {
    // In the first case the window holds 100 zeros, "12" and 26 of the 30 trailing zeros, giving
    // 12 times 10^26. In the fourth the "%" is byte 129, outside the window, so no suffix is
    // checked.
    expect_values({
        {std::string(100, '0') + "12" + std::string(30, '0'), 1.2e27},
        {std::string(130, ' ') + "\t\n42", 42},
        // A carriage return is not dropped ahead of the window, so it takes a place in it.
        {"\r" + std::string(126, ' ') + "12", 1},
        {"1.5" + std::string(125, ' ') + "%", 1.5},
        {std::string(140, ' ') + "&H" + std::string(124, '0') + "FF1", 255},
    });
    // Here the "%" is still seen: as the 128th byte, in a 127-byte text read whole, and after
    // blanks that are dropped first.
    expect_errors({
        {"1.5" + std::string(124, ' ') + "%", TypeMismatch},
        {"1.5" + std::string(123, ' ') + "%", TypeMismatch},
        {std::string(130, ' ') + "1.5%", TypeMismatch},
    });
}

TEST(ParseNumber, ReadsTheRadixForms) {
    // The value, not the count of digits, selects the width: "&H0000FFFF" is read as 16 bits and
    // gives -1, while "&H10000" is read as 32 bits and gives 65536. Unlike the decimal form, white
    // space ends the number, so "&H1 0" is 1.
    expect_values({
        {"&HFF", 255},
        {"&hffff", -1},
        {"&hAbC", 0xABC},
        {"&17", 15},
        {"&O17", 15},
        {"&o17", 15},
        {"  &H10", 16},
        {"&H+1F", 31},
        {"&H-0", 0},
        {"&-0", 0},
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&HFFFF", -1},
        {"&H0000FFFF", -1},
        {"&H10000", 65536},
        {"&H7FFFFFFF", 2147483647},
        {"&H80000000", -2147483648.0},
        {"&HFFFFFFFF", -1},
        {"&H00000000FF", 255},
        {"&O37777777777", -1},
        {"&18", 1},
        {"&O8", 0},
        {"&H1G", 1},
        {"&H1 0", 1},
        {"&", 0},
        {"&H", 0},
        {"&HZ", 0},
        {"& H1F", 0},
        {"&H 1F", 0},
        {"&\xA7"
         "17",
         0},
    });
    // A minus sign is accepted only before zero, and either sign needs a digit after it.
    // &O40000000000 is 2^32, the first value too wide.
    expect_errors({
        {"&H-1", Overflow},
        {"&-1", Overflow},
        {"&H-", Overflow},
        {"&H+", Overflow},
        {"&O+", Overflow},
        {"&H100000000", Overflow},
        {"&H1FFFFFFFF", Overflow},
        {"&O40000000000", Overflow},
    });
}

TEST(ParseNumber, AcceptsSuffixesTheNumberFits) {
    // The currency cases sit on the limit: "922337203685477.58@" has mantissa 92233720368547758,
    // exactly the quotient of 2^63 - 1 by 100. Radix numbers are checked only for "%" and "&", so
    // "@" and "#" merely end them.
    expect_values({
        {"12%", 12},
        {"12 %", 12},
        {"12%x", 12},
        {"12.5!", 12.5},
        {"12.5#", 12.5},
        {"1E3#", 1000},
        {"32767%", 32767},
        {"-32768%", -32768},
        {"-0%", 0},
        {"%", 0},
        {"-%", 0},
        {"2147483647&", 2147483647},
        {"-2147483648&", -2147483648.0},
        {"12.3456@", 12.3456},
        {"922337203685477.5807@", 922337203685477.5807},
        {"-922337203685477.5808@", -922337203685477.5808},
        {"922337203685477@", 922337203685477},
        {"922337203685477.58@", 922337203685477.58},
        {"&HFFFF%", -1},
        {"&H7FFFFFFF&", 2147483647},
        {"&HFFFFFFFF@", -1},
        {"&HFFFFFFFF#", -1},
    });
}

TEST(ParseNumber, RefusesSuffixesTheNumberDoesNotFit) {
    // The written form counts as well as the value: a point or an "E" rules out "%" even with no
    // digits after it, and "0.00000@" fails for its five decimals.
    expect_errors({
        {"12.5%", TypeMismatch},
        {"12.0%", TypeMismatch},
        {"12 .5 %", TypeMismatch},
        {"1E2%", TypeMismatch},
        {"2E%", TypeMismatch},
        {".%", TypeMismatch},
        {"32768%", TypeMismatch},
        {"-32769%", TypeMismatch},
        {"99999999999999999999%", TypeMismatch},
        {"2147483648&", TypeMismatch},
        {"-2147483649&", TypeMismatch},
        {"1.0&", TypeMismatch},
        {"12.34567@", TypeMismatch},
        {"0.00000@", TypeMismatch},
        {"1E2@", TypeMismatch},
        {"922337203685477.5808@", TypeMismatch},
        {"-922337203685477.5809@", TypeMismatch},
        {"922337203685478@", TypeMismatch},
        {"&H10000%", TypeMismatch},
        {"&H80000000&", TypeMismatch},
        // The range is checked before the suffix.
        {"1E400%", Overflow},
        {"&H-1%", Overflow},
    });
}

TEST(RoundToInt16, RoundsHalfwayToEven) {
    struct Case {
        long double value;
        int16_t result;
    };
    // At 2.5 neighbouring extended values are 2^-62 apart, so the cases on either side of it show
    // that the tie is judged in extended precision; as doubles all three would be 2.5.
    for (const auto& c : std::initializer_list<Case>{
             {2.5L, 2},
             {3.5L, 4},
             {-2.5L, -2},
             {0.5L, 0},
             {1.5L, 2},
             {-0.5L, 0},
             {-1.5L, -2},
             {2.5L - 0x1p-62L, 2},
             {0.0L, 0},
             {-0.0L, 0},
             {32767.0L, 32767},
             {32767.49L, 32767},
             {-32768.0L, -32768},
             {-32768.5L, -32768},
             {2.5L + 0x1p-62L, 3},
         }) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(round_to_int16(c.value), c.result);
    }
}

TEST(RoundToInt16, OverflowsOutsideTheIntegerRange) {
    // The range is checked after rounding: 32767.5 ties to the even 32768 and is refused, whereas
    // -32768.5 in the test above ties to -32768 and passes. NaN fails both range comparisons.
    for (const long double value : {32767.5L, 32768.0L, -32768.5000001L, -32769.0L, 1e10L, -1e300L,
                                    std::numeric_limits<long double>::infinity(),
                                    std::numeric_limits<long double>::quiet_NaN()}) {
        SCOPED_TRACE(static_cast<double>(value));
        EXPECT_EQ(error_of([&] { round_to_int16(value); }), Overflow);
    }
}

TEST(RoundToSingle, RoundsOnceFromExtended) {
    // 1 + 2^-24 + 2^-60 is just above the halfway point between 1 and the next single; through
    // double it would become the halfway point itself and tie down to 1.
    EXPECT_EQ(round_to_single(1.0L + 0x1p-24L + 0x1p-60L), 1.0f + 0x1p-23f);
    EXPECT_EQ(round_to_single(1.0L + 0x1p-24L), 1.0f);
    // Midway between 1 + 2^-23 and 1 + 2^-22, this tie goes up, since the upper neighbour has the
    // even significand.
    EXPECT_EQ(round_to_single(1.0L + 0x3p-24L), 1.0f + 0x2p-23f);
    EXPECT_EQ(round_to_single(0.1L), 0.1f);
    // Below the largest single plus half an ulp the value still rounds to the largest single.
    EXPECT_EQ(round_to_single(static_cast<long double>(FLT_MAX) + 0x0.fffp-25L * 0x1p128L),
              FLT_MAX);
    // Small values do not raise: this one becomes a subnormal single and the next becomes 0.
    EXPECT_EQ(round_to_single(1e-40L), 1e-40f);
    EXPECT_EQ(round_to_single(1e-50L), 0.0f);
}

TEST(RoundToSingle, OverflowsBeyondTheLargestSingle) {
    // The third value is the largest single plus exactly half its ulp, 2^103; that tie rounds to
    // infinity, which the range check catches. NaN is caught by its own test before the
    // conversion.
    for (const long double value :
         {1e300L, -1e300L, static_cast<long double>(FLT_MAX) + 0x1p-25L * 0x1p128L, 1e39L,
          std::numeric_limits<long double>::infinity(),
          std::numeric_limits<long double>::quiet_NaN()}) {
        SCOPED_TRACE(static_cast<double>(value));
        EXPECT_EQ(error_of([&] { round_to_single(value); }), Overflow);
    }
}

}  // namespace
}  // namespace dayring
