#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "math/float.h"
#include "support/failure.h"

namespace tarnix {
namespace {

struct DisplayCase {
    double value;
    const char *python_repr;  // repr() of the same float in Python
};

TEST(FloatDisplay, MatchesPythonReprOfTheSameDouble) {
    const std::vector<DisplayCase> cases = {
        {0.1, "0.1"}, {0.5, "0.5"}, {1.0, "1.0"}, {2.0, "2.0"}, {1e-05, "1e-05"}, {1.5e+16, "1.5e+16"},
        {1e+16, "1e+16"}, {1.2345678901234568e+17, "1.2345678901234568e+17"}, {0.0001, "0.0001"},
        {0.0001234, "0.0001234"}, {2.2250738585072014e-308, "2.2250738585072014e-308"}, {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {-0.0, "-0.0"}, {0.0, "0.0"}, {1.0 / 3.0, "0.3333333333333333"}, {-2.0 / 3.0, "-0.6666666666666666"},
        {100.0, "100.0"}, {1e+22, "1e+22"}, {12345.678, "12345.678"}, {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"}, {1234567890123456.8, "1234567890123456.8"}, {-1.5e-07, "-1.5e-07"},
        {2.5e-300, "2.5e-300"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto &c : cases) EXPECT_EQ(Float(53, c.value).to_string(), c.python_repr) << c.python_repr;
}

// A subnormal double has fewer than 53 significant bits, but as a 53-bit Float it has all 53,
// so its display needs the digits that pin down a 53-bit number.
TEST(FloatDisplay, SubnormalDoublesShowAll53Bits) {
    const std::string text = Float(53, 5e-324).to_string();
    EXPECT_EQ(text, "4.9406564584124654e-324");
    Float parsed(53);
    mpfr_set_str(parsed.raw(), text.c_str(), 10, MPFR_RNDN);
    EXPECT_EQ(parsed, 5e-324);
}

// The significant digits of a decimal text ("100.0" has one, "0.00120" has two).
std::size_t significant_digits(const std::string &text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits.empty() ? 1 : digits.size();
}

// The fewest significant digits with which printf's correctly rounded %e reads back as x, and
// the decimal exponent of that text.
struct Shortest {
    std::size_t digits;
    int exponent;
};

template <class Real>
Shortest shortest_by_printf(Real x) {
    for (int digits = 1;; ++digits) {
        char buffer[64];
        Real parsed;
        if constexpr (std::is_same_v<Real, double>) {
            std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
            parsed = std::strtod(buffer, nullptr);
        } else {
            std::snprintf(buffer, sizeof buffer, "%.*Le", digits - 1, x);
            parsed = std::strtold(buffer, nullptr);
        }
        if (parsed == x) return {static_cast<std::size_t>(digits), std::atoi(std::strchr(buffer, 'e') + 1)};
    }
}

// Random normal doubles from random bit patterns, with the corner cases added: tiny, huge, integers.
std::vector<double> sample_doubles(std::size_t count) {
    std::mt19937_64 random(20240601);
    std::vector<double> values = {1.0, 3.0, 1e15, 1e16, 1e17, 1e-4, 1e-5, 2.2250738585072014e-308};
    while (values.size() < count) {
        std::uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isnormal(x)) values.push_back(x);
        values.push_back(static_cast<double>(random() % 100000) / 8.0);
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150));
    }
    return values;
}

TEST(FloatDisplay, IsTheShortestTextThatReadsBackAt53Bits) {
    for (double x : sample_doubles(3000)) {
        const std::string text = Float(53, x).to_string();
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
        ASSERT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(x)) << text;
        const Shortest shortest = shortest_by_printf(x);
        ASSERT_EQ(significant_digits(text), shortest.digits) << text;
        // Exponent form exactly when the decimal point falls outside -3..16, as in Python.
        const int point = shortest.exponent + 1;
        ASSERT_EQ(text.find('e') != std::string::npos, point <= -4 || point > 16) << text;
    }
}

TEST(FloatDisplay, IsTheShortestTextThatReadsBackAt64Bits) {
    // x86 long double carries a 64-bit significand: an independent reference for 64-bit Floats.
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "long double is not 64-bit here";
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        long double x = static_cast<long double>(random()) / static_cast<long double>(random() | 1);
        if (i % 3 == 0) x = 1 / x;
        Float value(64);
        mpfr_set_ld(value.raw(), x, MPFR_RNDN);
        const std::string text = value.to_string();
        ASSERT_EQ(std::strtold(text.c_str(), nullptr), x) << text;
        ASSERT_EQ(significant_digits(text), shortest_by_printf(x).digits) << text;
    }
}

TEST(FloatDisplay, ShortPrecisionsShowTheRoundedValue) {
    EXPECT_EQ(Float(1, 3.0).to_string(), "4.0");      // 3 is a tie between 2 and 4 at one bit
    EXPECT_EQ(Float(2, 3.0).to_string(), "3.0");
    // 0.1 at two bits is 3/32 = 0.09375; "0.09" and "0.1" both read back as it, and "0.09" is
    // the closer of the two.
    const Float coarse(2, 0.1);
    EXPECT_EQ(coarse, 0.09375);
    EXPECT_EQ(coarse.to_string(), "0.09");
    EXPECT_EQ(Float(3, 0.3).to_string(), "0.3");      // 5/16 = 0.3125
}

TEST(Float, PrecisionOutOfRangeAborts) {
    for (mpfr_prec_t precision : {mpfr_prec_t{0}, mpfr_prec_t{-5}, mpfr_prec_t{MPFR_PREC_MAX} + 1}) {
        try {
            Float value(precision);
            FAIL() << "expected an abort for precision " << precision;
        } catch (const Abort &abort) {
            EXPECT_EQ(abort.text(), "precision out of range");
        }
    }
    Float value(53, 1.5);
    EXPECT_THROW(value.round_to_precision(0), Abort);
    EXPECT_EQ(value, 1.5);
}

TEST(Float, CopiesKeepPrecisionAndMovesSwap) {
    Float third(200);
    third.set_rational(Rational(1, 3));
    Float copy(third);
    EXPECT_EQ(copy.precision(), 200);
    EXPECT_EQ(copy, third);

    Float assigned(10, 7.0);
    assigned = third;
    EXPECT_EQ(assigned.precision(), 200);
    EXPECT_EQ(assigned, third);

    Float moved(std::move(copy));
    EXPECT_EQ(moved.precision(), 200);
    EXPECT_EQ(moved, third);
    copy = Float(30, 2.0);  // the moved-from Float is still usable
    EXPECT_EQ(copy, 2.0);

    Float target(8, 1.0);
    target = std::move(moved);
    EXPECT_EQ(target.precision(), 200);
    EXPECT_EQ(target, third);
}

TEST(Float, SettersRoundToTheOwnPrecision) {
    Float value(53);
    value.set_rational(Rational(1, 3));
    EXPECT_EQ(value, 1.0 / 3.0);  // both correctly rounded to nearest
    value.set_rational(Rational(1, 3), MPFR_RNDD);
    EXPECT_EQ(value, 1.0 / 3.0);  // the nearest double to 1/3 lies below it
    value.set_rational(Rational(1, 3), MPFR_RNDU);
    EXPECT_EQ(value, std::nextafter(1.0 / 3.0, 1.0));

    Integer big;
    ASSERT_TRUE(big.set_decimal("18446744073709551617"));  // 2^64 + 1
    value.set_integer(big);
    EXPECT_EQ(value, 18446744073709551616.0);
    value.set_integer(big, MPFR_RNDU);
    EXPECT_EQ(value, std::nextafter(18446744073709551616.0, 1e300));

    Float wide(128);
    wide.set_integer(big);
    Float one(128);
    one.set_integer(1);
    mpfr_sub(wide.raw(), wide.raw(), one.raw(), MPFR_RNDN);
    EXPECT_EQ(wide, 18446744073709551616.0);  // 128 bits hold 2^64 + 1 exactly

    value.set_integer(-42);
    EXPECT_EQ(value.to_double(), -42.0);
    value.set_double(0.1);
    value.round_to_precision(4);
    EXPECT_EQ(value.precision(), 4);
    EXPECT_EQ(value, 0.1015625);
}

TEST(Float, ComparisonsTreatNaNAsUnordered) {
    const Float one(53, 1.0), two(20, 2.0), nan(53, std::nan(""));
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(two > one);
    EXPECT_TRUE(one <= one);
    EXPECT_TRUE(one == Float(500, 1.0));  // precision does not matter
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(nan < one);
    EXPECT_FALSE(nan > one);
    EXPECT_EQ(nan <=> one, std::partial_ordering::unordered);
    EXPECT_EQ(one <=> std::nan(""), std::partial_ordering::unordered);
    EXPECT_TRUE(one < 1.5);
    EXPECT_TRUE(Float(53, -0.0) == 0.0);
    EXPECT_EQ(Float(53, -3.0).sign(), -1);
    EXPECT_EQ(nan.sign(), 0);
    EXPECT_TRUE(Float(7).is_zero());
}

}  // namespace
}  // namespace tarnix
