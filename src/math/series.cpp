/*
 * Implements building, reading, reshaping and in-place arithmetic of Series, each holding its
 * coefficients in one packed univariate FLINT rational polynomial whose indices the SeriesLayout
 * maps to exponent vectors. Factories write the packed form directly, and readers turn an exponent
 * vector into an index through the layout. Truncation and extension repack when the layout
 * changes, while the rvalue forms with one variable or none reuse the storage. The in-place
 * operators act on the packed form when the orders agree and otherwise fall back to the free
 * functions, which work at the common order.
 */
#include "math/series.h"

#include <utility>

#include "math/series_operands.h"

namespace tarnix {

const char *const kNoInvertibleConstantTerm = "Taylor series require invertible constant term in denominator.";

namespace {

// Aborts unless `exponents` names a coefficient held by a series of that layout.
void check_exponents(const detail::SeriesLayout &layout, const Exponents &exponents) {
    // Both checks run before the caller's index_of. The degree is summed in size_t so that many
    // uint16 exponents cannot wrap; e.g. (2, 1) in a series of order 2 has degree 3 and aborts.
    if (exponents.size() != layout.variable_count())
        abort_with("Series coefficient: exponent vector of length " + std::to_string(exponents.size()) +
                   " for a series in " + std::to_string(layout.variable_count()) + " variables");
    std::size_t degree = 0;
    for (std::uint16_t exponent : exponents) degree += exponent;
    if (degree > layout.order())
        abort_with("Series coefficient: total degree " + std::to_string(degree) + " above the order " +
                   std::to_string(layout.order()));
}

}  // namespace

// Takes the polynomial as given without checking its length; code that may pass a longer one goes
// through from_packed.
Series::Series(const detail::SeriesLayout &layout, FmpqPoly packed) : layout_(layout), packed_(std::move(packed)) {}

Series Series::from_packed(const detail::SeriesLayout &layout, FmpqPoly packed) {
    // Dropping the coefficients beyond the layout's length keeps the invariant on packed_; a
    // shorter polynomial is kept as is, and its missing indices read as zero.
    if (fmpq_poly_length(packed.raw()) > static_cast<slong>(layout.length()))
        fmpq_poly_truncate(packed.raw(), static_cast<slong>(layout.length()));
    return Series(layout, std::move(packed));
}

Series Series::zero(std::size_t variable_count, std::uint16_t order) {
    return Series(detail::SeriesLayout(variable_count, order), FmpqPoly());
}

Series Series::constant(std::size_t variable_count, std::uint16_t order, const Rational &value) {
    FmpqPoly packed;
    // The value sits at index 0, the index constant_term reads.
    fmpq_poly_set_fmpq(packed.raw(), value.raw());
    return Series(detail::SeriesLayout(variable_count, order), std::move(packed));
}

Series Series::variable(std::size_t variable_count, std::uint16_t order, std::size_t position) {
    if (position >= variable_count) abort_index(position, variable_count);
    detail::SeriesLayout layout(variable_count, order);
    FmpqPoly packed;
    // At order 0 the layout holds only degree 0, so the degree-one term is left out and the series
    // stays zero.
    if (order >= 1) {
        Exponents exponents(variable_count, 0);
        exponents[position] = 1;
        fmpq_poly_set_coeff_si(packed.raw(), static_cast<slong>(layout.index_of(exponents)), 1);
    }
    return Series(layout, std::move(packed));
}

std::size_t Series::valuation() const {
    const fmpq_poly_struct *poly = packed_.raw();
    // Walks indices upward and returns the layout's total degree for the first nonzero numerator;
    // a rational coefficient is zero exactly when its numerator is.
    for (slong index = 0; index < poly->length; ++index)
        if (!fmpz_is_zero(poly->coeffs + index)) return layout_.degree_of(static_cast<std::size_t>(index));
    // Zero series: one past the order, e.g. 4 at order 3.
    return std::size_t{order()} + 1;
}

Rational Series::constant_term() const {
    Rational value;
    // Index 0 of an empty polynomial reads as zero, so the zero series gives 0.
    fmpq_poly_get_coeff_fmpq(value.raw(), packed_.raw(), 0);
    return value;
}

Rational Series::coefficient(const Exponents &exponents) const {
    check_exponents(layout_, exponents);
    Rational value;
    fmpq_poly_get_coeff_fmpq(value.raw(), packed_.raw(), static_cast<slong>(layout_.index_of(exponents)));
    return value;
}

Series Series::truncated(std::uint16_t order) const & {
    if (order > this->order())
        abort_with("Series truncation to order " + std::to_string(order) + " above the order " +
                   std::to_string(this->order()));
    // Same order: a plain copy, without repacking.
    if (order == this->order()) return *this;
    detail::SeriesLayout layout(variable_count(), order);
    return Series(layout, detail::repack(layout_, packed_, layout));
}

Series Series::extended(std::uint16_t order) const & {
    if (order < this->order())
        abort_with("Series extension to order " + std::to_string(order) + " below the order " +
                   std::to_string(this->order()));
    if (order == this->order()) return *this;
    detail::SeriesLayout layout(variable_count(), order);
    // The indices the new layout adds hold zero.
    return Series(layout, detail::repack(layout_, packed_, layout));
}

Series Series::truncated(std::uint16_t order) && {
    // With one variable or none the index is the exponent: truncating is cutting the tail.
    if (order == this->order() || variable_count() > 1) return static_cast<const Series &>(*this).truncated(order);
    if (order > this->order())
        abort_with("Series truncation to order " + std::to_string(order) + " above the order " +
                   std::to_string(this->order()));
    // from_packed cuts the moved polynomial to the shorter length, so no copy is made.
    return from_packed(detail::SeriesLayout(variable_count(), order), std::move(packed_));
}

Series Series::extended(std::uint16_t order) && {
    if (order == this->order() || variable_count() > 1) return static_cast<const Series &>(*this).extended(order);
    if (order < this->order())
        abort_with("Series extension to order " + std::to_string(order) + " below the order " +
                   std::to_string(this->order()));
    // The polynomial already fits the longer layout, so no truncation is needed.
    return Series(detail::SeriesLayout(variable_count(), order), std::move(packed_));
}

Series &Series::operator+=(const Series &b) {
    detail::check_same_variables(*this, b, "sum");
    // Equal orders mean equal layouts, so adding the packed forms index by index is the series
    // sum; otherwise the free function works at the lower order, e.g. order 5 += order 3 gives
    // order 3.
    if (order() == b.order()) fmpq_poly_add(packed_.raw(), packed_.raw(), b.packed_.raw());
    else *this = series_add(static_cast<const Series &>(*this), b);
    return *this;
}

Series &Series::operator-=(const Series &b) {
    detail::check_same_variables(*this, b, "difference");
    if (order() == b.order()) fmpq_poly_sub(packed_.raw(), packed_.raw(), b.packed_.raw());
    else *this = series_sub(static_cast<const Series &>(*this), b);
    return *this;
}

// Negation and scaling keep the layout and order, so they act on the packed form directly.
void Series::negate() { fmpq_poly_neg(packed_.raw(), packed_.raw()); }

Series &Series::operator*=(const Rational &factor) {
    fmpq_poly_scalar_mul_fmpq(packed_.raw(), packed_.raw(), factor.raw());
    return *this;
}

bool operator==(const Series &a, const Series &b) {
    // Equal packed forms in different layouts stand for different series, so the count and order
    // are compared too.
    return a.variable_count() == b.variable_count() && a.order() == b.order() &&
           fmpq_poly_equal(a.packed_.raw(), b.packed_.raw());
}

std::string Series::to_string() const {
    std::string text;
    for_each_term([&](const Exponents &exponents, const Rational &value) {
        std::string coefficient = value.to_string();
        // The sign is taken off the coefficient's text so later terms join with " - " instead of "
        // + -"; e.g. 1 and -1/2 give "1 - 1/2*x0", and -1 before x0 prints as "-x0".
        bool negative = coefficient[0] == '-';
        if (negative) coefficient.erase(0, 1);
        if (!text.empty()) text += negative ? " - " : " + ";
        else if (negative) text += "-";
        std::string monomial;
        for (std::size_t i = 0; i < exponents.size(); ++i) {
            if (exponents[i] == 0) continue;
            if (!monomial.empty()) monomial += "*";
            monomial += "x" + std::to_string(i);
            if (exponents[i] > 1) monomial += "^" + std::to_string(exponents[i]);
        }
        if (monomial.empty()) text += coefficient;
        else if (coefficient == "1") text += monomial;
        else text += coefficient + "*" + monomial;
    });
    if (text.empty()) text = "0";
    // Order N shows as O(N+1), the first unknown degree; the zero series prints "0 + O(N+1)".
    return text + " + O(" + std::to_string(std::size_t{order()} + 1) + ")";
}

}  // namespace tarnix
