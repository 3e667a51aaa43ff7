// G and its jacobian on a subset of a class system, over any number type with point leaves
// (doubles or balls), and I - J.
#pragma once

#include <cstddef>
#include <vector>

#include "math/expr_evaluate.h"
#include "oracle/class_system.h"

namespace tarnix {

template <class Number>
using Matrix = std::vector<std::vector<Number>>;

// G on the subset and, when asked, its jacobian block (rows and columns in subset order; entries
// that vanish identically are not evaluated and hold `zero`).
template <class Number>
struct Evaluation {
    std::vector<Number> g;
    Matrix<Number> jacobian;
};

template <class Number, class Leaves>
Evaluation<Number> evaluate_subset(const ClassSystem &system, const std::vector<std::size_t> &subset, Leaves &leaves,
                                   bool with_jacobian, const Number &zero) {
    Evaluator<Number, Leaves> evaluator(leaves);
    Evaluation<Number> result;
    result.g.reserve(subset.size());
    for (std::size_t i : subset) result.g.push_back(evaluator.evaluate(system.expression(i)));
    if (with_jacobian) {
        const ExprMatrix &jacobian = system.jacobian();
        result.jacobian.assign(subset.size(), std::vector<Number>(subset.size(), zero));
        for (std::size_t r = 0; r < subset.size(); ++r)
            for (std::size_t c = 0; c < subset.size(); ++c)
                if (const Expr &entry = jacobian[subset[r]][subset[c]]; !entry.is_zero())
                    result.jacobian[r][c] = evaluator.evaluate(entry);
    }
    return result;
}

// I - J, in place.
template <class Number>
void one_minus(Matrix<Number> &jacobian, const Number &one) {
    for (std::size_t r = 0; r < jacobian.size(); ++r)
        for (std::size_t c = 0; c < jacobian.size(); ++c)
            jacobian[r][c] = r == c ? one - jacobian[r][c] : -jacobian[r][c];
}

}  // namespace tarnix
