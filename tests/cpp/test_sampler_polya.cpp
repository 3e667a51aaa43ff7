// Draws of multisets, cycles, power sets, diagonals and sequences with count constraints: the
// count laws against exact probabilities, the groups that keep traces canonical inside power
// sets, and the driver (replays across precision increases, no restarts of whole objects).
// The laws of the objects themselves are checked from Python (test_sampling_polya.py), where
// objects are rebuilt from their traces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "abort_text.h"
#include "sampler/count_table.h"
#include "sampler/sampler.h"
#include "sampler/trace_groups.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

constexpr long kPrecision = 128;

ErrorFloat ball(double value) { return ErrorFloat::exact(Float(kPrecision, value)); }

// Whether the certified bounds of boundary i contain x.
::testing::AssertionResult contains(const ChoiceTable &table, std::size_t i, double x) {
    const double low = table.cumulative_lower[i].to_double(MPFR_RNDD), high = table.cumulative_upper[i].to_double(MPFR_RNDU);
    // x is computed in doubles: allow its rounding.
    if (low <= x * (1 + 1e-14) && x * (1 - 1e-14) <= high) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "boundary " << i << ": " << x << " outside [" << low << ", " << high << "]";
}

// ---- count laws ---------------------------------------------------------------------------

TEST(CountTable, PoissonBoundariesHoldTheExactLaw) {
    const double lambda = 2.5;
    CountTable law(poisson_weights(ball(lambda), ErrorFloat::exact(Float(kPrecision, std::exp(-lambda)))), ball(1),
                   std::nullopt);
    // The first entries are there at once; more are computed when asked for, far beyond them.
    EXPECT_GE(law.table().size(), 1u);
    law.boundary(40, {});
    double term = std::exp(-lambda), cumulative = 0;
    for (std::size_t n = 0; n <= 40; ++n) {
        cumulative += term;
        EXPECT_TRUE(contains(law.table(), n, cumulative));
        term *= lambda / static_cast<double>(n + 1);
    }
    // The fixed-point lower ends never decrease; past 1 - 2^-64 the law saturates.
    for (std::size_t n = 1; n < law.table().size(); ++n)
        EXPECT_GE(law.table().fixed_point[n].below, law.table().fixed_point[n - 1].below);
    while (law.extensible()) law.extend({});
    EXPECT_FALSE(law.complete());
    EXPECT_EQ(law.table().fixed_point.back().below, ~std::uint64_t{0});
}

TEST(CountTable, FiniteLawsEndAtOneExactly) {
    // Weights 1, 2, 3 over their total 6.
    CountTable law([](std::uint64_t i, const ComputationHooks &) { return ball(static_cast<double>(i + 1)); }, ball(6),
                   3);
    ASSERT_TRUE(law.complete());
    EXPECT_TRUE(contains(law.table(), 0, 1.0 / 6));
    EXPECT_TRUE(contains(law.table(), 1, 0.5));
    EXPECT_TRUE(law.table().cumulative_lower[2] == 1.0 && law.table().cumulative_upper[2] == 1.0);
    EXPECT_FALSE(law.extensible());
}

TEST(CountTable, WeightsZeroInTheMiddleDoNotEndTheLaw) {
    // 1/2, 0, 0, 1/4, 1/8, ...: boundaries that stand still for a while, then rise again.
    CountTable law(
        [](std::uint64_t i, const ComputationHooks &) {
            if (i == 1 || i == 2) return ErrorFloat(kPrecision);
            return ball(std::ldexp(1.0, -static_cast<int>(i == 0 ? 1 : i - 1)));
        },
        ball(1), std::nullopt);
    law.boundary(10, {});
    EXPECT_TRUE(contains(law.table(), 2, 0.5));
    EXPECT_TRUE(contains(law.table(), 3, 0.75));
    EXPECT_TRUE(contains(law.table(), 10, 1 - std::ldexp(1.0, -9)));
    EXPECT_TRUE(law.extensible());
}

TEST(CountTable, LogarithmicAndPositivePoissonWeights) {
    // a^k / k sums to log(1 / (1 - a)); lambda^n / n! from n = 1 sums to e^lambda - 1.
    const double a = 0.6, lambda = 0.7;
    CountTable logarithmic(logarithmic_weights(ball(a)), ball_log_inverse_complement(ball(a)), std::nullopt);
    CountTable positive(positive_poisson_weights(ball(lambda)), exp(ball(lambda)) - ball(1), std::nullopt);
    logarithmic.boundary(20, {});
    positive.boundary(20, {});
    double log_sum = 0, power = 1, poisson_sum = 0, term = 1;
    for (std::size_t i = 0; i <= 20; ++i) {
        power *= a;
        log_sum += power / static_cast<double>(i + 1);
        term *= lambda / static_cast<double>(i + 1);
        poisson_sum += term;
        EXPECT_TRUE(contains(logarithmic.table(), i, log_sum / -std::log1p(-a)));
        EXPECT_TRUE(contains(positive.table(), i, poisson_sum / std::expm1(lambda)));
    }
}

// ---- groups of components inside power sets -----------------------------------------------

struct GroupCase {
    const char *name;
    GroupKind kind;
    Trace trace;                     // entries before the group, then its components
    std::size_t start;               // where the components begin
    std::vector<std::size_t> begins;  // where each component begins
    std::vector<std::uint64_t> sizes;  // the size when each component begins, then at the end
    bool closes;
    Trace closed;
    std::uint64_t size;  // after closing
};

TEST(TraceGroups, ComponentsAreOrderedKeptOrDrawnAgain) {
    const GroupCase cases[] = {
        {"a multiset sorts its components", GroupKind::Sorted, {9, 3, 1, 2, 1, 0}, 1, {1, 3, 4}, {0, 2, 3, 5}, true,
         {9, 1, 0, 2, 3, 1}, 5},
        {"a cycle turns to its least rotation", GroupKind::Rotated, {2, 0, 1}, 0, {0, 1, 2}, {0, 1, 2, 3}, true,
         {0, 1, 2}, 3},
        {"a cycle of equal prefixes", GroupKind::Rotated, {1, 1, 0, 1, 0, 0}, 0, {0, 2, 4}, {0, 2, 4, 6}, true,
         {0, 0, 1, 1, 0, 1}, 6},
        // Components [3], [1, 2], [1, 1], [2]: the least of the rotations in reverse order is
        // [1, 1], [1, 2], [3], [2]; in order it would start [1, 1], [2], ...
        {"a reflection where it is least", GroupKind::Reflected, {7, 3, 1, 2, 1, 1, 2}, 1, {1, 2, 4, 6},
         {0, 1, 3, 5, 6}, true, {7, 1, 1, 1, 2, 3, 2}, 6},
        {"a rotation where it is least", GroupKind::Reflected, {2, 0, 1}, 0, {0, 1, 2}, {0, 1, 2, 3}, true,
         {0, 1, 2}, 3},
        // Components 5, 3, 5, 5, 3, 7 (each of its own size): 5 three times and 7 once are kept, 3
        // twice is not; the count entry before them becomes 2.
        {"a power set keeps odd multiplicities", GroupKind::OddKept, {0, 5, 3, 5, 5, 3, 7}, 1, {1, 2, 3, 4, 5, 6},
         {0, 5, 8, 13, 18, 21, 28}, true, {2, 5, 7}, 12},
        {"a power set keeps nothing of pairs", GroupKind::OddKept, {0, 4, 4}, 1, {1, 2}, {1, 5, 9}, true, {0}, 1},
        {"distinct components are sorted", GroupKind::Distinct, {6, 4, 2}, 1, {1, 2}, {0, 4, 6}, true, {6, 2, 4}, 6},
        {"equal components are drawn again", GroupKind::Distinct, {6, 4, 2, 4}, 1, {1, 2, 3}, {0, 4, 6, 10}, false,
         {6}, 0},
    };
    for (const auto &c : cases) {
        TraceGroups groups(1);
        Trace trace(c.trace.begin(), c.trace.begin() + static_cast<std::ptrdiff_t>(c.start));
        std::vector<std::uint64_t> sizes{c.sizes.front()};
        groups.open(c.kind, trace.size(), sizes);
        for (std::size_t i = 0; i < c.begins.size(); ++i) {
            sizes[0] = c.sizes[i];
            groups.component_starts(trace.size(), sizes);
            const std::size_t end = i + 1 < c.begins.size() ? c.begins[i + 1] : c.trace.size();
            trace.insert(trace.end(), c.trace.begin() + static_cast<std::ptrdiff_t>(c.begins[i]),
                         c.trace.begin() + static_cast<std::ptrdiff_t>(end));
        }
        sizes[0] = c.sizes.back();
        EXPECT_EQ(groups.close(trace, sizes), c.closes) << c.name;
        EXPECT_EQ(trace, c.closed) << c.name;
        EXPECT_EQ(sizes[0], c.size) << c.name;
        EXPECT_EQ(groups.empty(), c.closes) << c.name;
    }
}

TEST(TraceGroups, RepeatedBlocksRepeatTheirComponents) {
    // A multiset whose block of one component [3, 1] (size 2) stands twice, after a component [0].
    TraceGroups groups(1);
    Trace trace;
    std::vector<std::uint64_t> sizes{0};
    groups.open(GroupKind::Sorted, 0, sizes);
    groups.component_starts(0, sizes);
    trace = {3, 1};
    sizes = {2};
    const std::size_t first = groups.boundary_count();
    groups.component_starts(2, sizes);
    trace.insert(trace.end(), {2, 1});
    const std::uint64_t grown[] = {3};
    trace.insert(trace.end(), {2, 1});  // the copy
    sizes = {8};
    groups.block_repeated(first, 2, grown, 2);
    EXPECT_EQ(groups.boundary_count(), 3u);
    ASSERT_TRUE(groups.close(trace, sizes));
    EXPECT_EQ(trace, (Trace{2, 1, 2, 1, 3, 1}));
}

// ---- the driver ---------------------------------------------------------------------------

const char *const kRootedTrees =
    R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})";

TEST(SamplerPolya, PrecisionIncreasesReplayTheSameObjects) {
    // Started coarse, the sampler raises its precision when a choice is too close to call and
    // draws the same object again from the log of its decisions (count entries, copies and
    // removed components make the trace no log of them); a sampler started fine draws the same
    // objects from the same seed.
    struct Case {
        const char *name, *document;
        double z;
        std::uint32_t low, high;
    };
    const Case cases[] = {
        {"rooted trees", kRootedTrees, 0.338, 20, 300},
        {"forests of distinct rooted trees", R"({"variables": ["z"], "classes": {"F": {"type": "powerset", "children": ["R"]},
             "R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})",
         0.335, 20, 300},
        {"sets of necklaces", R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}],
             "classes": {"S": {"type": "powerset", "children": ["N"]}, "N": {"type": "cycle", "children": [["a", "b"]]}}})",
         0.45, 10, 100},
        {"trees of at least two children", R"({"variables": ["z"], "classes": {"S": ["z", {"type": "product", "children":
             ["z", {"type": "multiset", "children": ["S"], "constraint_lower": 2}]}]}})",
         0.28, 5, 300},
        {"forests of 1 to 40 trees", R"({"variables": ["z"], "classes": {"M": {"type": "multiset", "children": ["R"],
             "constraint_lower": 1, "constraint_upper": 40}, "R": {"type": "product", "children": ["z", {"type": "multiset",
             "children": ["R"]}]}}})",
         0.335, 10, 40},
    };
    for (const auto &c : cases) {
        auto context = context_from(c.document);
        Sampler coarse(context, parameters(context, {c.z}), nullptr, {}, SamplerOptions::at_precision(4));
        Sampler fine(context, parameters(context, {c.z}), nullptr, {}, SamplerOptions::at_precision(64));
        auto a = coarse.sample(1000, {c.low}, {c.high}, {}, 1);
        auto b = fine.sample(1000, {c.low}, {c.high}, {}, 1);
        EXPECT_GE(coarse.statistics().precision_increases, 1u) << c.name << ": no increase, pick another seed";
        EXPECT_EQ(fine.statistics().precision_increases, 0u) << c.name;
        EXPECT_TRUE(a == b) << c.name;
    }
}

TEST(SamplerPolya, CountsFirstNeverRestartObjects) {
    // Without a window every attempt is accepted: nodes of at least two children, power sets of
    // exactly three components (drawn again in place when two are equal) and cycles of at least
    // three components never throw a whole object away.
    const char *documents[] = {
        R"({"variables": ["z"], "classes": {"S": ["z", {"type": "product", "children": ["z", {"type": "multiset",
            "children": ["S"], "constraint_lower": 2}]}]}})",
        R"({"variables": ["z"], "classes": {"P": {"type": "product", "children": ["z", {"type": "powerset",
            "children": [{"type": "sequence", "children": ["z"], "constraint_lower": 1}], "constraint_exact": 3}]}}})",
        R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "children": [{"type": "sequence", "children": ["z"],
            "constraint_lower": 1}], "constraint_lower": 3}}})",
    };
    for (const char *document : documents) {
        auto context = context_from(document);
        Sampler sampler(context, parameters(context, {0.3}), nullptr, {}, SamplerOptions::at_precision(64));
        EXPECT_EQ(sampler.sample(2000, {0u}, {std::nullopt}, {}, 3).size(), 2000u);
        EXPECT_EQ(sampler.statistics().attempts, 2000u) << document;
    }
}

TEST(SamplerPolya, PowerSetsCountOnlyWhatTheyKeepAgainstTheWindow) {
    // Power sets of parts at z = 0.6 draw components that are dropped again (pairs); every
    // object of the window [3, 3] is {3} or {1, 2}, whatever was drawn on the way.
    auto context = context_from(R"({"variables": ["z"], "classes": {"D": {"type": "powerset", "children":
        [{"type": "sequence", "children": ["z"], "constraint_lower": 1}]}}})");
    Sampler sampler(context, parameters(context, {0.6}), nullptr, {}, SamplerOptions::at_precision(16));
    std::map<Trace, int> seen;
    for (const auto &trace : sampler.sample(20000, {3u}, {3u}, {}, 8)) ++seen[trace];
    // The count, then the parts (a part is its length), in increasing order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.begin()->first, (Trace{1, 3}));
    EXPECT_EQ(seen.rbegin()->first, (Trace{2, 1, 2}));
    // Equally likely: 10000 each, 5 standard deviations. (Counting the dropped components against
    // the window would make {3} about 4 % rarer: 6 standard deviations.)
    EXPECT_NEAR(seen.begin()->second, 10000, 5 * std::sqrt(5000.0));
}

}  // namespace
}  // namespace tarnix
