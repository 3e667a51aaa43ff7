#include "math/series_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_vec.h>

#include "math/freed_memory.h"
#include "math/product_threads.h"

namespace tarnix::detail {

namespace {

// A vector of fmpz that clears itself.
class FmpzVector {
public:
    explicit FmpzVector(slong length) : data_(_fmpz_vec_init(length)), length_(length) {}
    FmpzVector(const FmpzVector &) = delete;
    FmpzVector &operator=(const FmpzVector &) = delete;
    ~FmpzVector() { _fmpz_vec_clear(data_, length_); }
    fmpz *data() { return data_; }

private:
    fmpz *data_;
    slong length_;
};

// Hands freed memory back to the system (release_freed_memory) after products whose FFT holds at
// least kReleaseFftBits bits (a few MiB of workspace): the workspace of a piece's FFT is below the
// size that the allocator serves by mapping pages of its own, so it is freed into the heap, where
// it would stay resident beside the numbers allocated after it, and the pieces would not lower
// the peak. Small products would not repay the walk over the heap.
constexpr double kReleaseFftBits = 8.0 * (1 << 20);

void release_free_pages(double fft) {
    if (fft >= kReleaseFftBits) release_freed_memory();
}

// Products whose FFT holds at least this many bits (a few milliseconds of work) are split over the
// machine's cores; below it, handing the transforms over would cost more than it saves.
constexpr double kThreadedFftBits = 4.0 * (1 << 20);

std::size_t ceil_log2(std::size_t value) {
    std::size_t log = 0;
    while ((std::size_t{1} << log) < value) ++log;
    return log;
}

std::size_t max_bits(const fmpz *vector, slong length) {
    return static_cast<std::size_t>(std::labs(_fmpz_vec_max_bits(vector, length)));
}

// The size of FLINT's FFT for a product of operands of these lengths (already cut to the
// truncation) and largest bit sizes: 2^k >= la + lb - 1 slots of about bits_a + bits_b bits. Its
// time and its workspace (the two transformed operands and the transforms' scratch, about four
// such arrays) are both about proportional to it.
double fft_bits(slong la, std::size_t bits_a, slong lb, std::size_t bits_b) {
    const auto out_length = static_cast<std::size_t>(la + lb - 1);
    const std::size_t slot_bits = bits_a + bits_b + ceil_log2(out_length) + 1;
    return static_cast<double>(std::size_t{1} << ceil_log2(out_length)) * static_cast<double>(slot_bits);
}

// The bytes of workspace that an FFT of that size takes (about four arrays of its slots).
double workspace_bytes(double fft) { return 4.0 * fft / 8.0; }

// Whether a product of that FFT size stays within the workspace budget. The result's size is
// estimated as n coefficients of half the largest product coefficient's size (coefficients that
// grow with the index).
bool within_budget(double fft, std::size_t bits_a, std::size_t bits_b, slong n, const PieceLimits &limits) {
    const double workspace = workspace_bytes(fft);
    const double result = static_cast<double>(n) * static_cast<double>(bits_a + bits_b) / 16.0;
    return workspace <= static_cast<double>(limits.workspace_floor) || workspace <= limits.workspace_ratio * result;
}

// How much more time than the whole FFT its pieces may take: any where the whole's workspace
// would pass the cap.
double time_tolerance_for(double fft, const PieceLimits &limits) {
    if (workspace_bytes(fft) <= static_cast<double>(limits.workspace_cap)) return limits.time_tolerance;
    return std::numeric_limits<double>::infinity();
}

// How a product's coefficients go into their destination: written over it, or added to or
// subtracted from what it holds (pieces of one product, a remainder).
enum class Into { write, add, subtract };

// out[0..count) into-op source[0..count).
void combine_into(fmpz *out, fmpz *source, slong count, Into into) {
    if (into == Into::write) _fmpz_vec_swap(out, source, count);
    else if (into == Into::add) _fmpz_vec_add(out, out, source, count);
    else _fmpz_vec_sub(out, out, source, count);
}

// A FLINT product of `computed` coefficients, made by product(destination) (lo below computed),
// its coefficients lo..computed-1 into out[0..hi-lo), zeros up to hi - lo when written; `fft` is
// the size of its FFT (fft_bits). Written from coefficient 0, it goes straight into `out`.
template <class Product>
void flint_product_into(fmpz *out, slong lo, slong hi, slong computed, Into into, double fft, Product product) {
    ProductThreads threads(fft >= kThreadedFftBits);
    if (into == Into::write && lo == 0) {
        product(out);
        _fmpz_vec_zero(out + computed, hi - computed);
        return;
    }
    FmpzVector buffer(computed);
    product(buffer.data());
    combine_into(out, buffer.data() + lo, computed - lo, into);
    if (into == Into::write) _fmpz_vec_zero(out + computed - lo, hi - computed);
}

// FLINT's product of two nonempty operands, coefficients lo..hi-1 (lo below the full product's
// length), as flint_product_into puts them.
void flint_mul_range(fmpz *out, const fmpz *a, slong la, const fmpz *b, slong lb, slong lo, slong hi, Into into,
                     double fft) {
    if (la < lb) {
        std::swap(a, b);
        std::swap(la, lb);
    }
    const slong computed = std::min(hi, la + lb - 1);
    flint_product_into(out, lo, hi, computed, into, fft,
                       [&](fmpz *destination) { _fmpz_poly_mullow(destination, a, la, b, lb, computed); });
}

void mul_range(fmpz *out, const fmpz *a, slong la, const fmpz *b, slong lb, slong lo, slong hi, Into into,
               const PieceLimits &limits);

// result[0..n) = a^2 mod x^n, written or added (`into`), la <= n: a = a0 + x^h a1 gives
// a0^2 + x^h (2 a0) a1 + x^2h a1^2, each part truncated and added into the result as it comes, so
// that no piece's product is held beside the result longer than the addition.
void sqrlow_rec(fmpz *result, const fmpz *a, slong la, slong n, const PieceLimits &limits, Into into) {
    const std::size_t bits = max_bits(a, la);
    const double whole = fft_bits(la, bits, la, bits);
    const slong h = la / 2;
    bool cut = la > 1 && !within_budget(whole, bits, bits, n, limits);
    if (cut) {
        // A square transforms one operand instead of two: the cross product counts half again.
        const std::size_t low_bits = max_bits(a, h), high_bits = max_bits(a + h, la - h);
        const slong cross_a = std::min(h, n - h), cross_b = std::min(la - h, n - h);
        double pieces = fft_bits(h, low_bits, h, low_bits) + 1.5 * fft_bits(cross_a, low_bits + 1, cross_b, high_bits);
        if (2 * h < n) {
            const slong top = std::min(la - h, n - 2 * h);
            pieces += fft_bits(top, high_bits, top, high_bits);
        }
        cut = pieces <= time_tolerance_for(whole, limits) * whole;
    }
    if (!cut) {
        const slong computed = std::min(n, 2 * la - 1);
        flint_product_into(result, 0, n, computed, into, whole,
                           [&](fmpz *destination) { _fmpz_poly_sqrlow(destination, a, la, computed); });
        return;
    }
    const slong low_length = std::min(n, 2 * h - 1);
    sqrlow_rec(result, a, h, low_length, limits, into);
    release_free_pages(whole);
    if (into == Into::write) _fmpz_vec_zero(result + low_length, n - low_length);
    {
        const slong cross_length = n - h, cross_a = std::min(h, cross_length);
        FmpzVector doubled(cross_a);  // 2 a0: the low half, of the smaller numbers
        _fmpz_vec_scalar_mul_2exp(doubled.data(), a, cross_a, 1);
        mul_range(result + h, doubled.data(), cross_a, a + h, std::min(la - h, cross_length), 0, cross_length,
                  Into::add, limits);
        release_free_pages(whole);
    }
    if (2 * h < n) {
        sqrlow_rec(result + 2 * h, a + h, std::min(la - h, n - 2 * h), n - 2 * h, limits, Into::add);
        release_free_pages(whole);
    }
}

// Coefficients lo..hi-1 of a * b (0 <= lo < hi; la, lb >= 1) into out[0..hi-lo): written (zeros
// past the product), added or subtracted. The longer operand is halved until each product fits
// the budget; the pieces go into `out` as they come, and pieces whose products end below lo are
// never multiplied (the high part of a product costs less than the whole, as for a remainder).
void mul_range(fmpz *out, const fmpz *a, slong la, const fmpz *b, slong lb, slong lo, slong hi, Into into,
               const PieceLimits &limits) {
    la = std::min(la, hi);
    lb = std::min(lb, hi);
    if (la < lb) {
        std::swap(a, b);
        std::swap(la, lb);
    }
    if (la + lb - 1 <= lo) {
        if (into == Into::write) _fmpz_vec_zero(out, hi - lo);
        return;
    }
    if (lb == 1) {
        // A multiple (a monomial factor, as z in z * SEQ(...)): no transform, nothing to cut.
        const slong computed = la - lo;  // coefficients lo..la-1 (la <= hi)
        if (into == Into::write) {
            _fmpz_vec_scalar_mul_fmpz(out, a + lo, computed, b);
            _fmpz_vec_zero(out + computed, hi - la);
        } else if (into == Into::add) {
            _fmpz_vec_scalar_addmul_fmpz(out, a + lo, computed, b);
        } else {
            _fmpz_vec_scalar_submul_fmpz(out, a + lo, computed, b);
        }
        return;
    }
    const std::size_t bits_a = max_bits(a, la), bits_b = max_bits(b, lb);
    const double whole = fft_bits(la, bits_a, lb, bits_b);
    if (within_budget(whole, bits_a, bits_b, hi, limits)) {
        flint_mul_range(out, a, la, b, lb, lo, hi, into, whole);
        return;
    }
    // The pieces a0 * b and a1 * b (truncated) must not cost more time than the whole: the
    // smaller FFTs pay for the part the truncation drops and for a0's smaller numbers.
    const slong h = la / 2, rest = hi - h;
    const slong upper_a = std::min(la - h, rest), upper_b = std::min(lb, rest);
    const double pieces = fft_bits(h, max_bits(a, h), lb, bits_b) +
                          fft_bits(upper_a, max_bits(a + h, upper_a), upper_b, max_bits(b, upper_b));
    if (pieces > time_tolerance_for(whole, limits) * whole) {
        flint_mul_range(out, a, la, b, lb, lo, hi, into, whole);
        return;
    }
    // a0 * b over the whole range, then x^h a1 * b: its coefficients from lo - h on (from 0 on,
    // landing h - lo further, when lo < h).
    mul_range(out, a, h, b, lb, lo, hi, into, limits);
    release_free_pages(whole);
    const slong upper_lo = std::max<slong>(lo - h, 0), offset = std::max<slong>(h - lo, 0);
    mul_range(out + offset, a + h, upper_a, b, upper_b, upper_lo, rest, into == Into::write ? Into::add : into,
              limits);
    release_free_pages(whole);
}

// result[0..n) = 1/q mod x^n, q[0] = +-1, qlen >= 1, result not aliasing q, where result[0..known)
// already holds 1/q mod x^known. Newton's step from V = 1/q mod x^m:
// 1/q = V - V (q V - 1) mod x^n, where q V - 1 vanishes below m: only its coefficients from m on
// are computed.
void inv_series_rec(fmpz *result, const fmpz *q, slong qlen, slong n, slong known, const PieceLimits &limits) {
    if (n <= known) return;
    qlen = std::min(qlen, n);
    constexpr slong kBaseLength = 64;
    if (n <= kBaseLength) {
        _fmpz_poly_inv_series(result, q, qlen, n);
        return;
    }
    // From the known part directly when it covers half of n (one step doubles the precision).
    const slong m = std::max((n + 1) / 2, known);
    inv_series_rec(result, q, qlen, m, known, limits);
    const slong rest = n - m;
    FmpzVector error(rest);  // E, where q V = 1 + x^m E
    mul_range(error.data(), q, qlen, result, m, m, n, Into::write, limits);
    // The correction is -V E mod x^rest.
    mul_range(result + m, result, std::min(m, rest), error.data(), rest, 0, rest, Into::write, limits);
    _fmpz_vec_neg(result + m, result + m, rest);
}

// result[0..n) = a / q mod x^n, q[0] = +-1, a_length, q_length >= 1, result aliasing neither, by
// Karp and Markstein's division: 1/q to half the precision only, the quotient's low half
// Q0 = a / q mod x^h from it, and its high half from the remainder a - q Q0, which vanishes below
// h (only its coefficients from h on are computed). Three products of about half the length,
// where the inverse to the full length and the product by it would cost an inverse's top step
// and a full product more.
void div_series_rec(fmpz *result, const fmpz *a, slong alen, const fmpz *q, slong qlen, slong n,
                    const PieceLimits &limits) {
    alen = std::min(alen, n);
    qlen = std::min(qlen, n);
    const slong h = (n + 1) / 2, rest = n - h;
    FmpzVector inverse(h);
    inv_series_rec(inverse.data(), q, qlen, h, 0, limits);
    mul_range(result, a, std::min(alen, h), inverse.data(), h, 0, h, Into::write, limits);
    if (rest == 0) return;
    // The remainder's high part: a[h..n) - (q Q0)[h..n) (a past its length is zero).
    FmpzVector high(rest);
    if (alen > h) _fmpz_vec_set(high.data(), a + h, alen - h);
    mul_range(high.data(), q, qlen, result, h, h, n, Into::subtract, limits);
    mul_range(result + h, inverse.data(), std::min(h, rest), high.data(), rest, 0, rest, Into::write, limits);
}

}  // namespace

void div_series_in_pieces(fmpz *result, const fmpz *a, slong a_length, const fmpz *q, slong q_length, slong n,
                          const PieceLimits &limits) {
    div_series_rec(result, a, a_length, q, q_length, n, limits);
}

void mullow_in_pieces(fmpz *result, const fmpz *a, slong a_length, const fmpz *b, slong b_length, slong n,
                      const PieceLimits &limits) {
    a_length = std::min(a_length, n);
    b_length = std::min(b_length, n);
    if (a == b && a_length == b_length) sqrlow_rec(result, a, a_length, n, limits, Into::write);
    else mul_range(result, a, a_length, b, b_length, 0, n, Into::write, limits);
}

void inv_series_in_pieces(fmpz *result, const fmpz *q, slong q_length, slong n, const PieceLimits &limits) {
    inv_series_rec(result, q, q_length, n, 0, limits);
}

void inv_series_lifted(fmpz *result, const fmpz *q, slong q_length, slong n, slong known, const PieceLimits &limits) {
    inv_series_rec(result, q, q_length, n, known, limits);
}

namespace {

// Runs compute(coefficients) on room for n coefficients of `result` and restores FLINT's
// canonical form of an integer polynomial.
template <class Compute>
void into_integer_polynomial(FmpqPoly &result, slong n, Compute compute) {
    fmpq_poly_struct *poly = result.raw();
    fmpq_poly_zero(poly);
    fmpq_poly_fit_length(poly, n);
    compute(poly->coeffs);
    _fmpq_poly_set_length(poly, n);
    _fmpq_poly_normalise(poly);
}

}  // namespace

void integer_mullow(FmpqPoly &result, const fmpq_poly_struct *a, const fmpq_poly_struct *b, slong n) {
    into_integer_polynomial(result, n, [&](fmpz *coefficients) {
        mullow_in_pieces(coefficients, a->coeffs, a->length, b->coeffs, b->length, n);
    });
}

void integer_inv_series(FmpqPoly &result, const fmpq_poly_struct *q, slong n) {
    into_integer_polynomial(result, n,
                            [&](fmpz *coefficients) { inv_series_in_pieces(coefficients, q->coeffs, q->length, n); });
}

void integer_div_series(FmpqPoly &result, const fmpq_poly_struct *a, const fmpq_poly_struct *q, slong n) {
    into_integer_polynomial(result, n, [&](fmpz *coefficients) {
        div_series_in_pieces(coefficients, a->coeffs, a->length, q->coeffs, q->length, n);
    });
}

void integer_inv_series_lifted(FmpqPoly &result, const fmpq_poly_struct *q, slong known, slong n) {
    fmpq_poly_struct *poly = result.raw();
    const slong held = std::min(poly->length, known);
    fmpq_poly_fit_length(poly, n);
    _fmpz_vec_zero(poly->coeffs + held, n - held);
    inv_series_lifted(poly->coeffs, q->coeffs, q->length, n, known);
    _fmpq_poly_set_length(poly, n);
    _fmpq_poly_normalise(poly);
}

}  // namespace tarnix::detail
