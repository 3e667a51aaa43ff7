// Windows above the mean size drawn at a parameter nearer them: which classes are tilted, the
// exact probability of keeping an object, and the law of the sizes drawn (that at the parameter
// asked for).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "sampler/random_bits.h"
#include "sampler/sampler.h"
#include "sampler/tilted_parameter.h"
#include "spec_fixtures.h"

using namespace tarnix;
using tarnix::testing::context_from;
using tarnix::testing::parameters;

namespace {

const char *kBinaryTrees = R"({"variables": ["z"], "atoms": [{"key": "e", "size": {"z": 0}}],
    "classes": {"B": ["e", {"type": "product", "children": ["B", "B", "z"]}]}})";

}  // namespace

TEST(TiltedParameter, OnlySquareRootSingularitiesOfOneVariable) {
    struct Case {
        const char *name, *document;
        double x;
        std::uint64_t low;
        bool tilted;
    };
    const Case cases[] = {
        {"binary trees far below the window", kBinaryTrees, 0.25 * (1 - 10.0 / 1000), 900, true},
        {"binary trees close enough to rho", kBinaryTrees, 0.25 * (1 - 0.1 / 1000), 900, false},
        {"binary trees, no low end", kBinaryTrees, 0.2, 0, false},
        {"plane trees", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z",
             {"type": "sequence", "children": ["T"]}]}}})", 0.2, 100, true},
        {"rooted trees", R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z",
             {"type": "multiset", "children": ["R"]}]}}})", 0.3, 100, true},
        {"words (a pole)", R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"]}}})", 0.5, 100,
         false},
        {"finitely many objects", R"({"variables": ["z"], "classes": {"P": {"type": "product", "children": ["z", "z"]}}})",
         0.5, 2, false},
        {"two variables", R"({"variables": ["z", "u"], "classes": {"B": ["u", {"type": "product", "children": ["B", "B", "z"]}]}})",
         0.2, 100, false},
    };
    for (const auto &c : cases) {
        auto context = context_from(c.document);
        const auto tilted = tilted_parameter(context, Float(53, c.x), c.low);
        EXPECT_EQ(tilted.has_value(), c.tilted) << c.name;
        if (tilted) {
            EXPECT_GT(tilted->to_double(), c.x) << c.name;
        }
    }
}

TEST(TiltedParameter, KeepsWithProbabilityOfThePowerOfTheRatio) {
    // (x/x')^m for a few ratios and powers, counted over 400000 draws each: a correct rule
    // leaves the count within 5.5 standard deviations but once in ten million runs.
    struct Case {
        double x, tilted;
        std::uint64_t excess;
    };
    const Case cases[] = {{0.3, 0.4, 3}, {0.2499, 0.25, 1000}, {0.1, 0.1000001, 1}, {0.5, 0.75, 0}};
    RandomBits bits(3);
    for (const auto &c : cases) {
        const Float x(53, c.x), tilted(53, c.tilted);
        const double p = std::pow(c.x / c.tilted, static_cast<double>(c.excess));
        constexpr int kDraws = 400000;
        int kept = 0;
        for (int i = 0; i < kDraws; ++i) kept += kept_after_tilt(x, tilted, c.excess, bits);
        const double sd = std::sqrt(kDraws * p * (1 - p));
        EXPECT_LE(std::abs(kept - kDraws * p), 5.5 * sd + 1e-9) << c.x << " " << c.tilted << " " << c.excess;
    }
}

TEST(TiltedParameter, SizesKeepTheLawAtTheParameterAskedFor) {
    // Binary trees by internal nodes at x = rho (1 - 10/40), window [36, 44]: drawn at x' nearer
    // rho, the sizes must follow C_k x^k (Catalan numbers), not C_k x'^k. Chi-square over the 9
    // sizes (8 degrees of freedom): above 42.7 once in a million runs of a correct sampler; the
    // law at x' lies far beyond.
    auto context = context_from(kBinaryTrees);
    const double x = 0.25 * (1 - 10.0 / 40);
    ASSERT_TRUE(tilted_parameter(context, Float(53, x), 36).has_value());
    Sampler sampler(context, parameters(context, {x}), nullptr);
    constexpr int kObjects = 20000;
    auto traces = sampler.sample(kObjects, {36u}, {44u}, {}, 5);
    ASSERT_EQ(traces.size(), static_cast<std::size_t>(kObjects));
    EXPECT_GT(sampler.statistics().tilted_objects, kObjects - 10u);  // all but the first few
    std::map<std::uint64_t, int> counts;
    for (const auto &trace : traces) {
        std::uint64_t internal = 0;
        for (std::uint64_t entry : trace) internal += entry == 1;
        ++counts[internal];
    }
    // Weights C_k x^k in logarithms (C_k = (2k)! / (k! (k+1)!)).
    std::vector<double> weights;
    double total = 0;
    for (int k = 36; k <= 44; ++k) {
        const double log_weight = std::lgamma(2.0 * k + 1) - std::lgamma(k + 1.0) - std::lgamma(k + 2.0) + k * std::log(x);
        weights.push_back(std::exp(log_weight - 60));
        total += weights.back();
    }
    double chi_square = 0;
    for (int k = 36; k <= 44; ++k) {
        const double expected = kObjects * weights[k - 36] / total;
        const double observed = counts.count(k) ? counts[k] : 0;
        chi_square += (observed - expected) * (observed - expected) / expected;
    }
    EXPECT_LT(chi_square, 42.7);
    std::uint64_t outside = 0;
    for (const auto &[size, count] : counts) outside += size < 36 || size > 44 ? count : 0;
    EXPECT_EQ(outside, 0u);
}

TEST(TiltedParameter, OneStreamGivesTheSameObjectsInOneCallOrSeveral) {
    // The switch to the tilted parameter happens at the same attempt of the stream whether the
    // objects are asked for at once or in pieces.
    auto context = context_from(kBinaryTrees);
    const double x = 0.25 * (1 - 10.0 / 40);
    Sampler whole(context, parameters(context, {x}), nullptr), pieces(context, parameters(context, {x}), nullptr);
    RandomBits whole_bits(21), piece_bits(21);
    auto expected = whole.sample(300, {36u}, {44u}, {}, whole_bits);
    std::vector<Trace> drawn;
    for (std::uint64_t amount : {1u, 99u, 0u, 200u}) {
        auto part = pieces.sample(amount, {36u}, {44u}, {}, piece_bits);
        drawn.insert(drawn.end(), part.begin(), part.end());
    }
    EXPECT_GT(pieces.statistics().tilted_objects, 0u);
    EXPECT_EQ(drawn, expected);
}
