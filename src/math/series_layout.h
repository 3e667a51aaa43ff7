// Where each coefficient of a truncated multivariate series lives in its packed polynomial.
//
// A series in n variables truncated at total degree N is held as one univariate polynomial (a
// Kronecker substitution) so that FLINT's univariate series algorithms do all the work. The
// exponent vector e = (e0, ..., e(n-1)) of total degree d = e0 + ... + e(n-1) is placed at
//
//     index(e) = d * B^(n-1) + e1 * B^(n-2) + ... + e(n-1),      B = N + 1,
//
// that is, the total degree is the leading digit in base B and e0 is left implicit. For n = 1
// the index is the exponent itself, for n = 0 every series is a constant at index 0.
//
// Why total degree leads: in a product, degrees and exponents add, and as long as the total degree
// of a product term is at most N, each of its digits e1..e(n-1) is at most N < B, so no digit
// carries and the term lands on the index of its own exponent vector. A term of total degree
// above N lands at an index of at least (N + 1) * B^(n-1), beyond every index this layout uses.
// Hence truncating packed products at length() is exactly the truncated multivariate product:
// packing is a ring embedding of the truncated series into Q[X]/(X^length()), and inverses,
// powers and quotients computed there are the packed images of the multivariate results.
//
// Indices whose digits e1..e(n-1) sum to more than their leading digit stand for no exponent
// vector; those coefficients are always zero. The packed length, N * B^(n-1) + N * B^(n-2) + 1 for
// n >= 2, is about (N + 1)^n against the binomial(N + n, n) monomials it holds: padding of about
// n! that keeps the arithmetic simple and fast for the few variables contexts have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/flint_poly.h"
#include "math/polynomial.h"

namespace tarnix::detail {

// The largest packed length a series may have. Larger series would need gigabytes; asking for
// one throws std::bad_alloc (a MemoryError for the Python caller) instead of exhausting memory.
inline constexpr std::size_t kMaxPackedSeriesLength = std::size_t{1} << 26;

class SeriesLayout {
public:
    // Throws std::bad_alloc when the packed length would exceed kMaxPackedSeriesLength.
    SeriesLayout(std::size_t variable_count, std::uint16_t order);

    std::size_t variable_count() const { return variable_count_; }
    std::uint16_t order() const { return order_; }
    // One more than the largest index of an exponent vector of total degree <= order.
    std::size_t length() const { return length_; }

    // The index of an exponent vector. Requires variable_count() entries and total degree <= order.
    std::size_t index_of(const Exponents &exponents) const;
    // The index of the first exponent vector of a total degree: multiplying by a monomial of
    // total degree d shifts the packed polynomial by index_of_degree(d), as far as degrees go.
    std::size_t index_of_degree(std::size_t degree) const { return degree * degree_stride_; }
    // The total degree of the exponent vector at an index (meaningful for valid indices only).
    std::size_t degree_of(std::size_t index) const { return variable_count_ <= 1 ? index : index / degree_stride_; }
    // Decodes an index into its exponent vector; false when the index stands for no vector.
    bool exponents_of(std::size_t index, Exponents &exponents) const;

    // Calls visit(exponents, index) for every exponent vector of total degree <= order, in
    // ascending lexicographic order of the vectors (the first entry rising slowest).
    template <class Visit>
    void for_each_monomial(Visit &&visit) const;

private:
    std::size_t variable_count_;
    std::uint16_t order_;
    std::size_t base_;           // order + 1
    std::size_t degree_stride_;  // base^(n-1): the weight of the total-degree digit
    std::size_t length_;
};

// A packed polynomial of layout `from` moved to layout `to` (same variable count): every term of
// total degree <= to.order() keeps its exponent vector, the others are dropped.
FmpqPoly repack(const SeriesLayout &from, const FmpqPoly &packed, const SeriesLayout &to);

template <class Visit>
void SeriesLayout::for_each_monomial(Visit &&visit) const {
    Exponents exponents(variable_count_, 0);
    if (variable_count_ == 0) {
        visit(exponents, std::size_t{0});
        return;
    }
    std::size_t total = 0;  // the sum of the entries
    for (;;) {
        visit(exponents, index_of(exponents));
        // The next vector in lexicographic order: raise the rightmost entry that may grow once
        // the entries right of it are cleared.
        std::size_t position = variable_count_ - 1;
        while (total + 1 > order_) {
            if (position == 0) return;
            total -= exponents[position];
            exponents[position] = 0;
            --position;
        }
        ++exponents[position];
        ++total;
    }
}

}  // namespace tarnix::detail
