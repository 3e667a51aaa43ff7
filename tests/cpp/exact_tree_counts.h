// Exact counting sequences by plain integer recurrences read off the specifications, for checking
// the reference values: a partial sum of the counts plus a bound on the tail must contain the
// value of the generating function.
#pragma once

#include <flint/fmpz.h>

#include <cstddef>
#include <vector>

#include "math/integer.h"
#include "reference_polya_trees.h"

namespace tarnix::exact_counts {

// Coefficients c_0, c_1, ... of a generating function.
using Counts = std::vector<Integer>;

// [t^n] a(t) b(t), from the entries 0..n of both.
inline Integer product_coefficient(const Counts &a, const Counts &b, std::size_t n) {
    Integer sum;
    for (std::size_t i = 0; i <= n; ++i) fmpz_addmul(sum.raw(), a[i].raw(), b[n - i].raw());
    return sum;
}

// Catalan numbers C_0..C_n from C_{m+1} = sum_i C_i C_{m-i}.
inline Counts catalan_numbers(std::size_t n) {
    Counts c(n + 1);
    c[0] = Integer(1);
    for (std::size_t m = 0; m < n; ++m) c[m + 1] = product_coefficient(c, c, m);
    return c;
}

// T = z SEQ(T): T_0 = 0, T_n = C_{n-1}.
inline Counts plane_tree_counts(std::size_t n) {
    Counts c = catalan_numbers(n), t(n + 1);
    for (std::size_t m = 1; m <= n; ++m) t[m] = c[m - 1];
    return t;
}

// B = z + z B^2: B_{2m+1} = C_m, even sizes 0.
inline Counts binary_tree_counts(std::size_t n) {
    Counts c = catalan_numbers(n), b(n + 1);
    for (std::size_t m = 0; 2 * m + 1 <= n; ++m) b[2 * m + 1] = c[m];
    return b;
}

// M = z + z M + z M^2: M_n = [n = 1] + M_{n-1} + [z^{n-1}] M^2.
inline Counts motzkin_tree_counts(std::size_t n) {
    Counts m(n + 1);
    for (std::size_t k = 1; k <= n; ++k) {
        m[k] = product_coefficient(m, m, k - 1);
        fmpz_add(m[k].raw(), m[k].raw(), m[k - 1].raw());
        if (k == 1) fmpz_add_ui(m[k].raw(), m[k].raw(), 1);
    }
    return m;
}

// SEQ(z): every coefficient 1.
inline Counts sequence_counts(std::size_t n) { return Counts(n + 1, Integer(1)); }

// SEQ(z + z^2): F_0 = F_1 = 1, F_n = F_{n-1} + F_{n-2}.
inline Counts composition_counts(std::size_t n) {
    Counts f(n + 1, Integer(1));
    for (std::size_t k = 2; k <= n; ++k) fmpz_add(f[k].raw(), f[k - 1].raw(), f[k - 2].raw());
    return f;
}

// T = z u + z SEQ_{>=1}(T) at an integer u, through S = SEQ_{>=1}(T) = T + T S:
// T_n = [n = 1] u + S_{n-1}, S_n = T_n + sum_{0<i<n} T_i S_{n-i}.
inline Counts leaf_marked_tree_counts(std::size_t n, unsigned long u) {
    Counts t(n + 1), s(n + 1);
    for (std::size_t k = 1; k <= n; ++k) {
        t[k] = s[k - 1];
        if (k == 1) fmpz_add_ui(t[k].raw(), t[k].raw(), u);
        s[k] = product_coefficient(t, s, k);  // T_0 = S_0 = 0, and S_k is still 0 here
        fmpz_add(s[k].raw(), s[k].raw(), t[k].raw());
    }
    return t;
}

// y = z^p + z^q Z_k(y(z), y(z^2), y(z^3)) coefficient by coefficient, with the cycle indices
// Z_2 = (y^2 + y(z^2)) / 2 and Z_3 = (y^3 + 3 y y(z^2) + 2 y(z^3)) / 6; the divisions are exact.
// Coefficient m of Z_k involves y_m only multiplied by y_0 = 0 (when q = 0, then p = 1), so
// y_m can be taken as 0 while Z_k's coefficient m is formed.
inline Counts polya_tree_counts(const reference::PolyaTreeFamily &family, std::size_t n) {
    const std::size_t p = family.leaf_size, q = family.node_size;
    Counts y(n + 1), square(n + 1);  // square = y^2, kept up to the current size
    for (std::size_t size = 0; size <= n; ++size) {
        Integer value(size == p ? 1 : 0);
        if (size >= q) {
            const std::size_t m = size - q;
            Integer cycle_index;
            if (family.arity == 2) {
                cycle_index = product_coefficient(y, y, m);
                if (m % 2 == 0) fmpz_add(cycle_index.raw(), cycle_index.raw(), y[m / 2].raw());
                fmpz_divexact_ui(cycle_index.raw(), cycle_index.raw(), 2);
            } else {
                cycle_index = product_coefficient(y, square, m);  // y^3
                for (std::size_t j = 0; 2 * j <= m; ++j) {  // 3 y(z) y(z^2)
                    Integer term;
                    fmpz_mul(term.raw(), y[j].raw(), y[m - 2 * j].raw());
                    fmpz_addmul_ui(cycle_index.raw(), term.raw(), 3);
                }
                if (m % 3 == 0) fmpz_addmul_ui(cycle_index.raw(), y[m / 3].raw(), 2);
                fmpz_divexact_ui(cycle_index.raw(), cycle_index.raw(), 6);
            }
            fmpz_add(value.raw(), value.raw(), cycle_index.raw());
        }
        y[size] = value;
        square[size] = product_coefficient(y, y, size);
    }
    return y;
}

}  // namespace tarnix::exact_counts
