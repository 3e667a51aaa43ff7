#include "oracle/class_system.h"

#include <algorithm>
#include <functional>
#include <set>

#include "gf/class_gf.h"
#include "gf/invocation.h"
#include "gf/operator_gf.h"
#include "gf/powered_child.h"
#include "oracle/polya_values.h"
#include "spec/constraint_range.h"
#include "support/failure.h"

namespace tarnix {
namespace {

bool has_difference(const SpecNode &definition) {
    bool found = false;
    walk_nodes(definition, [&](const SpecNode &node) {
        if (auto constructor = node.get_if<Constructor>())
            found = found || constructor->kind == ConstructorKind::Difference;
    });
    return found;
}

// The calls in the written derivatives of the operators of a definition derived by a formula
// (DerivativeRule::Formula).
InvocationSet formula_invocations(const SpecNode &definition) {
    InvocationSet invocations;
    walk_nodes(definition, [&](const SpecNode &node) {
        auto constructor = node.get_if<Constructor>();
        if (!constructor || !constructor->is_operator() || constructor->op->derivative != DerivativeRule::Formula) return;
        const CountRange counts = component_counts(*constructor);
        if (counts.high && *counts.high < counts.low) return;
        detail::PoweredChild child(class_gf(constructor->child()));
        invocations.merge(collect_invocations(detail::written_derivative(*constructor->op, counts, child, constructor->labelled)));
    });
    return invocations;
}

constexpr std::uint64_t kNoObject = ~std::uint64_t{0};

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > kNoObject - b ? kNoObject : a + b; }
std::uint64_t saturating_product(std::uint64_t count, std::uint64_t size) {
    if (count == 0 || size == 0) return 0;
    return size > kNoObject / count ? kNoObject : count * size;
}

std::uint64_t total_weight(const Atom &atom) {
    std::uint64_t total = 0;
    for (std::uint32_t weight : atom.size) total = saturating_sum(total, weight);
    return total;
}

// The weight that counts the atoms of variable v.
auto variable_weight(std::size_t v) {
    return [v](const Atom &atom) -> std::uint64_t { return v < atom.size.size() ? atom.size[v] : 0; };
}

// The least weight of the objects of a definition tree, for an additive weight of atoms (an atom
// weighing kNoObject has no object): a min-plus evaluation (min over a union, sum over a product,
// the least count of components times the child's, the atoms' weights), with the classes' least
// weights looked up.
template <class AtomWeight, class ClassWeight>
std::uint64_t least_weight(const SpecNode &node, const AtomWeight &atom_weight, const ClassWeight &class_weight) {
    const SpecNode &resolved = node.resolved();
    if (auto atom = resolved.get_if<AtomNode>()) return atom_weight(atom->atom);
    if (auto reference = resolved.get_if<ClassRefNode>()) return class_weight(reference->class_symbol);
    auto constructor = resolved.get_if<Constructor>();
    if (!constructor) return 0;
    auto least = [&](const SpecNode &child) { return least_weight(child, atom_weight, class_weight); };
    switch (constructor->kind) {
    case ConstructorKind::Union: {
        std::uint64_t result = kNoObject;
        for (const auto &child : constructor->children) result = std::min(result, least(child));
        return result;
    }
    case ConstructorKind::Product: {
        std::uint64_t result = 0;
        for (const auto &child : constructor->children) result = saturating_sum(result, least(child));
        return result;
    }
    case ConstructorKind::Difference: return constructor->children.empty() ? 0 : least(constructor->children.front());
    case ConstructorKind::Operator: return saturating_product(component_counts(*constructor).low, least(constructor->child()));
    }
    abort_with("unknown constructor kind");
}

// The least weight of each class's objects (kNoObject where a class has none), a fixed point
// iterated down from "no object": the weights only shrink, and within a strongly connected
// component settle within a round per class (each class's least object is built from classes
// whose least objects are smaller). Components are taken in turn, the classes they refer to
// first, so that a class outside every cycle takes its weight in one evaluation. When the weights
// do not settle, all are 0 (the safe bound).
template <class IndexOf, class AtomWeight>
std::vector<std::uint64_t> least_class_weights(const std::vector<Class> &classes,
                                               const StronglyConnectedComponents &components, const IndexOf &index_of,
                                               const AtomWeight &atom_weight) {
    std::vector<std::uint64_t> weights(classes.size(), kNoObject);
    auto class_weight = [&](const ClassSymbol &symbol) -> std::uint64_t {
        const std::size_t i = index_of(symbol);
        return i >= weights.size() ? 0 : weights[i];
    };
    const bool settled = settle_by_components_within(
        components,
        [&](std::size_t i) {
            const std::uint64_t next = least_weight(classes[i].definition, atom_weight, class_weight);
            if (next >= weights[i]) return false;
            weights[i] = next;
            return true;
        },
        [](std::size_t members) { return members + 2; });
    if (!settled) weights.assign(classes.size(), 0);
    return weights;
}

// Classes without finite object get 0: nothing to bound with.
std::vector<std::uint64_t> zero_where_no_object(std::vector<std::uint64_t> weights) {
    for (auto &w : weights)
        if (w == kNoObject) w = 0;
    return weights;
}

}  // namespace

ClassSystem::ClassSystem(const SpecContext &context, const ClassSymbol &primary) : variables_(context.variables()) {
    for (const auto &symbol : context.reachable_classes(primary)) {
        const Class &cls = context.require_class(symbol);
        // The values are certified through the monotonicity of non-negative series; a difference
        // of classes has none.
        if (has_difference(cls.definition)) abort_with("not implemented");
        index_.emplace(symbol.symbol, classes_.size());
        classes_.push_back(cls);
    }
    expressions_.reserve(classes_.size());
    calls_.resize(classes_.size());
    powered_calls_.resize(classes_.size());
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        expressions_.push_back(class_gf(classes_[i].definition));
        std::set<std::size_t> plain;
        std::set<PoweredCall> powered;
        for (const auto &invocation : collect_invocations(expressions_[i])) {
            std::size_t target = index_of(invocation.class_symbol.symbol);
            if (target == size()) abort_missing_value();
            if (invocation.exponent == 1) plain.insert(target);
            else powered.insert(PoweredCall{target, invocation.exponent});
        }
        // The jacobian of an operator derived by a written formula may call the classes at powers
        // that its expression leaves to a Polya node's inputs (a fraction over 1 - A(z^2)):
        // their values are inputs of the system too.
        for (const auto &invocation : formula_invocations(classes_[i].definition)) {
            std::size_t target = index_of(invocation.class_symbol.symbol);
            if (target == size()) abort_missing_value();
            if (invocation.exponent != 1) powered.insert(PoweredCall{target, invocation.exponent});
        }
        calls_[i].assign(plain.begin(), plain.end());
        powered_calls_[i].assign(powered.begin(), powered.end());
    }
    std::vector<ClassSymbol> symbols;
    for (const auto &cls : classes_) symbols.push_back(cls.symbol);
    components_ = class_graph(context, symbols).components;
    least_sizes_ = zero_where_no_object(least_total_sizes({}));
    least_by_variable_ = least_sizes_per_variable();
    collect_polya_operands();
}

bool ClassSystem::atom_vanishes(const Atom &atom, const std::vector<bool> &zero_variables) const {
    if (zero_variables.empty()) return false;
    for (std::size_t i = 0; i < atom.size.size() && i < atom.variables.size(); ++i) {
        if (atom.size[i] == 0) continue;
        auto at = std::find(variables_.begin(), variables_.end(), atom.variables[i]);
        if (at != variables_.end() && zero_variables[static_cast<std::size_t>(at - variables_.begin())]) return true;
    }
    return false;
}

std::uint64_t ClassSystem::total_weight_unless_vanishing(const Atom &atom,
                                                         const std::vector<bool> &zero_variables) const {
    return atom_vanishes(atom, zero_variables) ? kNoObject : total_weight(atom);
}

std::uint64_t ClassSystem::least_total_size(const SpecNode &node, const std::vector<std::uint64_t> &sizes,
                                            const std::vector<bool> &zero_variables) const {
    return least_weight(
        node, [&](const Atom &atom) { return total_weight_unless_vanishing(atom, zero_variables); },
        [&](const ClassSymbol &symbol) -> std::uint64_t {
            const std::size_t i = index_of(symbol.symbol);
            return i == size() ? 0 : sizes[i];
        });
}

std::vector<std::uint64_t> ClassSystem::least_total_sizes(const std::vector<bool> &zero_variables) const {
    return least_class_weights(
        classes_, components_, [&](const ClassSymbol &symbol) { return index_of(symbol.symbol); },
        [&](const Atom &atom) { return total_weight_unless_vanishing(atom, zero_variables); });
}

std::vector<bool> ClassSystem::vanishing(const std::vector<bool> &zero_variables) const {
    const std::vector<std::uint64_t> sizes = least_total_sizes(zero_variables);
    std::vector<bool> result(size());
    for (std::size_t i = 0; i < size(); ++i) result[i] = sizes[i] == kNoObject;
    return result;
}

std::vector<bool> ClassSystem::contributing(const std::vector<bool> &zero_variables) const {
    const std::vector<std::uint64_t> sizes = least_total_sizes(zero_variables);
    auto vanishes = [&](const SpecNode &node) { return least_total_size(node, sizes, zero_variables) == kNoObject; };
    std::vector<bool> reached(size(), false);
    std::vector<const SpecNode *> work;
    if (size() > 0 && sizes[0] != kNoObject) {
        reached[0] = true;
        work.push_back(&classes_[0].definition);
    }
    while (!work.empty()) {
        const SpecNode &resolved = work.back()->resolved();
        work.pop_back();
        if (auto reference = resolved.get_if<ClassRefNode>()) {
            std::size_t i = index_of(reference->class_symbol.symbol);
            if (i < size() && !reached[i]) {
                reached[i] = true;
                work.push_back(&classes_[i].definition);
            }
            continue;
        }
        auto constructor = resolved.get_if<Constructor>();
        if (!constructor) continue;
        // A product with a vanishing factor vanishes whole; elsewhere a vanishing child only
        // drops out (a union's branch, the components of a sequence that may be empty).
        if (constructor->kind == ConstructorKind::Product &&
            std::any_of(constructor->children.begin(), constructor->children.end(), vanishes))
            continue;
        for (const auto &child : constructor->children)
            if (!vanishes(child)) work.push_back(&child);
    }
    return reached;
}

std::vector<std::vector<std::uint64_t>> ClassSystem::least_sizes_per_variable() const {
    std::vector<std::vector<std::uint64_t>> by_class(size(), std::vector<std::uint64_t>(variables_.size(), 0));
    for (std::size_t v = 0; v < variables_.size(); ++v) {
        const std::vector<std::uint64_t> least = zero_where_no_object(least_class_weights(
            classes_, components_, [&](const ClassSymbol &c) { return index_of(c.symbol); }, variable_weight(v)));
        for (std::size_t i = 0; i < size(); ++i) by_class[i][v] = least[i];
    }
    return by_class;
}

void ClassSystem::collect_polya_operands() {
    // The least sizes of an operand come from its definition tree (the expression of a sequence
    // with a lower count subtracts terms, which a bound read off the expression cannot see
    // through): every Polya constructor of the definitions, keyed by its child's expression. The
    // classes' least sizes are those of the system.
    auto total_of = [&](const ClassSymbol &c) -> std::uint64_t {
        const std::size_t i = index_of(c.symbol);
        return i == size() ? 0 : least_sizes_[i];
    };
    std::unordered_map<Expr, LeastSizes> least_of;
    for (const auto &cls : classes_) {
        walk_nodes(cls.definition, [&](const SpecNode &node) {
            auto constructor = node.get_if<Constructor>();
            if (!constructor || !constructor->is_operator() || constructor->op->always_written()) return;
            const SpecNode &child = constructor->child();
            LeastSizes sizes{{}, least_weight(child, total_weight, total_of)};
            for (std::size_t v = 0; v < variables_.size(); ++v) {
                auto variable_of = [&](const ClassSymbol &c) -> std::uint64_t {
                    const std::size_t i = index_of(c.symbol);
                    return i == size() ? 0 : least_by_variable_[i][v];
                };
                sizes.per_variable.push_back(least_weight(child, variable_weight(v), variable_of));
            }
            least_of.emplace(class_gf(child), std::move(sizes));
        });
    }

    // Post-order over the Polya nodes of each expression: a node's operand after the operands
    // inside it.
    polya_operands_by_class_.assign(size(), {});
    std::function<void(const Expr &, std::vector<std::size_t> &)> visit = [&](const Expr &e,
                                                                           std::vector<std::size_t> &found) {
        for (const auto &operand : e.operands()) visit(operand, found);
        if (e.kind() != ExprKind::Polya) return;
        const Expr &operand = e.operands().front();
        auto [at, inserted] = polya_operand_index_.emplace(operand, polya_operands_.size());
        if (inserted) {
            auto least = least_of.find(operand);
            if (least == least_of.end()) abort_missing_value();
            polya_operands_.push_back(PolyaOperand{operand, 1, false, true, false, least->second});
        }
        PolyaOperand &entry = polya_operands_[at->second];
        entry.powers_needed = std::max(entry.powers_needed, powers_needed(e.polya_form()));
        entry.has_signed_node = entry.has_signed_node || e.polya_form().op->signed_terms;
        entry.only_plain_power_sets = entry.only_plain_power_sets && e.polya_form().op->signed_terms &&
                                      !signed_in_first_power(e.polya_form());
        entry.has_unbounded_node = entry.has_unbounded_node || !e.polya_form().bounded();
        found.push_back(at->second);
    };
    for (std::size_t i = 0; i < size(); ++i) {
        std::vector<std::size_t> found;
        visit(expressions_[i], found);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        polya_operands_by_class_[i] = std::move(found);
    }
}

std::vector<std::size_t> ClassSystem::polya_operands_of(const std::vector<std::size_t> &subset) const {
    std::set<std::size_t> operands;
    for (std::size_t i : subset) operands.insert(polya_operands_by_class_[i].begin(), polya_operands_by_class_[i].end());
    return {operands.begin(), operands.end()};
}

std::size_t ClassSystem::polya_operand_index(const Expr &operand) const {
    auto found = polya_operand_index_.find(operand);
    return found == polya_operand_index_.end() ? polya_operands_.size() : found->second;
}

std::size_t ClassSystem::index_of(Symbol class_symbol) const {
    auto found = index_.find(class_symbol);
    return found == index_.end() ? size() : found->second;
}

std::vector<std::size_t> ClassSystem::closure(const std::vector<std::size_t> &seeds) const {
    std::vector<bool> in(size(), false);
    std::vector<std::size_t> work(seeds.begin(), seeds.end());
    while (!work.empty()) {
        std::size_t i = work.back();
        work.pop_back();
        if (in[i]) continue;
        in[i] = true;
        for (std::size_t j : calls_[i])
            if (!in[j]) work.push_back(j);
    }
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < size(); ++i)
        if (in[i]) result.push_back(i);
    return result;
}

std::vector<std::size_t> ClassSystem::closure_under_powered_calls(std::vector<std::size_t> subset) const {
    while (true) {
        std::vector<std::size_t> seeds = subset;
        for (const auto &call : powered_calls_of(subset)) seeds.push_back(call.class_index);
        std::vector<std::size_t> grown = closure(seeds);
        if (grown == subset) return subset;
        subset = std::move(grown);
    }
}

// Depth-first post-order over the calls at exponent 1 from the classes of `subset`: a class is
// listed once everything it calls is. Returns whether a class was met again while still on the
// path (a cycle).
bool ClassSystem::post_order(const std::vector<std::size_t> &subset, std::vector<std::size_t> &order) const {
    enum : unsigned char { kUnseen, kOnPath, kListed, kOutside };
    // Calls leaving the subset (to classes held as constants) are not followed.
    std::vector<unsigned char> state(size(), kOutside);
    for (std::size_t i : subset) state[i] = kUnseen;
    bool cycle = false;
    for (std::size_t root : subset) {
        if (state[root] != kUnseen) continue;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        state[root] = kOnPath;
        while (!stack.empty()) {
            auto &[node, next] = stack.back();
            if (next == calls_[node].size()) {
                state[node] = kListed;
                order.push_back(node);
                stack.pop_back();
                continue;
            }
            std::size_t target = calls_[node][next++];
            if (state[target] == kOnPath) cycle = true;
            if (state[target] == kUnseen) {
                state[target] = kOnPath;
                stack.push_back({target, 0});
            }
        }
    }
    return cycle;
}

std::vector<std::size_t> ClassSystem::dependency_order(const std::vector<std::size_t> &subset) const {
    std::vector<std::size_t> order;
    post_order(subset, order);
    return order;
}

bool ClassSystem::recursive(const std::vector<std::size_t> &subset) const {
    std::vector<std::size_t> order;
    return post_order(subset, order);
}

std::vector<PoweredCall> ClassSystem::powered_calls_of(const std::vector<std::size_t> &subset) const {
    std::set<PoweredCall> calls;
    for (std::size_t i : subset) calls.insert(powered_calls_[i].begin(), powered_calls_[i].end());
    return {calls.begin(), calls.end()};
}

const ExprMatrix &ClassSystem::jacobian() const {
    return jacobian_.get_or_init([&] { return tarnix::jacobian(classes_).value_or_abort(); });
}

}  // namespace tarnix
