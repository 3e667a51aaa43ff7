// Sequences: ordered tuples of components, no symmetry. SEQ_k = a_1^k; all of them 1/(1 - a_1).
#include "math/operator.h"

namespace tarnix {
namespace {

std::vector<CycleIndexTerm> sequence_terms(std::uint32_t k) {
    // The count 0 keeps one term with no blocks, the value 1 of the empty sequence. make_sequence
    // reuses it as the numerator of 1/(1 - a_1).
    if (k == 0) return {CycleIndexTerm{Rational(1), {}, Arrangement::RepeatedBlock}};
    // Only the identity fixes an ordered tuple, so the single block a_1^k has coefficient 1.
    return {CycleIndexTerm{Rational(1), {CycleIndexBlock{1, k}}, Arrangement::RepeatedBlock}};
}

std::uint64_t one_term(std::uint32_t) { return 1; }

Rational every_order(std::uint32_t) { return Rational(1); }

Operator make_sequence() {
    Operator op{"SEQ", 4};
    op.empty_collection = true;
    op.symmetry = Symmetry::Ordered;
    op.terms = sequence_terms;
    op.term_count = one_term;
    op.identity_share = every_order;
    UnboundedPart inverse;
    inverse.shape = PartShape::Fraction;
    // The empty term over pole 1 is 1/(1 - a_1). Being a Fraction, it makes finite_unbounded true,
    // and with written_up_to at kNoLimit, always_written holds.
    inverse.numerator = sequence_terms(0);
    inverse.pole = 1;
    op.unbounded.push_back(std::move(inverse));
    op.written_up_to = kNoLimit;
    op.derivative = DerivativeRule::ProductRule;
    op.count_draw = CountDraw::Geometric;
    // kNoLimit lets the geometric draw serve every least count.
    op.special_count_draw_from = kNoLimit;
    op.exact_draw = ExactDraw::Independent;
    return op;
}

}  // namespace

const Operator &sequence_operator() {
    static const Operator op = make_sequence();
    return op;
}

}  // namespace tarnix
