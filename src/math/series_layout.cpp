/*
 * Computes each layout's packed length in the constructor and converts between exponent vectors
 * and packed indices in both directions. index_of builds the low digits by Horner's rule and puts
 * the total degree on top. exponents_of peels digits off from the low end and takes e0 as whatever
 * degree is left. repack chains the two, decoding each source index and re-encoding the vector in
 * the target layout.
 */
#include "math/series_layout.h"

#include <new>

namespace tarnix::detail {

namespace {

// a * b, throwing std::bad_alloc when it exceeds the packed-length limit.
std::size_t limited_product(std::size_t a, std::size_t b) {
    // Dividing instead of multiplying tests a * b against the limit without overflowing size_t; a
    // zero factor never exceeds it.
    if (a != 0 && b > kMaxPackedSeriesLength / a) throw std::bad_alloc();
    return a * b;
}

}  // namespace

SeriesLayout::SeriesLayout(std::size_t variable_count, std::uint16_t order)
    : variable_count_(variable_count), order_(order), base_(std::size_t{order} + 1), degree_stride_(1) {
    if (variable_count_ == 0) {
        length_ = 1;
        return;
    }
    if (variable_count_ == 1) {
        length_ = base_;
        return;
    }
    // The largest used index is N*B^(n-1) + N*B^(n-2): all of the degree on e1. For N >= 1 every
    // factor below is at most that index, so checking each against the limit suffices.
    std::size_t below_stride = 1;  // B^(n-2)
    for (std::size_t i = 0; i + 2 < variable_count_; ++i) below_stride = limited_product(below_stride, base_);
    degree_stride_ = limited_product(below_stride, base_);
    // For n = 3 and N = 2 (B = 3): below_stride 3, degree_stride_ 9, length 2*9 + 2*3 + 1 = 25,
    // one past index 24 of (0,2,0).
    length_ = limited_product(order_, degree_stride_) + limited_product(order_, below_stride) + 1;
    if (length_ > kMaxPackedSeriesLength) throw std::bad_alloc();
}

std::size_t SeriesLayout::index_of(const Exponents &exponents) const {
    if (variable_count_ == 0) return 0;
    std::size_t degree = exponents[0];
    std::size_t digits = 0;
    for (std::size_t i = 1; i < variable_count_; ++i) {
        degree += exponents[i];
        // For n = 3, N = 2 and e = (0,1,1): degree 2, digits 1*3 + 1 = 4, index 2*9 + 4 = 22.
        digits = digits * base_ + exponents[i];
    }
    return degree * degree_stride_ + digits;
}

bool SeriesLayout::exponents_of(std::size_t index, Exponents &exponents) const {
    exponents.assign(variable_count_, 0);
    if (variable_count_ == 0) return index == 0;
    std::size_t degree = degree_of(index);
    if (degree > order_) return false;
    std::size_t digits = variable_count_ == 1 ? 0 : index % degree_stride_;
    std::size_t rest = degree;
    // Digits come off least significant first, so the last variable is decoded first. A digit
    // above the degree still left means the index is padding. Index 22 gives digits 4, then e2 =
    // 1, e1 = 1, e0 = 0.
    for (std::size_t i = variable_count_ - 1; i >= 1; --i) {
        std::size_t digit = digits % base_;
        digits /= base_;
        if (digit > rest) return false;
        exponents[i] = static_cast<std::uint16_t>(digit);
        rest -= digit;
    }
    exponents[0] = static_cast<std::uint16_t>(rest);
    return true;
}

FmpqPoly repack(const SeriesLayout &from, const FmpqPoly &packed, const SeriesLayout &to) {
    FmpqPoly result;
    const fmpq_poly_struct *source = packed.raw();
    if (from.variable_count() <= 1) {
        // The index is the exponent (or 0): moving is truncating.
        fmpq_poly_set(result.raw(), source);
        fmpq_poly_truncate(result.raw(), static_cast<slong>(to.length()));
        return result;
    }
    FmpzPoly numerator;
    fmpz_poly_fit_length(numerator.raw(), static_cast<slong>(to.length()));
    fmpz *target = numerator.raw()->coeffs;
    Exponents exponents;
    std::size_t used = 0;
    for (std::size_t index = 0; index < static_cast<std::size_t>(source->length); ++index) {
        const fmpz *value = source->coeffs + index;
        if (fmpz_is_zero(value)) continue;
        if (from.degree_of(index) > to.order()) break;  // degrees only grow with the index
        from.exponents_of(index, exponents);
        std::size_t target_index = to.index_of(exponents);
        fmpz_set(target + target_index, value);
        if (target_index + 1 > used) used = target_index + 1;
    }
    // used is one past the highest slot written, so the untouched zero slots above it are not
    // counted in the length.
    _fmpz_poly_set_length(numerator.raw(), static_cast<slong>(used));
    fmpq_poly_set_fmpz_poly(result.raw(), numerator.raw());
    // Only integer numerators were moved, so dividing by the source's denominator restores the
    // rational coefficients.
    fmpq_poly_scalar_div_fmpz(result.raw(), result.raw(), fmpq_poly_denref(source));
    return result;
}

}  // namespace tarnix::detail
