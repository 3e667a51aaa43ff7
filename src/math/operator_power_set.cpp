// Power sets: sets of distinct components. PSET_k is the symmetric group's cycle index with the
// sign (-1)^(k - parts) on each term; all of them exp(sum_j (-1)^(j-1) a_j / j). The signed terms
// make its values neither increasing nor convex in general: they are proven by bounds.
#include "math/operator.h"

namespace tarnix {
namespace {

std::vector<CycleIndexTerm> power_set_terms(std::uint32_t k) { return operator_terms::symmetric(k, true); }

long alternating(std::uint64_t j) { return j % 2 == 1 ? 1 : -1; }

Operator make_power_set() {
    Operator op{"PSET", 1};
    op.signed_terms = true;
    op.distinct = true;
    op.empty_collection = true;
    op.symmetry = Symmetry::Sorted;
    op.terms = power_set_terms;
    op.term_count = operator_terms::partition_count;
    op.identity_share = operator_terms::one_over_factorial;
    op.exact_method = ExactMethod::Exponential;
    UnboundedPart exponential;
    exponential.shape = PartShape::Exponential;
    exponential.weight = alternating;
    exponential.tail = TailShape::SignedExponential;
    op.unbounded.push_back(std::move(exponential));
    op.derivative = DerivativeRule::ShiftedSelf;
    op.count_draw = CountDraw::OddPoissonBlocks;
    op.special_count_draw_from = 0;
    op.exact_draw = ExactDraw::DistinctRedrawn;
    return op;
}

}  // namespace

const Operator &power_set_operator() {
    static const Operator op = make_power_set();
    return op;
}

}  // namespace tarnix
