/*
 * Builds the generating function of Multiset, PowerSet, Cycle and Diagonal constructors, and the
 * derivative trees of the exponential ones. polya_constructor_gf maps the constructor kind to a
 * PolyaOperator. It writes small bounded ranges out term by term through a shared PoweredChild,
 * and emits one Polya node otherwise. exponential_derive multiplies the same constructor over the
 * shifted-down counts by the child's derivative.
 */
#include "gf/polya_constructor.h"

#include <limits>
#include <vector>

#include "gf/class_gf.h"
#include "gf/cycle_index.h"
#include "gf/derive.h"
#include "gf/powered_child.h"
#include "spec/tree_builders.h"
#include "support/failure.h"

namespace tarnix::detail {
namespace {

// Counts written out term by term up to this many components; beyond it, a Polya node.
constexpr std::uint32_t kLargestWrittenCount = 4;

}  // namespace

// The terms of every count of `counts` (bounded), summed.
Expr written_out(PolyaOperator op, const CountRange &counts, PoweredChild &child) {
    std::vector<Expr> terms;
    // For each count, every cycle-index term becomes its coefficient times A[power]^count over its
    // blocks; terms 1/2 a_1^2 and 1/2 a_2 would give 1/2 A^2 + 1/2 A[2].
    for (std::uint32_t k = counts.low; k <= *counts.high; ++k) {
        for (const auto &term : cycle_index_terms(op, k)) {
            std::vector<Expr> factors{number(term.coefficient)};
            for (const auto &block : term.blocks) {
                // A diagonal's counts are 16-bit; the written multisets and cycles stop at 4.
                factors.push_back(pow(child.at(static_cast<std::uint16_t>(block.power)), block.count));
            }
            terms.push_back(product(factors));
        }
    }
    return sum(terms);
}

PolyaOperator polya_operator_of(ConstructorKind kind) {
    switch (kind) {
    case ConstructorKind::Multiset: return PolyaOperator::Multiset;
    case ConstructorKind::PowerSet: return PolyaOperator::PowerSet;
    case ConstructorKind::Cycle: return PolyaOperator::Cycle;
    case ConstructorKind::Diagonal: return PolyaOperator::Diagonal;
    // Any other kind aborts, and the message names the kind.
    default: abort_with("not a Polya constructor: " + std::string(constructor_name(kind)));
    }
}

Expr polya_constructor_gf(const Constructor &constructor) {
    const PolyaOperator op = polya_operator_of(constructor.kind);
    const Constraint &c = constructor.constraint;
    // A cycle of exactly no component is no object, and the document asked for one.
    if (op == PolyaOperator::Cycle && c.kind == ConstraintKind::Exact && c.lower == 0)
        abort_with("Cycle constructor does not support 0");
    const CountRange counts = component_counts(constructor);
    PoweredChild child(class_gf(single_child(constructor)));
    // A range whose high lies below low holds no count, so the expression is 0.
    if (counts.high && *counts.high < counts.low) return number(0);
    // Diagonals are written out at any bounded end, multisets and cycles only up to 4, and power
    // sets never. A multiset of at most 3 is written out, while a multiset of at most 5 becomes a
    // Polya node.
    const bool writable = counts.high && (op == PolyaOperator::Diagonal ||
                                          (op != PolyaOperator::PowerSet && *counts.high <= kLargestWrittenCount));
    if (writable) return written_out(op, counts, child);
    PolyaForm form{op, counts.low, counts.high ? std::optional<std::uint32_t>(*counts.high) : std::nullopt};
    return polya(form, child.plain());
}

Constraint constraint_of_counts(std::uint32_t low, std::optional<std::uint32_t> high) {
    auto count = [](std::uint32_t k) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(k, UINT16_MAX)); };
    // An absent high means the counts are unbounded; counts clamp at 65535.
    if (!high) return low == 0 ? Constraint::none() : Constraint::at_least(count(low));
    if (*high == low) return Constraint::exact(count(low));
    if (low == 0) return Constraint::at_most(count(*high));
    return Constraint::range(count(low), count(*high));
}

Result<SpecNode> exponential_derive(const Constructor &constructor, const ClassSymbol &by) {
    const SpecNode &a = single_child(constructor);
    auto derived = derive(a, by);
    // A derivative error of the child is passed up before any tree is built.
    if (!derived) return Error{derived.error()};
    auto rest = shifted_down(component_counts(constructor));
    // High 0 leaves only the empty collection, a constant, so the derivative is Empty.
    if (!rest) return empty_node();
    std::vector<SpecNode> factors;
    // The same constructor kind over the shifted counts, multiplied by dA: a multiset of 2..4
    // becomes one of 1..3.
    factors.push_back(one_child_node(constructor.kind, a, *rest));
    factors.push_back(std::move(derived).value());
    return product_node(std::move(factors));
}

std::optional<Constraint> shifted_down(const CountRange &counts) {
    if (counts.high && *counts.high == 0) return std::nullopt;
    const std::uint32_t low = counts.low == 0 ? 0 : counts.low - 1u;
    std::optional<std::uint32_t> high;
    if (counts.high) high = *counts.high - 1u;
    return constraint_of_counts(low, high);
}

}  // namespace tarnix::detail

namespace tarnix {

Expr cycle_of_exactly(const Expr &a, std::uint16_t k) {
    // Exactly 0 cycles aborts, as in polya_constructor_gf.
    if (k == 0) abort_with("Cycle constructor does not support 0");
    detail::PoweredChild child(a);
    return detail::written_out(PolyaOperator::Cycle, CountRange{k, k}, child);
}

Expr multiset_of_exactly(const Expr &a, std::uint16_t k) {
    detail::PoweredChild child(a);
    // Written out for any k, without polya_constructor_gf's limit of 4.
    return detail::written_out(PolyaOperator::Multiset, CountRange{k, k}, child);
}

}  // namespace tarnix
