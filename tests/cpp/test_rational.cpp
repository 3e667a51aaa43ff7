// Arithmetic of Rational: hand-worked cases for signs and lowest terms, every pair of a grid of
// small fractions against plain 64-bit fraction arithmetic, values past 64 bits, and the
// division-by-zero abort.
#include <gtest/gtest.h>

#include <flint/fmpq.h>

#include <compare>
#include <numeric>
#include <string>
#include <vector>

#include "abort_text.h"
#include "math/integer.h"

namespace tarnix {
namespace {

// Two operands and the to_string expected for their sum, difference, product and quotient; the
// strings also fix the printed form, with the sign on the numerator and no "/1" on whole values.
struct HandCase {
    Rational a, b;
    std::string sum, difference, product, quotient;
};

TEST(RationalArithmetic, HandWorkedCasesInLowestTerms) {
    // 6/4 and -9/6 reduce to 3/2 and -3/2, so their sum is 0, difference 3, product -9/4 and
    // quotient -1.
    const HandCase cases[] = {
        {Rational(1, 2), Rational(1, 3), "5/6", "1/6", "1/6", "3/2"},
        {Rational(1, 2), Rational(-1, 3), "1/6", "5/6", "-1/6", "-3/2"},
        {Rational(-1, 2), Rational(-1, 2), "-1", "0", "1/4", "1"},
        {Rational(3, 4), Rational(1, 4), "1", "1/2", "3/16", "3"},
        {Rational(6, 4), Rational(-9, 6), "0", "3", "-9/4", "-1"},
        {Rational(0), Rational(-7, 3), "-7/3", "7/3", "0", "0"},
        {Rational(5), Rational(2), "7", "3", "10", "5/2"},
        {Rational(-4, 6), Rational(2, 3), "0", "-4/3", "-4/9", "-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.to_string() + " and " + c.b.to_string());
        EXPECT_EQ((c.a + c.b).to_string(), c.sum);
        EXPECT_EQ((c.a - c.b).to_string(), c.difference);
        EXPECT_EQ((c.a * c.b).to_string(), c.product);
        EXPECT_EQ((c.a / c.b).to_string(), c.quotient);
    }
}

TEST(RationalArithmetic, ConstructionNormalises) {
    EXPECT_EQ(Rational(6, 4).to_string(), "3/2");
    EXPECT_EQ(Rational(-6, 4).to_string(), "-3/2");
    EXPECT_EQ(Rational(0, 5).to_string(), "0");
    EXPECT_EQ(Rational(-8, 4).to_string(), "-2");
    EXPECT_EQ(Rational(Integer(-12)).to_string(), "-12");
    EXPECT_EQ((-Rational(3, 5)).to_string(), "-3/5");
    EXPECT_EQ((-Rational(0)).to_string(), "0");
}

// A fraction in plain 64-bit integers, reduced with a positive denominator: the independent
// reference for the grid.
struct Fraction {
    long long num, den;
};

// Moves the sign onto the numerator, then divides by std::gcd, which uses absolute values: (-4, 6)
// gives -2/3, and (0, 6) gives gcd 6, so 0/1. den must not be zero, as gcd(0, 0) is 0.
Fraction reduced(long long num, long long den) {
    if (den < 0) num = -num, den = -den;
    long long g = std::gcd(num, den);
    return {num / g, den / g};
}

// Numerator and denominator as FLINT keeps them, which must be in lowest terms already.
Fraction parts(const Rational &r) {
    return {fmpz_get_si(fmpq_numref(r.raw())), fmpz_get_si(fmpq_denref(r.raw()))};
}

void expect_value(const Rational &got, Fraction expected, const char *what) {
    // Checking the two parts rather than the value fails a result that is right in value but not
    // in lowest terms.
    Fraction p = parts(got);
    EXPECT_EQ(p.num, expected.num) << what;
    EXPECT_EQ(p.den, expected.den) << what;
}

TEST(RationalArithmetic, GridAgreesWithPlainIntegers) {
    std::vector<Fraction> grid;
    // 13 numerators times 6 denominators give 78 fractions and 6084 ordered pairs; many are equal
    // in different forms (1/2, 2/4, 3/6), and every zero numerator gives 0.
    for (long long num = -6; num <= 6; ++num)
        for (long long den : {1, 2, 3, 4, 6, 9}) grid.push_back({num, den});
    for (const Fraction &x : grid)
        for (const Fraction &y : grid) {
            Rational a(static_cast<long>(x.num), static_cast<unsigned long>(x.den));
            Rational b(static_cast<long>(y.num), static_cast<unsigned long>(y.den));
            SCOPED_TRACE(a.to_string() + " and " + b.to_string());
            expect_value(a, reduced(x.num, x.den), "construction");
            expect_value(a + b, reduced(x.num * y.den + y.num * x.den, x.den * y.den), "sum");
            expect_value(a - b, reduced(x.num * y.den - y.num * x.den, x.den * y.den), "difference");
            expect_value(a * b, reduced(x.num * y.num, x.den * y.den), "product");
            if (y.num != 0) expect_value(a / b, reduced(x.num * y.den, x.den * y.num), "quotient");

            // Both denominators are positive, so a - b has this sign: 1/2 against 2/4 gives 4 - 4
            // = 0, and -1/3 against 1/2 gives -5.
            long long cross = x.num * y.den - y.num * x.den;  // the sign of a - b
            EXPECT_EQ(a <=> b, cross <=> 0);
            EXPECT_EQ(a == b, cross == 0);
            EXPECT_EQ(a.is_negative(), x.num < 0);

            Rational in_place = a;
            in_place += b;
            EXPECT_EQ(in_place, a + b);
            in_place = a;
            in_place -= b;
            EXPECT_EQ(in_place, a - b);
            in_place = a;
            in_place *= b;
            EXPECT_EQ(in_place, a * b);
            if (y.num != 0) {
                in_place = a;
                in_place /= b;
                EXPECT_EQ(in_place, a / b);
            }
        }
}

TEST(RationalArithmetic, OperandMayBeItsOwnTarget) {
    // Each compound operator must read its operand before writing when both are one object: -2/3
    // squared is 4/9, doubled 8/9, over itself 1, minus itself 0.
    Rational r(-2, 3);
    r *= r;
    EXPECT_EQ(r.to_string(), "4/9");
    r += r;
    EXPECT_EQ(r.to_string(), "8/9");
    r /= r;
    EXPECT_EQ(r.to_string(), "1");
    r -= r;
    EXPECT_TRUE(r.is_zero());
}

TEST(RationalArithmetic, ValuesPastSixtyFourBits) {
    // 2^62 fits a long; times 8 is 2^65, four copies summed are 2^64, and 1 over -4 * 2^62 is
    // -1/2^64.
    Rational big(1L << 62);
    EXPECT_EQ((big * Rational(8)).to_string(), "36893488147419103232");
    EXPECT_EQ((big + big + big + big).to_string(), "18446744073709551616");
    EXPECT_EQ((Rational(1) / (big * Rational(-4))).to_string(), "-1/18446744073709551616");
    EXPECT_LT(big * Rational(-4), Rational(-1, 3));
    Integer huge;
    ASSERT_TRUE(huge.set_decimal("-123456789012345678901234567890"));
    EXPECT_EQ((Rational(huge) / Rational(10)).to_string(), "-12345678901234567890123456789");
}

TEST(RationalArithmetic, DivisionByZeroAborts) {
    EXPECT_EQ(abort_text_of([] { return Rational(1, 2) / Rational(0); }), "Division by zero");
    EXPECT_EQ(abort_text_of([] { return Rational(0) / Rational(0); }), "Division by zero");
    Rational kept(5, 7);
    // /= by zero aborts before changing its target, which still reads 5/7 afterwards.
    EXPECT_EQ(abort_text_of([&] { kept /= Rational(0); }), "Division by zero");
    EXPECT_EQ(kept.to_string(), "5/7");
}

}  // namespace
}  // namespace tarnix
