/*
 * Implements Float on one mpfr_t per object. Constructors and precision changes go through
 * checked_precision. Copies and assignment reproduce the source exactly at its precision, and
 * moves swap mpfr_t contents. Integer and Rational values reach MPFR through temporary GMP
 * objects. to_string finds by bisection the fewest decimal digits that parse back to the same
 * value, then lays them out as Python's float repr does.
 */
#include "math/float.h"

#include <gmp.h>

#include <cstdlib>
#include <memory>

#include "support/failure.h"

namespace tarnix {

mpfr_prec_t checked_precision(mpfr_prec_t precision) {
    // MPFR's behaviour is undefined for a precision outside its range, so the check runs before
    // any init or precision change.
    if (precision < MPFR_PREC_MIN || precision > MPFR_PREC_MAX) abort_with("precision out of range");
    return precision;
}

Float::Float(mpfr_prec_t precision) {
    mpfr_init2(value_, checked_precision(precision));
    // mpfr_init2 leaves the value NaN, so zero is set explicitly.
    mpfr_set_zero(value_, 1);
}

Float::Float(mpfr_prec_t precision, double value, mpfr_rnd_t rounding) {
    mpfr_init2(value_, checked_precision(precision));
    mpfr_set_d(value_, value, rounding);
}

Float::Float(const Float &other) {
    mpfr_init2(value_, other.precision());
    // Same precision as the source, so the copy is exact whatever the rounding mode.
    mpfr_set(value_, other.value_, MPFR_RNDN);
}

Float::Float(Float &&other) noexcept {
    // The source receives this placeholder, an initialised NaN of the smallest precision, which
    // can still be destroyed or assigned.
    mpfr_init2(value_, MPFR_PREC_MIN);
    mpfr_swap(value_, other.value_);
}

Float &Float::operator=(const Float &other) {
    // mpfr_set_prec discards the current value, so on self-assignment it would destroy the value
    // being copied.
    if (this != &other) {
        mpfr_set_prec(value_, other.precision());
        mpfr_set(value_, other.value_, MPFR_RNDN);
    }
    return *this;
}

Float &Float::operator=(Float &&other) noexcept {
    // The old value goes to the source, whose destructor clears it.
    mpfr_swap(value_, other.value_);
    return *this;
}

Float::~Float() { mpfr_clear(value_); }

void Float::round_to_precision(mpfr_prec_t precision, mpfr_rnd_t rounding) {
    // mpfr_prec_round keeps the value, rounded, unlike mpfr_set_prec.
    mpfr_prec_round(value_, checked_precision(precision), rounding);
}

void Float::set_double(double value, mpfr_rnd_t rounding) { mpfr_set_d(value_, value, rounding); }

void Float::set_integer(long value, mpfr_rnd_t rounding) { mpfr_set_si(value_, value, rounding); }

namespace {

// An mpz_t for the duration of one conversion.
struct ScopedMpz {
    ScopedMpz() { mpz_init(value); }
    ~ScopedMpz() { mpz_clear(value); }
    ScopedMpz(const ScopedMpz &) = delete;
    ScopedMpz &operator=(const ScopedMpz &) = delete;
    mpz_t value;
};

struct ScopedMpq {
    ScopedMpq() { mpq_init(value); }
    ~ScopedMpq() { mpq_clear(value); }
    ScopedMpq(const ScopedMpq &) = delete;
    ScopedMpq &operator=(const ScopedMpq &) = delete;
    mpq_t value;
};

}  // namespace

void Float::set_integer(const Integer &value, mpfr_rnd_t rounding) {
    ScopedMpz integer;
    // MPFR reads GMP integers, so the FLINT value is copied into a temporary mpz that is cleared
    // on return.
    fmpz_get_mpz(integer.value, value.raw());
    mpfr_set_z(value_, integer.value, rounding);
}

void Float::set_rational(const Rational &value, mpfr_rnd_t rounding) {
    ScopedMpq rational;
    // As for integers, the FLINT rational passes through a temporary mpq.
    fmpq_get_mpq(rational.value, value.raw());
    mpfr_set_q(value_, rational.value, rounding);
}

void Float::set_float(const Float &value, mpfr_rnd_t rounding) { mpfr_set(value_, value.value_, rounding); }

std::partial_ordering operator<=>(const Float &a, const Float &b) {
    // mpfr_cmp returns 0 on NaN and sets the erange flag, which would read as equivalent, so NaN
    // is handled first.
    if (mpfr_unordered_p(a.value_, b.value_)) return std::partial_ordering::unordered;
    int comparison = mpfr_cmp(a.value_, b.value_);
    if (comparison < 0) return std::partial_ordering::less;
    if (comparison > 0) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

bool operator==(const Float &a, double b) { return (a <=> b) == std::partial_ordering::equivalent; }

std::partial_ordering operator<=>(const Float &a, double b) {
    // b != b holds only for a NaN double.
    if (mpfr_nan_p(a.value_) || b != b) return std::partial_ordering::unordered;
    int comparison = mpfr_cmp_d(a.value_, b);
    if (comparison < 0) return std::partial_ordering::less;
    if (comparison > 0) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

namespace {

// Significant decimal digits of |x| rounded to nearest, without trailing zeros, and the position
// of the decimal point: |x| ~ 0.<digits> * 10^point.
struct DecimalDigits {
    std::string digits;
    mpfr_exp_t point = 0;
};

DecimalDigits decimal_digits(mpfr_srcptr magnitude, std::size_t count) {
    mpfr_exp_t point = 0;
    // With a null buffer MPFR allocates the digit string, which must be released by mpfr_free_str;
    // the unique_ptr does so on every path.
    std::unique_ptr<char, void (*)(char *)> text(mpfr_get_str(nullptr, &point, 10, count, magnitude, MPFR_RNDN),
                                                 mpfr_free_str);
    DecimalDigits result{text.get(), point};
    while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
    return result;
}

// Whether the decimal reads back as exactly the (positive) magnitude at its precision.
bool reads_back_exactly(const DecimalDigits &decimal, mpfr_srcptr magnitude) {
    // The decimal is parsed with round-to-nearest at the magnitude's precision, as a reader of the
    // printed text would parse it.
    std::string text = "0." + decimal.digits + "e" + std::to_string(decimal.point);
    Float parsed(mpfr_get_prec(magnitude));
    mpfr_set_str(parsed.raw(), text.c_str(), 10, MPFR_RNDN);
    return mpfr_equal_p(parsed.raw(), magnitude) != 0;
}

// Python's repr layout: positional notation while the point lies in -3..16, else exponent form.
std::string layout_like_python_repr(const DecimalDigits &decimal) {
    const std::string &digits = decimal.digits;
    const long point = static_cast<long>(decimal.point);
    const long count = static_cast<long>(digits.size());
    // Exponent form once |x| < 1e-4 or |x| >= 1e16; for example digits "1", point -4 give exponent
    // -5 and "1e-05", and digits "15", point 17 give "1.5e+16".
    if (point <= -4 || point > 16) {
        std::string text = digits.substr(0, 1);
        if (count > 1) text += "." + digits.substr(1);
        long exponent = point - 1;
        std::string exponent_digits = std::to_string(std::labs(exponent));
        if (exponent_digits.size() < 2) exponent_digits.insert(0, "0");
        return text + (exponent < 0 ? "e-" : "e+") + exponent_digits;
    }
    // Digits "1" with point -3 give "0.0001".
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // Integral values get ".0"; for example digits "2" with point 1 give "2.0".
    if (point >= count) return digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    // The point falls inside the digits; for example "15" with point 1 gives "1.5".
    return digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

}  // namespace

std::string Float::to_string() const {
    if (mpfr_nan_p(value_)) return "nan";
    std::string sign = mpfr_signbit(value_) ? "-" : "";
    if (mpfr_inf_p(value_)) return sign + "inf";
    if (mpfr_zero_p(value_)) return sign + "0.0";

    Float magnitude(precision());
    mpfr_abs(magnitude.raw(), value_, MPFR_RNDN);
    // Reading back is monotone in the number of digits (a closer decimal stays inside the
    // rounding interval), so the shortest count is found by bisection.
    std::size_t low = 1;
    // MPFR's digit count that guarantees an exact read-back at this precision, so the upper end
    // always succeeds and the search cannot overshoot it.
    std::size_t high = mpfr_get_str_ndigits(10, precision());
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        // On success the shortest count is at most middle; otherwise it is above it.
        if (reads_back_exactly(decimal_digits(magnitude.raw(), middle), magnitude.raw())) high = middle;
        else low = middle + 1;
    }
    return sign + layout_like_python_repr(decimal_digits(magnitude.raw(), low));
}

std::ostream &operator<<(std::ostream &out, const Float &value) { return out << value.to_string(); }

}  // namespace tarnix
