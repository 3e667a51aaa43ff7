/*
 * Tests the read-only views of an IntegerPolynomial: univariate detection, order, dense decimal
 * coefficient list, sparse (exponents, decimal) pairs and variable names. The order and dense
 * views return a result with ok()/value()/error(). They fail with a message for anything but
 * exactly one variable. Degenerate inputs abort instead, and the text is captured by
 * abort_text_of.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "enumeration/poly.h"
#include "support/failure.h"

#include "abort_text.h"

namespace tarnix {
namespace {

// A malformed decimal fails the test through EXPECT, but a value is still returned so the caller
// can go on.
Integer integer(const std::string &decimal) {
    Integer value;
    EXPECT_TRUE(value.set_decimal(decimal)) << decimal;
    return value;
}

// A polynomial from (exponents, decimal coefficient) pairs, in the order given.
IntegerPolynomial polynomial(std::vector<std::string> variable_keys,
                             std::vector<std::pair<Exponents, std::string>> terms) {
    // Terms are appended as given, with no sorting, merging or removal of zeros, so the views see
    // exactly these terms.
    IntegerPolynomial result;
    for (auto &key : variable_keys) result.variables.push_back(make_variable(key));
    for (auto &[exponents, coefficient] : terms) result.terms.push_back({exponents, integer(coefficient)});
    return result;
}

TEST(PolyViews, UnivariateSeries) {
    // z + z^2 + 2z^3 + 5z^4
    const auto series = polynomial({"z"}, {{{1}, "1"}, {{2}, "1"}, {{3}, "2"}, {{4}, "5"}});
    EXPECT_TRUE(poly_is_univariate(series));
    ASSERT_TRUE(poly_univariate_order(series).ok());
    EXPECT_EQ(poly_univariate_order(series).value(), 4);
    ASSERT_TRUE(poly_univariate_coefficients(series).ok());
    // The dense list is indexed by exponent from 0, with absent exponents as "0". Order 4 gives 5
    // entries, starting with "0" for the missing constant.
    EXPECT_EQ(poly_univariate_coefficients(series).value(), (std::vector<std::string>{"0", "1", "1", "2", "5"}));
    using Terms = std::vector<std::pair<Exponents, std::string>>;
    EXPECT_EQ(poly_sparse_terms(series), (Terms{{{1}, "1"}, {{2}, "1"}, {{3}, "2"}, {{4}, "5"}}));
    EXPECT_EQ(poly_variable_names(series), std::vector<std::string>{"z"});
}

TEST(PolyViews, CoefficientsKeepTheirFullSizeAndSign) {
    const std::string huge = "340282366920938463463374607431768211457";  // 2^128 + 1
    const auto series = polynomial({"z"}, {{{0}, "-7"}, {{3}, huge}});
    EXPECT_EQ(poly_univariate_coefficients(series).value(), (std::vector<std::string>{"-7", "0", "0", huge}));
    EXPECT_EQ(poly_sparse_terms(series).back().second, huge);
}

// A polynomial counts as univariate by its number of listed variables, not by which ones its terms
// use. "u listed but absent" and the zero polynomial over two variables are refused too. The two
// error messages differ by the word "a".
TEST(PolyViews, MultivariateRefusesTheUnivariateViews) {
    struct Case {
        const char *name;
        IntegerPolynomial polynomial;
    };
    const std::vector<Case> cases = {
        {"z and z*u^2", polynomial({"z", "u"}, {{{1, 0}, "1"}, {{1, 2}, "1"}})},
        {"u listed but absent", polynomial({"z", "u"}, {{{1, 0}, "1"}, {{3, 0}, "4"}})},
        {"zero over two variables", polynomial({"z", "u"}, {})},
        {"no variables", polynomial({}, {{{}, "3"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(poly_is_univariate(c.polynomial));
        auto order = poly_univariate_order(c.polynomial);
        ASSERT_FALSE(order.ok());
        EXPECT_EQ(order.error(), "Cannot get terms of multivariate polynomial as a list.");
        auto coefficients = poly_univariate_coefficients(c.polynomial);
        ASSERT_FALSE(coefficients.ok());
        EXPECT_EQ(coefficients.error(), "Cannot get terms of multivariate polynomial as list.");
    }
    using Terms = std::vector<std::pair<Exponents, std::string>>;
    // The sparse and name views still work on multivariate polynomials, keeping every term's full
    // exponent tuple.
    EXPECT_EQ(poly_sparse_terms(cases[0].polynomial), (Terms{{{1, 0}, "1"}, {{1, 2}, "1"}}));
    EXPECT_EQ(poly_variable_names(cases[0].polynomial), (std::vector<std::string>{"z", "u"}));
    EXPECT_TRUE(poly_sparse_terms(cases[2].polynomial).empty());
}

TEST(PolyViews, DegenerateInputsAbort) {
    const auto zero = polynomial({"z"}, {});
    // With no terms there is no highest exponent, so the order view aborts rather than returning
    // an error.
    EXPECT_EQ(abort_text_of([&] { (void)poly_univariate_order(zero); }), kMissingValueAbortText);
    // Counting that found no object: the zeros up to the order counted.
    EXPECT_EQ(poly_univariate_coefficients(zero).value(), std::vector<std::string>{"0"});
    // An explicit order pads the zero polynomial with zeros up to that order: order 2 gives three
    // entries.
    EXPECT_EQ(poly_univariate_coefficients(zero, 2).value(), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_TRUE(poly_sparse_terms(zero).empty());

    for (const auto &no_variables : {polynomial({}, {}), polynomial({}, {{{}, "3"}})})
        EXPECT_EQ(abort_text_of([&] { (void)poly_sparse_terms(no_variables); }), "chunk size must be non-zero");
    EXPECT_TRUE(poly_variable_names(polynomial({}, {})).empty());
}

// Random sparse univariate polynomials against a dense list built term by term.
TEST(PolyViews, DenseCoefficientsAgreeWithANaiveExpansion) {
    // A fixed seed makes the 300 iterations reproducible.
    std::mt19937 random(11);
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::map<std::uint16_t, long> terms;  // ascending exponents, nonzero coefficients
        const int count = 1 + static_cast<int>(random() % 6);
        // Every tenth iteration draws exponents up to 65535, the largest uint16 exponent, so the
        // dense list reaches 65536 entries.
        const std::uint16_t spread = iteration % 10 == 0 ? 65535 : 40;  // sometimes the largest order
        for (int i = 0; i < count; ++i) {
            long coefficient = static_cast<long>(random() % 2001) - 1000;
            // Zero coefficients are dropped and repeated exponents overwrite in the map. The terms
            // end up with unique ascending exponents and at most count entries.
            if (coefficient != 0) terms[static_cast<std::uint16_t>(random() % (spread + 1u))] = coefficient;
        }
        // An all-zero draw is skipped, since an empty polynomial would abort the order view.
        if (terms.empty()) continue;
        IntegerPolynomial series;
        series.variables.push_back(make_variable("z"));
        for (auto [exponent, coefficient] : terms) series.terms.push_back({{exponent}, Integer(coefficient)});

        // The dense expectation has one entry per exponent up to the highest, filled with "0"
        // except at the drawn exponents.
        std::vector<std::string> expected(terms.rbegin()->first + 1u, "0");
        for (auto [exponent, coefficient] : terms) expected[exponent] = std::to_string(coefficient);
        EXPECT_EQ(poly_univariate_order(series).value(), terms.rbegin()->first);
        ASSERT_EQ(poly_univariate_coefficients(series).value(), expected) << "iteration " << iteration;
        ASSERT_EQ(poly_sparse_terms(series).size(), terms.size());
    }
}

}  // namespace
}  // namespace tarnix
