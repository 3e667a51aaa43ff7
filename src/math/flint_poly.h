// RAII wrappers of the FLINT polynomial types used by the series arithmetic.
//
// Each wrapper owns exactly one initialised FLINT object: constructed by init, destroyed by clear,
// copied by set, moved by swap (a moved-from wrapper holds the zero polynomial). raw() hands the
// object to FLINT functions, which all allow their output to alias their inputs.
#pragma once

#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>

namespace tarnix {

// A polynomial with rational coefficients: an integer numerator polynomial over one positive
// common denominator, kept canonical (numerator content and denominator coprime) by FLINT.
class FmpqPoly {
public:
    FmpqPoly() { fmpq_poly_init(value_); }
    FmpqPoly(const FmpqPoly &other) {
        fmpq_poly_init(value_);
        fmpq_poly_set(value_, other.value_);
    }
    FmpqPoly(FmpqPoly &&other) noexcept {
        fmpq_poly_init(value_);
        fmpq_poly_swap(value_, other.value_);
    }
    FmpqPoly &operator=(const FmpqPoly &other) {
        fmpq_poly_set(value_, other.value_);
        return *this;
    }
    FmpqPoly &operator=(FmpqPoly &&other) noexcept {
        fmpq_poly_swap(value_, other.value_);
        return *this;
    }
    ~FmpqPoly() { fmpq_poly_clear(value_); }

    fmpq_poly_struct *raw() { return value_; }
    const fmpq_poly_struct *raw() const { return value_; }

private:
    fmpq_poly_t value_;
};

// A polynomial with integer coefficients.
class FmpzPoly {
public:
    FmpzPoly() { fmpz_poly_init(value_); }
    FmpzPoly(const FmpzPoly &other) {
        fmpz_poly_init(value_);
        fmpz_poly_set(value_, other.value_);
    }
    FmpzPoly(FmpzPoly &&other) noexcept {
        fmpz_poly_init(value_);
        fmpz_poly_swap(value_, other.value_);
    }
    FmpzPoly &operator=(const FmpzPoly &other) {
        fmpz_poly_set(value_, other.value_);
        return *this;
    }
    FmpzPoly &operator=(FmpzPoly &&other) noexcept {
        fmpz_poly_swap(value_, other.value_);
        return *this;
    }
    ~FmpzPoly() { fmpz_poly_clear(value_); }

    fmpz_poly_struct *raw() { return value_; }
    const fmpz_poly_struct *raw() const { return value_; }

private:
    fmpz_poly_t value_;
};

}  // namespace tarnix
