// Sums with one term per number of components, for the one-child constructors whose expression
// adds up a term for every count their constraint allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "math/expr.h"
#include "spec/constraint_range.h"

namespace tarnix::detail {

using CountTerm = std::function<Expr(std::uint16_t count)>;

// term(low) + ... + term(high), 0 when high < low. The terms are built in increasing count (so
// the first refused count is the one that aborts) and summed at once: linear in their number.
Expr sum_over_counts(long low, long high, const CountTerm &term);

// The sum of term(k) over the counts that the constraint allows. No constraint and Lower(n)
// allow counts without end: they abort as not yet implemented, with the note given.
Expr sum_over_allowed_counts(const Constraint &constraint, const std::string &unbounded_note,
                             const CountTerm &term);

}  // namespace tarnix::detail
