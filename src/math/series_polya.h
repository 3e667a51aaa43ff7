// The Polya operators (expr.h, PolyaForm) on truncated series.
#pragma once

#include "math/expr.h"
#include "math/series.h"

namespace tarnix {

// The operator of `form` applied to the series a of its operand, held to a's order. The terms
// a(v^j), j >= 2, need only the coefficients of a up to order/j, so a series correct to half its
// order gives them exactly (what a Newton step relies on).
//
// Without an upper count the sums run over every power j: multisets and power sets as
// exp(sum_j s_j a(v^j)/j), cycles as sum_j phi(j)/j log(1/(1 - a(v^j))), diagonals as
// sum_j a(v^j), less the counts below the lower one; these need a without constant term (an
// operand with an object of size 0 has infinitely many collections of size 0) and abort with a
// message saying so otherwise. With an upper count, the exponential counts h_k follow Newton's
// identities (cycle_index.h) and cycles their divisor sums; counts whose least size exceeds the
// order are skipped.
Series series_polya(const PolyaForm &form, const Series &a);

}  // namespace tarnix
