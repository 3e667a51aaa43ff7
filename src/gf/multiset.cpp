// Multiset: unordered collections of components of the child, counted with the cycle index of
// the symmetric group (Polya).
#include <cstdint>

#include "gf/class_gf.h"
#include "gf/count_sum.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

// MSET(k), the cycle index of the symmetric group on k components: the average over its
// permutations of the product of A[l] over their cycles of length l.
Expr multisets(detail::PoweredChild &child, std::uint16_t k) {
    const Expr &a = child.plain();
    switch (k) {
    case 0: abort_with("Multiset constructor does not support 0");
    case 1: return a;
    case 2: return sum({pow(a, 2) / number(2), child.at(2) / number(2)});
    case 3: return sum({pow(a, 3) / number(6), (a * child.at(2)) / number(2), child.at(3) / number(3)});
    case 4:
        return sum({pow(a, 4) / number(24), (pow(a, 2) * child.at(2)) / number(4),
                    (a * child.at(3)) / number(3), pow(child.at(2), 2) / number(8), child.at(4) / number(4)});
    default: abort_not_implemented("Arbitrary cardinality multiset constructor not implemented yet.");
    }
}

}  // namespace

Expr multiset_of_exactly(const Expr &a, std::uint16_t k) {
    detail::PoweredChild child(a);
    return multisets(child, k);
}

// Upper(n) starts at the refused count 0, so only Range and Exact have an expression.
Expr multiset_gf(const Constructor &constructor) {
    detail::PoweredChild child(class_gf(detail::single_child(constructor)));
    return detail::sum_over_allowed_counts(constructor.constraint, "Not implemented yet.",
                                           [&](std::uint16_t k) { return multisets(child, k); });
}

Result<SpecNode> multiset_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    const Constraint &c = constructor.constraint;
    if (c.kind == ConstraintKind::Upper || c.kind == ConstraintKind::Range)
        return Error{"Deriving wrt this constraint not implemented for multiset"};
    if (c.kind == ConstraintKind::Exact && c.lower == 0) return Error{"Multiset constructor does not support 0"};
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    // d MSET(k) = MSET(k-1)·dA, and the multisets of at least k components lose one component
    // bound. MSET(0) has no expression, so d MSET(1) = dA is written with SEQ[Exact(0)] = 1.
    SpecNode rest = detail::empty_node();
    if (c.kind == ConstraintKind::None || (c.kind == ConstraintKind::Lower && c.lower == 0))
        rest = detail::multiset_node(a, Constraint::none());
    else if (c.kind == ConstraintKind::Lower)
        rest = detail::multiset_node(a, Constraint::at_least(static_cast<std::uint16_t>(c.lower - 1)));
    else if (c.lower == 1)
        rest = detail::sequence_node(a, Constraint::exact(0));
    else
        rest = detail::multiset_node(a, Constraint::exact(static_cast<std::uint16_t>(c.lower - 1)));
    std::vector<SpecNode> factors;
    factors.push_back(std::move(rest));
    factors.push_back(std::move(derived).value());
    return detail::product_node(std::move(factors));
}

}  // namespace tarnix
