// Integer powers of series.
#include <new>
#include <utility>

#include "math/series.h"
#include "math/series_pieces.h"

namespace tarnix {

namespace {

// a^magnitude for magnitude >= 1, truncated to a's order.
Series positive_power(const Series &a, unsigned long magnitude) {
    if (magnitude == 1) return a;
    // A constant term other than 0 and +-1 grows like c^magnitude: refuse powers whose constant
    // term alone would need more memory than any machine has, instead of dying inside FLINT.
    const fmpz *constant = a.packed().raw()->length > 0 ? a.packed().raw()->coeffs : nullptr;
    if (constant && !fmpz_is_pm1(constant) && !fmpz_is_zero(constant) && magnitude > (1UL << 32))
        throw std::bad_alloc();
    FmpqPoly result;
    const fmpq_poly_struct *packed = a.packed().raw();
    const auto length = static_cast<slong>(a.layout().length());
    if (magnitude == 2 && packed->length > 0 && fmpz_is_one(fmpq_poly_denref(packed)))
        detail::integer_mullow(result, packed, packed, length);  // a square, cut into pieces when large
    else
        fmpq_poly_pow_trunc(result.raw(), packed, magnitude, length);
    return Series::from_packed(a.layout(), std::move(result));
}

}  // namespace

Result<Series> series_pow(const Series &a, long exponent) {
    if (exponent == 0) return Series::constant(a.variable_count(), a.order(), Rational(1));
    // The magnitude as unsigned, well defined also for the most negative exponent.
    unsigned long magnitude = exponent > 0 ? static_cast<unsigned long>(exponent)
                                           : static_cast<unsigned long>(-(exponent + 1)) + 1;
    if (exponent > 0) return positive_power(a, magnitude);
    Result<Series> inverse = series_inverse(a);
    if (!inverse.ok()) return inverse;
    return positive_power(inverse.value(), magnitude);
}

}  // namespace tarnix
