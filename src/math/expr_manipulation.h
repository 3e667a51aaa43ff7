// Rewrites of generating-function expressions.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "math/expr.h"
#include "math/polynomial.h"
#include "symbol/symbol.h"

namespace tarnix {

// A[k]: every variable v, wherever it stands (also inside call arguments), replaced by v^k, in
// one pass, then normalised. So B(x, y) becomes B(x^k, y^k), x^2 becomes x^(2k), and k = 0 puts
// 1 for every variable.
Expr substitute_powers(const Expr &expr, std::uint16_t k);

// A rational function with integer coefficients: numerator over denominator.
struct RationalPolynomial {
    IntegerPolynomial numerator;
    IntegerPolynomial denominator;
};

// Every class GF call C(v1^e1, ..., vn^en) replaced, in one pass, by the expression of C from
// the map (keyed by the class's symbol) with every variable v replaced by v^e(v) when some
// exponent exceeds 1 (and unchanged otherwise). Only the variables of the call matter, not their
// positions. A class missing from the map, or a variable of its expression that the call does
// not have (when substituting powers), aborts with the missing-value abort; the arguments'
// failures are those of exponent_map.
Expr substitute_invocations(const Expr &expr, const std::unordered_map<Symbol, Expr> &class_expressions);

// The same, with each class's value a rational function, inserted as numerator / denominator.
Expr substitute_invocations_rational(const Expr &expr,
                                     const std::unordered_map<Symbol, RationalPolynomial> &class_values);

}  // namespace tarnix
