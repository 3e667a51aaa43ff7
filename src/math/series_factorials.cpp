/*
 * Multiplies each held coefficient by the factorial of its exponent in one variable, turning
 * exponential generating function coefficients into counts. The factorials up to the order are
 * built once and applied to the numerators in place, after which FLINT's canonical form is
 * restored.
 */
#include "math/series_factorials.h"

#include <flint/fmpz.h>

#include <vector>

#include "support/failure.h"

namespace tarnix {

Series series_times_factorials(const Series &a, std::size_t position) {
    if (position >= a.variable_count()) abort_index(position, a.variable_count());
    FmpqPoly scaled = a.packed();
    fmpq_poly_struct *poly = scaled.raw();
    const auto length = static_cast<std::size_t>(poly->length);
    // n! for n = 0 .. order, each computed once.
    std::vector<Integer> factorials(a.order() + 1u);
    fmpz_one(factorials[0].raw());
    // e.g. order 3 gives 1, 1, 2, 6; a term's exponent never exceeds its total degree, which is at
    // most the order, so the table covers every lookup.
    for (std::size_t n = 1; n < factorials.size(); ++n) fmpz_mul_ui(factorials[n].raw(), factorials[n - 1].raw(), n);
    a.layout().for_each_monomial([&](const Exponents &exponents, std::size_t index) {
        if (index >= length || fmpz_is_zero(poly->coeffs + index)) return;
        // Only numerators are multiplied and the denominator stays, so canonicalising afterwards
        // cancels the common factors.
        fmpz_mul(poly->coeffs + index, poly->coeffs + index, factorials[exponents[position]].raw());
    });
    // Numerators were scaled in place: restore FLINT's canonical form once.
    fmpq_poly_canonicalise(poly);
    return Series::from_packed(a.layout(), std::move(scaled));
}

}  // namespace tarnix
