// The derivatives of operators by a class, by the rule their description names (DerivativeRule):
// only a_1 = A depends on the class itself, every a_j with j != 1 stands at powers of the
// variables and is a constant of the derivative.
#include <vector>

#include "gf/derive.h"
#include "gf/operator_gf.h"
#include "gf/powered_child.h"
#include "gf/class_gf.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

// OP[low..high] or SEQ[low..high] (`shifted_to`) over the counts shifted down, times dA: d h_k =
// h_(k-1) dA for exponential forms, d CYC_k = A^(k-1) dA for cycles. Empty when high is 0.
Result<SpecNode> shifted_derive(const Constructor &constructor, const Operator &shifted_to, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    auto rest = detail::shifted_down(component_counts(constructor));
    if (!rest) return detail::empty_node();
    std::vector<SpecNode> factors;
    factors.push_back(detail::operator_node(shifted_to, a, *rest, constructor.labelled));
    factors.push_back(std::move(derived).value());
    return detail::product_node(std::move(factors));
}

// Only the count 1 holds a_1 = A itself: the operator of exactly 1 over dA, whose expression is
// dA's (its term a_1), or Empty when the counts miss 1.
Result<SpecNode> first_power_derive(const Constructor &constructor, const ClassSymbol &by) {
    auto derived = derive(detail::single_child(constructor), by);
    if (!derived) return Error{derived.error()};
    if (!component_counts(constructor).contains(1)) return detail::empty_node();
    std::vector<SpecNode> children;
    children.push_back(std::move(derived).value());
    return SpecNode(Constructor{ConstructorKind::Operator, std::move(children), Constraint::exact(1), constructor.op,
                                constructor.labelled});
}

// The written derivative by a_1 (a formula over the child's expression) times dA.
Result<SpecNode> formula_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    const CountRange counts = component_counts(constructor);
    if (counts.high && *counts.high < counts.low) return detail::empty_node();
    detail::PoweredChild child(class_gf(a));
    std::vector<SpecNode> factors;
    factors.push_back(SpecNode(FormulaNode{detail::written_derivative(*constructor.op, counts, child, constructor.labelled)}));
    factors.push_back(std::move(derived).value());
    return detail::product_node(std::move(factors));
}

}  // namespace

Result<SpecNode> operator_derive(const Constructor &constructor, const ClassSymbol &by) {
    const Operator &op = *constructor.op;
    const Constraint &c = constructor.constraint;
    if (c.kind == ConstraintKind::Exact && c.lower < op.least_count)
        return Error{std::string(constructor_name(constructor)) + " constructor does not support 0"};
    switch (op.derivative) {
    case DerivativeRule::ProductRule: return sequence_derive(constructor, by);
    case DerivativeRule::ShiftedSelf: return shifted_derive(constructor, op, by);
    case DerivativeRule::ShiftedSequence: return shifted_derive(constructor, sequence_operator(), by);
    case DerivativeRule::FirstPower: return first_power_derive(constructor, by);
    case DerivativeRule::Formula: return formula_derive(constructor, by);
    }
    abort_with("unknown derivative rule");
}

}  // namespace tarnix
