// ErrorFloat: a number known up to a proven error, held as a ball (midpoint and radius).
//
// Every ErrorFloat stands for one true real number and guarantees |true - value| <= error. The
// arithmetic is ball arithmetic: each operation returns a ball that contains every result of the
// operation on numbers of its operands' balls, roundings included, so an error propagated through
// any chain of operations stays a proven bound (the first-order rules err(ab) = |a|err(b) +
// |b|err(a) and the like are what the radius grows by, plus the terms they drop).
//
// Each ErrorFloat carries a working precision in bits, the precision its operations round to; a
// binary operation works at the larger of its operands' precisions. The precision bounds only the
// rounding of midpoints: the error says how far the value may be off.
//
// Every ErrorFloat owns exactly one initialised arb_t (RAII); moves swap.
#pragma once

#include <cstdint>
#include <string>

#include "math/arb.h"
#include "math/float.h"
#include "math/integer.h"

namespace tarnix {

class ErrorFloat {
public:
    // The exact number 0 at the given working precision (checked like a Float's precision).
    explicit ErrorFloat(long precision);
    // value ± error: the error (non-negative, finite) is rounded up. The working precision is
    // the value's.
    ErrorFloat(const Float &value, double error);
    // A Float exactly (error 0), at the Float's precision.
    static ErrorFloat exact(const Float &value);
    // A rational number at the given precision: exact when representable, otherwise the ball
    // holds it with the rounding as its error.
    static ErrorFloat of_rational(const Rational &value, long precision);
    static ErrorFloat of_integer(long value, long precision);

    ErrorFloat(const ErrorFloat &other);
    ErrorFloat(ErrorFloat &&other) noexcept;
    ErrorFloat &operator=(const ErrorFloat &other);
    ErrorFloat &operator=(ErrorFloat &&other) noexcept;
    ~ErrorFloat();

    long precision() const { return precision_; }
    // A copy with another working precision (the ball is unchanged).
    ErrorFloat with_precision(long precision) const;

    // The midpoint, as a Float of the working precision (rounded to nearest).
    Float value() const;
    // The midpoint as an exact ball (radius 0), at the same working precision.
    ErrorFloat midpoint() const;
    // The sign of the midpoint: -1, 0 or 1.
    int midpoint_sign() const { return arf_sgn(arb_midref(ball_)); }
    // The midpoint rounded to the nearest double.
    double value_double() const;
    // An upper bound of the radius, as a double (infinite for an unbounded ball).
    double error() const;
    // error / |value|, an upper bound rounded up; 0 for an exact 0, infinite for a ball around 0.
    double relative_error() const;
    // The number of correct decimal digits, -log10(relative_error) (infinite when exact).
    double digits() const;

    // Certified bounds: lower() <= true <= upper(), each rounded outward to `precision` bits.
    Float lower(long precision) const;
    Float upper(long precision) const;

    bool is_exact() const { return arb_is_exact(ball_) != 0; }
    bool is_finite() const { return arb_is_finite(ball_) != 0; }
    // Whether every number of the ball is > 0 (>= 0).
    bool is_positive() const { return arb_is_positive(ball_) != 0; }
    bool is_nonnegative() const { return arb_is_nonnegative(ball_) != 0; }
    // Whether the ball is exactly the number 0.
    bool is_zero() const { return arb_is_zero(ball_) != 0; }
    // Whether this ball lies inside other (closed balls).
    bool within(const ErrorFloat &other) const { return arb_contains(other.ball_, ball_) != 0; }

    // The display form: the value written with as many decimal digits as are correct (to one unit
    // in the last digit), "0.333" for 1/3 known to 1e-4; "0e-5" when not even the first digit is.
    std::string to_string() const;
    // The debug form: the display form followed by the number of correct digits,
    // "0.333 [3 digits]"; exact values read "[exact]".
    std::string debug_string() const;

    arb_ptr raw() { return ball_; }
    arb_srcptr raw() const { return ball_; }

    friend ErrorFloat operator+(const ErrorFloat &a, const ErrorFloat &b);
    friend ErrorFloat operator-(const ErrorFloat &a, const ErrorFloat &b);
    friend ErrorFloat operator-(const ErrorFloat &a);
    friend ErrorFloat operator*(const ErrorFloat &a, const ErrorFloat &b);
    friend ErrorFloat operator/(const ErrorFloat &a, const ErrorFloat &b);
    friend ErrorFloat inverse(const ErrorFloat &x);
    friend ErrorFloat pow(const ErrorFloat &x, unsigned long exponent);
    friend ErrorFloat scale(const Rational &factor, const ErrorFloat &x);
    friend ErrorFloat exp(const ErrorFloat &x);
    friend ErrorFloat expm1(const ErrorFloat &x);
    friend ErrorFloat log(const ErrorFloat &x);

private:
    arb_t ball_;
    long precision_;
};

// Ball arithmetic, at the larger working precision of the operands.
ErrorFloat operator+(const ErrorFloat &a, const ErrorFloat &b);
ErrorFloat operator-(const ErrorFloat &a, const ErrorFloat &b);
ErrorFloat operator-(const ErrorFloat &a);
ErrorFloat operator*(const ErrorFloat &a, const ErrorFloat &b);
ErrorFloat operator/(const ErrorFloat &a, const ErrorFloat &b);
ErrorFloat inverse(const ErrorFloat &x);
ErrorFloat pow(const ErrorFloat &x, unsigned long exponent);
ErrorFloat scale(const Rational &factor, const ErrorFloat &x);
// e^x; the natural logarithm (a ball that meets 0 or negative numbers gives an unbounded ball).
ErrorFloat exp(const ErrorFloat &x);
ErrorFloat expm1(const ErrorFloat &x);  // e^x - 1
ErrorFloat log(const ErrorFloat &x);

}  // namespace tarnix
