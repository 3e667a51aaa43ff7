// Float: one MPFR binary floating-point number with its own precision in bits.
//
// Every Float owns exactly one initialised mpfr_t (init in the constructors, clear in the
// destructor). Moves swap the number out and leave the source as a valid Float of the smallest
// precision; copies keep the source's precision. The precision is always explicit: there is no
// default precision and no constructor that guesses one. raw() hands the mpfr_t to MPFR calls;
// an operation that writes through raw() keeps the destination's precision.
#pragma once

#include <mpfr.h>

#include <compare>
#include <ostream>
#include <string>

#include "math/integer.h"

namespace tarnix {

class Float {
public:
    // The number 0 with the given precision. A precision outside MPFR's range (0 included)
    // aborts with "precision out of range".
    explicit Float(mpfr_prec_t precision);
    // The double rounded to the given precision (exact whenever precision >= 53).
    Float(mpfr_prec_t precision, double value, mpfr_rnd_t rounding = MPFR_RNDN);

    Float(const Float &other);
    Float(Float &&other) noexcept;
    Float &operator=(const Float &other);  // takes the source's precision
    Float &operator=(Float &&other) noexcept;
    ~Float();

    mpfr_prec_t precision() const { return mpfr_get_prec(value_); }
    // Changes the precision, rounding the value to it. Checked like the constructor.
    void round_to_precision(mpfr_prec_t precision, mpfr_rnd_t rounding = MPFR_RNDN);

    // Setters keep this Float's precision and round the new value to it.
    void set_double(double value, mpfr_rnd_t rounding = MPFR_RNDN);
    void set_integer(long value, mpfr_rnd_t rounding = MPFR_RNDN);
    void set_integer(const Integer &value, mpfr_rnd_t rounding = MPFR_RNDN);
    void set_rational(const Rational &value, mpfr_rnd_t rounding = MPFR_RNDN);
    void set_float(const Float &value, mpfr_rnd_t rounding = MPFR_RNDN);

    double to_double(mpfr_rnd_t rounding = MPFR_RNDN) const { return mpfr_get_d(value_, rounding); }
    bool is_zero() const { return mpfr_zero_p(value_) != 0; }
    bool is_nan() const { return mpfr_nan_p(value_) != 0; }
    bool is_infinite() const { return mpfr_inf_p(value_) != 0; }
    // -1, 0 or 1 (0 also for NaN).
    int sign() const { return mpfr_nan_p(value_) ? 0 : mpfr_sgn(value_); }

    // The default display: the shortest decimal text that reads back as this exact Float at its
    // precision, written like Python's repr of a float ("0.1", "2.0", "1e-05", "1.5e+16", "nan",
    // "inf", "-0.0"); among the shortest texts, the closest. For a 53-bit Float holding a normal
    // double it is exactly Python's repr of that double.
    std::string to_string() const;

    mpfr_ptr raw() { return value_; }
    mpfr_srcptr raw() const { return value_; }

    // Comparisons by value, whatever the precisions; NaN is unordered and equal to nothing.
    friend bool operator==(const Float &a, const Float &b) { return mpfr_equal_p(a.value_, b.value_) != 0; }
    friend std::partial_ordering operator<=>(const Float &a, const Float &b);
    friend bool operator==(const Float &a, double b);
    friend std::partial_ordering operator<=>(const Float &a, double b);

private:
    mpfr_t value_;
};

// Aborts with "precision out of range" unless MPFR accepts the precision.
mpfr_prec_t checked_precision(mpfr_prec_t precision);

std::ostream &operator<<(std::ostream &out, const Float &value);

}  // namespace tarnix
