// Truncated multivariate power series with exact rational coefficients.
//
// A Series in n variables (positions 0..n-1, following the context's variable order) with order N
// holds exactly the coefficients of total degree 0..N of a power series; everything above N is
// unknown (the series stands for "held terms + O(degree N+1)"). n = 0 is allowed: such a series is
// a constant. Coefficients are exact rationals; series with integer coefficients (the common case)
// cost no more than integer arithmetic. All arithmetic is FLINT's univariate series arithmetic on a
// packed polynomial (see series_layout.h), with truncated products only.
//
// Orders of results. Operands must have the same number of variables (otherwise the call aborts);
// their orders may differ, and a result holds what is known of it:
//   a + b, a - b                 min(Na, Nb)
//   a * b                        min(Na + vb, Nb + va, max(Na, Nb)), where v is the valuation
//                                (lowest total degree of a nonzero term, N + 1 for a zero series):
//                                a factor of low order suffices against a factor that vanishes to
//                                a high degree, as in a Newton correction J^-1 * F
//   inverse, power, scalar       the operand's order
// Every function returns a new series and leaves its operands alone.
//
// Failures: an inverse of a series whose constant term is zero, and what needs one (a quotient, a
// negative power), is an error value with the text kNoInvertibleConstantTerm. Misuse by the
// caller (mismatched variable counts, exponent vectors of the wrong length or above the order,
// variable positions out of range, raising the order of a series beyond what is known of it)
// aborts. A series whose packed form would exceed detail::kMaxPackedSeriesLength coefficients
// throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "math/flint_poly.h"
#include "math/integer.h"
#include "math/polynomial.h"
#include "math/series_layout.h"
#include "support/failure.h"

namespace tarnix {

// The error text of an inverse without an invertible constant term.
extern const char *const kNoInvertibleConstantTerm;

class Series {
public:
    // The zero series in no variables at order 0 (a placeholder to assign to).
    Series() : Series(zero(0, 0)) {}
    // The zero series.
    static Series zero(std::size_t variable_count, std::uint16_t order);
    // A constant series.
    static Series constant(std::size_t variable_count, std::uint16_t order, const Rational &value);
    // The series of the variable at `position` (aborts on a position >= variable_count). At order
    // 0 it is the zero series, since its only term has degree 1.
    static Series variable(std::size_t variable_count, std::uint16_t order, std::size_t position);
    // The terms of total degree <= order of a polynomial; n is its number of variables, and every
    // term's exponent vector must have n entries (abort otherwise). Terms with equal exponents
    // add up.
    static Series from_polynomial(const IntegerPolynomial &polynomial, std::uint16_t order);

    std::size_t variable_count() const { return layout_.variable_count(); }
    std::uint16_t order() const { return layout_.order(); }

    bool is_zero() const { return fmpq_poly_is_zero(packed_.raw()); }
    // Whether every coefficient is an integer.
    bool is_integral() const { return fmpz_is_one(fmpq_poly_denref(packed_.raw())); }
    // The lowest total degree of a nonzero term; order() + 1 for the zero series.
    std::size_t valuation() const;

    Rational constant_term() const;
    // The coefficient of one exponent vector: n entries, total degree at most order() (aborts
    // otherwise).
    Rational coefficient(const Exponents &exponents) const;

    // The same series held to a lower order (order <= this->order(), abort otherwise).
    Series truncated(std::uint16_t order) const &;
    // The same series padded with zero terms to a higher order (order >= this->order(), abort
    // otherwise): the caller asserts that the terms between the orders vanish, as for a
    // polynomial.
    Series extended(std::uint16_t order) const &;
    // The same from a series that is not needed after: its coefficients move over instead of
    // being copied where the layout allows (one variable or none, or the same order).
    Series truncated(std::uint16_t order) &&;
    Series extended(std::uint16_t order) &&;

    // In place: *this = *this + b, *this - b (orders as for a + b; the coefficients are updated
    // in place when the orders agree).
    Series &operator+=(const Series &b);
    Series &operator-=(const Series &b);
    // In place: *this = -*this, *this * factor.
    void negate();
    Series &operator*=(const Rational &factor);

    // The polynomial of the held nonzero terms over `variables` (which must have n entries, abort
    // otherwise), terms in ascending lexicographic order of their exponent vectors. Fails with
    // "Non-integer coefficient p/q" for the first coefficient in that order that is no integer.
    Result<IntegerPolynomial> to_integer_polynomial(const std::vector<Variable> &variables) const &;
    // The same from a series that is not needed after: the coefficients are handed over, not
    // copied (the result of a long enumeration is not held twice). On failure the series is left
    // as it was.
    Result<IntegerPolynomial> to_integer_polynomial(const std::vector<Variable> &variables) &&;

    // Calls visit(exponents, coefficient) for every nonzero held term, in ascending lexicographic
    // order of the exponent vectors (the first entry rising slowest). This is the one walk over
    // the terms: code outside the series arithmetic never reads the packed form. The coefficient
    // is a scratch value that the walk sets anew for every term, so a visitor may take it over
    // (swap it out) instead of copying a large number.
    template <class Visit>
    void for_each_term(Visit &&visit) const;
    // The series with only the terms whose exponent vector passes keep(exponents), at the same
    // order.
    template <class Keep>
    Series filtered(Keep &&keep) const;

    // Readable text for diagnostics: "1 + 2*x0 - 1/2*x0*x1^2 + O(3)", variables named x0, x1...
    std::string to_string() const;

    // Equal when they have the same variable count, order and coefficients.
    friend bool operator==(const Series &a, const Series &b);

    // The packed polynomial (see series_layout.h) and its layout, for the arithmetic.
    const detail::SeriesLayout &layout() const { return layout_; }
    const FmpqPoly &packed() const { return packed_; }
    // Builds a series from a packed polynomial of that layout; truncates it to the layout's length.
    static Series from_packed(const detail::SeriesLayout &layout, FmpqPoly packed);

private:
    Series(const detail::SeriesLayout &layout, FmpqPoly packed);

    detail::SeriesLayout layout_;
    FmpqPoly packed_;  // length at most layout_.length(); unused indices hold zero
};

// a + b, a - b, -a, a * b: orders as described above. The forms taking a by rvalue reuse its
// storage where they can (a temporary of a longer computation need not be copied).
Series series_add(const Series &a, const Series &b);
Series series_sub(const Series &a, const Series &b);
Series series_neg(const Series &a);
Series series_mullow(const Series &a, const Series &b);
Series series_scalar_mul(const Series &a, const Rational &factor);
Series series_add(Series &&a, const Series &b);
Series series_sub(Series &&a, const Series &b);
Series series_neg(Series &&a);
Series series_scalar_mul(Series &&a, const Rational &factor);

// 1/a, for a series with a nonzero constant term.
Result<Series> series_inverse(const Series &a);
// 1/a by way of the inverse of a nearby series: `previous_inverse` is 1/previous to previous's
// order. Where a and previous agree to degree v, the inverse to degree 2v follows from it with two
// products, and only the Newton steps above that are taken; as Newton's iteration corrects a
// series from one step to the next, the inverses of the next step cost one Newton step instead of
// all of them. The same result as series_inverse(a) in every case.
// (The nearby series are taken by value and freed before the Newton steps: pass them by std::move
// where they are not needed after.)
Result<Series> series_inverse_near(const Series &a, Series previous, Series previous_inverse);
// a/b = a * (1/b), for b with a nonzero constant term.
Result<Series> series_div(const Series &a, const Series &b);
// a^exponent: a^0 = 1 (also for the zero series); a negative exponent goes through the inverse and
// needs a nonzero constant term.
Result<Series> series_pow(const Series &a, long exponent);

// Substitutes v^power for every variable v at once, held to `order` (at most
// power * (a.order() + 1) - 1, the degree up to which the result is known; abort otherwise).
// power = 0 puts 1 for every variable: the constant sum of the held coefficients.
Series series_substitute_powers(const Series &a, std::uint32_t power, std::uint16_t order);
// The same, held to a's own order.
Series series_substitute_powers(const Series &a, std::uint32_t power);

template <class Visit>
void Series::for_each_term(Visit &&visit) const {
    const fmpq_poly_struct *poly = packed_.raw();
    const auto length = static_cast<std::size_t>(poly->length);
    Rational coefficient;
    layout_.for_each_monomial([&](const Exponents &exponents, std::size_t index) {
        if (index >= length || fmpz_is_zero(poly->coeffs + index)) return;
        fmpq_poly_get_coeff_fmpq(coefficient.raw(), poly, static_cast<slong>(index));
        visit(exponents, coefficient);
    });
}

template <class Keep>
Series Series::filtered(Keep &&keep) const {
    FmpqPoly kept = packed_;
    fmpq_poly_struct *poly = kept.raw();
    const auto length = static_cast<std::size_t>(poly->length);
    bool dropped = false;
    layout_.for_each_monomial([&](const Exponents &exponents, std::size_t index) {
        if (index >= length || fmpz_is_zero(poly->coeffs + index) || keep(exponents)) return;
        fmpz_zero(poly->coeffs + index);
        dropped = true;
    });
    // Numerators were zeroed in place: restore FLINT's canonical form once, not per term.
    if (dropped) {
        _fmpq_poly_normalise(poly);
        fmpq_poly_canonicalise(poly);
    }
    return Series(layout_, std::move(kept));
}

inline Series operator+(const Series &a, const Series &b) { return series_add(a, b); }
inline Series operator-(const Series &a, const Series &b) { return series_sub(a, b); }
inline Series operator-(const Series &a) { return series_neg(a); }
inline Series operator+(Series &&a, const Series &b) { return series_add(std::move(a), b); }
inline Series operator-(Series &&a, const Series &b) { return series_sub(std::move(a), b); }
inline Series operator-(Series &&a) { return series_neg(std::move(a)); }
inline Series operator*(const Series &a, const Series &b) { return series_mullow(a, b); }
inline Series operator*(const Series &a, const Rational &factor) { return series_scalar_mul(a, factor); }
inline Series operator*(const Rational &factor, const Series &a) { return series_scalar_mul(a, factor); }
inline Series operator*(Series &&a, const Rational &factor) { return series_scalar_mul(std::move(a), factor); }

}  // namespace tarnix
