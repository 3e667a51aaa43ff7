// Sums, differences, negation and rational multiples of series.
#include <algorithm>
#include <optional>
#include <utility>

#include "math/series.h"
#include "math/series_operands.h"

namespace tarnix {

namespace {

template <class Combine>
Series combine_at_common_order(const Series &a, const Series &b, const char *operation, Combine combine) {
    detail::check_same_variables(a, b, operation);
    std::uint16_t order = std::min(a.order(), b.order());
    // packed_at_order may fill this storage; it lives in this frame, so the references it returns
    // stay valid through combine.
    std::optional<FmpqPoly> a_storage, b_storage;
    const FmpqPoly &a_packed = detail::packed_at_order(a, order, a_storage);
    const FmpqPoly &b_packed = detail::packed_at_order(b, order, b_storage);
    FmpqPoly result;
    combine(result.raw(), a_packed.raw(), b_packed.raw());
    return Series::from_packed(detail::SeriesLayout(a.variable_count(), order), std::move(result));
}

}  // namespace

Series series_add(const Series &a, const Series &b) {
    return combine_at_common_order(a, b, "sum", [](fmpq_poly_struct *result, const fmpq_poly_struct *x,
                                                   const fmpq_poly_struct *y) { fmpq_poly_add(result, x, y); });
}

Series series_sub(const Series &a, const Series &b) {
    return combine_at_common_order(a, b, "difference",
                                   [](fmpq_poly_struct *result, const fmpq_poly_struct *x,
                                      const fmpq_poly_struct *y) { fmpq_poly_sub(result, x, y); });
}

// Negation and scaling keep the operand's layout and order.
Series series_neg(const Series &a) {
    FmpqPoly result;
    fmpq_poly_neg(result.raw(), a.packed().raw());
    return Series::from_packed(a.layout(), std::move(result));
}

Series series_scalar_mul(const Series &a, const Rational &factor) {
    FmpqPoly result;
    fmpq_poly_scalar_mul_fmpq(result.raw(), a.packed().raw(), factor.raw());
    return Series::from_packed(a.layout(), std::move(result));
}

// With equal orders a's storage is updated in place; otherwise += builds a new result at the
// common order.
Series series_add(Series &&a, const Series &b) {
    a += b;
    // Moves a's storage out into the result.
    return std::move(a);
}

Series series_sub(Series &&a, const Series &b) {
    a -= b;
    return std::move(a);
}

Series series_neg(Series &&a) {
    a.negate();
    return std::move(a);
}

Series series_scalar_mul(Series &&a, const Rational &factor) {
    a *= factor;
    return std::move(a);
}

}  // namespace tarnix
