#include <gtest/gtest.h>

#include <map>

#include "abort_text.h"
#include "enumeration/enumeration.h"
#include "math/linear_solve.h"
#include "math/series.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;

std::vector<std::string> univariate(const IntegerPolynomial &p) {
    std::vector<std::string> dense;
    for (const auto &term : p.terms) {
        std::size_t e = term.exponents.at(0);
        if (dense.size() <= e) dense.resize(e + 1, "0");
        dense[e] = term.coefficient.to_decimal();
    }
    return dense;
}

const char *kPlaneTrees =
    R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
const char *kBinaryTrees =
    R"({"variables": ["z"], "atoms": [{"key": "eps", "size": {}}],
        "classes": {"B": ["eps", {"type": "product", "children": ["z", "B", "B"]}]}})";

TEST(Enumerator, PlaneTreesOnTheNewtonPath) {
    auto context = context_from(kPlaneTrees);
    Enumerator enumerator(context, context.class_symbols()[0]);
    EXPECT_TRUE(enumerator.uses_newton());
    EXPECT_EQ(univariate(enumerator.enumerate(6)), (std::vector<std::string>{"0", "1", "1", "2", "5", "14", "42"}));
    EXPECT_EQ(enumerator.computed_up_to(), 6);
    // A lower order returns what was computed.
    EXPECT_EQ(univariate(enumerator.enumerate(4)).size(), 7u);
    // Continuing to a higher order from the computed one.
    EXPECT_EQ(univariate(enumerator.enumerate(10)).back(), "4862");
}

TEST(Enumerator, ConstantTermsDoNotSpoilTheTopCoefficients) {
    const std::vector<std::string> catalan = {"1", "1", "2", "5", "14", "42", "132", "429", "1430",
                                              "4862", "16796", "58786", "208012", "742900", "2674440",
                                              "9694845", "35357670"};
    auto context = context_from(kBinaryTrees);
    for (std::uint16_t up_to : {1, 2, 3, 4, 7, 8, 15, 16}) {
        Enumerator enumerator(context, context.class_symbols()[0]);
        auto got = univariate(enumerator.enumerate(up_to));
        EXPECT_EQ(got, std::vector<std::string>(catalan.begin(), catalan.begin() + up_to + 1)) << up_to;
    }
}

TEST(Enumerator, OrderZeroComputesNothing) {
    auto context = context_from(kPlaneTrees);
    Enumerator enumerator(context, context.class_symbols()[0]);
    EXPECT_TRUE(enumerator.enumerate(0).terms.empty());
    EXPECT_EQ(enumerator.computed_up_to(), 0);
}

TEST(Enumerator, FiniteClassOnTheSubstitutionPath) {
    auto context = context_from(
        R"({"variables": ["z"], "classes": {"P": ["z", {"type": "product", "children": ["z", "z"]}]}})");
    Enumerator enumerator(context, context.class_symbols()[0]);
    EXPECT_FALSE(enumerator.uses_newton());
    EXPECT_EQ(univariate(enumerator.enumerate(5)), (std::vector<std::string>{"0", "1", "1"}));
    EXPECT_EQ(enumerator.computed_up_to(), 2);
}

TEST(Enumerator, RecursionThroughBoundedCyclesUsesNewton) {
    auto context = context_from(R"({"variables": ["z"], "classes": {"C": ["z", {"type": "product", "children":
        ["z", {"type": "cycle", "children": ["C"], "constraint_lower": 1, "constraint_upper": 2}]}]}})");
    Enumerator enumerator(context, context.class_symbols()[0]);
    EXPECT_TRUE(enumerator.uses_newton());
    // C = z + z (C + (C^2 + C(z^2))/2), checked against plain substitution by hand.
    EXPECT_EQ(univariate(enumerator.enumerate(6)), (std::vector<std::string>{"0", "1", "1", "2", "3", "6", "11"}));
}

TEST(Enumerator, MultivariateNewtonKeepsAllTotalDegrees) {
    auto context = context_from(R"({"variables": ["z", "u"], "classes": {"T": [
        {"type": "product", "children": ["z", "u"]},
        {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"], "constraint_lower": 1}]}]}})");
    Enumerator enumerator(context, context.class_symbols()[0]);
    auto series = enumerator.enumerate(5);
    EXPECT_EQ(series.variables.size(), 2u);
    for (const auto &term : series.terms) EXPECT_LE(term.exponents[0] + term.exponents[1], 5);
    // Plane trees by nodes and leaves (Narayana numbers), total degree at most 5.
    std::map<Exponents, std::string> expected = {{{1, 1}, "1"}, {{2, 1}, "1"}, {{3, 1}, "1"},
                                                 {{3, 2}, "1"}, {{4, 1}, "1"}};
    std::map<Exponents, std::string> got;
    for (const auto &term : series.terms) got[term.exponents] = term.coefficient.to_decimal();
    EXPECT_EQ(got, expected);
}

// Handing the chosen class's series over (the other series freed first) gives what enumerate
// returns: Newton's path in one and two variables, and plain substitution.
TEST(Enumerator, HandingTheSeriesOverGivesTheEnumeratedSeries) {
    const char *specs[] = {
        kPlaneTrees,
        kBinaryTrees,
        R"({"variables": ["z", "u"], "classes": {"T": [{"type": "product", "children": ["z", "u"]},
            {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"], "constraint_lower": 1}]}]}})",
        R"({"variables": ["z"], "classes": {"P": ["z", {"type": "product", "children": ["z", "z"]}]}})",
    };
    for (const char *spec : specs) {
        auto context = context_from(spec);
        Enumerator enumerated(context, context.class_symbols()[0]), handed(context, context.class_symbols()[0]);
        const IntegerPolynomial expected = enumerated.enumerate(12);
        const IntegerPolynomial got = std::move(handed).take_enumeration(12);
        EXPECT_EQ(to_string(got), to_string(expected)) << spec;
        EXPECT_EQ(got.variables, expected.variables) << spec;
    }
}

// Classes whose equations hold inverses of expressions of themselves (sequences, nested ones, a
// sequence of a class outside the recursion, a least length), solved with the inverses as unknowns
// of their own, against the fixed point of the same equation iterated on series by hand: one
// term per round, at order 40.
TEST(Enumerator, InversesMadeUnknownsGiveTheSeriesOfTheEquation) {
    using Equation = Series (*)(const Series &z, const Series &t);
    static auto one = [](const Series &z) { return Series::constant(1, z.order(), Rational(1)); };
    struct Case {
        const char *classes;
        Equation equation;
    };
    const Case cases[] = {
        {R"({"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}})",
         [](const Series &z, const Series &t) { return z * series_inverse(one(z) - t).value_or_abort(); }},
        {R"({"T": {"type": "product", "children": ["z", {"type": "sequence", "children": [
               {"type": "sequence", "children": ["T"], "constraint_lower": 1}]}]}})",
         [](const Series &z, const Series &t) {
             const Series inner = t * series_inverse(one(z) - t).value_or_abort();
             return z * series_inverse(one(z) - inner).value_or_abort();
         }},
        {R"({"T": ["z", {"type": "product", "children": ["z", {"type": "sequence", "children": ["z"]}, "T",
               {"type": "sequence", "children": [{"type": "product", "children": ["z", "T", "T"]}]}]}]})",
         [](const Series &z, const Series &t) {
             return z + z * series_inverse(one(z) - z).value_or_abort() * t *
                            series_inverse(one(z) - z * t * t).value_or_abort();
         }},
    };
    constexpr std::uint16_t kOrder = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.classes);
        auto context = context_from(std::string(R"({"variables": ["z"], "classes": )") + c.classes + "}");
        Enumerator enumerator(context, context.class_symbols()[0]);
        ASSERT_TRUE(enumerator.uses_newton());
        const Series z = Series::variable(1, kOrder, 0);
        Series t = Series::zero(1, kOrder);
        for (int round = 0; round <= kOrder; ++round) t = c.equation(z, t);
        EXPECT_EQ(univariate(enumerator.enumerate(kOrder)),
                  univariate(t.to_integer_polynomial(context.variables()).value_or_abort()));
    }
}

TEST(Enumerator, ClassSeriesAndItsFailures) {
    auto context = context_from(
        R"({"variables": ["z"], "classes": {"A": ["z", {"type": "product", "children": ["z", "B"]}], "B": ["z", "A"]}})");
    Enumerator enumerator(context, context.class_symbols()[0]);
    enumerator.enumerate(3);
    EXPECT_EQ(univariate(enumerator.class_series(make_class_symbol("B"))), (std::vector<std::string>{"0", "2", "2", "2"}));
    try {
        enumerator.class_series(make_class_symbol("Nope"));
        FAIL();
    } catch (const Abort &abort) {
        EXPECT_EQ(abort.text(), "Class symbol wasn't found in the enumerator");
    }
}

TEST(Enumerator, InfinitelyManyObjectsOfSizeZeroAreRefusedWhenBuilt) {
    // A sequence, multiset or cycle without upper count of a child with an object of size 0 has
    // infinitely many objects of size 0 (1/(1 - 3) = -1/2, 1/(1 - 1), ... before): the document is
    // refused before anything is counted.
    const char *documents[] = {
        R"({"variables": ["z"], "atoms": [{"key": "e", "size": {}}],
            "classes": {"S": {"type": "sequence", "children": [["e", "e", "e"]]}}})",
        R"({"variables": ["z"], "atoms": [{"key": "e", "size": {}}],
            "classes": {"S": {"type": "sequence", "children": ["e"]}}})",
        R"({"variables": ["z"], "atoms": [{"key": "e", "size": {}}],
            "classes": {"S": {"type": "multiset", "children": [["e", "z"]]}}})",
        R"({"variables": ["z"], "classes": {"S": {"type": "cycle", "constraint_lower": 2, "children": [
            {"type": "sequence", "children": ["z"]}]}}})",
        R"({"variables": ["z"], "classes": {"D": {"type": "diagonal", "constraint_upper": 2, "children": [
            {"type": "sequence", "constraint_lower": 1, "children": ["z"]}]}}})",
    };
    for (const char *document : documents) {
        auto built = build_context(parse_json(document).value());
        ASSERT_FALSE(built.ok()) << document;
        EXPECT_NE(built.error().find("has infinitely many objects of size 0"), std::string::npos) << built.error();
    }
    // With an upper count the collections of size-0 components are finitely many: {}, {e}, {e, e}
    // of size 0, {z}, {e, z} of size 1, {z, z} of size 2.
    auto bounded = context_from(R"({"variables": ["z"], "atoms": [{"key": "e", "size": {}}],
        "classes": {"S": {"type": "multiset", "constraint_upper": 2, "children": [["e", "z"]]}}})");
    EXPECT_EQ(univariate(enumerate_primary_class(bounded, 3)), (std::vector<std::string>{"3", "2", "1"}));
}

// Specifications whose counts do not exist, or lie beyond reach: counts() returns the failure, and
// enumerate() aborts with its text. Infinitely many objects of size 1 make I - J singular at the
// constant terms, also in a class that the primary one reaches only through a variable that a
// sampler may set to 0 (U = u + U below).
TEST(Enumerator, SpecificationsWithoutCountsGiveTheirFailureAsAResult) {
    const std::string singular = error_value_abort_text(kSingularMatrix);
    struct Case {
        const char *name, *document;
        std::uint16_t order;
        std::string failure;
    };
    const Case cases[] = {
        {"C = z + C", R"({"variables": ["z"], "classes": {"C": ["z", "C"]}})", 5, singular},
        {"C = z + C CYC(C, 1..2)", R"({"variables": ["z"], "classes": {"C": ["z", {"type": "cycle", "children": ["C"],
            "constraint_lower": 1, "constraint_upper": 2}]}})", 5, singular},
        {"T = z + z T + z U, U = u + U", R"({"variables": ["z", "u"], "classes": {"T": ["z",
            {"type": "product", "children": ["z", "T"]}, {"type": "product", "children": ["z", "U"]}], "U": ["u", "U"]}})",
         5, singular},
        {"a box of 2 x 40000 exponents", R"({"variables": ["z", "u"], "classes": {"P": [{"type": "product", "children": ["z", "u"]}]}})",
         40000, "Cannot enumerate to order 40000 in 2 variables: the exponent box is too large"},
    };
    for (const auto &c : cases) {
        auto context = context_from(c.document);
        Enumerator enumerator(context, context.class_symbols()[0]);
        const Result<IntegerPolynomial> counted = enumerator.counts(c.order);
        ASSERT_FALSE(counted.ok()) << c.name;
        EXPECT_EQ(counted.error(), c.failure) << c.name;
        EXPECT_EQ(enumerator.computed_up_to(), 0) << c.name;
        EXPECT_EQ(abort_text_of([&] { enumerator.enumerate(c.order); }), c.failure) << c.name;
        EXPECT_EQ(abort_text_of([&] { enumerate_primary_class(context, c.order); }), c.failure) << c.name;
    }
    // Counts that exist come the same way from both.
    auto context = context_from(kPlaneTrees);
    Enumerator enumerator(context, context.class_symbols()[0]);
    const Result<IntegerPolynomial> counted = enumerator.counts(5);
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(univariate(counted.value()), (std::vector<std::string>{"0", "1", "1", "2", "5", "14"}));
    EXPECT_EQ(univariate(enumerator.enumerate(5)), univariate(counted.value()));
}

TEST(Enumerator, ContextWithoutClassesAborts) {
    auto context = context_from(R"({"variables": ["z"], "classes": {}})");
    EXPECT_THROW(enumerate_primary_class(context, 3), Abort);
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

Series series_of(std::size_t nvars, std::uint16_t order, std::vector<std::pair<Exponents, long>> terms) {
    IntegerPolynomial p;
    for (std::size_t i = 0; i < nvars; ++i) p.variables.push_back(make_variable("v" + std::to_string(i)));
    for (auto &[exponents, coefficient] : terms) p.terms.push_back({exponents, Integer(coefficient)});
    return Series::from_polynomial(p, order);
}

TEST(AgreementOrder, EqualSeriesGiveTheirLargestExponentOtherwiseTheDifferenceDecides) {
    struct Case {
        Series next, previous;
        std::uint16_t expected;
    };
    const Case cases[] = {
        // Equal: the largest exponent of any variable in any term.
        {series_of(2, 8, {{{1, 0}, 1}, {{0, 3}, 2}}), series_of(2, 8, {{{1, 0}, 1}, {{0, 3}, 2}}), 3},
        {series_of(1, 8, {}), series_of(1, 8, {}), 0},
        // Different: per variable the largest exponent in the difference, the smallest of those,
        // less one.
        {series_of(2, 8, {{{4, 1}, 1}, {{2, 3}, 1}}), series_of(2, 8, {}), 2},
        {series_of(1, 8, {{{5}, 1}}), series_of(1, 8, {{{5}, 2}}), 4},
        // A variable missing from the difference has largest exponent 0, and 0 stays 0.
        {series_of(2, 8, {{{6, 0}, 1}}), series_of(2, 8, {}), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(agreement_order(c.next, c.previous), c.expected) << c.next.to_string();
}

TEST(BoxTruncation, KeepsTermsWhoseEveryExponentFits) {
    Series s = series_of(2, 6, {{{0, 0}, 1}, {{2, 2}, 3}, {{3, 1}, 4}, {{0, 3}, 5}, {{1, 2}, 6}});
    EXPECT_EQ(box_truncated(s, 2), series_of(2, 6, {{{0, 0}, 1}, {{2, 2}, 3}, {{1, 2}, 6}}));
}

}  // namespace
}  // namespace tarnix
