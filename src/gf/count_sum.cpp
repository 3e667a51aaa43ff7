/*
 * Builds sums with one term per component count: the range comes from count_range, and an
 * unbounded range aborts.
 */
#include "gf/count_sum.h"

#include <vector>

#include "support/failure.h"

namespace tarnix::detail {

Expr sum_over_counts(long low, long high, const CountTerm &term) {
    std::vector<Expr> terms;
    // Reserving only for a non-empty range keeps high - low + 1 from going negative before the
    // size_t cast.
    if (high >= low) terms.reserve(static_cast<std::size_t>(high - low + 1));
    for (long k = low; k <= high; ++k) terms.push_back(term(static_cast<std::uint16_t>(k)));
    return sum(terms);
}

Expr sum_over_allowed_counts(const Constraint &constraint, const std::string &unbounded_note,
                             const CountTerm &term) {
    CountRange counts = count_range(constraint);
    if (!counts.bounded()) abort_not_implemented(unbounded_note);
    return sum_over_counts(counts.low, *counts.high, term);
}

}  // namespace tarnix::detail
