#include "enumeration/enumeration.h"

#include "gf/class_gf.h"
#include "math/expr_polynomial.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// Whether the jacobian is nilpotent: the graph "class i depends on class j" (nonzero entries)
// has no cycle, so some power of the matrix vanishes. Entries compare structurally; expressions
// are normalised, so an entry that cancels to zero is zero.
bool is_nilpotent(const ExprMatrix &jacobian) {
    const std::size_t n = jacobian.size();
    // Depth-first search for a cycle, with the usual three colours.
    std::vector<int> colour(n, 0);
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t root = 0; root < n; ++root) {
        if (colour[root]) continue;
        stack.push_back({root, 0});
        colour[root] = 1;
        while (!stack.empty()) {
            auto &[node, next] = stack.back();
            if (next == n) {
                colour[node] = 2;
                stack.pop_back();
                continue;
            }
            std::size_t target = next++;
            if (jacobian[node][target].is_zero()) continue;
            if (colour[target] == 1) return false;
            if (colour[target] == 0) {
                colour[target] = 1;
                stack.push_back({target, 0});
            }
        }
    }
    return true;
}

}  // namespace

Enumerator::Enumerator(const SpecContext &context, const ClassSymbol &chosen, ComputationHooks hooks)
    : variables_(context.variables()), hooks_(std::move(hooks)) {
    if (variables_.empty()) abort_with("Cannot enumerate a specification without variables");
    auto symbols = context.reachable_classes(chosen);
    if (symbols.size() > UINT32_MAX) abort_with("Too many classes to enumerate");
    classes_.reserve(symbols.size());
    for (const auto &symbol : symbols) classes_.push_back(context.require_class(symbol));
    expressions_.reserve(classes_.size());
    for (const auto &cls : classes_) expressions_.push_back(class_gf(cls.definition));
    values_.assign(classes_.size(), Series::zero(variables_.size(), 0));

    // A derivative that cannot be taken leaves the system to plain substitution, as does a
    // nilpotent jacobian (no class depends on itself).
    auto matrix = jacobian(classes_);
    if (matrix.ok() && !is_nilpotent(matrix.value())) jacobian_ = std::move(matrix).value();

}

IntegerPolynomial Enumerator::enumerate(std::uint16_t up_to) {
    if (computed_up_to_ < up_to) {
        if (jacobian_) run_newton(up_to);
        else run_fixed_point(up_to);
    }
    return as_polynomial(values_.front());
}

IntegerPolynomial Enumerator::class_series(const ClassSymbol &symbol) const {
    for (std::size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i].symbol == symbol) return as_polynomial(values_[i]);
    abort_with("Class symbol wasn't found in the enumerator");
}

IntegerPolynomial Enumerator::as_polynomial(const Series &series) const {
    return series.to_integer_polynomial(variables_).value_or_abort();
}

IntegerPolynomial enumerate_primary_class(const SpecContext &context, std::uint16_t up_to,
                                          const ComputationHooks &hooks) {
    const auto &symbols = context.class_symbols();
    if (symbols.empty()) abort_index(0, 0);
    Enumerator enumerator(context, symbols.front(), hooks);
    return enumerator.enumerate(up_to);
}

}  // namespace tarnix
