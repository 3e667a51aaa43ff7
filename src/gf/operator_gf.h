// The generating functions of operators (math/operator.h) and the pieces of their derivatives,
// read off their descriptions.
#pragma once

#include <cstdint>
#include <optional>

#include "math/expr.h"
#include "spec/constraint_range.h"
#include "spec/spec_node.h"
#include "support/failure.h"
#include "symbol/symbol.h"

namespace tarnix::detail {

class PoweredChild;

// The expression of an operator over its child's expression A, for its counts: the terms written
// out (bounded counts up to the operator's written_up_to), the whole unbounded form written out
// when it has no infinite sum (sequences: 1/(1 - A) less the counts below the least), one Polya
// node otherwise. Read labelled (every a_j, j >= 2, at 0), it is always written out: the identity's
// terms share(k) A^k, and for all counts the parts in A alone, where exponentials and logarithms
// are Function nodes (sets exp(A), cycles log(1/(1 - A))). An exact count below the least one
// aborts with "<Name> constructor does not support 0".
Expr operator_gf(const Constructor &constructor);

// The cycle-index terms of every count of `counts` (which must be bounded), written out and summed.
Expr written_out(const Operator &op, const CountRange &counts, PoweredChild &child);

// The derivative by a_1 of the operator's expression over `counts`, written out: the terms' for
// bounded counts, the parts' less the terms' below the range otherwise (the powers a_j, j >= 2,
// are constants; read labelled, they are 0). Unlabelled exponential parts have no written
// derivative (their rule is ShiftedSelf).
Expr written_derivative(const Operator &op, const CountRange &counts, PoweredChild &child, bool labelled = false);

// A constraint whose counts are low..high (high absent: from low on).
Constraint constraint_of_counts(std::uint32_t low, std::optional<std::uint32_t> high);

// The counts of the derivative by the child of the sum over low..high of counts whose derivative
// is the count below (d h_k = h_(k-1) dA): (max(low, 1) - 1)..(high - 1), or nothing when high is 0.
std::optional<Constraint> shifted_down(const CountRange &counts);

}  // namespace tarnix::detail
