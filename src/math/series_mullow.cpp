// Truncated products of series.
#include <algorithm>
#include <optional>
#include <utility>

#include "math/series.h"
#include "math/series_operands.h"
#include "math/series_pieces.h"

namespace tarnix {

namespace {

// The order up to which a * b is known: a = A + O(Na+1) with A of valuation va, likewise b, so
// a * b = A * B + O(min(Na + vb, Nb + va) + 1). Capped at the larger operand order so that
// products of series of one order keep that order.
std::uint16_t product_order(const Series &a, std::size_t a_valuation, const Series &b, std::size_t b_valuation) {
    std::size_t known = std::min(a.order() + b_valuation, b.order() + a_valuation);
    return static_cast<std::uint16_t>(std::min<std::size_t>(known, std::max(a.order(), b.order())));
}

// The packed polynomial without its first `shift` coefficients (known to be zero): the series
// divided by a power of the total degree. Kept in `storage` unless there is nothing to drop.
const fmpq_poly_struct *without_low_zeros(const FmpqPoly &packed, std::size_t shift, std::optional<FmpqPoly> &storage) {
    if (shift == 0) return packed.raw();
    storage.emplace();
    fmpq_poly_shift_right(storage->raw(), packed.raw(), static_cast<slong>(shift));
    return storage->raw();
}

}  // namespace

Series series_mullow(const Series &a, const Series &b) {
    detail::check_same_variables(a, b, "product");
    const std::size_t a_valuation = a.valuation(), b_valuation = b.valuation();
    const std::uint16_t order = product_order(a, a_valuation, b, b_valuation);
    if (a_valuation + b_valuation > order) return Series::zero(a.variable_count(), order);
    detail::SeriesLayout layout(a.variable_count(), order);
    std::optional<FmpqPoly> a_storage, b_storage;
    // With one variable or none the index is the exponent, and mullow reads what it needs of
    // operands of any length; several variables need the operands in the layout of the result.
    const bool same_layout = a.variable_count() <= 1;
    const FmpqPoly &a_packed = same_layout ? a.packed() : detail::packed_at_order(a, order, a_storage);
    const FmpqPoly &b_packed = same_layout ? b.packed() : detail::packed_at_order(b, order, b_storage);
    // Factors that vanish to some degree are multiplied without their zero low parts: the
    // product of the rest, shifted back. Newton corrections J^-1 * F, whose F vanishes on the
    // lower half, cost half as much this way.
    const std::size_t a_shift = layout.index_of_degree(a_valuation), b_shift = layout.index_of_degree(b_valuation);
    std::optional<FmpqPoly> a_shifted, b_shifted;
    const fmpq_poly_struct *x = without_low_zeros(a_packed, a_shift, a_shifted);
    const fmpq_poly_struct *y = &a == &b ? x : without_low_zeros(b_packed, b_shift, b_shifted);
    const slong length = static_cast<slong>(layout.length() - a_shift - b_shift);
    FmpqPoly result;
    if (fmpz_is_one(fmpq_poly_denref(x)) && fmpz_is_one(fmpq_poly_denref(y)))
        // Integer series (counting series always are): products of large coefficients in pieces
        // (squares recognised by the identical operand).
        detail::integer_mullow(result, x, y, length);
    else if (x == y)
        fmpq_poly_pow_trunc(result.raw(), x, 2, length);  // squaring costs less
    else
        fmpq_poly_mullow(result.raw(), x, y, length);
    if (a_shift + b_shift > 0) fmpq_poly_shift_left(result.raw(), result.raw(), static_cast<slong>(a_shift + b_shift));
    return Series::from_packed(layout, std::move(result));
}

}  // namespace tarnix
