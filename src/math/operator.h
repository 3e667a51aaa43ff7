// Operators: the one-child constructors (sequences, multisets, power sets, cycles, diagonals, ...)
// as values. Each operator is one description, and every layer reads it: the generating functions
// and their derivatives, the enumerator's series, the oracle's proven values, the sampler's draws,
// the canonical order of objects and the reading of traces. None of them asks which operator it is
// for what the description holds.
//
// With A the child and a_j = A[j] (A with every variable v replaced by v^j), an operator is:
//   - its terms of exactly k components: the cycle index of the group that says which
//     arrangements of k components are the same object. A term c * prod_j a_j^(m_j) stands for
//     the group's elements whose cycles on the k positions have the lengths j (m_j of them), c
//     being their share of the group: an object fixed by such an element repeats one component
//     along each cycle, drawn at the j-th powers (Burnside's lemma, NUMERICS.md). The term also
//     says where those components lie (Arrangement);
//   - its unbounded form: the sum over every count, as a few parts (the exponential of a weighted
//     sum of the a_j, a weighted sum of log(1/(1 - a_j)), a weighted sum of the a_j, a fraction
//     over 1 - a_p), with the tail bound of each infinite sum;
//   - its least count (a cycle has a component), the sign of its terms, its symmetry, how its
//     derivative is taken and how its counts and blocks are drawn.
//
// Descriptions are built once and never change; they are compared by address.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "math/integer.h"

namespace tarnix {

// A factor a_j^m of a cycle-index term.
struct CycleIndexBlock {
    std::uint32_t power;  // j
    std::uint32_t count;  // m
    friend bool operator==(const CycleIndexBlock &, const CycleIndexBlock &) = default;
};

// Where the components of an object fixed by a term's elements lie, position by position.
enum class Arrangement : std::uint8_t {
    // Each factor a_j is one component at the j-th powers standing j times in a row, the factors
    // one after the other (multisets, diagonals: a component is repeated in place).
    RepeatedEach,
    // The term's one block a_j^m is m components at the j-th powers that stand j times over, in
    // order (a rotation of k = j m positions: cycles).
    RepeatedBlock,
    // A reflection of k positions: each factor a_1 is a position on the axis, each factor a_2 a
    // pair of positions mirrored about it. In order: an axis position (when there is one), the m
    // components of one side, the other axis position (k even with two positions on the axis),
    // and the side's components again in reverse order.
    Mirrored,
};

struct CycleIndexTerm {
    Rational coefficient;
    std::vector<CycleIndexBlock> blocks;  // ascending powers, each power once
    Arrangement arrangement = Arrangement::RepeatedEach;
};

// Which arrangements of the components are the same object.
enum class Symmetry : std::uint8_t {
    Ordered,   // none: every arrangement is an object of its own (sequences)
    Sorted,    // every order of the components (multisets, power sets)
    Rotated,   // the rotations (cycles)
    Dihedral,  // the rotations and reflections (necklaces that may be turned over)
    Repeated,  // the components are copies of one (diagonals)
};

// The parts of an unbounded form, each `scale` times:
enum class PartShape : std::uint8_t {
    Exponential,  // exp(sum_{j>=1} w_j a_j)
    LogSum,       // sum_{j>=1} w_j log(1/(1 - a_j))
    PowerSum,     // sum_{j>=1} w_j a_j
    Fraction,     // (sum of numerator terms) / (1 - a_p): finite
};

// The bound of an infinite sum beyond its first J terms, for a child whose values at the powers
// shrink geometrically (a_j <= theta^(j - J) a_J, NUMERICS.md). Each shape states what it assumes
// of the weights.
enum class TailShape : std::uint8_t {
    Exponential,        // 0 <= w_j <= 1/j:     sum a_j w_j                in [0, a_J theta / ((J+1)(1 - theta))]
    SignedExponential,  // |w_j| <= 1/j:        the same bound on both sides
    Logarithmic,        // 0 <= w_j <= 1:       sum w_j log(1/(1 - a_j)) in [0, a_J theta / ((1 - theta)(1 - a_J theta))]
    Plain,              // 0 <= w_j <= 1:       sum w_j a_j                in [0, a_J theta / (1 - theta)]
};
inline constexpr std::size_t kTailShapes = 4;

struct UnboundedPart {
    PartShape shape = PartShape::Exponential;
    Rational scale{1};
    // Exponential, LogSum, PowerSum: w_j = weight(j) / j when `per_power`, weight(j) otherwise.
    long (*weight)(std::uint64_t j) = nullptr;
    bool per_power = true;
    TailShape tail = TailShape::Exponential;
    // PowerSum: its term j is exactly the objects of j components, so a range of counts is the
    // same range of the sum (diagonals).
    bool term_per_count = false;
    // Fraction: the sum of these terms over 1 - a_pole.
    std::vector<CycleIndexTerm> numerator;
    std::uint32_t pole = 1;

    bool infinite() const { return shape != PartShape::Fraction; }
    // w_j as a rational.
    Rational weight_of(std::uint64_t j) const;
};

// How the values of exactly k components are computed.
enum class ExactMethod : std::uint8_t {
    Terms,        // the terms summed: few per count
    Exponential,  // Newton's identities on the exponential part: k h_k = sum_j k w_j a_j h_(k-j)
                  // (the partitions of k, the terms of the symmetric group, are too many to list)
};

// How the generating function of a range of counts is derived by the child.
enum class DerivativeRule : std::uint8_t {
    ProductRule,      // the product rule over independent components (sequences)
    ShiftedSelf,      // d OP[l..h] = OP[max(l,1)-1 .. h-1] dA: d h_k = h_(k-1) dA (exponential forms)
    ShiftedSequence,  // d OP[l..h] = SEQ[l-1 .. h-1] dA: only the term a_1^k / k holds a_1 (cycles)
    FirstPower,       // only the count 1 holds a_1: dA when the range holds 1 (diagonals)
    Formula,          // the derivative of the terms and parts, written out
};

// How a count without upper bound (from at most `special_count_draw_from` on) is drawn.
enum class CountDraw : std::uint8_t {
    FromLaw,           // the count by the law of the exactly-k values, then exactly that many
    Geometric,         // the least count plus a geometric length (sequences)
    PoissonBlocks,     // Poisson numbers of blocks at every power (multisets)
    OddPoissonBlocks,  // blocks at odd powers, odd multiplicities kept (power sets)
    PowerLogarithmic,  // a power, then a logarithmic number of components (cycles)
};

// How exactly k components are drawn.
enum class ExactDraw : std::uint8_t {
    Independent,      // k independent components
    ByTerms,          // a term by its value, then its blocks by its arrangement
    ByTermsOrBlocks,  // by terms while they are few, otherwise the block holding a given component
                      // by Newton's identities, block by block (multisets)
    DistinctRedrawn,  // k independent components, drawn again until all differ (power sets)
};

inline constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

struct Operator {
    const char *name;    // in printed expressions: "MSET"
    std::uint8_t order;  // the place among the operators where expressions are ordered
    std::uint32_t least_count = 0;  // fewer components make no object (a cycle has one at least)
    bool signed_terms = false;      // some terms are negative (power sets: distinct components)
    bool distinct = false;          // the components of an object all differ
    // The count 0 is the empty collection, one object of size 0 (sequences, multisets, power
    // sets): its only term is 1.
    bool empty_collection = false;
    Symmetry symmetry = Symmetry::Ordered;

    // The terms of exactly k components (k below the least count: none).
    std::vector<CycleIndexTerm> (*terms)(std::uint32_t k) = nullptr;
    // How many terms terms(k) has, saturating at 2^32 - 1.
    std::uint64_t (*term_count)(std::uint32_t k) = nullptr;
    // The share of the group's elements that fix every position (for k below the least count: 0):
    // the coefficient of a_1^k, all that is left of the terms when every a_j, j >= 2, is 0. That is
    // the labelled reading: k components with distinct labels are fixed by no other arrangement,
    // so sets count a_1^k/k!, cycles a_1^k/k, sequences a_1^k.
    Rational (*identity_share)(std::uint32_t k) = nullptr;
    ExactMethod exact_method = ExactMethod::Terms;

    std::vector<UnboundedPart> unbounded{};
    // Bounded counts up to this one are written out term by term in generating functions (none:
    // never, for signed terms; every bounded range: no limit).
    std::optional<std::uint32_t> written_up_to{};

    DerivativeRule derivative = DerivativeRule::Formula;
    CountDraw count_draw = CountDraw::FromLaw;
    std::uint32_t special_count_draw_from = 0;  // count_draw serves least counts up to this one
    ExactDraw exact_draw = ExactDraw::ByTerms;

    // Whether the unbounded form has no infinite sum: then it is written out in full.
    bool finite_unbounded() const;
    // Whether every range of counts is written out, so that no Polya node stands for the operator
    // (sequences).
    bool always_written() const { return finite_unbounded() && written_up_to == kNoLimit; }
    // The part of the given shape, or nullptr.
    const UnboundedPart *part(PartShape shape) const;
    // Whether objects put their components in an order of their own (sorted, rotated, reflected).
    bool rearranged() const {
        return symmetry == Symmetry::Sorted || symmetry == Symmetry::Rotated || symmetry == Symmetry::Dihedral;
    }
    // The largest power a_j that the unbounded form reads one by one (the fraction parts' powers).
    std::uint32_t unbounded_powers() const;
};

// The operators.
const Operator &sequence_operator();
const Operator &multiset_operator();
const Operator &power_set_operator();
const Operator &cycle_operator();
const Operator &diagonal_operator();

// Shared pieces of descriptions.
namespace operator_terms {

// The cycle index of the symmetric group on k positions (signed: the sign (-1)^(k - parts) of
// power sets), one term per partition of k, those with most parts 1 first.
std::vector<CycleIndexTerm> symmetric(std::uint32_t k, bool signed_terms);
// The partitions of k, saturating.
std::uint64_t partition_count(std::uint32_t k);
// The cycle index of the cyclic group on k >= 1 positions: (1/k) sum_{d | k} phi(d) a_d^(k/d),
// ascending d, each term a block of k/d components repeated d times; each coefficient multiplied
// by `share` (the rotations' share of a larger group).
std::vector<CycleIndexTerm> cyclic(std::uint32_t k, const Rational &share);
// The divisors of k.
std::uint64_t divisor_count(std::uint32_t k);
// Euler's totient.
std::uint64_t euler_phi(std::uint64_t n);
// 1/k!: the identity's share of the symmetric group on k positions.
Rational one_over_factorial(std::uint32_t k);

}  // namespace operator_terms

// The recurrences behind the exponential forms, over any number type with +, -, * and division
// by an integer: with a[j] = a_j (a[0] unused) and s_j the sign of the exponential part's weight,
//   h_0 = 1,  k h_k = sum_{j=1..k} s_j a_j h_(k-j),
// so h_k is the value of exactly k components (Newton's identities). One step: h_k for
// k = h.size() >= 1, from h_0 ... h_(k-1) and the values a(j) for j = 1 ... min(k, powers) (a_j
// beyond `powers` taken as 0). `scale_by_inverse(x, k)` returns x / k.
template <class Number, class PowerValue, class ScaleByInverse>
Number next_exponential_count(const std::vector<Number> &h, PowerValue &&a, std::uint64_t powers, bool alternating,
                              ScaleByInverse scale_by_inverse) {
    const auto k = static_cast<std::uint32_t>(h.size());
    Number total = a(1) * h[k - 1];
    for (std::uint32_t j = 2; j <= k && j <= powers; ++j) {
        Number term = a(j) * h[k - j];
        total = (alternating && j % 2 == 0) ? total - term : total + term;
    }
    return scale_by_inverse(total, k);
}

template <class Number, class ScaleByInverse>
std::vector<Number> exponential_counts(const std::vector<Number> &a, bool alternating, std::uint32_t up_to,
                                       const Number &one, ScaleByInverse scale_by_inverse) {
    std::vector<Number> h;
    h.reserve(up_to + 1u);
    h.push_back(one);
    auto value = [&](std::uint32_t j) -> const Number & { return a[j]; };
    for (std::uint32_t k = 1; k <= up_to; ++k)
        h.push_back(next_exponential_count(h, value, a.size() - 1, alternating, scale_by_inverse));
    return h;
}

// Whether the exponential part of an operator alternates in sign (power sets).
bool alternating_exponential(const Operator &op);

}  // namespace tarnix
