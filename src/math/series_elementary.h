// The elementary functions of truncated series that counting needs: exponentials and logarithms
// (the Polya sums of multisets and cycles, and the sets and cycles of labelled classes).
#pragma once

#include "math/expr.h"
#include "math/series.h"

namespace tarnix {

// e^a, e^a - 1 and log(1/(1 - a)), held to a's order, for a without constant term (abort
// otherwise: the result would not be rational).
Series series_exp(const Series &a);
Series series_exp_minus_one(const Series &a);
Series series_log_inverse_complement(const Series &a);
// The function of an expression's Function node.
Series series_elementary(ElementaryFunction function, const Series &a);

}  // namespace tarnix
