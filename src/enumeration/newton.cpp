// The Newton path of the enumerator.
#include <algorithm>
#include <string>

#include "enumeration/enumeration.h"
#include "enumeration/series_evaluation.h"
#include "math/expr_polynomial.h"
#include "math/linear_solve.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// Truncated series as the numbers of the Newton system: a pivot needs an invertible constant
// term, and the first such row is taken.
struct SeriesField {
    static bool is_zero(const Series &x) { return x.is_zero(); }
    static int pivot_score(const Series &x) { return x.constant_term().is_zero() ? 0 : 1; }
    static Series inverse(const Series &x) { return series_inverse(x).value_or_abort(); }
    static Series multiply(const Series &x, const Series &y) { return x * y; }
    static Series subtract(const Series &x, const Series &y) { return x - y; }
};

// I - J in place; zero entries off the diagonal stay as they are.
void subtract_from_identity(std::vector<std::vector<Series>> &jacobian_values) {
    const std::size_t n = jacobian_values.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            Series &entry = jacobian_values[i][j];
            if (i != j && entry.is_zero()) continue;
            Series negated = -entry;
            if (i == j) negated = negated + Series::constant(negated.variable_count(), negated.order(), Rational(1));
            entry = std::move(negated);
        }
    }
}

// G(Y) - Y for every class, at the order of the values. The evaluator and the values it keeps
// live only for this pass, so that they do not add to the memory of the rest of the step.
std::vector<Series> residuals(const std::vector<Variable> &variables, const std::vector<Class> &classes,
                              const std::vector<Expr> &expressions, const std::vector<Series> &y, std::uint16_t order,
                              const ComputationHooks &hooks) {
    SeriesLeaves leaves(variables, classes, y, order);
    SeriesEvaluator evaluator(leaves);
    std::vector<Series> f;
    f.reserve(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        f.push_back(evaluator.evaluate(expressions[i]) - y[i]);
        hooks.poll();
    }
    return f;
}

// The jacobian at Y, held to `order`; zero entries are not evaluated.
std::vector<std::vector<Series>> jacobian_values(const std::vector<Variable> &variables,
                                                 const std::vector<Class> &classes, const ExprMatrix &jacobian,
                                                 const std::vector<Series> &y, std::uint16_t order,
                                                 const ComputationHooks &hooks) {
    const std::size_t n = y.size();
    std::vector<Series> y_low;
    y_low.reserve(n);
    for (const auto &value : y) y_low.push_back(value.truncated(order));
    SeriesLeaves leaves(variables, classes, y_low, order);
    SeriesEvaluator evaluator(leaves);
    std::vector<std::vector<Series>> j(n, std::vector<Series>(n, Series::zero(variables.size(), order)));
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column)
            if (!jacobian[row][column].is_zero()) j[row][column] = evaluator.evaluate(jacobian[row][column]);
        hooks.poll();
    }
    return j;
}

}  // namespace

void Enumerator::run_newton(std::uint16_t up_to) {
    if (hooks_.debugging()) {
        hooks_.log_debug("Starting enumerator with values:");
        for (const auto &value : values_) hooks_.log_debug("   - " + to_string(expr_from_polynomial(as_polynomial(value))));
    }
    const std::size_t n = classes_.size();

    // The orders of the steps: up_to, halved (rounding up) until the order already computed is
    // reached, taken from the smallest. Each step roughly doubles the number of correct terms, and
    // ending exactly on up_to wastes no step on an order just below it (doubling from 2 to 8192
    // before 10,000 would cost almost a whole extra step).
    std::vector<std::uint16_t> orders{up_to};
    while (orders.back() > 1 && (orders.back() + 1) / 2 > computed_up_to_)
        orders.push_back(static_cast<std::uint16_t>((orders.back() + 1) / 2));
    std::reverse(orders.begin(), orders.end());
    std::size_t step = 0;

    std::vector<Series> y = values_;
    // At the final order the iteration goes on until G(Y) = Y holds. Every step must raise the
    // valuation of G(Y) - Y; a run of steps without progress means a system that never settles,
    // which ends in an error instead of a hang.
    constexpr std::size_t kStallLimit = 8;
    std::size_t stalled_steps = 0;
    std::size_t last_final_valuation = 0;
    while (true) {
        hooks_.poll();
        const std::uint16_t order = orders[step];
        const bool final_order = step + 1 == orders.size();
        for (auto &value : y) value = value.order() <= order ? value.extended(order) : value.truncated(order);

        std::vector<Series> f = residuals(variables_, classes_, expressions_, y, order, hooks_);
        std::size_t valuation = order + 1;
        for (const auto &entry : f) valuation = std::min(valuation, entry.valuation());
        if (valuation > order) {
            if (final_order) break;
            ++step;
            continue;
        }
        if (final_order) {
            stalled_steps = valuation > last_final_valuation ? 0 : stalled_steps + 1;
            last_final_valuation = valuation;
            if (stalled_steps >= kStallLimit)
                abort_with("The class equations do not settle: Newton's iteration makes no progress at order " +
                           std::to_string(up_to));
        }

        // G(Y) - Y vanishes below its valuation v, so the correction (I - J)^-1 (G(Y) - Y) needs
        // J and the elimination only to order - v: about half the order once the iteration
        // converges. (Series products keep exactly the order that their factors determine.)
        const auto jacobian_order = static_cast<std::uint16_t>(order - valuation);
        std::vector<std::vector<Series>> system =
            jacobian_values(variables_, classes_, *jacobian_, y, jacobian_order, hooks_);
        subtract_from_identity(system);
        std::vector<Series> delta = solve_linear_system(std::move(system), std::move(f), SeriesField{}, hooks_);
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = y[i] + delta[i];
            if (!y[i].is_integral()) {
                auto polynomial = y[i].to_integer_polynomial(variables_);
                abort_error_value(polynomial.ok() ? std::string("Cannot convert intermediate polynomial to integer polynomial")
                                                  : polynomial.error());
            }
        }
        // The step leaves G(Y) - Y of valuation at least 2v: the jacobian holds the partial
        // derivatives by the classes at the variables themselves, so what the step neglects are
        // products of two corrections and corrections taken at powers z^k, k >= 2 (inside cycles,
        // multisets and diagonals), and the jacobian's own truncation only touches orders above
        // this one. Once 2v exceeds the order the equations hold without evaluating them again.
        if (final_order && 2 * valuation > order) break;
        if (!final_order) ++step;
    }
    values_ = std::move(y);
    computed_up_to_ = up_to;
}

}  // namespace tarnix
