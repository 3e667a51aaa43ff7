// Gaussian elimination over any number type, for the linear systems of Newton's iteration: over
// truncated series when counting exactly, over floating-point numbers when evaluating.
//
// Elimination runs below the diagonal only, then back substitution. Zero entries are skipped:
// the systems of typical specifications are sparse, and eliminating below the diagonal keeps them
// so (a chain or ring of classes fills in one row and column, not the whole matrix).
//
// The Field says what the number type needs:
//   bool is_zero(const Number &x)               whether x is exactly zero (its products are skipped)
//   Score pivot_score(const Number &x)          how good x is as a pivot; Score{} (zero) means
//                                               unusable, and the first row of the highest score
//                                               is taken (series: 1 for an invertible constant
//                                               term; floating point: the magnitude)
//   Number inverse(const Number &x)             for x of nonzero score
//   Number divide(const Number &x, const Number &y)   optional: x / y for y of nonzero score, used
//                                               where only one entry is divided by a pivot
//   Number multiply(const Number &x, const Number &y)
//   Number subtract(const Number &x, const Number &y)   x is passed as an rvalue: a field may
//                                               take it as Number && and reuse its storage
// A column without a usable pivot means a singular matrix (as far as the field's scores tell):
// the solver then returns nothing, and the caller decides (a Newton step that cannot be taken, a
// proof that fails, or, for a caller to whom it is a failure, kSingularMatrix as its error).
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "support/hooks.h"

namespace tarnix {

// The error of a caller that fails on a singular matrix.
inline constexpr const char *kSingularMatrix = "The matrix is singular";

// The field of doubles, pivoting by magnitude (partial pivoting).
struct DoubleField {
    bool is_zero(double x) const { return x == 0.0; }
    double pivot_score(double x) const { return std::fabs(x); }
    double inverse(double x) const { return 1.0 / x; }
    double multiply(double a, double b) const { return a * b; }
    double subtract(double a, double b) const { return a - b; }
};

namespace detail {

// Frees an entry that the elimination no longer reads (truncated series can be large); the entry
// is left in its moved-from state.
template <class Number>
void release(Number &entry) {
    [[maybe_unused]] Number released = std::move(entry);
}

}  // namespace detail

// Solves a x = b for x, with a square (b.size() rows of b.size() entries); nothing when a is
// singular. Polls the hooks once per column of the elimination and once per row of the back
// substitution.
template <class Number, class Field>
std::optional<std::vector<Number>> solve_linear_system(std::vector<std::vector<Number>> a, std::vector<Number> b, const Field &field,
                                        const ComputationHooks &hooks) {
    const std::size_t n = b.size();
    for (std::size_t column = 0; column < n; ++column) {
        hooks.poll();
        std::size_t pivot = n;
        auto best = decltype(field.pivot_score(a[column][column])){};
        for (std::size_t row = column; row < n; ++row) {
            auto score = field.pivot_score(a[row][column]);
            if (best < score) {
                best = score;
                pivot = row;
            }
        }
        if (pivot == n) return std::nullopt;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);

        // The last column's pivot divides its right-hand side only: a field that divides for
        // less than an inverse and a product (truncated series) does so.
        if constexpr (requires(const Number &x) { field.divide(x, x); }) {
            if (column + 1 == n) {
                if (!field.is_zero(b[column])) b[column] = field.divide(b[column], a[column][column]);
                continue;
            }
        }
        // Row `column` is divided by its pivot (the pivot entry itself is not read again).
        const Number inverse = field.inverse(a[column][column]);
        detail::release(a[column][column]);
        for (std::size_t j = column + 1; j < n; ++j)
            if (!field.is_zero(a[column][j])) a[column][j] = field.multiply(a[column][j], inverse);
        b[column] = field.multiply(b[column], inverse);

        for (std::size_t row = column + 1; row < n; ++row) {
            if (field.is_zero(a[row][column])) continue;
            const Number &factor = a[row][column];
            for (std::size_t j = column + 1; j < n; ++j)
                if (!field.is_zero(a[column][j]))
                    a[row][j] = field.subtract(std::move(a[row][j]), field.multiply(factor, a[column][j]));
            if (!field.is_zero(b[column]))
                b[row] = field.subtract(std::move(b[row]), field.multiply(factor, b[column]));
            detail::release(a[row][column]);
        }
    }
    for (std::size_t column = n; column-- > 0;) {
        hooks.poll();
        for (std::size_t j = column + 1; j < n; ++j)
            if (!field.is_zero(a[column][j]) && !field.is_zero(b[j]))
                b[column] = field.subtract(std::move(b[column]), field.multiply(a[column][j], b[j]));
    }
    return b;
}

}  // namespace tarnix
