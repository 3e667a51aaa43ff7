/*
 * Tests for the ErrorFloat ball type, a midpoint with an error radius. The main test chains random
 * arithmetic at low precisions and checks that the exact Rational result still lies inside the
 * final ball. It uses holds, which turns the rational into a very narrow ball and asks
 * arb_contains whether that ball fits inside. Further tests check the error, relative error and
 * digit count, the display strings, the bounds, the sign and containment tests, and precision
 * handling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "abort_text.h"
#include "oracle/error_float.h"

namespace tarnix {
namespace {

// Whether the ball holds the rational number exactly.
bool holds(const ErrorFloat &x, const Rational &q) {
    // At 4096 bits the ball around q is much narrower than the 8 to 31 bit balls under test.
    // arb_contains returns nonzero only when that whole ball lies inside x.
    ErrorFloat exact_q = ErrorFloat::of_rational(q, 4096);
    return arb_contains(x.raw(), exact_q.raw()) != 0;
}

Rational random_rational(std::mt19937_64 &random) {
    std::uniform_int_distribution<long> numerator(-1000, 1000), denominator(1, 97);
    return Rational(numerator(random), static_cast<unsigned long>(denominator(random)));
}

// Every operation, chained at a low precision (so that roundings happen), keeps the exact
// rational result inside its ball.
TEST(ErrorFloat, ChainsOfOperationsHoldTheExactResult) {
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        Rational a = random_rational(random), b = random_rational(random), c = random_rational(random);
        // b is divided by and inverted below, so a zero b is replaced by 1/3.
        if (b.is_zero()) b = Rational(1, 3);
        // The precision cycles through 8..31 bits across the trials, so rounding happens at every
        // step.
        long precision = 8 + trial % 24;
        ErrorFloat x = ErrorFloat::of_rational(a, precision), y = ErrorFloat::of_rational(b, precision);
        ErrorFloat z = ErrorFloat::of_rational(c, precision);
        // ((a + b)·c - a/b)^3 · (1/b) + (-c) scaled by 5/7
        ErrorFloat value = scale(Rational(5, 7), pow((x + y) * z - x / y, 3) * inverse(y) + (-z));
        // This is the same formula in exact rationals. The cube is written as repeated
        // multiplication to match pow(..., 3).
        Rational inner = (a + b) * c - a / b;
        Rational expected = Rational(5, 7) * (inner * inner * inner * (Rational(1) / b) - c);
        EXPECT_TRUE(holds(value, expected)) << "a=" << a << " b=" << b << " c=" << c << " prec=" << precision
                                            << " value=" << value.debug_string();
    }
}

TEST(ErrorFloat, ErrorsAndDigits) {
    Float third(64);
    mpfr_set_d(third.raw(), 1.0 / 3.0, MPFR_RNDN);
    ErrorFloat x(third, 1e-4);
    EXPECT_NEAR(x.error(), 1e-4, 1e-12);
    // The relative error is radius over midpoint: 1e-4 / (1/3) = 3e-4.
    EXPECT_NEAR(x.relative_error(), 3e-4, 1e-8);
    // digits() is -log10 of the relative error, about 3.52 here.
    EXPECT_NEAR(x.digits(), -std::log10(3e-4), 1e-6);
    // An integer converted at 53 bits has radius zero, so its relative error is 0 and its digit
    // count is infinite.
    EXPECT_EQ(ErrorFloat::of_integer(3, 53).relative_error(), 0.0);
    EXPECT_TRUE(std::isinf(ErrorFloat::of_integer(3, 53).digits()));
    EXPECT_TRUE(std::isinf(ErrorFloat(Float(53), 1e-3).relative_error()));
    // abort_text_of catches the abort and returns its message, so the rejection of a negative
    // radius can be compared as text.
    EXPECT_EQ(abort_text_of([] { ErrorFloat(Float(53), -1.0); }), "An error bound must be a non-negative finite number");
}

TEST(ErrorFloat, DisplayFormsShowTheCorrectDigits) {
    struct Case {
        double value, error;
        const char *display, *debug;
    };
    // The bracketed count is digits() truncated. For 1/3 ± 1e-4, -log10(3e-4) ≈ 3.52 gives 3. For
    // 12345.678 ± 0.5 the relative error is about 4.05e-5, so -log10 gives 4.39 and the count is
    // 4. A zero radius shows "[exact]".
    const Case cases[] = {
        {1.0 / 3.0, 1e-4, "0.333", "0.333 [3 digits]"},
        {1.0 / 3.0, 1e-10, "0.333333333", "0.333333333 [9 digits]"},
        {12345.678, 0.5, "1.2346e+4", "1.2346e+4 [4 digits]"},
        {0.5, 0.0, "0.5", "0.5 [exact]"},
    };
    for (const auto &c : cases) {
        ErrorFloat x(Float(53, c.value), c.error);
        EXPECT_EQ(x.to_string(), c.display) << c.value;
        EXPECT_EQ(x.debug_string(), c.debug) << c.value;
    }
}

TEST(ErrorFloat, BoundsAndTests) {
    ErrorFloat x(Float(53, 2.0), 0.25);
    // The radius is held with a 30-bit mantissa, rounded up.
    EXPECT_LE(x.lower(53), 1.75);
    EXPECT_GT(x.lower(53), 1.75 - 1e-8);
    EXPECT_GE(x.upper(53), 2.25);
    EXPECT_LT(x.upper(53), 2.25 + 1e-8);
    // The ball [1.75, 2.25] lies wholly above zero.
    EXPECT_TRUE(x.is_positive());
    // The ball 0.1 ± 0.2 reaches below zero, so it is not positive.
    EXPECT_FALSE(ErrorFloat(Float(53, 0.1), 0.2).is_positive());
    // The ball [1, 2] sticks out below 1.75, so it is not within x.
    EXPECT_FALSE(ErrorFloat(Float(53, 1.5), 0.5).within(x));
    EXPECT_TRUE(ErrorFloat::exact(Float(53, 2.1)).within(x));
    EXPECT_EQ(x.midpoint().error(), 0.0);
    EXPECT_EQ(x.with_precision(200).precision(), 200);
    // A binary operation works at the larger precision.
    EXPECT_EQ((ErrorFloat::of_integer(1, 30) + ErrorFloat::of_integer(1, 300)).precision(), 300);
}

}  // namespace
}  // namespace tarnix
