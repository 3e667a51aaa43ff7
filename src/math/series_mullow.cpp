// Truncated products of series.
#include <algorithm>
#include <optional>
#include <utility>

#include "math/series.h"
#include "math/series_operands.h"

namespace tarnix {

namespace {

// The order up to which a * b is known: a = A + O(Na+1) with A of valuation va, likewise b, so
// a * b = A * B + O(min(Na + vb, Nb + va) + 1). Capped at the larger operand order so that
// products of series of one order keep that order.
std::uint16_t product_order(const Series &a, const Series &b) {
    std::size_t known = std::min(a.order() + b.valuation(), b.order() + a.valuation());
    return static_cast<std::uint16_t>(std::min<std::size_t>(known, std::max(a.order(), b.order())));
}

}  // namespace

Series series_mullow(const Series &a, const Series &b) {
    detail::check_same_variables(a, b, "product");
    std::uint16_t order = product_order(a, b);
    detail::SeriesLayout layout(a.variable_count(), order);
    std::optional<FmpqPoly> a_storage, b_storage;
    // With one variable or none the index is the exponent, and mullow reads what it needs of
    // operands of any length; several variables need the operands in the layout of the result.
    const bool same_layout = a.variable_count() <= 1;
    const FmpqPoly &a_packed = same_layout ? a.packed() : detail::packed_at_order(a, order, a_storage);
    const FmpqPoly &b_packed = same_layout ? b.packed() : detail::packed_at_order(b, order, b_storage);
    FmpqPoly result;
    const slong length = static_cast<slong>(layout.length());
    if (&a == &b)
        fmpq_poly_pow_trunc(result.raw(), a_packed.raw(), 2, length);  // squaring costs less
    else
        fmpq_poly_mullow(result.raw(), a_packed.raw(), b_packed.raw(), length);
    return Series::from_packed(layout, std::move(result));
}

}  // namespace tarnix
