/*
 * Answers questions about an operator's description by reading its list of unbounded parts: which
 * infinite sums it has, which part has a given shape, and the highest power a_j that its fraction
 * parts read. It also gives the sign test that the exponential recurrences use.
 */
#include "math/operator.h"

#include <algorithm>

namespace tarnix {

Rational UnboundedPart::weight_of(std::uint64_t j) const {
    const long w = weight(j);
    // With per_power the raw weight is divided by j: a totient weight of 2 at j = 4 gives w_4 =
    // 2/4.
    return per_power ? Rational(w, j) : Rational(w);
}

bool Operator::finite_unbounded() const {
    return std::none_of(unbounded.begin(), unbounded.end(), [](const UnboundedPart &p) { return p.infinite(); });
}

const UnboundedPart *Operator::part(PartShape shape) const {
    for (const auto &p : unbounded)
        if (p.shape == shape) return &p;
    return nullptr;
}

std::uint32_t Operator::unbounded_powers() const {
    std::uint32_t most = 1;
    for (const auto &p : unbounded) {
        if (p.shape != PartShape::Fraction) continue;
        // Starts at 1, so a form without fraction parts still reports a_1. For bracelets, pole 2
        // gives 2.
        most = std::max(most, p.pole);
        for (const auto &term : p.numerator)
            for (const auto &block : term.blocks) most = std::max(most, block.power);
    }
    return most;
}

bool alternating_exponential(const Operator &op) {
    const UnboundedPart *exponential = op.part(PartShape::Exponential);
    // An alternating weight is -1 at every even j, so its sign at j = 2 settles the question. A
    // missing exponential part gives false.
    return exponential && exponential->weight(2) < 0;
}

}  // namespace tarnix
