// The fast loops (the two-way-union loop and the length loop, fast_loops.cpp) against the general
// visit: with the same seed, a sampler with the loops and one without must draw the same objects
// from the same random words. The general visit is the reference; a difference is a fault of a
// loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/sampler.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;
using testing::parameters;

struct Case {
    const char *name;
    const char *document;
    std::vector<double> values;
    Window lower, upper;
    std::uint64_t amount;
    std::uint32_t initial_precision = 64;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        // Two-way unions: binary trees, drawn inside the window and rejected above it; next to the
        // singularity the window lies above the mean and the objects come from a tilted sampler.
        {"binary trees", R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product", "children": ["z", "B", "B"]}]}})",
         {0.49}, {0u}, {std::nullopt}, 2000},
        {"binary trees in a window", R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product",
             "children": ["z", "B", "B"]}]}})", {0.4999}, {101u}, {301u}, 300},
        {"binary trees, tilted", R"({"variables": ["z"], "classes": {"B": ["z", {"type": "product",
             "children": ["z", "B", "B"]}]}})", {0.4}, {301u}, {601u}, 30},
        // Unions of three children (no two-way loop) and unions below products.
        {"Motzkin trees", R"({"variables": ["z"], "classes": {"M": ["z", {"type": "product", "children": ["z", "M"]},
             {"type": "product", "children": ["z", "M", "M"]}]}})", {0.333}, {20u}, {400u}, 300},
        // The length loop: plane trees, far from and next to the singularity (started coarse: the
        // precision increases, and replayed attempts leave the loop until their decisions are used).
        {"plane trees", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type":
             "sequence", "children": ["T"]}]}}})", {0.2499}, {0u}, {std::nullopt}, 3000},
        {"plane trees in a window, started coarse", R"({"variables": ["z"], "classes": {"T": {"type": "product",
             "children": ["z", {"type": "sequence", "children": ["T"]}]}}})", {0.2499999}, {1000u}, {100000u}, 20, 4},
        {"plane trees of 40 to 60 nodes", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children":
             ["z", {"type": "sequence", "children": ["T"]}]}}})", {0.2499}, {40u}, {60u}, 500},
        // Multisets of single components in the length loop: rooted unlabelled trees.
        {"rooted trees", R"({"variables": ["z"], "classes": {"R": {"type": "product", "children": ["z", {"type":
             "multiset", "children": ["R"]}]}}})", {0.3383}, {0u}, {std::nullopt}, 2000},
        {"rooted trees in a window, started coarse", R"({"variables": ["z"], "classes": {"R": {"type": "product",
             "children": ["z", {"type": "multiset", "children": ["R"]}]}}})", {0.33832185}, {500u}, {5000u}, 20, 4},
        // Sequences and unions mixed: a sequence of unions, and trees whose nodes hold sequences of
        // unions.
        {"sequence of unions", R"({"variables": ["z"], "classes": {"S": {"type": "sequence", "children": [["z",
             {"type": "product", "children": ["z", "z"]}, {"type": "product", "children": ["z", "z", "z"]}]]}}})",
         {0.54}, {10u}, {300u}, 300},
        {"trees of sequences of unions", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children":
             ["z", {"type": "sequence", "children": [["T", {"type": "product", "children": ["z", "T"]}]]}]}}})",
         {0.15}, {5u}, {500u}, 500},
        // Multisets of single atoms (not taken by the loop) and of non-atoms beside them.
        {"multiset of single atoms", R"({"variables": ["z"], "classes": {"P": {"type": "multiset", "children":
             ["z"]}}})", {0.9}, {0u}, {std::nullopt}, 500},
        {"forests of rooted trees", R"({"variables": ["z"], "classes": {"F": {"type": "multiset", "children": ["R"]},
             "R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})",
         {0.33}, {10u}, {200u}, 300},
        // A multiset inside a power set: drawn canonically, the length loop leaves it alone.
        {"power sets of rooted trees", R"({"variables": ["z"], "classes": {"S": {"type": "powerset", "children":
             ["R"]}, "R": {"type": "product", "children": ["z", {"type": "multiset", "children": ["R"]}]}}})",
         {0.3}, {5u}, {100u}, 300},
        {"identity trees", R"({"variables": ["z"], "classes": {"T": {"type": "product", "children": ["z", {"type":
             "powerset", "children": ["T"]}]}}})", {0.39}, {10u}, {100u}, 200},
        // Two variables: the loops stand aside.
        {"two variables", R"({"variables": ["z", "u"], "classes": {"T": ["u", {"type": "product", "children": ["z",
             "T", "T"]}, {"type": "product", "children": ["z", {"type": "sequence", "children": ["T"],
             "constraint_lower": 1}]}]}})", {0.15, 0.2}, {2u, 2u}, {40u, 40u}, 300},
    };
    return table;
}

Sampler::Statistics draw(const Case &c, bool fast_loops, std::uint64_t seed, std::vector<Trace> &traces) {
    const SpecContext context = context_from(c.document);
    SamplerOptions options = SamplerOptions::at_precision(c.initial_precision);
    options.fast_loops = fast_loops;
    Sampler sampler(context, parameters(context, c.values), nullptr, {}, options);
    traces = sampler.sample(c.amount, c.lower, c.upper, {}, seed);
    return sampler.statistics();
}

// Where two lists of traces part, for the message of a failure.
std::string first_difference(const std::vector<Trace> &general, const std::vector<Trace> &fast) {
    std::ostringstream text;
    for (std::size_t t = 0; t < general.size() && t < fast.size(); ++t) {
        if (general[t] == fast[t]) continue;
        std::size_t i = 0;
        while (i < general[t].size() && i < fast[t].size() && general[t][i] == fast[t][i]) ++i;
        text << "object " << t << " (lengths " << general[t].size() << " and " << fast[t].size()
             << ") parts at entry " << i;
        if (i < general[t].size() && i < fast[t].size())
            text << ": " << general[t][i] << " in general, " << fast[t][i] << " in the loops";
        return text.str();
    }
    text << general.size() << " objects in general, " << fast.size() << " in the loops";
    return text.str();
}

TEST(SamplerFastLoops, DrawWhatTheGeneralVisitDraws) {
    for (const Case &c : cases()) {
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            std::vector<Trace> general, fast;
            const Sampler::Statistics without = draw(c, false, seed, general);
            const Sampler::Statistics with = draw(c, true, seed, fast);
            ASSERT_EQ(general.size(), c.amount) << c.name;
            EXPECT_TRUE(general == fast) << c.name << ", seed " << seed << ": " << first_difference(general, fast);
            // The same attempts from the same random words, rejected ones included.
            EXPECT_EQ(without.attempts, with.attempts) << c.name << ", seed " << seed;
            EXPECT_EQ(without.choices, with.choices) << c.name << ", seed " << seed;
            EXPECT_EQ(without.random_bits, with.random_bits) << c.name << ", seed " << seed;
            EXPECT_EQ(without.precision_increases, with.precision_increases) << c.name << ", seed " << seed;
            EXPECT_EQ(without.tilted_objects, with.tilted_objects) << c.name << ", seed " << seed;
        }
    }
}

}  // namespace
}  // namespace tarnix
