// Taylor expansion of quotients of integer polynomials: the documented cases, and random
// quotients against the textbook division recurrence over ordered maps.
#include <gtest/gtest.h>

#include "math/expand_rational_polynomial.h"
#include "naive_series.h"

namespace tarnix {
namespace {

using naive::SeriesGenerator;
using naive::test_variables;

using naive::polynomial;
using naive::terms_text;

// The result as text: the terms, or "error: " and the message.
std::string expansion_text(const Result<IntegerPolynomial> &result) {
    // Both outcomes become strings, so one EXPECT_EQ compares an expected expansion and an
    // expected error alike.
    return result.ok() ? terms_text(result.value()) : "error: " + result.error();
}

// The division recurrence done by hand: for every exponent vector of degree 0..N in
// lexicographic order, c(e) = (p(e) - sum over denominator terms f != 0 below e of q(f) c(e - f)) / q0,
// then the first non-integer in lexicographic order is the error.
std::string reference_expansion(const IntegerPolynomial &p, const IntegerPolynomial &q, std::size_t order) {
    // The length of the exponent vectors comes from the denominator's variable list.
    const std::size_t n = q.variables.size();
    // The maps are ordered by exponent vector, which gives the lexicographic output order. The +=
    // merges any exponent vector that appears more than once in the input.
    std::map<Exponents, Rational> numerator, denominator, result;
    for (const auto &term : p.terms) numerator[term.exponents] += Rational(term.coefficient);
    for (const auto &term : q.terms) denominator[term.exponents] += Rational(term.coefficient);
    // The lookup goes through count() so that no entry is inserted. A missing constant term counts
    // as zero, so an empty denominator or z alone fails here before the numerator matters.
    Rational q0 = denominator.count(Exponents(n, 0)) ? denominator[Exponents(n, 0)] : Rational(0);
    if (q0.is_zero()) return "error: Taylor series require invertible constant term in denominator.";
    // The outer loop runs by degree. For each nonzero f, e - f then has a lower degree and its
    // coefficient is already in result when e is reached.
    for (std::size_t d = 0; d <= order; ++d)
        for (const Exponents &e : naive::all_exponents(n, order)) {
            if (naive::degree_of(e) != d) continue;
            Rational c = numerator.count(e) ? numerator[e] : Rational(0);
            for (const auto &[f, b] : denominator) {
                if (naive::degree_of(f) == 0) continue;
                Exponents g(n);
                bool below = true;
                for (std::size_t i = 0; i < n; ++i) {
                    // f lies below e only when every component fits. g then holds e - f.
                    if (f[i] > e[i]) below = false;
                    else g[i] = static_cast<std::uint16_t>(e[i] - f[i]);
                }
                // result stores only nonzero coefficients, so an absent g counts as zero.
                if (below && result.count(g)) c -= b * result[g];
            }
            c /= q0;
            // Zero coefficients are left out, so they print nothing. A zero numerator, for
            // example, gives "".
            if (!c.is_zero()) result[e] = c;
        }
    std::string text;
    for (const auto &[e, c] : result) {
        // Coefficients are checked in map order after all of them are computed, so the
        // lexicographically first non-integer is reported. For 1/(2 - z) that is 1/2 at z^0,
        // before 1/4 at z^1.
        if (!c.is_integer()) return "error: Non-integer coefficient " + c.to_string();
        if (!text.empty()) text += " ";
        // Each term prints as "e1,e2:c". With no variables the exponent part is empty, giving
        // ":-3".
        for (std::size_t i = 0; i < e.size(); ++i) text += (i ? "," : "") + std::to_string(e[i]);
        text += ":" + c.to_string();
    }
    return text;
}

TEST(ExpandRationalPolynomial, DocumentedCases) {
    struct Case {
        const char *name;
        std::size_t n;
        std::vector<std::pair<Exponents, long>> numerator, denominator;
        std::uint16_t order;
        std::string expected;
    };
    // Worked examples: 1/(1 - z) gives all ones, and z/(1 - z - z^2) gives the Fibonacci numbers.
    // (6 + z)/(-2 + z) has constant term 6 / -2 = -3. 1/(1 - x - y) has coefficient 2 at x·y, from
    // the two orderings x then y and y then x.
    const Case cases[] = {
        {"geometric series", 1, {{{0}, 1}}, {{{0}, 1}, {{1}, -1}}, 4, "0:1 1:1 2:1 3:1 4:1"},
        {"Fibonacci numbers, no constant term", 1, {{{1}, 1}}, {{{0}, 1}, {{1}, -1}, {{2}, -1}}, 6,
         "1:1 2:1 3:2 4:3 5:5 6:8"},
        {"first non-integer is reported, not the later 1/4", 1, {{{0}, 1}}, {{{0}, 2}, {{1}, -1}}, 1,
         "error: Non-integer coefficient 1/2"},
        {"constant term 3", 1, {{{0}, 1}}, {{{0}, 3}, {{1}, 3}}, 3, "error: Non-integer coefficient 1/3"},
        {"any nonzero constant term is accepted", 1, {{{0}, 3}, {{1}, 3}}, {{{0}, 3}, {{1}, 3}}, 5, "0:1"},
        {"z/z has no invertible constant term", 1, {{{1}, 1}}, {{{1}, 1}}, 3,
         "error: Taylor series require invertible constant term in denominator."},
        {"denominator without terms", 1, {{{0}, 1}}, {}, 3,
         "error: Taylor series require invertible constant term in denominator."},
        {"denominator checked before the numerator matters", 1, {}, {{{2}, 5}}, 0,
         "error: Taylor series require invertible constant term in denominator."},
        {"order 0 gives the constant term", 1, {{{0}, 6}, {{1}, 1}}, {{{0}, -2}, {{1}, 1}}, 0, "0:-3"},
        {"order 0 with a zero constant term gives nothing", 1, {{{1}, 6}}, {{{0}, -2}, {{1}, 1}}, 0, ""},
        {"order 0 with a non-integer constant", 1, {{{0}, 1}}, {{{0}, 2}}, 0, "error: Non-integer coefficient 1/2"},
        {"two variables, lexicographic order", 2, {{{0, 0}, 1}}, {{{0, 0}, 1}, {{1, 0}, -1}, {{0, 1}, -1}}, 2,
         "0,0:1 0,1:1 0,2:1 1,0:1 1,1:2 2,0:1"},
        {"terms above the order are ignored", 1, {{{0}, 1}, {{9}, 1}}, {{{0}, 1}, {{8}, 2}}, 3, "0:1"},
        {"negative constant term", 1, {{{0}, 1}}, {{{0}, -1}, {{1}, 1}}, 3, "0:-1 1:-1 2:-1 3:-1"},
        {"zero numerator", 2, {}, {{{0, 0}, 7}}, 3, ""},
        {"no variables", 0, {{{}, 12}}, {{{}, -4}}, 5, ":-3"},
        {"no variables, non-integer", 0, {{{}, 1}}, {{{}, 4}}, 5, "error: Non-integer coefficient 1/4"},
    };
    for (const Case &c : cases) {
        IntegerPolynomial p = polynomial(c.n, c.numerator), q = polynomial(c.n, c.denominator);
        Result<IntegerPolynomial> result = expand_rational_polynomial(p, q, c.order);
        EXPECT_EQ(expansion_text(result), c.expected) << c.name;
        // The hand recurrence is also checked against every expected string, so both
        // implementations are held to the same documented results.
        EXPECT_EQ(reference_expansion(p, q, c.order), c.expected) << c.name << " (reference)";
        if (result.ok()) {
            EXPECT_EQ(result.value().variables, q.variables) << c.name;
        }
    }
}

TEST(ExpandRationalPolynomial, RandomQuotientsMatchTheDivisionRecurrence) {
    SeriesGenerator generate(1234);
    // The constants 1 and -1 appear twice, so invertible constant terms come up more often. The 2
    // and -3 give non-integer coefficients, and the 0 gives the missing-constant error.
    const long constants[] = {1, -1, 1, -1, 2, -3, 0};
    for (std::size_t n = 1; n <= 3; ++n)
        for (int round = 0; round < 80; ++round) {
            std::size_t order = generate.order_for(n);
            auto random_polynomial = [&](std::size_t degree, long constant) {
                IntegerPolynomial p;
                p.variables = test_variables(n);
                for (const Exponents &e : naive::all_exponents(n, degree)) {
                    // The constant term takes the given value. Other coefficients are drawn as
                    // uniform(0, 6) - 3.
                    long value = naive::degree_of(e) == 0 ? constant : static_cast<long>(generate.uniform(0, 6)) - 3;
                    // A term of positive degree keeps its coefficient only when chance(0.4) is
                    // true. Otherwise it becomes zero and is not stored.
                    if (naive::degree_of(e) != 0 && !generate.chance(0.4)) value = 0;
                    if (value != 0) p.terms.push_back({e, Integer(value)});
                }
                return p;
            };
            // Degrees run up to order + 2, so some terms lie above the order and must be ignored.
            IntegerPolynomial q = random_polynomial(generate.uniform(0, order + 2),
                                                    constants[generate.uniform(0, std::size(constants) - 1)]);
            // The numerator's constant term is uniform(0, 4) - 2, which can be zero.
            IntegerPolynomial p = random_polynomial(generate.uniform(0, order + 2), static_cast<long>(generate.uniform(0, 4)) - 2);
            Result<IntegerPolynomial> result = expand_rational_polynomial(p, q, static_cast<std::uint16_t>(order));
            EXPECT_EQ(expansion_text(result), reference_expansion(p, q, order))
                << "p = " << to_string(p) << "\nq = " << to_string(q) << "\norder = " << order;
        }
}

TEST(ExpandRationalPolynomial, LongExpansionHasExactCoefficients) {
    // (1 - z)/(1 - 2z) = 1 + z + 2z^2 + 4z^3 + ...: the coefficient of z^200 is 2^199.
    IntegerPolynomial p = polynomial(1, {{{0}, 1}, {{1}, -1}}), q = polynomial(1, {{{0}, 1}, {{1}, -2}});
    Result<IntegerPolynomial> result = expand_rational_polynomial(p, q, 200);
    ASSERT_TRUE(result.ok());
    // All 201 coefficients for degrees 0..200 are nonzero, so index 200 holds z^200.
    ASSERT_EQ(result.value().terms.size(), 201u);
    EXPECT_EQ(result.value().terms[200].coefficient.to_decimal(), "803469022129495137770981046170581301261101496891396417650688");
}

TEST(ExpandRationalPolynomial, MismatchedVariableListsAbort) {
    IntegerPolynomial p = polynomial(1, {{{1}, 1}}), q = polynomial(2, {{{0, 0}, 1}});
    // The numerator has one variable and the denominator two. A numerator with terms must use the
    // denominator's list.
    EXPECT_THROW((void)expand_rational_polynomial(p, q, 3), Abort);
    // A numerator without terms fits any list.
    EXPECT_EQ(expansion_text(expand_rational_polynomial(IntegerPolynomial{}, q, 3)), "");
}

TEST(MonomialsOfDegree, ListsEveryVectorOfTheDegreeInLexicographicOrder) {
    auto text = [](const std::vector<Exponents> &monomials) {
        std::string t;
        for (const Exponents &e : monomials) {
            t += "(";
            for (std::size_t i = 0; i < e.size(); ++i) t += (i ? "," : "") + std::to_string(e[i]);
            t += ")";
        }
        return t;
    };
    EXPECT_EQ(text(monomials_of_degree(2, 2)), "(0,2)(1,1)(2,0)");
    EXPECT_EQ(text(monomials_of_degree(1, 5)), "(5)");
    EXPECT_EQ(text(monomials_of_degree(3, 0)), "(0,0,0)");
    EXPECT_EQ(text(monomials_of_degree(3, 2)), "(0,0,2)(0,1,1)(0,2,0)(1,0,1)(1,1,0)(2,0,0)");
    EXPECT_EQ(text(monomials_of_degree(0, 0)), "()");
    EXPECT_EQ(text(monomials_of_degree(0, 3)), "");
    // Against the full list filtered by degree.
    for (std::size_t n = 1; n <= 4; ++n)
        for (std::uint16_t d = 0; d <= 5; ++d) {
            std::vector<Exponents> expected;
            for (const Exponents &e : naive::all_exponents(n, d))
                if (naive::degree_of(e) == d) expected.push_back(e);
            EXPECT_EQ(monomials_of_degree(n, d), expected) << n << " " << d;
        }
}

}  // namespace
}  // namespace tarnix
