// Cycle: cycles of components of the child, counted up to rotation with the cycle index of the
// cyclic group (Polya).
#include <cstdint>

#include "gf/class_gf.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

Expr cycles(detail::PoweredChild &child, std::uint16_t k) {
    const Expr &a = child.plain();
    switch (k) {
    case 0: abort_with("Cycle constructor does not support 0");
    case 1: return a;
    case 2: return sum({pow(a, 2) / number(2), child.at(2) / number(2)});
    case 3: return sum({pow(a, 3) / number(3), (child.at(3) * number(2)) / number(3)});
    case 4:
        return sum({pow(a, 4) / number(4), pow(child.at(2), 2) / number(4), child.at(4) / number(2)});
    default: abort_not_implemented("Arbitrary cardinality cycle constructor not implemented yet.");
    }
}

Expr cycles_in_range(detail::PoweredChild &child, std::uint32_t low, std::uint32_t high) {
    std::vector<Expr> terms;
    for (std::uint32_t k = low; k <= high; ++k) terms.push_back(cycles(child, static_cast<std::uint16_t>(k)));
    return sum(terms);
}

}  // namespace

Expr cycle_of_exactly(const Expr &a, std::uint16_t k) {
    detail::PoweredChild child(a);
    return cycles(child, k);
}

Expr cycle_gf(const Constructor &constructor) {
    detail::PoweredChild child(class_gf(detail::single_child(constructor)));
    const Constraint &c = constructor.constraint;
    switch (c.kind) {
    case ConstraintKind::None:
    case ConstraintKind::Lower: abort_not_implemented("Not implemented yet.");
    // Starts at cardinality 0, which is refused: an upper bound alone is not supported.
    case ConstraintKind::Upper: return cycles_in_range(child, 0, c.upper);
    case ConstraintKind::Range: return cycles_in_range(child, c.lower, c.upper);
    case ConstraintKind::Exact: return cycles(child, c.lower);
    }
    abort_with("unknown constraint kind");
}

Result<SpecNode> cycle_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    const Constraint &c = constructor.constraint;
    switch (c.kind) {
    case ConstraintKind::Lower:
    case ConstraintKind::Upper:
    case ConstraintKind::Range: return Error{"Deriving wrt constraint not implemented for cycle"};
    case ConstraintKind::Exact:
        if (c.lower == 0) return Error{"Cycle constructor does not support 0"};
        break;
    case ConstraintKind::None: break;
    }
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    // d CYC(k) = A^(k-1)·dA (only the term A^k/k of the cycle index holds A itself);
    // d of all cycles, the sum of phi(k)/k·log(1/(1 - A[k])), is dA/(1 - A).
    Constraint rest = c.kind == ConstraintKind::None ? Constraint::none()
                                                     : Constraint::exact(static_cast<std::uint16_t>(c.lower - 1));
    std::vector<SpecNode> factors;
    factors.push_back(detail::sequence_node(a, rest));
    factors.push_back(std::move(derived).value());
    return detail::product_node(std::move(factors));
}

}  // namespace tarnix
