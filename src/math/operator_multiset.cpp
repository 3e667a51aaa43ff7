// Multisets: components in any order, repetitions allowed (the symmetric group). MSET_k is the
// cycle index of the symmetric group, sum over the partitions of k of prod_j a_j^(m_j) /
// (j^(m_j) m_j!); all of them exp(sum_j a_j / j).
#include "math/operator.h"

namespace tarnix {
namespace {

std::vector<CycleIndexTerm> multiset_terms(std::uint32_t k) { return operator_terms::symmetric(k, false); }

long one(std::uint64_t) { return 1; }

Operator make_multiset() {
    Operator op{"MSET", 0};
    op.empty_collection = true;
    op.symmetry = Symmetry::Sorted;
    op.terms = multiset_terms;
    op.term_count = operator_terms::partition_count;
    op.identity_share = operator_terms::one_over_factorial;
    op.exact_method = ExactMethod::Exponential;
    UnboundedPart exponential;
    exponential.shape = PartShape::Exponential;
    exponential.weight = one;
    exponential.tail = TailShape::Exponential;
    op.unbounded.push_back(std::move(exponential));
    op.written_up_to = 4;
    op.derivative = DerivativeRule::ShiftedSelf;
    op.count_draw = CountDraw::PoissonBlocks;
    op.special_count_draw_from = 1;
    op.exact_draw = ExactDraw::ByTermsOrBlocks;
    return op;
}

}  // namespace

const Operator &multiset_operator() {
    static const Operator op = make_multiset();
    return op;
}

}  // namespace tarnix
