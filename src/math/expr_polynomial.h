// Conversion of exact polynomials into expressions.
#pragma once

#include "math/expr.h"
#include "math/polynomial.h"

namespace tarnix {

// The sum of coefficient · v1^e1 · ... · vn^en over the terms, in the polynomial's variables;
// the zero polynomial gives 0.
Expr expr_from_polynomial(const IntegerPolynomial &polynomial);

}  // namespace tarnix
