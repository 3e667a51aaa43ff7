// Diagonals: k equal copies of one component, the child taken at the k-th powers: DIAG_k = a_k
// (k = 0: a_0, the child with every variable at 1); all of them from 1 on, sum_j a_j.
#include "math/operator.h"

namespace tarnix {
namespace {

std::vector<CycleIndexTerm> diagonal_terms(std::uint32_t k) {
    return {CycleIndexTerm{Rational(1), {CycleIndexBlock{k, 1}}, Arrangement::RepeatedEach}};
}

std::uint64_t one_term(std::uint32_t) { return 1; }

long one(std::uint64_t) { return 1; }

// Only one copy leaves a_1 alone.
Rational one_copy(std::uint32_t k) { return Rational(k == 1 ? 1 : 0); }

Operator make_diagonal() {
    Operator op{"DIAG", 3};
    op.symmetry = Symmetry::Repeated;
    op.terms = diagonal_terms;
    op.term_count = one_term;
    op.identity_share = one_copy;
    UnboundedPart copies;
    copies.shape = PartShape::PowerSum;
    copies.weight = one;
    copies.per_power = false;
    copies.tail = TailShape::Plain;
    copies.term_per_count = true;
    op.unbounded.push_back(std::move(copies));
    op.written_up_to = kNoLimit;
    op.derivative = DerivativeRule::FirstPower;
    op.count_draw = CountDraw::FromLaw;
    op.exact_draw = ExactDraw::ByTerms;
    return op;
}

}  // namespace

const Operator &diagonal_operator() {
    static const Operator op = make_diagonal();
    return op;
}

}  // namespace tarnix
