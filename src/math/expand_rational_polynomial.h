// Power-series expansion of a quotient of integer polynomials, with integer coefficients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/polynomial.h"
#include "support/failure.h"

namespace tarnix {

// The terms of total degree 0..order of the power series of numerator/denominator around the
// origin, over the denominator's variable list, in ascending lexicographic order of exponent
// vectors (zero coefficients left out).
//
// Both polynomials must have the same variable list (abort otherwise; a numerator without terms
// may have any list). Terms above the order do not matter. Errors:
//   "Taylor series require invertible constant term in denominator." when the denominator has no
//   nonzero constant term (whatever the numerator, so z/z fails); any nonzero integer constant
//   term is accepted;
//   "Non-integer coefficient p/q" for the first coefficient in lexicographic order of exponent
//   vectors that is not an integer (1/(2 - z) to order 1 reports 1/2).
// Polynomials in no variables are constants: the result is the quotient itself when it is an
// integer.
Result<IntegerPolynomial> expand_rational_polynomial(const IntegerPolynomial &numerator,
                                                     const IntegerPolynomial &denominator, std::uint16_t order);

// Every exponent vector of `variable_count` entries with total degree `degree`, in ascending
// lexicographic order (the first entry rising slowest: (0,2), (1,1), (2,0)). For no variables it
// is the empty vector for degree 0 and nothing otherwise.
std::vector<Exponents> monomials_of_degree(std::size_t variable_count, std::uint16_t degree);

}  // namespace tarnix
