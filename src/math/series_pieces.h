// Truncated products and inverses of integer polynomials with large coefficients, in pieces.
//
// FLINT multiplies polynomials with large coefficients by one FFT over slots wide enough for the
// largest product coefficient, the length rounded up to a power of two: the workspace is many
// times the data. Counting series have coefficients that grow with the index (like 4^n for plane
// trees), so most slots also hold numbers far smaller than the largest. Cutting an operand into
// pieces of indices and multiplying piece by piece (each product truncated to what the result
// still needs) bounds the workspace of each FFT, and frees it before the next one; pieces that
// start past the truncation are never multiplied at all. A product is cut only where its FFT's
// estimated workspace is over the budget and the pieces are estimated to take no more time (see
// PieceLimits), so small products, and large ones that pieces would slow down, go to FLINT
// unchanged, up to a cap on the workspace above which products are always cut. Pieces are added
// into the result as they come, so no piece is held beside it for longer. After each large piece
// the heap's free pages go back to the system: a piece's workspace is freed into the heap, where
// it would otherwise stay resident.
//
// Every result is exact: the pieces add up to the same truncated product.
#pragma once

#include <cstddef>

#include <flint/fmpz.h>

#include "math/flint_poly.h"

namespace tarnix::detail {

// When a product is cut. `workspace_ratio`: the workspace, in bytes, that one FFT may take, as a
// multiple of the product's size (estimated from the operands' bit sizes); `workspace_floor`:
// below this many bytes FLINT's own product is used whatever the ratio; `time_tolerance`: a
// product over the budget is cut only where the pieces' FFTs are estimated to take at most this
// times the whole one's time (the pieces pay for the slots the truncation drops and for the
// smaller numbers of one half). Tests force pieces on small inputs with {0, 0, large}.
// `workspace_cap`: an FFT whose workspace would pass this many bytes is cut whatever its pieces
// cost (counting series to tens of thousands of terms would otherwise take gigabytes for single
// products; their pieces take up to about twice the time there).
struct PieceLimits {
    std::size_t workspace_floor = std::size_t{16} << 20;
    double workspace_ratio = 3.0;
    double time_tolerance = 1.1;
    std::size_t workspace_cap = std::size_t{256} << 20;
};

// result[0..n) = a * b mod x^n, for a_length, b_length >= 1 and n >= 1. `result` has room for n
// coefficients and aliases neither operand. a == b with equal lengths is a square.
void mullow_in_pieces(fmpz *result, const fmpz *a, slong a_length, const fmpz *b, slong b_length, slong n,
                      const PieceLimits &limits = {});

// result[0..n) = 1/q mod x^n for q[0] = +1 or -1 (the caller checks), q_length, n >= 1, by
// Newton's iteration whose products go through mullow_in_pieces. `result` does not alias q.
void inv_series_in_pieces(fmpz *result, const fmpz *q, slong q_length, slong n,
                          const PieceLimits &limits = {});

// The same from a start: result[0..known) holds 1/q mod x^known on entry (0 <= known <= n), and
// only the Newton steps above it are taken.
void inv_series_lifted(fmpz *result, const fmpz *q, slong q_length, slong n, slong known,
                       const PieceLimits &limits = {});

// result[0..n) = a / q mod x^n for q[0] = +1 or -1, a_length, q_length, n >= 1, by Karp and
// Markstein's division (1/q to half the precision, then the quotient's two halves). `result`
// aliases neither operand.
void div_series_in_pieces(fmpz *result, const fmpz *a, slong a_length, const fmpz *q, slong q_length, slong n,
                          const PieceLimits &limits = {});

// The same on polynomials with denominator 1 (the caller checks), operands nonzero and n >= 1:
// result = a * b mod x^n (a square when a is b), and result = 1/q mod x^n for q[0] = +-1. The
// result may be neither operand.
void integer_mullow(FmpqPoly &result, const fmpq_poly_struct *a, const fmpq_poly_struct *b, slong n);
void integer_inv_series(FmpqPoly &result, const fmpq_poly_struct *q, slong n);
// a / q mod x^n for q[0] = +-1, a nonzero.
void integer_div_series(FmpqPoly &result, const fmpq_poly_struct *a, const fmpq_poly_struct *q, slong n);
// 1/q mod x^n in place: `result` holds 1/q mod x^known on entry (an integer polynomial), known <= n.
void integer_inv_series_lifted(FmpqPoly &result, const fmpq_poly_struct *q, slong known, slong n);

}  // namespace tarnix::detail
