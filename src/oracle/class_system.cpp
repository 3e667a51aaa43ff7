#include "oracle/class_system.h"

#include <algorithm>
#include <functional>
#include <set>

#include "gf/class_gf.h"
#include "gf/invocation.h"
#include "oracle/polya_values.h"
#include "spec/constraint_range.h"
#include "spec/constructor_table.h"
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

constexpr std::uint64_t kNoObject = ~std::uint64_t{0};

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > kNoObject - b ? kNoObject : a + b; }
std::uint64_t saturating_product(std::uint64_t count, std::uint64_t size) {
    if (count == 0 || size == 0) return 0;
    return size > kNoObject / count ? kNoObject : count * size;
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
        calls_[i].assign(plain.begin(), plain.end());
        powered_calls_[i].assign(powered.begin(), powered.end());
    }
    std::vector<ClassSymbol> symbols;
    for (const auto &cls : classes_) symbols.push_back(cls.symbol);
    components_ = class_graph(context, symbols).components;
    least_sizes_ = least_total_sizes({});
    for (auto &s : least_sizes_)
        if (s == kNoObject) s = 0;  // no finite object: nothing to bound with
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

// The least total size of a node from the classes' current ones (min over a union, sum over a
// product, the least count of components times the child's, the atoms' sizes).
std::uint64_t ClassSystem::least_total_size(const SpecNode &node, const std::vector<std::uint64_t> &sizes,
                                            const std::vector<bool> &zero_variables) const {
    const SpecNode &resolved = node.resolved();
    if (auto atom = resolved.get_if<AtomNode>()) {
        if (atom_vanishes(atom->atom, zero_variables)) return kNoObject;
        std::uint64_t total = 0;
        for (std::uint32_t weight : atom->atom.size) total = saturating_sum(total, weight);
        return total;
    }
    if (auto reference = resolved.get_if<ClassRefNode>()) {
        std::size_t i = index_of(reference->class_symbol.symbol);
        return i == size() ? 0 : sizes[i];
    }
    auto constructor = resolved.get_if<Constructor>();
    if (!constructor) return 0;
    auto least = [&](const SpecNode &child) { return least_total_size(child, sizes, zero_variables); };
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
    default: return saturating_product(component_counts(*constructor).low, least(constructor->child()));
    }
}

std::vector<std::uint64_t> ClassSystem::least_total_sizes(const std::vector<bool> &zero_variables) const {
    // Iterated down from "no object": the sizes only shrink, and within a strongly connected
    // component settle within a round per class (each class's least object is built from classes
    // whose least objects are smaller). Components are taken in turn, the classes they refer to
    // first, so that a class outside every cycle takes its size in one evaluation.
    std::vector<std::uint64_t> sizes(size(), kNoObject);
    const bool settled = settle_by_components_within(
        components_,
        [&](std::size_t i) {
            const std::uint64_t next = least_total_size(classes_[i].definition, sizes, zero_variables);
            if (next >= sizes[i]) return false;
            sizes[i] = next;
            return true;
        },
        [](std::size_t classes) { return classes + 2; });
    if (!settled) return std::vector<std::uint64_t>(size(), 0);  // the safe bound
    return sizes;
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

namespace {

// The least weight of the objects of definition trees, for an additive weight of atoms: a min-plus
// evaluation (min over a union, sum over a product, the least count of components times the
// child's), with the classes' least weights from a fixed point iterated down from "no object":
// they only shrink, and settle within a round per class of a strongly connected component (each
// class's least object is built from classes whose least objects are smaller). Components are
// taken in turn, the classes they refer to first, so that a class outside every cycle takes its
// weight in one evaluation. Classes without finite object get 0 (nothing to bound with).
class LeastWeight {
public:
    LeastWeight(const std::vector<Class> &classes, const StronglyConnectedComponents &components,
                std::function<std::size_t(const ClassSymbol &)> index_of, std::function<std::uint64_t(const Atom &)> weight)
        : index_of_(std::move(index_of)), weight_(std::move(weight)), sizes_(classes.size(), kNoObject) {
        const bool settled = settle_by_components_within(
            components,
            [&](std::size_t i) {
                const std::uint64_t next = of(classes[i].definition);
                if (next >= sizes_[i]) return false;
                sizes_[i] = next;
                return true;
            },
            [](std::size_t members) { return members + 2; });
        if (!settled) {
            sizes_.assign(classes.size(), 0);  // not settled: the safe bound
            return;
        }
        for (auto &s : sizes_)
            if (s == kNoObject) s = 0;
    }

    const std::vector<std::uint64_t> &classes() const { return sizes_; }

    std::uint64_t of(const SpecNode &node) const {
        const SpecNode &resolved = node.resolved();
        if (auto atom = resolved.get_if<AtomNode>()) return weight_(atom->atom);
        if (auto reference = resolved.get_if<ClassRefNode>()) {
            std::size_t i = index_of_(reference->class_symbol);
            return i >= sizes_.size() ? 0 : sizes_[i];
        }
        auto constructor = resolved.get_if<Constructor>();
        if (!constructor) return 0;
        switch (constructor->kind) {
        case ConstructorKind::Union: {
            std::uint64_t result = kNoObject;
            for (const auto &child : constructor->children) result = std::min(result, of(child));
            return result;
        }
        case ConstructorKind::Product: {
            std::uint64_t result = 0;
            for (const auto &child : constructor->children) result = saturating_sum(result, of(child));
            return result;
        }
        case ConstructorKind::Difference: return constructor->children.empty() ? 0 : of(constructor->children.front());
        default: return saturating_product(component_counts(*constructor).low, of(constructor->child()));
        }
    }

private:
    std::function<std::size_t(const ClassSymbol &)> index_of_;
    std::function<std::uint64_t(const Atom &)> weight_;
    std::vector<std::uint64_t> sizes_;
};

std::uint64_t total_weight(const Atom &atom) {
    std::uint64_t total = 0;
    for (std::uint32_t weight : atom.size) total = saturating_sum(total, weight);
    return total;
}

}  // namespace

std::vector<std::vector<std::uint64_t>> ClassSystem::least_sizes_per_variable() const {
    std::vector<std::vector<std::uint64_t>> by_class(size(), std::vector<std::uint64_t>(variables_.size(), 0));
    for (std::size_t v = 0; v < variables_.size(); ++v) {
        LeastWeight least(classes_, components_, [&](const ClassSymbol &c) { return index_of(c.symbol); },
                          [v](const Atom &atom) -> std::uint64_t { return v < atom.size.size() ? atom.size[v] : 0; });
        for (std::size_t i = 0; i < size(); ++i) by_class[i][v] = least.classes()[i];
    }
    return by_class;
}

void ClassSystem::collect_polya_operands() {
    // The least sizes of an operand come from its definition tree (the expression of a sequence
    // with a lower count subtracts terms, which a bound read off the expression cannot see
    // through): every Polya constructor of the definitions, keyed by its child's expression.
    auto by_symbol = [&](const ClassSymbol &c) { return index_of(c.symbol); };
    LeastWeight total(classes_, components_, by_symbol, total_weight);
    std::vector<LeastWeight> per_variable;
    for (std::size_t v = 0; v < variables_.size(); ++v)
        per_variable.emplace_back(classes_, components_, by_symbol,
                                  [v](const Atom &atom) -> std::uint64_t { return v < atom.size.size() ? atom.size[v] : 0; });
    std::unordered_map<Expr, LeastSizes> least_of;
    for (const auto &cls : classes_) {
        walk_nodes(cls.definition, [&](const SpecNode &node) {
            auto constructor = node.get_if<Constructor>();
            if (!constructor || constructor_row(constructor->kind).draw != DrawMethod::CycleIndex) return;
            const SpecNode &child = constructor->child();
            LeastSizes sizes{{}, total.of(child)};
            for (const auto &weight : per_variable) sizes.per_variable.push_back(weight.of(child));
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
            polya_operands_.push_back(PolyaOperand{operand, 1, false, false, least->second});
        }
        PolyaOperand &entry = polya_operands_[at->second];
        entry.powers_needed = std::max(entry.powers_needed, powers_needed(e.polya_form()));
        entry.has_signed_node = entry.has_signed_node || power_set_is_signed(e.polya_form());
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
