#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "abort_text.h"
#include "gf/class_gf.h"
#include "math/arb.h"
#include "oracle/oracle.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

// A reference value: an Arb ball computed from a closed form at `precision` bits.
using Reference = std::function<ErrorFloat(const std::vector<double> &x, long precision)>;

ErrorFloat arb_of(double x, long precision) { return ErrorFloat::exact(Float(53, x)).with_precision(precision); }

ErrorFloat sqrt_of(const ErrorFloat &x) {
    ErrorFloat result(x.precision());
    arb_sqrt(result.raw(), x.raw(), x.precision());
    return result;
}

ErrorFloat one(long precision) { return ErrorFloat::of_integer(1, precision); }
ErrorFloat integer(long n, long precision) { return ErrorFloat::of_integer(n, precision); }

struct Family {
    const char *name;
    const char *document;
    double rho;  // of the first variable, the others held at `others`
    std::vector<double> others;
    Reference reference;
};

const char *kPlaneTrees =
    R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";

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
             ErrorFloat z = arb_of(x[0], p);
             return (one(p) - sqrt_of(one(p) - integer(4, p) * z * z)) / (integer(2, p) * z);
         }},
        {"Motzkin trees M = z + z M + z M^2",
         R"({"variables": ["z"], "classes": {"M": ["z", {"type": "product", "children": ["z", "M"]},
                                                 {"type": "product", "children": ["z", "M", "M"]}]}})",
         1.0 / 3.0, {},
         [](const std::vector<double> &x, long p) {
             ErrorFloat z = arb_of(x[0], p), a = one(p) - z;
             return (a - sqrt_of(a * a - integer(4, p) * z * z)) / (integer(2, p) * z);
         }},
        {"sequences of atoms S = SEQ(z + z^2)",
         R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": [["z", {"type": "product", "children": ["z", "z"]}]]}}})",
         0.6180339887498949, {},
         [](const std::vector<double> &x, long p) {
             ErrorFloat z = arb_of(x[0], p);
             return inverse(one(p) - z - z * z);
         }},
        {"binary trees by nodes and leaves T = z u + z T^2",
         R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
             "classes": {"T": ["leaf", {"type": "product", "children": ["z", "T", "T"]}]}})",
         // singular where 4 z^2 u = 1: with u = 3, z = 1/(2 sqrt 3)
         0.28867513459481287, {3.0},
         [](const std::vector<double> &x, long p) {
             ErrorFloat z = arb_of(x[0], p), u = arb_of(x[1], p);
             return (one(p) - sqrt_of(one(p) - integer(4, p) * z * z * u)) / (integer(2, p) * z);
         }},
    };
}

// The first class's value must contain the reference, and be accurate to 10^-p.
void expect_within_error(const Family &family, const std::vector<double> &x, std::uint32_t p) {
    auto context = context_from(family.document);
    Oracle oracle(context, parameters(context, x));
    oracle.evaluate(p);
    ErrorFloat value = oracle.class_value_with_error(context.class_symbols().front());
    ErrorFloat reference = family.reference(x, 4 * static_cast<long>(p) + 256);
    EXPECT_TRUE(arb_contains(value.raw(), reference.raw()))
        << family.name << " at x = " << x[0] << ", p = " << p << ": " << value.debug_string() << " vs "
        << reference.to_string();
    // 10^-p relative: p·log2(10) bits (a double cannot hold 10^-1024).
    EXPECT_GE(arb_rel_accuracy_bits(value.raw()), static_cast<long>(std::ceil(p * std::log2(10.0))))
        << family.name << " at x = " << x[0] << ", p = " << p;
}

TEST(Oracle, ValuesLieWithinTheirErrorUpToTheSingularity) {
    for (const auto &family : families()) {
        for (double fraction : {0.1, 0.5, 0.9, 1 - 1e-3, 1 - 1e-6, 1 - 1e-9}) {
            std::vector<double> x{family.rho * fraction};
            x.insert(x.end(), family.others.begin(), family.others.end());
            for (std::uint32_t p : {4u, 16u, 64u, 256u}) expect_within_error(family, x, p);
        }
    }
}

TEST(Oracle, HighPrecisionNextToTheSingularity) {
    for (const auto &family : families()) {
        std::vector<double> x{family.rho * (1 - 1e-9)};
        x.insert(x.end(), family.others.begin(), family.others.end());
        expect_within_error(family, x, 1024);
    }
}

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
                try {
                    oracle.evaluate(16);
                } catch (const InvalidValues &) {
                }
                continue;
            }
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

TEST(Oracle, DomainMessageNamesEveryVariable) {
    auto context = context_from(families()[4].document);
    Oracle oracle(context, parameters(context, {0.5, 3.0}));
    try {
        oracle.evaluate(4);
        FAIL() << "evaluated outside the domain";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(),
                  "The parameters z = 0.5, u = 3.0 lie outside the domain where the generating functions converge");
    }
}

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

TEST(Oracle, SequencesOfBoundedLengthAndLargeParameters) {
    // A finite class takes any parameter, also above 1: SEQ_{<=3}(z) at z = 10.
    auto context = context_from(R"({"variables": ["z"], "classes": {
        "S": {"type": "sequence", "children": ["z"], "constraint_upper": 3}}})");
    Oracle oracle(context, parameters(context, {10.0}));
    oracle.evaluate(16);
    EXPECT_EQ(oracle.class_value(context.class_symbols().front()), 1111.0);
}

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

TEST(Oracle, DifferencesAreNotEvaluated) {
    auto context = context_from(R"({"variables": ["z"], "classes": {
        "D": {"type": "difference", "children": [{"type": "sequence", "children": ["z"]}, "z"]}}})");
    EXPECT_EQ(abort_text_of([&] { Oracle oracle(context, parameters(context, {0.2})); }), "not implemented");
}

// B = z + z MSET(B, 2): the values at x^2 enter as invocation B_2.
const char *kUnorderedBinaryTrees = R"({"variables": ["z"], "classes": {
    "W": ["z", {"type": "product", "children": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})";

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
    auto rhs = oracle.evaluate_expression(z + z * (pow(wz, 2) + wz2) / number(2));
    ASSERT_TRUE(rhs.ok());
    ErrorFloat value = oracle.class_value_with_error(w);
    EXPECT_TRUE(arb_overlaps(rhs.value().raw(), value.raw()));
    EXPECT_LE(rhs.value().relative_error(), 1e-30);

    // 1/(1 - W(z)) propagates the error.
    auto quotient = oracle.evaluate_expression(number(1) / (number(1) - wz));
    ASSERT_TRUE(quotient.ok());
    EXPECT_NEAR(quotient.value().value_double(), 1 / (1 - value.value_double()), 1e-12);

    // The values at x^2 by power agree with the invocation.
    const auto &at_square = oracle.values_at_power(2, {0});
    EXPECT_TRUE(arb_overlaps(at_square.classes[0]->raw(), oracle.evaluate_expression(wz2).value().raw()));

    auto unknown = oracle.evaluate_expression(variable(make_variable("q")) + z);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "Variable q not in constant map or function map");
    EXPECT_EQ(abort_text_of([&] { oracle.evaluate_expression(call(w.symbol, {pow(z, 5)})); }), kMissingValueAbortText);
}

}  // namespace
}  // namespace tarnix
