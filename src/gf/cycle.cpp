// Cycle: cycles of components of the child, counted up to rotation with the cycle index of the
// cyclic group (Polya): sum_j phi(j)/j log(1/(1 - A[j])) over all counts from 1.
#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/polya_constructor.h"
#include "spec/tree_builders.h"

namespace tarnix {

Expr cycle_gf(const Constructor &constructor) { return detail::polya_constructor_gf(constructor); }

// Only the term A^k/k of CYC_k holds A itself, so d CYC_k = A^(k-1) dA, and over the counts
// low..high the derivative is SEQ[(low - 1)..(high - 1)] dA (of all cycles: dA/(1 - A)).
Result<SpecNode> cycle_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    const Constraint &c = constructor.constraint;
    if (c.kind == ConstraintKind::Exact && c.lower == 0) return Error{"Cycle constructor does not support 0"};
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    auto rest = detail::shifted_down(component_counts(constructor));
    if (!rest) return detail::empty_node();
    std::vector<SpecNode> factors;
    factors.push_back(detail::sequence_node(a, *rest));
    factors.push_back(std::move(derived).value());
    return detail::product_node(std::move(factors));
}

}  // namespace tarnix
