// RAII wrappers of FLINT's exact integers and rationals.
#pragma once

#include <flint/fmpq.h>
#include <flint/fmpz.h>

#include <compare>
#include <iosfwd>
#include <string>
#include <utility>

namespace tarnix {

class Integer {
public:
    Integer() { fmpz_init(value_); }
    Integer(long value) { fmpz_init_set_si(value_, value); }
    Integer(const Integer &other) { fmpz_init_set(value_, other.value_); }
    Integer(Integer &&other) noexcept {
        fmpz_init(value_);
        fmpz_swap(value_, other.value_);
    }
    Integer &operator=(const Integer &other) {
        fmpz_set(value_, other.value_);
        return *this;
    }
    Integer &operator=(Integer &&other) noexcept {
        fmpz_swap(value_, other.value_);
        return *this;
    }
    ~Integer() { fmpz_clear(value_); }

    // Decimal text; returns false (and leaves 0) if the text is not an integer.
    bool set_decimal(const std::string &text) { return fmpz_set_str(value_, text.c_str(), 10) == 0; }
    // Decimal text: "-" for negative values, no separators, "0" for zero.
    std::string to_decimal() const;

    bool is_zero() const { return fmpz_is_zero(value_); }
    friend bool operator==(const Integer &a, const Integer &b) { return fmpz_equal(a.value_, b.value_); }

    fmpz *raw() { return value_; }
    const fmpz *raw() const { return value_; }

private:
    fmpz_t value_;
};

class Rational {
public:
    Rational() { fmpq_init(value_); }
    Rational(long numerator, unsigned long denominator = 1) {
        fmpq_init(value_);
        fmpq_set_si(value_, numerator, denominator);
    }
    explicit Rational(const Integer &value) {
        fmpq_init(value_);
        fmpz_set(fmpq_numref(value_), value.raw());
    }
    Rational(const Rational &other) {
        fmpq_init(value_);
        fmpq_set(value_, other.value_);
    }
    Rational(Rational &&other) noexcept {
        fmpq_init(value_);
        fmpq_swap(value_, other.value_);
    }
    Rational &operator=(const Rational &other) {
        fmpq_set(value_, other.value_);
        return *this;
    }
    Rational &operator=(Rational &&other) noexcept {
        fmpq_swap(value_, other.value_);
        return *this;
    }
    ~Rational() { fmpq_clear(value_); }

    bool is_zero() const { return fmpq_is_zero(value_); }
    bool is_one() const { return fmpq_is_one(value_); }
    bool is_integer() const { return fmpz_is_one(fmpq_denref(value_)); }
    bool is_negative() const { return fmpq_sgn(value_) < 0; }
    // "p" for integers, "p/q" otherwise.
    std::string to_string() const;

    // Exact arithmetic; results are kept in lowest terms with a positive denominator. Division
    // by zero aborts with "Division by zero".
    Rational &operator+=(const Rational &other);
    Rational &operator-=(const Rational &other);
    Rational &operator*=(const Rational &other);
    Rational &operator/=(const Rational &other);
    Rational operator-() const;

    friend bool operator==(const Rational &a, const Rational &b) { return fmpq_equal(a.value_, b.value_); }
    friend std::strong_ordering operator<=>(const Rational &a, const Rational &b) {
        return fmpq_cmp(a.value_, b.value_) <=> 0;
    }

    fmpq *raw() { return value_; }
    const fmpq *raw() const { return value_; }

private:
    fmpq_t value_;
};

Rational operator+(const Rational &a, const Rational &b);
Rational operator-(const Rational &a, const Rational &b);
Rational operator*(const Rational &a, const Rational &b);
Rational operator/(const Rational &a, const Rational &b);

// The text of to_string, so that test frameworks and diagnostics show the value.
std::ostream &operator<<(std::ostream &out, const Rational &value);

}  // namespace tarnix
