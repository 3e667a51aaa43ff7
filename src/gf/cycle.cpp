// Cycle: cycles of components of the child, counted up to rotation with the cycle index of the
// cyclic group (Polya).
#include <flint/ulong_extras.h>

#include <cstdint>
#include <vector>

#include "gf/class_gf.h"
#include "gf/count_sum.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

// CYC(k), the cycle index of the cyclic group of order k: (1/k) times the sum over the divisors
// d of k of phi(d) A[d]^(k/d). Counts above 4 are not supported yet.
Expr cycles(detail::PoweredChild &child, std::uint16_t k) {
    if (k == 0) abort_with("Cycle constructor does not support 0");
    if (k > 4) abort_not_implemented("Arbitrary cardinality cycle constructor not implemented yet.");
    std::vector<Expr> terms;
    for (std::uint16_t d = 1; d <= k; ++d)
        if (k % d == 0) terms.push_back(number(long(n_euler_phi(d))) * pow(child.at(d), k / d) / number(k));
    return sum(terms);
}

}  // namespace

Expr cycle_of_exactly(const Expr &a, std::uint16_t k) {
    detail::PoweredChild child(a);
    return cycles(child, k);
}

// Upper(n) starts at the refused count 0, so only Range and Exact have an expression.
Expr cycle_gf(const Constructor &constructor) {
    detail::PoweredChild child(class_gf(detail::single_child(constructor)));
    return detail::sum_over_allowed_counts(constructor.constraint, "Not implemented yet.",
                                           [&](std::uint16_t k) { return cycles(child, k); });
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
