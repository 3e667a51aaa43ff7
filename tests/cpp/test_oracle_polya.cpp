// Proven values of multisets, cycles, power sets and diagonals of any count (Polya nodes), against
// references that share nothing with the oracle: Euler products and divisor sums of closed forms,
// and partial sums of the exact counting series with the rest bounded by a ratio test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "enumeration/enumeration.h"
#include "math/arb.h"
#include "oracle/oracle.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

ErrorFloat ball(double x, long precision) { return ErrorFloat::exact(Float(53, x)).with_precision(precision); }
ErrorFloat integer(long n, long precision) { return ErrorFloat::of_integer(n, precision); }

// prod_{n >= 1} f(x^n) over n up to where x^n is below 2^-precision, the rest bounded: with every
// factor 1 + O(x^n), the rest lies within exp(+-2 x^N / (1 - x)).
ErrorFloat euler_product(double x, long precision, const std::function<ErrorFloat(const ErrorFloat &)> &factor) {
    ErrorFloat product = integer(1, precision), power = ball(x, precision);
    const ErrorFloat z = ball(x, precision);
    for (int n = 1; n < 4 * precision; ++n) {
        product = product * factor(power);
        power = power * z;
    }
    // |rest| <= 2 x^N / (1 - x) in the exponent.
    ErrorFloat rest = scale(Rational(2), power) / (integer(1, precision) - z);
    ErrorFloat spread(precision);
    arb_add_error(spread.raw(), rest.raw());
    return product * exp(spread);
}

// The exact counting series of the primary class summed at x up to order N, with the rest bounded
// by c_n x^n <= c_N x^N q^(n - N) for a ratio q that the last terms stay below (checked on them):
// a numerical reference for classes without closed form, far inside their domain.
ErrorFloat series_sum(const std::string &document, double x, long precision, std::uint16_t order, double q,
                      bool pointed = false) {
    SpecContext context = context_from(document);
    Enumerator enumerator(context, context.class_symbols().front());
    IntegerPolynomial counts = enumerator.enumerate(order);
    std::vector<Integer> c(order + 1u, Integer(0));
    for (const auto &term : counts.terms) c[term.exponents.at(0)] = term.coefficient;
    ErrorFloat total(precision), power = integer(1, precision), z = ball(x, precision);
    ErrorFloat last(precision);
    for (std::uint16_t n = 0; n <= order; ++n) {
        ErrorFloat term = power * ErrorFloat::of_rational(Rational(c[n]), precision);
        if (pointed) term = term * integer(n, precision);  // n c_n x^n: x C'(x)
        total = total + term;
        last = term;
        power = power * z;
    }
    // Ratios c_(n+1) x / c_n of the last terms must be below q for the bound to be believable.
    // (A finite class has no rest: its last counts are 0.)
    for (std::uint16_t n = order - 20; n < order; ++n) {
        if (fmpz_is_zero(c[n].raw()) && fmpz_is_zero(c[n + 1].raw())) continue;
        Rational quotient;
        fmpq_set_fmpz_frac(quotient.raw(), c[n + 1].raw(), c[n].raw());
        double ratio = fmpq_get_d(quotient.raw()) * x;
        EXPECT_LT(ratio, q) << document;
    }
    ErrorFloat rest = last * ball(q, precision) / (integer(1, precision) - ball(q, precision));
    ErrorFloat spread(precision);
    arb_add_error(spread.raw(), rest.raw());
    ErrorFloat half = scale(Rational(1, 2), spread);
    return total + half + half;  // [total, total + 2 rest]
}

::testing::AssertionResult agrees(const ErrorFloat &value, const ErrorFloat &reference, double digits) {
    if (!arb_overlaps(value.raw(), reference.raw()))
        return ::testing::AssertionFailure() << value.debug_string() << " misses " << reference.debug_string();
    if (value.digits() < digits)
        return ::testing::AssertionFailure() << value.debug_string() << " has fewer than " << digits << " digits";
    return ::testing::AssertionSuccess();
}

ErrorFloat primary_value(const std::string &document, double x, std::uint32_t p) {
    SpecContext context = context_from(document);
    Oracle oracle(context, parameters(context, {x}));
    oracle.evaluate(p);
    return oracle.class_value_with_error(context.class_symbols().front());
}

const char *kPartitions =
    R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "children": [
        {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})";
const char *kDistinctPartitions =
    R"({"variables": ["z"], "classes": {"P": {"type": "powerset", "children": [
        {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})";
const char *kNecklaces = R"({"variables": ["z"], "classes": {"N": {"type": "cycle", "children": [["z", "z"]]}}})";
const char *kRootedTrees =
    R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})";
const char *kDistinctTrees =
    R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "powerset", "children": ["T"]}]}}})";

TEST(OraclePolya, EulerProductsAndDivisorSums) {
    const long p = 256;
    for (double x : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(x);
        // Partitions: prod 1/(1 - x^n); distinct partitions: prod (1 + x^n).
        EXPECT_TRUE(agrees(primary_value(kPartitions, x, 20),
                           euler_product(x, p, [&](const ErrorFloat &t) { return inverse(integer(1, p) - t); }), 20));
        EXPECT_TRUE(agrees(primary_value(kDistinctPartitions, x, 20),
                           euler_product(x, p, [&](const ErrorFloat &t) { return integer(1, p) + t; }), 20));
    }
    // Necklaces of two colours: sum_j phi(j)/j log(1/(1 - 2 x^j)), for x < 1/2.
    for (double x : {0.1, 0.3, 0.49}) {
        SCOPED_TRACE(x);
        ErrorFloat total(p), z = ball(x, p), power = ball(x, p);
        for (long j = 1; j < 2000; ++j) {
            const long phi = [&] {
                long count = 0;
                for (long i = 1; i <= j; ++i) count += std::gcd(i, j) == 1;
                return count;
            }();
            total = total - scale(Rational(phi, j), log(integer(1, p) - scale(Rational(2), power)));
            power = power * z;
        }
        ErrorFloat spread(p);  // the terms beyond are below 2 x^2000 / (1 - 2 x) each, summed
        arb_add_error(spread.raw(), (scale(Rational(4), power) / (integer(1, p) - scale(Rational(2), z))).raw());
        EXPECT_TRUE(agrees(primary_value(kNecklaces, x, 20), total + spread, 20));
    }
}

TEST(OraclePolya, RecursiveClassesAgainstTheirCountingSeries) {
    // rho = 0.3383... for rooted trees, 0.3972... for trees with distinct subtrees. Beyond 1/e the
    // latter's power sets make it smaller than T = z exp(T), which diverges there: its values must
    // not be refused.
    EXPECT_TRUE(agrees(primary_value(kRootedTrees, 0.25, 25), series_sum(kRootedTrees, 0.25, 256, 400, 0.75), 25));
    EXPECT_TRUE(agrees(primary_value(kDistinctTrees, 0.25, 25), series_sum(kDistinctTrees, 0.25, 256, 400, 0.73), 25));
    EXPECT_TRUE(agrees(primary_value(kDistinctTrees, 0.37, 15), series_sum(kDistinctTrees, 0.37, 256, 700, 0.94), 15));
    EXPECT_TRUE(agrees(primary_value(kDistinctTrees, 0.39, 8), series_sum(kDistinctTrees, 0.39, 256, 1500, 0.985), 8));
}

TEST(OraclePolya, BoundedAndLowerBoundedForms) {
    struct Case {
        const char *document;
        double x;
        double ratio;  // above the ratio of successive terms at x
    };
    const Case cases[] = {
        // Partitions into exactly 7, at most 6, at least 3 parts; into 2 to 5 distinct parts.
        {R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "constraint_exact": 7, "children": [
            {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.5, 0.6},
        {R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "constraint_upper": 6, "children": [
            {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.5, 0.6},
        {R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "constraint_lower": 3, "children": [
            {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.4, 0.55},
        {R"({"variables": ["z"], "classes": {"P": {"type": "powerset", "constraint_lower": 2, "constraint_upper": 5,
            "children": [{"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.5, 0.6},
        // Necklaces of 5 to 9 and of at least 3 beads.
        {R"({"variables": ["z"], "classes": {"N": {"type": "cycle", "constraint_lower": 5, "constraint_upper": 9,
            "children": [["z", "z"]]}}})", 0.3, 0.7},
        {R"({"variables": ["z"], "classes": {"N": {"type": "cycle", "constraint_lower": 3, "children": [["z", "z"]]}}})",
         0.3, 0.7},
        // Cycles of at least two nonempty multisets of parts: values at tiny powers must keep their
        // relative accuracy (e^S - 1 and 1/(1 - t) - 1 there).
        {R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "constraint_lower": 2, "children": [
            {"type": "multiset", "constraint_lower": 1, "children": [
            {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}]}}})", 0.3, 0.9},
        // Bracelets of two colours: all, at least 3, 2 to 6 beads; trees whose children form a
        // bracelet (the reflections' fraction over 1 - a_2 and half the cycles' logarithms).
        {R"({"variables": ["z"], "classes": {"B": {"type": "bracelet", "children": [["z", "z"]]}}})", 0.3, 0.7},
        {R"({"variables": ["z"], "classes": {"B": {"type": "bracelet", "constraint_lower": 3, "children": [["z", "z"]]}}})",
         0.3, 0.7},
        {R"({"variables": ["z"], "classes": {"B": {"type": "bracelet", "constraint_lower": 2, "constraint_upper": 6,
            "children": [["z", "z"]]}}})", 0.3, 0.7},
        {R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", [
            {"type": "multiset", "constraint_exact": 0, "children": ["T"]}, {"type": "bracelet", "children": ["T"]}]]}}})",
         0.2, 0.85},
        // Rooted trees whose nodes have no or at least two children; nested multisets.
        {R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", [
            {"type": "multiset", "constraint_exact": 0, "children": ["R"]},
            {"type": "multiset", "constraint_lower": 2, "children": ["R"]}]]}}})", 0.3, 0.8},
        {R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type": "multiset", "children": [
            {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}]}]}}})", 0.2, 0.8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_TRUE(agrees(primary_value(c.document, c.x, 25), series_sum(c.document, c.x, 256, 600, c.ratio), 25));
    }
}

TEST(OraclePolya, UnboundedDiagonalAgainstItsClosedForm) {
    // Plane trees taken at every power from 2 on: sum_{k >= 2} T(x^k), T(y) = (1 - sqrt(1 - 4y))/2.
    const char *document = R"({"variables": ["z"], "classes": {
        "D": {"type": "diagonal", "constraint_lower": 2, "children": ["T"]},
        "T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
    const long p = 256;
    const double x = 0.24;
    ErrorFloat total(p), power = ball(x, p);
    for (int k = 2; k < 400; ++k) {
        power = power * ball(x, p);
        ErrorFloat root(p);
        arb_sqrt(root.raw(), (integer(1, p) - scale(Rational(4), power)).raw(), p);
        total = total + scale(Rational(1, 2), integer(1, p) - root);
    }
    ErrorFloat spread(p);  // T(y) <= 2y for y <= 1/4: the rest is below 4 x^400
    arb_add_error(spread.raw(), scale(Rational(4), power).raw());
    EXPECT_TRUE(agrees(primary_value(document, x, 25), total + spread, 25));
}

TEST(OraclePolya, PowerSetsInsideARecursion) {
    // Trees whose nodes have at most three distinct subtrees, and words of z and z^2 closed under
    // sets of at least two distinct words: signed cycle-index terms in the class equations.
    const char *at_most_three = R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z",
        {"type": "powerset", "constraint_upper": 3, "children": ["T"]}]}}})";
    const char *at_least_two = R"({"variables": ["z"], "classes": {"T": ["z", {"type": "product", "children": ["z", "z"]},
        {"type": "product", "children": ["z", {"type": "powerset", "constraint_lower": 2, "children": ["T"]}]}]}})";
    EXPECT_TRUE(agrees(primary_value(at_most_three, 0.3, 20), series_sum(at_most_three, 0.3, 256, 600, 0.95), 20));
    EXPECT_TRUE(agrees(primary_value(at_least_two, 0.4, 20), series_sum(at_least_two, 0.4, 256, 600, 0.95), 20));
}

TEST(OraclePolya, PointedValuesAgainstTheCountingSeries) {
    // x C'(x) (the value pointed once), from the same jets as the mean sizes.
    struct Case {
        const char *document;
        double x, ratio;
    };
    const Case cases[] = {
        {kRootedTrees, 0.3, 0.9},
        {kPartitions, 0.5, 0.6},
        {kDistinctTrees, 0.3, 0.9},
        {kNecklaces, 0.3, 0.7},
        {R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z",
            {"type": "powerset", "constraint_upper": 3, "children": ["T"]}]}}})", 0.38, 0.97},
        {R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "constraint_lower": 2, "constraint_upper": 7,
            "children": [{"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.5, 0.6},
        {R"({"variables": ["z"], "classes": {"B": {"type": "bracelet", "constraint_lower": 2,
            "children": [{"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})", 0.3, 0.7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        SpecContext context = context_from(c.document);
        Oracle oracle(context, parameters(context, {c.x}));
        oracle.evaluate(25);
        const ErrorFloat pointed = oracle.pointed_values(0).front();
        EXPECT_TRUE(agrees(pointed, series_sum(c.document, c.x, 256, 2500, c.ratio, true), 18));
    }
}

TEST(OraclePolya, ValuesNextToTheSingularityStayProven) {
    // Rooted trees: rho = 0.33832185689920769519...; the values grow like a square root's inverse.
    for (double gap : {1e-3, 1e-6, 1e-9}) {
        ErrorFloat value = primary_value(kRootedTrees, 0.3383218568992076 * (1 - gap), 30);
        EXPECT_GE(value.digits(), 30) << gap;
        EXPECT_LT(value.value_double(), 1.0) << gap;
    }
    // Beyond it: outside the domain.
    SpecContext context = context_from(kRootedTrees);
    Oracle oracle(context, parameters(context, {0.34}));
    EXPECT_THROW(oracle.evaluate(10), InvalidValues);
}

}  // namespace
}  // namespace tarnix
