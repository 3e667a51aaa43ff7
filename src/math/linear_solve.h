// TEMPORARY: replaced by the shared elimination (same interface).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "support/failure.h"
#include "support/hooks.h"

namespace tarnix {

template <class Number, class Field>
std::vector<Number> solve_linear_system(std::vector<std::vector<Number>> a, std::vector<Number> b, const Field &field,
                                        const ComputationHooks &hooks) {
    const std::size_t n = b.size();
    for (std::size_t column = 0; column < n; ++column) {
        hooks.poll();
        std::size_t pivot = n;
        auto best = decltype(field.pivot_score(a[0][0])){};
        for (std::size_t row = column; row < n; ++row) {
            auto score = field.pivot_score(a[row][column]);
            if (score > best) {
                best = score;
                pivot = row;
            }
        }
        if (pivot == n) abort_error_value("The matrix is singular");
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        Number inverse = field.inverse(a[column][column]);
        for (std::size_t j = column + 1; j < n; ++j)
            if (!field.is_zero(a[column][j])) a[column][j] = field.multiply(a[column][j], inverse);
        b[column] = field.multiply(b[column], inverse);
        for (std::size_t row = column + 1; row < n; ++row) {
            if (field.is_zero(a[row][column])) continue;
            const Number factor = a[row][column];
            for (std::size_t j = column + 1; j < n; ++j)
                if (!field.is_zero(a[column][j])) a[row][j] = field.subtract(a[row][j], field.multiply(factor, a[column][j]));
            b[row] = field.subtract(b[row], field.multiply(factor, b[column]));
        }
    }
    for (std::size_t column = n; column-- > 0;)
        for (std::size_t j = column + 1; j < n; ++j)
            if (!field.is_zero(a[column][j])) b[column] = field.subtract(b[column], field.multiply(a[column][j], b[j]));
    return b;
}

}  // namespace tarnix
