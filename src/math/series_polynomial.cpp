// Conversions between series and the sparse integer polynomials of the exchange format.
#include <utility>

#include "math/series.h"

namespace tarnix {

// Converts between truncated series and the sparse integer polynomials of the exchange format.
// from_polynomial places each term whose total degree fits the order at its index in the packed
// layout, adding together terms with equal exponents. to_integer_polynomial reads the terms back
// and fails on the first non-integer coefficient. The rvalue overload moves the coefficients out
// and leaves the series zero; it falls back to the copying walk when the variable count differs or
// a fraction is present.
Series Series::from_polynomial(const IntegerPolynomial &polynomial, std::uint16_t order) {
    detail::SeriesLayout layout(polynomial.variables.size(), order);
    // First the indices of the terms that stay, so that the packed polynomial is allocated once
    // and only as long as they need.
    std::vector<std::size_t> indices(polynomial.terms.size(), layout.length());
    // One past the highest kept index, so fit_length allocates only that far; if every term is
    // dropped it stays 0.
    std::size_t used = 0;
    for (std::size_t t = 0; t < polynomial.terms.size(); ++t) {
        const Exponents &exponents = polynomial.terms[t].exponents;
        if (exponents.size() != layout.variable_count())
            abort_with("Series from polynomial: exponent vector of length " + std::to_string(exponents.size()) +
                       " in a polynomial of " + std::to_string(layout.variable_count()) + " variables");
        std::size_t degree = 0;
        for (std::uint16_t exponent : exponents) degree += exponent;
        // A term whose total degree exceeds the order keeps the sentinel index layout.length() and
        // is skipped in the summing loop.
        if (degree > order) continue;
        indices[t] = layout.index_of(exponents);
        if (indices[t] + 1 > used) used = indices[t] + 1;
    }
    FmpzPoly numerator;
    fmpz_poly_fit_length(numerator.raw(), static_cast<slong>(used));
    for (std::size_t t = 0; t < polynomial.terms.size(); ++t)
        if (indices[t] < layout.length())
            fmpz_add(numerator.raw()->coeffs + indices[t], numerator.raw()->coeffs + indices[t],
                     polynomial.terms[t].coefficient.raw());
    _fmpz_poly_set_length(numerator.raw(), static_cast<slong>(used));
    _fmpz_poly_normalise(numerator.raw());  // equal exponents may have cancelled
    FmpqPoly packed;
    fmpq_poly_set_fmpz_poly(packed.raw(), numerator.raw());
    return Series(layout, std::move(packed));
}

Result<IntegerPolynomial> Series::to_integer_polynomial(const std::vector<Variable> &variables) const & {
    if (variables.size() != variable_count())
        abort_with("Series to polynomial: " + std::to_string(variables.size()) + " variables for a series in " +
                   std::to_string(variable_count()));
    IntegerPolynomial polynomial;
    polynomial.variables = variables;
    std::string failure;
    for_each_term([&](const Exponents &exponents, Rational &value) {
        // After the first non-integer coefficient the rest of the walk does nothing, and the call
        // returns that error.
        if (!failure.empty()) return;
        if (!value.is_integer()) {
            failure = "Non-integer coefficient " + value.to_string();
            return;
        }
        PolynomialTerm term{exponents, Integer()};
        // The swap moves the integer numerator into the term without copying its digits.
        fmpz_swap(term.coefficient.raw(), fmpq_numref(value.raw()));
        polynomial.terms.push_back(std::move(term));
    });
    if (!failure.empty()) return Error{failure};
    return polynomial;
}

Result<IntegerPolynomial> Series::to_integer_polynomial(const std::vector<Variable> &variables) && {
    // A fraction is reported by the copying walk, which leaves the series alone.
    if (variables.size() != variable_count() || !is_integral())
        return static_cast<const Series &>(*this).to_integer_polynomial(variables);
    IntegerPolynomial polynomial;
    polynomial.variables = variables;
    fmpq_poly_struct *poly = packed_.raw();
    const auto length = static_cast<std::size_t>(poly->length);
    // Coefficients are swapped out in layout order, skipping indices past the stored length and
    // zero entries.
    layout_.for_each_monomial([&](const Exponents &exponents, std::size_t index) {
        if (index >= length || fmpz_is_zero(poly->coeffs + index)) return;
        PolynomialTerm term{exponents, Integer()};
        fmpz_swap(term.coefficient.raw(), poly->coeffs + index);
        polynomial.terms.push_back(std::move(term));
    });
    // The swaps leave only zeros behind, and clearing makes the emptied series a proper zero
    // polynomial.
    fmpq_poly_zero(poly);
    return polynomial;
}

}  // namespace tarnix
