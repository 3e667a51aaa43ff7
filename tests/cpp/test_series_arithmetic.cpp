// The packed series arithmetic against the naive reference on many random inputs in 0 to 3
// variables, biased toward corner cases; every mismatch prints its inputs.
#include <gtest/gtest.h>

#include "naive_series.h"

namespace tarnix {
namespace {

using naive::NaiveSeries;
using naive::SeriesGenerator;
using naive::difference;
using naive::to_series;

constexpr std::size_t kVariableCounts[] = {0, 1, 2, 3};
constexpr int kRounds = 120;  // per variable count and test

Series value_or_abort(Result<Series> result) {
    if (!result.ok()) ADD_FAILURE() << "unexpected error: " << result.error();
    return std::move(result).value_or_abort();
}

// A second operand: the same order most of the time, another one now and then.
NaiveSeries partner(SeriesGenerator &generate, const NaiveSeries &a, int constant_kind = -1) {
    std::size_t order = generate.chance(0.7) ? a.order : generate.order_for(a.n);
    return generate.series(a.n, order, constant_kind);
}

// Every operation here is checked both against the naive reference and, further down, against the
// packed forms that reuse storage, so a fault in either path shows up on the same inputs.
TEST(SeriesArithmetic, SumsDifferencesNegationsAndMultiplesMatchReference) {
    SeriesGenerator generate(101);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < kRounds; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n));
            NaiveSeries b = partner(generate, a);
            // A zero factor one time in ten checks scaling by zero against the reference too, a
            // case that random coefficients would almost never hit.
            Rational factor = generate.chance(0.1) ? Rational(0) : generate.coefficient();
            Series sa = to_series(a), sb = to_series(b);
            // Every failed expectation below carries the two operands and the factor, so a
            // mismatch can be replayed by hand.
            SCOPED_TRACE("a = " + a.to_string() + "\nb = " + b.to_string() + "\nfactor = " + factor.to_string());
            // difference returns an empty string when the packed series agrees with the reference;
            // any other text describes the mismatch.
            EXPECT_EQ(difference(sa + sb, naive::naive_add(a, b)), "");
            // The third argument of naive_add turns the reference sum into a difference, matching
            // sa - sb.
            EXPECT_EQ(difference(sa - sb, naive::naive_add(a, b, true)), "");
            EXPECT_EQ(difference(-sa, naive::naive_scale(a, Rational(-1))), "");
            EXPECT_EQ(difference(sa * factor, naive::naive_scale(a, factor)), "");
            EXPECT_EQ(difference(factor * sa, naive::naive_scale(a, factor)), "");
            // Subtracting a series from itself must cancel every term, leaving no stored zero
            // coefficients behind.
            EXPECT_TRUE((sa - sa).is_zero());
            // The forms that reuse an operand's storage (a temporary, or +=) give the same series,
            // also where the orders differ (the result's layout is not the operand's) and for a
            // series added to itself.
            EXPECT_EQ(Series(sa) + sb, sa + sb);
            EXPECT_EQ(Series(sa) - sb, sa - sb);
            EXPECT_EQ(-Series(sa), -sa);
            EXPECT_EQ(Series(sa) * factor, sa * factor);
            Series sum = sa, difference_in_place = sa, doubled = sa;
            sum += sb;
            difference_in_place -= sb;
            // Here the target and the operand are the same object, so the result must not be
            // spoiled by writing into storage it still reads; doubling by scaling with 2 is the
            // expected value.
            doubled += doubled;
            EXPECT_EQ(sum, sa + sb);
            EXPECT_EQ(difference_in_place, sa - sb);
            EXPECT_EQ(doubled, sa * Rational(2));
        }
}

TEST(SeriesArithmetic, ProductsMatchReference) {
    SeriesGenerator generate(202);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < kRounds; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n));
            NaiveSeries b = partner(generate, a);
            Series sa = to_series(a), sb = to_series(b);
            SCOPED_TRACE("a = " + a.to_string() + "\nb = " + b.to_string());
            EXPECT_EQ(difference(sa * sb, naive::naive_mul(a, b)), "");
            EXPECT_EQ(difference(sb * sa, naive::naive_mul(b, a)), "");
            EXPECT_EQ(difference(sa * sa, naive::naive_mul(a, a)), "");  // the squaring path
        }
}

// Truncating both factors to the lower order would lose the terms between 4 and 7 that the product
// does know.
TEST(SeriesArithmetic, ProductOfLowOrderFactorWithHighValuationFactorKeepsTheHighOrder) {
    // A Newton correction: J^-1 known to order 3 times F = O(z^4) known to order 7 is known to 7.
    SeriesGenerator generate(303);
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        for (int round = 0; round < 30; ++round) {
            // For one or two variables high is 7 and low is 3; three variables use 6 and 3.
            std::size_t high = n == 3 ? 6 : 7, low = high / 2;
            NaiveSeries inverse_jacobian = generate.series(n, low, 3);
            NaiveSeries residual = generate.series(n, high);
            // erase returns the next iterator, so the loop advances only when it keeps a term; the
            // residual ends with no term of total degree up to low.
            for (auto it = residual.terms.begin(); it != residual.terms.end();)
                it = naive::degree_of(it->first) <= low ? residual.terms.erase(it) : std::next(it);
            Series product = to_series(inverse_jacobian) * to_series(residual);
            SCOPED_TRACE("J = " + inverse_jacobian.to_string() + "\nF = " + residual.to_string());
            // An unknown term of J at degree low + 1 only meets residual terms of degree at least
            // low + 1, giving degree at least 8 (or 7 for n = 3), beyond high; so the product is
            // known to high and not only to low.
            EXPECT_EQ(product.order(), high);
            EXPECT_EQ(difference(product, naive::naive_mul(inverse_jacobian, residual)), "");
        }
}

TEST(SeriesArithmetic, InversesAndQuotientsMatchReference) {
    SeriesGenerator generate(404);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < kRounds; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n), 3);
            NaiveSeries b = partner(generate, a);
            Series sa = to_series(a), sb = to_series(b);
            SCOPED_TRACE("a = " + a.to_string() + "\nb = " + b.to_string());
            NaiveSeries inverse = naive::naive_inverse(a);
            EXPECT_EQ(difference(value_or_abort(series_inverse(sa)), inverse), "");
            // The quotient is checked as b times the reference inverse of a.
            EXPECT_EQ(difference(value_or_abort(series_div(sb, sa)), naive::naive_mul(b, inverse)), "");
            // The inverse of the inverse is the series itself.
            EXPECT_EQ(difference(value_or_abort(series_inverse(value_or_abort(series_inverse(sa)))), a), "");
        }
}

TEST(SeriesArithmetic, InverseWithoutConstantTermIsAnError) {
    SeriesGenerator generate(505);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < 20; ++round) {
            Series a = to_series(generate.series(n, generate.order_for(n), 0));
            Series b = to_series(generate.series(n, a.order()));
            // Each call divides by a or raises it to a negative power, and all four must report
            // the same error text.
            for (const Result<Series> &result : {series_inverse(a), series_div(b, a), series_pow(a, -1), series_pow(a, -3)}) {
                ASSERT_FALSE(result.ok()) << a.to_string();
                EXPECT_EQ(result.error(), "Taylor series require invertible constant term in denominator.");
            }
        }
}

TEST(SeriesArithmetic, PowersMatchReference) {
    SeriesGenerator generate(606);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < kRounds; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n), generate.chance(0.5) ? 3 : -1);
            Series sa = to_series(a);
            bool invertible = !a.at(Exponents(n, 0)).is_zero();
            long exponent = static_cast<long>(generate.uniform(0, 9)) - 4;
            // A negative power of a series with zero constant term is an error, so such a case is
            // turned into the positive power instead.
            if (exponent < 0 && !invertible) exponent = -exponent;
            SCOPED_TRACE("a = " + a.to_string() + "\nexponent = " + std::to_string(exponent));
            // The reference builds a negative power as the positive power of the naive inverse.
            NaiveSeries base = exponent < 0 ? naive::naive_inverse(a) : a;
            NaiveSeries expected = naive::naive_pow(base, static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
            EXPECT_EQ(difference(value_or_abort(series_pow(sa, exponent)), expected), "");
        }
}

TEST(SeriesArithmetic, LargePowersOfSeriesWithoutConstantTermVanish) {
    // z = x0 + x1 at order 5 has no constant term, so every term of z^6 has degree at least 6 and
    // falls outside the order.
    Series z = Series::variable(2, 5, 0) + Series::variable(2, 5, 1);
    EXPECT_TRUE(value_or_abort(series_pow(z, 6)).is_zero());
    // With an exponent of 2^40 the result must still come out as the zero series.
    EXPECT_TRUE(value_or_abort(series_pow(z, 1L << 40)).is_zero());
    // Zero raised to the power 0 is the constant 1, not zero.
    EXPECT_EQ(value_or_abort(series_pow(Series::zero(1, 3), 0)), Series::constant(1, 3, Rational(1)));
    // (1 + z)^(2^40) mod z^3: 1 + 2^40 z + binomial(2^40, 2) z^2.
    Series one_plus_z = Series::constant(1, 2, Rational(1)) + Series::variable(1, 2, 0);
    Series power = value_or_abort(series_pow(one_plus_z, 1L << 40));
    // The coefficients are exact rationals: 2^40 = 1099511627776 and the quadratic term exceed 64
    // bits without overflowing.
    EXPECT_EQ(power.coefficient({1}).to_string(), "1099511627776");
    EXPECT_EQ(power.coefficient({2}).to_string(), "604462909806764831539200");
    // The most negative exponent does not overflow on the way to its magnitude.
    Series minus_one = Series::constant(1, 2, Rational(-1));
    // LONG_MIN is even, so (-1)^LONG_MIN = 1; negating LONG_MIN in a long would overflow.
    EXPECT_EQ(value_or_abort(series_pow(minus_one, LONG_MIN)), Series::constant(1, 2, Rational(1)));
}

TEST(SeriesArithmetic, SubstitutionOfPowersMatchesReference) {
    SeriesGenerator generate(707);
    for (std::size_t n : kVariableCounts)
        for (int round = 0; round < kRounds; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n));
            Series sa = to_series(a);
            unsigned power = static_cast<unsigned>(generate.uniform(0, 3));
            // Any order up to the known one: the series' own, lower, or higher.
            std::size_t known = power == 0 ? a.order + 3 : power * (a.order + 1) - 1;
            std::size_t order = generate.chance(0.4) ? a.order : generate.uniform(0, known);
            SCOPED_TRACE("a = " + a.to_string() + "\npower = " + std::to_string(power) +
                         " order = " + std::to_string(order));
            NaiveSeries expected = naive::naive_substitute_powers(a, power, order);
            EXPECT_EQ(difference(series_substitute_powers(sa, power, static_cast<std::uint16_t>(order)), expected), "");
            if (order == a.order) {
                // Without an order argument the result must match the one asked for at the series'
                // own order.
                EXPECT_EQ(series_substitute_powers(sa, power), series_substitute_powers(sa, power, order));
            }
        }
}

TEST(SeriesArithmetic, SubstitutionBeyondTheKnownOrderAborts) {
    Series a = Series::variable(2, 3, 1);
    // x1 at order 3 with power 2 is known to 2 * 4 - 1 = 7, so order 7 is allowed and 8 aborts;
    // with power 1 it is known only to 3, so 4 aborts.
    EXPECT_EQ(series_substitute_powers(a, 2, 7).order(), 7);
    EXPECT_THROW(series_substitute_powers(a, 2, 8), Abort);
    EXPECT_THROW(series_substitute_powers(a, 1, 4), Abort);
}

TEST(SeriesArithmetic, OperandsInDifferentVariableCountsAbort) {
    Series a = Series::variable(1, 3, 0), b = Series::variable(2, 3, 0);
    EXPECT_THROW(a + b, Abort);
    EXPECT_THROW(a - b, Abort);
    EXPECT_THROW(a * b, Abort);
    // The divisor's constant term 1 is invertible, so this abort comes from the mismatch of
    // variable counts alone.
    EXPECT_THROW((void)series_div(a, Series::constant(2, 3, Rational(1))), Abort);
}

}  // namespace
}  // namespace tarnix
