#include "oracle/class_system.h"

#include <algorithm>
#include <set>

#include "gf/class_gf.h"
#include "gf/invocation.h"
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
    least_sizes_ = least_total_sizes({});
    for (auto &s : least_sizes_)
        if (s == kNoObject) s = 0;  // no finite object: nothing to bound with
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
    default: return saturating_product(count_range(constructor->constraint).low, least(constructor->child()));
    }
}

std::vector<std::uint64_t> ClassSystem::least_total_sizes(const std::vector<bool> &zero_variables) const {
    // Iterated down from "no object": the sizes only shrink, and settle within a round per class
    // (each class's least object is built from classes whose least objects are smaller).
    std::vector<std::uint64_t> sizes(size(), kNoObject);
    for (std::size_t round = 0; round <= size() + 1; ++round) {
        bool changed = false;
        for (std::size_t i = 0; i < size(); ++i) {
            std::uint64_t next = least_total_size(classes_[i].definition, sizes, zero_variables);
            if (next < sizes[i]) {
                sizes[i] = next;
                changed = true;
            }
        }
        if (!changed) return sizes;
    }
    return std::vector<std::uint64_t>(size(), 0);  // not settled: the safe bound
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
