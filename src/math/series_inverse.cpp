// Inverses and quotients of series.
#include <algorithm>
#include <utility>

#include <flint/fmpz_vec.h>

#include "math/series.h"
#include "math/series_operands.h"
#include "math/series_pieces.h"

namespace tarnix {

namespace {

// An integer series with a unit constant term: its inverse is an integer series (counting series),
// computed on integers.
bool integer_with_unit_constant(const fmpq_poly_struct *packed) {
    return packed->length > 0 && fmpz_is_one(fmpq_poly_denref(packed)) && fmpz_is_pm1(packed->coeffs);
}

}  // namespace

Result<Series> series_inverse(const Series &a) {
    if (a.constant_term().is_zero()) return Error{kNoInvertibleConstantTerm};
    FmpqPoly result;
    const fmpq_poly_struct *packed = a.packed().raw();
    if (integer_with_unit_constant(packed))
        detail::integer_inv_series(result, packed, static_cast<slong>(a.layout().length()));
    else
        fmpq_poly_inv_series(result.raw(), packed, static_cast<slong>(a.layout().length()));
    return Series::from_packed(a.layout(), std::move(result));
}

Result<Series> series_inverse_near(const Series &a, Series previous, Series previous_inverse) {
    detail::check_same_variables(a, previous, "inverse");
    const fmpq_poly_struct *packed = a.packed().raw();
    // The start is read as coefficients by degree: one variable (or none), integers throughout.
    // (Without a constant term, series_inverse gives the error.)
    if (a.variable_count() > 1 || !integer_with_unit_constant(packed) || !previous.is_integral() ||
        !previous_inverse.is_integral() || previous_inverse.order() < previous.order())
        return series_inverse(a);
    // a = p + d with d of valuation v: 1/a = (1/p) (1 + d/p)^-1 = 1/p - d/p^2 mod degree 2v.
    const std::uint16_t common = std::min(a.order(), previous.order());
    const Series difference = a.truncated(common) - previous.truncated(common);
    const std::size_t v = difference.valuation();
    const std::size_t known = std::min<std::size_t>(std::size_t{common} + 1, 2 * v);
    // A quarter of the order or more saves the Newton steps below it; less is not worth the
    // products.
    if (v == 0 || 4 * known < a.order()) return series_inverse(a);
    const auto known_order = static_cast<std::uint16_t>(known - 1);
    Series start = previous_inverse.truncated(known_order);
    if (v <= known_order) {
        const Series low = start.truncated(static_cast<std::uint16_t>(known_order - v));
        start = start - (low * low) * difference.truncated(known_order);
    }
    // Only the start is held while the Newton steps above it run (they hold the largest numbers).
    previous = Series();
    previous_inverse = Series();
    FmpqPoly result = start.packed();
    start = Series();
    detail::integer_inv_series_lifted(result, packed, static_cast<slong>(known), static_cast<slong>(a.layout().length()));
    return Series::from_packed(a.layout(), std::move(result));
}

Result<Series> series_div(const Series &a, const Series &b) {
    detail::check_same_variables(a, b, "quotient");
    const fmpq_poly_struct *numerator = a.packed().raw(), *denominator = b.packed().raw();
    if (a.variable_count() <= 1 && !a.is_zero() && fmpz_is_one(fmpq_poly_denref(numerator)) &&
        integer_with_unit_constant(denominator)) {
        // Integer series, one variable: the quotient without the full inverse. Known to the
        // order of the product a * (1/b): min(Na, Nb + va).
        const std::size_t valuation = a.valuation();
        const auto order = static_cast<std::uint16_t>(std::min<std::size_t>(a.order(), b.order() + valuation));
        if (valuation > order) return Series::zero(a.variable_count(), order);
        // The numerator without its zero low part is read in place, and the quotient written
        // past the zeros it starts with.
        const slong shift = static_cast<slong>(valuation), n = static_cast<slong>(order + 1 - valuation);
        FmpqPoly quotient;
        fmpq_poly_fit_length(quotient.raw(), shift + n);
        detail::div_series_in_pieces(quotient.raw()->coeffs + shift, numerator->coeffs + shift,
                                     numerator->length - shift, denominator->coeffs, denominator->length, n);
        _fmpq_poly_set_length(quotient.raw(), shift + n);
        _fmpq_poly_normalise(quotient.raw());
        return Series::from_packed(detail::SeriesLayout(a.variable_count(), order), std::move(quotient));
    }
    Result<Series> inverse = series_inverse(b);
    if (!inverse.ok()) return inverse;
    return series_mullow(a, inverse.value());
}

}  // namespace tarnix
