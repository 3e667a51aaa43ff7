/*
 * Holds the out-of-line parts of Integer and Rational. Decimal text comes from FLINT-allocated
 * strings copied into std::string. Rational arithmetic works in place for compound assignment. The
 * binary operators share one helper that writes into a fresh result, and both division forms check
 * for a zero divisor before FLINT is called.
 */
#include "math/integer.h"

#include <flint/flint.h>

#include <ostream>

#include "support/failure.h"

namespace tarnix {

std::string Integer::to_decimal() const {
    // With a null buffer FLINT allocates the text, so it is copied out and released with
    // flint_free.
    char *text = fmpz_get_str(nullptr, 10, value_);
    std::string result(text);
    flint_free(text);
    return result;
}

std::string Rational::to_string() const {
    char *text = fmpq_get_str(nullptr, 10, value_);
    std::string result(text);
    flint_free(text);
    return result;
}

namespace {

using RationalOperation = void (*)(fmpq *, const fmpq *, const fmpq *);

// Writes into a new zero Rational, so neither operand is changed.
Rational combined(RationalOperation operation, const Rational &a, const Rational &b) {
    Rational result;
    operation(result.raw(), a.raw(), b.raw());
    return result;
}

void require_nonzero_divisor(const Rational &divisor) {
    // The check runs before fmpq_div, which must not be given a zero divisor.
    if (divisor.is_zero()) abort_with("Division by zero");
}

}  // namespace

Rational &Rational::operator+=(const Rational &other) {
    // FLINT allows the output to alias an input, so the sum is written over this value directly.
    fmpq_add(value_, value_, other.value_);
    return *this;
}

Rational &Rational::operator-=(const Rational &other) {
    fmpq_sub(value_, value_, other.value_);
    return *this;
}

Rational &Rational::operator*=(const Rational &other) {
    fmpq_mul(value_, value_, other.value_);
    return *this;
}

Rational &Rational::operator/=(const Rational &other) {
    // Checked first, so a zero divisor aborts and leaves this value unchanged.
    require_nonzero_divisor(other);
    fmpq_div(value_, value_, other.value_);
    return *this;
}

Rational Rational::operator-() const {
    Rational result;
    fmpq_neg(result.value_, value_);
    return result;
}

Rational operator+(const Rational &a, const Rational &b) { return combined(fmpq_add, a, b); }
Rational operator-(const Rational &a, const Rational &b) { return combined(fmpq_sub, a, b); }
Rational operator*(const Rational &a, const Rational &b) { return combined(fmpq_mul, a, b); }

Rational operator/(const Rational &a, const Rational &b) {
    require_nonzero_divisor(b);
    return combined(fmpq_div, a, b);
}

std::ostream &operator<<(std::ostream &out, const Rational &value) { return out << value.to_string(); }

}  // namespace tarnix
