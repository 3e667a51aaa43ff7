// Diagonal: the child taken at the k-th powers of the variables, A[k], for the allowed k.
#include <cstdint>

#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

Expr diagonal_range(detail::PoweredChild &a, std::uint32_t low, std::uint32_t high) {
    std::vector<Expr> terms;
    for (std::uint32_t k = low; k <= high; ++k) terms.push_back(a.at(static_cast<std::uint16_t>(k)));
    return sum(terms);
}

}  // namespace

Expr diagonal_gf(const Constructor &constructor) {
    detail::PoweredChild a(class_gf(detail::single_child(constructor)));
    const Constraint &c = constructor.constraint;
    switch (c.kind) {
    case ConstraintKind::None:
    case ConstraintKind::Lower: abort_not_implemented();
    case ConstraintKind::Upper: return diagonal_range(a, 0, c.upper);
    case ConstraintKind::Range: return diagonal_range(a, c.lower, c.upper);
    case ConstraintKind::Exact: return a.at(c.lower);
    }
    abort_with("unknown constraint kind");
}

// Only the term A[1] = A contains X(v) itself; in A[k] for k != 1 every call of X stands at
// powered (or, for k = 0, constant) arguments and is a constant of the derivative, exactly as
// the powered terms of a cycle index are.
Result<SpecNode> diagonal_derive(const Constructor &constructor, const ClassSymbol &by) {
    const Constraint &c = constructor.constraint;
    auto derived = derive(detail::single_child(constructor), by);
    if (!derived) return Error{derived.error()};
    auto diagonal_of_derivative = [&](Constraint kept) {
        std::vector<SpecNode> children;
        children.push_back(std::move(derived).value());
        return SpecNode(Constructor{ConstructorKind::Diagonal, std::move(children), kept});
    };
    bool has_first_power = false;
    switch (c.kind) {
    case ConstraintKind::None:
    case ConstraintKind::Lower: return diagonal_of_derivative(c);  // no expression, like the definition
    case ConstraintKind::Upper: has_first_power = c.upper >= 1; break;
    case ConstraintKind::Range: has_first_power = c.lower <= 1 && 1 <= c.upper; break;
    case ConstraintKind::Exact: has_first_power = c.lower == 1; break;
    }
    if (!has_first_power) return detail::empty_node();
    return diagonal_of_derivative(Constraint::exact(1));
}

}  // namespace tarnix
