// Diagonal: the child taken at the k-th powers of the variables, A[k], for the allowed k.
#include <cstdint>

#include "gf/class_gf.h"
#include "gf/count_sum.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr diagonal_gf(const Constructor &constructor) {
    detail::PoweredChild a(class_gf(detail::single_child(constructor)));
    return detail::sum_over_allowed_counts(constructor.constraint, /*unbounded_note=*/"",
                                           [&](std::uint16_t k) { return a.at(k); });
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
    CountRange counts = count_range(c);
    if (!counts.bounded()) return diagonal_of_derivative(c);  // no expression, like the definition
    if (!counts.contains(1)) return detail::empty_node();
    return diagonal_of_derivative(Constraint::exact(1));
}

}  // namespace tarnix
