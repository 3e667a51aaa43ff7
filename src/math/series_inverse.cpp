// Inverses and quotients of series.
#include <utility>

#include "math/series.h"
#include "math/series_operands.h"

namespace tarnix {

Result<Series> series_inverse(const Series &a) {
    if (a.constant_term().is_zero()) return Error{kNoInvertibleConstantTerm};
    FmpqPoly result;
    fmpq_poly_inv_series(result.raw(), a.packed().raw(), static_cast<slong>(a.layout().length()));
    return Series::from_packed(a.layout(), std::move(result));
}

Result<Series> series_div(const Series &a, const Series &b) {
    detail::check_same_variables(a, b, "quotient");
    Result<Series> inverse = series_inverse(b);
    if (!inverse.ok()) return inverse;
    return series_mullow(a, inverse.value());
}

}  // namespace tarnix
