// The substitution v -> v^k of every variable of a series.
#include <utility>

#include "math/series.h"

namespace tarnix {

namespace {

// The sum of the held coefficients: the value at v = 1 for every variable.
Series coefficient_sum(const Series &a, std::uint16_t order) {
    Rational sum;
    Rational one(1);
    fmpq_poly_evaluate_fmpq(sum.raw(), a.packed().raw(), one.raw());
    return Series::constant(a.variable_count(), order, sum);
}

}  // namespace

Series series_substitute_powers(const Series &a, std::uint32_t power, std::uint16_t order) {
    if (power == 0) return coefficient_sum(a, order);
    // a holds the degrees up to N, so a(v^k) is known up to degree k(N+1) - 1.
    const std::size_t known = std::size_t{power} * (std::size_t{a.order()} + 1) - 1;
    if (order > known)
        abort_with("Series substitution of powers " + std::to_string(power) + " to order " + std::to_string(order) +
                   " beyond the known order " + std::to_string(known));
    const detail::SeriesLayout &from = a.layout();
    detail::SeriesLayout to(a.variable_count(), order);
    // With one variable (or none), or an unchanged order, the index of e*k is k times the index of
    // e (no digit reaches the base); otherwise the exponents are decoded and placed anew.
    const bool scale_index = a.variable_count() <= 1 || order == a.order();
    const fmpq_poly_struct *source = a.packed().raw();
    std::size_t last = 0;  // the highest source index that stays
    bool any = false;
    for (std::size_t index = 0; index < static_cast<std::size_t>(source->length); ++index) {
        if (from.degree_of(index) * power > order) break;  // degrees only grow with the index
        if (!fmpz_is_zero(source->coeffs + index)) {
            last = index;
            any = true;
        }
    }
    if (!any) return Series::zero(a.variable_count(), order);
    FmpzPoly numerator;
    Exponents exponents;
    auto target_of = [&](std::size_t index) {
        if (scale_index) return index * power;
        from.exponents_of(index, exponents);
        for (auto &exponent : exponents) exponent = static_cast<std::uint16_t>(exponent * power);
        return to.index_of(exponents);
    };
    const std::size_t used = target_of(last) + 1;  // the largest target: degrees and indices grow together
    fmpz_poly_fit_length(numerator.raw(), static_cast<slong>(used));
    for (std::size_t index = 0; index <= last; ++index)
        if (!fmpz_is_zero(source->coeffs + index))
            fmpz_set(numerator.raw()->coeffs + target_of(index), source->coeffs + index);
    _fmpz_poly_set_length(numerator.raw(), static_cast<slong>(used));
    FmpqPoly result;
    fmpq_poly_set_fmpz_poly(result.raw(), numerator.raw());
    fmpq_poly_scalar_div_fmpz(result.raw(), result.raw(), fmpq_poly_denref(source));
    return Series::from_packed(to, std::move(result));
}

Series series_substitute_powers(const Series &a, std::uint32_t power) {
    return series_substitute_powers(a, power, a.order());
}

}  // namespace tarnix
