// Sparse multivariate polynomials with exact integer coefficients.
//
// The exchange format between the series arithmetic, the enumerator and the Python result:
// a variable list and terms sorted by ascending lexicographic order of their exponent vectors
// (component by component), zero coefficients never stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/integer.h"
#include "symbol/symbol.h"

namespace tarnix {

using Exponents = std::vector<std::uint16_t>;

struct PolynomialTerm {
    Exponents exponents;  // one per variable of the polynomial, in its variable order
    Integer coefficient;  // never zero
};

struct IntegerPolynomial {
    std::vector<Variable> variables;
    std::vector<PolynomialTerm> terms;  // ascending lexicographic order of exponents

    bool is_zero() const { return terms.empty(); }
};

// Readable text: terms from lowest to highest, "3*z^2*u", "0" for the zero polynomial.
std::string to_string(const IntegerPolynomial &polynomial);

}  // namespace tarnix
