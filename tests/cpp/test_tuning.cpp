// Singularities, mean sizes and tuning, against independent references.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "oracle/double_estimates.h"
#include "oracle/oracle.h"
#include "reference_values.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"
#include "tuning/decimal_digits.h"
#include "tuning/mean_sizes.h"
#include "tuning/singularity.h"
#include "tuning/tuner.h"

namespace tarnix {
namespace {

using testing::context_from;

const char *kPlaneTrees =
    R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
const char *kBinaryTrees = R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}})";
const char *kMotzkin = R"({"variables": ["z"], "classes": {"M": ["z", {"type": "product", "children": ["z", "M"]},
                                                         {"type": "product", "children": ["z", "M", "M"]}]}})";
const char *kUnorderedBinary = R"({"variables": ["z"], "classes": {"W": ["z", {"type": "product", "children":
                                  ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})";
// Rooted unordered trees, u marking the leaves: R = z u + z MSET(R, at least 1).
const char *kRootedByLeaves = R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
    "classes": {"R": ["leaf", {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"], "constraint_lower": 1}]}]}})";
const char *kLeaves = R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
    "classes": {"T": ["leaf", {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"], "constraint_lower": 1}]}]}})";

TEST(Singularity, ProvenToThirtyDigitsAgainstReferences) {
    struct Case {
        const char *name, *document;
        reference::Ball truth;
    };
    const Case cases[] = {
        {"plane trees", kPlaneTrees, reference::plane_trees_rho(256)},
        {"binary trees", kBinaryTrees, reference::binary_trees_rho(256)},
        {"Motzkin trees", kMotzkin, reference::motzkin_trees_rho(256)},
        {"unordered binary trees", kUnorderedBinary, reference::polya_tree_rho(reference::kUnorderedBinaryTrees, 256)},
    };
    for (const auto &c : cases) {
        Singularity rho = dominant_singularity(context_from(c.document), {1.0}, 30);
        ASSERT_TRUE(rho.finite) << c.name;
        EXPECT_GE(rho.digits, 30) << c.name << ": " << rho.rho.to_string();
        EXPECT_TRUE(arb_contains(rho.rho.raw(), c.truth.raw())) << c.name << ": " << rho.rho.to_string();
    }
}

TEST(Singularity, AlongADirectionAndForFiniteClasses) {
    // Leaf-marked plane trees along (z, u) = t(1, 2): the point is singular when z = t is the
    // singularity in z for u = 2t (the reference's closed form).
    SpecContext leaves = context_from(kLeaves);
    Singularity along = dominant_singularity(leaves, {1.0, 2.0}, 20);
    ASSERT_TRUE(along.finite);
    const double t = along.rho.value_double();
    reference::Ball at_u = reference::leaf_marked_plane_trees_rho(2 * t, 256);
    EXPECT_NEAR(arf_get_d(arb_midref(at_u.raw()), ARF_RND_NEAR), t, 1e-12);

    SpecContext finite = context_from(R"({"variables": ["z"], "classes": {"F": ["z", {"type": "product", "children": ["z", "z"]}]}})");
    EXPECT_FALSE(dominant_singularity(finite, {1.0}, 10).finite);
}

TEST(DecimalDigits, ExactlyTheDigitsTheIntervalFixes) {
    struct Case {
        const char *low, *high;
        unsigned digits;
        const char *text;  // nullptr: the interval is too wide
    };
    const Case cases[] = {
        {"0.25", "0.25", 17, "0.25000000000000000"},
        {"0.2499999999", "0.2500000001", 5, "0.25000"},
        // Both ends round to different digits, the midpoint's lie within one unit of both.
        {"0.2499999999", "0.2500000001", 1, "0.2"},
        {"0.49999999999", "0.50000000001", 10, "0.5000000000"},
        {"0.6180339887", "0.6180339888", 3, "0.618"},
        {"0.999999", "1.000001", 3, "1.00"},
        {"123.456", "123.457", 4, "123.5"},
        {"123456.7", "123456.8", 3, "1.23e+05"},
        {"123456.7", "123456.8", 6, "123457"},
        {"0.0000123456", "0.0000123457", 4, "1.235e-05"},
        {"0.000123456", "0.000123457", 4, "0.0001235"},
        {"3", "3", 1, "3"},
        // Too wide for the digits asked for.
        {"0.24", "0.26", 3, nullptr},
        {"0.61", "0.62", 2, nullptr},
    };
    for (const auto &c : cases) {
        Float low(256), high(256);
        mpfr_set_str(low.raw(), c.low, 10, MPFR_RNDD);
        mpfr_set_str(high.raw(), c.high, 10, MPFR_RNDU);
        const auto text = decimal_digits(low, high, c.digits);
        if (c.text) {
            ASSERT_TRUE(text) << c.low << " " << c.high << " " << c.digits;
            EXPECT_EQ(*text, c.text) << c.low << " " << c.high;
        } else {
            EXPECT_FALSE(text) << c.low << " " << c.high << ": " << *text;
        }
    }
}

TEST(MeanSizes, AgainstTheClosedFormOfPlaneTrees) {
    SpecContext context = context_from(kPlaneTrees);
    for (double x : {0.05, 0.2, 0.249, 0.25 * (1 - 1e-9)}) {
        std::unordered_map<Variable, Float> values;
        values.emplace(context.variables()[0], Float(53, x));
        Oracle oracle(context, ParameterValues<Float>(values));
        oracle.evaluate(16);
        // T = (1 - sqrt(1 - 4x)) / 2, x T'/T = x / (sqrt(1 - 4x) T).
        const double root = std::sqrt(1 - 4 * x), t = (1 - root) / 2;
        const double expected = x / (root * t);
        ErrorFloat mean = mean_sizes(oracle).front();
        EXPECT_NEAR(mean.value_double() / expected, 1.0, 1e-9) << x;
    }
}

TEST(MeanSizes, EstimatesInDoublesAgainstTheClosedFormOfPlaneTrees) {
    SpecContext context = context_from(kPlaneTrees);
    std::unordered_map<Variable, Float> start;
    start.emplace(context.variables()[0], Float(53, 0.1));
    Oracle oracle(context, ParameterValues<Float>(start));
    ASSERT_TRUE(estimates_in_doubles_apply(oracle.system()));
    std::vector<double> below;
    for (double x : {0.05, 0.2, 0.249, 0.25 * (1 - 1e-9)}) {
        // With s = sqrt(1 - 4x): E = (1 + s) / (2s) and Var = x dE/dx = x / s^3.
        const double s = std::sqrt(1 - 4 * x), mean = (1 + s) / (2 * s), variance = x / (s * s * s);
        for (bool warm : {false, true}) {
            auto estimate = estimate_in_doubles(oracle.system(), {x}, 0, {}, warm ? below : std::vector<double>{});
            ASSERT_TRUE(estimate) << x;
            const double estimated_mean = estimate->once[0] / estimate->values[0];
            // Doubles lose about as many digits as the mean has next to the singularity.
            EXPECT_NEAR(estimated_mean / mean, 1.0, 1e-14 * mean * mean) << x;
            EXPECT_NEAR((estimate->twice[0] / estimate->values[0] - estimated_mean * estimated_mean) / variance, 1.0,
                        1e-13 * mean * mean)
                << x;
            if (warm) below = estimate->values;
        }
    }
    // Beyond the singularity there is no estimate.
    EXPECT_FALSE(estimate_in_doubles(oracle.system(), {0.2501}, 0, {}));
    EXPECT_FALSE(estimate_in_doubles(oracle.system(), {0.3}, 0, {}, below));
}

// Estimates of classes called at powers and of Polya nodes follow the levels of the values: against
// the proven values, pointed once and twice, from small points to next to the singularity.
TEST(MeanSizes, EstimatesInDoublesOfCallsAtPowersAndPolyaNodes) {
    struct Case {
        const char *name, *document;
        std::vector<std::vector<double>> points;
    };
    const Case cases[] = {
        {"unordered binary trees", kUnorderedBinary, {{0.1}, {0.5}, {0.6345845}}},
        {"rooted trees by nodes and leaves", kRootedByLeaves, {{0.1, 0.5}, {0.3, 0.8}, {0.33, 0.9}}},
        // A multiset of a class with an object of size 0, and a cycle of trees.
        {"multisets of binary trees with empty leaves",
         R"({"variables": ["z"], "atoms": [{"key": "nil", "size": {}}],
             "classes": {"S": {"type": "multiset", "children": ["B"], "constraint_exact": 3},
                         "B": ["nil", {"type": "product", "children": ["z", "B", "B"]}]}})",
         {{0.05}, {0.2}}},
        {"cycles of plane trees",
         R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "children": ["T"]},
             "T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})",
         {{0.05}, {0.2}}},
    };
    for (const auto &c : cases) {
        SpecContext context = context_from(c.document);
        for (const auto &point : c.points) {
            std::unordered_map<Variable, Float> values;
            for (std::size_t i = 0; i < point.size(); ++i) values.emplace(context.variables()[i], Float(53, point[i]));
            Oracle oracle(context, ParameterValues<Float>(values));
            oracle.evaluate(20);
            ASSERT_TRUE(estimates_in_doubles_apply(oracle.system()));
            for (std::size_t v = 0; v < point.size(); ++v) {
                auto estimate = estimate_in_doubles(oracle.system(), point, v, {});
                ASSERT_TRUE(estimate) << c.name << " " << point[0];
                const Oracle::Pointed pointed = oracle.pointed_twice(v);
                const double value = oracle.class_value_with_error(oracle.system().classes().front().symbol).value_double();
                const double mean = pointed.once.front().value_double() / value;
                EXPECT_NEAR(estimate->values.front() / value, 1.0, 1e-12) << c.name << " " << point[0];
                EXPECT_NEAR(estimate->once.front() / estimate->values.front() / mean, 1.0, 1e-12 * mean * mean)
                    << c.name << " " << point[0];
                EXPECT_NEAR(estimate->twice.front() / pointed.twice.front().value_double(), 1.0, 1e-11 * mean * mean)
                    << c.name << " " << point[0];
            }
        }
    }
}

TEST(Tuning, OneTargetGivesItsMeanSize) {
    for (const char *document : {kPlaneTrees, kBinaryTrees, kUnorderedBinary}) {
        SpecContext context = context_from(document);
        for (double target : {2.0, 100.0, 1e4, 1e6}) {
            std::vector<double> x = tune(context, {target}, {1.0});
            std::unordered_map<Variable, Float> values;
            values.emplace(context.variables()[0], Float(53, x[0]));
            Oracle oracle(context, ParameterValues<Float>(values));
            oracle.evaluate(16);
            // Next to the singularity one unit in the last place of x moves a mean of 10^6 by about
            // 10^-4 of itself: the closest double is the answer.
            EXPECT_NEAR(mean_sizes(oracle).front().value_double() / target, 1.0, target > 1e5 ? 1e-3 : 1e-8)
                << document << " " << target;
        }
    }
}

// Mean numbers of nodes and leaves of leaf-marked plane trees T = z u + z T / (1 - T), from the
// closed form: T^2 - b T + z u = 0 with b = 1 - z + z u, T = (b - sqrt(b^2 - 4 z u)) / 2, and by
// implicit differentiation T_z = (T (1 - u) + u) / sqrt(.), T_u = z (1 - T) / sqrt(.).
std::pair<long double, long double> leaf_tree_means(long double z, long double u) {
    const long double b = 1 - z + z * u, root = std::sqrt(b * b - 4 * z * u), t = (b - root) / 2;
    return {z * (t * (1 - u) + u) / root / t, u * z * (1 - t) / root / t};
}

std::vector<double> tuned_parameters(const SpecContext &context, const std::vector<std::optional<double>> &targets) {
    return tune(context, targets, std::vector<double>(targets.size(), 1.0));
}

TEST(Tuning, NodesAndLeavesAgainstTheClosedForm) {
    SpecContext context = context_from(kLeaves);
    // Leaves a third, a half, a fifth of the nodes; at 10^6 next to the singular surface.
    const double shares[] = {1.0 / 3, 0.5, 0.2};
    for (double share : shares) {
        for (double n : {10.0, 1e3, 1e4, 1e6}) {
            const std::vector<double> x = tuned_parameters(context, {n, n * share});
            const auto [nodes, leaves] = leaf_tree_means(x[0], x[1]);
            // The floor: how far one unit in the last place of each parameter moves the means.
            auto moved = [&](double z, double u) {
                const auto [a, b] = leaf_tree_means(z, u);
                return std::max(std::fabs(a - nodes) / n, std::fabs(b - leaves) / (n * share));
            };
            const double floor =
                moved(std::nextafter(x[0], 1.0), x[1]) + moved(x[0], std::nextafter(x[1], 1.0));
            EXPECT_LE(std::fabs(nodes / n - 1), 2 * floor + 1e-10) << share << " " << n;
            EXPECT_LE(std::fabs(leaves / (n * share) - 1), 2 * floor + 1e-10) << share << " " << n;
        }
    }
    // As the size grows with leaves a third of the nodes, the parameters tend to the singular
    // point z = 4/9, u = 1/4.
    const std::vector<double> far = tuned_parameters(context, {1e6, 1e6 / 3});
    EXPECT_NEAR(far[0], 4.0 / 9, 1e-5);
    EXPECT_NEAR(far[1], 0.25, 1e-5);
}

// Rooted unordered trees by nodes and leaves (multisets: values at every power of the parameters).
// Both parameters tuned together, and the nodes alone for leaves at the u found, meet: two searches
// of different kinds; and the proven means at the answer are the targets.
TEST(Tuning, RootedTreesByNodesAndLeaves) {
    SpecContext context = context_from(kRootedByLeaves);
    for (double n : {30.0, 1e3, 1e5}) {
        for (double share : {1.0 / 3, 0.25}) {
            const std::vector<double> x = tuned_parameters(context, {n, n * share});
            const std::vector<double> alone = tune(context, {n, std::nullopt}, {1.0, x[1]});
            EXPECT_NEAR(alone[0] / x[0], 1.0, 1e-9) << n << " " << share;
            std::unordered_map<Variable, Float> values;
            values.emplace(context.variables()[0], Float(53, x[0]));
            values.emplace(context.variables()[1], Float(53, x[1]));
            Oracle oracle(context, ParameterValues<Float>(values));
            oracle.evaluate(20);
            const auto means = mean_sizes(oracle);
            const double tolerance = n > 1e4 ? 1e-6 : 1e-9;
            EXPECT_NEAR(means[0].value_double() / n, 1.0, tolerance) << n << " " << share;
            EXPECT_NEAR(means[1].value_double() / (n * share), 1.0, tolerance) << n << " " << share;
        }
    }
}

TEST(Tuning, TwoTargetsAndUnreachableOnes) {
    SpecContext context = context_from(kLeaves);
    std::vector<double> x = tune(context, {1000.0, 300.0}, {1.0, 1.0});
    std::unordered_map<Variable, Float> values;
    values.emplace(context.variables()[0], Float(53, x[0]));
    values.emplace(context.variables()[1], Float(53, x[1]));
    Oracle oracle(context, ParameterValues<Float>(values));
    oracle.evaluate(16);
    auto means = mean_sizes(oracle);
    EXPECT_NEAR(means[0].value_double(), 1000.0, 1e-3);
    EXPECT_NEAR(means[1].value_double(), 300.0, 1e-3);

    struct Case {
        std::vector<std::optional<double>> targets;
        const char *why;
    };
    // More leaves than nodes; a mean below the least size.
    const Case unreachable[] = {{{100.0, 200.0}, "no mix of parameters gives these proportions"},
                                {{0.5, std::nullopt}, "the target lies below the least mean size"}};
    for (const auto &c : unreachable) {
        try {
            tune(context, c.targets, {1.0, 1.0});
            ADD_FAILURE() << c.why;
        } catch (const InvalidValues &failure) {
            EXPECT_NE(failure.text().find(c.why), std::string::npos) << failure.text();
            EXPECT_EQ(failure.text().rfind("No parameters give objects of class T the mean sizes", 0), 0u);
        }
    }
    // Rooted trees with more leaves than nodes, or no leaf at all.
    SpecContext rooted = context_from(kRootedByLeaves);
    for (const std::vector<std::optional<double>> &targets :
         std::vector<std::vector<std::optional<double>>>{{100.0, 150.0}, {100.0, 1e-3}}) {
        try {
            tune(rooted, targets, {1.0, 1.0});
            ADD_FAILURE() << *targets[1];
        } catch (const InvalidValues &failure) {
            EXPECT_NE(failure.text().find("no mix of parameters gives these proportions"), std::string::npos)
                << failure.text();
        }
    }
    // Words on {a, b, c}, a counted by u and b by v, with more a's and b's than letters: on the way
    // a Newton system of the search turns singular (a result it stops on, not an abort).
    SpecContext words = context_from(R"({"variables": ["z", "u", "v"], "atoms": [{"key": "a", "size": {"z": 1, "u": 1}},
        {"key": "b", "size": {"z": 1, "v": 1}}, {"key": "c", "size": {"z": 1}}],
        "classes": {"W": {"type": "sequence", "children": [["a", "b", "c"]]}}})");
    try {
        tune(words, {100.0, 60.0, 60.0}, {1.0, 1.0, 1.0});
        ADD_FAILURE() << "u + v > z was tuned";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(), "No parameters give objects of class W the mean sizes z = 100, u = 60, v = 60: no mix "
                                  "of parameters gives these proportions");
    }
}

}  // namespace
}  // namespace tarnix
