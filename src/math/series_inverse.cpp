// Inverses and quotients of series.
#include <utility>

#include "math/series.h"
#include "math/series_operands.h"
#include "math/series_pieces.h"

namespace tarnix {

Result<Series> series_inverse(const Series &a) {
    if (a.constant_term().is_zero()) return Error{kNoInvertibleConstantTerm};
    FmpqPoly result;
    const fmpq_poly_struct *packed = a.packed().raw();
    if (fmpz_is_one(fmpq_poly_denref(packed)) && fmpz_is_pm1(packed->coeffs))
        // An integer series with a unit constant term has an integer inverse (counting series).
        detail::integer_inv_series(result, packed, static_cast<slong>(a.layout().length()));
    else
        fmpq_poly_inv_series(result.raw(), packed, static_cast<slong>(a.layout().length()));
    return Series::from_packed(a.layout(), std::move(result));
}

Result<Series> series_div(const Series &a, const Series &b) {
    detail::check_same_variables(a, b, "quotient");
    Result<Series> inverse = series_inverse(b);
    if (!inverse.ok()) return inverse;
    return series_mullow(a, inverse.value());
}

}  // namespace tarnix
