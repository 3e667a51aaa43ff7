// Residues of sizes against the sizes that exact counting finds.
#include <gtest/gtest.h>

#include <string>

#include "enumeration/enumeration.h"
#include "spec/size_residues.h"
#include "spec_fixtures.h"

namespace tarnix {
namespace {

using testing::context_from;

constexpr std::uint16_t kCounted = 400;

// The residues modulo d of the sizes (one variable) with a nonzero count up to kCounted.
std::uint64_t counted_residues(const IntegerPolynomial &counts, unsigned d) {
    std::uint64_t set = 0;
    for (const auto &term : counts.terms)
        if (!term.coefficient.is_zero()) set |= std::uint64_t{1} << (term.exponents.at(0) % d);
    return set;
}

std::string seq(const std::string &child, const std::string &constraint = "") {
    return R"({"type": "sequence", "children": [)" + child + "]" + (constraint.empty() ? "" : ", " + constraint) + "}";
}
std::string node(const std::string &type, const std::string &child, const std::string &constraint) {
    return R"({"type": ")" + type + R"(", "children": [)" + child + "], " + constraint + "}";
}
std::string prod(const std::string &children) { return R"({"type": "product", "children": [)" + children + "]}"; }
std::string one_variable(const std::string &classes) {
    return R"({"variables": ["z"], "atoms": [{"key": "e", "size": {}}, {"key": "z3", "size": {"z": 3}}], "classes": {)" +
           classes + "}}";
}

// Specifications whose sizes all occur below kCounted within every period up to 64: the residues
// found by counting are then exactly the residues of all sizes, and the fixed point must give
// those (it is exact without differences).
const std::string kExact[] = {
    one_variable(R"("T": )" + prod(R"("z", )" + seq(R"("T")"))),                                  // every size >= 1
    one_variable(R"("W": )" + seq(prod(R"("z", "z")"))),                                         // even sizes
    one_variable(R"("A": )" + prod(R"("z3", )" + seq(prod(R"("z3", "z")")))),                   // 3 mod 4
    one_variable(R"("M": )" + node("multiset", R"(["z3", "z"])", R"("constraint_exact": 2)")),  // 2, 4, 6
    one_variable(R"("D": )" + node("diagonal", prod(R"("z", )" + seq(R"("z")")), R"("constraint_exact": 2)")),
    one_variable(R"("C": )" + node("cycle", seq(R"("z3")", R"("constraint_exact": 2)"), R"("constraint_exact": 3)")),
    one_variable(R"("S": )" + seq(R"("z3")", R"("constraint_lower": 2, "constraint_upper": 5)")),  // 6, 9, ..., 15
    one_variable(R"("P": ["e", )" + prod(R"("z3", "P", "P")") + "]"),                            // multiples of 3
    // Mutual recursion with different residues: A = z3 B | z, B = z A (sizes 1 + 4k).
    one_variable(R"("A": [)" + prod(R"("z3", "B")") + R"(, "z"], "B": )" + prod(R"("z", "A")")),
};

// Sparse size sets: the counted sizes show only some of the residues, which must all be found.
const std::string kSparse[] = {
    one_variable(R"("D": )" + node("diagonal", prod(R"("z", )" + seq(R"("z3")")), R"("constraint_exact": 5)")),
    // Recursion through a power: C = z | C(z^2) (sizes 1, 2, 4, 8, ...), C = z | z C(z^2) (1, 3, 7, 15, ...).
    one_variable(R"("C": ["z", )" + node("diagonal", R"("C")", R"("constraint_exact": 2)") + "]"),
    one_variable(R"("C": ["z", )" + prod(R"("z", )" + node("diagonal", R"("C")", R"("constraint_exact": 2)")) + "]"),
    // Sets of distinct sequences of z3 (power sets are taken as multisets: more sums than occur).
    one_variable(R"("P": )" + node("powerset", prod(R"("z", )" + seq(R"("z3")")), R"("constraint_lower": 1)")),
};

TEST(SizeResidues, EqualTheResiduesOfTheCountedSizes) {
    for (const auto &text : kExact) {
        auto context = context_from(text);
        Enumerator enumerator(context, context.primary_class().symbol);
        const IntegerPolynomial counts = enumerator.enumerate(kCounted);
        for (unsigned d = 1; d <= 64; ++d)
            EXPECT_EQ(size_residues(context, context.primary_class().symbol, 0, d), counted_residues(counts, d))
                << text << " modulo " << d;
    }
}

TEST(SizeResidues, HoldTheResiduesOfSparseSizes) {
    for (const auto &text : kSparse) {
        auto context = context_from(text);
        Enumerator enumerator(context, context.primary_class().symbol);
        const IntegerPolynomial counts = enumerator.enumerate(kCounted);
        for (unsigned d = 1; d <= 64; ++d) {
            const std::uint64_t found = size_residues(context, context.primary_class().symbol, 0, d);
            EXPECT_EQ(found & counted_residues(counts, d), counted_residues(counts, d)) << text << " modulo " << d;
        }
    }
}

TEST(SizeResidues, DifferencesAndRareSizesAreOverApproximated) {
    // T minus the trees of one node: every size >= 2 occurs, and the first child's residues are kept.
    auto difference = context_from(one_variable(R"("D": {"type": "difference", "children": ["T", "z"]}, "T": )" +
                                                prod(R"("z", )" + seq(R"("T")"))));
    EXPECT_EQ(size_residues(difference, difference.primary_class().symbol, 0, 5), 0b11111u);
    // Sizes 2000 and up: nothing below the counted range, every residue beyond it.
    auto late = context_from(one_variable(R"("L": )" + seq(R"("z")", R"("constraint_lower": 2000)")));
    EXPECT_EQ(size_residues(late, late.primary_class().symbol, 0, 7), 0b1111111u);
    EXPECT_EQ(size_residues(late, late.primary_class().symbol, 0, 1), 1u);
}

TEST(SizeResidues, AClassWithoutObjectsHasNoResidue) {
    // C = z C, and a union of it with itself: no object of finite size.
    auto empty = context_from(one_variable(R"("C": )" + prod(R"("z", "C")") + R"(, "U": ["C", "C"])"));
    for (unsigned d : {1u, 2u, 64u}) EXPECT_EQ(size_residues(empty, empty.primary_class().symbol, 0, d), 0u);
}

TEST(SizeResidues, TwoVariablesAreTakenOneAtATime) {
    // Trees counted by nodes (z) and leaves (u): a leaf weighs z u; leaves are any number >= 1.
    auto trees = context_from(R"({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
        "classes": {"T": ["leaf", )" + prod(R"("z", "z", )" + seq(R"("T")", R"("constraint_lower": 2)")) + "]}}");
    EXPECT_EQ(size_residues(trees, trees.primary_class().symbol, 1, 3), 0b111u);
    EXPECT_EQ(size_residues(trees, trees.primary_class().symbol, 0, 1), 1u);
}

TEST(SizeResidues, LongChainsAreLinear) {
    // A0 = z A1, ..., A(n-1) = z: the one size n, for n = 20000 (each class is settled once).
    const std::size_t n = 20000;
    std::string classes;
    for (std::size_t i = 0; i + 1 < n; ++i)
        classes += "\"A" + std::to_string(i) + "\": " + prod("\"z\", \"A" + std::to_string(i + 1) + "\"") + ", ";
    classes += "\"A" + std::to_string(n - 1) + "\": \"z\"";
    auto chain = context_from(one_variable(classes));
    for (unsigned d : {7u, 64u})
        EXPECT_EQ(size_residues(chain, chain.primary_class().symbol, 0, d), std::uint64_t{1} << (n % d));
}

}  // namespace
}  // namespace tarnix
