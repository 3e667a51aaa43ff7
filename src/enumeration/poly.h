// The views of an enumeration result that Python reads: univariate order, dense coefficient
// texts, sparse terms and variable names.
//
// Coefficients leave as decimal texts so that their size never matters. The views never change
// the polynomial. A polynomial is univariate when its variable list has exactly one variable,
// whatever exponents occur.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "math/polynomial.h"
#include "support/failure.h"

namespace tarnix {

// What a RustPoly holds: the polynomial and the order it was requested to.
struct EnumerationResult {
    IntegerPolynomial polynomial;
    std::uint16_t computed_up_to = 0;
};

// The error texts of the two univariate views (they differ by one word on purpose).
inline constexpr const char *kUnivariateOrderOfMultivariateText =
    "Cannot get terms of multivariate polynomial as a list.";
inline constexpr const char *kUnivariateCoefficientsOfMultivariateText =
    "Cannot get terms of multivariate polynomial as list.";
// The abort of the sparse view for a polynomial without variables.
inline constexpr const char *kNoVariablesChunkText = "chunk size must be non-zero";

bool poly_is_univariate(const IntegerPolynomial &polynomial);

// The largest exponent among the terms. Error text for a polynomial that is not univariate;
// the zero polynomial has no largest exponent and aborts with the missing-value abort.
Result<std::uint16_t> poly_univariate_order(const IntegerPolynomial &polynomial);

// Dense coefficients 0..d (d the largest exponent) as decimal texts, "0" for absent powers. The
// zero polynomial (no object up to the order counted) gives `computed_up_to` + 1 zeros. Error text
// for a polynomial that is not univariate.
Result<std::vector<std::string>> poly_univariate_coefficients(const IntegerPolynomial &polynomial,
                                                              std::uint16_t computed_up_to = 0);

// Every stored term in term order: its exponents (one per variable) and its coefficient text.
// Aborts with kNoVariablesChunkText when the variable list is empty.
std::vector<std::pair<Exponents, std::string>> poly_sparse_terms(const IntegerPolynomial &polynomial);

// The printed name of every variable of the polynomial's list, in list order.
std::vector<std::string> poly_variable_names(const IntegerPolynomial &polynomial);

}  // namespace tarnix
