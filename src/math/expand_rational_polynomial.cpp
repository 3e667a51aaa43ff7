/*
 * Expands a quotient of integer polynomials by turning both sides into truncated Series of the
 * requested order, dividing them with series_div and converting the quotient back to an integer
 * polynomial over the denominator's variable list. The denominator's nonzero constant term is
 * checked before anything is built, since series division needs it. monomials_of_degree is a
 * separate enumerator of exponent vectors of one total degree, generated by an odometer.
 */
#include "math/expand_rational_polynomial.h"

#include <algorithm>

#include "math/series.h"

namespace tarnix {

namespace {

bool is_constant_exponent(const Exponents &exponents) {
    return std::all_of(exponents.begin(), exponents.end(), [](std::uint16_t e) { return e == 0; });
}

bool has_nonzero_constant_term(const IntegerPolynomial &polynomial) {
    for (const PolynomialTerm &term : polynomial.terms)
        if (is_constant_exponent(term.exponents) && !term.coefficient.is_zero()) return true;
    return false;
}

}  // namespace

Result<IntegerPolynomial> expand_rational_polynomial(const IntegerPolynomial &numerator,
                                                     const IntegerPolynomial &denominator, std::uint16_t order) {
    // This check runs before the variable-list check, so a denominator without a nonzero constant
    // term reports its error even when the two variable lists differ.
    if (!has_nonzero_constant_term(denominator)) return Error{kNoInvertibleConstantTerm};
    if (!numerator.terms.empty() && numerator.variables != denominator.variables)
        abort_with("expand_rational_polynomial: numerator and denominator have different variables");
    const std::size_t variable_count = denominator.variables.size();
    // A numerator without terms becomes the zero series over the denominator's variable count, so
    // its own variable list is never consulted.
    Series p = numerator.terms.empty() ? Series::zero(variable_count, order) : Series::from_polynomial(numerator, order);
    Series q = Series::from_polynomial(denominator, order);
    Result<Series> quotient = series_div(p, q);
    if (!quotient.ok()) return Error{quotient.error()};
    return quotient.value().to_integer_polynomial(denominator.variables);
}

std::vector<Exponents> monomials_of_degree(std::size_t variable_count, std::uint16_t degree) {
    std::vector<Exponents> monomials;
    if (variable_count == 0) {
        if (degree == 0) monomials.emplace_back();
        return monomials;
    }
    // Odometer in lexicographic order over the first n-1 entries; the last takes the remainder.
    Exponents exponents(variable_count, 0);
    // The start (0, ..., 0, degree) is the lexicographically smallest vector of that degree.
    exponents.back() = degree;
    for (;;) {
        monomials.push_back(exponents);
        // The next vector: raise the rightmost of the first n-1 entries that still has room, clear
        // the ones right of it and give the remainder to the last entry.
        std::size_t position = variable_count - 1;
        std::size_t prefix = 0;
        for (;;) {
            // Reaching the first entry with every prefix already full means the last vector,
            // (degree, 0, ..., 0), has been emitted.
            if (position == 0) return monomials;
            --position;
            prefix = 0;
            for (std::size_t i = 0; i <= position; ++i) prefix += exponents[i];
            if (prefix < degree) break;
        }
        ++exponents[position];
        for (std::size_t i = position + 1; i < variable_count; ++i) exponents[i] = 0;
        // The prefix was summed before the increment, hence the extra -1; prefix < degree keeps
        // this nonnegative. Trace for two variables, degree 2: (0,2), then position 0 with prefix
        // 0 gives (1,1), then prefix 1 gives (2,0), then prefix 2 ends the loop.
        exponents.back() = static_cast<std::uint16_t>(degree - prefix - 1);
    }
}

}  // namespace tarnix
