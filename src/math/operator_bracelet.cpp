// Bracelets: components up to rotation and reflection (the dihedral group), at least one.
// BRAC_k = CYC_k / 2 plus half the average over the k reflections: a_1 a_2^((k-1)/2) for odd k,
// (a_2^(k/2) + a_1^2 a_2^(k/2 - 1)) / 2 for even k. All of them: half the cycles,
// sum_j phi(j)/(2j) log(1/(1 - a_j)), plus the reflections summed over k,
// (a_1/2 + a_1^2/4 + a_2/4) / (1 - a_2).
#include "math/operator.h"

namespace tarnix {
namespace {

// A block a_j^m, left out when m is 0.
void add_block(std::vector<CycleIndexBlock> &blocks, std::uint32_t power, std::uint32_t count) {
    if (count > 0) blocks.push_back(CycleIndexBlock{power, count});
}

std::vector<CycleIndexTerm> bracelet_terms(std::uint32_t k) {
    if (k == 0) return {};
    std::vector<CycleIndexTerm> terms = operator_terms::cyclic(k, Rational(1, 2));
    auto reflection = [&](const Rational &share, std::uint32_t on_axis, std::uint32_t pairs) {
        CycleIndexTerm term{share, {}, Arrangement::Mirrored};
        add_block(term.blocks, 1, on_axis);
        add_block(term.blocks, 2, pairs);
        terms.push_back(std::move(term));
    };
    if (k % 2 == 1) {
        reflection(Rational(1, 2), 1, (k - 1) / 2);  // each axis through one position
    } else {
        reflection(Rational(1, 4), 0, k / 2);      // axes between positions
        reflection(Rational(1, 4), 2, k / 2 - 1);  // axes through two positions
    }
    return terms;
}

std::uint64_t bracelet_term_count(std::uint32_t k) {
    if (k == 0) return 0;
    return operator_terms::divisor_count(k) + (k % 2 == 1 ? 1 : 2);
}

// Of the 2k elements of the dihedral group on k positions, one fixes every position when k >= 3;
// on 2 positions the reflection through both fixes them too, on 1 both elements do.
Rational fixing_every_position(std::uint32_t k) {
    if (k == 0) return Rational(0);
    if (k <= 2) return Rational(1, k);
    return Rational(1, 2 * k);
}

long totient(std::uint64_t j) { return static_cast<long>(operator_terms::euler_phi(j)); }

Operator make_bracelet() {
    Operator op{"BRAC", 5};
    op.least_count = 1;
    op.symmetry = Symmetry::Dihedral;
    op.terms = bracelet_terms;
    op.term_count = bracelet_term_count;
    op.identity_share = fixing_every_position;
    UnboundedPart rotations;
    rotations.shape = PartShape::LogSum;
    rotations.scale = Rational(1, 2);
    rotations.weight = totient;
    rotations.tail = TailShape::Logarithmic;
    op.unbounded.push_back(std::move(rotations));
    UnboundedPart reflections;
    reflections.shape = PartShape::Fraction;
    reflections.numerator = {CycleIndexTerm{Rational(1, 2), {CycleIndexBlock{1, 1}}},
                             CycleIndexTerm{Rational(1, 4), {CycleIndexBlock{1, 2}}},
                             CycleIndexTerm{Rational(1, 4), {CycleIndexBlock{2, 1}}}};
    reflections.pole = 2;
    op.unbounded.push_back(std::move(reflections));
    op.written_up_to = 4;
    op.derivative = DerivativeRule::Formula;
    op.count_draw = CountDraw::FromLaw;
    op.exact_draw = ExactDraw::ByTerms;
    return op;
}

}  // namespace

const Operator &bracelet_operator() {
    static const Operator op = make_bracelet();
    return op;
}

}  // namespace tarnix
