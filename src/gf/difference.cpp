// Difference: the first component's objects without the second's; the derivative is the
// difference of the derivatives.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr difference_gf(const Constructor &constructor) {
    return class_gf(detail::child_at(constructor, 0)) - class_gf(detail::child_at(constructor, 1));
}

Result<SpecNode> difference_derive(const Constructor &constructor, const ClassSymbol &by) {
    auto first = derive(detail::child_at(constructor, 0), by);
    if (!first) return Error{first.error()};
    auto second = derive(detail::child_at(constructor, 1), by);
    if (!second) return Error{second.error()};
    return detail::difference_node(std::move(first).value(), std::move(second).value());
}

}  // namespace tarnix
