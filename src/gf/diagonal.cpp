// Diagonal: k equal copies of an object of the child, the child taken at the k-th powers of the
// variables, A[k], summed over the allowed counts k.
#include <cstdint>

#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/polya_constructor.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr diagonal_gf(const Constructor &constructor) { return detail::polya_constructor_gf(constructor); }

// Only the term A[1] = A contains X(v) itself; in A[k] for k != 1 every call of X stands at
// powered (or, for k = 0, constant) arguments and is a constant of the derivative, exactly as
// the powered terms of a cycle index are.
Result<SpecNode> diagonal_derive(const Constructor &constructor, const ClassSymbol &by) {
    auto derived = derive(detail::single_child(constructor), by);
    if (!derived) return Error{derived.error()};
    if (!component_counts(constructor).contains(1)) return detail::empty_node();
    std::vector<SpecNode> children;
    children.push_back(std::move(derived).value());
    return SpecNode(Constructor{ConstructorKind::Diagonal, std::move(children), Constraint::exact(1)});
}

}  // namespace tarnix
