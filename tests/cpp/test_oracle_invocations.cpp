// Values of classes that call themselves at powers of the parameters (multisets of 2 and 3
// components), against independent references computed level by level from closed forms and
// bracketing (reference_polya_trees.h), up to the singularity and at high precision.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "oracle/oracle.h"
#include "reference_values.h"
#include "spec/json/json_spec_builder.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;

// Pairs a display name and a JSON spec with the reference family that computes the same class's
// values independently. Each test compares the two, so the document and the reference must
// describe the same class.
struct Family {
    const char *name;
    const char *document;
    reference::PolyaTreeFamily reference;
};

// Three classes that call themselves through an exact-count multiset. The first has no z factor on
// its internal nodes; the other two multiply the multiset by z.
const Family kFamilies[] = {
    {"W = z + MSET(W, 2)",
     R"({"variables": ["z"], "classes": {"W": ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}})",
     reference::kUnorderedBinaryTreesByLeaves},
    {"W = z + z MSET(W, 2)",
     R"({"variables": ["z"], "classes": {"W": ["z", {"type": "product", "children":
         ["z", {"type": "multiset", "children": ["W"], "constraint_exact": 2}]}]}})",
     reference::kUnorderedBinaryTrees},
    {"T = z + z MSET(T, 3)",
     R"({"variables": ["z"], "classes": {"T": ["z", {"type": "product", "children":
         ["z", {"type": "multiset", "children": ["T"], "constraint_exact": 3}]}]}})",
     reference::kUnorderedTernaryTrees},
};

// Builds an oracle with the context's first variable set to x as a 53-bit Float, then evaluates it
// to p decimal digits. The test documents declare only "z", so that is the only parameter. The
// evaluated oracle is returned for the caller to query.
Oracle evaluated(const SpecContext &context, double x, std::uint32_t p) {
    std::unordered_map<Variable, Float> values;
    values.emplace(context.variables()[0], Float(53, x));
    Oracle oracle(context, ParameterValues<Float>(values));
    oracle.evaluate(p);
    return oracle;
}

// For each family, x runs over fractions of rho up to 1 - 1e-9 and p over 4 to 256 digits. The
// oracle's enclosure must contain the reference ball, and its relative accuracy must reach p
// decimal digits: p = 16 needs ceil(16 * 3.3219...) = 54 bits.
TEST(OracleInvocations, ValuesLieWithinTheirErrorUpToTheSingularity) {
    for (const auto &family : kFamilies) {
        SpecContext context = context_from(family.document);
        // The midpoint of a 128-bit reference ball, rounded down. Every fraction is below 1, so x
        // stays below the singularity.
        const double rho = arf_get_d(arb_midref(reference::polya_tree_rho(family.reference, 128).raw()), ARF_RND_DOWN);
        for (double fraction : {0.1, 0.5, 0.9, 1 - 1e-3, 1 - 1e-6, 1 - 1e-9}) {
            const double x = rho * fraction;
            for (std::uint32_t p : {4u, 16u, 64u, 256u}) {
                Oracle oracle = evaluated(context, x, p);
                ErrorFloat value = oracle.class_value_with_error(context.class_symbols().front());
                // The reference runs at 4p + 256 bits, e.g. 1280 bits for p = 256, well above the
                // roughly 851 bits demanded of the oracle. The truth ball is therefore narrow
                // enough for containment to mean something.
                reference::Ball truth = reference::polya_tree_value(family.reference, x, 4 * static_cast<long>(p) + 256);
                EXPECT_TRUE(arb_contains(value.raw(), truth.raw()))
                    << family.name << " at x = " << x << ", p = " << p << ": " << value.debug_string();
                EXPECT_GE(arb_rel_accuracy_bits(value.raw()), static_cast<long>(std::ceil(p * std::log2(10.0))))
                    << family.name << " at x = " << x << ", p = " << p;
            }
        }
    }
}

// At a single point next to the singularity and 1024 digits, checks both the class value and the
// value the oracle keeps for the class at x^2.
TEST(OracleInvocations, HighPrecisionAndValuesAtPowers) {
    for (const auto &family : kFamilies) {
        SpecContext context = context_from(family.document);
        const double rho = arf_get_d(arb_midref(reference::polya_tree_rho(family.reference, 128).raw()), ARF_RND_DOWN);
        // 26 significant bits, so that x^2 is a double too (the reference takes doubles).
        const double x = std::ldexp(std::floor(std::ldexp(rho * (1 - 1e-9), 26)), -26);
        Oracle oracle = evaluated(context, x, 1024);
        reference::Ball truth = reference::polya_tree_value(family.reference, x, 4 * 1024 + 256);
        EXPECT_TRUE(arb_contains(oracle.class_value_with_error(context.class_symbols().front()).raw(), truth.raw()))
            << family.name;
        // The invocation at x^2 holds the value of the class at x^2.
        reference::Ball squared = reference::polya_tree_value(family.reference, x * x, 4 * 1024 + 256);
        // classes[0] is compared with the first class's reference value at x^2.
        const auto &at_square = oracle.values_at_power(2, {0});
        EXPECT_TRUE(arb_contains(at_square.classes[0]->raw(), squared.raw())) << family.name;
    }
}

TEST(OracleInvocations, BeyondTheSingularityIsOutsideTheDomain) {
    for (const auto &family : kFamilies) {
        SpecContext context = context_from(family.document);
        // Rounded up here, so rho * factor lies beyond the singularity even for factor 1 + 1e-9.
        const double rho = arf_get_d(arb_midref(reference::polya_tree_rho(family.reference, 128).raw()), ARF_RND_UP);
        for (double factor : {1 + 1e-9, 1.01, 1.5, 3.0}) EXPECT_THROW(evaluated(context, rho * factor, 16), InvalidValues)
            << family.name << " at " << factor << " rho";
    }
}

}  // namespace
}  // namespace tarnix
