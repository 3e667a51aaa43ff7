// Building series, reading them out, changing their order, and converting them to and from the
// sparse integer polynomials of the exchange format.
#include <gtest/gtest.h>

#include <new>

#include "naive_series.h"

namespace tarnix {
namespace {

using naive::NaiveSeries;
using naive::SeriesGenerator;
using naive::difference;
using naive::test_variables;
using naive::to_series;

using naive::polynomial;
using naive::terms_text;

TEST(SeriesConversion, ConstructorsInZeroToThreeVariables) {
    for (std::size_t n = 0; n <= 3; ++n)
        for (std::uint16_t order : {0, 1, 4}) {
            SCOPED_TRACE("n = " + std::to_string(n) + " order = " + std::to_string(order));
            // A reference with no terms is the zero series of that order.
            NaiveSeries zero{n, order, {}};
            EXPECT_EQ(difference(Series::zero(n, order), zero), "");
            NaiveSeries half = zero;
            half.terms[Exponents(n, 0)] = Rational(-1, 2);
            EXPECT_EQ(difference(Series::constant(n, order, Rational(-1, 2)), half), "");
            // A zero constant must give exactly the zero series, with no stored zero term.
            EXPECT_EQ(difference(Series::constant(n, order, Rational(0)), zero), "");
            for (std::size_t position = 0; position < n; ++position) {
                NaiveSeries variable = zero;
                Exponents e(n, 0);
                e[position] = 1;
                if (order >= 1) variable.terms[e] = Rational(1);  // at order 0 the variable is O(1)
                EXPECT_EQ(difference(Series::variable(n, order, position), variable), "");
            }
            // Position n is one past the last variable, so building it must abort with the text
            // that index_abort_text gives for n and n.
            try {
                Series::variable(n, order, n);
                ADD_FAILURE() << "expected an abort";
            } catch (const Abort &abort) {
                EXPECT_EQ(abort.text(), index_abort_text(n, n));
            }
        }
}

TEST(SeriesConversion, AccessorsReportValuationIntegralityAndConstantTerm) {
    Series s = Series::from_polynomial(polynomial(2, {{{0, 2}, 3}, {{1, 2}, -4}}), 5);
    // The terms (0,2) and (1,2) have total degrees 2 and 3, and the valuation is the least of
    // them.
    EXPECT_EQ(s.valuation(), 2u);
    EXPECT_TRUE(s.is_integral());
    EXPECT_FALSE(s.is_zero());
    EXPECT_TRUE(s.constant_term().is_zero());
    Series t = s * Rational(1, 3) + Series::constant(2, 5, Rational(7));
    EXPECT_EQ(t.valuation(), 0u);
    EXPECT_FALSE(t.is_integral());
    // Adding 7 gives a constant term, so the valuation drops to 0 while the (1,2) coefficient
    // becomes -4 / 3.
    EXPECT_EQ(t.constant_term(), Rational(7));
    EXPECT_EQ(t.coefficient({1, 2}), Rational(-4, 3));
    // A zero series in 3 variables at order 4 reports valuation 5, one past the highest degree it
    // can hold.
    EXPECT_EQ(Series::zero(3, 4).valuation(), 5u);
    EXPECT_TRUE(Series::zero(0, 0).is_zero());
    EXPECT_TRUE((s * Rational(3, 7)).is_integral() == false);
    // Integrality is judged from the coefficients themselves: 9/7 fails, while dividing by 3 and
    // multiplying back by 3 gives integers again.
    EXPECT_TRUE((s * Rational(1, 3) * Rational(3)).is_integral());
}

TEST(SeriesConversion, CoefficientOutsideTheSeriesAborts) {
    Series s = Series::variable(2, 3, 0);
    // Exponent lists of the wrong length abort, whether too short or too long.
    EXPECT_THROW(s.coefficient({1}), Abort);
    EXPECT_THROW(s.coefficient({1, 0, 0}), Abort);
    // (2, 2) has degree 4, beyond order 3, and aborts; (3, 0) has degree 3, within the order but
    // not a term, and reads as 0.
    EXPECT_THROW(s.coefficient({2, 2}), Abort);
    EXPECT_EQ(s.coefficient({3, 0}), Rational(0));
}

TEST(SeriesConversion, FromPolynomialDropsHighDegreesAndAddsEqualExponents) {
    // At order 2, the term (2,1) of degree 3 is dropped, the two (1,1) terms cancel, and the two
    // (0,1) terms add to 7.
    IntegerPolynomial p = polynomial(2, {{{0, 0}, 5}, {{2, 1}, 7}, {{1, 1}, 2}, {{1, 1}, -2}, {{0, 1}, 3}, {{0, 1}, 4}});
    Series s = Series::from_polynomial(p, 2);
    EXPECT_EQ(terms_text(std::move(s.to_integer_polynomial(p.variables)).value_or_abort()), "0,0:5 0,1:7");
    // At order 3 the degree-3 term (2,1) is kept.
    EXPECT_EQ(Series::from_polynomial(p, 3).coefficient({2, 1}), Rational(7));
    // All terms cancel: the zero series.
    EXPECT_TRUE(Series::from_polynomial(polynomial(1, {{{3}, 2}, {{3}, -2}}), 5).is_zero());
    // Polynomials in no variables are constants.
    EXPECT_EQ(Series::from_polynomial(polynomial(0, {{{}, 9}}), 3), Series::constant(0, 3, Rational(9)));
    // A term with one exponent in a polynomial of two variables aborts.
    EXPECT_THROW(Series::from_polynomial(polynomial(2, {{{1}, 1}}), 3), Abort);
}

TEST(SeriesConversion, ToPolynomialListsTermsInLexicographicOrder) {
    struct Case {
        std::size_t n;
        std::uint16_t order;
        std::vector<std::pair<Exponents, long>> terms;  // any order
        std::string expected;
    };
    // Terms are sorted by comparing exponents entry by entry, not by total degree; at order 0 the
    // degree-1 term is dropped and the text is empty, and in no variables a term prints with an
    // empty exponent list.
    const Case cases[] = {
        {1, 4, {{{4}, 1}, {{0}, -3}, {{2}, 2}}, "0:-3 2:2 4:1"},
        {2, 3, {{{1, 0}, 1}, {{0, 3}, 2}, {{0, 1}, 3}, {{2, 1}, 4}, {{0, 0}, 5}}, "0,0:5 0,1:3 0,3:2 1,0:1 2,1:4"},
        {3, 2, {{{1, 0, 1}, 1}, {{0, 2, 0}, 2}, {{0, 0, 1}, 3}, {{1, 1, 0}, 4}, {{2, 0, 0}, 5}},
         "0,0,1:3 0,2,0:2 1,0,1:1 1,1,0:4 2,0,0:5"},
        {0, 0, {{{}, -8}}, ":-8"},
        {2, 0, {{{0, 1}, 8}}, ""},
    };
    for (const Case &c : cases) {
        IntegerPolynomial p = polynomial(c.n, c.terms);
        Result<IntegerPolynomial> out = Series::from_polynomial(p, c.order).to_integer_polynomial(p.variables);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(terms_text(out.value()), c.expected);
        EXPECT_EQ(out.value().variables, p.variables);
        // Handing the coefficients over gives the same polynomial.
        Series series = Series::from_polynomial(p, c.order);
        // The overload on an rvalue takes the coefficients over instead of copying, and must list
        // the same terms.
        Result<IntegerPolynomial> handed = std::move(series).to_integer_polynomial(p.variables);
        ASSERT_TRUE(handed.ok());
        EXPECT_EQ(terms_text(handed.value()), c.expected);
    }
    // Asking for a polynomial over a list of variables of another length aborts.
    EXPECT_THROW((void)Series::zero(2, 1).to_integer_polynomial(test_variables(1)), Abort);
}

TEST(SeriesConversion, ToPolynomialReportsTheFirstNonIntegerInLexicographicOrder) {
    struct Case {
        std::size_t n;
        std::vector<std::pair<Exponents, Rational>> terms;
        std::string error;
    };
    const Case cases[] = {
        // (0,3) comes before (1,0) although its degree is higher.
        {2, {{{1, 0}, Rational(1, 2)}, {{0, 3}, Rational(1, 3)}, {{0, 1}, Rational(4)}}, "Non-integer coefficient 1/3"},
        {1, {{{2}, Rational(-1, 2)}, {{3}, Rational(1, 4)}}, "Non-integer coefficient -1/2"},
        {0, {{{}, Rational(5, 3)}}, "Non-integer coefficient 5/3"},
        // Integral coefficients of a series with a denominator elsewhere are fine up to the bad one.
        {2, {{{0, 0}, Rational(3)}, {{2, 0}, Rational(7, 6)}}, "Non-integer coefficient 7/6"},
    };
    for (const Case &c : cases) {
        Series s = Series::zero(c.n, 4);
        for (const auto &[e, value] : c.terms) {
            NaiveSeries monomial{c.n, 4, {{e, value}}};
            // Adding monomials one at a time lets coefficients with denominators enter the series
            // through the public arithmetic.
            s = s + to_series(monomial);
        }
        Result<IntegerPolynomial> out = s.to_integer_polynomial(test_variables(c.n));
        ASSERT_FALSE(out.ok()) << s.to_string();
        EXPECT_EQ(out.error(), c.error);
        // Handing over fails the same way and leaves the series as it was.
        const Series before = s;
        Result<IntegerPolynomial> handed = std::move(s).to_integer_polynomial(test_variables(c.n));
        ASSERT_FALSE(handed.ok());
        EXPECT_EQ(handed.error(), c.error);
        // A failed hand-over must leave the series unchanged, so a caller can still use it after
        // the error.
        EXPECT_EQ(s, before);
    }
}

TEST(SeriesConversion, IntegralSeriesSurviveTheRoundTrip) {
    SeriesGenerator generate(808);
    for (std::size_t n = 0; n <= 3; ++n)
        for (int round = 0; round < 60; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n));
            // Setting each denominator to 1 keeps the numerator unchanged; with denominator 1 the
            // rational is still in lowest terms, and terms stay nonzero.
            for (auto &[e, c] : a.terms) fmpz_one(fmpq_denref(c.raw()));  // keep the numerators only
            Series s = to_series(a);
            ASSERT_TRUE(s.is_integral());
            Result<IntegerPolynomial> p = s.to_integer_polynomial(test_variables(n));
            ASSERT_TRUE(p.ok());
            // The counts match, so the conversion neither drops nor adds terms.
            EXPECT_EQ(p.value().terms.size(), a.terms.size());
            EXPECT_EQ(Series::from_polynomial(p.value(), s.order()), s) << a.to_string();
        }
}

// Calls check(reference, series, generator) for 60 random series in each of 0 to 3 variables,
// with the reference shown on failure.
template <class Check>
void for_random_series(unsigned seed, Check check) {
    SeriesGenerator generate(seed);
    for (std::size_t n = 0; n <= 3; ++n)
        for (int round = 0; round < 60; ++round) {
            NaiveSeries a = generate.series(n, generate.order_for(n));
            SCOPED_TRACE(a.to_string());
            // The generator is passed on so that a check can draw more random values from the same
            // stream.
            check(a, to_series(a), generate);
        }
}

TEST(SeriesConversion, TermWalkAndFilterAgreeWithTheReference) {
    for_random_series(1010, [](const NaiveSeries &a, const Series &s, SeriesGenerator &) {
        // Every nonzero term once, in lexicographic order: the order of the reference's map.
        std::vector<std::pair<Exponents, Rational>> visited;
        s.for_each_term([&](const Exponents &e, const Rational &c) { visited.emplace_back(e, c); });
        EXPECT_EQ(visited, (std::vector<std::pair<Exponents, Rational>>(a.terms.begin(), a.terms.end())));
        // Dropping terms (among them those that carry the denominators) leaves a canonical
        // series equal to the reference's.
        auto keep = [](const Exponents &e) { return e.empty() || e[0] % 2 == 0; };
        NaiveSeries kept{a.n, a.order, {}};
        for (const auto &[e, c] : a.terms)
            if (keep(e)) kept.terms[e] = c;
        Series filtered = s.filtered(keep);
        EXPECT_EQ(difference(filtered, kept), "");
        // Comparing with operator== as well checks that the filtered series is stored canonically,
        // not only that its terms are equal.
        EXPECT_EQ(filtered, to_series(kept));
    });
}

TEST(SeriesConversion, TruncationAndExtensionKeepTheHeldTerms) {
    for_random_series(909, [](const NaiveSeries &a, const Series &s, SeriesGenerator &generate) {
        // lower lies between 0 and the series' order; higher lies between that order and four
        // above it.
        std::uint16_t lower = static_cast<std::uint16_t>(generate.uniform(0, a.order));
        std::uint16_t higher = static_cast<std::uint16_t>(a.order + generate.uniform(0, 4));
        EXPECT_EQ(difference(s.truncated(lower), naive::naive_truncated(a, lower)), "");
        EXPECT_EQ(difference(s.extended(higher), naive::naive_truncated(a, higher)), "");
        // Extending adds only terms known to be unknown, so truncating back to the old order gives
        // the original series.
        EXPECT_EQ(s.extended(higher).truncated(s.order()), s);
        // From a series that is not needed after (its coefficients move over where they can).
        EXPECT_EQ(Series(s).truncated(lower), s.truncated(lower));
        EXPECT_EQ(Series(s).extended(higher), s.extended(higher));
        EXPECT_EQ(Series(s).extended(higher).truncated(s.order()), s);
    });
    Series s = Series::variable(2, 3, 1);
    // Truncating above the order or extending below it aborts: x1 is held to order 3, so 4 is too
    // high for truncation and 2 too low for extension.
    EXPECT_THROW(s.truncated(4), Abort);
    EXPECT_THROW(s.extended(2), Abort);
}

TEST(SeriesConversion, EqualityNeedsEqualOrdersAndCoefficients) {
    Series a = Series::variable(2, 3, 0);
    EXPECT_EQ(a, Series::variable(2, 3, 0));
    EXPECT_NE(a, Series::variable(2, 3, 1));
    // The order and the number of variables are part of equality, even when the coefficients
    // agree.
    EXPECT_NE(a, Series::variable(2, 4, 0));
    EXPECT_NE(a, Series::variable(3, 3, 0));
    EXPECT_EQ(Series::zero(0, 0), Series::constant(0, 0, Rational(0)));
    // A series built with no arguments is the zero series in no variables at order 0.
    EXPECT_EQ(Series(), Series::zero(0, 0));
}

TEST(SeriesConversion, SeriesTooLargeToHoldThrowBadAlloc) {
    // The cases that fail and those that pass show that the limit is not a bound on order or
    // variable count alone: order 65535 fits in one variable, and 200 variables fit at order 0.
    EXPECT_THROW(Series::zero(3, 65535), std::bad_alloc);
    EXPECT_THROW(Series::zero(40, 1), std::bad_alloc);
    EXPECT_THROW(Series::variable(2, 20000, 0), std::bad_alloc);
    EXPECT_EQ(Series::zero(1, 65535).order(), 65535);
    EXPECT_EQ(Series::constant(200, 0, Rational(2)).constant_term(), Rational(2));
    EXPECT_EQ(Series::variable(6, 8, 5).coefficient({0, 0, 0, 0, 0, 1}), Rational(1));
}

TEST(SeriesConversion, TextShowsTermsAndOrder) {
    Series s = Series::from_polynomial(polynomial(2, {{{0, 0}, 1}, {{1, 0}, 2}, {{1, 2}, -1}}), 3) * Rational(1, 2);
    // Variables print as x0, x1, and so on, negative terms are joined with " - ", and a series of
    // order k ends in O(k + 1).
    EXPECT_EQ(s.to_string(), "1/2 + x0 - 1/2*x0*x1^2 + O(4)");
    EXPECT_EQ(Series::zero(1, 0).to_string(), "0 + O(1)");
    EXPECT_EQ((-Series::variable(1, 2, 0)).to_string(), "-x0 + O(3)");
}

}  // namespace
}  // namespace tarnix
