#include "oracle/class_system.h"

#include <algorithm>
#include <set>

#include "gf/class_gf.h"
#include "gf/invocation.h"
#include "spec/constraint_range.h"
#include "spec/empty_objects.h"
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

}  // namespace

ClassSystem::ClassSystem(const SpecContext &context, const ClassSymbol &primary) : variables_(context.variables()) {
    const auto reachable = context.reachable_classes(primary);
    check_finitely_many_objects_per_size(context, reachable);
    for (const auto &symbol : reachable) {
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
    least_sizes_ = least_total_sizes();
}

namespace {

constexpr std::uint64_t kNoObject = ~std::uint64_t{0};

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > kNoObject - b ? kNoObject : a + b; }
std::uint64_t saturating_product(std::uint64_t count, std::uint64_t size) {
    if (count == 0 || size == 0) return 0;
    return size > kNoObject / count ? kNoObject : count * size;
}

}  // namespace

std::vector<std::uint64_t> ClassSystem::least_total_sizes() const {
    // The least total size of a node from the classes' current ones (min over a union, sum over a
    // product, the least count of components times the child's, the atoms' sizes).
    std::vector<std::uint64_t> sizes(size(), kNoObject);
    std::function<std::uint64_t(const SpecNode &)> least = [&](const SpecNode &node) -> std::uint64_t {
        const SpecNode &resolved = node.resolved();
        if (auto atom = resolved.get_if<AtomNode>()) {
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
    };
    // Iterated down from "no object": the sizes only shrink, and within a strongly connected
    // component settle within a round per class (each class's least object is built from classes
    // whose least objects are smaller). Components are taken in turn, the classes they refer to
    // first, so that a class outside every cycle takes its size in one evaluation.
    const auto &graph = components_;
    for (std::size_t c = 0; c < graph.components.size(); ++c) {
        const auto &members = graph.components[c];
        const std::size_t rounds = graph.cyclic[c] ? members.size() + 2 : 1;
        bool changed = true;
        for (std::size_t round = 0; round < rounds && changed; ++round) {
            changed = false;
            for (std::size_t i : members) {
                std::uint64_t next = least(classes_[i].definition);
                if (next < sizes[i]) {
                    sizes[i] = next;
                    changed = true;
                }
            }
        }
        if (graph.cyclic[c] && changed)
            for (std::size_t i : members) sizes[i] = 0;  // not settled: the safe bound
    }
    for (auto &s : sizes)
        if (s == kNoObject) s = 0;  // no finite object: nothing to bound with
    return sizes;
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
    enum : unsigned char { kUnseen, kOnPath, kListed };
    std::vector<unsigned char> state(size(), kUnseen);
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
