/*
 * Implements ErrorFloat on Arb balls: each constructor initialises the ball, copies set it, and
 * moves swap it with a freshly initialised one, so every ErrorFloat, moved-from ones included,
 * holds a ball its destructor can clear. Every operation builds a zero result at the chosen
 * precision and lets the Arb routine write into it, which keeps the enclosure proven. Readers
 * either take the midpoint (rounded to nearest) or bound the ball outward through an arf and then
 * an MPFR rounding.
 */
#include "oracle/error_float.h"

#include <cmath>
#include <limits>
#include <memory>

#include "support/failure.h"

namespace tarnix {
namespace {

// Binary operations round to the finer operand, so mixing 64 and 128 bits works at 128 and never
// drops bits of the finer one.
long joint_precision(const ErrorFloat &a, const ErrorFloat &b) { return std::max(a.precision(), b.precision()); }

// A Float bound of the ball, rounded outward.
Float bound(arb_srcptr ball, long precision, bool upper) {
    // Arb gives the end as an arf at `precision` bits; converting it to MPFR then rounds up for
    // the upper end and down for the lower, so the Float stays outside the ball even if the arf
    // has more bits than it holds.
    arf_t end;
    arf_init(end);
    if (upper) arb_get_ubound_arf(end, ball, precision);
    else arb_get_lbound_arf(end, ball, precision);
    Float result(precision);
    arf_get_mpfr(result.raw(), end, upper ? MPFR_RNDU : MPFR_RNDD);
    arf_clear(end);
    return result;
}

}  // namespace

ErrorFloat::ErrorFloat(long precision) : precision_(checked_precision(precision)) { arb_init(ball_); }

ErrorFloat::ErrorFloat(const Float &value, double error) : precision_(value.precision()) {
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(error >= 0) || std::isinf(error)) abort_with("An error bound must be a non-negative finite number");
    arb_init(ball_);
    arf_set_mpfr(arb_midref(ball_), value.raw());
    mag_set_d(arb_radref(ball_), error);
}

ErrorFloat ErrorFloat::exact(const Float &value) { return ErrorFloat(value, 0.0); }

ErrorFloat ErrorFloat::of_rational(const Rational &value, long precision) {
    ErrorFloat result(precision);
    arb_set_fmpq(result.ball_, value.raw(), result.precision_);
    return result;
}

ErrorFloat ErrorFloat::of_integer(long value, long precision) {
    ErrorFloat result(precision);
    arb_set_si(result.ball_, value);
    return result;
}

ErrorFloat::ErrorFloat(const ErrorFloat &other) : precision_(other.precision_) {
    arb_init(ball_);
    arb_set(ball_, other.ball_);
}

// The source keeps the new zero ball after the swap, so its destructor still clears a valid arb_t.
ErrorFloat::ErrorFloat(ErrorFloat &&other) noexcept : precision_(other.precision_) {
    arb_init(ball_);
    arb_swap(ball_, other.ball_);
}

ErrorFloat &ErrorFloat::operator=(const ErrorFloat &other) {
    if (this != &other) {
        arb_set(ball_, other.ball_);
        precision_ = other.precision_;
    }
    return *this;
}

ErrorFloat &ErrorFloat::operator=(ErrorFloat &&other) noexcept {
    // Swapping hands the old ball to `other`, whose destructor frees it; a self-move swaps with
    // itself and changes nothing.
    arb_swap(ball_, other.ball_);
    std::swap(precision_, other.precision_);
    return *this;
}

ErrorFloat::~ErrorFloat() { arb_clear(ball_); }

ErrorFloat ErrorFloat::with_precision(long precision) const {
    ErrorFloat result(*this);
    // Only later operations round to the new precision; the ball itself is not rounded here.
    result.precision_ = checked_precision(precision);
    return result;
}

Float ErrorFloat::value() const {
    Float result(precision_);
    arf_get_mpfr(result.raw(), arb_midref(ball_), MPFR_RNDN);
    return result;
}

ErrorFloat ErrorFloat::midpoint() const {
    ErrorFloat result(precision_);
    arb_get_mid_arb(result.ball_, ball_);
    return result;
}

double ErrorFloat::value_double() const { return arf_get_d(arb_midref(ball_), ARF_RND_NEAR); }

double ErrorFloat::error() const { return mag_get_d(arb_radref(ball_)); }

double ErrorFloat::relative_error() const {
    // Checked first so that an exact 0 gives 0 instead of reaching the zero-midpoint case below.
    if (is_exact()) return 0.0;
    if (arf_is_zero(arb_midref(ball_))) return std::numeric_limits<double>::infinity();
    // |value| rounded down, so that the quotient is an upper bound.
    mag_t magnitude, relative;
    mag_init(magnitude);
    mag_init(relative);
    arf_get_mag_lower(magnitude, arb_midref(ball_));
    mag_div(relative, arb_radref(ball_), magnitude);
    double result = mag_get_d(relative);
    mag_clear(magnitude);
    mag_clear(relative);
    return result;
}

// An exact ball has relative error 0, so this gives +infinity; a ball around 0 gives -infinity.
double ErrorFloat::digits() const { return -std::log10(relative_error()); }

Float ErrorFloat::lower(long precision) const { return bound(ball_, checked_precision(precision), false); }
Float ErrorFloat::upper(long precision) const { return bound(ball_, checked_precision(precision), true); }

std::string ErrorFloat::to_string() const {
    if (is_exact()) return value().to_string();
    // No more digits than the working precision can hold, and at least one.
    const long most = std::max(1L, static_cast<long>(std::ceil(precision_ * 0.30103)) + 1);
    // Arb allocates the string with FLINT's allocator, so it is released with flint_free once
    // copied into the returned std::string.
    std::unique_ptr<char, void (*)(void *)> text(arb_get_str(ball_, most, ARB_STR_NO_RADIUS), flint_free);
    return text.get();
}

std::string ErrorFloat::debug_string() const {
    if (is_exact()) return to_string() + " [exact]";
    double d = digits();
    // A ball around 0 has digits -infinity, shown as 0; a negative count is clamped to 0 below as
    // well.
    long shown = std::isfinite(d) ? static_cast<long>(std::floor(d)) : 0;
    return to_string() + " [" + std::to_string(std::max(0L, shown)) + " digits]";
}

ErrorFloat operator+(const ErrorFloat &a, const ErrorFloat &b) {
    ErrorFloat result(joint_precision(a, b));
    arb_add(result.ball_, a.ball_, b.ball_, result.precision_);
    return result;
}

ErrorFloat operator-(const ErrorFloat &a, const ErrorFloat &b) {
    ErrorFloat result(joint_precision(a, b));
    arb_sub(result.ball_, a.ball_, b.ball_, result.precision_);
    return result;
}

ErrorFloat operator-(const ErrorFloat &a) {
    ErrorFloat result(a.precision_);
    arb_neg(result.ball_, a.ball_);
    return result;
}

ErrorFloat operator*(const ErrorFloat &a, const ErrorFloat &b) {
    ErrorFloat result(joint_precision(a, b));
    arb_mul(result.ball_, a.ball_, b.ball_, result.precision_);
    return result;
}

ErrorFloat operator/(const ErrorFloat &a, const ErrorFloat &b) {
    ErrorFloat result(joint_precision(a, b));
    arb_div(result.ball_, a.ball_, b.ball_, result.precision_);
    return result;
}

ErrorFloat inverse(const ErrorFloat &x) {
    ErrorFloat result(x.precision_);
    arb_inv(result.ball_, x.ball_, result.precision_);
    return result;
}

ErrorFloat pow(const ErrorFloat &x, unsigned long exponent) {
    ErrorFloat result(x.precision_);
    arb_pow_ui(result.ball_, x.ball_, exponent, result.precision_);
    return result;
}

ErrorFloat scale(const Rational &factor, const ErrorFloat &x) {
    ErrorFloat result(x.precision_);
    // The ball is multiplied by the numerator, then divided by the denominator only when there is
    // one; for 3/4, x·3 then /4, each step rounding and widening the radius to cover it.
    arb_mul_fmpz(result.ball_, x.ball_, fmpq_numref(factor.raw()), result.precision_);
    if (!factor.is_integer()) arb_div_fmpz(result.ball_, result.ball_, fmpq_denref(factor.raw()), result.precision_);
    return result;
}

ErrorFloat exp(const ErrorFloat &x) {
    ErrorFloat result(x.precision_);
    arb_exp(result.ball_, x.ball_, result.precision_);
    return result;
}

ErrorFloat expm1(const ErrorFloat &x) {
    ErrorFloat result(x.precision_);
    arb_expm1(result.ball_, x.ball_, result.precision_);
    return result;
}

ErrorFloat log(const ErrorFloat &x) {
    ErrorFloat result(x.precision_);
    arb_log(result.ball_, x.ball_, result.precision_);
    return result;
}

}  // namespace tarnix
