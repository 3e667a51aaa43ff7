// Labelled documents: the "labelled" key and its refusals, the counts of classic labelled classes
// against their closed forms, and the labels' uniform random permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "enumeration/enumeration.h"
#include "sampler/random_labels.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

// Parses the text, then builds a context from the parsed document. It returns "" only when both
// steps succeed. A parse failure comes back with the prefix "parse: ", and any other failure is
// the builder's own message unchanged. The tests compare the whole string, so an empty expected
// error means the document must build.
std::string build_error(const std::string &text) {
    auto document = parse_json(text);
    if (!document.ok()) return "parse: " + document.error();
    auto context = build_context(std::move(document).value());
    return context.ok() ? "" : context.error();
}

// Puts the classes into a document with the variables z and u, where z is the labelled one. The
// extra text goes straight after the "labelled" value, so it must begin with a comma, as the atoms
// case below does.
std::string labelled(const std::string &classes, const std::string &extra = "") {
    return R"({"variables": ["z", "u"], "labelled": "z")" + extra + R"(, "classes": )" + classes + "}";
}

// The refusals cover: a labelled value that is not a string; a name outside the variables; an atom
// that weighs 2 in z; the unlabelled constructors multiset, powerset and diagonal; a set in a
// document without the key; and a set whose child has an object with no z atom. A sequence over
// the same child builds, because each component's position tells the components apart.
TEST(LabelledDocuments, TheKeyAndTheRefusals) {
    struct Case {
        std::string document;
        std::string error;  // empty: built
    };
    const Case cases[] = {
        {labelled(R"({"P": {"type": "set", "children": [{"type": "cycle", "children": ["z"]}]}})"), ""},
        {R"({"variables": ["z"], "labelled": 3, "classes": {}})", "Malformed JSON, 'labelled' must name one of the variables."},
        {R"({"variables": ["z", "u"], "labelled": "x", "classes": {}})",
         "The labelled variable x is not one of the variables (z, u)"},
        {labelled(R"({"A": "a"})", R"(, "atoms": [{"key": "a", "size": {"z": 2}}])"),
         "Atom a weighs 2 in the labelled variable z: an atom of a labelled document carries one label (weight 1) or "
         "none (weight 0)"},
        {labelled(R"({"M": {"type": "multiset", "children": ["z"]}})"),
         "Error building specification for M: Error building constructor: Multiset is not a constructor of labelled "
         "documents: write \"set\" for sets of labelled components"},
        {labelled(R"({"M": {"type": "PowerSet", "children": ["z"]}})"),
         "Error building specification for M: Error building constructor: PowerSet is not a constructor of labelled "
         "documents: write \"set\" for sets of labelled components (they all differ by their labels)"},
        {labelled(R"({"D": {"type": "diagonal", "children": ["z"], "constraint_exact": 2}})"),
         "Error building specification for D: Error building constructor: Diagonal is not a constructor of labelled "
         "documents: its copies of one object would carry the same labels; labelled documents have no diagonal"},
        {R"({"variables": ["z"], "classes": {"S": {"type": "set", "children": ["z"]}}})",
         "Error building specification for S: Error building constructor: Set is a constructor of labelled documents: "
         "write \"multiset\" or \"powerset\" for unlabelled ones, or name the labelled variable with the document's "
         "\"labelled\" key"},
        // Components without a label: no whole counts (k of them make 1/k! of an object).
        {labelled(R"({"S": {"type": "set", "children": [["u", "z"]], "constraint_upper": 3}})"),
         "Error building specification for S: Set of Union(Atom(u), Atom(z)) has no whole number of objects: its child "
         "has an object without labelled atoms, which its components could not tell apart by their labels (give every "
         "object of the child an atom of the labelled variable)"},
        // A sequence of them is counted as usual.
        {labelled(R"({"S": {"type": "sequence", "children": [["u", "z"]]}})"), ""},
    };
    // The document is printed with any failure, because the cases have no names of their own.
    for (const auto &c : cases) EXPECT_EQ(build_error(c.document), c.error) << c.document;
}

// Enumerates the primary class up to the given order and spreads its sparse terms into a dense
// vector, indexed by the exponent of the first variable. A size with no term keeps "0", and at()
// throws for an exponent above the order. Decimal strings keep large coefficients exact and easy
// to compare.
std::vector<std::string> counts_of(const std::string &document, std::uint16_t order) {
    auto context = testing::context_from(document);
    const IntegerPolynomial counts = enumerate_primary_class(context, order);
    std::vector<std::string> dense(order + 1u, "0");
    for (const auto &term : counts.terms) dense.at(term.exponents.at(0)) = term.coefficient.to_decimal();
    return dense;
}

// A document with the single variable z, which is also its labelled variable, for the classic
// classes below.
std::string one(const std::string &classes) { return R"({"variables": ["z"], "labelled": "z", "classes": )" + classes + "}"; }

// Each row lists the counts for sizes 0 to 8. Derangements are sets of cycles of length 2 or more,
// so size 1 has 0 objects and size 4 has 9. Rooted trees follow n^(n-1), for example 4^3 = 64 at
// size 4. Bracelets give 1 at sizes 1 to 3, then (n-1)!/2, for example 4!/2 = 12 at size 5.
TEST(LabelledCounts, ClassicClassesAgainstTheirClosedForms) {
    struct Case {
        const char *name;
        std::string document;
        std::vector<std::string> counts;
    };
    const Case cases[] = {
        {"permutations", one(R"({"P": {"type": "set", "children": [{"type": "cycle", "children": ["z"]}]}})"),
         {"1", "1", "2", "6", "24", "120", "720", "5040", "40320"}},
        {"set partitions (Bell)",
         one(R"({"P": {"type": "set", "children": [{"type": "set", "constraint_lower": 1, "children": ["z"]}]}})"),
         {"1", "1", "2", "5", "15", "52", "203", "877", "4140"}},
        {"involutions", one(R"({"P": {"type": "set", "children": [{"type": "cycle", "constraint_lower": 1,
                                 "constraint_upper": 2, "children": ["z"]}]}})"),
         {"1", "1", "2", "4", "10", "26", "76", "232", "764"}},
        {"derangements",
         one(R"({"P": {"type": "set", "children": [{"type": "cycle", "constraint_lower": 2, "children": ["z"]}]}})"),
         {"1", "0", "1", "2", "9", "44", "265", "1854", "14833"}},
        {"ordered set partitions",
         one(R"({"P": {"type": "sequence", "children": [{"type": "set", "constraint_lower": 1, "children": ["z"]}]}})"),
         {"1", "1", "3", "13", "75", "541", "4683", "47293", "545835"}},
        {"rooted labelled trees (n^(n-1))",
         one(R"({"T": {"type": "product", "children": ["z", {"type": "set", "children": ["T"]}]}})"),
         {"0", "1", "2", "9", "64", "625", "7776", "117649", "2097152"}},
        {"connected functional graphs",
         one(R"({"C": {"type": "cycle", "children": ["T"]},
                 "T": {"type": "product", "children": ["z", {"type": "set", "children": ["T"]}]}})"),
         {"0", "1", "3", "17", "142", "1569", "21576", "355081", "6805296"}},
        {"surjections onto 3 (3! S(n, 3))",
         one(R"({"S": {"type": "sequence", "constraint_exact": 3,
                 "children": [{"type": "set", "constraint_lower": 1, "children": ["z"]}]}})"),
         {"0", "0", "0", "6", "36", "150", "540", "1806", "5796"}},
        {"labelled bracelets ((n-1)!/2 from 3 on)", one(R"({"B": {"type": "bracelet", "children": ["z"]}})"),
         {"0", "1", "1", "1", "3", "12", "60", "360", "2520"}},
        {"sets of exactly 3 cycles (|s(n, 3)|)",
         one(R"({"P": {"type": "set", "constraint_exact": 3, "children": [{"type": "cycle", "children": ["z"]}]}})"),
         {"0", "0", "0", "1", "6", "35", "225", "1624", "13132"}},
    };
    // Order 8 gives nine entries, one per size from 0 to 8, matching the length of each row.
    for (const auto &c : cases) EXPECT_EQ(counts_of(c.document, 8), c.counts) << c.name;
}

// Each cycle is multiplied by u, so the coefficient of z^n u^k counts the permutations of n labels
// that have k cycles. These coefficients are checked against a table of the unsigned Stirling
// numbers of the first kind.
TEST(LabelledCounts, PermutationsByCyclesAreStirlingNumbersOfTheFirstKind) {
    auto context = testing::context_from(R"({"variables": ["z", "u"], "labelled": "z", "classes": {"P":
        {"type": "set", "children": [{"type": "product", "children": ["u", {"type": "cycle", "children": ["z"]}]}]}}})");
    // The expected total below takes every pair (n, k) with n up to 7.
    const IntegerPolynomial counts = enumerate_primary_class(context, 7);
    // c(n, k) by the recurrence c(n+1, k) = n c(n, k) + c(n, k-1).
    std::map<std::pair<int, int>, long> stirling{{{0, 0}, 1}};
    // Each pass builds row n+1 from row n, and a missing entry counts as 0. For example, c(3, 1) =
    // 2·c(2, 1) + c(2, 0) = 2·1 + 0 = 2, and c(3, 2) = 2·c(2, 2) + c(2, 1) = 2 + 1 = 3.
    for (int n = 0; n < 7; ++n)
        for (int k = 0; k <= n + 1; ++k)
            stirling[{n + 1, k}] = n * (stirling.count({n, k}) ? stirling[{n, k}] : 0) +
                                   (k > 0 && stirling.count({n, k - 1}) ? stirling[{n, k - 1}] : 0);
    // Counting the terms checks that the polynomial holds exactly the expected pairs, no more and
    // no fewer.
    std::size_t checked = 0;
    for (const auto &term : counts.terms) {
        const int n = static_cast<int>(term.exponents.at(0)), k = static_cast<int>(term.exponents.at(1));
        // operator[] inserts 0 for a pair the table lacks, so an unexpected term fails this
        // comparison instead of crashing.
        EXPECT_EQ(term.coefficient.to_decimal(), std::to_string(stirling[{n, k}])) << n << ", " << k;
        ++checked;
    }
    EXPECT_EQ(checked, 1u + 7u * 8u / 2u);  // every (n, k) with 1 <= k <= n, and (0, 0), to total degree 7
}

// Chi-square values exceeded with probability 1e-6 (23 and 9 degrees of freedom).
constexpr double kChiSquare23 = 70.55;
constexpr double kChiSquare9 = 44.81;

// Draws 48000 labellings of 4 atoms, about 2000 for each of the 24 orders. The counts are then
// tested with chi-square at 23 degrees of freedom. The fixed seed makes every run repeatable.
TEST(RandomLabels, EveryPermutationEquallyLikely) {
    RandomBits bits(2026);
    std::map<std::vector<std::uint64_t>, int> seen;
    constexpr int kDraws = 48000;
    for (int i = 0; i < kDraws; ++i) {
        std::vector<std::uint64_t> trace{7};  // a shape entry, kept in front
        append_random_labels(trace, 4, bits);
        // The labels are appended after what the trace already holds, so the shape entry must stay
        // first.
        ASSERT_EQ(trace.front(), 7u);
        std::vector<std::uint64_t> labels(trace.begin() + 1, trace.end());
        std::vector<std::uint64_t> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        // Each draw must be a permutation of 1..4, which means the labels start at 1, not 0.
        ASSERT_EQ(sorted, (std::vector<std::uint64_t>{1, 2, 3, 4}));
        ++seen[labels];
    }
    // All 24 orders must appear. The statistic then sums (count − 2000)^2 / 2000 over them.
    ASSERT_EQ(seen.size(), 24u);
    double statistic = 0;
    for (const auto &[labels, count] : seen) statistic += std::pow(count - kDraws / 24.0, 2) / (kDraws / 24.0);
    EXPECT_LT(statistic, kChiSquare23);
}

TEST(RandomLabels, UniformBelowHasNoBias) {
    // A bound just above 2^63 leaves most words in the biased remainder: they must be drawn again.
    RandomBits bits(7);
    const std::uint64_t bound = (std::uint64_t{1} << 63) + 1;
    // These 1000 draws only check the range: each result must stay below the large bound.
    for (int i = 0; i < 1000; ++i) EXPECT_LT(uniform_below(bound, bits), bound);
    std::vector<int> counts(10, 0);
    constexpr int kDraws = 100000;
    // Ten buckets with 10000 expected in each, tested with chi-square at 9 degrees of freedom.
    for (int i = 0; i < kDraws; ++i) ++counts[uniform_below(10, bits)];
    double statistic = 0;
    for (int count : counts) statistic += std::pow(count - kDraws / 10.0, 2) / (kDraws / 10.0);
    EXPECT_LT(statistic, kChiSquare9);
    // A bound of 1 leaves 0 as the only possible value.
    EXPECT_EQ(uniform_below(1, bits), 0u);
}

}  // namespace
}  // namespace tarnix
