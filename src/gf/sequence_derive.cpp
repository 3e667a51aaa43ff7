// The derivative of sequences by the product rule over their components (the generating functions
// 1/(1 - A) and its truncations are the sequence operator's, gf/operator_gf.cpp).
#include <cstdint>

#include "gf/derive.h"
#include "spec/constraint_range.h"
#include "spec/tree_builders.h"

namespace tarnix {
namespace {

// d(A^k) by the product rule over k copies of A: Empty, dA, or the union over i of
// SEQ[Exact(i)]·dA·SEQ[Exact(k-1-i)].
SpecNode exact_power_derivative(const SpecNode &a, const SpecNode &da, std::uint16_t k) {
    if (k == 0) return detail::empty_node();
    if (k == 1) return da;
    std::vector<SpecNode> terms;
    terms.reserve(k);
    for (std::uint16_t i = 0; i < k; ++i) {
        std::vector<SpecNode> factors;
        factors.push_back(detail::sequence_node(a, Constraint::exact(i)));
        factors.push_back(da);
        factors.push_back(detail::sequence_node(a, Constraint::exact(static_cast<std::uint16_t>(k - 1 - i))));
        terms.push_back(detail::product_node(std::move(factors)));
    }
    return detail::union_node(std::move(terms));
}

// A tree whose expression is the integer j >= 1, of size logarithmic in j: the union, over the
// binary digits b of j, of sequences of exactly b copies of Union(Star, Star) (each 2^b).
SpecNode integer_node(std::uint32_t j, const ClassSymbol &star) {
    std::vector<SpecNode> two_children;
    two_children.push_back(detail::star_node(star));
    two_children.push_back(detail::star_node(star));
    SpecNode two = detail::union_node(std::move(two_children));
    std::vector<SpecNode> powers;
    for (std::uint16_t bit = 0; (j >> bit) != 0; ++bit)
        if ((j >> bit) & 1u) powers.push_back(detail::sequence_node(two, Constraint::exact(bit)));
    return detail::union_node(std::move(powers));
}

// d(A^low + ... + A^high): the union over j of d(A^j), written as Empty, dA and then
// j·A^(j-1)·dA. Expanding each d(A^j) by the product rule (j products each) would make the tree
// quadratic in the count; the integer factor keeps it linear, and both forms have the same
// normalised expression.
SpecNode bounded_sequence_derivative(const SpecNode &a, const SpecNode &da, std::uint16_t low, std::uint16_t high,
                                     const ClassSymbol &by) {
    std::vector<SpecNode> terms;
    if (high >= low) terms.reserve(static_cast<std::size_t>(high - low) + 1);
    for (std::uint32_t j = low; j <= high; ++j) {
        if (j == 0) {
            terms.push_back(detail::empty_node());
        } else if (j == 1) {
            terms.push_back(da);
        } else {
            std::vector<SpecNode> factors;
            factors.push_back(integer_node(j, by));
            factors.push_back(detail::sequence_node(a, Constraint::exact(static_cast<std::uint16_t>(j - 1))));
            factors.push_back(da);
            terms.push_back(detail::product_node(std::move(factors)));
        }
    }
    return detail::union_node(std::move(terms));
}

}  // namespace

Result<SpecNode> sequence_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = detail::single_child(constructor);
    const Constraint &c = constructor.constraint;
    auto derived = derive(a, by);
    if (!derived) return Error{derived.error()};
    SpecNode da = std::move(derived).value();
    auto all = [&] { return detail::sequence_node(a, Constraint::none()); };

    switch (c.kind) {
    case ConstraintKind::None: {
        std::vector<SpecNode> factors;
        factors.push_back(all());
        factors.push_back(std::move(da));
        factors.push_back(all());
        return detail::product_node(std::move(factors));
    }
    case ConstraintKind::Exact: return exact_power_derivative(a, da, c.lower);
    case ConstraintKind::Upper: return bounded_sequence_derivative(a, da, 0, c.upper, by);
    case ConstraintKind::Range: return bounded_sequence_derivative(a, da, c.lower, c.upper, by);
    case ConstraintKind::Lower: {
        // SEQ[Lower(k)] has the expression of A^k/(1 - A): derive it as the product A^k · SEQ.
        std::vector<SpecNode> first;
        first.push_back(exact_power_derivative(a, da, c.lower));
        first.push_back(all());
        std::vector<SpecNode> second;
        second.push_back(detail::sequence_node(a, Constraint::exact(c.lower)));
        second.push_back(all());
        second.push_back(std::move(da));
        second.push_back(all());
        std::vector<SpecNode> terms;
        terms.push_back(detail::product_node(std::move(first)));
        terms.push_back(detail::product_node(std::move(second)));
        return detail::union_node(std::move(terms));
    }
    }
    abort_with("unknown constraint kind");
}

}  // namespace tarnix
