// What the Polya constructors (Multiset, PowerSet, Cycle, Diagonal) share: their expression over
// the child's, and the constraints of derived trees.
#pragma once

#include <cstdint>
#include <optional>

#include "math/expr.h"
#include "spec/constraint_range.h"
#include "spec/spec_node.h"
#include "support/failure.h"
#include "symbol/symbol.h"

namespace tarnix::detail {

// The Polya operator of a Multiset, PowerSet, Cycle or Diagonal (abort for other kinds).
PolyaOperator polya_operator_of(ConstructorKind kind);

// The expression of the constructor over its child's expression A, for its counts (cycles from 1):
// the cycle-index terms written out (cycle_index.h) when the counts end at 4 or less (multisets and
// cycles; a bounded diagonal's sum of A[k] whatever its end), otherwise one Polya node. Power sets
// are always one node, since their terms are signed.
Expr polya_constructor_gf(const Constructor &constructor);

class PoweredChild;
// The cycle-index terms of every count of `counts` (which must be bounded), written out and summed.
Expr written_out(PolyaOperator op, const CountRange &counts, PoweredChild &child);

// A constraint whose counts are low..high (high absent: from low on).
Constraint constraint_of_counts(std::uint32_t low, std::optional<std::uint32_t> high);

// The derivative of a Multiset or PowerSet over the counts low..high: the same constructor over
// (max(low, 1) - 1)..(high - 1) times dA (d h_k = h_(k-1) dA, the powered terms A[j], j >= 2,
// being constants), Empty when high is 0.
Result<SpecNode> exponential_derive(const Constructor &constructor, const ClassSymbol &by);

// The counts of the derivative by the child of the sum over low..high of the exponential counts
// h_k (d h_k = h_(k-1) dA): (max(low, 1) - 1)..(high - 1), or nothing when high is 0.
std::optional<Constraint> shifted_down(const CountRange &counts);

}  // namespace tarnix::detail
