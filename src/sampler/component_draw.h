// The values and tables behind the draws of multisets, cycles, power sets, diagonals and
// sequences with a count law (sampler_node.h, ComponentDraw), each computed on first use.
//
// Everything reads the child's values a_j at the j-th powers of the node's parameters, proven by
// the oracle (level·j), and the operator's description (math/operator.h). Exactly k components:
//   an exponential form (multisets, power sets): h_k from Newton's identities,
//                                                k h_k = sum_j s_j a_j h_(k-j);
//   independent components (sequences):          a_1^k;
//   copies of one component (diagonals):         a_k (k = 0: the child with every variable at 1);
//   otherwise (cycles):                          the sum of the terms of the cycle index.
// A failure of the oracle aborts as the compiler's do.
#pragma once

#include <cstdint>

#include "math/expr.h"
#include "oracle/error_float.h"
#include "oracle/oracle.h"
#include "sampler/sampler_node.h"
#include "support/hooks.h"

namespace tarnix {

// The value of an expression at the level's parameters: the oracle's value map at level 1, its
// values at powers above.
ErrorFloat value_at_level(Oracle &oracle, std::uint64_t level, const Expr &expression, const ComputationHooks &hooks);

// a_j, j >= 1.
const ErrorFloat &powered_value(ComponentDraw &draw, std::uint64_t j, const ComputationHooks &hooks);

// The value of exactly k components of the draw's constructor (see above).
ErrorFloat exactly_value(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks);

// Whether exactly k components are drawn by a table of cycle-index terms (few terms: cycles and
// diagonals always, multisets of few components) rather than block by block or independently.
bool drawn_by_terms(const ComponentDraw &draw, std::uint64_t k);

// The cycle-index terms of exactly k components with their values (k >= 2; not for power sets).
const TermTable &term_table(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks);

// A multiset of exactly k components drawn block by block: the power j of the block that holds
// one given component, P(j) = a_j h_(k-j) / (k h_k), j = 1 ... k (index j - 1).
CountTable &first_block_table(ComponentDraw &draw, std::uint64_t k, const ComputationHooks &hooks);

// A cycle without constraint, once its power j is drawn: the number of components k >= 1 at
// power j, P(k) = a_j^k / (k log(1 / (1 - a_j))) (index k - 1).
CountTable &logarithmic_table(ComponentDraw &draw, std::uint64_t j, const ComputationHooks &hooks);

}  // namespace tarnix
