// The Newton path of the enumerator.
#include <algorithm>
#include <string>
#include <utility>

#include "enumeration/enumeration.h"
#include "enumeration/series_evaluation.h"
#include "math/expr_polynomial.h"
#include "math/freed_memory.h"
#include "math/linear_solve.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// From this order on, a step's phases free enough memory to hand back to the system between them.
constexpr std::uint16_t kReleaseOrder = 1024;

// Truncated series as the numbers of the Newton system: a pivot needs an invertible constant
// term, and the first such row is taken.
struct SeriesField {
    static bool is_zero(const Series &x) { return x.is_zero(); }
    static int pivot_score(const Series &x) { return x.constant_term().is_zero() ? 0 : 1; }
    static Series inverse(const Series &x) { return series_inverse(x).value_or_abort(); }
    static Series multiply(const Series &x, const Series &y) { return x * y; }
    static Series subtract(Series &&x, const Series &y) { return std::move(x) - y; }
    static Series divide(const Series &x, const Series &y) { return series_div(x, y).value_or_abort(); }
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

// Every iterate of an integer system has integer coefficients; a fraction means a class that has
// no counting series (infinitely many objects of some size): the error then. (The exponential
// series of a labelled system have fractions all along: their counts are checked once, when they
// are returned, since scaling every iterate by the factorials would cost more than the iteration.)
std::optional<Error> fraction_in(const Series &value, const std::vector<Variable> &variables,
                                 std::optional<std::size_t> labelled) {
    if (labelled || value.is_integral()) return std::nullopt;
    auto polynomial = value.to_integer_polynomial(variables);
    return Error{error_value_abort_text(polynomial.ok()
                                            ? std::string("Cannot convert intermediate polynomial to integer polynomial")
                                            : polynomial.error())};
}

}  // namespace

std::optional<Error> Enumerator::run_newton(std::uint16_t up_to) {
    if (hooks_.debugging()) {
        hooks_.log_debug("Starting enumerator with values:");
        for (const auto &value : values_) hooks_.log_debug("   - " + to_string(expr_from_polynomial(as_polynomial(value))));
    }
    for (const auto &component : components_) {
        hooks_.poll();
        if (component.cyclic) {
            if (auto error = newton_on(component, up_to)) return error;
            continue;
        }
        // A class outside every cycle: its expression at the (exact) series of the classes it
        // refers to.
        const std::size_t i = component.members.front();
        SeriesLeaves leaves(variables_, positions_, values_, up_to);
        SeriesEvaluator evaluator(leaves);
        values_[i] = evaluator.evaluated(expressions_[i]);
        if (auto error = fraction_in(values_[i], variables_, labelled_)) return error;
    }
    computed_up_to_ = up_to;
    return std::nullopt;
}

std::optional<Error> Enumerator::newton_on(const Component &component, std::uint16_t up_to) {
    // The members, then the inverses made unknowns (inverse_unknowns.h).
    const std::vector<std::size_t> &unknowns = component.unknowns;
    const std::size_t n = unknowns.size();
    const bool with_inverse_unknowns = n > component.members.size();

    // The orders of the steps: up_to, halved (rounding up) until the order already computed is
    // reached, taken from the smallest. Each step roughly doubles the number of correct terms, and
    // ending exactly on up_to wastes no step on an order just below it (doubling from 2 to 8192
    // before 10,000 would cost almost a whole extra step).
    std::vector<std::uint16_t> orders{up_to};
    while (orders.back() > 1 && (orders.back() + 1) / 2 > computed_up_to_)
        orders.push_back(static_cast<std::uint16_t>((orders.back() + 1) / 2));
    std::reverse(orders.begin(), orders.end());
    std::size_t step = 0;

    // The unknowns' series are iterated in place in values_ (the classes of earlier components
    // hold their final series there, which calls truncate to the order of the step). At the final
    // order the iteration goes on until G(Y) = Y holds. Every step must raise the valuation of
    // G(Y) - Y; a run of steps without progress means a system that never settles, which ends in
    // an error instead of a hang.
    constexpr std::size_t kStallLimit = 8;
    std::size_t stalled_steps = 0;
    std::size_t last_final_valuation = 0;
    // The inverses of G(Y) at the previous step's order, for this step's to start from. Not
    // recorded at the final order: the last step has no next one that would use them.
    std::unordered_map<Expr, NearbyInverse> nearby_inverses;
    while (true) {
        hooks_.poll();
        const std::uint16_t order = orders[step];
        const bool final_order = step + 1 == orders.size();
        for (std::size_t i : unknowns) {
            Series &value = values_[i];
            value = value.order() <= order ? std::move(value).extended(order) : std::move(value).truncated(order);
        }

        // G(Y) - Y for the unknowns, at the order of the step. Its inverses serve the jacobian
        // too, which is wanted to about half the order once the iteration converges: they are
        // kept to that order, and dropped once the jacobian is evaluated.
        std::unordered_map<Expr, Series> inverses;
        std::vector<Series> f;
        f.reserve(n);
        {
            SeriesLeaves leaves(variables_, positions_, values_, order, inverses,
                                static_cast<std::uint16_t>((order + 1) / 2));
            leaves.use_nearby_inverses(nearby_inverses, !final_order);
            SeriesEvaluator evaluator(leaves);
            for (std::size_t k = 0; k < n; ++k) {
                f.push_back(evaluator.evaluated(component.equations[k]) - values_[unknowns[k]]);
                hooks_.poll();
            }
        }
        // The evaluation freed the large numbers of its intermediate results: their memory goes
        // back before the jacobian's and the solution's products (see release_freed_memory).
        if (order >= kReleaseOrder) release_freed_memory();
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
                return Error{"The class equations do not settle: Newton's iteration makes no progress at order " +
                             std::to_string(up_to)};
        }

        // G(Y) - Y vanishes below its valuation v, so the correction (I - J)^-1 (G(Y) - Y) needs
        // J and the elimination only to order - v: about half the order once the iteration
        // converges. (Series products keep exactly the order that their factors determine.)
        const auto jacobian_order = static_cast<std::uint16_t>(order - valuation);
        std::vector<std::vector<Series>> system(n, std::vector<Series>(n, Series::zero(variables_.size(), jacobian_order)));
        {
            SeriesLeaves leaves(variables_, positions_, values_, jacobian_order, inverses, 0);
            SeriesEvaluator evaluator(leaves);
            for (std::size_t row = 0; row < n; ++row) {
                for (std::size_t column = 0; column < n; ++column)
                    if (!component.jacobian[row][column].is_zero())
                        system[row][column] = evaluator.evaluated(component.jacobian[row][column]);
                hooks_.poll();
            }
        }
        inverses.clear();
        if (order >= kReleaseOrder) release_freed_memory();
        subtract_from_identity(system);
        // A singular I - J at the constant terms: a class with infinitely many objects of a size.
        std::optional<std::vector<Series>> solved = solve_linear_system(std::move(system), std::move(f), SeriesField{}, hooks_);
        if (!solved) return Error{error_value_abort_text(kSingularMatrix)};
        std::vector<Series> &delta = *solved;
        for (std::size_t k = 0; k < n; ++k) {
            Series &value = values_[unknowns[k]];
            value += delta[k];
            delta[k] = Series();
            // With inverses made unknowns, an iterate may hold fractions before the iteration
            // settles (an inverse starts at 1, where its base's constant term need not be 1):
            // the members are checked once it has.
            if (!with_inverse_unknowns)
                if (auto error = fraction_in(value, variables_, labelled_)) return error;
        }
        // The step leaves G(Y) - Y of valuation at least 2v: the jacobian holds the partial
        // derivatives by the classes at the variables themselves, so what the step neglects are
        // products of two corrections and corrections taken at powers z^k, k >= 2 (inside cycles,
        // multisets and diagonals), and the jacobian's own truncation only touches orders above
        // this one. Once 2v exceeds the order the equations hold without evaluating them again.
        if (final_order && 2 * valuation > order) break;
        if (!final_order) ++step;
    }
    if (with_inverse_unknowns)
        for (std::size_t i : component.members)
            if (auto error = fraction_in(values_[i], variables_, labelled_)) return error;
    return std::nullopt;
}

}  // namespace tarnix
