// The sampler: trace order, windows, exact laws (statistically), precision increases.
//
// Statistical checks use thresholds that a correct sampler exceeds with probability below 1e-6
// (chi-square quantiles at 1 - 1e-6, or 5 standard deviations); the seeds are fixed, so every run
// draws the same objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "abort_text.h"
#include "sampler/sampler.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

// A sampler with its diagnostic lines collected.
struct Fixture {
    Fixture(const std::string &document, const std::vector<double> &values, std::uint32_t precision = 4)
        : context(context_from(document)),
          sampler(context, parameters(context, values), [this](const std::string &text) { output += text; }, {},
                  SamplerOptions::at_precision(precision)) {}

    std::vector<Trace> draw(std::uint64_t amount, const Window &lower, const Window &upper, std::uint64_t seed = 1) {
        return sampler.sample(amount, lower, upper, {}, seed);
    }

    SpecContext context;
    std::string output;
    Sampler sampler;
};

const Window kNone{std::nullopt};
const Window kZero{0u};

// Chi-square statistic of counts against probabilities (which sum to 1).
double chi_square(const std::vector<double> &counts, const std::vector<double> &probabilities) {
    double total = 0;
    for (double c : counts) total += c;
    double statistic = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        double expected = total * probabilities[i];
        statistic += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    return statistic;
}

// ---- trace order and windows --------------------------------------------------------------

TEST(Sampler, ProductOfUnionsListsTheLastUnionFirst) {
    // Product(Union(a, b), Union(c, d)) with sizes a 1, b 2, c 3, d 5: each size pins the choices.
    Fixture f(R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 2}},
                  {"key": "c", "size": {"z": 3}}, {"key": "d", "size": {"z": 5}}],
                  "classes": {"P": {"type": "product", "children": [["a", "b"], ["c", "d"]]}}})",
              {0.5});
    struct Case {
        std::uint32_t size;
        Trace trace;  // the choice in Union(c, d) first, then in Union(a, b)
    };
    for (const Case &c : {Case{4, {0, 0}}, Case{5, {0, 1}}, Case{6, {1, 0}}, Case{7, {1, 1}}}) {
        for (const auto &trace : f.draw(20, {c.size}, {c.size})) EXPECT_EQ(trace, c.trace) << "size " << c.size;
    }
}

TEST(Sampler, WordsOfOneLetterInAWindowOfOneSize) {
    // C = Union(z, Product(z, C)): a run of 1s ended by a 0, as long as the word.
    Fixture f(R"({"variables": ["z"], "classes": {"C": ["z", {"type": "product", "children": ["z", "C"]}]}})", {0.9});
    for (std::uint32_t n : {1u, 2u, 7u, 15u}) {
        Trace expected(n - 1, 1);
        expected.push_back(0);
        for (const auto &trace : f.draw(10, {n}, {n})) EXPECT_EQ(trace, expected);
    }
    for (const auto &trace : f.draw(200, kZero, kNone)) {
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), 0u);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), 0u), 1);
    }
}

TEST(Sampler, AmountsAndWindowLengths) {
    Fixture f(R"({"variables": ["z"], "classes": {"C": ["z", {"type": "product", "children": ["z", "C"]}]}})", {0.5});
    EXPECT_TRUE(f.draw(0, kZero, kNone).empty());
    EXPECT_EQ(f.draw(1, kZero, kNone).size(), 1u);
    // Wrong lengths fail before anything is drawn, also for no object.
    auto length_error = [&](Window lower, Window upper) {
        try {
            f.draw(0, lower, upper);
        } catch (const InvalidValues &failure) {
            return failure.text();
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(length_error({0u, 0u}, {std::nullopt, std::nullopt}),
              "lower_bounds has 2 entries for the 1 variable (z): give one bound (or None) per variable, in that order");
    EXPECT_EQ(length_error(kZero, {}),
              "upper_bounds has 0 entries for the 1 variable (z): give one bound (or None) per variable, in that order");
    // A missing lower bound is the missing-value abort when an attempt ends.
    EXPECT_EQ(abort_text_of([&] { f.draw(1, kNone, kNone); }), kMissingValueAbortText);
}

TEST(Sampler, WindowsThatNoObjectMeetsAreRefusedBeforeAnyAttempt) {
    // Even sizes only: 2, 4, 6, ...
    Fixture even(R"({"variables": ["z"], "classes": {"E": [{"type": "product", "children": ["z", "z"]},
                     {"type": "product", "children": ["z", "z", "E"]}]}})",
                 {0.5});
    struct Case {
        Window lower, upper;
        const char *window;
    };
    const Case refused[] = {
        {{3u}, {3u}, "z = 3..3"},          // excluded by the counts
        {{0u}, {1u}, "z = 0..1"},          // below the least size
        {{5u}, {4u}, "z = 5..4"},          // empty
        {{2001u}, {2001u}, "z = 2001..2001"},  // beyond the counted sizes, by their period
        {{3001u}, {3001u}, "z = 3001..3001"},
    };
    for (const auto &c : refused) {
        try {
            even.draw(1, c.lower, c.upper);
            ADD_FAILURE() << c.window << " was sampled";
        } catch (const InvalidValues &failure) {
            EXPECT_EQ(failure.text(), std::string("No object of class E has its size in the window ") + c.window);
        }
    }
    EXPECT_EQ(even.sampler.statistics().attempts, 0u);
    for (const auto &trace : even.draw(5, {4u}, {4u})) EXPECT_EQ(trace, (Trace{1, 0}));

    // A finite class: nothing above its greatest size.
    Fixture finite(R"({"variables": ["z"], "classes": {"F": ["z", {"type": "product", "children": ["z", "z"]}]}})", {1.5});
    EXPECT_THROW(finite.draw(1, {3u}, kNone), InvalidValues);
    EXPECT_EQ(finite.draw(3, {2u}, kNone).size(), 3u);
}

// T = z + z T + z U with U = u + U: U has infinitely many objects of size u = 1, so nothing is
// counted, but at u = 0 it vanishes and T = z + z T is sampled. The window check then rests on the
// size bounds alone.
TEST(Sampler, WindowsOfAClassWithoutCountsAreCheckedByTheirBounds) {
    Fixture f(R"({"variables": ["z", "u"], "classes": {"T": ["z", {"type": "product", "children": ["z", "T"]},
                  {"type": "product", "children": ["z", "U"]}], "U": ["u", "U"]}})",
              {0.5, 0.0});
    const Trace three{1, 1, 0};  // z T, z T, z
    for (const auto &trace : f.draw(5, {3u, 0u}, {3u, 0u})) EXPECT_EQ(trace, three);
    try {
        f.draw(1, {0u, 0u}, {0u, 0u});
        ADD_FAILURE() << "a window below the least size was sampled";
    } catch (const InvalidValues &failure) {
        EXPECT_EQ(failure.text(), "No object of class T has its size in the window z = 0..0, u = 0..0");
    }
}

// ---- exact laws ---------------------------------------------------------------------------

TEST(Sampler, UnionFrequenciesFollowTheValues) {
    // Union(x, y) at x = 0.3, y = 0.7: the first child with probability 0.3 exactly.
    Fixture f(R"({"variables": ["x", "y"], "classes": {"U": ["x", "y"]}})", {0.3, 0.7});
    const std::size_t n = 200000;
    auto traces = f.draw(n, {0u, 0u}, {std::nullopt, std::nullopt}, 7);
    double first = 0;
    for (const auto &t : traces) first += t.at(0) == 0;
    const double sigma = std::sqrt(0.3 * 0.7 / n);
    EXPECT_NEAR(first / n, 0.3, 5 * sigma);
}

// The 14 plane trees with 5 nodes come out equally often.
TEST(Sampler, PlaneTreesOfOneSizeAreUniform) {
    Fixture f(R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})",
              {0.24});
    std::map<Trace, double> counts;
    for (const auto &t : f.draw(28000, {5u}, {5u}, 11)) counts[t] += 1;
    ASSERT_EQ(counts.size(), 14u);
    std::vector<double> observed;
    for (const auto &[trace, count] : counts) observed.push_back(count);
    EXPECT_LT(chi_square(observed, std::vector<double>(14, 1.0 / 14)), 52.75);  // 13 degrees of freedom
}

// Unordered binary trees W = z + z MSET(W, 2), read from a trace: a canonical text per tree.
std::string unordered_tree(const Trace &trace, std::size_t &at) {
    if (trace.at(at++) == 0) return "z";
    std::string left = unordered_tree(trace, at), right = unordered_tree(trace, at);
    if (right < left) std::swap(left, right);
    return "(" + left + "," + right + ")";
}

TEST(Sampler, MultisetsOfTwoFollowTheUnlabelledLaw) {
    // Seven nodes: a root over two 3-node trees, or over a leaf and the 5-node tree. Drawing the
    // two components independently would give the second 4 times as often as the first.
    Fixture f(R"({"variables": ["z"], "classes": {"W": ["z", {"type": "product", "children":
                  ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})",
              {0.5});
    std::map<std::string, double> counts;
    for (const auto &t : f.draw(20000, {7u}, {7u}, 3)) {
        std::size_t at = 0;
        counts[unordered_tree(t, at)] += 1;
        EXPECT_EQ(at, t.size());
    }
    ASSERT_EQ(counts.size(), 2u);
    std::vector<double> observed;
    for (const auto &[tree, count] : counts) observed.push_back(count);
    EXPECT_LT(chi_square(observed, {0.5, 0.5}), 23.93);
}

TEST(Sampler, CyclesOfThreeBeadsAreUniformNecklaces) {
    // CYC(3) of two colours: 4 necklaces, 1/4 each (independent beads: 1/8, 3/8, 3/8, 1/8).
    Fixture f(R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}, {"key": "b", "size": {"z": 1}}],
                  "classes": {"N": {"type": "cycle", "children": [["a", "b"]], "constraint_exact": 3}}})",
              {0.4});
    std::map<Trace, double> counts;
    for (auto t : f.draw(20000, kZero, kNone, 5)) {
        ASSERT_EQ(t.size(), 3u);
        // The necklace: the least rotation.
        Trace least = t;
        for (int r = 0; r < 3; ++r) {
            std::rotate(t.begin(), t.begin() + 1, t.end());
            least = std::min(least, t);
        }
        counts[least] += 1;
    }
    ASSERT_EQ(counts.size(), 4u);
    std::vector<double> observed;
    for (const auto &[necklace, count] : counts) observed.push_back(count);
    EXPECT_LT(chi_square(observed, std::vector<double>(4, 0.25)), 30.66);
}

TEST(Sampler, DiagonalsRepeatOneObject) {
    // Diagonal(T, 2): two copies of one plane tree, the same trace twice.
    Fixture f(R"({"variables": ["z"], "classes": {"D": {"type": "diagonal", "children": ["T"], "constraint_exact": 2},
                  "T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})",
              {0.2});
    for (const auto &t : f.draw(500, kZero, kNone, 9)) {
        ASSERT_EQ(t.size() % 2, 0u);
        EXPECT_TRUE(std::equal(t.begin(), t.begin() + t.size() / 2, t.begin() + t.size() / 2));
    }
}

TEST(Sampler, LongSequencesFollowTheGeometricLaw) {
    // SEQ(z) at z = 0.999: lengths by inversion, P(length >= k) = 0.999^k.
    Fixture f(R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"]}}})", {0.999});
    const std::size_t n = 100000;
    std::vector<double> at_least(4, 0);
    const std::uint64_t thresholds[] = {1, 500, 1000, 3000};
    for (const auto &t : f.draw(n, kZero, kNone, 13))
        for (int i = 0; i < 4; ++i) at_least[i] += t.at(0) >= thresholds[i];
    for (int i = 0; i < 4; ++i) {
        double p = std::pow(0.999, static_cast<double>(thresholds[i]));
        EXPECT_NEAR(at_least[i] / n, p, 5 * std::sqrt(p * (1 - p) / n)) << thresholds[i];
    }
}

// ---- precision increases ------------------------------------------------------------------

TEST(Sampler, PrecisionIncreasesReplayTheSameObject) {
    // Started coarse, the sampler raises its precision when a choice is too close to call and
    // draws the same object again; the objects are those of a sampler started fine, seed for seed.
    const char *document =
        R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
    Fixture coarse(document, {0.2499}, 4), fine(document, {0.2499}, 64);
    auto a = coarse.draw(3000, {50u}, {200u}, 21);
    auto b = fine.draw(3000, {50u}, {200u}, 21);
    ASSERT_GE(coarse.sampler.statistics().precision_increases, 1u) << "no increase: pick another seed";
    EXPECT_EQ(fine.sampler.statistics().precision_increases, 0u);
    EXPECT_EQ(a, b);
    EXPECT_GT(coarse.sampler.precision(), 4u);
    // The five lines of an increase, in order.
    const std::string lines[] = {"Precision needs to be increased\n", "Initial random number: ",
                                 "Increased oracle precision 8. Re-compiling\n", "Re-compiled sampler\n",
                                 "Precision increased to 8\n"};
    std::size_t at = 0;
    for (const auto &line : lines) {
        at = coarse.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
}

TEST(Sampler, CallsSharingAGeneratorContinueOneStream) {
    // Objects asked for in pieces from one seeded generator are those of a single call with the
    // seed, across a precision increase in the middle.
    const char *document =
        R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
    Fixture whole(document, {0.2499}), pieces(document, {0.2499});
    auto expected = whole.draw(3000, {50u}, {200u}, 21);
    RandomBits bits(21);
    std::vector<Trace> drawn;
    for (std::uint64_t amount : {1u, 999u, 0u, 2000u}) {
        auto part = pieces.sampler.sample(amount, {50u}, {200u}, {}, bits);
        ASSERT_EQ(part.size(), amount);
        drawn.insert(drawn.end(), part.begin(), part.end());
    }
    EXPECT_GE(pieces.sampler.statistics().precision_increases, 1u);
    EXPECT_EQ(drawn, expected);
}

TEST(Sampler, AChildValueRoundedUpTo1RaisesThePrecision) {
    // S = SEQ(B), B = z + z^2 at z = 0.6180339, 9e-8 below the singularity: B = 1 - 2e-7 is handed
    // out at precision number 4 as a ball that reaches 1. The sampler raises the precision before
    // building the sequence's table, then draws what a sampler started fine draws.
    const char *document = R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["B"]},
                               "B": ["z", {"type": "product", "children": ["z", "z"]}]}})";
    Fixture coarse(document, {0.6180339}, 4), fine(document, {0.6180339}, 64);
    EXPECT_GT(coarse.sampler.precision(), 4u);
    EXPECT_NE(coarse.output.find("Increased oracle precision 8. Re-compiling\n"), std::string::npos);
    // Objects of millions of atoms (a window would reject almost all of them).
    auto a = coarse.draw(2, kZero, kNone, 5);
    EXPECT_EQ(a, fine.draw(2, kZero, kNone, 5));
    for (const auto &trace : a) {
        // The length, then one choice per component: 0 for z, 1 for z^2.
        ASSERT_EQ(trace.size(), trace.at(0) + 1);
        EXPECT_TRUE(std::all_of(trace.begin() + 1, trace.end(), [](std::uint64_t c) { return c <= 1; }));
    }
}

TEST(Sampler, TwoSamplersAreIndependent) {
    const char *document =
        R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"]}]}}})";
    Fixture one(document, {0.2499}), other(document, {0.2499});
    one.draw(3000, {50u}, {200u}, 21);
    EXPECT_GT(one.sampler.precision(), 4u);
    EXPECT_EQ(other.sampler.precision(), 4u);
}

TEST(Sampler, InterruptedSamplingLeavesTheSamplerUsable) {
    Fixture f(R"({"variables": ["z"], "classes": {"C": ["z", {"type": "product", "children": ["z", "C"]}]}})", {0.5});
    struct Interrupt {};
    int polls = 0;
    ComputationHooks hooks;
    hooks.check_interrupt = [&] {
        if (++polls == 3) throw Interrupt{};
    };
    EXPECT_THROW(f.sampler.sample(1000000, kZero, kNone, hooks, 1), Interrupt);
    EXPECT_EQ(f.draw(5, kZero, kNone).size(), 5u);
}

TEST(Sampler, AWindowOutOfReachIsWarnedOfWithTheParametersSuggested) {
    // Rooted trees at z = 0.1 (mean size about 1.1; multisets: never drawn at a tilted parameter)
    // and a window of 2000 nodes: after 10000 attempts in a row outside it, one warning names the
    // mean and what the options' suggestion gives for a mean of 2000. The warning ends the call here.
    const char *document = R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z",
        {"type": "multiset", "children": ["R"]}]}}})";
    const std::string start = "In 10000 attempts no object of class R met the window z = 2000..2000: at z = 0.1 its mean "
                              "size is 1.1";
    struct Case {
        const char *name;
        bool suggests;
        std::optional<std::vector<double>> suggestion;
        const char *end;
    };
    const Case cases[] = {
        {"parameters found", true, std::vector<double>{0.25},
         ". Objects of mean size 2000 come at z = 0.25 (tarnix_numerics.tune finds such parameters); sampling goes on."},
        {"no parameters", true, std::nullopt, ". No parameters give objects of mean size 2000; sampling goes on."},
        {"no suggestion", false, std::nullopt, "; sampling goes on."},
    };
    struct Stop {};
    for (const Case &c : cases) {
        auto context = context_from(document);
        std::vector<std::optional<double>> targets_asked;
        std::vector<double> fixed_asked;
        SamplerOptions options;
        if (c.suggests)
            options.suggest_parameters = [&](const SpecContext &, const std::vector<std::optional<double>> &targets,
                                             const std::vector<double> &fixed, const ComputationHooks &) {
                targets_asked = targets;
                fixed_asked = fixed;
                return c.suggestion;
            };
        Sampler sampler(context, parameters(context, {0.1}), nullptr, {}, options);
        std::vector<std::string> warnings;
        ComputationHooks hooks;
        hooks.warning = [&](const std::string &text) {
            warnings.push_back(text);
            throw Stop{};
        };
        EXPECT_THROW(sampler.sample(1, {2000u}, {2000u}, hooks, 1), Stop) << c.name;
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_EQ(sampler.statistics().attempts, 10000u) << c.name;
        const std::string &text = warnings.front();
        EXPECT_EQ(text.rfind(start, 0), 0u) << c.name << ": " << text;
        ASSERT_GE(text.size(), std::string(c.end).size());
        EXPECT_EQ(text.substr(text.size() - std::string(c.end).size()), c.end) << c.name << ": " << text;
        if (c.suggests) {
            EXPECT_EQ(targets_asked, (std::vector<std::optional<double>>{2000.0})) << c.name;
            EXPECT_EQ(fixed_asked, (std::vector<double>{0.1})) << c.name;
        }
    }
}

// ---- compilation --------------------------------------------------------------------------

TEST(Sampler, CompilationMessagesAndOutput) {
    struct Case {
        const char *document;
        const char *abort;  // nullptr: compiles
    };
    const Case cases[] = {
        {R"({"variables": ["z"], "classes": {"A": "z"}})", nullptr},
        {R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"], "constraint_exact": 3}}})", nullptr},
        {R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": ["z"], "constraint_lower": 1}}})", nullptr},
        {R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "children": ["z"], "constraint_lower": 2, "constraint_upper": 3}}})",
         nullptr},
        {R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "children": ["z"], "constraint_exact": 2}}})", nullptr},
        {R"({"variables": ["z"], "classes": {"C": {"type": "cycle", "children": ["z"], "constraint_exact": 0}}})",
         "Cycle constructor does not support 0"},
        {R"({"variables": ["z"], "classes": {"M": {"type": "multiset", "children": ["z"], "constraint_lower": 1, "constraint_upper": 2}}})",
         nullptr},
        {R"({"variables": ["z"], "classes": {"P": {"type": "powerset", "children": ["z"]}}})", nullptr},
        {R"({"variables": ["z"], "classes": {"D": {"type": "difference", "children": [{"type": "sequence", "children": ["z"]}, "z"]}}})",
         "not implemented"},
    };
    for (const auto &c : cases) {
        auto context = context_from(c.document);
        std::string text = abort_text_of([&] { Sampler(context, parameters(context, {0.5}), nullptr); });
        EXPECT_EQ(text, c.abort ? c.abort : "<returned without an abort>") << c.document;
    }
    // A class that is a single atom compiles, but is not drawn from.
    Fixture atom(R"({"variables": ["z"], "classes": {"A": "z"}})", {0.5});
    EXPECT_EQ(abort_text_of([&] { atom.draw(1, kZero, kNone); }), "Atom node should not be sampled");
    // A union of two atoms writes its values at every compilation.
    Fixture two(R"({"variables": ["z"], "atoms": [{"key": "a", "size": {"z": 1}}], "classes": {"U": ["a", "z"]}})", {0.5});
    EXPECT_EQ(two.output, "Union vals:\n  - 0.5 [exact]\n  - 0.5 [exact]\n");
}

}  // namespace
}  // namespace tarnix
