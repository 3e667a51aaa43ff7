// Cycles: components up to rotation (the cyclic group), at least one. CYC_k = (1/k) sum_{d | k}
// phi(d) a_d^(k/d); all of them sum_j phi(j)/j log(1/(1 - a_j)).
#include "math/operator.h"

namespace tarnix {
namespace {

std::vector<CycleIndexTerm> cycle_terms(std::uint32_t k) {
    if (k == 0) return {};
    return operator_terms::cyclic(k, Rational(1));
}

Rational one_of_k_rotations(std::uint32_t k) { return k == 0 ? Rational(0) : Rational(1, k); }

long totient(std::uint64_t j) { return static_cast<long>(operator_terms::euler_phi(j)); }

Operator make_cycle() {
    Operator op{"CYC", 2};
    op.least_count = 1;
    op.symmetry = Symmetry::Rotated;
    op.terms = cycle_terms;
    op.term_count = operator_terms::divisor_count;
    op.identity_share = one_of_k_rotations;
    UnboundedPart logarithms;
    logarithms.shape = PartShape::LogSum;
    logarithms.weight = totient;
    logarithms.tail = TailShape::Logarithmic;
    op.unbounded.push_back(std::move(logarithms));
    op.written_up_to = 4;
    op.derivative = DerivativeRule::ShiftedSequence;
    op.count_draw = CountDraw::PowerLogarithmic;
    op.special_count_draw_from = 1;
    op.exact_draw = ExactDraw::ByTerms;
    return op;
}

}  // namespace

const Operator &cycle_operator() {
    static const Operator op = make_cycle();
    return op;
}

}  // namespace tarnix
