/*
 * Evaluates generating functions of JSON specifications as Arb balls and checks them against
 * closed forms computed at higher precision. Each test parses a document with context_from, builds
 * parameter values, constructs an Oracle and calls evaluate(p) before reading class values,
 * derivatives or expressions. Other tests check refusals and their exact messages at or beyond the
 * singularity, exact results for finite classes, the state before evaluation, failed lookups, and
 * singular linear systems that come back as empty results. The last test checks invocations at
 * powers (W_2).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "abort_text.h"
#include "gf/class_gf.h"
#include "math/arb.h"
#include "oracle/double_estimates.h"
#include "oracle/level_solver.h"
#include "oracle/oracle.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

// A reference value: an Arb ball computed from a closed form at `precision` bits.
using Reference = std::function<ErrorFloat(const std::vector<double> &x, long precision)>;

// Rounds the double at 53 bits with zero radius, then raises the precision, so a reference is
// computed at the same point the oracle receives.
ErrorFloat arb_of(double x, long precision) { return ErrorFloat::exact(Float(53, x)).with_precision(precision); }

// The result is allocated at the input's precision, so the root carries as many bits as its
// argument.
ErrorFloat sqrt_of(const ErrorFloat &x) {
    ErrorFloat result(x.precision());
    arb_sqrt(result.raw(), x.raw(), x.precision());
    return result;
}

// Integers as exact balls at the requested precision, so closed forms lose bits only to their
// irrational steps.
ErrorFloat one(long precision) { return ErrorFloat::of_integer(1, precision); }
ErrorFloat integer(long n, long precision) { return ErrorFloat::of_integer(n, precision); }

// One specification and its closed form. rho is where the first variable meets the singularity
// while the other variables stay at `others`. The tests scale rho by a fraction or factor and
// append `others` after it.
struct Family {
    const char *name;
    const char *document;
    double rho;  // of the first variable, the others held at `others`
    std::vector<double> others;
    Reference reference;
};

// Plane trees are singular where 1 - 4z = 0, at rho = 1/4.
const char *kPlaneTrees =
    R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";

// Tests reach entries by position: index 4 is the pole family and index 5 the two-variable one.
// The singularities are where each square root vanishes: (1 - z)^2 = 4z^2 gives 1/3 for Motzkin,
// and 1 - z - z^2 = 0 gives 0.618… for the sequence.
std::vector<Family> families() {
    return {
        {"plane trees T = z SEQ(T)", kPlaneTrees, 0.25, {},
         [](const std::vector<double> &x, long p) {
             // (1 - sqrt(1 - 4x)) / 2
             return (one(p) - sqrt_of(one(p) - integer(4, p) * arb_of(x[0], p))) * ErrorFloat::of_rational(Rational(1, 2), p);
         }},
        {"binary trees B = z + z B^2",
         R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}})", 0.5, {},
         [](const std::vector<double> &x, long p) {
             // B solves z B^2 - B + z = 0. The minus root is the one that tends to 0 with z. At z
             // = 1/2 the square root vanishes.
             ErrorFloat z = arb_of(x[0], p);
             return (one(p) - sqrt_of(one(p) - integer(4, p) * z * z)) / (integer(2, p) * z);
         }},
        {"Motzkin trees M = z + z M + z M^2",
         R"({"variables": ["z"], "classes": {"M": ["z", {"type": "product", "children": ["z", "M"]},
                                                 {"type": "product", "children": ["z", "M", "M"]}]}})",
         1.0 / 3.0, {},
         [](const std::vector<double> &x, long p) {
             // With a = 1 - z, M solves z M^2 - a M + z = 0, and the root vanishes at a = 2z,
             // which is z = 1/3.
             ErrorFloat z = arb_of(x[0], p), a = one(p) - z;
             return (a - sqrt_of(a * a - integer(4, p) * z * z)) / (integer(2, p) * z);
         }},
        {"sequences of atoms S = SEQ(z + z^2)",
         R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": [["z", {"type": "product", "children": ["z", "z"]}]]}}})",
         0.6180339887498949, {},
         [](const std::vector<double> &x, long p) {
             ErrorFloat z = arb_of(x[0], p);
             // SEQ(A) = 1/(1 - A) with A = z + z^2.
             return inverse(one(p) - z - z * z);
         }},
        {"a sequence of a recursive class C = SEQ(B), B = z + z B (a pole)",
         R"({"variables": ["z"], "classes": {"C": {"type": "sequence", "children": ["B"]},
                                             "B": ["z", {"type": "product", "children": ["z", "B"]}]}})",
         0.5, {},
         [](const std::vector<double> &x, long p) {
             // B = z / (1 - z), C = 1 / (1 - B) = (1 - z) / (1 - 2z)
             ErrorFloat z = arb_of(x[0], p);
             // The pole is at z = 1/2. There is no square-root singularity here, so the value
             // grows like 1/(1 - 2z).
             return (one(p) - z) / (one(p) - integer(2, p) * z);
         }},
        {"binary trees by nodes and leaves T = z u + z T^2",
         R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
             "classes": {"T": ["leaf", {"type": "product", "children": ["z", "T", "T"]}]}})",
         // singular where 4 z^2 u = 1: with u = 3, z = 1/(2 sqrt 3)
         0.28867513459481287, {3.0},
         [](const std::vector<double> &x, long p) {
             // The root vanishes at 4 z^2 u = 1. With u = 3 that is 12 z^2 = 1, so z ≈ 0.2887, the
             // rho given above.
             ErrorFloat z = arb_of(x[0], p), u = arb_of(x[1], p);
             return (one(p) - sqrt_of(one(p) - integer(4, p) * z * z * u)) / (integer(2, p) * z);
         }},
    };
}

// The first class's value must contain the reference, and be accurate to 10^-p.
void expect_within_error(const Family &family, const std::vector<double> &x, std::uint32_t p) {
    // A fresh context and oracle per call, so one evaluation's state never reaches another point
    // or precision.
    auto context = context_from(family.document);
    Oracle oracle(context, parameters(context, x));
    oracle.evaluate(p);
    ErrorFloat value = oracle.class_value_with_error(context.class_symbols().front());
    // The reference uses 4p + 256 bits, well above the ceil(p·log2 10) bits asked of the oracle.
    // At p = 16 that is 320 bits against 54.
    ErrorFloat reference = family.reference(x, 4 * static_cast<long>(p) + 256);
    EXPECT_TRUE(arb_contains(value.raw(), reference.raw()))
        << family.name << " at x = " << x[0] << ", p = " << p << ": " << value.debug_string() << " vs "
        << reference.to_string();
    // 10^-p relative: p·log2(10) bits (a double cannot hold 10^-1024).
    EXPECT_GE(arb_rel_accuracy_bits(value.raw()), static_cast<long>(std::ceil(p * std::log2(10.0))))
        << family.name << " at x = " << x[0] << ", p = " << p;
}

// For each family, 6 distances to rho times 4 precisions. The last distances sit 1e-9 relative
// from the singularity, where the square roots lose most digits.
TEST(Oracle, ValuesLieWithinTheirErrorUpToTheSingularity) {
    for (const auto &family : families()) {
        for (double fraction : {0.1, 0.5, 0.9, 1 - 1e-3, 1 - 1e-6, 1 - 1e-9}) {
            std::vector<double> x{family.rho * fraction};
            x.insert(x.end(), family.others.begin(), family.others.end());
            for (std::uint32_t p : {4u, 16u, 64u, 256u}) expect_within_error(family, x, p);
        }
    }
}

// p = 1024 asks for 3402 bits of relative accuracy, and the reference runs at 4352 bits.
TEST(Oracle, HighPrecisionNextToTheSingularity) {
    for (const auto &family : families()) {
        std::vector<double> x{family.rho * (1 - 1e-9)};
        x.insert(x.end(), family.others.begin(), family.others.end());
        expect_within_error(family, x, 1024);
    }
}

// At k = 12, z = (1 - 1e-12)/2 and C = (1 - z)/(1 - 2z) ≈ 5e11. An error in B is amplified by
// about C^2 there.
TEST(Oracle, ValuesNextToThePoleOfASequence) {
    // C = 1/(1 - B) grows like 1/(1 - 2z): at z = (1 - 10^-k)/2 it is about 10^k / 2, and a
    // rounding of B reaches C multiplied by C^2. Every value is proven, at every distance.
    const Family pole = families()[4];
    // Guards the position: if families() were reordered, this stops instead of sweeping a family
    // without a pole.
    ASSERT_NE(std::string(pole.name).find("pole"), std::string::npos);
    for (int k = 1; k <= 12; ++k)
        for (std::uint32_t p : {4u, 16u, 64u}) expect_within_error(pole, {(1 - std::pow(10.0, -k)) / 2}, p);
}

// U is listed with three copies of z U, which gives its 3 z U term.
TEST(Oracle, ClassesThatVanishAtTheParametersAreZero) {
    // T = z + z T + U, U = u + 3 z U: at u = 0, U = 0 whatever z, and T = z / (1 - z) converges up
    // to z = 1 (U alone would diverge from z = 1/3 for any u > 0).
    auto context = context_from(R"({"variables": ["z", "u"], "classes": {
        "T": ["z", {"type": "product", "children": ["z", "T"]}, "U"],
        "U": ["u", {"type": "product", "children": ["z", "U"]}, {"type": "product", "children": ["z", "U"]},
              {"type": "product", "children": ["z", "U"]}]}})");
    // Class symbols follow the document's order: T first, U second.
    const ClassSymbol &t = context.class_symbols()[0], &u = context.class_symbols()[1];
    for (double z : {0.2, 0.5, 0.9, 1 - 1e-9}) {
        // u = 0 makes U vanish, so T converges even at z = 1 - 1e-9.
        Oracle oracle(context, parameters(context, {z, 0.0}));
        oracle.evaluate(16);
        const long p = 256;
        // The exact value at 256 bits must lie inside the oracle's ball, which was evaluated to 16
        // digits.
        const ErrorFloat x = arb_of(z, p), exact_t = x / (one(p) - x);
        EXPECT_TRUE(arb_contains(oracle.class_value_with_error(t).raw(), exact_t.raw())) << z;
        EXPECT_TRUE(oracle.class_value_with_error(u).is_zero()) << z;
        // x_z dT/dx_z = z / (1 - z)^2; every derivative of U, and along u, is 0.
        const auto pointed = oracle.pointed_twice(0);
        const ErrorFloat exact_d = x / ((one(p) - x) * (one(p) - x));
        EXPECT_TRUE(arb_contains(pointed.once[0].raw(), exact_d.raw())) << z;
        EXPECT_TRUE(pointed.once[1].is_zero() && pointed.twice[1].is_zero()) << z;
        EXPECT_TRUE(oracle.pointed_values(1)[0].is_zero()) << z;
    }
    // Two points just outside the domain. At (0.5, 1e-9), u > 0 and z > 1/3, so U diverges. At
    // (1.0, 0), T = z/(1 - z) diverges.
    for (std::vector<double> outside : {std::vector<double>{0.5, 1e-9}, std::vector<double>{1.0, 0.0}}) {
        Oracle oracle(context, parameters(context, outside));
        EXPECT_THROW(oracle.evaluate(16), InvalidValues) << outside[0] << ", " << outside[1];
    }
}

// B(t^k) and its first two derivatives in log t at t^k. Example for s = 1, t = 0.3, k = 2: y =
// 0.09, B(y) ≈ 0.0989, r ≈ 0.0989, and k·first ≈ 2·0.1087 ≈ 0.217.
TEST(Oracle, SelfBoundsHoldTheDerivativesOfValuesAtPowers) {
    // B = z^s / (1 - z) (sequences of at least s atoms, least size s): at y = t^k the derivatives
    // in log t of B(t^k) are k y B'(y) and k^2 (y B'(y) + y^2 B''(y)), within [0, c B(t)].
    for (int s : {1, 4}) {
        // constraint_lower s makes B the sequences of at least s atoms, so B = z^s/(1 - z).
        const std::string document = R"({"variables": ["z"], "classes": {"B": {"type": "sequence", "children": ["z"],
                                         "constraint_lower": )" + std::to_string(s) + "}}}";
        auto context = context_from(document);
        Oracle oracle(context, parameters(context, {0.5}));
        for (double t : {1e-3, 0.3, 0.9, 0.999}) {
            for (std::uint16_t k : {2, 3, 7}) {
                const long p = 128;
                LevelProblem problem;
                problem.system = &oracle.system();
                problem.inputs.variables = {arb_of(t, p)};
                // y = t^k. The oracle gets t and the power k through the call, and must reach B at
                // y itself.
                const ErrorFloat x = arb_of(t, p), y = pow(x, k), kk = integer(k, p);
                auto b = [&](const ErrorFloat &at) { return pow(at, s) / (one(p) - at); };
                // y B'(y) = B(y) (s + y / (1 - y)); y^2 B''(y) follows from differentiating again.
                const ErrorFloat r = y / (one(p) - y), first = b(y) * (integer(s, p) + r);
                // The second derivative differentiates y B' = B (s + r) again: y d/dy gives B (s +
                // r)^2 + B·y r', and y r' = r/(1 - y).
                const ErrorFloat second = b(y) * ((integer(s, p) + r) * (integer(s, p) + r) + r / (one(p) - y));
                // Class 0 taken at power k. The last argument of self_bound selects B itself
                // (omitted), the first derivative in log t (1) or the second (2).
                const PoweredCall call{0, k};
                const ErrorFloat value = b(x);
                EXPECT_TRUE(arb_contains(self_bound(problem, call, value, p).raw(), b(y).raw())) << s << " " << t << " " << k;
                EXPECT_TRUE(arb_contains(self_bound(problem, call, value, p, 1).raw(), (kk * first).raw()))
                    << s << " " << t << " " << k;
                EXPECT_TRUE(arb_contains(self_bound(problem, call, value, p, 2).raw(), (kk * kk * second).raw()))
                    << s << " " << t << " " << k;
            }
        }
        // At variable 1, B = 1/(1 - 1) has no value, so bounding its derivative must throw
        // InvalidValues rather than return a ball.
        LevelProblem at_one;
        at_one.system = &oracle.system();
        at_one.inputs.variables = {one(64)};
        EXPECT_THROW(self_bound(at_one, {0, 2}, one(64), 64, 1), InvalidValues);
    }
}

// Factors from exactly rho to 100·rho. Every factor above 1 must fail with the domain message
// naming z.
TEST(Oracle, PointsAtOrBeyondTheSingularityAreOutsideTheDomain) {
    for (const auto &family : families()) {
        for (double factor : {1.0, 1.0 + 1e-9, 1.01, 2.0, 100.0}) {
            std::vector<double> x{family.rho * factor};
            x.insert(x.end(), family.others.begin(), family.others.end());
            auto context = context_from(family.document);
            Oracle oracle(context, parameters(context, x));
            // rho as a double may fall just below the true singularity: skip the one case that
            // can legitimately converge.
            if (factor == 1.0) {
                // At exactly rho, either outcome is accepted: convergence or refusal.
                try {
                    oracle.evaluate(16);
                } catch (const InvalidValues &) {
                }
                continue;
            }
            // Beyond rho, evaluate must throw. If it returns, the point was wrongly evaluated.
            try {
                oracle.evaluate(16);
                ADD_FAILURE() << family.name << " at " << x[0] << " was evaluated";
            } catch (const InvalidValues &failure) {
                EXPECT_NE(failure.text().find("lie outside the domain where the generating functions converge"),
                          std::string::npos)
                    << failure.text();
                EXPECT_NE(failure.text().find("z = "), std::string::npos) << failure.text();
            }
        }
    }
}

// At z = 0.5 and u = 3, 4 z^2 u = 3 > 1, which lies outside the domain. The message lists every
// variable in declaration order, with u printed as 3.0.
TEST(Oracle, DomainMessageNamesEveryVariable) {
    auto context = context_from(families()[5].document);
    Oracle oracle(context, parameters(context, {0.5, 3.0}));
    try {
        oracle.evaluate(4);
        FAIL() << "evaluated outside the domain";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(),
                  "The parameters z = 0.5, u = 3.0 lie outside the domain where the generating functions converge");
    }
}

// The refusal comes from the constructor, before any evaluate call. It covers negative, infinite
// and NaN values.
TEST(Oracle, NegativeOrInfiniteParametersAreRefused) {
    auto context = context_from(kPlaneTrees);
    for (double bad : {-0.1, double(INFINITY), double(NAN)}) {
        try {
            Oracle oracle(context, parameters(context, {bad}));
            ADD_FAILURE() << bad << " accepted";
        } catch (const InvalidValues &failure) {
            EXPECT_NE(failure.text().find("are not all non-negative finite numbers"), std::string::npos);
        }
    }
}

// 0.5 + 0.25·3.5 = 1.375 is exact in binary, so both the value and the error are compared exactly.
TEST(Oracle, FiniteClassesAreExact) {
    // C = z + z^2·(u + z): a polynomial, evaluated without iteration, to exact values.
    auto context = context_from(R"({"variables": ["z", "u"], "classes": {
        "C": ["z", {"type": "product", "children": ["z", "z", ["u", "z"]]}]}})");
    Oracle oracle(context, parameters(context, {0.5, 3.0}));
    oracle.evaluate(64);
    ErrorFloat value = oracle.class_value_with_error(context.class_symbols().front());
    EXPECT_EQ(value.value(), 0.5 + 0.25 * 3.5);
    EXPECT_EQ(value.error(), 0.0);
}

// Lengths 0 to 3 give 1 + 10 + 100 + 1000 = 1111, far above the radius 1 at which SEQ(z) itself
// diverges.
TEST(Oracle, SequencesOfBoundedLengthAndLargeParameters) {
    // A finite class takes any parameter, also above 1: SEQ_{<=3}(z) at z = 10.
    auto context = context_from(R"({"variables": ["z"], "classes": {
        "S": {"type": "sequence", "children": ["z"], "constraint_upper": 3}}})");
    Oracle oracle(context, parameters(context, {10.0}));
    oracle.evaluate(16);
    EXPECT_EQ(oracle.class_value(context.class_symbols().front()), 1111.0);
}

// Before evaluate, precision reports 4, class values are zeros of precision 1, and the value map
// is empty. Raising the precision to 8 gives at most 1e-8 relative error, never worse than at 4.
TEST(Oracle, BeforeEvaluationAndPrecision) {
    auto context = context_from(kPlaneTrees);
    Oracle oracle(context, parameters(context, {0.2}));
    EXPECT_EQ(oracle.precision(), 4u);
    Float before = oracle.class_value(context.class_symbols().front());
    EXPECT_TRUE(before.is_zero());
    EXPECT_EQ(before.precision(), 1);
    EXPECT_TRUE(oracle.value_map().empty());
    oracle.evaluate(4);
    EXPECT_EQ(oracle.precision(), 4u);
    double coarse = oracle.class_value_with_error(context.class_symbols().front()).relative_error();
    oracle.evaluate(8);
    EXPECT_EQ(oracle.precision(), 8u);
    double fine = oracle.class_value_with_error(context.class_symbols().front()).relative_error();
    EXPECT_LE(fine, 1e-8);
    EXPECT_LE(fine, coarse);
}

TEST(Oracle, LookupFailures) {
    auto context = context_from(
        R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]},
                                             "Unused": ["z"]}})");
    // Construction without a value for z throws, and the message lists every variable.
    try {
        Oracle oracle(context, ParameterValues<Float>{});
        ADD_FAILURE() << "created without parameters";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(), "The parameters give no value to the variable z: every variable of the specification (z) needs one");
    }
    Oracle oracle(context, parameters(context, {0.2}));
    oracle.evaluate(4);
    // A class not reachable from the primary class has no value.
    EXPECT_EQ(abort_text_of([&] { oracle.class_value(context.class_symbols()[1]); }), "no entry found for key");
    EXPECT_EQ(abort_text_of([&] { oracle.parameter_value(make_variable("w")); }), kMissingValueAbortText);
    EXPECT_EQ(oracle.parameter_value(context.variables()[0]), 0.2);
}

// C = z + u C: I - J = 1 - u is singular at u = 1, where C diverges. The solvers say so by their
// results (no solution, no approximation, no estimate), and the oracle, deciding from them, finds
// the point outside the domain: nothing aborts on the way.
TEST(Oracle, SingularSystemsAreResultsNotAborts) {
    auto context = context_from(R"({"variables": ["z", "u"], "classes": {"C": ["z", {"type": "product", "children": ["u", "C"]}]}})");
    const ErrorFloat zero(64);
    // A 1×1 zero matrix and the rank-1 matrix [[1, 2], [2, 4]] both give nullopt. [[2]] x = [1]
    // gives x = 0.5.
    EXPECT_EQ(solve_on_midpoints({{zero}}, {one(64)}), std::nullopt);
    EXPECT_EQ(solve_on_midpoints({{one(64), integer(2, 64)}, {integer(2, 64), integer(4, 64)}}, {one(64), one(64)}),
              std::nullopt);
    const auto solved = solve_on_midpoints({{integer(2, 64)}}, {one(64)});
    ASSERT_TRUE(solved.has_value());
    EXPECT_EQ((*solved)[0].value_double(), 0.5);

    Oracle oracle(context, parameters(context, {0.5, 1.0}));
    PointInputs<double> inputs;
    inputs.variables = {0.5, 1.0};
    // At u = 1, the double approximation and the estimate both come back empty instead of
    // aborting. At u = 0.5, C = 0.5/0.5 = 1.
    EXPECT_EQ(approximate_in_doubles(oracle.system(), {0}, inputs, {}), std::nullopt);
    EXPECT_FALSE(estimate_in_doubles(oracle.system(), {0.5, 1.0}, 0, {}).has_value());
    inputs.variables = {0.5, 0.5};
    const auto approximation = approximate_in_doubles(oracle.system(), {0}, inputs, {});
    ASSERT_TRUE(approximation.has_value());
    EXPECT_NEAR((*approximation)[0], 1.0, 1e-15);  // z / (1 - u)
    // The oracle turns the empty results into the domain message.
    try {
        oracle.evaluate(8);
        ADD_FAILURE() << "evaluated at u = 1";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(), "The parameters z = 0.5, u = 1.0 lie outside the domain where the generating functions converge");
    }
}

TEST(Oracle, DifferencesAreNotEvaluated) {
    auto context = context_from(R"({"variables": ["z"], "classes": {
        "D": {"type": "difference", "children": [{"type": "sequence", "children": ["z"]}, "z"]}}})");
    // Construction itself aborts on a difference, so the abort text is read from the constructor.
    EXPECT_EQ(abort_text_of([&] { Oracle oracle(context, parameters(context, {0.2})); }), "not implemented");
}

// B = z + z MSET(B, 2): the values at x^2 enter as invocation B_2.
const char *kUnorderedBinaryTrees = R"({"variables": ["z"], "classes": {
    "W": ["z", {"type": "product", "children": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})";

// MSET(W, 2) reads W at z^2, so the oracle keeps the invocation W_2 next to W_1. No higher power
// is requested, so W_3 has no symbol.
TEST(Oracle, InvocationSymbolsAndExpressions) {
    auto context = context_from(kUnorderedBinaryTrees);
    Oracle oracle(context, parameters(context, {0.3}));
    oracle.evaluate(32);
    const ClassSymbol &w = context.class_symbols().front();
    EXPECT_EQ(oracle.invocation_symbol({w, 2}).printed_name(), "W_2");
    EXPECT_EQ(oracle.invocation_symbol({w, 2}).full_name(), "tarnix_rust::W_2");
    EXPECT_EQ(abort_text_of([&] { oracle.invocation_symbol({w, 3}); }), kMissingValueAbortText);
    // Variables, W_1 and W_2 are in the value map.
    EXPECT_EQ(oracle.value_map().size(), 3u);

    // The class's own equation holds within the errors: W = z + z (W^2 + W(z^2)) / 2.
    Expr z = variable(context.variables()[0]);
    Expr wz = call(w.symbol, {z}), wz2 = call(w.symbol, {pow(z, 2)});
    // (W^2 + W(z^2))/2 counts unordered pairs of W. evaluate_expression returns a result with ok()
    // and error(), not an abort.
    auto rhs = oracle.evaluate_expression(z + z * (pow(wz, 2) + wz2) / number(2));
    ASSERT_TRUE(rhs.ok());
    ErrorFloat value = oracle.class_value_with_error(w);
    EXPECT_TRUE(arb_overlaps(rhs.value().raw(), value.raw()));
    // Evaluating at 32 digits leaves the right-hand side within 1e-30 relative error.
    EXPECT_LE(rhs.value().relative_error(), 1e-30);

    // 1/(1 - W(z)) propagates the error.
    auto quotient = oracle.evaluate_expression(number(1) / (number(1) - wz));
    ASSERT_TRUE(quotient.ok());
    EXPECT_NEAR(quotient.value().value_double(), 1 / (1 - value.value_double()), 1e-12);

    // The values at x^2 by power agree with the invocation.
    const auto &at_square = oracle.values_at_power(2, {0});
    EXPECT_TRUE(arb_overlaps(at_square.classes[0]->raw(), oracle.evaluate_expression(wz2).value().raw()));

    // An unknown variable is a returned error. A call at z^5, with no W_5 evaluated, aborts with
    // the missing-value text.
    auto unknown = oracle.evaluate_expression(variable(make_variable("q")) + z);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Variable q not in constant map or function map");
    EXPECT_EQ(abort_text_of([&] { oracle.evaluate_expression(call(w.symbol, {pow(z, 5)})); }), kMissingValueAbortText);
}

}  // namespace
}  // namespace tarnix
