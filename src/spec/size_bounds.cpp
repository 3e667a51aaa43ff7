#include "spec/size_bounds.h"

#include <algorithm>

#include "spec/constraint_range.h"
#include "support/failure.h"

namespace tarnix {
namespace {

// k components of a child with bounds (L, U) for k in the constructor's counts: scale(L, least
// count) and scale(U, greatest count), unbounded without a greatest count.
BoundsPair one_child_bounds(const Constructor &constructor, const BoundsPair &child, std::size_t n) {
    const auto &[lower, upper] = child;
    CountRange counts = component_counts(constructor);
    return {size_bound_scale(lower, counts.low),
            counts.high ? size_bound_scale(upper, *counts.high) : SizeBound::unbounded(n)};
}

BoundsPair constructor_bounds(const BoundsContext &context, const Constructor &constructor) {
    std::size_t n = context.variables.size();
    if (constructor.is_operator()) return one_child_bounds(constructor, node_bounds(context, constructor.child()), n);

    std::vector<SizeBound> lowers, uppers;
    for (const auto &child : constructor.children) {
        auto [lower, upper] = node_bounds(context, child);
        lowers.push_back(std::move(lower));
        uppers.push_back(std::move(upper));
    }
    switch (constructor.kind) {
    case ConstructorKind::Product: return {size_bound_sum(lowers), size_bound_sum(uppers)};
    case ConstructorKind::Union:
    case ConstructorKind::Difference: return {size_bound_min(lowers), size_bound_max(uppers)};
    case ConstructorKind::Operator: break;
    }
    abort_with("unknown constructor kind");
}

}  // namespace

BoundsPair node_bounds(const BoundsContext &context, const SpecNode &node) {
    const SpecNode &target = node.resolved();
    std::size_t n = context.variables.size();
    if (auto atom = target.get_if<AtomNode>()) {
        auto exact = SizeBound::exactly(atom->atom.size);
        return {exact, exact};
    }
    if (auto ref = target.get_if<ClassRefNode>()) {
        auto found = context.class_bounds.find(ref->class_symbol);
        if (found == context.class_bounds.end()) return {SizeBound::zero(n), SizeBound::unbounded(n)};
        return found->second;
    }
    if (target.get_if<EmptyNode>()) return {SizeBound::zero(n), SizeBound::zero(n)};
    if (target.get_if<StarNode>()) abort_not_implemented("Cannot compute size bounds for star class (?)");
    if (target.get_if<FormulaNode>()) abort_not_implemented("Cannot compute size bounds for a formula");
    return constructor_bounds(context, *target.get_if<Constructor>());
}

ClassBoundsMap compute_class_bounds(const SpecContext &context) {
    const auto &symbols = context.class_symbols();
    const std::size_t n = context.variables().size();
    const ClassGraph class_system = class_graph(context, symbols);
    const auto &definitions = class_system.definitions;
    ClassBoundsMap current;
    for (const auto &symbol : symbols) current.emplace(symbol, BoundsPair{SizeBound::zero(n), SizeBound::unbounded(n)});
    BoundsContext bounds_context{context.variables(), current};

    // The classes are settled one strongly connected component at a time, the classes a
    // component refers to first: a class outside every cycle takes its bounds in one evaluation,
    // and rounds are only run over the classes of one cycle. (Every class starting at (zero,
    // unbounded), the result is the fixed point of rounds over all the classes at once.)
    const auto &graph = class_system.components;
    for (std::size_t c = 0; c < graph.components.size(); ++c) {
        const auto &members = graph.components[c];
        if (!graph.cyclic[c]) {
            const std::size_t i = members.front();
            current.insert_or_assign(symbols[i], node_bounds(bounds_context, *definitions[i]));
            continue;
        }
        // Each round lets every class of the cycle take the bounds its definition implies from the
        // previous round: the least sizes only grow and the greatest only shrink until nothing
        // changes. A class without objects of finite size (C = Product(z, C)) makes its least size
        // grow by at least one every round and never settle, while a well-founded class settles
        // once its least size reaches that of its smallest object, which takes one round per unit
        // in the worst case (C = Union(A, Product(z, C)) climbs one by one up to the size of A).
        // The rounds are therefore bounded by a work budget rather than a fixed count: ample for
        // every least size below millions, and a definition still growing after it is reported
        // instead of looping for ever.
        std::size_t node_count = 0;
        for (std::size_t i : members) walk_nodes(*definitions[i], [&](const SpecNode &) { ++node_count; });
        constexpr std::size_t kWorkBudget = 2'000'000;
        const std::size_t round_limit = std::max<std::size_t>(2 * members.size() + 16, kWorkBudget / (node_count + 1));
        for (std::size_t round = 0;; ++round) {
            std::vector<BoundsPair> next;
            next.reserve(members.size());
            for (std::size_t i : members) next.push_back(node_bounds(bounds_context, *definitions[i]));
            bool settled = true;
            for (std::size_t k = 0; k < members.size(); ++k) settled = settled && next[k] == current.at(symbols[members[k]]);
            if (settled) break;
            if (round >= round_limit) {
                for (std::size_t k = 0; k < members.size(); ++k)
                    if (next[k].first != current.at(symbols[members[k]]).first)
                        abort_with("Cannot compute size bounds: the least size of class " + symbols[members[k]].display() +
                                   " grows without bound (it has no objects of finite size)");
                abort_with("Cannot compute size bounds: the bounds of the classes do not settle");
            }
            for (std::size_t k = 0; k < members.size(); ++k) current.insert_or_assign(symbols[members[k]], std::move(next[k]));
        }
    }
    return current;
}

namespace {

// The context's class bounds, computed on the first request.
const ClassBoundsMap &cached_class_bounds(const SpecContext &context) {
    return context.class_bounds_cache().get_or_init([&] { return compute_class_bounds(context); });
}

}  // namespace

BoundsPair size_bounds(const SpecContext &context, const SpecNode &node) {
    const ClassBoundsMap &cache = cached_class_bounds(context);
    return node_bounds(BoundsContext{context.variables(), cache}, node);
}

BoundsPair class_size_bounds(const SpecContext &context, const ClassSymbol &symbol) {
    const ClassBoundsMap &cache = cached_class_bounds(context);
    auto found = cache.find(symbol);
    if (found == cache.end()) abort_missing_value();
    return found->second;
}

}  // namespace tarnix
